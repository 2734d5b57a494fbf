#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/names.h"
#include "filter/framing.h"

namespace kelvor {

enum class Request { Conversion, Help, Version };

// The command line as the shell handed it over, one argument a word.
//
// A switch word is an argument made only of slash-letter pairs, blanks
// around it aside ("/G", "/g/m", "/A/C/G/M"); switches come from switch words
// alone, wherever they stand, and an unknown letter is ignored. Every other
// argument that is not blank is a name, exactly as given but for its leading
// blanks. A CR or NUL ends the command line where it stands.
struct CommandLine {
  Request request = Request::Conversion;
  // In the order given: shown upper-cased (a to z only), and as typed.
  std::vector<FileName> names;
  SwitchSet switches;
  // The switch words, upper-cased and joined with single blanks: what a run
  // of one name holds of the command line besides the name.
  std::string switch_text;
};

// "--help", "-h" and "/?" ask for the usage screen, "--version" for the
// version, only as the first argument that is not blank; none of them can
// name a screen there.
CommandLine read_command_line(const std::vector<std::string>& arguments);

// Whether one argument is a switch word.
bool is_switch_word(std::string_view argument);

// The text a run of one name holds: the name, then the switch words.
std::string screen_command_text(const CommandLine& line, const FileName& name);

// "--view" (in any letter case) as the first argument asks for the view of
// the screens named after it; nothing is converted then. Switch words mean
// nothing to the view and name no screen there.
bool asks_for_view(const std::vector<std::string>& arguments);

// "--check" (in any letter case) as the first argument asks for the check of
// the screens named after it, which changes nothing either.
bool asks_for_check(const std::vector<std::string>& arguments);

// The words after "--view" or "--check": "--ice" and "--no-pager" (any
// letter case) are options until "--", after which every word is a name;
// before it, switch words name no screen.
struct ViewWords {
  bool ice = false;
  bool no_pager = false;
  std::vector<std::string> names;
};
ViewWords read_view_words(const std::vector<std::string>& arguments);

}  // namespace kelvor

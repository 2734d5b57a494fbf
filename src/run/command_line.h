#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/names.h"
#include "filter/framing.h"

namespace kelvor {

// What the command asks for. A conversion is the default; the others come
// from option words.
enum class Request { Conversion, Help, Version, View, Check, UnknownOption, MisplacedOption };

// The option words the program knows, each with what it sets. One table
// (command_line.cpp) holds them all: a new option is one row there.
enum class Option { Help, Version, View, Check, Quiet, Ice, NoPager };

struct OptionWord {
  std::string_view word;  // as GNU tools spell it; matched in any letter case
  Option option;
};

// Every option word, in the order the help lists them.
std::vector<OptionWord> option_words();

// The command line as the shell handed it over, one argument a word.
//
// Up to a word "--", a word that is an option of the table sets it, wherever
// it stands, and any other word that begins with "--" is an unknown option.
// A switch word is an argument made only of slash-letter pairs, blanks
// around it aside ("/G", "/g/m", "/A/C/G/M"); switches come from switch words
// alone, wherever they stand before "--", and an unknown letter is ignored.
// Every other argument that is not blank, and every one after "--", is a
// name, exactly as given but for its leading blanks. A CR or NUL ends the
// command line where it stands.
struct CommandLine {
  Request request = Request::Conversion;
  // The first word that is no option of ours, as typed.
  std::string unknown_option;
  // One line per screen and no ceremony.
  bool quiet = false;
  // The view's own options, for the view to take.
  bool ice = false;
  bool no_pager = false;
  // In the order given: shown upper-cased (a to z only), and as typed.
  std::vector<FileName> names;
  SwitchSet switches;
  // The switch words, upper-cased and joined with single blanks: what a run
  // of one name holds of the command line besides the name.
  std::string switch_text;
};

// Help, version and an unknown option end the reading where they stand: the
// first of them decides. "--view" and "--check" ask for their mode from
// wherever they stand (the first of the two that is given).
CommandLine read_command_line(const std::vector<std::string>& arguments);

// Whether one argument is a switch word.
bool is_switch_word(std::string_view argument);

// The text a run of one name holds: the name, then the switch words.
std::string screen_command_text(const CommandLine& line, const FileName& name);

// The conventional help, LF-ended lines of at most 80 columns.
std::string help_text();

// What an unknown option gets on standard error.
std::string unknown_option_text(std::string_view word);
// The line for --ice or --no-pager given without --view.
std::string misplaced_option_text(std::string_view word);

}  // namespace kelvor

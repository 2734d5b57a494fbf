#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/names.h"
#include "filter/framing.h"

namespace kelvor {

// What the command asks for. A conversion is the default; the others come
// from option words.
enum class Request { Conversion, Help, Version, View, Check, UnknownOption, MisplacedOption, BadCommandLine };

// The option words the program knows, each with what it sets. One table
// (command_line.cpp) holds them all: a new option is one row there. The
// switches, "--crlf" among them, are the framing's table (kSwitches).
enum class Option { Help, Version, View, Check, Quiet, Ice, NoPager, NewFiles, TargetDirectory, KeepDate, Recursive };

struct OptionWord {
  std::string_view word;  // as GNU tools spell it; matched in any letter case
  Option option;
  // Takes the next argument as its value; a long word also takes one after
  // "=" ("--target-directory=DIR").
  bool takes_value = false;
};

// Every option word, in the order the help lists them.
std::vector<OptionWord> option_words();

// The command line as the shell handed it over, one argument a word.
//
// Up to a word "--", a word that is an option of the table (or a switch
// such as "--crlf") sets it, wherever it stands, and any other word that
// begins with "-" is an unknown option; "-" alone is a name (standard
// input). A switch word is an argument made only of slash-letter pairs,
// blanks around it aside ("/G", "/g/m", "/A/C/G/M"); switches come from
// switch words alone, wherever they stand before "--", and an unknown letter
// is ignored (and kept, to be named). Every other argument that is not
// blank, and every one after "--", is a name, exactly as given but for its
// leading blanks. A CR or NUL ends the command line where it stands.
struct CommandLine {
  Request request = Request::Conversion;
  // The first word that is no option of ours, as typed.
  std::string unknown_option;
  // One line per screen and no ceremony.
  bool quiet = false;
  // The view's own options, for the view to take.
  bool ice = false;
  bool no_pager = false;
  // -n: the names are pairs, each screen (IN) before the name of its new
  // display file (OUT).
  bool new_files = false;
  // -t DIR: the folder each screen's display file goes to, under the
  // screen's own name; empty: none given.
  std::string target_directory;
  // -k: the new file keeps the screen's modification time.
  bool keep_date = false;
  // -r: a name that is a folder stands for the screens of its tree.
  bool recursive = false;
  // In the order given: shown upper-cased (a to z only), and as typed.
  std::vector<FileName> names;
  SwitchSet switches;
  // The letters of switch words that name no switch, each with its slash,
  // as typed and joined with single blanks ("/N /x"): ignored, and named.
  std::string unknown_switches;
  // For a bad command line: what is wrong, as standard error says it.
  std::string problem;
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

// Whether a name stands for standard input (read) and standard output (the
// display file written): "-".
bool is_standard_stream(const FileName& name);

// The text a run of one name holds: the name, then the switch words.
std::string screen_command_text(const CommandLine& line, const FileName& name);

// The conventional help, LF-ended lines of at most 80 columns.
std::string help_text();

// What an unknown option gets on standard error; one of a single dash is
// told how a file of that name is reached.
std::string unknown_option_text(std::string_view word);
// What a bad command line gets on standard error.
std::string bad_command_line_text(std::string_view problem);
// The line that names switch letters that are ignored (`letters` as
// CommandLine::unknown_switches holds them).
std::string unknown_switches_text(std::string_view letters);
// The line for --ice or --no-pager given without --view.
std::string misplaced_option_text(std::string_view word);

}  // namespace kelvor

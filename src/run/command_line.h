#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "filter/framing.h"

namespace kelvor {

// The command tail: leading blanks removed, ended at the first CR or NUL,
// a to z upper-cased. Everything the run shows and tests uses this text.
using CommandText = std::string;

struct CommandLine {
  CommandText text;
  // The same text before upper-casing, for the file layer to prefer the
  // spelling the user typed when several names differ only in case.
  std::string as_typed;
  // Both texts begin with the name: the first argument, blanks and all, as
  // far as the text goes. The shell has already split the words, so a blank
  // inside an argument belongs to the name.
  std::size_t name_length = 0;
};

// Joins the program's arguments with single blanks and normalises the result.
CommandLine read_command_text(const std::vector<std::string>& arguments);

// The name, upper-cased as the run shows it; never empty unless the text is.
std::string take_target_name(const CommandLine& line);
// The name as the user typed it.
std::string take_typed_target_name(const CommandLine& line);

enum class Switch { A, C, G, M };

// A plain substring test for the slash and the letter, anywhere in the text.
bool switch_given(std::string_view command_text, Switch which);

SwitchSet read_switch_set(std::string_view command_text);

enum class Request { Conversion, Help, Version };

// "--help", "-h" and "/?" ask for the usage screen, "--version" for the
// version; none of them can name a screen. Only the name counts.
Request read_request(const CommandLine& line);

}  // namespace kelvor

namespace kelvor {

// "--view" (in any letter case) as the first argument asks for the view of
// the screens named after it; nothing is converted then.
bool asks_for_view(const std::vector<std::string>& arguments);

}  // namespace kelvor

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
};

// Joins the program's arguments with single blanks and normalises the result.
CommandLine read_command_text(const std::vector<std::string>& arguments);

// The first blank-delimited word of the text; only byte 32 separates words.
std::string take_target_name(std::string_view command_text);

enum class Switch { A, C, G, M };

// A plain substring test for the slash and the letter, anywhere in the text.
bool switch_given(std::string_view command_text, Switch which);

SwitchSet read_switch_set(std::string_view command_text);

}  // namespace kelvor

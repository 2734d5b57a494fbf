#include "run/command_line.h"

#include <algorithm>

#include "base/ascii.h"

namespace kelvor {

CommandLine read_command_text(const std::vector<std::string>& arguments) {
  // Where each argument ends in the joined text, to find the name's end.
  std::string joined;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += arguments[i];
    ends.push_back(joined.size());
    // A CR ends the text, so nothing after it can matter.
    if (arguments[i].find('\r') != std::string::npos) break;
  }

  std::size_t start = 0;
  while (start < joined.size() && joined[start] == ' ') ++start;
  std::size_t stop = start;
  while (stop < joined.size() && joined[stop] != '\r' && joined[stop] != '\0') ++stop;

  CommandLine line;
  line.as_typed = joined.substr(start, stop - start);
  line.text = upper_case(line.as_typed);
  // Blanks only separate arguments, so a text that is not empty starts
  // inside one; the name runs to that argument's end.
  for (std::size_t end : ends) {
    if (end > start) {
      line.name_length = std::min(end, stop) - start;
      break;
    }
  }
  if (line.text.empty()) line.name_length = 0;
  return line;
}

std::string take_target_name(const CommandLine& line) { return line.text.substr(0, line.name_length); }

std::string take_typed_target_name(const CommandLine& line) { return line.as_typed.substr(0, line.name_length); }

bool switch_given(std::string_view command_text, Switch which) {
  static constexpr char kLetters[] = {'A', 'C', 'G', 'M'};
  const char pattern[2] = {'/', kLetters[static_cast<int>(which)]};
  return command_text.find(std::string_view(pattern, 2)) != std::string_view::npos;
}

SwitchSet read_switch_set(std::string_view command_text) {
  return SwitchSet{switch_given(command_text, Switch::A), switch_given(command_text, Switch::C),
                   switch_given(command_text, Switch::G), switch_given(command_text, Switch::M)};
}

Request read_request(const CommandLine& line) {
  const std::string name = take_target_name(line);
  if (name == "--HELP" || name == "-H" || name == "/?") return Request::Help;
  if (name == "--VERSION") return Request::Version;
  return Request::Conversion;
}

}  // namespace kelvor

namespace kelvor {

bool asks_for_view(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  return upper_case(arguments.front()) == "--VIEW";
}

}  // namespace kelvor

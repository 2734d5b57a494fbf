#include "run/command_line.h"

namespace kelvor {

namespace {

std::string normalise(std::string_view raw, bool upper) {
  std::size_t start = 0;
  while (start < raw.size() && raw[start] == ' ') ++start;
  std::string text;
  for (std::size_t i = start; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r' || c == '\0') break;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    text.push_back(c);
  }
  return text;
}

}  // namespace

CommandLine read_command_text(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += arguments[i];
    // A CR ends the text, so nothing after it can matter.
    if (arguments[i].find('\r') != std::string::npos) break;
  }
  return CommandLine{normalise(joined, true), normalise(joined, false)};
}

std::string take_target_name(std::string_view command_text) {
  std::size_t blank = command_text.find(' ');
  if (blank == std::string_view::npos) return std::string(command_text);
  std::string_view word = command_text.substr(0, blank + 1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  return std::string(word);
}

bool switch_given(std::string_view command_text, Switch which) {
  static constexpr char kLetters[] = {'A', 'C', 'G', 'M'};
  const char pattern[2] = {'/', kLetters[static_cast<int>(which)]};
  return command_text.find(std::string_view(pattern, 2)) != std::string_view::npos;
}

SwitchSet read_switch_set(std::string_view command_text) {
  return SwitchSet{switch_given(command_text, Switch::A), switch_given(command_text, Switch::C),
                   switch_given(command_text, Switch::G), switch_given(command_text, Switch::M)};
}

}  // namespace kelvor

#include "run/command_line.h"

#include "base/ascii.h"

namespace kelvor {

namespace {

std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void take_switches(std::string_view word, SwitchSet& switches) {
  for (std::size_t i = 1; i < word.size(); i += 2) {
    switch (upper_case(word[i])) {
      case 'A': switches.abort_off = true; break;
      case 'C': switches.no_clear = true; break;
      case 'G': switches.beep = true; break;
      case 'M': switches.pause = true; break;
      default: break;  // unknown letters are ignored
    }
  }
}

Request request_of(std::string_view first) {
  const std::string word = upper_case(first);
  if (word == "--HELP" || word == "-H" || word == "/?") return Request::Help;
  if (word == "--VERSION") return Request::Version;
  return Request::Conversion;
}

}  // namespace

bool is_switch_word(std::string_view argument) {
  const std::string_view word = without_blanks(argument);
  if (word.empty() || word.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < word.size(); i += 2) {
    if (word[i] != '/' || !is_letter(word[i + 1])) return false;
  }
  return true;
}

CommandLine read_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool first = true;
  for (const std::string& argument : arguments) {
    // A CR or NUL ends the command line: nothing after it counts.
    const std::size_t stop = argument.find_first_of(std::string_view("\r\0", 2));
    std::string_view text(argument.data(), stop == std::string::npos ? argument.size() : stop);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty()) {
      if (first) {
        first = false;
        line.request = request_of(text);
        if (line.request != Request::Conversion) return line;
      }
      if (is_switch_word(text)) {
        take_switches(without_blanks(text), line.switches);
        if (!line.switch_text.empty()) line.switch_text.push_back(' ');
        line.switch_text += upper_case(without_blanks(text));
      } else {
        line.names.push_back(FileName{upper_case(text), std::string(text)});
      }
    }
    if (stop != std::string::npos) break;
  }
  return line;
}

std::string screen_command_text(const CommandLine& line, const FileName& name) {
  if (line.switch_text.empty()) return name.shown;
  return name.shown + " " + line.switch_text;
}

}  // namespace kelvor

namespace kelvor {

bool asks_for_view(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  return upper_case(arguments.front()) == "--VIEW";
}

bool asks_for_check(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  return upper_case(arguments.front()) == "--CHECK";
}

ViewWords read_view_words(const std::vector<std::string>& arguments) {
  ViewWords words;
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (options) {
      const std::string upper = upper_case(word);
      if (upper == "--") {
        options = false;
        continue;
      }
      if (upper == "--ICE") {
        words.ice = true;
        continue;
      }
      if (upper == "--NO-PAGER") {
        words.no_pager = true;
        continue;
      }
    }
    if (!options || !is_switch_word(word)) words.names.push_back(word);
  }
  return words;
}

}  // namespace kelvor

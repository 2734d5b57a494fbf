#include "run/command_line.h"

#include "base/ascii.h"

namespace kelvor {

namespace {

// The one table of options. The help lists them in this order.
constexpr OptionWord kOptionWords[] = {
    {"-q", Option::Quiet},      {"--quiet", Option::Quiet},     {"--view", Option::View},
    {"--check", Option::Check}, {"--ice", Option::Ice},         {"--no-pager", Option::NoPager},
    {"-h", Option::Help},       {"--help", Option::Help},       {"/?", Option::Help},
    {"--version", Option::Version},
};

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

const OptionWord* option_of(std::string_view word) {
  for (const OptionWord& known : kOptionWords) {
    if (same_letters(word, known.word)) return &known;
  }
  return nullptr;
}

// Whether the reading stops here.
bool take_option(const OptionWord& known, CommandLine& line) {
  switch (known.option) {
    case Option::Help: line.request = Request::Help; return true;
    case Option::Version: line.request = Request::Version; return true;
    case Option::View:
    case Option::Check:
      if (line.request == Request::Conversion) {
        line.request = known.option == Option::View ? Request::View : Request::Check;
      }
      return false;
    case Option::Quiet: line.quiet = true; return false;
    case Option::Ice: line.ice = true; return false;
    case Option::NoPager: line.no_pager = true; return false;
  }
  return false;
}

}  // namespace

std::vector<OptionWord> option_words() { return {std::begin(kOptionWords), std::end(kOptionWords)}; }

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
  line.names.reserve(arguments.size());
  bool options_end = false;
  for (const std::string& argument : arguments) {
    // A CR or NUL ends the command line: nothing after it counts.
    const std::size_t stop = argument.find_first_of(std::string_view("\r\0", 2));
    std::string_view text(argument.data(), stop == std::string::npos ? argument.size() : stop);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && !options_end) {
      const std::string_view word = without_blanks(text);
      if (word == "--") {
        options_end = true;
        text = {};
      } else if (const OptionWord* known = option_of(word)) {
        if (take_option(*known, line)) return line;
        text = {};
      } else if (word.substr(0, 2) == "--") {
        line.request = Request::UnknownOption;
        line.unknown_option = std::string(text);
        return line;
      } else if (is_switch_word(text)) {
        take_switches(word, line.switches);
        if (!line.switch_text.empty()) line.switch_text.push_back(' ');
        line.switch_text += upper_case(word);
        text = {};
      }
    }
    if (!text.empty()) line.names.push_back(FileName{upper_case(text), std::string(text)});
    if (stop != std::string::npos) break;
  }
  // An option of the view without --view: whoever typed it meant to look,
  // not to convert.
  if (line.request == Request::Conversion && (line.ice || line.no_pager)) {
    line.request = Request::MisplacedOption;
    line.unknown_option = line.ice ? "--ice" : "--no-pager";
  }
  return line;
}

std::string screen_command_text(const CommandLine& line, const FileName& name) {
  if (line.switch_text.empty()) return name.shown;
  return name.shown + " " + line.switch_text;
}

std::string help_text() {
  return "Usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]\n"
         "  or:  kelvor --view [--ice] [--no-pager] FILE...\n"
         "  or:  kelvor --check FILE...\n"
         "Rewrite each ANSI screen FILE in place as a display file for the board. The\n"
         "old file is kept as its backup: the same name with the extension BAK.\n"
         "\n"
         "Switches, before or after the names, in either letter case:\n"
         "  /A                callers cannot abort the screen with the spacebar\n"
         "  /C                no clear screen at the start of the display file\n"
         "  /G                a beep at the start of the display file\n"
         "  /M                a pause at the end of the display file\n"
         "\n"
         "Options:\n"
         "  -q, --quiet       no banner, disclaimer, credits or key prompt: one line\n"
         "                    per screen (NAME: converted, or NAME: what failed),\n"
         "                    then the count line\n"
         "      --view        show each FILE as a caller's terminal shows it\n"
         "      --check       tell what converting each FILE would drop and what\n"
         "                    callers would see wrongly\n"
         "      --ice         with --view: blinking colours as bright backgrounds\n"
         "      --no-pager    with --view: never page a tall picture\n"
         "  -h, --help, /?    show this help and exit\n"
         "      --version     show the version and exit\n"
         "  --                end of options: every word after it is a FILE\n"
         "--view and --check change no file.\n"
         "\n"
         "A FILE holding * or ? that names no file is matched by kelvor, in any letter\n"
         "case. Ctrl-C stops a run between two screens; no screen is left half done.\n"
         "\n"
         "Exit status: 0 when every screen converted, 1 when one did not, 2 for a bad\n"
         "command line, 128+N when stopped by signal N (130 for Ctrl-C).\n"
         "\n"
         "Full manual: man kelvor, or on Windows kelvor.txt beside kelvor.exe\n";
}

std::string misplaced_option_text(std::string_view word) {
  return "kelvor: option '" + std::string(word) + "' goes with --view\nTry 'kelvor --help' for more information.\n";
}

std::string unknown_option_text(std::string_view word) {
  return "kelvor: unknown option '" + std::string(word) + "'\nTry 'kelvor --help' for more information.\n";
}

}  // namespace kelvor

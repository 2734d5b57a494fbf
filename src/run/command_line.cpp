/*
 * Turns the argument list into one CommandLine that says what was asked for, and builds the texts
 * that answer a bad or informational command line. read_command_line goes through the arguments
 * once from left to right, trying each as an option, then as a switch, and keeping what is left as
 * a name. Rules that involve several options wait until the whole line is read, since options may
 * come before or after the names. Problems are recorded in the CommandLine, not printed or thrown,
 * and the text functions here only return strings.
 */
#include "run/command_line.h"

#include "base/ascii.h"

namespace kelvor {

namespace {

// The one table of options. The help lists them in this order.
constexpr OptionWord kOptionWords[] = {
    {"-n", Option::NewFiles},
    {"--new-file", Option::NewFiles},
    {"-t", Option::TargetDirectory, true},
    {"--target-directory", Option::TargetDirectory, true},
    {"-r", Option::Recursive},
    {"--recursive", Option::Recursive},
    {"-k", Option::KeepDate},
    {"--keep-date", Option::KeepDate},
    {"-q", Option::Quiet},
    {"--quiet", Option::Quiet},
    {"--view", Option::View},
    {"--check", Option::Check},
    {"--ice", Option::Ice},
    {"--no-pager", Option::NoPager},
    {"-h", Option::Help},
    {"--help", Option::Help},
    {"/?", Option::Help},
    {"--version", Option::Version},
};

// Trims spaces alone, not tabs, and returns a view into the caller's characters, so the result
// lives no longer than they do. A text of nothing but spaces comes back empty.
std::string_view without_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Plain ASCII ranges, so the answer does not depend on the locale and an accented letter after a
// slash does not make a switch.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The switch of a slash word ("/A") or an option word ("--crlf"), or none.
const SwitchRow* switch_of(std::string_view word) {
  // The loop has to go by reference: the address of the row is handed out, and that of a loop copy
  // would dangle.
  for (const SwitchRow& row : kSwitches) {
    if (same_letters(word, row.word)) return &row;
  }
  return nullptr;
}

// Expects a word that passed is_switch_word, so that it splits evenly into a slash and a letter:
// "/c/m" is looked up as "/c" and then "/m".
void take_switches(std::string_view word, CommandLine& line) {
  for (std::size_t i = 0; i + 1 < word.size(); i += 2) {
    if (const SwitchRow* row = switch_of(word.substr(i, 2))) {
      line.switches.set(row->which);
    } else {
      // Ignored, as it always was, but named.
      if (!line.unknown_switches.empty()) line.unknown_switches.push_back(' ');
      // Kept as typed, with one space between entries. unknown_switches_text reads that space as
      // the sign that there are several.
      line.unknown_switches += word.substr(i, 2);
    }
  }
}

const OptionWord* option_of(std::string_view word) {
  for (const OptionWord& known : kOptionWords) {
    if (same_letters(word, known.word)) return &known;
  }
  return nullptr;
}

// A long option with its value after "=": the option, and where the value
// starts in the word.
const OptionWord* option_with_value(std::string_view word, std::size_t& value_at) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos || word.substr(0, 2) != "--") return nullptr;
  const OptionWord* known = option_of(word.substr(0, equals));
  if (known == nullptr || !known->takes_value) return nullptr;
  value_at = equals + 1;
  return known;
}

// Whether the reading stops here.
bool take_option(const OptionWord& known, CommandLine& line) {
  switch (known.option) {
    case Option::Help: line.request = Request::Help; return true;
    case Option::Version: line.request = Request::Version; return true;
    case Option::View:
    case Option::Check:
      // The first of --view and --check holds; a later one does not replace it.
      if (line.request == Request::Conversion) {
        line.request = known.option == Option::View ? Request::View : Request::Check;
      }
      return false;
    case Option::Quiet: line.quiet = true; return false;
    case Option::Ice: line.ice = true; return false;
    case Option::NoPager: line.no_pager = true; return false;
    case Option::NewFiles: line.new_files = true; return false;
    case Option::KeepDate: line.keep_date = true; return false;
    case Option::Recursive: line.recursive = true; return false;
    case Option::TargetDirectory: return false;  // with its value, below
  }
  return false;
}

// Stops the reading with a bad command line.
CommandLine& bad(CommandLine& line, std::string problem) {
  line.request = Request::BadCommandLine;
  line.problem = std::move(problem);
  return line;
}

// What a conversion's own options say together, once the whole line is read.
void check_conversion(CommandLine& line) {
  std::size_t streams = 0;
  for (const FileName& name : line.names) streams += is_standard_stream(name) ? 1 : 0;
  const bool target = !line.target_directory.empty();
  if (line.new_files && target) {
    bad(line, "-n and -t do not go together: -n names each new file, -t one folder for them all");
  } else if (line.new_files && line.recursive) {
    bad(line, "-n and -r do not go together: -r -t DIR converts a tree into another folder");
  } else if (streams > 1) {
    bad(line, "'-' (standard input) is named more than once");
  } else if (streams == 1 && (line.names.size() > 1 || line.new_files || target)) {
    bad(line, "'-' converts standard input to standard output and goes alone: no other FILE, no -n or -t");
  } else if (streams == 1 && line.keep_date) {
    bad(line, "-k keeps a screen file's date, and '-' has no file to take it from");
  } else if (line.new_files && line.names.size() % 2 != 0) {
    bad(line, "-n takes names in pairs, IN OUT: " + std::to_string(line.names.size()) +
                  (line.names.size() == 1 ? " name was given" : " names were given"));
  }
}

// What the view and the check do not take.
void check_reading(CommandLine& line, const std::string& conversion_only) {
  std::size_t streams = 0;
  for (const FileName& name : line.names) streams += is_standard_stream(name) ? 1 : 0;
  const char* mode = line.request == Request::View ? "--view" : "--check";
  if (!conversion_only.empty()) {
    bad(line, "option '" + conversion_only + "' goes with a conversion, not with " + mode);
  } else if (streams > 1) {
    bad(line, "'-' (standard input) is named more than once");
  }
}

}  // namespace

std::vector<OptionWord> option_words() { return {std::begin(kOptionWords), std::end(kOptionWords)}; }

// Looks at the form, not at the table: "/G/M" passes and so does an unknown letter, which is then
// reported as ignored and not taken for a file. "/tmp" fails at its 'm', where a slash is due, and
// stays a name.
bool is_switch_word(std::string_view argument) {
  const std::string_view word = without_blanks(argument);
  if (word.empty() || word.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < word.size(); i += 2) {
    if (word[i] != '/' || !is_letter(word[i + 1])) return false;
  }
  return true;
}

bool is_standard_stream(const FileName& name) { return lookup_text(name) == "-"; }

CommandLine read_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  line.names.reserve(arguments.size());
  bool options_end = false;
  // The first option given that only a conversion takes, for the view and
  // the check to refuse.
  std::string conversion_only;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // A CR or NUL ends the command line: nothing after it counts.
    const std::size_t stop = argument.find_first_of(std::string_view("\r\0", 2));
    std::string_view text(argument.data(), stop == std::string::npos ? argument.size() : stop);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && !options_end) {
      // Options and switches are matched on the word without blanks at either end. A name is taken
      // from text, which has lost its leading blanks only, so trailing ones stay part of it.
      const std::string_view word = without_blanks(text);
      std::size_t value_at = 0;
      const OptionWord* known = option_of(word);
      if (known == nullptr) known = option_with_value(word, value_at);
      if (word == "--") {
        options_end = true;
        // An emptied text marks the argument as used up. Whatever is still in it at the foot of
        // the loop becomes a name, so a branch that forgets this would also add its option as a
        // file.
        text = {};
      } else if (known != nullptr) {
        if (take_option(*known, line)) return line;
        // Quiet and the options of the view and the check are left out; any other option counts as
        // a conversion's. Only the first is kept, in the table's spelling, and it is judged after
        // the loop because --view may still follow.
        if (known->option != Option::Quiet && known->option != Option::Ice && known->option != Option::NoPager &&
            known->option != Option::View && known->option != Option::Check && conversion_only.empty()) {
          conversion_only = std::string(known->word);
        }
        if (known->takes_value) {
          std::string value;
          if (value_at > 0) {
            // An attached value wins, and the next argument is then left for its own turn.
            value = std::string(word.substr(value_at));
          } else if (index + 1 < arguments.size() && stop == std::string::npos) {
            // The next argument is taken whatever it looks like: "-t -q" names a folder "-q". It
            // is not taken when this argument held a CR or NUL, since the command line ended
            // there.
            value = arguments[++index];
            value = value.substr(0, value.find_first_of(std::string_view("\r\0", 2)));
            // A value of blanks alone becomes empty here and is refused just below, like a missing
            // one.
            value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
          }
          if (value.empty()) return bad(line, "option '" + std::string(known->word) + "' needs a folder: -t DIR");
          // A non-empty folder serves as the mark that -t was seen, which works because empty
          // values have been refused before this.
          if (!line.target_directory.empty()) return bad(line, "-t is given more than once");
          line.target_directory = value;
        }
        text = {};
      } else if (const SwitchRow* row = word.substr(0, 2) == "--" ? switch_of(word) : nullptr) {
        line.switches.set(row->which);
        if (!line.switch_text.empty()) line.switch_text.push_back(' ');
        line.switch_text += upper_case(word);
        if (conversion_only.empty()) conversion_only = std::string(row->word);
        text = {};
      } else if (word.size() > 1 && word.front() == '-') {
        line.request = Request::UnknownOption;
        line.unknown_option = std::string(text);
        return line;
      } else if (is_switch_word(text)) {
        take_switches(word, line);
        // Unknown letters go into this text too, so it repeats all the switches given, in upper
        // case and in their order.
        if (!line.switch_text.empty()) line.switch_text.push_back(' ');
        line.switch_text += upper_case(word);
        text = {};
      }
    }
    // Both spellings are kept, "MENU.ANS" beside the typed "menu.ans", since upper case alone
    // could not find the file where names differ by letter case.
    if (!text.empty()) line.names.push_back(FileName{upper_case(text), std::string(text)});
    // The part before the CR or NUL has been handled by now: "A.ANS\rB.ANS" gives the one name
    // A.ANS. Leaving the loop, not the function, lets the checks below still run.
    if (stop != std::string::npos) break;
  }
  if (line.request == Request::View || line.request == Request::Check) {
    check_reading(line, conversion_only);
    return line;
  }
  // An option of the view without --view: whoever typed it meant to look,
  // not to convert.
  if (line.request == Request::Conversion && (line.ice || line.no_pager)) {
    line.request = Request::MisplacedOption;
    // When both were given, --ice is the one named.
    line.unknown_option = line.ice ? "--ice" : "--no-pager";
    return line;
  }
  if (line.request == Request::Conversion) check_conversion(line);
  return line;
}

std::string screen_command_text(const CommandLine& line, const FileName& name) {
  if (line.switch_text.empty()) return name.shown;
  return name.shown + " " + line.switch_text;
}

// The switch lines come from kSwitches, but the options are written out by hand, so a change to
// kOptionWords has to be repeated here.
std::string help_text() {
  std::string text =
      "Usage: kelvor [OPTION]... FILE... [SWITCH]...\n"
      "  or:  kelvor [OPTION]... -n IN OUT [IN OUT]... [SWITCH]...\n"
      "  or:  kelvor [OPTION]... -t DIR FILE... [SWITCH]...\n"
      "  or:  kelvor [OPTION]... - [SWITCH]... < SCREEN > DISPLAY-FILE\n"
      "  or:  kelvor --view [--ice] [--no-pager] FILE...\n"
      "  or:  kelvor --check FILE...\n"
      "Rewrite each ANSI screen FILE in place as a display file for the board. The\n"
      "old file is kept as its backup: the same name with the extension BAK.\n"
      "With -n or -t the display file is a new file, and the screen stays as it is;\n"
      "a FILE of - is read from standard input, its display file written to\n"
      "standard output.\n"
      "\n"
      "Switches, before or after the names, in either letter case:\n";
  for (const SwitchRow& row : kSwitches) {
    std::string line = "  " + std::string(row.word);
    // Brings the help to column 20, where that of the options starts. With two leading blanks a
    // switch word has room for 18 characters, and a longer one would be cut.
    line.resize(20, ' ');
    text += line + std::string(row.help) + "\n";
  }
  text +=
      "\n"
      "Options:\n"
      "  -n, --new-file    the names are pairs IN OUT: OUT becomes the display file\n"
      "                    of IN\n"
      "  -t, --target-directory=DIR\n"
      "                    each FILE's display file goes into DIR, under its name\n"
      "  -r, --recursive   a FILE that is a folder stands for the screens (*.ANS) in\n"
      "                    it and its folders; with -t, DIR gets the same tree\n"
      "  -k, --keep-date   the display file keeps the screen's modification time\n"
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
      "--view and --check change no file. -n and -t make no backup, and replace an\n"
      "OUT only where it is absent or a display file already.\n"
      "\n"
      "A FILE holding * or ? that names no file is matched by kelvor, in any letter\n"
      "case. Ctrl-C stops a run between two screens; no screen is left half done.\n"
      "\n"
      "Exit status: 0 when every screen converted, 1 when one did not, 2 for a bad\n"
      "command line, 128+N when stopped by signal N (130 for Ctrl-C).\n"
      "\n"
      "Full manual: man kelvor, or on Windows kelvor.txt beside kelvor.exe\n";
  return text;
}

std::string misplaced_option_text(std::string_view word) {
  return "kelvor: option '" + std::string(word) + "' goes with --view\nTry 'kelvor --help' for more information.\n";
}

std::string unknown_option_text(std::string_view word) {
  std::string text = "kelvor: unknown option '" + std::string(word) + "'\n";
  // A word with a single dash may be a file's name, so the ways to reach such a file are told; a
  // word with two dashes gets only the pointer to the help.
  if (word.substr(0, 2) != "--") {
    text += "A file named '" + std::string(word) + "' is reached as 'kelvor -- " + std::string(word) +
            "' or 'kelvor ./" + std::string(word) + "'.\n";
  }
  return text + "Try 'kelvor --help' for more information.\n";
}

std::string bad_command_line_text(std::string_view problem) {
  return "kelvor: " + std::string(problem) + "\nTry 'kelvor --help' for more information.\n";
}

std::string unknown_switches_text(std::string_view letters) {
  std::string known;
  std::size_t count = 0;
  // Counted beforehand so that the second loop knows the last entry and can put " and " before it:
  // three switches read "/A, /B and /C". Only two-character words count, which keeps the long
  // spellings out of the list.
  for (const SwitchRow& row : kSwitches) count += row.word.size() == 2 ? 1 : 0;
  std::size_t listed = 0;
  for (const SwitchRow& row : kSwitches) {
    if (row.word.size() != 2) continue;
    ++listed;
    if (listed > 1) known += listed == count ? " and " : ", ";
    known += row.word;
  }
  const bool several = letters.find(' ') != std::string_view::npos;
  return "kelvor: " + std::string(several ? "unknown switches " : "unknown switch ") + std::string(letters) +
         (several ? " are" : " is") + " ignored (the switches are " + known + ")\n";
}

}  // namespace kelvor

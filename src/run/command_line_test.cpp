/*
 * Pins down how arguments are sorted into names, switches and options, and checks the help text
 * against the option table. A parameterised table covers plain conversions, comparing names as
 * typed and the four switch flags; a second table covers requests, unknown options and the quiet
 * flag. Smaller tests look at upper-casing, the width of the help and is_switch_word by itself.
 * The cases are independent: each one parses its own argument list and shares no state with the
 * others.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// One row of the conversion table. The label becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct CommandCase {
  const char* label;
  std::vector<std::string> arguments;
  std::vector<std::string> names;  // as typed
  SwitchSet switches;
};

// Compares field by field; a flag added to SwitchSet has to be added here too, or a difference in
// it would go unnoticed.
bool operator==(const SwitchSet& a, const SwitchSet& b) {
  return a.abort_off == b.abort_off && a.no_clear == b.no_clear && a.beep == b.beep && a.pause == b.pause;
}

class CommandLineCases : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineCases, NamesAndSwitches) {
  const CommandCase& c = GetParam();
  const CommandLine line = read_command_line(c.arguments);
  // Rows of this table must stay free of options that change the request, unless "--" comes before
  // them, as in "after_double_dash_all_names".
  EXPECT_EQ(line.request, Request::Conversion);
  std::vector<std::string> typed;
  // Only the typed form is gathered, so a row lists its names in the letter case it passes in; the
  // shown form has a test of its own.
  for (const FileName& name : line.names) typed.push_back(name.typed);
  EXPECT_EQ(typed, c.names);
  const SwitchSet& got = line.switches;
  // The flags are printed by letter on failure, so a mismatch reads as "A1 C0 G0 M0" and shows
  // which switch was set.
  EXPECT_TRUE(got == c.switches) << "A" << got.abort_off << " C" << got.no_clear << " G" << got.beep << " M"
                                 << got.pause;
}

constexpr SwitchSet kNone{};
// The values follow the field order abort_off, no_clear, beep, pause, the same order as the
// letters A, C, G, M. Reordering SwitchSet would silently change what these constants and the
// braced rows mean.
constexpr SwitchSet kA{true, false, false, false};
constexpr SwitchSet kC{false, true, false, false};
constexpr SwitchSet kG{false, false, true, false};
constexpr SwitchSet kM{false, false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        CommandCase{"nothing", {}, {}, kNone},
        CommandCase{"only_blanks", {"   ", ""}, {}, kNone},
        CommandCase{"only_switch_words", {"/G", "/m"}, {}, {false, false, true, true}},
        CommandCase{"switch_after_the_name", {"screen.ans", "/a", "/g"}, {"screen.ans"}, {true, false, true, false}},
        CommandCase{"switch_before_the_name", {"/G", "MENU.ANS"}, {"MENU.ANS"}, kG},
        CommandCase{"switch_between_names", {"a.ans", "/M", "b.ans"}, {"a.ans", "b.ans"}, kM},
        CommandCase{"every_letter_in_one_word", {"/A/C/G/M", "x"}, {"x"}, {true, true, true, true}},
        CommandCase{"blanks_around_a_switch_word", {"   SCREEN.ANS", "  /C  "}, {"SCREEN.ANS"}, kC},
        CommandCase{"unknown_letter_ignored", {"X.ANS", "/X", "junk"}, {"X.ANS", "junk"}, kNone},
        // The shell has split the words: a blank inside an argument is part
        // of the name, and so is a trailing one.
        CommandCase{"name_with_a_blank", {"my screen.ans", "/m"}, {"my screen.ans"}, kM},
        CommandCase{"name_keeps_its_trailing_blank", {"a.ans ", "/c"}, {"a.ans "}, kC},
        CommandCase{"one_argument_holding_a_switch", {"SCREEN.ANS /G"}, {"SCREEN.ANS /G"}, kNone},
        CommandCase{"blank_arguments_between", {"", "  ", " x y", "  ", "/a"}, {"x y"}, kA},
        // Switches never come out of a name.
        CommandCase{"glued_switch_is_part_of_the_name", {"SCREEN.ANS/M"}, {"SCREEN.ANS/M"}, kNone},
        CommandCase{"two_letters_after_one_slash_is_a_name", {"/AG"}, {"/AG"}, kNone},
        CommandCase{"combined_form_is_a_name", {"/AGC", "SCREEN.ANS"}, {"/AGC", "SCREEN.ANS"}, kNone},
        CommandCase{"relative_path_with_a_switch_letter", {"art/gfx.ans"}, {"art/gfx.ans"}, kNone},
        CommandCase{"absolute_path", {"/srv/bbs/art/menu.ans", "/G"}, {"/srv/bbs/art/menu.ans"}, kG},
        CommandCase{"a_folder_of_one_letter", {"/m/x.ans"}, {"/m/x.ans"}, kNone},
        CommandCase{"blank_in_a_folder_name", {"/srv/my art/menu.ans"}, {"/srv/my art/menu.ans"}, kNone},
        CommandCase{"slash_and_digit_is_a_name", {"/1"}, {"/1"}, kNone},
        CommandCase{"lone_slash_is_a_name", {"/"}, {"/"}, kNone},
        CommandCase{"switch_word_with_a_blank_inside_is_a_name", {"/G /M"}, {"/G /M"}, kNone},
        CommandCase{"tab_is_not_a_blank", {"SCREEN.ANS\t/A"}, {"SCREEN.ANS\t/A"}, kNone},
        CommandCase{"tab_before_a_switch_makes_a_name", {"\t/A"}, {"\t/A"}, kNone},
        CommandCase{"cr_ends_the_command_line", {"a b\rc", "/m"}, {"a b"}, kNone},
        CommandCase{"cr_before_a_switch_in_its_word", {"X.ANS\r/A", "/G"}, {"X.ANS"}, kNone},
        CommandCase{"backslash_is_kept", {"x\\y.ans"}, {"x\\y.ans"}, kNone},
        CommandCase{"high_bytes_unchanged", {"\xe4x.ans"}, {"\xe4x.ans"}, kNone},
        // "--" ends the options: every word after it is a name, switch
        // words and option words too; only the first "--" is taken.
        CommandCase{"after_double_dash_all_names", {"/G", "--", "--view", "/M", "-q", "--", "x"},
                    {"--view", "/M", "-q", "--", "x"}, kG},
        CommandCase{"double_dash_with_blanks_around", {"  -- ", "--help"}, {"--help"}, kNone},
        CommandCase{"single_dash_words_are_names", {"-x", "-", "-qh"}, {"-x", "-", "-qh"}, kNone},
        CommandCase{"quiet_anywhere", {"a.ans", "-q", "/c", "--QUIET"}, {"a.ans"}, kC},
        CommandCase{"wildcards_as_given", {"*.ANS", "/G"}, {"*.ANS"}, kG}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.label); });

// The byte E4 must pass through unchanged while the x after it is raised, which shows that
// upper-casing leaves bytes outside a to z alone. The first name also loses its two leading
// blanks, in both forms.
TEST(CommandLine, ShowsNamesUpperCasedForAToZOnly) {
  const CommandLine line = read_command_line({"  menu.Ans", "/m", "\xe4x.ans"});
  ASSERT_EQ(line.names.size(), 2u);
  EXPECT_EQ(line.names[0].shown, "MENU.ANS");
  EXPECT_EQ(line.names[0].typed, "menu.Ans");
  EXPECT_EQ(line.names[1].shown, "\xe4X.ANS");
  EXPECT_EQ(line.switch_text, "/M");
  // The switch text belongs to the whole command line, so "/m" is joined to the second name
  // although it was given before it.
  EXPECT_EQ(screen_command_text(line, line.names[1]), "\xe4X.ANS /M");
}

// What each command line asks for: options anywhere before "--", in any
// letter case; the first of help, version and an unknown option decides.
TEST(CommandLine, RequestsAndOptions) {
  // The defaults let a row stop early: one that gives only arguments and a request expects no
  // unknown option, no quiet flag and no names.
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    std::string unknown = "";
    bool quiet = false;
    std::size_t names = 0;
  };
  const std::vector<Case> cases = {
      {{"--help"}, Request::Help},
      {{"-h"}, Request::Help},
      {{"-H"}, Request::Help},
      {{"/?"}, Request::Help},
      {{"  --help", "/m"}, Request::Help},
      {{"x.ans", "--help"}, Request::Help},
      {{"--version"}, Request::Version},
      {{"--VERSION", "x"}, Request::Version},
      {{"--help", "--bogus"}, Request::Help},
      {{"--bogus", "--help"}, Request::UnknownOption, "--bogus"},
      {{"x.ans", "--vers"}, Request::UnknownOption, "--vers"},
      {{"--help=all"}, Request::UnknownOption, "--help=all"},
      {{"--my screen.ans"}, Request::UnknownOption, "--my screen.ans"},
      {{"--", "--help"}, Request::Conversion, "", false, 1},
      {{"--", "--bogus"}, Request::Conversion, "", false, 1},
      {{"--view", "a", "b"}, Request::View, "", false, 2},
      {{"a", "--View", "/G"}, Request::View, "", false, 1},
      {{"--check", "a"}, Request::Check, "", false, 1},
      {{"--view", "--check", "--ice", "--no-pager", "a"}, Request::View, "", false, 1},
      {{"-q", "a"}, Request::Conversion, "", true, 1},
      {{"--ice", "a"}, Request::MisplacedOption, "--ice"},
      {{"-q", "--no-pager", "a"}, Request::MisplacedOption, "--no-pager"},
      {{"--no-pager", "--check", "a"}, Request::Check, "", false, 1},
      {{"--", "-q", "a"}, Request::Conversion, "", false, 2},
      {{"--help.ans"}, Request::UnknownOption, "--help.ans"},
      {{"-h x"}, Request::Conversion, "", false, 1},
      {{}, Request::Conversion},
  };
  for (const Case& c : cases) {
    std::string label;
    // Brackets keep the arguments apart in a failure message: "[-h x]" is one argument, "[-h][x]"
    // would be two.
    for (const std::string& a : c.arguments) label += "[" + a + "]";
    const CommandLine line = read_command_line(c.arguments);
    EXPECT_EQ(line.request, c.request) << label;
    EXPECT_EQ(line.unknown_option, c.unknown) << label;
    // For the other requests the row leaves quiet and names at their defaults, which need not
    // match the result. {"x.ans", "--help"} has already stored one name when help ends the
    // reading, yet its row says 0.
    if (c.request != Request::Conversion && c.request != Request::View && c.request != Request::Check) continue;
    EXPECT_EQ(line.quiet, c.quiet) << label;
    EXPECT_EQ(line.names.size(), c.names) << label;
  }
  // The table has no columns for ice and no_pager, so the two flags are checked here, with --view
  // present to make them valid.
  const CommandLine view = read_command_line({"--view", "--ice", "--no-pager", "a"});
  EXPECT_TRUE(view.ice);
  EXPECT_TRUE(view.no_pager);
}

// Every option of the table is named in the help, every line of which fits
// an 80-column terminal.
TEST(CommandLine, TheHelpNamesEveryOptionAndFitsEightyColumns) {
  const std::string help = help_text();
  for (const OptionWord& option : option_words()) {
    // The search is case-sensitive, so the help must spell each word exactly as the table does.
    EXPECT_NE(help.find(std::string(option.word)), std::string::npos) << option.word;
  }
  for (const char* word : {"/A", "/C", "/G", "/M", "Exit status", "man kelvor", "kelvor [-q] FILE..."}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    // This must be an ASSERT: with no line feed left, end would be npos, end + 1 would wrap to 0,
    // and the loop would start over without end.
    ASSERT_NE(end, std::string::npos) << "the help ends with a line feed";
    // The line feed itself is not counted: a line from 0 with its feed at 80 has 80 characters and
    // just fits.
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(CommandLine, ASwitchWordIsSlashLetterPairsAlone) {
  // "/X" and "/z/Z" pass because only the form is judged here; whether a letter means anything is
  // left to take_switches.
  for (const char* word : {"/G", "/g", " /G ", "/g/m", "/A/C/G/M", "/X", "/z/Z"}) {
    EXPECT_TRUE(is_switch_word(word)) << word;
  }
  // Most of these fail on their odd length, "/AG" and "//G" among them. The even ones fail on a
  // character: "/?" and "/\xe4" have no letter after the slash, and "/G M" has a blank where the
  // second slash belongs.
  for (const char* word : {"", " ", "/", "/AG", "/G/", "G", "/?", "//G", "/G M", "/\xe4", "/G\t", "a/G"}) {
    EXPECT_FALSE(is_switch_word(word)) << word;
  }
}

}  // namespace
}  // namespace kelvor

/*
 * Checks how a list of arguments becomes a CommandLine, and the exact wording of the help and of
 * several messages, with GoogleTest. Plain conversions go through a value-parameterized suite that
 * compares names and switch bits, one reported test a row. The other readings run in loops over
 * tables local to their tests, where a row is labelled with its arguments so that a failure can be
 * traced to it. Every row is read afresh into a CommandLine of its own, so neither rows nor tests
 * depend on their order. The remaining checks compare message text character for character, so a
 * change of wording has to be made here too.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// One row of the table below, filled by position: a field added anywhere but at the end shifts the
// values of every row. The label becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits and underscores; GoogleTest refuses other names.
struct CommandCase {
  const char* label;
  std::vector<std::string> arguments;
  std::vector<std::string> names;  // as typed
  SwitchSet switches;
};

// Empty because the rows need no set-up; it only ties the suite to its parameter type.
class CommandLineCases : public ::testing::TestWithParam<CommandCase> {};

// Fits only rows that end as a conversion, since the request is checked for each of them. Of an
// option such as "-q" it shows just that the word leaves neither a name nor a switch behind; that
// quiet gets set is checked in RequestsAndOptions.
TEST_P(CommandLineCases, NamesAndSwitches) {
  const CommandCase& c = GetParam();
  const CommandLine line = read_command_line(c.arguments);
  EXPECT_EQ(line.request, Request::Conversion);
  // Gathered into one vector so that a single comparison covers the number, the order and the
  // spelling of the names, and a failure prints both lists.
  std::vector<std::string> typed;
  for (const FileName& name : line.names) typed.push_back(name.typed);
  EXPECT_EQ(typed, c.names);
  // The whole mask is compared, so a switch set without being asked for fails just as a missing
  // one does.
  EXPECT_EQ(line.switches.bits, c.switches.bits);
}

// The masks the rows expect. As the rows use them, /A gives AbortOff, /C NoClear, /G Beep and /M
// Pause. kAll holds these four letter switches and not MendLineEnds, which the row with "--CRLF"
// adds by itself.
constexpr SwitchSet kNone{};
constexpr SwitchSet kA = switch_set({Switch::AbortOff});
constexpr SwitchSet kC = switch_set({Switch::NoClear});
constexpr SwitchSet kG = switch_set({Switch::Beep});
constexpr SwitchSet kM = switch_set({Switch::Pause});
constexpr SwitchSet kGM = switch_set({Switch::Beep, Switch::Pause});
constexpr SwitchSet kAG = switch_set({Switch::AbortOff, Switch::Beep});
constexpr SwitchSet kAll = switch_set({Switch::AbortOff, Switch::NoClear, Switch::Beep, Switch::Pause});

// Some rows turn on what is not set. In {"X.ANS\r/A", "/G"} the CR ends everything: the name is
// cut to "X.ANS", and neither the /A behind it nor the /G in the next argument counts. In the
// first "--" row the /G before it gives kG, while the /M after it is a name, so Pause stays off.
// The function at the end turns each label into the last part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        CommandCase{"nothing", {}, {}, kNone},
        CommandCase{"only_blanks", {"   ", ""}, {}, kNone},
        CommandCase{"only_switch_words", {"/G", "/m"}, {}, kGM},
        CommandCase{"switch_after_the_name", {"screen.ans", "/a", "/g"}, {"screen.ans"}, kAG},
        CommandCase{"switch_before_the_name", {"/G", "MENU.ANS"}, {"MENU.ANS"}, kG},
        CommandCase{"switch_between_names", {"a.ans", "/M", "b.ans"}, {"a.ans", "b.ans"}, kM},
        CommandCase{"every_letter_in_one_word", {"/A/C/G/M", "x"}, {"x"}, kAll},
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
        CommandCase{"a_lone_dash_is_a_name", {"-", "/C"}, {"-"}, kC},
        CommandCase{"after_double_dash_a_dash_word_is_a_name", {"--", "-x", "-qq"}, {"-x", "-qq"}, kNone},
        CommandCase{"crlf_anywhere_in_any_case", {"a.ans", "--CRLF", "/g"}, {"a.ans"},
                    switch_set({Switch::Beep, Switch::MendLineEnds})},
        CommandCase{"quiet_anywhere", {"a.ans", "-q", "/c", "--QUIET"}, {"a.ans"}, kC},
        CommandCase{"wildcards_as_given", {"*.ANS", "/G"}, {"*.ANS"}, kG}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.label); });

// The two leading blanks of "  menu.Ans" are gone from both forms of the name, and the byte 0xE4
// passes through unchanged because upper-casing doesn't depend on a locale's letters.
TEST(CommandLine, ShowsNamesUpperCasedForAToZOnly) {
  // A hex escape takes in every hex digit that follows it. "\xe4x" works because x is not one; a
  // name going on with a to f or a digit would need the literal split after the escape.
  const CommandLine line = read_command_line({"  menu.Ans", "/m", "\xe4x.ans"});
  // An assertion, not an expectation: with fewer names the indexing below would run past the end
  // of the vector.
  ASSERT_EQ(line.names.size(), 2u);
  EXPECT_EQ(line.names[0].shown, "MENU.ANS");
  EXPECT_EQ(line.names[0].typed, "menu.Ans");
  EXPECT_EQ(line.names[1].shown, "\xe4X.ANS");
  EXPECT_EQ(line.switch_text, "/M");
  // Built from the upper-cased name and the upper-cased switch words with one blank between. The
  // "/m" stood before this name on the command line, yet it belongs to the text of each name.
  EXPECT_EQ(screen_command_text(line, line.names[1]), "\xe4X.ANS /M");
}

// What each command line asks for: options anywhere before "--", in any
// letter case; the first of help, version and an unknown option decides.
TEST(CommandLine, RequestsAndOptions) {
  // Fields left out at the end of a row keep their defaults. To reach a later one, the earlier
  // ones must be spelled out, hence the "" and false before a count of names.
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    std::string unknown = "";
    bool quiet = false;
    std::size_t names = 0;
  };
  // Pairs of rows show that order matters: "--help" before "--bogus" gives Help, the reverse
  // UnknownOption. Whether --ice or --no-pager is misplaced can't be settled where the word
  // stands: "--no-pager" followed by "--check" is accepted, while with no mode word it is refused,
  // and the word is then reported through unknown_option. An empty command line is a Conversion
  // with no names, which the caller must be ready for.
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
      {{"-h x"}, Request::UnknownOption, "-h x"},
      {{"a", "-x"}, Request::UnknownOption, "-x"},
      {{"-qq", "a"}, Request::UnknownOption, "-qq"},
      {{"-5.ANS"}, Request::UnknownOption, "-5.ANS"},
      {{"--", "-x"}, Request::Conversion, "", false, 1},
      {{"-", "/m"}, Request::Conversion, "", false, 1},
      {{}, Request::Conversion},
  };
  for (const Case& c : cases) {
    std::string label;
    // Brackets keep the argument boundaries visible: {"  --help", "/m"} is labelled "[
    // --help][/m]".
    for (const std::string& a : c.arguments) label += "[" + a + "]";
    const CommandLine line = read_command_line(c.arguments);
    EXPECT_EQ(line.request, c.request) << label;
    EXPECT_EQ(line.unknown_option, c.unknown) << label;
    // For the other requests the rows make no statement about quiet and names, and their defaults
    // must not be taken for one. {"-q", "--no-pager", "a"}, for example, leaves quiet at false in
    // the row although -q was given.
    if (c.request != Request::Conversion && c.request != Request::View && c.request != Request::Check) continue;
    EXPECT_EQ(line.quiet, c.quiet) << label;
    EXPECT_EQ(line.names.size(), c.names) << label;
  }
  // The table has no column for these two flags, so they are checked apart from it.
  const CommandLine view = read_command_line({"--view", "--ice", "--no-pager", "a"});
  EXPECT_TRUE(view.ice);
  EXPECT_TRUE(view.no_pager);
}

// Every option of the table is named in the help, every line of which fits
// an 80-column terminal.
TEST(CommandLine, TheHelpNamesEveryOptionAndFitsEightyColumns) {
  const std::string help = help_text();
  for (const OptionWord& option : option_words()) {
    EXPECT_NE(help.find(std::string(option.word)), std::string::npos) << option.word;
  }
  // The blanks around the word ask for an indented entry of its own, so a mention in running text
  // isn't enough. The help text of the row must appear unbroken, exactly as kSwitches holds it.
  for (const SwitchRow& row : kSwitches) {
    EXPECT_NE(help.find("  " + std::string(row.word) + " "), std::string::npos) << row.word;
    EXPECT_NE(help.find(std::string(row.help)), std::string::npos) << row.word;
  }
  for (const char* word : {"Exit status", "man kelvor", "kelvor [OPTION]... FILE...", "-n IN OUT [IN OUT]...",
                           "-t DIR FILE...", "kelvor [OPTION]... - [SWITCH]..."}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    // Must stop the test: without a line feed, end would be npos, npos + 1 wraps to 0, and the
    // loop would start over without end.
    ASSERT_NE(end, std::string::npos) << "the help ends with a line feed";
    // The length is in bytes and leaves out the line feed: 80 passes, 81 fails.
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

// The options of the new ways in and out, and the command lines that make
// no sense together: each a bad command line (exit 2) before anything is
// looked at, with the line that says why.
TEST(CommandLine, NewFilesTargetFolderStreamsAndWhatGoesTogether) {
  // The problem stands right after the request because a bad command line needs nothing further;
  // the columns behind it describe readings that succeed.
  struct Case {
    std::vector<std::string> arguments;
    Request request;
    std::string problem = "";
    bool new_files = false;
    std::string target = "";
    bool keep_date = false;
    bool recursive = false;
    std::size_t names = 0;
  };
  // These are the bare problems, as CommandLine::problem holds them. The program's name and the
  // hint at --help are added later by bad_command_line_text.
  const char* const kTargetTwice = "-t is given more than once";
  const char* const kNeedsFolder = "option '-t' needs a folder: -t DIR";
  const char* const kAlone = "'-' converts standard input to standard output and goes alone: no other FILE, no -n or -t";
  const char* const kTwice = "'-' (standard input) is named more than once";
  // "-n" alone passes because no names is still an even count; one or three names fail, each with
  // its own wording. Conflicts are found whichever word comes first: "--crlf" is refused although
  // "--view" follows it. A lone "-" must be the only name of a conversion, while a view takes it
  // beside "a"; given twice, it is refused under --check as well.
  const std::vector<Case> cases = {
      {{"-n", "a", "b"}, Request::Conversion, "", true, "", false, false, 2},
      {{"a", "--NEW-FILE", "b", "c", "d"}, Request::Conversion, "", true, "", false, false, 4},
      {{"-n", "a"}, Request::BadCommandLine, "-n takes names in pairs, IN OUT: 1 name was given"},
      {{"-n", "a", "b", "c"}, Request::BadCommandLine, "-n takes names in pairs, IN OUT: 3 names were given"},
      {{"-n"}, Request::Conversion, "", true},
      {{"-t", "OUT", "a", "b"}, Request::Conversion, "", false, "OUT", false, false, 2},
      {{"--target-directory=my out/", "a"}, Request::Conversion, "", false, "my out/", false, false, 1},
      {{"a", "--target-directory", "OUT"}, Request::Conversion, "", false, "OUT", false, false, 1},
      {{"-t", "  OUT", "a"}, Request::Conversion, "", false, "OUT", false, false, 1},
      {{"a", "-t"}, Request::BadCommandLine, kNeedsFolder},
      {{"--target-directory=", "a"}, Request::BadCommandLine, "option '--target-directory' needs a folder: -t DIR"},
      {{"-t", "A", "-t", "B", "x"}, Request::BadCommandLine, kTargetTwice},
      {{"-n", "-t", "D", "a", "b"}, Request::BadCommandLine,
       "-n and -t do not go together: -n names each new file, -t one folder for them all"},
      {{"-r", "-n", "a", "b"}, Request::BadCommandLine,
       "-n and -r do not go together: -r -t DIR converts a tree into another folder"},
      {{"-r", "-k", "-q", "ART", "/g"}, Request::Conversion, "", false, "", true, true, 1},
      {{"--recursive", "--keep-date", "-t", "O", "A"}, Request::Conversion, "", false, "O", true, true, 1},
      {{"-"}, Request::Conversion, "", false, "", false, false, 1},
      {{"-", "--crlf", "/M"}, Request::Conversion, "", false, "", false, false, 1},
      {{"-r", "-"}, Request::Conversion, "", false, "", false, true, 1},
      {{"-", "-"}, Request::BadCommandLine, kTwice},
      {{"-", "a.ans"}, Request::BadCommandLine, kAlone},
      {{"-t", "D", "-"}, Request::BadCommandLine, kAlone},
      {{"-n", "-", "OUT"}, Request::BadCommandLine, kAlone},
      {{"-k", "-"}, Request::BadCommandLine, "-k keeps a screen file's date, and '-' has no file to take it from"},
      {{"--check", "-"}, Request::Check, "", false, "", false, false, 1},
      {{"--view", "-", "a"}, Request::View, "", false, "", false, false, 2},
      {{"--check", "-", "-"}, Request::BadCommandLine, kTwice},
      {{"--check", "-t", "D", "a"}, Request::BadCommandLine, "option '-t' goes with a conversion, not with --check"},
      {{"a", "--crlf", "--view"}, Request::BadCommandLine, "option '--crlf' goes with a conversion, not with --view"},
      {{"--view", "-r", "a"}, Request::BadCommandLine, "option '-r' goes with a conversion, not with --view"},
      {{"--", "-t", "-n"}, Request::Conversion, "", false, "", false, false, 2},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.arguments) label += "[" + a + "]";
    const CommandLine line = read_command_line(c.arguments);
    EXPECT_EQ(line.request, c.request) << label;
    // Compared for the good rows too, where it must be empty.
    EXPECT_EQ(line.problem, c.problem) << label;
    // A refused command line may already have set some fields: {"-n", "a"} gives -n, yet its row
    // leaves new_files at false. So nothing past the problem is compared.
    if (c.request == Request::BadCommandLine) continue;
    EXPECT_EQ(line.new_files, c.new_files) << label;
    EXPECT_EQ(line.target_directory, c.target) << label;
    EXPECT_EQ(line.keep_date, c.keep_date) << label;
    EXPECT_EQ(line.recursive, c.recursive) << label;
    EXPECT_EQ(line.names.size(), c.names) << label;
  }
  EXPECT_EQ(bad_command_line_text("-t is given more than once"),
            "kelvor: -t is given more than once\nTry 'kelvor --help' for more information.\n");
}

// A letter that names no switch is ignored, as it always was,
// and kept to be named on one line; a single-dash word that is no option
// is told how a file of that name is reached.
TEST(CommandLine, UnknownSwitchLettersAndSingleDashWords) {
  // One word can hold both kinds of letter: of "/g/x/M", g and M still take effect and only /x is
  // set aside. It joins the /N of the earlier word, in the order and letter case typed.
  const CommandLine line = read_command_line({"/N", "a.ans", "/g/x/M"});
  EXPECT_EQ(line.request, Request::Conversion);
  EXPECT_EQ(line.switches.bits, kGM.bits);
  EXPECT_EQ(line.unknown_switches, "/N /x");
  // The wording follows the number of letters: "switch /N is" for one, "switches /N /x are" for
  // two.
  EXPECT_EQ(unknown_switches_text("/N"), "kelvor: unknown switch /N is ignored (the switches are /A, /C, /G and /M)\n");
  EXPECT_EQ(unknown_switches_text("/N /x"),
            "kelvor: unknown switches /N /x are ignored (the switches are /A, /C, /G and /M)\n");
  EXPECT_TRUE(read_command_line({"a.ans", "/G"}).unknown_switches.empty());
  EXPECT_EQ(unknown_option_text("-x"),
            "kelvor: unknown option '-x'\nA file named '-x' is reached as 'kelvor -- -x' or 'kelvor ./-x'.\n"
            "Try 'kelvor --help' for more information.\n");
  // With two dashes the line on reaching a file of that name is left out.
  EXPECT_EQ(unknown_option_text("--bogus"), "kelvor: unknown option '--bogus'\nTry 'kelvor --help' for more information.\n");
}

// The form alone decides, not whether a letter names a switch: "/X" and "/z/Z" count, which is how
// unknown letters come to be ignored instead of being taken for names.
TEST(CommandLine, ASwitchWordIsSlashLetterPairsAlone) {
  for (const char* word : {"/G", "/g", " /G ", "/g/m", "/A/C/G/M", "/X", "/z/Z"}) {
    EXPECT_TRUE(is_switch_word(word)) << word;
  }
  // Each of these breaks the form in its own way: "/G/" ends in a slash without a letter, "/AG"
  // has two letters after one slash, and in "/G\t" the tab is no blank to be trimmed. "/?" is no
  // switch word either; read_command_line takes it as a request for help.
  for (const char* word : {"", " ", "/", "/AG", "/G/", "G", "/?", "//G", "/G M", "/\xe4", "/G\t", "a/G"}) {
    EXPECT_FALSE(is_switch_word(word)) << word;
  }
}

}  // namespace
}  // namespace kelvor

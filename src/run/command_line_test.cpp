#include "run/command_line.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

struct CommandCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* text;
  const char* target;
  SwitchSet switches;
};

bool operator==(const SwitchSet& a, const SwitchSet& b) {
  return a.abort_off == b.abort_off && a.no_clear == b.no_clear && a.beep == b.beep && a.pause == b.pause;
}

class CommandLineCases : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineCases, NameAndSwitches) {
  const CommandCase& c = GetParam();
  CommandLine line = read_command_text(c.arguments);
  EXPECT_EQ(line.text, c.text);
  if (!line.text.empty()) {
    EXPECT_EQ(take_target_name(line), c.target);
  }
  SwitchSet got = read_switch_set(line.text);
  EXPECT_TRUE(got == c.switches) << "A" << got.abort_off << " C" << got.no_clear << " G" << got.beep
                                 << " M" << got.pause;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        CommandCase{"nothing", {}, "", "", {}},
        CommandCase{"only_blanks", {"   "}, "", "", {}},
        CommandCase{"lower_case_switches", {"screen.ans", "/a", "/g"}, "SCREEN.ANS /A /G", "SCREEN.ANS",
                    {true, false, true, false}},
        CommandCase{"blanks_around", {"   SCREEN.ANS", "  /C  "}, "SCREEN.ANS   /C  ", "SCREEN.ANS",
                    {false, true, false, false}},
        // The shell has split the words: a blank inside an argument is part
        // of the name, and only the name's own argument makes it.
        CommandCase{"name_with_a_blank", {"my screen.ans", "/m"}, "MY SCREEN.ANS /M", "MY SCREEN.ANS",
                    {false, false, false, true}},
        CommandCase{"name_keeps_its_trailing_blank", {"a.ans ", "/c"}, "A.ANS  /C", "A.ANS ",
                    {false, true, false, false}},
        CommandCase{"one_argument_holding_a_switch", {"SCREEN.ANS /G"}, "SCREEN.ANS /G", "SCREEN.ANS /G",
                    {false, false, true, false}},
        CommandCase{"empty_and_blank_arguments_before_the_name", {"", "  ", " x y", "/a"}, "X Y /A", "X Y",
                    {true, false, false, false}},
        CommandCase{"cr_inside_the_name", {"a b\rc", "/m"}, "A B", "A B", {}},
        CommandCase{"name_alone", {"SCREEN.ANS"}, "SCREEN.ANS", "SCREEN.ANS", {}},
        CommandCase{"switch_glued_to_name", {"SCREEN.ANS/M"}, "SCREEN.ANS/M", "SCREEN.ANS/M",
                    {false, false, false, true}},
        CommandCase{"tab_is_not_a_blank", {"SCREEN.ANS\t/A"}, "SCREEN.ANS\t/A", "SCREEN.ANS\t/A",
                    {true, false, false, false}},
        CommandCase{"combined_form_gives_first_letter", {"/AGC", "SCREEN.ANS"}, "/AGC SCREEN.ANS", "/AGC",
                    {true, false, false, false}},
        CommandCase{"two_switches_in_one_word", {"SCREEN.ANS", "/G/M"}, "SCREEN.ANS /G/M", "SCREEN.ANS",
                    {false, false, true, true}},
        CommandCase{"switch_inside_path", {"C:/GAMES/X.ANS"}, "C:/GAMES/X.ANS", "C:/GAMES/X.ANS",
                    {false, false, true, false}},
        CommandCase{"unknown_switch_ignored", {"X.ANS", "/X", "junk"}, "X.ANS /X JUNK", "X.ANS", {}},
        CommandCase{"cr_ends_text", {"X.ANS\r/A", "/G"}, "X.ANS", "X.ANS", {}},
        CommandCase{"leading_tab_stays", {"\tX.ANS"}, "\tX.ANS", "\tX.ANS", {}},
        CommandCase{"high_bytes_unchanged", {"\xe4x.ans"}, "\xe4X.ANS", "\xe4X.ANS", {}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.label); });

TEST(CommandLine, KeepsTheSpellingAsTyped) {
  CommandLine line = read_command_text({"  menu.Ans", "/m"});
  EXPECT_EQ(line.text, "MENU.ANS /M");
  EXPECT_EQ(line.as_typed, "menu.Ans /m");
  EXPECT_EQ(take_typed_target_name(line), "menu.Ans");
  EXPECT_EQ(take_target_name(line), "MENU.ANS");
}

TEST(CommandLine, HelpAndVersionAreAskedForByTheNameAlone) {
  struct Case {
    std::vector<std::string> arguments;
    Request request;
  };
  const std::vector<Case> cases = {
      {{"--help"}, Request::Help},        {{"-h"}, Request::Help},
      {{"-H"}, Request::Help},            {{"/?"}, Request::Help},
      {{"  --help", "/m"}, Request::Help}, {{"--version"}, Request::Version},
      {{"x.ans", "--help"}, Request::Conversion}, {{"--help.ans"}, Request::Conversion},
      {{"-h x"}, Request::Conversion},    {{}, Request::Conversion},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_request(read_command_text(c.arguments)), c.request)
        << (c.arguments.empty() ? std::string("(none)") : c.arguments.front());
  }
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

TEST(AsksForView, OnlyAsTheFirstArgumentInAnyCase) {
  EXPECT_TRUE(asks_for_view({"--view", "MENU.ANS"}));
  EXPECT_TRUE(asks_for_view({"--VIEW"}));
  EXPECT_FALSE(asks_for_view({"MENU.ANS", "--view"}));
  EXPECT_FALSE(asks_for_view({"--viewer"}));
  EXPECT_FALSE(asks_for_view({}));
}

}  // namespace
}  // namespace kelvor

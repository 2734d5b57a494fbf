// Names and requests as users type them at a shell.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kScreen = "screen\r\n";

TEST(Names, ANameWithABlankIsOneNameAndTheSwitchesStillCount) {
  ScratchFolder dir;
  dir.write("my screen.ans", kScreen);
  dir.write("my", "not this one");
  RunResult r = run_kelvor({"my screen.ans", "/m"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Opening MY SCREEN.BAK for INPUT\r\n"));
  EXPECT_EQ(dir.read("my screen.ans"), "\x1b[0m\x0c\x02screen\r\n\x13\x10");
  EXPECT_EQ(dir.read("my screen.BAK"), kScreen);
  EXPECT_EQ(dir.read("my"), "not this one");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"my", "my screen.BAK", "my screen.ans"}));
}

TEST(Names, ANameEndingWithADotKeepsItInItsBackup) {
  ScratchFolder dir;
  dir.write("A.B.", kScreen);
  dir.write("A.BAK", "another file's backup");
  EXPECT_EQ(run_kelvor({"A.B.", "/C"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("A.B.BAK"), kScreen);
  EXPECT_EQ(dir.read("A.BAK"), "another file's backup");
}

TEST(Names, OfTwoSpellingsOfTheBackupOnlyTheExactOneIsEverReplaced) {
  ScratchFolder dir;
  dir.write("MENU.ANS", kScreen);
  dir.write("MENU.BAK", "old");
  dir.write("menu.bak", "someone else's");
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(run_kelvor({"MENU.ANS", "/C"}, dir.path()).status, 0) << run;
    EXPECT_EQ(dir.read("menu.bak"), "someone else's") << run;
  }
  EXPECT_EQ(dir.read("MENU.BAK"), "\x02screen");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"MENU.ANS", "MENU.BAK", "menu.bak"}));
}

TEST(Names, APathAboveTheRootIsABadFileName) {
  ScratchFolder dir;
  dir.write("x", kScreen);
  // The scratch folder is two levels below the root.
  for (const char* name : {"../../../../x", "../../../../../x", "/../x"}) {
    RunResult r = run_kelvor({name}, dir.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_THAT(r.out, StartsWith("\r\nBad file name in module KELVOR at the check of the target\r\n")) << name;
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"x"});
}

// None of these can name a screen: a file of that name stays untouched.
TEST(Requests, HelpFormsShowTheUsageTextAndSucceed) {
  ScratchFolder dir;
  dir.write("-h", kScreen);
  dir.write("--help", kScreen);
  for (const char* form : {"--help", "-h", "/?", "-H"}) {
    RunResult r = run_kelvor({form}, dir.path());
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_THAT(r.out, StartsWith("Example:\r\nKELVOR <ANSI FILE> /A /C /G\r\n")) << form;
    EXPECT_THAT(r.out, HasSubstr("The switch /M adds a pause to the end of the output file\r\n")) << form;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"--help", "-h"}));
  EXPECT_EQ(dir.read("-h"), kScreen);
}

TEST(Requests, VersionIsOneLineAndTouchesNothing) {
  ScratchFolder dir;
  dir.write("--version", kScreen);
  RunResult r = run_kelvor({"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kelvor " KELVOR_VERSION "\n");
  EXPECT_EQ(dir.read("--version"), kScreen);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"--version"});
}

}  // namespace
}  // namespace kelvor::e2e

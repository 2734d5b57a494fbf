// Names and requests as users type them at a shell.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the built program with ready-split argument lists and judges it by its exit status, its
// standard output and the names and bytes it leaves in a scratch folder. No shell stands between,
// so blanks and empty words reach the program as written. The expected status is 0 when everything
// asked for succeeded, 1 when a name failed and 2 when the words hold no name. Decoy files beside
// the real screen reveal a run that picked the wrong one.
const std::string kScreen = "screen\r\n";

TEST(Names, ANameWithABlankIsOneNameAndTheSwitchesStillCount) {
  ScratchFolder dir;
  dir.write("my screen.ans", kScreen);
  // Splitting the argument at its blank would hit this file, so its bytes must survive.
  dir.write("my", "not this one");
  RunResult r = run_kelvor({"my screen.ans", "/m"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Opening MY SCREEN.BAK for INPUT\r\n"));
  EXPECT_EQ(dir.read("my screen.ans"), "\x1b[0m\x0c\x02screen\r\n\x13\x10");
  EXPECT_EQ(dir.read("my screen.BAK"), kScreen);
  EXPECT_EQ(dir.read("my"), "not this one");
  // The list is in byte order, which puts "BAK" before "ans".
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"my", "my screen.BAK", "my screen.ans"}));
}

TEST(Names, ANameEndingWithADotKeepsItInItsBackup) {
  ScratchFolder dir;
  dir.write("A.B.", kScreen);
  // Only what follows the last dot gives way to BAK, here nothing, so A.B. becomes A.B.BAK.
  // Dropping the final dot first would lead to A.BAK and overwrite this file.
  dir.write("A.BAK", "another file's backup");
  EXPECT_EQ(run_kelvor({"A.B.", "/C"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("A.B.BAK"), kScreen);
  EXPECT_EQ(dir.read("A.BAK"), "another file's backup");
}

TEST(Names, OfTwoSpellingsOfTheBackupOnlyTheExactOneIsEverReplaced) {
  ScratchFolder dir;
  dir.write("MENU.ANS", kScreen);
  dir.write("MENU.BAK", "old");
  // Needs a case-sensitive file system; elsewhere this write would land on MENU.BAK and the
  // three-name check would fail.
  dir.write("menu.bak", "someone else's");
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(run_kelvor({"MENU.ANS", "/C"}, dir.path()).status, 0) << run;
    EXPECT_EQ(dir.read("menu.bak"), "someone else's") << run;
  }
  // The first run replaced the older backup; the second kept the original.
  EXPECT_EQ(dir.read("MENU.BAK"), kScreen);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"MENU.ANS", "MENU.BAK", "menu.bak"}));
}

TEST(Names, APathAboveTheRootIsABadFileName) {
  ScratchFolder dir;
  dir.write("x", kScreen);
  // The scratch folder is two levels below the root.
  for (const char* name : {"../../../../x", "../../../../../x", "/../x"}) {
    // Two steps up already reach the root, so the first name climbs two too many. POSIX resolves
    // ".." at the root to the root itself, yet the run must report a bad name instead of looking
    // for /x.
    RunResult r = run_kelvor({name}, dir.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_THAT(r.out, StartsWith("\r\nBad file name in module KELVOR at the check of the target\r\n")) << name;
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"x"});
}

// What each command line does to a folder holding MENU.ANS and art/gfx.ans:
// switches only from switch words, every other word a name.
TEST(CommandLines, SwitchesComeFromSwitchWordsAloneAndEveryOtherWordIsAName) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string menu;  // MENU.ANS afterwards
    std::string gfx;   // art/gfx.ans afterwards
  };
  const std::string menu = "menu", gfx = "gfx";
  const std::string clear = "\x1b[0m\x0c";
  // Switches apply to all names wherever they stand: /C before and /M after both shape the two
  // screens. One word may carry several, as "/a/c" does. Leading blanks of a name are ignored and
  // blank words dropped, so {"", " "} ends with 2 just like a lone "/G".
  const std::vector<Case> cases = {
      {{"/G", "MENU.ANS"}, 0, clear + "\x02\x07menu", gfx},
      {{"MENU.ANS", "/g"}, 0, clear + "\x02\x07menu", gfx},
      {{"art/gfx.ans"}, 0, menu, clear + "\x02gfx"},  // no beep from "/gfx"
      {{"/C", "art/gfx.ans", "MENU.ANS", "/M"}, 0, "\x02menu\r\n\x13\x10", "\x02gfx\r\n\x13\x10"},
      {{"/a/c", "  MENU.ANS"}, 0, "\x03\x02menu", gfx},
      {{"/AG", "MENU.ANS"}, 1, clear + "\x02menu", gfx},  // /AG names a missing file
      {{"MENU.ANS/M"}, 1, menu, gfx},
      {{"MENU.ANS", "", "  ", "/C"}, 0, "\x02menu", gfx},
      {{"/G"}, 2, menu, gfx},
      {{"", " "}, 2, menu, gfx},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    dir.write("MENU.ANS", menu);
    dir.make_folder("art");
    dir.write("art/gfx.ans", gfx);
    std::string label;
    // Brackets keep empty and blank words visible in a failure: {"", " "} is labelled "[][ ]".
    for (const std::string& a : c.arguments) label += "[" + a + "]";
    RunResult r = run_kelvor(c.arguments, dir.path());
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(dir.read("MENU.ANS"), c.menu) << label;
    EXPECT_EQ(dir.read("art/gfx.ans"), c.gfx) << label;
  }
}

TEST(CommandLines, AWordThatIsNoSwitchWordIsLookedUpAsAName) {
  ScratchFolder dir;
  dir.write("SCREEN.ANS", "screen");
  const std::pair<const char*, const char*> cases[] = {
      {"/AG", "/AG NOT FOUND!\r\n"},
      {"SCREEN.ANS/M", "\r\nPath not found in module KELVOR at the check of the target\r\n"},
  };
  // Both cases can share one folder because neither may change it, which the checks after the loop
  // confirm.
  for (const auto& [name, said] : cases) {
    RunResult r = run_kelvor({name}, dir.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_THAT(r.out, HasSubstr(said)) << name;
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SCREEN.ANS"});
  EXPECT_EQ(dir.read("SCREEN.ANS"), "screen");
}

TEST(CommandLines, FoldersWithBlanksAndSlashesInAnAbsolutePath) {
  ScratchFolder dir;
  dir.make_folder("my art/m");
  dir.write("my art/m/menu.ans", "menu");
  // The path starts with a slash and contains "/m", yet must not be read as switches: the expected
  // bytes lack the ending /M adds. Starting in "/" also shows that the backup goes beside the
  // screen, not into the working folder.
  RunResult r = run_kelvor({dir / "my art/m/menu.ans", "/C"}, "/");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("my art/m/menu.ans"), "\x02menu");
  EXPECT_EQ(dir.read("my art/m/menu.BAK"), "menu");
}

TEST(CommandLines, OnPosixABackslashIsACharacterOfTheName) {
  ScratchFolder dir;
  dir.make_folder("x");
  dir.write("x/y.ans", "in the folder");
  dir.write("x\\y.ans", "one name");
  RunResult r = run_kelvor({"x\\y.ans", "/C"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("x\\y.ans"), "\x02one name");
  EXPECT_EQ(dir.read("x\\y.BAK"), "one name");
  EXPECT_EQ(dir.read("x/y.ans"), "in the folder");
  EXPECT_EQ(dir.names("x"), std::vector<std::string>{"y.ans"});
}

TEST(Batches, TheCountLineNamesTheFailedScreensAsGivenAsFarAsARowHoldsThem) {
  ScratchFolder dir;
  dir.write("A.ANS", "a");
  // Two 30-character names after the 38-character lead-in would make 100 columns; one name plus "
  // and 1 more" makes 79. The 60-letter name needs 98, and the short X.ANS after it is not tried
  // in its place.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"A.ANS", "x1.ans", "X2.Ans"}, "1 screen converted, 2 failed; failed: x1.ans, X2.Ans\r\n"},
      {{"A.ANS", "MISSING-SCREEN-LONG-NAME-1.ANS", "MISSING-SCREEN-LONG-NAME-2.ANS"},
       "1 screen converted, 2 failed; failed: MISSING-SCREEN-LONG-NAME-1.ANS and 1 more\r\n"},
      // Not even the first name fits: the counts alone.
      {{"A.ANS", std::string(60, 'M'), "X.ANS"}, "1 screen converted, 2 failed\r\n"},
  };
  for (const auto& [names, line] : cases) {
    // A.ANS is converted anew in each round, so later rounds start from an already converted
    // screen and must still count it as one success.
    RunResult r = run_kelvor(names, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("\r\n" + line)) << line;
  }
}

TEST(Batches, ScreensOfAFolderInOneCommandWithAMissingOneBetween) {
  ScratchFolder dir;
  dir.write("A.ANS", "a");
  dir.write("C.ANS", "c");
  RunResult r = run_kelvor({"A.ANS", "B.ANS", "C.ANS", "/C"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x02a" would
  // be one character.
  EXPECT_EQ(dir.read("A.ANS"), "\x02" "a");
  EXPECT_EQ(dir.read("C.ANS"), "\x02" "c");
  // The failed name must not stop the batch; C.ANS is opened right after the message.
  EXPECT_THAT(r.out, HasSubstr("\r\nB.ANS NOT FOUND!\r\nOpening C.BAK for INPUT\r\n"));
  EXPECT_THAT(r.out, HasSubstr("\r\n2 screens converted, 1 failed; failed: B.ANS\r\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("Back you go to:"));
}

// None of these names a screen before "--": a file of that name stays
// untouched, wherever the word stands.
TEST(Requests, HelpFormsShowTheHelpAndSucceed) {
  ScratchFolder dir;
  dir.write("-h", kScreen);
  dir.write("--help", kScreen);
  // The first form spells out its type because the list's element type is deduced from it; bare
  // braces cannot supply one. In the last form x.ans does not exist, yet the status is 0, so the
  // request wins over a name before it.
  for (const std::vector<std::string>& form : {std::vector<std::string>{"--help"}, {"-h"}, {"/?"}, {"-H"},
                                               {"x.ans", "--help"}}) {
    RunResult r = run_kelvor(form, dir.path());
    EXPECT_EQ(r.status, 0) << form.back();
    EXPECT_THAT(r.out, StartsWith("Usage: kelvor [OPTION]... FILE... [SWITCH]...\n")) << form.back();
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"--help", "-h"}));
  EXPECT_EQ(dir.read("-h"), kScreen);
}

TEST(Requests, VersionIsOneLineAndTouchesNothing) {
  ScratchFolder dir;
  dir.write("--version", kScreen);
  RunResult r = run_kelvor({"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // Equality on the whole output rules out any banner or closing text around the version.
  EXPECT_EQ(r.out, "kelvor " KELVOR_VERSION "\n");
  EXPECT_EQ(dir.read("--version"), kScreen);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"--version"});
}

}  // namespace
}  // namespace kelvor::e2e

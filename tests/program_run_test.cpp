// The program as users run it, with standard output redirected.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kClear = "\x1b[0m\x0c";
const std::string kScreen = "\x1b[1;33mHello\x1b[0m  \x1b[D\x1b[D\r\nBye\r\n";
const std::string kBody = "\x1b[1;33mHello\x1b[0m\r\nBye";  // pairs dropped, last CR LF trimmed

// Standard-output lines in the order a run shows them.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = out.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(out.substr(start, at - start));
  }
  lines.push_back(out.substr(start));
  return lines;
}

TEST(Run, NoCommandTextShowsUsageAfterTheBell) {
  ScratchFolder dir;
  dir.write("SCREEN.ANS", kScreen);
  RunResult r = run_kelvor({}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, StartsWith("\aBad Command Line Parameters!\r\n\r\nExample:\r\nKELVOR <ANSI FILE> /A /C /G\r\n"));
  EXPECT_THAT(r.out, EndsWith("The switch /M adds a pause to the end of the output file\r\nName several ANSI files (KELVOR *.ANS /G) to filter them all in one run.\r\n"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SCREEN.ANS"});
  EXPECT_EQ(dir.read("SCREEN.ANS"), kScreen);
}

TEST(Run, BlanksOnlyAreNoCommandText) {
  ScratchFolder dir;
  RunResult r = run_kelvor({"   ", ""}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.out, StartsWith("\aBad Command Line Parameters!"));
}

TEST(Run, MissingTargetLeavesNothingBehind) {
  ScratchFolder dir;
  RunResult r = run_kelvor({"nothing.ans", "/g"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "NOTHING.ANS NOT FOUND!\r\n");
  EXPECT_TRUE(dir.names().empty());
}

TEST(Run, EmptyTargetIsDeletedAndNotFound) {
  ScratchFolder dir;
  dir.write("EMPTY.ANS", "");
  RunResult r = run_kelvor({"EMPTY.ANS"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "EMPTY.ANS NOT FOUND!\r\n");
  EXPECT_TRUE(dir.names().empty());
}

TEST(Run, CompleteRunRewritesInPlaceAndKeepsTheBackup) {
  ScratchFolder dir;
  dir.write("SCREEN.ANS", kScreen + "\x1a" "SAUCE00 whatever follows");
  RunResult r = run_kelvor({"screen.ans", "/G", "/M"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("SCREEN.ANS"), kClear + "\x02\x07" + kBody + "\r\n\x13\x10");
  EXPECT_EQ(dir.read("SCREEN.BAK"), kScreen + "\x1a" "SAUCE00 whatever follows");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));

  // The transcript, in order, with the last text left open for the prompt.
  std::vector<std::string> lines = lines_of(r.out);
  auto at = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) - lines.begin();
  };
  EXPECT_LT(at("DISCLAIMER: "), at("Opening SCREEN.BAK for INPUT"));
  EXPECT_EQ(at("Opening SCREEN.BAK for INPUT") + 1, at("Opening SCREEN.ANS for OUTPUT"));
  EXPECT_EQ(at("Opening SCREEN.ANS for OUTPUT") + 1, at("Filtering. . . Please Wait!"));
  EXPECT_EQ(at("Filtering. . . Please Wait!") + 1, at("Closing SCREEN.BAK"));
  EXPECT_EQ(at("Closing SCREEN.BAK") + 1, at("Closing SCREEN.ANS"));
  EXPECT_EQ(at("Closing SCREEN.ANS") + 2, at("Filtering Done!"));
  EXPECT_LT(at("Filtering Done!"), static_cast<long>(lines.size()));
  EXPECT_EQ(lines.back(), "Back you go to:");
  EXPECT_THAT(r.out, Not(HasSubstr("\a")));
}

TEST(Run, RerunWithBeepAndPauseIsAFixedPoint) {
  ScratchFolder dir;
  dir.write("A.ANS", kScreen);
  ASSERT_EQ(run_kelvor({"A.ANS", "/G", "/M", "/A"}, dir.path()).status, 0);
  const std::string first = dir.read("A.ANS").value_or("");
  ASSERT_EQ(run_kelvor({"A.ANS", "/G", "/M", "/A"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("A.ANS"), first);
  EXPECT_EQ(dir.read("A.BAK"), first);

  // Other switches re-frame the same body.
  ASSERT_EQ(run_kelvor({"A.ANS", "/C"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("A.ANS"), "\x02" + kBody);
}

TEST(Run, BodyTooLargeLeavesAnEmptyTargetAndAnIntactBackup) {
  ScratchFolder dir;
  const std::string big(30000, 'x');
  dir.write("BIG.ANS", big);
  RunResult r = run_kelvor({"BIG.ANS"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Filtering. . . Please Wait!\r\n\r\nOut of string space in module KELVOR at "));
  EXPECT_THAT(r.out, Not(HasSubstr("Hit any key")));
  EXPECT_EQ(dir.read("BIG.ANS"), "");
  EXPECT_EQ(dir.read("BIG.BAK"), big);

  // The next run finds the empty target, deletes it and keeps the backup.
  RunResult again = run_kelvor({"BIG.ANS"}, dir.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "BIG.ANS NOT FOUND!\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"BIG.BAK"});
  EXPECT_EQ(dir.read("BIG.BAK"), big);
}

TEST(Run, MissingDirectoryIsReportedOnTheSecondRow) {
  ScratchFolder dir;
  RunResult r = run_kelvor({"NOWHERE/SCREEN.ANS"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("\r\nPath not found in module KELVOR at "));
  EXPECT_THAT(r.out, EndsWith("\r\n"));
  EXPECT_TRUE(dir.names().empty());
}

TEST(Run, TargetThatIsItsOwnBackupIsLeftAlone) {
  ScratchFolder dir;
  dir.write("OLD.BAK", kScreen);
  RunResult r = run_kelvor({"old.bak"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("File already exists in module KELVOR at "));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"OLD.BAK"});
  EXPECT_EQ(dir.read("OLD.BAK"), kScreen);
}

TEST(Run, ResolvesNamesWithoutRegardToCase) {
  ScratchFolder dir;
  dir.write("menu.ans", kScreen);
  RunResult r = run_kelvor({"MENU.ANS", "/C"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Opening MENU.BAK for INPUT\r\n"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"menu.BAK", "menu.ans"}));
  EXPECT_EQ(dir.read("menu.ans"), "\x02" + kBody);
}

TEST(Run, ReplacesAnOlderBackup) {
  ScratchFolder dir;
  dir.write("S.ANS", "new");
  dir.write("S.BAK", "older");
  ASSERT_EQ(run_kelvor({"S.ANS", "/C"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("S.BAK"), "new");
  EXPECT_EQ(dir.read("S.ANS"), "\x02new");
}

}  // namespace
}  // namespace kelvor::e2e

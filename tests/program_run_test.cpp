// The program as users run it, with standard output redirected.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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

// An empty screen holds no screen, and nothing the run cannot vouch for is
// deleted: not found, and left as it is, read-only or not. One the runner
// may not read at all (0000, for anyone but root) is refused as such, and
// left as it is too.
TEST(Run, EmptyTargetIsNotFoundAndLeftAsItIs) {
  for (unsigned mode : {0644u, 0444u, 0400u, 0000u}) {
    ScratchFolder dir;
    dir.write("EMPTY.ANS", "", mode);
    RunResult r = run_kelvor({"EMPTY.ANS"}, dir.path());
    EXPECT_EQ(r.status, 1) << std::oct << mode;
    const bool readable = (mode & 0400) != 0 || ::geteuid() == 0;
    EXPECT_EQ(r.out, readable ? "EMPTY.ANS NOT FOUND!\r\n"
                              : "\r\nPath/File access error in module KELVOR at the check of the target\r\n")
        << std::oct << mode;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"EMPTY.ANS"}) << std::oct << mode;
    EXPECT_EQ(dir.permissions("EMPTY.ANS"), mode) << std::oct << mode;
  }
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
  // The backup holds the same screen: it stays the original.
  EXPECT_EQ(dir.read("A.BAK"), kScreen);

  // Other switches re-frame the same body.
  ASSERT_EQ(run_kelvor({"A.ANS", "/C"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("A.ANS"), "\x02" + kBody);
}

// The store holds 16 MiB, shared by the run's texts and its two channels'
// buffers (4,144 bytes each), and a body grows only while two copies of it
// fit. Run as `kelvor BIG.ANS`, the run holds the command line, the name, the
// output's name and the backup's name twice: 35 bytes.
std::size_t longest_body_of_big_ans() {
  const std::size_t free = 16777216 - 35 - 2 * 4144;
  return (free + 1) / 2;
}

// Exactly at the limit the screen converts; one byte more is "Out of string
// space", and the name still holds the whole original, run after run.
TEST(Run, TheStoresLimitHoldsExactlyOnBothSides) {
  for (std::size_t extra : {0u, 1u}) {
    ScratchFolder dir;
    const std::string screen(longest_body_of_big_ans() + extra, 'x');
    dir.write("BIG.ANS", screen);
    RunResult r = run_kelvor({"BIG.ANS"}, dir.path());
    if (extra == 0) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(dir.read("BIG.ANS") == kClear + "\x02" + screen);
      EXPECT_TRUE(dir.read("BIG.BAK") == screen);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Filtering. . . Please Wait!\r\n\r\nOut of string space in module KELVOR at "));
    EXPECT_THAT(r.out, Not(HasSubstr("Hit any key")));
    EXPECT_TRUE(dir.read("BIG.ANS") == screen);
    RunResult again = run_kelvor({"BIG.ANS"}, dir.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.out, HasSubstr("Out of string space"));
    EXPECT_TRUE(dir.read("BIG.ANS") == screen);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"BIG.ANS", "BIG.BAK"}));
  }
}

// Far past any 16-bit length: every byte arrives, the pairs go.
TEST(Run, AOneMegabyteScreenConvertsExactly) {
  ScratchFolder dir;
  std::string screen;
  std::string body;
  for (int i = 0; screen.size() < (1u << 20); ++i) {
    const std::string line = "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
    screen += line + " \x1b[D";
    body += line;
  }
  screen += "end";
  body += "end";
  dir.write("HUGE.ANS", screen);
  RunResult r = run_kelvor({"HUGE.ANS", "/C"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.read("HUGE.ANS") == "\x02" + body);
  EXPECT_TRUE(dir.read("HUGE.BAK") == screen);
}

// A huge file with nothing on its disk (a hole) is refused once the store
// runs out, long before its end; the name still holds it.
TEST(Run, AHugeSparseInputIsRefusedAndKept) {
  ScratchFolder dir;
  dir.write("HOLE.ANS", "");
  std::filesystem::resize_file(dir / "HOLE.ANS", std::uintmax_t{1} << 30);
  RunResult r = run_kelvor({"HOLE.ANS"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Out of string space in module KELVOR at reading the screen"));
  EXPECT_EQ(std::filesystem::file_size(dir / "HOLE.ANS"), std::uintmax_t{1} << 30);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"HOLE.ANS", "HOLE.BAK"}));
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

/*
 * Runs check_screen on screens built in memory and check_screens on real files in a scratch
 * folder. The parameterized suite compares the whole list of findings, text and order, and leaves
 * the sizes to the tests after it. The last test wraps the real file system in one that counts
 * calls by kind and can make a call fail, and reads both output streams back from a
 * RecordingTerminal.
 */
#include "view/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/recording_terminal.h"
#include "testing/sauce_record.h"
#include "testing/scratch_folder.h"
#include "platform/real_platform.h"
#include "testing/faulty_file_system.h"
#include "view/screen_file.h"

namespace kelvor {
namespace {

// `size` has to be set as well as `bytes`, because check_screen works out the dropped bytes and
// the size line from it.
ScreenFile file_of(const std::string& bytes) {
  ScreenFile file;
  file.bytes = bytes;
  file.size = bytes.size();
  return file;
}

// Differs from a caller's screen in two ways: 132 columns, and a flag that asks for iCE colours.
// Title and author are there for the note to quote.
SauceFields wide_ice() {
  SauceFields fields;
  fields.title = "Wide";
  fields.author = "someone";
  fields.width = 132;
  fields.flags = 1;
  return fields;
}

struct CheckCase {
  const char* label;
  std::string file;
  std::vector<std::string> findings;  // every line but the last, the sizes
  bool warned;
};

class CheckCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCases, ReportTheseFindings) {
  const CheckCase& c = GetParam();
  const CheckReport report = check_screen("S", file_of(c.file));
  // Stops the test on an empty report, for which end() - 1 below would be undefined.
  ASSERT_FALSE(report.lines.empty());
  const std::vector<std::string> findings(report.lines.begin(), report.lines.end() - 1);
  EXPECT_EQ(findings, c.findings);
  EXPECT_EQ(report.warned, c.warned);
  // rfind from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(report.lines.back().rfind("S: ", 0), 0u);
}

// One blinking X, then CR LF, Ctrl-Z and the record. The 129 dropped bytes are the Ctrl-Z and the
// record's 128; that leaves the CR LF at the end of the screen, where it is taken for a pause.
const std::string kWideIce = "\x1b[5;44mX\x1b[0m\r\n\x1a" + sauce_record(wide_ice());
const std::string kNoCtrlZ = "art" + sauce_record(SauceFields{});

// Findings stand in the order check_screen makes them: drops first, then what callers see. In the
// earlier run's display file bytes 2, 3 and 7 belong to the head and draw no warning; in
// HeartInside 3 and 7 come after the first picture byte and do. Of the three LFs in BareLineFeeds
// the middle one follows a CR, so two count. "\x07" is split from "art" because the hex escape
// would take the a as another digit.
INSTANTIATE_TEST_SUITE_P(
    Screens, CheckCases,
    ::testing::Values(
        CheckCase{"Clean", "Hello\r\nWorld", {}, false},
        CheckCase{"SauceWideAndIce",
                  kWideIce,
                  {"S: note: the 129 bytes from the first Ctrl-Z on are dropped, the SAUCE record among them "
                   "(\"Wide\" by someone)",
                   "S: note: the CR LF at the end is dropped, taken for an earlier run's pause",
                   "S: warning: its SAUCE record gives a width of 132 columns; callers' screens have 80",
                   "S: warning: its SAUCE record asks for iCE colours: callers see 1 cell blinking instead of on a "
                   "bright background"},
                  true},
        CheckCase{"CtrlZWithoutSauce", "art\x1a junk", {"S: note: the 6 bytes from the first Ctrl-Z on are dropped"}, false},
        CheckCase{"SauceWithoutCtrlZ",
                  kNoCtrlZ,
                  {"S: warning: the SAUCE record has no Ctrl-Z before it: callers see it as text at the end"},
                  true},
        CheckCase{"HeartInside",
                  "I \x03 U\x07",
                  {"S: warning: byte 3 inside the picture (1 time): a board may take it for one of its codes",
                   "S: warning: byte 7 inside the picture (1 time): a board may take it for one of its codes, and a "
                   "caller's terminal beeps"},
                  true},
        CheckCase{"DisplayFileOfAnEarlierRun",
                  "\x03\x1b[0m\x0c\x02\x07" "art\r\n\x13\x10",
                  {"S: note: the codes at the head (abort-off, clear, Ctrl-B, beep) are taken for an earlier run's framing and replaced",
                   "S: note: CR LF 19 16 at the end is dropped, taken for an earlier run's pause"},
                  false},
        CheckCase{"ErasePairsAndPositions",
                  "ab \x1b[D\x1b[30;100Hx",
                  {"S: note: 1 erase pair (a blank, then ESC [D) dropped",
                   "S: warning: a cursor position on row 30; callers' screens have 25 rows",
                   "S: warning: a cursor position in column 100; callers' screens have 80 columns"},
                  true},
        CheckCase{"TrueColour",
                  "\x1b[1;255;0;0tX\x1b[0;0;0;99tY",
                  {"S: warning: 2 24-bit colour sequences (ESC [ 0 or 1 ; R ; G ; B t): a caller's terminal without "
                   "them keeps the palette's colours"},
                  true},
        CheckCase{"BareLineFeeds",
                  "a\nb\r\nc\n",
                  {"S: warning: 2 lines end in a bare LF: a caller's terminal goes down a row without going back to "
                   "column 1"},
                  true},
        CheckCase{"WideArt",
                  std::string(132, 'w') + "\r\n" + std::string(90, 'w') + "\r\n",
                  {"S: note: the CR LF at the end is dropped, taken for an earlier run's pause",
                   "S: warning: lines up to 132 columns wide; callers' screens have 80, so they wrap"},
                  true},
        CheckCase{"IgnoredSequences",
                  "\x1b[?7hA\x1b[?33hB",
                  {"S: warning: 2 sequences a caller's terminal does not obey (the first: ESC[?7h)"},
                  true}),
    [](const auto& info) { return std::string(info.param.label); });

// Both come to 11: "Hello" is 5 bytes, and the clear code and Ctrl-B add 6. The first file loses 4
// of its 9 bytes; the second loses 6 bytes of framing and gets as many back.
TEST(Check, LastLineGivesTheSizesBeforeAndAfter) {
  // The Ctrl-Z and what follows go, the clear code and Ctrl-B come in front.
  EXPECT_EQ(check_screen("A.ANS", file_of("Hello\x1a" "xyz")).lines.back(), "A.ANS: 9 bytes; 11 once converted without switches");
  // A display file of the same screen converts to the same size.
  EXPECT_EQ(check_screen("B.ANS", file_of("\x1b[0m\x0c\x02Hello")).lines.back(), "B.ANS: 11 bytes; 11 once converted without switches");
}

// A file a conversion refuses is warned of and given no size after: an
// empty one holds no screen, a too large one runs out of string space.
TEST(Check, AFileNoConversionTakesGetsAWarningAndNoSizeAfter) {
  const CheckReport empty = check_screen("E.ANS", file_of(""));
  EXPECT_TRUE(empty.warned);
  EXPECT_EQ(empty.lines.front(), "E.ANS: warning: the file is empty: it holds no screen, and a conversion ends with \"NOT FOUND!\"");
  EXPECT_EQ(empty.lines.back(), "E.ANS: 0 bytes; no display file made of it");
  // The last line is the telling one here, as a single line this long may set `warned` by its
  // width too.
  const CheckReport large = check_screen("L.ANS", file_of(std::string(9'000'000, 'A')));
  EXPECT_TRUE(large.warned);
  EXPECT_EQ(large.lines.back(), "L.ANS: 9000000 bytes; no display file made of it");
}

// Through a real file system: read-only, statuses, names as given, failures
// on standard error.
TEST(Check, ChangesNothingAndSaysWhatFailed) {
  ScratchFolder dir;
  dir.write("GOOD.ANS", "Hello\r\nWorld");
  dir.write("HEART.ANS", "I \x03 U");
  RealFileSystem real;
  // No fault is set on it, so it only counts the calls; both runs below share it, and the zero
  // counts cover both.
  FaultyFileSystem fs{real};
  RecordingTerminal terminal;
  terminal.stdout_tty = false;
  // The folder holds GOOD.ANS: the name is found in another case, and the report keeps the
  // spelling asked for.
  EXPECT_EQ(check_screens(fs, terminal, {dir / "good.ans"}), 0);
  EXPECT_EQ(terminal.stdout_bytes, dir / "good.ans" + ": 12 bytes; 18 once converted without switches\n");
  EXPECT_EQ(terminal.stderr_bytes, "");

  RecordingTerminal second;
  second.stdout_tty = false;
  // The missing name stands in the middle, so the warning for HEART.ANS shows that the run went on
  // after it.
  EXPECT_EQ(check_screens(fs, second, {dir / "GOOD.ANS", dir / "GONE.ANS", dir / "HEART.ANS"}), 1);
  EXPECT_EQ(second.stderr_bytes, "kelvor: " + dir / "GONE.ANS" + ": not found\n");
  EXPECT_NE(second.stdout_bytes.find(dir / "HEART.ANS" + ": warning: byte 3"), std::string::npos);
  for (FsOp op : {FsOp::Write, FsOp::Rename, FsOp::Remove, FsOp::LockFolder, FsOp::ChangeOwner,
                  FsOp::ChangePermissions}) {
    EXPECT_EQ(fs.calls(op), 0) << fs_op_name(op);
  }
  // No backup or temporary file is left beside the screens.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"GOOD.ANS", "HEART.ANS"}));

  FaultyFileSystem faulty{real};
  // A failed read must give its own error text, not "not found".
  faulty.fail(FsOp::Read, 1, EIO);
  RecordingTerminal failing;
  EXPECT_EQ(check_screens(faulty, failing, {dir / "GOOD.ANS"}), 1);
  EXPECT_EQ(failing.stderr_bytes, "kelvor: " + dir / "GOOD.ANS" + ": Device I/O error\n");

  RecordingTerminal none;
  EXPECT_EQ(check_screens(fs, none, {}), 2);
  EXPECT_NE(none.stderr_bytes.find("kelvor --check"), std::string::npos);
}

}  // namespace
}  // namespace kelvor

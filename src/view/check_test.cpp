#include "view/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/recording_terminal.h"
#include "testing/sauce_record.h"
#include "testing/scratch_folder.h"
#include "platform/real_platform.h"
#include "testing/faulty_file_system.h"
#include "view/caller_terminal.h"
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

const std::string kWideIce = "\x1b[5;44mX\x1b[0m\r\n\x1a" + sauce_record(wide_ice());
const std::string kNoCtrlZ = "art" + sauce_record(SauceFields{});
const std::string kCutSauce = "art\r\n" + sauce_record(SauceFields{}).substr(0, 41);

std::string bare_lines() {
  std::string out;
  for (int i = 0; i < 12; ++i) out += std::string(60, static_cast<char>('a' + i)) + "\n";
  return out;
}
const std::string kBareLines = bare_lines();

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
        // The first bell goes as an earlier run's beep; the second stays
        // the art's, though it comes right after the display file's head.
        CheckCase{"TwoBellsFirst",
                  "\x07\x07X",
                  {"S: note: the codes at the head (beep) are taken for an earlier run's framing and replaced",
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
                   "column 1; convert with --crlf to mend them"},
                  true},
        // Twelve lines of 60 columns: none is wider than 80 counted from
        // its LF, however far the caller's terminal steps them right.
        CheckCase{"BareLineFeedsNoWiderThanTheirLines",
                  kBareLines,
                  {"S: warning: 12 lines end in a bare LF: a caller's terminal goes down a row without going back to "
                   "column 1; convert with --crlf to mend them"},
                  true},
        CheckCase{"WideArt",
                  std::string(132, 'w') + "\r\n" + std::string(90, 'w') + "\r\n",
                  {"S: note: the CR LF at the end is dropped, taken for an earlier run's pause",
                   "S: warning: lines up to 132 columns wide; callers' screens have 80, so they wrap"},
                  true},
        CheckCase{"IgnoredSequences",
                  "\x1b[?7lA\x1b[?33hB",
                  {"S: warning: 2 sequences a caller's terminal does not obey (the first: ESC[?7l)"},
                  true},
        // Wrap on and the cursor shown: as a caller's terminal is already.
        CheckCase{"SequencesThatChangeNothing", "\x1b[?7h\x1b[?25hA\x1b[=7hB", {}, false},
        // The board's clear inside the picture: the caller's terminal keeps
        // only what follows it. At the very start it clears nothing.
        CheckCase{"ClearInsideThePicture",
                  "one\r\ntwo\r\nthree\r\n\x0c" "four",
                  {"S: warning: byte 12 inside the picture (1 time): the board's clear, so callers lose the 3 rows "
                   "drawn before it"},
                  true},
        CheckCase{"ClearBeforeThePicture", "\x0c" "four", {}, false},
        CheckCase{"PauseCodesInsideThePicture",
                  "\x10 go \x13\r\n",
                  {"S: note: the CR LF at the end is dropped, taken for an earlier run's pause",
                   "S: warning: byte 16 inside the picture (1 time): a board may take it for one of its codes (its "
                   "pause)",
                   "S: warning: byte 19 inside the picture (1 time): a board may take it for one of its codes (its "
                   "pause)"},
                  true},
        // A record's first bytes, with no Ctrl-Z before them: callers get
        // them as text.
        CheckCase{"SauceCutShort",
                  kCutSauce,
                  {"S: warning: a SAUCE record cut short (41 bytes) with no Ctrl-Z before it: callers see it as text at "
                   "the end"},
                  true}),
    [](const auto& info) { return std::string(info.param.label); });

// The rows a caller's terminal draws of a file, trailing blanks dropped.
std::vector<std::string> drawn_rows(const std::string& file) {
  CallerTerminal t;
  t.feed(file);
  t.finish();
  std::vector<std::string> rows;
  for (int r = 1; r <= t.rows(); ++r) {
    std::string text;
    for (const Cell& cell : t.row(r)) text.push_back(static_cast<char>(cell.byte));
    rows.push_back(text.erase(text.find_last_not_of(' ') + 1));
  }
  return rows;
}

// `count` rows of art `width` wide, each of its own letters, the last
// `last_short` columns shorter.
std::vector<std::string> art_rows(int count, int width, int last_short = 0) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) {
    std::string row;
    for (int c = 0; c < width; ++c) row.push_back(static_cast<char>(c % 7 == 0 ? '|' : 'a' + (i + c) % 26));
    rows.push_back(row);
  }
  rows.back().resize(rows.back().size() - static_cast<std::size_t>(last_short));
  return rows;
}

std::string with_line_ends(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += row + "\r\n";
  return out;
}

std::string run_together(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += row;
  return out;
}

// The width warning judged by the caller's own picture: where it draws the
// art's rows as the art has them, no warning; where it breaks them, one.
TEST(Check, WarnsOfWidthWhereTheCallersPictureBreaksTheArtsRows) {
  const std::vector<std::string> full = art_rows(23, 80, 1);
  std::vector<std::string> blocks = art_rows(3, 80);
  blocks.push_back("a short row");
  for (const std::string& row : art_rows(2, 80)) blocks.push_back(row);
  blocks.push_back("and another");
  std::vector<std::string> tail = {"top"};
  tail.push_back(std::string(132, '='));
  struct Case {
    const char* label;
    std::vector<std::string> art;
    std::string file;
    bool breaks;  // the fixture's own fact, so that the table holds both kinds
  };
  const Case cases[] = {
      {"80-column rows run together, the last one short", full, run_together(full) + "\r\n", false},
      {"rows run together where they are full", blocks,
       run_together({blocks[0], blocks[1], blocks[2], blocks[3]}) + "\r\n" +
           run_together({blocks[4], blocks[5], blocks[6]}),
       false},
      {"rows of 60 with line ends", art_rows(10, 60), with_line_ends(art_rows(10, 60)), false},
      {"rows of 132 with line ends", art_rows(10, 132), with_line_ends(art_rows(10, 132)), true},
      {"rows of 100 with line ends", art_rows(3, 100), with_line_ends(art_rows(3, 100)), true},
      {"a row of 132 at the end of the file", tail, "top\r\n" + tail[1], true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> art = c.art;
    for (std::string& row : art) row.erase(row.find_last_not_of(' ') + 1);
    const bool breaks = drawn_rows(c.file) != art;
    ASSERT_EQ(breaks, c.breaks) << c.label;
    const CheckReport report = check_screen("S", file_of(c.file));
    const bool warned = std::any_of(report.lines.begin(), report.lines.end(), [](const std::string& line) {
      return line.find("columns wide") != std::string::npos;
    });
    EXPECT_EQ(warned, breaks) << c.label;
    EXPECT_EQ(report.warned, breaks) << c.label;
  }
}

// A SAUCE record with no Ctrl-Z before it is drawn on the caller's screen,
// whole or cut short; the check says so, and counts no width for it.
TEST(Check, ARecordCallersGetAsTextIsWarnedOf) {
  SauceFields fields;
  fields.title = "Night";
  const std::string record = sauce_record(fields);
  const std::string art = "the art\r\n";
  for (const std::size_t kept : {record.size(), std::size_t{41}, std::size_t{12}}) {
    const std::string file = art + record.substr(0, kept);
    const std::vector<std::string> rows = drawn_rows(file);
    ASSERT_GE(rows.size(), 2u);
    ASSERT_EQ(rows[1].rfind("SAUCE00", 0), 0u) << kept;
    const CheckReport report = check_screen("S", file_of(file));
    ASSERT_EQ(report.lines.size(), 2u) << kept;
    EXPECT_NE(report.lines[0].find("S: warning: "), std::string::npos) << kept;
    EXPECT_NE(report.lines[0].find("SAUCE record"), std::string::npos) << kept;
    EXPECT_NE(report.lines[0].find("callers see it as text at the end"), std::string::npos) << kept;
    EXPECT_EQ(report.lines[0].find("cut short") != std::string::npos, kept < record.size()) << kept;
  }
  // After a Ctrl-Z it is dropped, and no caller sees it.
  EXPECT_FALSE(check_screen("S", file_of(art + "\x1a" + record)).warned);
}

// A screen that ends in two CR LF, and what a run without switches made of
// it: the clear code, Ctrl-B, and the screen with one CR LF trimmed.
const std::string kOriginal = "art\r\n\r\n\x1a" + sauce_record(SauceFields{});
const std::string kConverted = "\x1b[0m\x0c\x02" "art\r\n";

FoundBackup backup_holding(const std::string& bytes) { return FoundBackup{"S.BAK", file_of(bytes), {}}; }

TEST(Check, AConversionReadsTheBackupOfADisplayFileMadeOfIt) {
  const FoundBackup original = backup_holding(kOriginal);
  const FoundBackup unreadable{"S.BAK", std::nullopt, "Permission denied"};
  const FoundBackup not_followed{"S.BAK", std::nullopt, {}};
  struct Case {
    const char* label;
    std::string screen;
    const FoundBackup* backup;
    ConversionReads reads;
  };
  const Case cases[] = {
      {"no backup", kConverted, nullptr, ConversionReads::Screen},
      {"a display file of the backup's screen", kConverted, &original, ConversionReads::Backup},
      {"made with /A /C /G /M", "\x03\x02\x07" "art\r\n\r\n\x13\x10", &original, ConversionReads::Backup},
      {"a copy of the backup", kOriginal, &original, ConversionReads::Screen},
      {"a new screen beside an old backup", "new art", &original, ConversionReads::Screen},
      {"a display file of another screen", "\x1b[0m\x0c\x02other art", &original, ConversionReads::Nothing},
      {"the backup cannot be read", kConverted, &unreadable, ConversionReads::Nothing},
      {"a display file beside a link not followed", kConverted, &not_followed, ConversionReads::Nothing},
      {"a new screen beside a link not followed", "new art", &not_followed, ConversionReads::Screen},
      {"an empty screen", "", &original, ConversionReads::Screen},
  };
  for (const Case& c : cases) EXPECT_EQ(conversion_reads(file_of(c.screen), c.backup), c.reads) << c.label;
}

// A re-run converts the backup again: its notes, and the size it gives,
// which a display file keeps however often it is converted.
TEST(Check, ForetellsTheConversionOfTheBackupARerunMakes) {
  const FoundBackup original = backup_holding(kOriginal);
  EXPECT_EQ(check_screen("S", file_of(kConverted), true, &original).lines,
            (std::vector<std::string>{
                "S: note: a display file of S.BAK's screen: a conversion converts S.BAK again, and what follows is of "
                "that",
                "S: note: the 129 bytes from the first Ctrl-Z on are dropped, the SAUCE record among them",
                "S: note: the CR LF at the end is dropped, taken for an earlier run's pause",
                "S: 11 bytes; 11 once converted without switches"}));
  // Without it, the display file is converted as a screen: one more CR LF goes.
  EXPECT_EQ(check_screen("S", file_of(kConverted)).lines.back(), "S: 11 bytes; 9 once converted without switches");

  const CheckReport other = check_screen("S", file_of("\x1b[0m\x0c\x02other art"), true, &original);
  EXPECT_TRUE(other.warned);
  EXPECT_EQ(other.lines, (std::vector<std::string>{
                             "S: warning: a display file whose screen S.BAK does not hold: a conversion stops with "
                             "\"File already exists\"",
                             "S: 15 bytes; no display file made of it"}));
  const FoundBackup unreadable{"S.BAK", std::nullopt, "Permission denied"};
  EXPECT_EQ(check_screen("S", file_of(kConverted), true, &unreadable).lines.front(),
            "S: warning: S.BAK cannot be read (Permission denied): a conversion stops before any change");
}

// Through a real folder: the backup is found as a conversion finds it, in
// another letter case too, and only read.
TEST(Check, FindsTheBackupAsAConversionFindsItAndOnlyReadsIt) {
  ScratchFolder dir;
  dir.write("MENU.ANS", kConverted);
  dir.write("menu.bak", kOriginal);
  dir.write("OTHER.ANS", "\x1b[0m\x0c\x02other art");
  dir.write("OTHER.BAK", kOriginal);
  RealFileSystem real;
  FaultyFileSystem fs{real};
  RecordingTerminal terminal;
  terminal.stdout_tty = false;
  EXPECT_EQ(check_screens(fs, terminal, {dir / "menu.ans", dir / "OTHER.ANS"}), 1);
  const std::string menu = dir / "menu.ans";
  EXPECT_NE(terminal.stdout_bytes.find(menu + ": note: a display file of " + dir / "menu.BAK's screen"),
            std::string::npos)
      << terminal.stdout_bytes;
  EXPECT_NE(terminal.stdout_bytes.find(menu + ": 11 bytes; 11 once converted without switches\n"), std::string::npos);
  const std::string other = dir / "OTHER.ANS" + ": warning: a display file whose screen " + dir / "OTHER.BAK";
  EXPECT_NE(terminal.stdout_bytes.find(other + " does not hold"), std::string::npos);
  EXPECT_EQ(terminal.stderr_bytes, "");
  for (const OpenRequest& open : fs.open_requests()) EXPECT_EQ(open.access, FileAccess::Read);
  for (FsOp op : {FsOp::Write, FsOp::Rename, FsOp::Remove, FsOp::LockFolder, FsOp::ChangeOwner,
                  FsOp::ChangePermissions}) {
    EXPECT_EQ(fs.calls(op), 0) << fs_op_name(op);
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"MENU.ANS", "OTHER.ANS", "OTHER.BAK", "menu.bak"}));
}

// Where the folder holds a screen whose own backup is that other spelling
// (menu.BAK beside menu.ans), it is not MENU.ANS's: MENU.ANS is checked as a
// screen of its own, as a conversion would take it.
TEST(Check, ABackupAnotherScreenClaimsIsNotLookedAt) {
  ScratchFolder dir;
  dir.write("MENU.ANS", kConverted);
  dir.write("menu.ans", "another screen");
  dir.write("menu.BAK", kOriginal);
  RealFileSystem real;
  if (dir.names().size() < 3) GTEST_SKIP() << "this file system holds one spelling of a name";
  RecordingTerminal terminal;
  terminal.stdout_tty = false;
  EXPECT_EQ(check_screens(real, terminal, {dir / "MENU.ANS"}), 0);
  EXPECT_EQ(terminal.stdout_bytes.find("display file of"), std::string::npos) << terminal.stdout_bytes;
  EXPECT_NE(terminal.stdout_bytes.find("11 bytes; 9 once converted"), std::string::npos) << terminal.stdout_bytes;
}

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

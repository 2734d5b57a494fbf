/*
 * Runs the show_ functions against a RecordingTerminal and checks what they leave behind. The
 * console's state gives the cells, colours, cursor and scroll window of an 80-column screen; the
 * recorded bytes are read where cells cannot tell, as for the bell or redirected output. The
 * batch-end tests replay those bytes through a VtScreen of several sizes, to judge what a smaller
 * terminal has in sight. The functions go on from the cursor, colour and window that earlier calls
 * left, so the order of calls is part of what is tested.
 */
#include "console/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "testing/recording_terminal.h"
#include "testing/vt_screen.h"

namespace kelvor {
namespace {

// 79 characters, one short of the row; the transcript test counts on it, with 79 + 2 for the line
// end = 81.
const std::string kSeparator = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// A screen row: its text and the one attribute all its characters have
// (0 when the row is empty, -1 when they differ).
struct Row {
  std::string text;
  int attribute;
  friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this by its name and parameter types. The attribute prints in decimal: 0x0C
// shows as 12.
void PrintTo(const Row& r, std::ostream* os) { *os << "\"" << r.text << "\" in " << r.attribute; }

// Blanks are skipped, so the colour behind them is never compared. Columns count from 1, text
// positions from 0. Once two characters differ the attribute stays -1: 0x07, then 0x0F, then 0x07
// again still gives -1.
Row row(const ConsoleState& s, int r) {
  Row out{row_text(s, r), 0};
  for (std::size_t c = 0; c < out.text.size(); ++c) {
    if (out.text[c] == ' ') continue;
    const int a = s.at(r, static_cast<int>(c) + 1).attribute;
    out.attribute = out.attribute == 0 || out.attribute == a ? a : -1;
  }
  return out;
}

class Screens : public ::testing::Test {
 protected:
  Screens() : console(terminal) { clear_screen(console); }

  void complete_run(std::string_view input = "SCREEN.BAK", std::string_view output = "SCREEN.ANS") {
    show_banner(console);
    show_opening_input(console, input);
    show_opening_output(console, output);
    show_filtering(console);
    show_closing_file(console, input);
    show_closing_file(console, output);
    show_done(console);
  }

  const ConsoleState& state() const { return console.state; }
  std::pair<int, int> cursor() const { return {state().row, state().column}; }

  // Declared before the console, which is constructed from it and so needs it to exist first.
  RecordingTerminal terminal;
  Console console;
};

TEST_F(Screens, UsageFillsRows1To10AfterTheBell) {
  show_usage(console);
  const std::vector<Row> want = {
      {"Bad Command Line Parameters!", 0x0C},
      {"", 0},
      {"Example:", 0x0F},
      {"KELVOR <ANSI FILE> /A /C /G", 0x07},
      {"", 0},
      {"Replace <ANSI FILE> with the ANSI file to filter.", 0x07},
      {"The switch /A turns the user's ability to abort the screen with the spacebar off", 0x07},
      {"The switch /C stops KELVOR from adding the clear screen to the output file.", 0x07},
      {"The switch /G adds a beep to the beggining of the output file.", 0x07},
      {"The switch /M adds a pause to the end of the output file", 0x07},
      {"Name several ANSI files (KELVOR *.ANS /G) to filter them all in one run.", 0x07},
      {"", 0},
  };
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(row(state(), r), want[r - 1]) << "row " << r;
  // A text of exactly 80 characters takes one row: its line end must not add an empty one, or the
  // /C line would not stand on row 8.
  EXPECT_EQ(row_text(state(), 7).size(), 80u);
  EXPECT_EQ(cursor(), std::make_pair(12, 1));
  EXPECT_EQ(state().attribute(), 0x07);
  // A bell leaves no mark in the cells, so its place before the text can only be seen in the
  // bytes.
  const std::size_t bell = terminal.stdout_bytes.find('\a');
  ASSERT_NE(bell, std::string::npos);
  EXPECT_LT(bell, terminal.stdout_bytes.find("Bad Command"));
}

TEST_F(Screens, TargetMissingIsOneLightRedLineOnRow1) {
  show_target_missing(console, "NOSUCH.ANS");
  EXPECT_EQ(row(state(), 1), (Row{"NOSUCH.ANS NOT FOUND!", 0x0C}));
  EXPECT_EQ(row_text(state(), 2), "");
  EXPECT_EQ(state().attribute(), 0x0C);
}

TEST_F(Screens, BannerAndDisclaimer) {
  show_banner(console);
  EXPECT_EQ(row(state(), 1), (Row{kSeparator, 0x07}));
  const Row title = row(state(), 2);
  EXPECT_EQ(title.attribute, 0x0F);
  // The 52 characters are 8 blanks and the title's 44; what follows them is only checked to be
  // there.
  EXPECT_EQ(title.text.substr(0, 52), "        Pelagrin for Wildcat! Screens - Version 0.04");
  EXPECT_GT(title.text.size(), 52u) << "an author credit follows the title";
  EXPECT_EQ(state().at(2, 80).byte, ' ') << "the line ends in its blank within the row";
  EXPECT_EQ(row(state(), 3), (Row{kSeparator, 0x07}));
  EXPECT_EQ(row(state(), 4), (Row{"", 0}));
  EXPECT_EQ(row(state(), 5), (Row{"DISCLAIMER:", 0x0F}));
  EXPECT_EQ(row(state(), 6), (Row{"  This is product is provided \"AS IS\" without warranty of any kind.", 0x07}));
  EXPECT_EQ(row(state(), 14), (Row{"  from the use or inability to use this product.", 0x07}));
  EXPECT_EQ(row(state(), 15), (Row{"", 0}));
  // Only rows 5 to 24 scroll: the title rows above and row 25 below keep their place when a run's
  // lines overflow.
  EXPECT_EQ(state().window, (TextWindow{5, 24}));
  EXPECT_EQ(cursor(), std::make_pair(16, 1));
  EXPECT_EQ(state().attribute(), 0x03);
}

TEST_F(Screens, BackupMissingFollowsTheBannerOnRow16) {
  show_banner(console);
  show_backup_missing(console, "SCREEN.BAK");
  EXPECT_EQ(row(state(), 16), (Row{"SCREEN.BAK DOES NOT EXIST!", 0x0C}));
}

TEST_F(Screens, ProgressLinesBeforeTheClosingScreen) {
  show_banner(console);
  show_opening_input(console, "SCREEN.BAK");
  show_opening_output(console, "SCREEN.ANS");
  show_filtering(console);
  // The filtering line is in 0x0B but hands back 0x03, the colour in which the closing lines must
  // follow.
  EXPECT_EQ(state().attribute(), 0x03);
  show_closing_file(console, "SCREEN.BAK");
  show_closing_file(console, "SCREEN.ANS");
  const std::vector<Row> want = {{"Opening SCREEN.BAK for INPUT", 0x03},
                                 {"Opening SCREEN.ANS for OUTPUT", 0x03},
                                 {"Filtering. . . Please Wait!", 0x0B},
                                 {"Closing SCREEN.BAK", 0x03},
                                 {"Closing SCREEN.ANS", 0x03}};
  for (int r = 16; r <= 20; ++r) EXPECT_EQ(row(state(), r), want[r - 16]) << "row " << r;
}

// The screen a complete run leaves; the window has scrolled 16 times.
TEST_F(Screens, CompleteRunEndsWithBackYouGoToOnRow24) {
  complete_run();
  EXPECT_EQ(row(state(), 1), (Row{kSeparator, 0x07}));
  EXPECT_EQ(row(state(), 2).attribute, 0x0F);
  EXPECT_EQ(row(state(), 3), (Row{kSeparator, 0x07}));
  EXPECT_EQ(row(state(), 4), (Row{"", 0}));
  EXPECT_EQ(row(state(), 5), (Row{"", 0}));
  // Written on row 22: five progress lines fill rows 16 to 20 and row 21 is blank. Scrolled 16
  // times, it ends on row 22 - 16 = 6.
  EXPECT_EQ(row(state(), 6), (Row{"Filtering Done!", 0x0F}));
  EXPECT_EQ(row(state(), 7), (Row{"", 0}));
  // The credits: three paragraphs of 5, 5 and 3 lines in light grey, with
  // empty rows between them.
  for (int r = 8; r <= 22; ++r) {
    // Paragraphs on rows 8 to 12, 14 to 18 and 20 to 22 leave 13 and 19 as the gaps.
    const bool empty = r == 13 || r == 19;
    const Row got = row(state(), r);
    EXPECT_EQ(got.text.empty(), empty) << "row " << r << ": " << got.text;
    if (!empty) {
      EXPECT_EQ(got.attribute, 0x07) << "row " << r;
    }
    EXPECT_LT(got.text.size(), 80u);
  }
  EXPECT_EQ(row(state(), 23), (Row{"", 0}));
  EXPECT_EQ(row(state(), 24), (Row{"Back you go to:", 0x0F}));
  EXPECT_EQ(row(state(), 25), (Row{"", 0}));
  // The last text has 15 characters and no line end, so the cursor waits in column 16 of its row.
  EXPECT_EQ(cursor(), std::make_pair(24, 16));
  EXPECT_EQ(state().attribute(), 0x0F);
}

TEST_F(Screens, LongNameTakesTwoRowsAndTheWindowScrollsOnceMore) {
  const std::string long_name = std::string(70, 'N') + ".ANS";
  show_banner(console);
  show_opening_input(console, long_name);
  // "Opening " and the 70 letters make 78 characters, so the row has room for ".A" and the rest
  // wraps.
  EXPECT_EQ(row_text(state(), 16), "Opening " + std::string(70, 'N') + ".A");
  EXPECT_EQ(row_text(state(), 17), "NS for INPUT");
  console.state.changes = {};
  show_opening_output(console, "SCREEN.ANS");
  show_filtering(console);
  show_closing_file(console, long_name);
  show_closing_file(console, "SCREEN.ANS");
  show_done(console);
  // The ending stands on the same rows as with short names: extra rows only scroll more lines out
  // at the window's top.
  EXPECT_EQ(row_text(state(), 6), "Filtering Done!");
  EXPECT_EQ(row_text(state(), 24), "Back you go to:");
}

// A batch's end with the key prompt after it, as a terminal of each size
// shows it: the whole count line must be in sight with the prompt (broken
// between words where the terminal is narrow).
struct BatchEndCase {
  // Given as columns x rows, while the fields below take rows first: "80x25" goes with 25, 80. It
  // also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int rows;
  int columns;
  const char* term;
};

void PrintTo(const BatchEndCase& c, std::ostream* os) { *os << c.name; }

class BatchEndOnTerminals : public ::testing::TestWithParam<BatchEndCase> {};

TEST_P(BatchEndOnTerminals, CountLineIsInSightWithTheKeyPrompt) {
  const BatchEndCase& c = GetParam();
  // 64 characters: whole on one row at 80 or 100 columns, broken at 60, 40 and 30.
  const std::string count = "1 screen converted, 2 failed; failed: NOSUCH.ANS, batch/GONE.ANS";
  RecordingTerminal terminal;
  // The type and size are set before the console is built, so that nothing it does can rest on
  // other values.
  terminal.variables["TERM"] = c.term;
  terminal.terminal_size = TerminalSize{c.rows, c.columns};
  Console console(terminal);
  clear_screen(console);
  show_banner(console);
  show_target_missing(console, "NOSUCH.ANS");
  show_target_missing(console, "batch/GONE.ANS");
  show_batch_end(console, count);
  write_direct(console, "\r\nHit any key to return to system");

  VtScreen vt(c.rows, c.columns, VtScreen::Options{true, " "});
  vt.feed(terminal.stdout_bytes);
  ASSERT_EQ(vt.errors, 0);
  // Blanks left out: a row may end between words or inside one.
  auto letters = [](std::string_view text) {
    std::string out;
    for (char ch : text) {
      if (ch != ' ') out += ch;
    }
    return out;
  };
  std::vector<std::string> rows;
  std::string seen;
  for (int r = 1; r <= c.rows; ++r) {
    std::string text;
    for (int col = 1; col <= c.columns; ++col) text += vt.at(r, col).glyph;
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
    // string.
    rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    // Rows are joined with nothing between them, so a count line broken over several rows is still
    // found as one piece.
    seen += letters(rows.back());
  }
  // The prompt has 31 characters. At 30 columns its row is expected to hold the first 30, up to
  // "syste", with the cursor still on that row.
  const std::string prompt = std::string("Hit any key to return to system").substr(0, std::size_t(c.columns));
  const int at = vt.row();
  ASSERT_EQ(rows[std::size_t(at - 1)], prompt) << ::testing::PrintToString(rows);
  // Guards the index below: with the prompt on row 1, at - 2 would be -1 and turn into a huge
  // std::size_t.
  ASSERT_GE(at, 2);
  EXPECT_EQ(rows[std::size_t(at - 2)], "Back you go to:");
  EXPECT_NE(seen.find(letters(count)), std::string::npos) << "the terminal shows:\n" << ::testing::PrintToString(rows);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BatchEndOnTerminals,
    ::testing::Values(BatchEndCase{"80x25", 25, 80, "xterm"}, BatchEndCase{"100x30", 30, 100, "xterm"},
                      BatchEndCase{"80x24", 24, 80, "xterm"}, BatchEndCase{"80x19", 19, 80, "xterm"},
                      BatchEndCase{"60x25", 25, 60, "xterm"}, BatchEndCase{"100x15", 15, 100, "xterm"},
                      BatchEndCase{"40x10", 10, 40, "xterm"}, BatchEndCase{"30x8", 8, 30, "xterm"},
                      BatchEndCase{"dumb_80x10", 10, 80, "dumb"}, BatchEndCase{"dumb_40x10", 10, 40, "dumb"}),
    [](const ::testing::TestParamInfo<BatchEndCase>& info) { return std::string(info.param.name); });

class RedirectedScreens : public ::testing::Test {
 protected:
  RedirectedScreens() {
    terminal.stdout_tty = false;
    // Built here and not as a plain member, which would be constructed before the line above could
    // mark the output as redirected.
    console = std::make_unique<Console>(terminal);
    clear_screen(*console);
  }
  RecordingTerminal terminal;
  std::unique_ptr<Console> console;
};

TEST_F(RedirectedScreens, EachScreenOperationIsOneWrite) {
  std::vector<std::string> writes;
  // Hooked in after the fixture has cleared the screen, so only the calls below are counted.
  terminal.on_stdout = [&](std::string_view bytes) { writes.emplace_back(bytes); };
  show_banner(*console);
  show_opening_input(*console, "SCREEN.BAK");
  show_opening_output(*console, "SCREEN.ANS");
  show_filtering(*console);
  show_closing_file(*console, "SCREEN.BAK");
  show_closing_file(*console, "SCREEN.ANS");
  show_done(*console);
  restore_console(*console);
  // One write for each of the seven show_ calls; restore_console must add none. So writes[3] is
  // the filtering line and writes[6] the ending.
  ASSERT_EQ(writes.size(), 7u);
  EXPECT_EQ(writes[1], "Opening SCREEN.BAK for INPUT\r\n");
  EXPECT_EQ(writes[3], "Filtering. . . Please Wait!\r\n");
  EXPECT_EQ(writes[6].substr(0, 19), "\r\nFiltering Done!\r\n");
  EXPECT_EQ(writes[6].substr(writes[6].size() - 15), "Back you go to:");
}

TEST_F(RedirectedScreens, UsageStartsWithTheBell) {
  show_usage(*console);
  // The bell, 28 characters and the line end: 1 + 28 + 2 = 31.
  EXPECT_EQ(terminal.stdout_bytes.substr(0, 31), "\aBad Command Line Parameters!\r\n");
  // The last two lines with their line ends: 56 + 2 = 58 and 72 + 2 = 74.
  EXPECT_EQ(terminal.stdout_bytes.substr(terminal.stdout_bytes.size() - 58 - 74),
            "The switch /M adds a pause to the end of the output file\r\nName several ANSI files (KELVOR *.ANS /G) to filter them all in one run.\r\n");
}

TEST_F(RedirectedScreens, CompleteRunIsATranscriptInOrder) {
  show_banner(*console);
  show_opening_input(*console, "SCREEN.BAK");
  show_opening_output(*console, "SCREEN.ANS");
  show_filtering(*console);
  show_closing_file(*console, "SCREEN.BAK");
  show_closing_file(*console, "SCREEN.ANS");
  show_done(*console);
  const std::string& out = terminal.stdout_bytes;
  EXPECT_EQ(out.substr(0, 81), kSeparator + "\r\n");
  const std::string middle =
      "  from the use or inability to use this product.\r\n"
      "\r\n"
      "Opening SCREEN.BAK for INPUT\r\n"
      "Opening SCREEN.ANS for OUTPUT\r\n"
      "Filtering. . . Please Wait!\r\n"
      "Closing SCREEN.BAK\r\n"
      "Closing SCREEN.ANS\r\n"
      "\r\n"
      "Filtering Done!\r\n";
  EXPECT_NE(out.find(middle), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 17), "\r\nBack you go to:");
  // 3 banner rows, 11 of the disclaimer, 5 progress lines, 2 of the done
  // heading and 17 credit rows; the last text has no line end.
  std::size_t lines = 0;
  // Steps past both bytes of a line end before searching again, so each is counted once.
  for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2)) ++lines;
  // 38 in all. The 17 credit rows are the 15 from row 8 to 22 of the full screen and the blank one
  // on either side.
  EXPECT_EQ(lines, 3u + 11u + 5u + 2u + 17u);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequences in a transcript";
}

}  // namespace
}  // namespace kelvor

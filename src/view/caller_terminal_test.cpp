#include "view/caller_terminal.h"

#include <gtest/gtest.h>

#include "filter/framing.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// A row's bytes with the trailing blanks removed.
std::string text_of(const CallerTerminal& t, int row) {
  std::string text;
  for (const Cell& cell : t.row(row)) text.push_back(static_cast<char>(cell.byte));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> rows_of(const CallerTerminal& t) {
  std::vector<std::string> rows;
  for (int r = 1; r <= t.rows(); ++r) rows.push_back(text_of(t, r));
  return rows;
}

CallerTerminal fed(std::string_view bytes, WrapMode wrap = WrapMode::Immediate) {
  CallerTerminal t(wrap);
  t.feed(bytes);
  t.finish();
  return t;
}

struct CellCase {
  const char* label;
  std::string input;
  std::vector<std::string> rows;
  int cursor_row;
  int cursor_column;
};

class CellCases : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellCases, LeaveTheseCellsAndCursor) {
  const CellCase& c = GetParam();
  const CallerTerminal t = fed(c.input);
  EXPECT_EQ(rows_of(t), c.rows);
  EXPECT_EQ(t.cursor_row(), c.cursor_row);
  EXPECT_EQ(t.cursor_column(), c.cursor_column);
  EXPECT_EQ(t.cut(), CutReason::None);
}

const std::string k80(80, 'A');

// Pieces of a row in one string (g++ 12 warns wrongly on some chains of +).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// `rows` rows, all blank but the last.
std::vector<std::string> with_last(int rows, const char* last) {
  std::vector<std::string> all(static_cast<std::size_t>(rows) - 1);
  all.emplace_back(last);
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, CellCases,
    ::testing::Values(
        CellCase{"CrLf", "AB\r\nC", {"AB", "C"}, 2, 2},
        CellCase{"LineFeedKeepsColumn", "AB\nC", {"AB", "  C"}, 2, 4},
        CellCase{"BackspaceMovesWithoutErasing", "AB\bC\r\b\bD", {"DC"}, 1, 2},
        CellCase{"TabToNextStop", "A\tB\x1b[70C\tC", {joined({"A       B", std::string(70, ' '), "C"})}, 2, 1},
        CellCase{"FormFeedClearsAndHomes", "AB\r\nCD\fX", {"X"}, 1, 2},
        CellCase{"EraseDisplayClearsAndHomes", "AB\r\nCD\x1b[2JX", {"X"}, 1, 2},
        CellCase{"Position", "\x1b[3;5HX", {"", "", "    X"}, 3, 6},
        CellCase{"PositionDefaultsAndZeros", "ABC\x1b[HX\x1b[0;0fY\x1b[;2fZ", {"YZC"}, 1, 3},
        CellCase{"PositionClampedToColumn80", "\x1b[1;200HX", {joined({std::string(79, ' '), "X"})}, 2, 1},
        CellCase{"ForwardBackStopAtEdges", "\x1b[5CX\x1b[99DY\x1b[999CZ", {joined({"Y    X", std::string(73, ' '), "Z"})}, 2, 1},
        CellCase{"UpStopsAtTop", "\r\n\r\nA\x1b[9AB", {" B", "", "A"}, 1, 3},
        CellCase{"DownStopsAtRow25", "\x1b[50BX", with_last(25, "X"), 25, 2},
        CellCase{"SaveRestore", "AB\x1b[sCD\r\n\x1b[uX", {"ABXD"}, 1, 4},
        CellCase{"EraseLineToEnd", "ABCDE\x1b[3D\x1b[K", {"AB"}, 1, 3},
        CellCase{"EraseLineToCursor", "ABCDE\x1b[3D\x1b[1K", {"   DE"}, 1, 3},
        CellCase{"EraseWholeLine", "ABCDE\x1b[2K", {""}, 1, 6},
        CellCase{"EraseDisplayBelow", "AB\r\nCD\r\nEF\x1b[2;2H\x1b[J", {"AB", "C"}, 2, 2},
        CellCase{"EraseDisplayAbove", "AB\r\nCD\x1b[2;1H\x1b[1J", {"", " D"}, 2, 1},
        // Bytes 2 and 3 are codes only in the framing at the head, which
        // these cases have none of.
        CellCase{"BellShowsNothingCodesPastTheHeadAreGlyphs", "\x07" "A\x07\x02\x03" "B", {"A\x02\x03" "B"}, 1, 5},
        CellCase{"OtherControlsAreGlyphs", "\x01\x0e\x10\x13\x1a\x7f", {"\x01\x0e\x10\x13\x1a\x7f"}, 1, 7},
        CellCase{"PrivateAndUnknownSequencesConsumed", "\x1b[?25lA\x1b[12;34zB\x1b[=7hC\x1b[2 qD", {"ABCD"}, 1, 5},
        CellCase{"TwoByteEscapesConsumed", "\x1b(BA\x1b" "7B\x1b\x1b[CC", {"AB C"}, 1, 5},
        CellCase{"BrokenSequenceYieldsItsByte", "A\x1b[1\rB\x1b[5\xb0", {"B\xb0"}, 1, 3},
        CellCase{"HugeCountsHarmless", "\x1b[99999999999999999999CX\x1b[A\x1b[4294967297DY", {joined({"Y", std::string(78, ' '), "X"})}, 1, 2},
        CellCase{"PauseAtTheEndIsNoCell", "A\r\n\x13\x10", {"A"}, 2, 1},
        CellCase{"PauseNotAtTheEndIsGlyphs", "A\r\n\x13\x10" "B", {"A", "\x13\x10" "B"}, 2, 4},
        CellCase{"PauseWithoutLineEndIsGlyphs", "A\x13\x10", {"A\x13\x10"}, 1, 4},
        CellCase{"HalfAPauseIsAGlyph", "A\r\n\x13", {"A", "\x13"}, 2, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CallerTerminal, PauseAtTheEndIsKeptApart) {
  EXPECT_TRUE(fed("A\r\n\x13\x10").pauses_at_end());
  EXPECT_FALSE(fed("A\r\n\x13\x10" "B").pauses_at_end());
  EXPECT_FALSE(fed("A\x13\x10").pauses_at_end());
  // Split across reads, the same.
  CallerTerminal t;
  for (const char c : std::string("A\r\n\x13\x10")) t.feed(std::string_view(&c, 1));
  t.finish();
  EXPECT_TRUE(t.pauses_at_end());
  EXPECT_EQ(rows_of(t), std::vector<std::string>{"A"});
}

// Column 80 written: the next row at once, so a CR LF after a full row
// leaves a blank row, as on the callers' DOS terminals; xterm waits.
TEST(CallerTerminal, WrapAtColumn80) {
  const CallerTerminal immediate = fed(k80);
  EXPECT_EQ(immediate.cursor_row(), 2);
  EXPECT_EQ(immediate.cursor_column(), 1);
  EXPECT_EQ(rows_of(fed(k80 + "B")), (std::vector<std::string>{k80, "B"}));
  EXPECT_EQ(rows_of(fed(k80 + "\r\nB")), (std::vector<std::string>{k80, "", "B"}));

  const CallerTerminal deferred = fed(k80, WrapMode::Deferred);
  EXPECT_EQ(deferred.cursor_row(), 1);
  EXPECT_EQ(deferred.cursor_column(), 80);
  EXPECT_EQ(rows_of(fed(k80 + "B", WrapMode::Deferred)), (std::vector<std::string>{k80, "B"}));
  EXPECT_EQ(rows_of(fed(k80 + "\r\nB", WrapMode::Deferred)), (std::vector<std::string>{k80, "B"}));
  // A colour change keeps the pending wrap, a cursor move ends it.
  EXPECT_EQ(rows_of(fed(k80 + "\x1b[31mB", WrapMode::Deferred)), (std::vector<std::string>{k80, "B"}));
  EXPECT_EQ(rows_of(fed(k80 + "\x1b[DB", WrapMode::Deferred)), (std::vector<std::string>{std::string(78, 'A') + "BA"}));
}

struct AttributeCase {
  const char* input;
  Attribute attribute;
};

TEST(CallerTerminal, GraphicRenditionGivesTheIbmAttribute) {
  const AttributeCase cases[] = {
      {"X", 0x07},
      {"\x1b[31mX", 0x04},            // red is IBM 4
      {"\x1b[1;31mX", 0x0C},          // bold: the bright foreground
      {"\x1b[34;43mX", 0x61},         // blue on brown
      {"\x1b[7mX", 0x70},             // reverse
      {"\x1b[1;7mX", 0x78},
      {"\x1b[5;32mX", 0x82},          // blink
      {"\x1b[31;41;0mX", 0x07},
      {"\x1b[1;31m\x1b[mX", 0x07},    // no parameter: reset
      {"\x1b[1;31;44m\x1b[39;49mX", 0x0F},
      {"\x1b[4;3;36mX", 0x03},        // underline and italics ignored
      {"\x1b[1m\x1b[32mX", 0x0A},     // bold stays across colours
  };
  for (const AttributeCase& c : cases) {
    const CallerTerminal t = fed(c.input);
    EXPECT_EQ(t.at(1, 1).attribute, c.attribute) << testing::PrintToString(std::string(c.input));
  }
}

TEST(CallerTerminal, ClearInColourFillsTheCallersScreen) {
  const CallerTerminal t = fed("\x1b[44m\x1b[2J");
  ASSERT_EQ(t.rows(), 25);
  EXPECT_EQ(t.at(25, 80), (Cell{' ', 0x17}));
  EXPECT_EQ(t.cursor_row(), 1);
  // On black it leaves nothing to show.
  EXPECT_EQ(fed("AB\x1b[0m\x0c").rows(), 0);
  const CallerTerminal line = fed("\x1b[41mAB\x1b[K");
  EXPECT_EQ(line.at(1, 80), (Cell{' ', 0x47}));
}

TEST(CallerTerminal, MillionsOfCursorDownsStopAtTheLastRow) {
  std::string bytes;
  for (int i = 0; i < 1'000'000; ++i) bytes += "\x1b[B";
  const CallerTerminal t = fed(bytes + "X");
  EXPECT_EQ(t.rows(), 25);
  EXPECT_EQ(t.cut(), CutReason::None);
}

TEST(CallerTerminal, CutPastTheRowLimit) {
  std::string bytes;
  for (int i = 0; i < kCallerRowLimit + 50; ++i) bytes += "x\r\n";
  const CallerTerminal t = fed(bytes);
  EXPECT_EQ(t.cut(), CutReason::Rows);
  EXPECT_EQ(t.rows(), kCallerRowLimit);
  EXPECT_EQ(text_of(t, kCallerRowLimit), "x");

  // A position past the last row lands on the last row the picture holds.
  const CallerTerminal far = fed("\x1b[99999;1HX");
  EXPECT_EQ(far.cut(), CutReason::None);
  EXPECT_EQ(far.rows(), kCallerRowLimit);
  EXPECT_EQ(text_of(far, kCallerRowLimit), "X");
}

// Art taller than the screen scrolls the caller's screen: from then on
// positions count from its new top, and the cursor cannot leave it upward.
TEST(CallerTerminal, PositionsCountFromTheCallersScreenOnceItScrolled) {
  std::string tall;
  for (int i = 1; i <= 30; ++i) tall += "row " + std::to_string(i) + "\r\n";
  // Row 31 is the cursor's, so the screen shows rows 7 to 31.
  const CallerTerminal t =
      fed(tall + "\x1b[1;1HA\x1b[99AB\x1b[99BC\x1b[5;1H\x1b[sD\x1b[99B\r\nmore\r\n\x1b[uE");
  EXPECT_EQ(text_of(t, 7), "ABw 7");
  EXPECT_EQ(text_of(t, 31), "  C");
  EXPECT_EQ(text_of(t, 11), "Dow 11");
  EXPECT_EQ(text_of(t, 32), "more");
  // Restored to the same row of the screen, which has scrolled by two.
  EXPECT_EQ(text_of(t, 13), "Eow 13");
  EXPECT_EQ(t.rows(), 32);
}

TEST(CallerTerminal, CutPastTheWorkLimit) {
  std::string bytes;
  // Each clear in colour paints a whole screen.
  for (std::uint64_t i = 0; i <= kCallerWorkLimit / (kCallerScreenRows * kCallerColumns); ++i) bytes += "\x1b[44m\x0c";
  EXPECT_EQ(fed(bytes).cut(), CutReason::Work);
}

TEST(CallerTerminal, CutPastTheInputLimit) {
  CallerTerminal t;
  const std::string block(1 << 20, '\x07');
  for (int i = 0; i < 17 && t.cut() == CutReason::None; ++i) t.feed(block);
  t.finish();
  EXPECT_EQ(t.cut(), CutReason::Input);
  // A cut picture never claims the pause.
  CallerTerminal late;
  late.feed(std::string(kCallerInputLimit - 4, '\x07'));
  late.feed("\r\n\x13\x10" "more");
  late.finish();
  EXPECT_EQ(late.cut(), CutReason::Input);
  EXPECT_FALSE(late.pauses_at_end());
}

// The file fed as the view feeds it: its framing at the head told first.
CallerTerminal fed_file(std::string_view bytes) {
  CallerTerminal t;
  t.set_framing_head(framing_head_length(bytes));
  t.feed(bytes);
  t.finish();
  return t;
}

// Bytes 2 and 3 are the board's codes in the framing a conversion writes (and
// strips) at the head; past it a caller's terminal draws them, so a heart in
// the art keeps its cell and the row does not shift left.
TEST(CallerTerminal, CodesInTheFramingGlyphsInThePicture) {
  struct Case {
    const char* label;
    std::string file;
    std::vector<std::string> rows;
    std::uint64_t hearts;
  };
  const Case cases[] = {
      {"display file", std::string("\x03\x1b[0m\x0c\x02\x07") + "I \x03 U", {"I \x03 U"}, 1},
      {"Ctrl-B alone at the head", "\x02\x03 X", {"\x03 X"}, 1},
      {"heart first is stripped, so framing", "\x03\x03X", {"\x03X"}, 1},
      {"no framing", "A\x02\x03", {"A\x02\x03"}, 1},
      {"bell anywhere is no cell", "\x07" "A\x07", {"A"}, 0},
  };
  for (const Case& c : cases) {
    const CallerTerminal t = fed_file(c.file);
    EXPECT_EQ(rows_of(t), c.rows) << c.label;
    EXPECT_EQ(t.notes().ctrl_c, c.hearts) << c.label;
  }
  // A row with a heart in it keeps every later cell in its column.
  const CallerTerminal row = fed_file("\x1b[0m\x0c\x02" "ab\x03" "cd");
  EXPECT_EQ(row.at(1, 4).byte, 'c');
  EXPECT_EQ(row.notes().bells, 0u);
}

TEST(CallerTerminal, TrueColourCellsKeepTheirColourAndTheNearestPaletteOne) {
  const CallerTerminal t = fed("\x1b[1;255;0;0tX\x1b[0;0;0;160tY\x1b[0mZ\x1b[1;1;2;3t\x1b[32mW\x1b[0;9;9;9t\x1b[44mV");
  EXPECT_EQ(t.at(1, 1).foreground_rgb, 0x01FF0000u);
  EXPECT_EQ(t.at(1, 1).background_rgb, 0u);
  EXPECT_EQ(t.at(1, 1).attribute, 0x04);  // red is nearest
  EXPECT_EQ(t.at(1, 2).background_rgb, 0x010000A0u);
  EXPECT_EQ(t.at(1, 2).attribute, 0x14);  // on blue
  EXPECT_EQ(t.at(1, 3), (CallerCell{{'Z', 0x07}, 0, 0}));  // a reset ends both
  EXPECT_EQ(t.at(1, 4), (CallerCell{{'W', 0x02}, 0, 0}));  // a palette colour replaces one
  EXPECT_EQ(t.at(1, 5), (CallerCell{{'V', 0x12}, 0, 0}));
  EXPECT_EQ(t.notes().true_colour_sequences, 4u);
  EXPECT_EQ(t.notes().ignored_sequences, 0u);
  // Reverse swaps them as it swaps the palette colours; an erase fills in
  // the background.
  const CallerTerminal reversed = fed("\x1b[0;10;20;30t\x1b[7mR\x1b[0m\x1b[0;10;20;30t\x1b[K");
  EXPECT_EQ(reversed.at(1, 1).foreground_rgb, 0x010A141Eu);
  EXPECT_EQ(reversed.at(1, 80).background_rgb, 0x010A141Eu);
  // Other forms of t are window controls, not obeyed.
  const CallerTerminal window = fed("\x1b[8;25;80tA\x1b[2;1;2;3tB");
  EXPECT_EQ(rows_of(window), std::vector<std::string>{"AB"});
  EXPECT_EQ(window.notes().true_colour_sequences, 0u);
  EXPECT_EQ(window.notes().ignored_sequences, 2u);
  EXPECT_EQ(window.notes().first_ignored, "ESC[8;25;80t");
}

// A 24-bit colour stands in for the palette colour SGR gave until SGR
// chooses a palette colour again: 1 and 22 for the foreground, 5 and 25 for
// the background, 0 for both; 7 and 27 swap both, 24-bit ones too. Each case
// ends on the glyph B, drawn after the rule it shows.
TEST(CallerTerminal, TrueColourGoesBackToThePaletteWhereSgrChoosesItAgain) {
  const std::string red_on_blue = "\x1b[1;255;0;0t\x1b[0;0;0;160t";
  struct Case {
    const char* label;
    std::string input;
    CallerCell b;
  };
  const Case cases[] = {
      // The palette's red under the 24-bit green, made bright.
      {"1 gives the foreground back", "\x1b[31m\x1b[1;10;200;10tA\x1b[1mB", {{'B', 0x0C}, 0, 0}},
      {"22 gives it back, not bright", "\x1b[1;31m\x1b[1;10;200;10tA\x1b[22mB", {{'B', 0x04}, 0, 0}},
      {"5 gives the background back", "\x1b[44m\x1b[0;200;10;10tA\x1b[5mB", {{'B', 0x97}, 0, 0}},
      {"25 gives it back, not blinking", "\x1b[5;44m\x1b[0;200;10;10tA\x1b[25mB", {{'B', 0x17}, 0, 0}},
      {"1 leaves the background", red_on_blue + "\x1b[1mB", {{'B', 0x1F}, 0, 0x010000A0}},
      {"5 leaves the foreground", red_on_blue + "\x1b[5mB", {{'B', 0x84}, 0x01FF0000, 0}},
      {"7 swaps both", red_on_blue + "\x1b[7mB", {{'B', 0x41}, 0x010000A0, 0x01FF0000}},
      {"27 swaps them back", red_on_blue + "\x1b[7mA\x1b[27mB", {{'B', 0x14}, 0x01FF0000, 0x010000A0}},
      {"0 resets both", red_on_blue + "\x1b[0mB", {{'B', 0x07}, 0, 0}},
      {"a 24-bit colour after bold stays", "\x1b[1m\x1b[1;255;0;0tB", {{'B', 0x04}, 0x01FF0000, 0}},
  };
  for (const Case& c : cases) {
    const CallerTerminal t = fed(c.input);
    const int column = t.cursor_column() - 1;
    EXPECT_EQ(t.at(1, column), c.b) << c.label;
    EXPECT_EQ(t.notes().ignored_sequences, 0u) << c.label;
  }
}

// Art drawn for a taller screen positions rows past 25: they stay on the
// picture rather than piling up on row 25.
TEST(CallerTerminal, PositionsPastRow25StayOnThePicture) {
  const CallerTerminal t = fed("\x1b[24;1Ha\x1b[27;1Hb\x1b[28;90Hc\x1b[Bd");
  ASSERT_EQ(t.rows(), 29);
  EXPECT_EQ(text_of(t, 24), "a");
  EXPECT_EQ(text_of(t, 27), "b");
  EXPECT_EQ(t.at(28, 80).byte, 'c');
  EXPECT_EQ(t.notes().position_row, 28);
  EXPECT_EQ(t.notes().position_column, 90);
  // A move down from below the bottom is not a move up.
  EXPECT_EQ(t.at(29, 1).byte, 'd');
}

struct NotesCase {
  const char* label;
  std::string input;
  CallerNotes notes;
};

std::string wide_lines(int width, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += std::string(static_cast<std::size_t>(width), 'w') + "\r\n";
  return out;
}

CallerNotes with(std::function<void(CallerNotes&)> set) {
  CallerNotes notes;
  set(notes);
  return notes;
}

TEST(CallerTerminal, NotesWhatCallersMaySeeOtherwise) {
  const NotesCase cases[] = {
      {"plain 80-column art", wide_lines(80, 3) + "\x1b[1;31mX\x1b[10;70H",
       with([](CallerNotes& n) {
         n.position_row = 10;
         n.position_column = 70;
       })},
      {"bare line feeds", "a\nb\r\nc\n\n", with([](CallerNotes& n) { n.bare_line_feeds = 3; })},
      {"lines 132 wide", wide_lines(132, 2) + wide_lines(100, 1), with([](CallerNotes& n) { n.widest = 132; })},
      {"forward moves past 80", "\x1b[75Cabcdefgh\r\n", with([](CallerNotes& n) { n.widest = 83; })},
      // Rows that fill 80 columns and wrap on their own are 80-column art,
      // the last of them full or not.
      {"rows run together", std::string(800, 'r') + "\r\n", with([](CallerNotes& n) { n.rows_run_together = 10; })},
      {"rows run together, the last one short", std::string(22 * 80 + 79, 'r') + "\r\n",
       with([](CallerNotes& n) { n.rows_run_together = 22; })},
      // A line is counted from any line end: a bare LF ends one too.
      {"bare line feeds end lines", std::string(70, 'a') + "\n" + std::string(70, 'b') + "\n" +
                                        std::string(70, 'c') + "\n",
       with([](CallerNotes& n) { n.bare_line_feeds = 3; })},
      // A line is over at a position or a clear, and at the end of the file.
      {"wide line before a position", std::string(132, 'w') + "\x1b[5;1Hx",
       with([](CallerNotes& n) {
         n.widest = 132;
         n.position_row = 5;
         n.position_column = 1;
       })},
      {"wide line before a clear", std::string(90, 'w') + "\x1b[2Jx", with([](CallerNotes& n) { n.widest = 90; })},
      {"wide line at the end of the file", std::string(100, 'w'), with([](CallerNotes& n) { n.widest = 100; })},
      // A position past column 80 is noted as a position; the glyph lands in
      // column 80, where nothing wraps.
      {"position past the edge", "\x1b[1;100Hx\r\n", with([](CallerNotes& n) {
         n.position_row = 1;
         n.position_column = 100;
       })},
      // Forward moves go as far as column 80 and glyphs after them wrap.
      {"moves and glyphs past the edge", "\x1b[79Cab\x1b[90C\r\n", with([](CallerNotes& n) { n.widest = 81; })},
      {"board codes inside the picture", "a\x13" "b\x10" "c\r\n\x13\x10" "d\r\n\x13\x10",
       with([](CallerNotes& n) {
         n.byte_16 = 2;
         n.byte_19 = 2;
       })},
      // The board's clear loses the rows drawn before it; on a screen with
      // nothing on it yet it loses nothing.
      {"clears inside the picture", "\x0c" "a\r\nb\r\nc\x0c" "d\r\n\x0c",
       with([](CallerNotes& n) {
         n.clears = 2;
         n.rows_cleared = 4;
       })},
      {"sequences that ask for what is so", "\x1b[?7hA\x1b[=7hB\x1b[?25hC", CallerNotes{}},
      {"blinking cells", "\x1b[5mab\x1b[0mc", with([](CallerNotes& n) { n.blinking_cells = 2; })},
      {"ignored private mode", "\x1b[?7lA\x1b[?33h",
       with([](CallerNotes& n) {
         n.ignored_sequences = 2;
         n.first_ignored = "ESC[?7l";
       })},
      {"ignored SGR and escapes", "\x1b[22;4mA\x1b" "7B\x1b[12",
       with([](CallerNotes& n) {
         n.ignored_sequences = 3;  // the unknown SGR, ESC 7, the sequence broken off at the end
         n.first_ignored = "ESC[22;4m";
       })},
      {"escape with an intermediate", "\x1b(BA\x1b(0",
       with([](CallerNotes& n) {
         n.ignored_sequences = 2;
         n.first_ignored = "ESC(B";
       })},
      {"escape broken off by another", "\x1b[1\x1b[2J",
       with([](CallerNotes& n) {
         n.ignored_sequences = 1;
         n.first_ignored = "ESC[1";
       })},
  };
  for (const NotesCase& c : cases) {
    CallerTerminal t;
    t.feed(c.input);
    t.finish();
    const CallerNotes& n = t.notes();
    EXPECT_EQ(n.bare_line_feeds, c.notes.bare_line_feeds) << c.label;
    EXPECT_EQ(n.widest, c.notes.widest) << c.label;
    EXPECT_EQ(n.rows_run_together, c.notes.rows_run_together) << c.label;
    EXPECT_EQ(n.position_row, c.notes.position_row) << c.label;
    EXPECT_EQ(n.position_column, c.notes.position_column) << c.label;
    EXPECT_EQ(n.byte_16, c.notes.byte_16) << c.label;
    EXPECT_EQ(n.byte_19, c.notes.byte_19) << c.label;
    EXPECT_EQ(n.clears, c.notes.clears) << c.label;
    EXPECT_EQ(n.rows_cleared, c.notes.rows_cleared) << c.label;
    EXPECT_EQ(n.blinking_cells, c.notes.blinking_cells) << c.label;
    EXPECT_EQ(n.ignored_sequences, c.notes.ignored_sequences) << c.label;
    EXPECT_EQ(n.first_ignored, c.notes.first_ignored) << c.label;
  }
}

}  // namespace
}  // namespace kelvor

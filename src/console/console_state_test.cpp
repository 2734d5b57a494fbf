/*
 * Checks the console model without a terminal: each test builds its own ConsoleState, runs
 * operations on it, and reads back the cells, the cursor and the change journal. Small helpers
 * turn rows, cursor and row colour into values that compare and print well. The fit rule and the
 * control bytes are driven from tables, one named case per row. Several tests write the cursor or
 * a cell directly to reach a position; where a window is set, this comes after set_text_window,
 * since that call moves the cursor.
 */
#include "console/console_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_error.h"

namespace kelvor {
namespace {

// Rows as text, the way terminal emulators test their screens.
std::vector<std::string> rows(const ConsoleState& s, int from, int to) {
  // Both ends are included, so rows(s, 1, 3) gives three strings. row_text drops trailing blanks,
  // so a blank row compares equal to "".
  std::vector<std::string> out;
  for (int r = from; r <= to; ++r) out.push_back(row_text(s, r));
  return out;
}

std::pair<int, int> cursor(const ConsoleState& s) { return {s.row, s.column}; }

// Every cell of the row in one attribute.
bool row_in(const ConsoleState& s, int row, Attribute a) {
  // Rows count from 1 but the array from 0, hence the minus one.
  for (const Cell& cell : s.cells[row - 1]) {
    if (cell.attribute != a) return false;
  }
  return true;
}

// A screen with something in every row, window rows 5 to 24, cursor on 24.
ConsoleState full_window_screen() {
  // The letters give every row an identity, so a test can tell where a row went after a scroll:
  // row 1 is 'A', row 5 'E', row 24 'X', row 25 'Y'. They are stored straight into the cells,
  // which moves no cursor and scrolls nothing. The clear at the start stays in the journal, so
  // tests that inspect scrolls empty the journal first.
  ConsoleState s;
  clear_screen(s);
  for (int r = 1; r <= 25; ++r) s.at(r, 1).byte = static_cast<std::uint8_t>('A' + r - 1);
  set_text_window(s, 5, 24);
  // This has to follow set_text_window, which leaves the cursor on the window's top row; set
  // earlier, the 24 would be lost.
  s.row = 24;
  return s;
}

TEST(ConsoleState, StartsLightGreyOnBlackWithTheInitialWindow) {
  ConsoleState s;
  EXPECT_EQ(s.attribute(), 0x07);
  EXPECT_EQ(s.window, (TextWindow{1, 24}));
  clear_screen(s);
  EXPECT_EQ(cursor(s), std::make_pair(1, 1));
  for (int r = 1; r <= 25; ++r) EXPECT_TRUE(row_in(s, r, 0x07)) << r;
}

TEST(ConsoleState, EightyCharacterLineTakesOneRow) {
  ConsoleState s;
  clear_screen(s);
  const std::string eighty(80, 'x');
  // The 80th byte leaves the cursor at column 81 without breaking the row. The line's own break
  // then moves to row 2, so a full line does not leave a blank row behind it.
  print_line(s, eighty);
  EXPECT_EQ(cursor(s), std::make_pair(2, 1));
  print_line(s, "next");
  EXPECT_EQ(rows(s, 1, 3), (std::vector<std::string>{eighty, "next", ""}));
}

TEST(ConsoleState, EightyCharactersByPrintTextLeaveColumn81UntilTheNextByte) {
  ConsoleState s;
  clear_screen(s);
  print_text(s, std::string(80, 'x'));
  EXPECT_EQ(cursor(s), std::make_pair(1, 81));
  // No column is left at 81, so the break held back by the previous call happens now: 'y' goes to
  // row 2, column 1, and the cursor ends at column 2.
  print_text(s, "y");
  EXPECT_EQ(rows(s, 1, 2), (std::vector<std::string>{std::string(80, 'x'), "y"}));
  EXPECT_EQ(cursor(s), std::make_pair(2, 2));
}

TEST(ConsoleState, EmptyLineIsOneEmptyRow) {
  ConsoleState s;
  clear_screen(s);
  print_line(s, "a");
  print_line(s, "");
  print_line(s, "b");
  EXPECT_EQ(rows(s, 1, 4), (std::vector<std::string>{"a", "", "b", ""}));
}

struct FitCase {
  const char* label;
  int start_column;
  std::size_t length;
  std::pair<int, int> first_byte_at;  // row, column of the text's first byte
  std::pair<int, int> cursor_after;   // print_text leaves it here
};

// GoogleTest finds this overload through the argument's namespace and shows the label in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.label; }

class FitRule : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRule, BreaksOnlyWhenTheTextDoesNotFitAndTheRowIsStarted) {
  const FitCase& c = GetParam();
  ConsoleState s;
  clear_screen(s);
  s.row = 3;
  // The start is set directly because column 81 is a state of its own, a row just filled. Row 3
  // leaves rows below for the longest case, so nothing scrolls.
  s.column = c.start_column;
  std::string text(c.length, 'b');
  // Only the first byte is 'A', so finding it shows whether a break came before the text. Empty
  // text has no first byte, and its first_byte_at is not checked.
  if (!text.empty()) text[0] = 'A';
  print_text(s, text);
  if (!text.empty()) {
    EXPECT_EQ(s.at(c.first_byte_at.first, c.first_byte_at.second).byte, 'A');
  }
  EXPECT_EQ(cursor(s), c.cursor_after);
}

// From column 71 ten columns remain: 10 bytes fill them and leave column 81, while 11 break first
// and end at row 4, column 12. At column 1 the row is not started, so 100 bytes begin there, 80 on
// row 3 and 20 on row 4. From column 40 the same text breaks first and ends on row 5. Empty text
// needs no room, so it does not trigger a break even at column 81.
INSTANTIATE_TEST_SUITE_P(
    Table, FitRule,
    ::testing::Values(FitCase{"fits_exactly", 71, 10, {3, 71}, {3, 81}},
                      FitCase{"one_too_many", 71, 11, {4, 1}, {4, 12}},
                      FitCase{"longer_than_a_row_at_column_1", 1, 100, {3, 1}, {4, 21}},
                      FitCase{"longer_than_a_row_mid_row", 40, 100, {4, 1}, {5, 21}},
                      FitCase{"any_text_at_column_81", 81, 1, {4, 1}, {4, 2}},
                      FitCase{"empty_at_column_81", 81, 0, {3, 1}, {3, 81}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConsoleState, FitRuleCountsControlBytesToo) {
  ConsoleState s;
  clear_screen(s);
  s.column = 76;
  // Byte 28 only moves the cursor right, so just two cells would be written, yet the rule compares
  // the text's length: 6 is more than the 5 columns from 76 to 80, and the text starts on row 2.
  print_text(s, "ab\x1c\x1c\x1c\x1c");  // six bytes, five columns left
  EXPECT_EQ(s.at(2, 1).byte, 'a');
}

TEST(ConsoleState, ScrollingMovesOnlyTheWindowRows) {
  ConsoleState s = full_window_screen();
  s.changes = {};
  // "new" overwrites the 'X' on row 24 and its line break scrolls the window; "newer" does the
  // same. After two scrolls row 5 holds what row 7 held, 'G', and row 21 holds 'W'. Rows 1 to 4
  // and row 25 lie outside the window and stay. Two scrolls with the same rows and fill share one
  // record with a count of 2.
  print_line(s, "new");
  print_line(s, "newer");
  EXPECT_EQ(rows(s, 1, 5), (std::vector<std::string>{"A", "B", "C", "D", "G"}));
  EXPECT_EQ(rows(s, 21, 25), (std::vector<std::string>{"W", "new", "newer", "", "Y"}));
  EXPECT_EQ(cursor(s), std::make_pair(24, 1));
  ASSERT_EQ(s.changes.scrolls.size(), 1u);
  EXPECT_EQ(s.changes.scrolls[0], (ScrollRecord{5, 24, 0x07, 2}));
}

TEST(ConsoleState, ScrolledInRowTakesTheColourOfTheMomentOfTheScroll) {
  ConsoleState s = full_window_screen();
  s.changes = {};
  set_color(s, 14, 1);
  print_line(s, "");  // scrolls once: the new row 24 is yellow on blue
  EXPECT_TRUE(row_in(s, 24, attribute_of(14, 1)));
  set_color(s, 7, 0);
  print_line(s, "");
  // The blue row has moved up from 24 with its colour; a later set_color does not recolour cells
  // already on the screen.
  EXPECT_TRUE(row_in(s, 23, attribute_of(14, 1)));
  EXPECT_TRUE(row_in(s, 24, 0x07));
  EXPECT_EQ(s.changes.scrolls.size(), 2u);  // different fills are separate records
}

TEST(ConsoleState, OnlyAClearOfEveryCellIsJournalledAndItDropsEarlierScrolls) {
  ConsoleState s;
  // The first 23 lines bring the cursor to row 24 and the other 7 scroll, so the journal holds
  // scrolls for the clear to drop.
  for (int i = 0; i < 30; ++i) print_line(s, "x");
  set_color(s, 7, 1);
  clear_screen(s);
  ConsoleChanges changes = take_changes(s);
  EXPECT_TRUE(changes.cleared);
  EXPECT_EQ(changes.clear_fill, attribute_of(7, 1));
  EXPECT_TRUE(changes.scrolls.empty()) << "what scrolled before the clear no longer matters";
  EXPECT_TRUE(take_changes(s).empty()) << "the journal was handed over";

  // With the window at 5 to 24 a clear leaves rows 1 to 4 alone. Journalling it as cleared would
  // tell the renderer to blank them as well.
  set_text_window(s, 5, 24);
  clear_screen(s);
  EXPECT_FALSE(take_changes(s).cleared) << "rows 1 to 4 keep what they show";
}

TEST(ConsoleState, ClearScreenBlanksTheWindowAndRow25Only) {
  ConsoleState s = full_window_screen();
  set_color(s, 2, 4);
  // Row 25 is blanked although it lies outside the window, and both areas take the colour current
  // at the clear. The cursor goes to the window's top row, not to row 1.
  clear_screen(s);
  EXPECT_EQ(rows(s, 1, 5), (std::vector<std::string>{"A", "B", "C", "D", ""}));
  EXPECT_EQ(row_text(s, 25), "");
  EXPECT_TRUE(row_in(s, 25, attribute_of(2, 4)));
  EXPECT_TRUE(row_in(s, 5, attribute_of(2, 4)));
  EXPECT_EQ(cursor(s), std::make_pair(5, 1));
}

TEST(ConsoleState, ColourWithOnlyABackgroundKeepsTheForeground) {
  ConsoleState s;
  set_color(s, 12, std::nullopt);
  // Zero is a colour that was given, not an absent argument; only nullopt keeps the old value.
  set_color(s, std::nullopt, 0);
  EXPECT_EQ(s.foreground, 12);
  EXPECT_EQ(s.background, 0);
  set_color(s, std::nullopt, 3);
  print_text(s, "x");
  EXPECT_EQ(s.at(1, 1).attribute, attribute_of(12, 3));
}

TEST(ConsoleState, AttributeFollowsTheDisplaysByte) {
  EXPECT_EQ(attribute_of(7, 0), 0x07);
  EXPECT_EQ(attribute_of(15, 0), 0x0F);
  // 30 is 16 + 14: the 14 goes into the low four bits and the 16 becomes the blink bit, 0x80.
  EXPECT_EQ(attribute_of(30, 0), 0x8E);   // blinking yellow
  EXPECT_EQ(attribute_of(3, 9), 0x13);    // background 9 shows as 1
  EXPECT_EQ(attribute_of(31, 15), 0xFF);
}

TEST(ConsoleState, OutOfRangeArgumentsAreIllegalFunctionCalls) {
  struct Bad {
    std::optional<int> fg, bg;
  };
  // Leaving out both colours is refused too, as is a value just past either range. Each case gets
  // a new state, so 0x07 afterwards means the call left the colour alone.
  for (Bad b : {Bad{std::nullopt, std::nullopt}, Bad{32, 0}, Bad{-1, 0}, Bad{7, 16}, Bad{std::nullopt, -1}}) {
    ConsoleState s;
    try {
      set_color(s, b.fg, b.bg);
      ADD_FAILURE() << "accepted " << b.fg.value_or(-99) << "," << b.bg.value_or(-99);
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), ErrorNumber::IllegalFunctionCall);
    }
    EXPECT_EQ(s.attribute(), 0x07) << "a refused call changed the colour";
  }
  // One case for each rule: the top must be at least 1, the bottom at most 25, and the top must
  // not lie below the bottom.
  for (auto [top, bottom] : {std::pair{0, 24}, {5, 26}, {10, 9}}) {
    ConsoleState s;
    EXPECT_THROW(set_text_window(s, top, bottom), RunError) << top << "," << bottom;
    EXPECT_EQ(s.window, (TextWindow{1, 24}));
  }
}

TEST(ConsoleState, TextWindowMovesTheCursorAndChangesNoCell) {
  ConsoleState s = full_window_screen();
  s.row = 10;
  s.column = 30;
  set_text_window(s, 25, 25);
  EXPECT_EQ(cursor(s), std::make_pair(25, 1));
  EXPECT_EQ(row_text(s, 25), "Y");
  // The text lands on row 25, then the line break scrolls a window of that single row and blanks
  // it. Row 24 is outside and keeps its 'X'.
  print_line(s, "bottom");  // a one-row window scrolls itself away
  EXPECT_EQ(row_text(s, 25), "");
  EXPECT_EQ(row_text(s, 24), "X");
}

// The control bytes, each from a fixed start: window rows 5 to 24, cursor at
// the given place, the byte printed alone.
struct ControlCase {
  const char* label;
  std::string text;
  std::pair<int, int> from;
  std::pair<int, int> to;
  std::string row_after;  // the text of the starting row afterwards
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.label; }

class ControlBytes : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlBytes, MoveTheCursorAsTheTableSays) {
  const ControlCase& c = GetParam();
  ConsoleState s;
  clear_screen(s);
  set_text_window(s, 5, 24);
  s.row = c.from.first;
  s.column = c.from.second;
  print_text(s, c.text);
  EXPECT_EQ(cursor(s), c.to);
  // Only the starting row's text is compared; where a case moves to another row, the cursor tells
  // how far the text went there.
  EXPECT_EQ(row_text(s, c.from.first), c.row_after);
}

// Tab stops are columns 9, 17 and so on to 81. A tab at column 1 writes eight blanks, so 'x' lands
// in column 9; "a" from column 8 ends on stop 9, and the tab goes on to 17. Bytes 28 and 29 cross
// row ends but stop at the window's edges. The bell literal is split because "\x07b" would read as
// one hex escape, and the glyph case gives a length because it contains a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlBytes,
    ::testing::Values(
        ControlCase{"tab_from_column_1", "\tx", {10, 1}, {10, 10}, "        x"},
        ControlCase{"tab_on_a_stop_writes_a_full_stop", "a\t", {10, 8}, {10, 17}, "       a"},
        ControlCase{"tab_near_the_end", "\t", {10, 79}, {10, 81}, ""},
        ControlCase{"lf_is_a_line_break", "ab\ncd", {10, 1}, {11, 3}, "ab"},
        ControlCase{"cr_is_a_line_break", "ab\rcd", {10, 1}, {11, 3}, "ab"},
        ControlCase{"11_goes_to_the_window_top", "ab\x0b", {10, 1}, {5, 1}, "ab"},
        ControlCase{"28_right", "\x1c", {10, 5}, {10, 6}, ""},
        ControlCase{"28_from_column_80_to_next_row", "\x1c", {10, 80}, {11, 1}, ""},
        ControlCase{"28_on_the_bottom_row_stays", "\x1c", {24, 80}, {24, 80}, ""},
        ControlCase{"29_left", "\x1d", {10, 5}, {10, 4}, ""},
        ControlCase{"29_from_column_1_to_row_above", "\x1d", {10, 1}, {9, 80}, ""},
        ControlCase{"29_on_the_top_row_stays", "\x1d", {5, 1}, {5, 1}, ""},
        ControlCase{"30_up", "\x1e", {10, 3}, {9, 3}, ""},
        ControlCase{"30_on_the_top_row_stays", "\x1e", {5, 3}, {5, 3}, ""},
        ControlCase{"31_down", "\x1f", {10, 3}, {11, 3}, ""},
        ControlCase{"31_on_the_bottom_row_stays", "\x1f", {24, 3}, {24, 3}, ""},
        ControlCase{"bell_shows_nothing", "a\x07" "b", {10, 1}, {10, 3}, "ab"},
        ControlCase{"esc_backspace_and_nul_are_glyphs", std::string("\x1b\x08\x00\x1a", 4), {10, 1}, {10, 5},
                    std::string("\x1b\x08\x00\x1a", 4)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConsoleState, FormFeedClearsAndBellIsRecorded) {
  ConsoleState s = full_window_screen();
  s.row = 10;
  // 'x' is written on row 10, then the form feed blanks the window and puts the cursor at row 5,
  // column 1, where 'y' lands. Row 4 keeps its 'D', and the recorded bell survives the clear.
  print_text(s, "\x07x\x0cy");
  EXPECT_EQ(s.changes.bells, 1);
  EXPECT_EQ(rows(s, 4, 6), (std::vector<std::string>{"D", "y", ""}));
  EXPECT_EQ(cursor(s), std::make_pair(5, 2));
}

TEST(ConsoleState, WriteDirectFollowsATerminal) {
  ConsoleState s;
  clear_screen(s);
  set_text_window(s, 5, 24);
  print_line(s, "Filtering. . . Please Wait!");
  // print_line has already left the cursor at row 6, column 1, so the leading CR LF leaves row 6
  // blank and the report stands on row 7.
  write_direct(s, "\r\nOut of string space in module KELVOR\r\n");
  EXPECT_EQ(rows(s, 5, 8),
            (std::vector<std::string>{"Filtering. . . Please Wait!", "", "Out of string space in module KELVOR", ""}));
  EXPECT_EQ(cursor(s), std::make_pair(8, 1));

  // No fit rule, a wrap after column 80, a CR that only returns, a scroll
  // at the window's bottom.
  s.row = 24;
  s.column = 75;
  // Columns 75 to 80 take "012345"; the wrap scrolls once and "6789" starts row 24. CR returns to
  // column 1, "AB" covers "67", and LF scrolls again. The pieces end on rows 22 and 23, with both
  // scrolls in one record.
  write_direct(s, "0123456789\rAB\n");
  EXPECT_EQ(rows(s, 22, 24), (std::vector<std::string>{std::string(74, ' ') + "012345", "AB89", ""}));
  EXPECT_EQ(cursor(s), std::make_pair(24, 1));
  ASSERT_EQ(s.changes.scrolls.size(), 1u);
  EXPECT_EQ(s.changes.scrolls.back(), (ScrollRecord{5, 24, 0x07, 2}));
}

}  // namespace
}  // namespace kelvor

/*
 * Models the text screen as cells, a cursor, a colour and a text window, and records scrolls, full
 * clears and bells for the renderer. Printed text passes through write_text, which applies the fit
 * rule, then put_byte, which acts on control bytes, then put_glyph, which writes a cell.
 * write_direct reads control bytes in its own way but shares put_glyph and line_break. Cell writes
 * are not recorded, so a renderer needs the state as well as what take_changes returns. Rows and
 * columns count from 1, and column 81 means a full row whose wrap is still to come.
 */
#include "console/console_state.h"

#include <algorithm>
#include <utility>

#include "base/run_error.h"

namespace kelvor {

namespace {

void fill_row(ConsoleState& state, int row, Attribute attribute) {
  for (Cell& cell : state.cells[row - 1]) cell = Cell{' ', attribute};
}

void scroll_window(ConsoleState& state) {
  const TextWindow w = state.window;
  // Runs from the top down, so each row is read before it is overwritten. In a window of rows 3 to
  // 5, row 3 takes row 4, row 4 takes row 5, and row 5 is blanked.
  for (int r = w.top; r < w.bottom; ++r) state.cells[r - 1] = state.cells[r];
  const Attribute fill = state.attribute();
  fill_row(state, w.bottom, fill);

  std::vector<ScrollRecord>& scrolls = state.changes.scrolls;
  // Ten line breaks in a row at the bottom leave one record with a count of 10. Another window or
  // fill starts a new record, which keeps the scrolls in order.
  if (!scrolls.empty() && scrolls.back().top == w.top && scrolls.back().bottom == w.bottom &&
      scrolls.back().fill == fill) {
    ++scrolls.back().count;
  } else {
    scrolls.push_back(ScrollRecord{w.top, w.bottom, fill, 1});
  }
}

void line_break(ConsoleState& state) {
  state.column = 1;
  if (state.row >= state.window.bottom) {
    scroll_window(state);
  } else {
    ++state.row;
  }
}

void put_glyph(ConsoleState& state, std::uint8_t byte) {
  // The wrap waits for the next glyph, so print_line with exactly 80 characters moves down one
  // row, not two.
  if (state.column > kScreenColumns) line_break(state);
  state.at(state.row, state.column) = Cell{byte, state.attribute()};
  ++state.column;
}

void put_byte(ConsoleState& state, std::uint8_t byte) {
  const TextWindow w = state.window;
  switch (byte) {
    case 7:
      sound_bell(state);
      break;
    case 9:
      // Writes at least one space and stops at columns 9, 17 and so on: from column 3 six spaces,
      // from column 9 eight.
      do {
        put_glyph(state, ' ');
      } while ((state.column - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      line_break(state);
      break;
    case 11:
      state.row = w.top;
      state.column = 1;
      break;
    case 12:
      clear_screen(state);
      break;
    case 28:
      // Moves right without writing. At the end of the window's last row the cursor stays, as this
      // byte never scrolls.
      if (state.column < kScreenColumns) {
        ++state.column;
      } else if (state.row < w.bottom) {
        ++state.row;
        state.column = 1;
      }
      break;
    case 29:
      if (state.column > 1) {
        // From 81 the visible cursor is already on column 80; one left is 79.
        state.column = state.column > kScreenColumns ? kScreenColumns - 1 : state.column - 1;
      } else if (state.row > w.top) {
        --state.row;
        state.column = kScreenColumns;
      }
      break;
    case 30:
      if (state.row > w.top) --state.row;
      break;
    case 31:
      if (state.row < w.bottom) ++state.row;
      break;
    default:
      put_glyph(state, byte);
      break;
  }
}

void write_text(ConsoleState& state, std::string_view text) {
  // At column 70 there is room for 11 bytes, so a text of 12 starts on the next row. Control bytes
  // count towards the length too.
  const std::size_t room = static_cast<std::size_t>(kScreenColumns + 1 - state.column);
  if (text.size() > room && state.column != 1) line_break(state);
  for (char c : text) put_byte(state, static_cast<std::uint8_t>(c));
}

}  // namespace

Attribute attribute_of(int foreground, int background) {
  // Foreground 20 on background 1 gives 4, 0x10 and 0x80, so 0x94. Only three background bits are
  // kept: 9 is stored as 1.
  return static_cast<Attribute>((foreground & 0x0F) | ((background & 0x07) << 4) | (foreground >= 16 ? 0x80 : 0));
}

void set_color(ConsoleState& state, std::optional<int> foreground, std::optional<int> background) {
  // All checks come before the first assignment, so a refused call leaves both colours as they
  // were.
  if (!foreground && !background) throw RunError(ErrorNumber::IllegalFunctionCall);
  if (foreground && (*foreground < 0 || *foreground > 31)) throw RunError(ErrorNumber::IllegalFunctionCall);
  if (background && (*background < 0 || *background > 15)) throw RunError(ErrorNumber::IllegalFunctionCall);
  if (foreground) state.foreground = *foreground;
  if (background) state.background = *background;
}

void clear_screen(ConsoleState& state) {
  const Attribute a = state.attribute();
  for (int r = state.window.top; r <= state.window.bottom; ++r) fill_row(state, r, a);
  // The bottom row of the screen is blanked even when the window ends above it.
  fill_row(state, kScreenRows, a);
  // Only a clear with the default window is recorded as one. Scrolls recorded before it are
  // dropped, since the rows they moved are now blank.
  if (state.window == TextWindow{}) {
    state.changes.cleared = true;
    state.changes.clear_fill = a;
    state.changes.scrolls.clear();
  }
  state.row = state.window.top;
  state.column = 1;
}

void check_text_window(int top, int bottom) {
  if (top < 1 || bottom > kScreenRows || top > bottom) throw RunError(ErrorNumber::IllegalFunctionCall);
}

void set_text_window(ConsoleState& state, int top, int bottom) {
  check_text_window(top, bottom);
  state.window = TextWindow{top, bottom};
  state.row = top;
  state.column = 1;
}

void print_line(ConsoleState& state, std::string_view text) {
  write_text(state, text);
  line_break(state);
}

void print_text(ConsoleState& state, std::string_view text) { write_text(state, text); }

void sound_bell(ConsoleState& state) { ++state.changes.bells; }

void write_direct(ConsoleState& state, std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case 7:
        sound_bell(state);
        break;
      case 8:
        // From column 81 this goes to 79, as the visible cursor is already on 80.
        if (state.column > 1) state.column = std::min(state.column, kScreenColumns) - 1;
        break;
      case 9:
        // Moves without writing, unlike the tab in put_byte: column 3 goes to 9, and column 75
        // would go to 81 but stops at 80.
        if (state.column < kScreenColumns) state.column = std::min(((state.column - 1) / 8 + 1) * 8 + 1, kScreenColumns);
        break;
      case 10:
        line_break(state);
        break;
      case 13:
        // Stays on the row, so CR LF moves down once here, while put_byte breaks the line for each
        // of the two.
        state.column = 1;
        break;
      default:
        put_glyph(state, byte);
        break;
    }
  }
}

ConsoleChanges take_changes(ConsoleState& state) { return std::exchange(state.changes, ConsoleChanges{}); }

std::string row_text(const ConsoleState& state, int row) {
  std::string text;
  for (const Cell& cell : state.cells[row - 1]) text.push_back(static_cast<char>(cell.byte));
  // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace kelvor

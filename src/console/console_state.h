#pragma once

// The console as pure data: 25 rows of 80 cells, the current colour, the
// cursor and the text window, and the six operations that change them. No I/O
// happens here; the renderer reads the cells and the change journal and brings
// a terminal up to date.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The display's attribute byte: foreground low four bits, background three
// bits above them, 128 for blinking.
using Attribute = std::uint8_t;

Attribute attribute_of(int foreground, int background);
inline int attribute_foreground(Attribute a) { return a & 0x0F; }
inline int attribute_background(Attribute a) { return (a >> 4) & 0x07; }
inline bool attribute_blinks(Attribute a) { return (a & 0x80) != 0; }

struct Cell {
  std::uint8_t byte = ' ';
  Attribute attribute = 7;

  friend bool operator==(const Cell&, const Cell&) = default;
};

struct TextWindow {
  int top = 1;
  int bottom = 24;

  friend bool operator==(const TextWindow&, const TextWindow&) = default;
};

// One or more scrolls of the same rows by one row each, with the blank rows
// in `fill`. Kept so a terminal can scroll too instead of repainting.
struct ScrollRecord {
  int top = 1;
  int bottom = 24;
  Attribute fill = 7;
  int count = 1;

  friend bool operator==(const ScrollRecord&, const ScrollRecord&) = default;
};

// What happened since the renderer last looked, beyond what the cells show.
struct ConsoleChanges {
  // Every cell was cleared (the window at its initial rows), in `clear_fill`.
  // Scrolls from before it are dropped: they no longer matter.
  bool cleared = false;
  Attribute clear_fill = 7;
  std::vector<ScrollRecord> scrolls;
  int bells = 0;

  bool empty() const { return !cleared && scrolls.empty() && bells == 0; }
};

struct ConsoleState {
  // cells[row - 1][column - 1]
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int foreground = 7;  // 0 to 31; 16 and up blink
  int background = 0;  // 0 to 15; 8 and up show as 8 less
  int row = 1;         // 1 to 25
  int column = 1;      // 1 to 81; 81: column 80 has just been written
  TextWindow window;
  ConsoleChanges changes;

  Cell& at(int r, int c) { return cells[r - 1][c - 1]; }
  const Cell& at(int r, int c) const { return cells[r - 1][c - 1]; }
  Attribute attribute() const { return attribute_of(foreground, background); }
};

// The six console operations on the model. Out-of-range arguments raise
// RunError(IllegalFunctionCall).
void set_color(ConsoleState& state, std::optional<int> foreground, std::optional<int> background);
void clear_screen(ConsoleState& state);
void set_text_window(ConsoleState& state, int top, int bottom);
// The argument check of set_text_window alone.
void check_text_window(int top, int bottom);
void print_line(ConsoleState& state, std::string_view text);
void print_text(ConsoleState& state, std::string_view text);
// Only recorded: the bell has no cell and no cursor.
void sound_bell(ConsoleState& state);

// Bytes written past the console, as a terminal takes them: CR to column 1,
// LF to column 1 of the next row (a tty's usual output translation), both
// scrolling the window at its bottom; 7 the bell, 8 one column left, 9 to the
// next tab stop without writing; every other byte into the cell at the cursor
// in the current colour, after a line break when the row is full. No fit rule.
void write_direct(ConsoleState& state, std::string_view bytes);

// Hands the change journal over and starts an empty one.
ConsoleChanges take_changes(ConsoleState& state);

// For tests and dumps: a row's bytes with trailing blanks removed.
std::string row_text(const ConsoleState& state, int row);

}  // namespace kelvor

#pragma once

// Turns the console model into bytes for a terminal that understands the
// usual VT100/ECMA-48 controls (CUP, EL, ECH, SGR, DECSTBM). It remembers what
// the terminal shows (cells, cursor, colour, scroll region) and sends only the
// difference. The screen is the terminal's top-left 80x25: on a larger
// terminal nothing outside it is written, on a smaller one only what fits.
// It produces bytes and does no I/O itself.

#include <array>
#include <string>

#include "console/console_state.h"
#include "platform/terminal.h"

namespace kelvor {

class Renderer {
 public:
  Renderer(TerminalSize size, bool truecolor);

  TerminalSize size() const { return size_; }
  // A new size: what the terminal shows is no longer known.
  void resize(TerminalSize size);
  // Forget what the terminal shows; the next render repaints every cell.
  void invalidate();

  // The bytes that bring the terminal to what `state` holds. Takes the
  // model's change journal (scrolls become scroll-region scrolls where the
  // terminal allows; bells become byte 7, sent first).
  std::string render(ConsoleState& state);

  // The end of the run: scroll region back to the whole terminal, cursor
  // right after the last character written, colours back to the terminal's
  // default. Nothing is cleared. Empty when nothing was ever drawn.
  std::string finish(const ConsoleState& state);

 private:
  struct Shown {
    Cell cell;
    bool known = false;
  };
  enum class Region { Whole, Set, Unknown };

  void apply_scroll(const ScrollRecord& scroll);
  void paint_row(const ConsoleState& state, int row);
  void place_cursor(const ConsoleState& state);
  void move_to(int row, int column);
  bool can_line_feed_from(int row) const;
  void set_region(int top, int bottom);
  void use_colour(int foreground, int background, bool blink);
  void use_attribute(Attribute attribute);
  void use_blank(Attribute attribute);
  void put_cell(int row, int column, const Cell& cell);
  bool shows(int row, int column, const Cell& cell) const;

  TerminalSize size_;
  bool truecolor_;
  int rows_ = kScreenRows;        // visible rows of the screen
  int columns_ = kScreenColumns;  // visible columns of the screen
  std::array<std::array<Shown, kScreenColumns>, kScreenRows> shown_{};

  bool drawn_ = false;
  bool cursor_known_ = false;
  bool wrap_pending_ = false;  // the terminal's last column was just written
  int cursor_row_ = 1;
  int cursor_column_ = 1;

  bool colour_known_ = false;
  int foreground_ = 7;  // 0 to 15
  int background_ = 0;  // 0 to 7
  bool blink_ = false;

  Region region_ = Region::Whole;
  int region_top_ = 1;
  int region_bottom_ = 1;

  std::string out_;
};

// The SGR sequence that sets a cell's colour from any previous state.
std::string sgr_for(Attribute attribute, bool truecolor);

// Clears the top-left 80x25 of a terminal whose size is not known (the
// controlling terminal while standard output is redirected): every cell of
// rows 1 to 25 up to column 80 blank in `fill`, cursor home, colours reset.
std::string region_clear_bytes(Attribute fill, bool truecolor);

}  // namespace kelvor

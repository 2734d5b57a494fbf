#pragma once

// Turns the console model into bytes for a terminal that understands the
// usual VT100/ECMA-48 controls (CUP, ED, EL, ECH, SGR, DECSTBM). It remembers
// what the terminal shows (cells, cursor, colour, scroll region) and sends
// only the difference.
//
// The screen sits at the terminal's top left. A clear of the whole screen
// clears the whole terminal, so on a larger terminal everything outside the
// 80x25 is blank from then on. A terminal with fewer rows shows a view: the
// rows up to the cursor's, as many as fit, so the cursor is always on screen;
// columns past the terminal's right edge are not shown. The model itself is
// never changed here, and no I/O is done.

#include <array>
#include <optional>
#include <string>

#include "console/console_state.h"
#include "console/terminal_style.h"
#include "platform/terminal.h"

namespace kelvor {

class Renderer {
 public:
  Renderer(TerminalSize size, RenderStyle style);

  TerminalSize size() const { return size_; }
  RenderStyle style() const { return style_; }
  // A new size: what the terminal shows is no longer known. Once the screen
  // has been cleared, the next render clears the whole terminal again.
  void resize(TerminalSize size);
  // Forget what the terminal shows; the next render repaints every cell.
  void invalidate();

  // The model row shown on the terminal's first row.
  int view_top() const { return view_top_; }

  // The bytes that bring the terminal to what `state` holds, given what
  // changed since the last render beyond the cells (clears and scrolls become
  // the terminal's own where it allows; bells become byte 7, sent first).
  // The first render first undoes what an earlier program may have left set:
  // scroll region, origin mode, insert mode, autowrap off, a hidden cursor,
  // colours.
  std::string render(const ConsoleState& state, const ConsoleChanges& changes);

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

  int view_for(const ConsoleState& state) const;
  Attribute visible(Attribute attribute) const;
  Cell visible(const Cell& cell) const;
  bool visible_cells_blank(Attribute fill) const;
  bool outside_scrolls_clean(Attribute fill) const;
  void clear_terminal(Attribute fill);
  void apply_scroll(const ScrollRecord& scroll);
  void move_view(int top);
  void paint_row(const ConsoleState& state, int row);
  void place_cursor(const ConsoleState& state);
  void move_to(int row, int column);
  void forget_cursor() { cursor_ = Cursor::Unknown; }
  bool can_line_feed_from(int row) const;
  void set_region(int top, int bottom);
  void use_colour(int foreground, int background, bool blink);
  void use_attribute(Attribute attribute);
  void use_blank(Attribute attribute);
  void put_cell(int row, int column, const Cell& cell);
  bool shows(int row, int column, const Cell& cell) const;

  TerminalSize size_;
  RenderStyle style_;
  int rows_ = kScreenRows;        // terminal rows that show the screen
  int columns_ = kScreenColumns;  // terminal columns that show the screen
  int view_top_ = 1;
  // Indexed by terminal row and column.
  std::array<std::array<Shown, kScreenColumns>, kScreenRows> shown_{};

  // The screen's life on the terminal: nothing sent yet (the first render
  // resets what an earlier program left set); drawn; cleared at least once;
  // or cleared and resized since, so the next render clears the whole
  // terminal again.
  enum class Screen { Untouched, Drawn, Cleared, ClearDue };
  Screen screen_ = Screen::Untouched;
  // The background the last clear of the whole terminal left, for the clear
  // a resize makes due.
  int cleared_background_ = 0;
  // Everything right of column 80 and below row 25 is blank on this
  // background (the last terminal clear's), until a resize.
  std::optional<int> outside_blank_on_;

  // Where the terminal's cursor is: not known (after DECSTBM, which homes
  // it, or before anything was sent), at a cell, or at the right edge with
  // the terminal's wrap deferred (the last column was just written).
  enum class Cursor { Unknown, At, WrapPending };
  Cursor cursor_ = Cursor::Unknown;
  int cursor_row_ = 1;
  int cursor_column_ = 1;

  // The colours the terminal writes in, once set.
  struct Pen {
    int foreground = 7;  // 0 to 15
    int background = 0;  // 0 to 7
    bool blink = false;
  };
  std::optional<Pen> pen_;

  Region region_ = Region::Unknown;
  int region_top_ = 1;
  int region_bottom_ = 1;

  std::string out_;
};

// What a signal that ends the run sends before the process goes, whatever
// was drawn: the scroll region back to the whole terminal with the cursor
// kept where it is, and the terminal's default colours.
constexpr std::string_view signal_restore_bytes() { return "\x1b" "7\x1b[r\x1b" "8\x1b[0m"; }

}  // namespace kelvor

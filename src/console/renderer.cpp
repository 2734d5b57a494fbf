#include "console/renderer.h"

#include <algorithm>
#include <utility>


namespace kelvor {

namespace {

// Fewer dirty cells than this at the end of a row are cheaper to overwrite
// than to erase.
constexpr int kEraseThreshold = 6;
// Clean cells between two changes shorter than this are resent rather than
// jumped over.
constexpr int kGapToResend = 4;

// What an earlier program may have left set and the drawing relies on: the
// scroll region (DECSTBM, which also homes the cursor), origin mode off,
// replace rather than insert, autowrap on, and a cursor that shows.
constexpr std::string_view kTerminalReset = "\x1b[r\x1b[?6l\x1b[4l\x1b[?7;25h";

bool is_blank(const Cell& cell) { return cell.byte == ' ' || cell.byte == 0; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

Renderer::Renderer(TerminalSize size, RenderStyle style) : style_(style) { resize(size); }

void Renderer::resize(TerminalSize size) {
  size_ = TerminalSize{std::max(size.rows, 1), std::max(size.columns, 1)};
  rows_ = std::min(size_.rows, kScreenRows);
  columns_ = std::min(size_.columns, kScreenColumns);
  if (region_ != Region::Whole) region_ = Region::Unknown;
  outside_blank_on_.reset();
  if (screen_ == Screen::Cleared) screen_ = Screen::ClearDue;
  invalidate();
}

void Renderer::invalidate() {
  for (auto& row : shown_) row.fill(Shown{});
  forget_cursor();
  pen_.reset();
}

int Renderer::view_for(const ConsoleState& state) const {
  return state.row <= rows_ ? 1 : state.row - rows_ + 1;
}

Attribute Renderer::visible(Attribute a) const { return visible_attribute(a, style_.colour); }

Cell Renderer::visible(const Cell& cell) const { return Cell{cell.byte, visible(cell.attribute)}; }

std::string Renderer::render(const ConsoleState& state, const ConsoleChanges& changes) {
  out_.clear();
  out_.append(static_cast<std::size_t>(changes.bells), '\a');
  if (screen_ == Screen::Untouched) {
    out_ += kTerminalReset;
    region_ = Region::Whole;
    forget_cursor();
  }
  const bool clear_due = screen_ == Screen::ClearDue;
  if (changes.cleared || clear_due) {
    const Attribute fill = visible(changes.cleared ? changes.clear_fill : Attribute(cleared_background_ << 4));
    const bool inside = size_.rows <= kScreenRows && size_.columns <= kScreenColumns;
    const bool outside_blank = inside || outside_blank_on_ == attribute_background(fill);
    if (clear_due || !outside_blank || !visible_cells_blank(fill)) clear_terminal(fill);
    screen_ = Screen::Cleared;
  } else {
    // Scrolls after a clear move blanks on the terminal: repainting is enough.
    for (const ScrollRecord& scroll : changes.scrolls) apply_scroll(scroll);
  }
  move_view(view_for(state));
  for (int r = 1; r <= rows_; ++r) paint_row(state, r);
  place_cursor(state);
  if (screen_ == Screen::Untouched) screen_ = Screen::Drawn;
  return std::move(out_);
}

std::string Renderer::finish(const ConsoleState& state) {
  out_.clear();
  if (screen_ == Screen::Untouched) return {};
  if (region_ != Region::Whole) {
    out_ += "\x1b[r";
    region_ = Region::Whole;
    forget_cursor();  // DECSTBM homes the cursor
  }
  place_cursor(state);
  out_ += "\x1b[0m";
  pen_.reset();
  return std::move(out_);
}

bool Renderer::visible_cells_blank(Attribute fill) const {
  const Cell blank{' ', fill};
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= columns_; ++c) {
      if (!shows(r, c, blank)) return false;
    }
  }
  return true;
}

void Renderer::clear_terminal(Attribute fill) {
  use_blank(fill);  // ED blanks in the current background
  out_ += "\x1b[2J";
  for (auto& row : shown_) row.fill(Shown{Cell{' ', fill}, true});
  cleared_background_ = attribute_background(fill);
  outside_blank_on_ = cleared_background_;
}

bool Renderer::outside_scrolls_clean(Attribute fill) const {
  // Scrolling moves whole terminal rows, so on a wider terminal what lies
  // right of column 80 moves too: harmless only while it is all blank in the
  // background the new rows get.
  if (size_.columns <= kScreenColumns) return true;
  return outside_blank_on_ == attribute_background(fill);
}

void Renderer::apply_scroll(const ScrollRecord& record) {
  const Attribute fill = visible(record.fill);
  if (!outside_scrolls_clean(fill)) return;
  // Model rows to terminal rows; the part of the window the view shows.
  const int top = std::max(record.top - view_top_ + 1, 1);
  const int bottom = std::min(record.bottom - view_top_ + 1, rows_);
  if (top >= bottom) return;  // one visible row or none: repainting is enough
  const int count = std::min(record.count, bottom - top + 1);

  set_region(top, bottom);
  move_to(bottom, 1);
  use_blank(fill);  // the new rows take the current background
  out_.append(static_cast<std::size_t>(count), '\n');

  for (int r = top; r <= bottom - count; ++r) shown_[r - 1] = shown_[r - 1 + count];
  for (int r = bottom - count + 1; r <= bottom; ++r) shown_[r - 1].fill(Shown{Cell{' ', fill}, true});
}

void Renderer::move_view(int top) {
  const int by = top - view_top_;
  view_top_ = top;
  if (by <= 0 || by >= rows_ || !pen_) return;
  // The view moves down: scroll the terminal up so the rows still in view
  // need no repainting (and the ones leaving go to its scrollback).
  const Attribute fill = visible(static_cast<Attribute>(pen_->background << 4));
  if (!outside_scrolls_clean(fill)) return;
  if (!(region_ == Region::Whole || (region_ == Region::Set && region_top_ == 1 && region_bottom_ == size_.rows))) {
    out_ += "\x1b[r";
    region_ = Region::Whole;
    forget_cursor();  // DECSTBM homes the cursor
  }
  move_to(size_.rows, 1);
  out_.append(static_cast<std::size_t>(by), '\n');
  for (int r = 1; r <= rows_ - by; ++r) shown_[r - 1] = shown_[r - 1 + by];
  for (int r = rows_ - by + 1; r <= rows_; ++r) shown_[r - 1].fill(Shown{Cell{' ', fill}, true});
}

bool Renderer::shows(int row, int column, const Cell& cell) const {
  const Shown& s = shown_[row - 1][column - 1];
  if (!s.known) return false;
  if (attribute_background(s.cell.attribute) != attribute_background(cell.attribute)) return false;
  if (is_blank(s.cell) && is_blank(cell)) return true;
  return s.cell == cell;
}

void Renderer::paint_row(const ConsoleState& state, int row) {
  const int model_row = view_top_ + row - 1;
  auto cell_at = [&](int c) { return visible(state.at(model_row, c)); };
  auto dirty = [&](int c) { return !shows(row, c, cell_at(c)); };

  int first_dirty = 0;
  for (int c = 1; c <= columns_ && first_dirty == 0; ++c) {
    if (dirty(c)) first_dirty = c;
  }
  if (first_dirty == 0) return;

  // The blank run at the end of the model row, all on one background.
  const Cell last = cell_at(kScreenColumns);
  int tail = kScreenColumns + 1;
  if (is_blank(last)) {
    const int bg = attribute_background(last.attribute);
    while (tail > 1 && is_blank(cell_at(tail - 1)) && attribute_background(cell_at(tail - 1).attribute) == bg) {
      --tail;
    }
  }
  if (tail <= columns_) {
    int dirty_in_tail = 0;
    for (int c = tail; c <= columns_; ++c) dirty_in_tail += dirty(c) ? 1 : 0;
    if (dirty_in_tail >= kEraseThreshold) {
      move_to(row, tail);
      use_blank(last.attribute);
      // EL runs to the terminal's right edge: fine inside the screen, and
      // past it while what lies there is blank on this background anyway.
      if (outside_scrolls_clean(last.attribute)) {
        out_ += "\x1b[K";
      } else {
        out_ += "\x1b[";
        append_number(out_, kScreenColumns + 1 - tail);
        out_ += 'X';
      }
      for (int c = tail; c <= columns_; ++c) shown_[row - 1][c - 1] = Shown{Cell{' ', last.attribute}, true};
    }
  }

  int c = first_dirty;
  while (c <= columns_) {
    if (!dirty(c)) {
      ++c;
      continue;
    }
    int end = c;
    for (int j = c + 1, gap = 0; j <= columns_; ++j) {
      if (dirty(j)) {
        end = j;
        gap = 0;
      } else if (++gap >= kGapToResend) {
        break;
      }
    }
    move_to(row, c);
    for (int j = c; j <= end; ++j) put_cell(row, j, cell_at(j));
    c = end + 1;
  }
}

void Renderer::put_cell(int row, int column, const Cell& cell) {
  if (is_blank(cell)) {
    use_blank(cell.attribute);
    out_ += ' ';
  } else {
    use_attribute(cell.attribute);
    append_glyph(out_, cell.byte, style_.utf8);
  }
  shown_[row - 1][column - 1] = Shown{cell, true};
  if (column >= size_.columns) {
    cursor_column_ = size_.columns;
    cursor_ = Cursor::WrapPending;
  } else {
    cursor_column_ = column + 1;
  }
}

void Renderer::place_cursor(const ConsoleState& state) {
  const int row = std::clamp(state.row - view_top_ + 1, 1, rows_);
  if (state.column <= kScreenColumns) {
    move_to(row, std::min(state.column, columns_));
  } else if (size_.columns > kScreenColumns) {
    move_to(row, kScreenColumns + 1);
  } else if (size_.columns == kScreenColumns) {
    // Column 81: the terminal's own deferred wrap is the same state, reached
    // by writing column 80 again.
    if (!(cursor_ == Cursor::WrapPending && cursor_row_ == row)) {
      move_to(row, kScreenColumns);
      put_cell(row, kScreenColumns, visible(state.at(view_top_ + row - 1, kScreenColumns)));
    }
  } else {
    move_to(row, columns_);
  }
}

bool Renderer::can_line_feed_from(int row) const {
  if (row >= size_.rows) return false;
  if (region_ == Region::Unknown) return false;
  return !(region_ == Region::Set && row == region_bottom_);
}

void Renderer::move_to(int row, int column) {
  const bool known = cursor_ != Cursor::Unknown;
  if (cursor_ == Cursor::At && cursor_row_ == row && cursor_column_ == column) return;
  if (known && column == 1 && cursor_row_ == row) {
    out_ += '\r';
  } else if (known && column == 1 && row == cursor_row_ + 1 && can_line_feed_from(cursor_row_)) {
    out_ += "\r\n";
  } else if (cursor_ == Cursor::At && cursor_row_ == row && column > cursor_column_) {
    out_ += "\x1b[";
    if (column - cursor_column_ > 1) append_number(out_, column - cursor_column_);
    out_ += 'C';
  } else {
    out_ += "\x1b[";
    if (row != 1 || column != 1) append_number(out_, row);
    if (column != 1) {
      out_ += ';';
      append_number(out_, column);
    }
    out_ += 'H';
  }
  cursor_ = Cursor::At;
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::set_region(int top, int bottom) {
  if (region_ == Region::Set && region_top_ == top && region_bottom_ == bottom) return;
  out_ += "\x1b[";
  append_number(out_, top);
  out_ += ';';
  append_number(out_, bottom);
  out_ += 'r';
  region_ = Region::Set;
  region_top_ = top;
  region_bottom_ = bottom;
  forget_cursor();  // DECSTBM homes the cursor
}

void Renderer::use_colour(int foreground, int background, bool blink) {
  if (style_.colour == ColourMode::None) {
    if (!pen_) {
      out_ += blink ? "\x1b[0;5m" : "\x1b[0m";
    } else if (blink != pen_->blink) {
      out_ += blink ? "\x1b[5m" : "\x1b[25m";
    }
    pen_ = Pen{0, 0, blink};
    return;
  }
  std::string params;
  auto add = [&params](auto&& append) {
    if (!params.empty()) params += ';';
    append(params);
  };
  if (!pen_) {
    params = "0";
    add([&](std::string& p) { append_foreground(p, foreground, style_.colour); });
    add([&](std::string& p) { append_background(p, background, style_.colour); });
    if (blink) add([](std::string& p) { p += '5'; });
  } else {
    if (foreground != pen_->foreground) add([&](std::string& p) { append_foreground(p, foreground, style_.colour); });
    if (background != pen_->background) add([&](std::string& p) { append_background(p, background, style_.colour); });
    if (blink != pen_->blink) add([&](std::string& p) { p += blink ? "5" : "25"; });
  }
  if (!params.empty()) {
    out_ += "\x1b[";
    out_ += params;
    out_ += 'm';
  }
  pen_ = Pen{foreground, background, blink};
}

void Renderer::use_attribute(Attribute a) {
  use_colour(attribute_foreground(a), attribute_background(a), attribute_blinks(a));
}

void Renderer::use_blank(Attribute a) {
  // A blank shows only its background; keep whatever foreground is set.
  if (pen_) {
    use_colour(pen_->foreground, attribute_background(a), pen_->blink);
  } else {
    use_attribute(a);
  }
}

}  // namespace kelvor

#include "view/caller_terminal.h"

#include <algorithm>

namespace kelvor {

namespace {

constexpr Cell kBlank{' ', 7};
// ANSI colour numbers (30-37, 40-47) in the IBM order of the attribute.
constexpr int kIbmIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

CallerRow blank_row(Attribute attribute) {
  CallerRow row;
  row.fill(Cell{' ', attribute});
  return row;
}

}  // namespace

CallerTerminal::CallerTerminal(WrapMode wrap) : wrap_(wrap) {}

Attribute CallerTerminal::attribute() const {
  int foreground = reverse_ ? background_ : foreground_;
  const int background = reverse_ ? foreground_ : background_;
  if (bold_) foreground |= 8;
  return static_cast<Attribute>(foreground | (background << 4) | (blink_ ? 0x80 : 0));
}

void CallerTerminal::feed(std::string_view bytes) {
  if (cut_ != CutReason::None) return;
  const std::uint64_t room = kCallerInputLimit - input_;
  const bool too_long = bytes.size() > room;
  if (too_long) bytes = bytes.substr(0, static_cast<std::size_t>(room));
  input_ += bytes.size();
  for (const char c : bytes) {
    take(static_cast<std::uint8_t>(c));
    if (cut_ != CutReason::None) return;
  }
  if (too_long) cut_here(CutReason::Input);
}

void CallerTerminal::finish() {
  if (cut_ != CutReason::None) return;
  if (held_count_ == 2) {
    pause_at_end_ = true;
    held_count_ = 0;
  } else {
    release_held();
  }
}

void CallerTerminal::take(std::uint8_t byte) {
  if (held_count_ > 0) {
    if (held_count_ == 1 && byte == 16) {
      held_count_ = 2;
      return;
    }
    release_held();
    if (cut_ != CutReason::None) return;
  }
  const std::uint16_t before = recent_;
  recent_ = static_cast<std::uint16_t>((recent_ << 8) | byte);
  switch (parser_.take(byte)) {
    case SequenceParser::Event::None:
    case SequenceParser::Event::Dropped: return;
    case SequenceParser::Event::Sequence: run_sequence(parser_.sequence()); return;
    case SequenceParser::Event::Byte: break;
  }
  if (byte == 19 && before == 0x0D0A) {
    held_count_ = 1;
    return;
  }
  take_text(byte);
}

void CallerTerminal::take_text(std::uint8_t byte) {
  switch (byte) {
    case 2:
    case 3:
    case 7: return;  // the board's codes: abort off, Ctrl-B, the beep
    case 8:
      wrap_pending_ = false;
      column_ = std::max(column_ - 1, 1);
      return;
    case 9:
      wrap_pending_ = false;
      column_ = std::min((column_ - 1) / 8 * 8 + 9, kCallerColumns);
      return;
    case 10:
      line_feed();
      return;
    case 12:
      clear_all();
      return;
    case 13:
      wrap_pending_ = false;
      column_ = 1;
      return;
    default:
      put(byte);
  }
}

int CallerTerminal::screen_bottom() const { return std::max(kCallerScreenRows, deepest_); }

int CallerTerminal::screen_top() const { return screen_bottom() - kCallerScreenRows + 1; }

void CallerTerminal::run_sequence(const ControlSequence& sequence) {
  // None of ours has a marker or intermediate bytes.
  if (sequence.marker != 0 || sequence.unusual) return;
  const int count = sequence.param(0, 1);
  switch (sequence.final_byte) {
    case 'A':
      row_ = std::max(row_ - count, screen_top());
      break;
    case 'B':
      row_ = std::min(row_ + count, screen_bottom());
      break;
    case 'C':
      column_ = std::min(column_ + count, kCallerColumns);
      break;
    case 'D':
      column_ = std::max(column_ - count, 1);
      break;
    case 'H':
    case 'f':
      row_ = screen_top() + std::min(count, kCallerScreenRows) - 1;
      column_ = std::min(sequence.param(1, 1), kCallerColumns);
      break;
    case 's':
      // Kept as a place on the caller's screen, which may scroll meanwhile.
      saved_row_ = row_ - screen_top() + 1;
      saved_column_ = column_;
      return;
    case 'u':
      row_ = std::min(screen_top() + saved_row_ - 1, kCallerRowLimit + 1);
      column_ = saved_column_;
      break;
    case 'J':
      erase_display(sequence.param(0, 0));
      break;
    case 'K': {
      const int mode = sequence.param(0, 0);
      if (mode == 0) erase_cells(row_, column_, kCallerColumns);
      if (mode == 1) erase_cells(row_, 1, column_);
      if (mode == 2) erase_cells(row_, 1, kCallerColumns);
      break;
    }
    case 'm':
      select_graphic_rendition(sequence);
      return;
    default:
      return;  // shows nothing
  }
  // A cursor move or an erase ends a pending wrap; colours and the save
  // leave it as it was.
  wrap_pending_ = false;
}

void CallerTerminal::select_graphic_rendition(const ControlSequence& sequence) {
  // No parameter at all is a reset.
  const int count = std::max(sequence.count, 1);
  for (int i = 0; i < count; ++i) {
    const int p = sequence.params[static_cast<std::size_t>(i)];
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
      bold_ = blink_ = reverse_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p >= 30 && p <= 37) {
      foreground_ = kIbmIndex[p - 30];
    } else if (p == 39) {
      foreground_ = 7;
    } else if (p >= 40 && p <= 47) {
      background_ = kIbmIndex[p - 40];
    } else if (p == 49) {
      background_ = 0;
    }
  }
}

CallerRow* CallerTerminal::materialise(int row) {
  if (row > kCallerRowLimit) {
    cut_here(CutReason::Rows);
    return nullptr;
  }
  if (row > rows()) {
    if (!charge(static_cast<std::uint64_t>(row - rows()) * kCallerColumns)) return nullptr;
    rows_.resize(static_cast<std::size_t>(row), blank_row(kBlank.attribute));
  }
  return &rows_[static_cast<std::size_t>(row - 1)];
}

void CallerTerminal::put(std::uint8_t byte) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 1;
    line_feed();
  }
  if (!charge(1)) return;
  CallerRow* row = materialise(row_);
  if (row == nullptr) return;
  (*row)[static_cast<std::size_t>(column_ - 1)] = Cell{byte, attribute()};
  if (column_ < kCallerColumns) {
    ++column_;
  } else if (wrap_ == WrapMode::Deferred) {
    wrap_pending_ = true;
  } else {
    column_ = 1;
    line_feed();
  }
}

void CallerTerminal::line_feed() {
  wrap_pending_ = false;
  row_ = std::min(row_ + 1, kCallerRowLimit + 1);
  deepest_ = std::max(deepest_, row_);
}

void CallerTerminal::erase_cells(int row, int from, int to) {
  const Attribute fill = attribute();
  // Blanks on black over rows the art never reached change nothing.
  if (row > rows() && attribute_background(fill) == 0) return;
  if (!charge(static_cast<std::uint64_t>(to - from + 1))) return;
  CallerRow* cells = materialise(row);
  if (cells == nullptr) return;
  std::fill(cells->begin() + (from - 1), cells->begin() + to, Cell{' ', fill});
}

void CallerTerminal::erase_display(int mode) {
  const Attribute fill = attribute();
  if (mode == 2) {
    clear_all();
    return;
  }
  if (mode == 0) {
    erase_cells(row_, column_, kCallerColumns);
    if (attribute_background(fill) == 0) {
      if (rows() > row_) rows_.resize(static_cast<std::size_t>(row_));
    } else {
      for (int r = row_ + 1, last = screen_bottom(); r <= last && cut_ == CutReason::None; ++r) {
        erase_cells(r, 1, kCallerColumns);
      }
    }
  } else if (mode == 1) {
    for (int r = screen_top(); r < row_ && cut_ == CutReason::None; ++r) erase_cells(r, 1, kCallerColumns);
    erase_cells(row_, 1, column_);
  }
}

void CallerTerminal::clear_all() {
  // The whole picture goes and the cursor goes home, as the board's clear
  // does; in a colour, the caller's whole screen takes it.
  rows_.clear();
  deepest_ = 1;
  row_ = 1;
  column_ = 1;
  wrap_pending_ = false;
  if (attribute_background(attribute()) == 0) return;
  for (int r = 1; r <= kCallerScreenRows && cut_ == CutReason::None; ++r) erase_cells(r, 1, kCallerColumns);
}

bool CallerTerminal::charge(std::uint64_t cells) {
  work_ += cells;
  if (work_ <= kCallerWorkLimit) return true;
  cut_here(CutReason::Work);
  return false;
}

void CallerTerminal::cut_here(CutReason reason) {
  if (cut_ == CutReason::None) cut_ = reason;
  held_count_ = 0;
}

void CallerTerminal::release_held() {
  const int held = held_count_;
  held_count_ = 0;
  if (held >= 1) put(19);
  if (held >= 2 && cut_ == CutReason::None) put(16);
}

}  // namespace kelvor

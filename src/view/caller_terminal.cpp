#include "view/caller_terminal.h"

#include <algorithm>

namespace kelvor {

namespace {

// Rows the cursor jumped over are filled with this, whatever the pen is at that moment.
constexpr Cell kBlank{' ', 7};
constexpr std::uint8_t kEscape = 27;
// ANSI colour numbers (30-37, 40-47) in the IBM order of the attribute.
constexpr int kIbmIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The IBM palette as a VGA shows it, 0xRRGGBB.
constexpr std::uint32_t kIbmRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                       0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                       0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

CallerRow blank_row(Attribute attribute) {
  CallerRow row;
  row.fill(Cell{' ', attribute});
  return row;
}

// The palette colour (of the first `colours`) nearest to a 24-bit one.
int nearest_palette(TrueColour rgb, int colours) {
  // The mask on red drops the 0x01 that a TrueColour carries in its top byte.
  const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < colours; ++i) {
    const int dr = r - static_cast<int>(kIbmRgb[i] >> 16), dg = g - static_cast<int>((kIbmRgb[i] >> 8) & 0xFF),
              db = b - static_cast<int>(kIbmRgb[i] & 0xFF);
    // Weighted as the eye weighs the three.
    const long distance = 3L * dr * dr + 4L * dg * dg + 2L * db * db;
    // Strictly less, so of two equally near colours the lower number wins. For 255,0,0 colour 4
    // scores 3 * 85 * 85 = 21675 and colour 12 scores 6 * 85 * 85 = 43350, so 4 is taken.
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// A control sequence as text, as far as it went: ESC spelled out, its
// parameters as numbers.
std::string spelled(const ControlSequence& sequence, std::uint8_t final_byte) {
  std::string out = "ESC[";
  if (sequence.marker != 0) out += sequence.marker;
  for (int i = 0, count = std::min(sequence.count, ControlSequence::kMaxParams); i < count; ++i) {
    if (i > 0) out += ';';
    out += std::to_string(sequence.params[static_cast<std::size_t>(i)]);
  }
  // A final byte of 0 means the sequence never got one: ESC [ 1 broken off reads ESC[1.
  if (final_byte >= 0x20 && final_byte < 0x7F) out += static_cast<char>(final_byte);
  return out;
}

// A sequence that asks for what a caller's terminal is already: wrap at the
// right edge on (ESC [ ? 7 h, and ESC [ = 7 h as DOS wrote it), the cursor
// shown (ESC [ ? 25 h).
bool asks_for_what_is_so(const ControlSequence& sequence) {
  if (sequence.final_byte != 'h' || sequence.count != 1 || sequence.unusual) return false;
  const int mode = sequence.params[0];
  return (sequence.marker == '?' && (mode == 7 || mode == 25)) || (sequence.marker == '=' && mode == 7);
}

}  // namespace

CallerTerminal::CallerTerminal(WrapMode wrap) : wrap_(wrap) {}

Attribute CallerTerminal::attribute() const {
  // Where a 24-bit colour stands in for a palette one, its nearest; bold
  // brightens a palette foreground only.
  const int foreground = foreground_rgb_ != 0 ? foreground_nearest_ : foreground_ | (bold_ ? 8 : 0);
  const int background = background_rgb_ != 0 ? background_nearest_ : background_;
  int shown_foreground = foreground;
  int shown_background = background;
  if (reverse_) {
    shown_foreground = background | (bold_ && background_rgb_ == 0 ? 8 : 0);
    shown_background = foreground & 7;
  }
  return static_cast<Attribute>(shown_foreground | (shown_background << 4) | (blink_ ? 0x80 : 0));
}

void CallerTerminal::feed(std::string_view bytes) {
  if (cut_ != CutReason::None) return;
  // Cannot wrap below zero: each chunk is cut to the room left before its size is added to input_.
  const std::uint64_t room = kCallerInputLimit - input_;
  const bool too_long = bytes.size() > room;
  if (too_long) bytes = bytes.substr(0, static_cast<std::size_t>(room));
  input_ += bytes.size();
  const auto byte_at = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  for (std::size_t i = 0; i < bytes.size();) {
    // While a 19 is held back, even a plain glyph has to pass through take(), which must draw the
    // held bytes before it.
    if (byte_at(i) < 32 || held_count_ > 0 || parser_.in_sequence()) {
      take(byte_at(i++));
      if (cut_ != CutReason::None) return;
      continue;
    }
    // A run of glyphs outside any sequence goes straight to the cells: no
    // byte of it is a control, so take() would only put it.
    const std::size_t from = i;
    while (i < bytes.size() && byte_at(i) >= 32) {
      put(byte_at(i++));
      if (cut_ != CutReason::None) return;
    }
    taken_ += i - from;
    // Leaves recent_ and previous_ as take() would have, so a CR LF 19 or a bare LF is still
    // recognised after a run. A run of one byte keeps the byte before it in the upper half.
    recent_ = i - from >= 2 ? static_cast<std::uint16_t>(byte_at(i - 2) << 8 | byte_at(i - 1))
                            : static_cast<std::uint16_t>(recent_ << 8 | byte_at(i - 1));
    previous_ = byte_at(i - 1);
  }
  // Set only after the bytes that fit were drawn, so the picture holds everything up to the limit.
  if (too_long) cut_here(CutReason::Input);
}

void CallerTerminal::finish() {
  if (cut_ != CutReason::None) return;
  // A sequence the file ends in the middle of is never obeyed.
  if (parser_.in_sequence()) ignored(0, parser_.in_control_sequence());
  if (held_count_ == 2) {
    pause_at_end_ = true;
    held_count_ = 0;
  } else {
    release_held();
  }
  end_of_line(unbounded_column_);
}

void CallerTerminal::take(std::uint8_t byte) {
  // The byte's offset in the file, counted from 0, which take_text() compares with head_.
  const std::uint64_t at = taken_++;
  const std::uint8_t previous = previous_;
  previous_ = byte;
  // Only a 16 directly after the held 19 is held as well. Any other byte first lets the held
  // glyphs out, so they keep their place, and is then handled as usual.
  if (held_count_ > 0) {
    if (held_count_ == 1 && byte == 16) {
      held_count_ = 2;
      return;
    }
    release_held();
    if (cut_ != CutReason::None) return;
  }
  // Copied before this byte is shifted in, since the test for a 19 below needs the two bytes in
  // front of it.
  const std::uint16_t before = recent_;
  recent_ = static_cast<std::uint16_t>((recent_ << 8) | byte);
  // Read before parser_.take(), which may end the sequence and lose what kind it was.
  const bool in_control_sequence = parser_.in_control_sequence();
  const bool in_escape = parser_.in_sequence() && !in_control_sequence;
  switch (parser_.take(byte)) {
    case SequenceParser::Event::None:
      // The intermediate of an escape such as ESC ( B, for its name.
      if (in_escape && byte >= 0x20 && byte <= 0x2F) escape_intermediate_ = byte;
      return;
    case SequenceParser::Event::Dropped:
      // A whole escape sequence other than ESC [, or one an ESC broke off
      // (which starts the next).
      ignored(in_control_sequence ? 0 : byte == kEscape ? 1 : byte, in_control_sequence);
      return;
    case SequenceParser::Event::Sequence: run_sequence(parser_.sequence()); return;
    case SequenceParser::Event::Byte:
      // The byte that broke a sequence off still does its own work: in ESC [ 1 CR the sequence is
      // counted as ignored and the CR returns the cursor.
      if (parser_.broke_off()) ignored(0, in_control_sequence);
      break;
  }
  if (byte == 19 && before == 0x0D0A) {
    held_count_ = 1;
    return;
  }
  take_text(byte, at, previous);
}

void CallerTerminal::ignored() { ignored(parser_.sequence().final_byte, true); }

// Each call counts, but only the first is spelled out. That text is never empty, so first_ignored
// itself shows that it has been set.
void CallerTerminal::ignored(std::uint8_t final_byte, bool control_sequence) {
  ++notes_.ignored_sequences;
  if (!notes_.first_ignored.empty()) return;
  if (control_sequence) {
    notes_.first_ignored = spelled(parser_.sequence(), final_byte);
  } else {
    notes_.first_ignored = "ESC";
    if (escape_intermediate_ != 0) notes_.first_ignored += static_cast<char>(escape_intermediate_);
    if (final_byte >= 0x20 && final_byte < 0x7F) notes_.first_ignored += static_cast<char>(final_byte);
  }
  escape_intermediate_ = 0;
}

void CallerTerminal::end_of_line(int column) {
  // Rows run together fill the caller's rows to the last column, and the
  // terminal wraps them where the art means a new row; a line drawn wider
  // wraps once and ends short of the edge.
  if (line_edge_glyphs_ >= 2) {
    notes_.rows_run_together = std::max(notes_.rows_run_together, line_edge_glyphs_);
  } else if (line_reach_ > kCallerColumns) {
    notes_.widest = std::max(notes_.widest, line_reach_);
  }
  line_reach_ = 0;
  line_edge_glyphs_ = 0;
  unbounded_column_ = column;
}

void CallerTerminal::take_text(std::uint8_t byte, std::uint64_t at, std::uint8_t previous) {
  switch (byte) {
    case 2:
    case 3:
      // In the framing: abort off and Ctrl-B, the board's codes. Past it the
      // caller's terminal gets them and draws them.
      if (at < head_) return;
      ++(byte == 2 ? notes_.ctrl_b : notes_.ctrl_c);
      put(byte);
      return;
    case 7:
      if (at >= head_) ++notes_.bells;
      return;  // a bell
    case 8:
      wrap_pending_ = false;
      column_ = std::max(column_ - 1, 1);
      unbounded_column_ = std::max(unbounded_column_ - 1, 1);
      return;
    case 9:
      wrap_pending_ = false;
      column_ = std::min((column_ - 1) / 8 * 8 + 9, kCallerColumns);
      unbounded_column_ = std::min((unbounded_column_ - 1) / 8 * 8 + 9, ControlSequence::kLargestParam);
      return;
    case 10:
      if (previous != 13) ++notes_.bare_line_feeds;
      // A line is counted from any line end, the column left aside.
      end_of_line(1);
      line_feed();
      return;
    case 12:
      // The board's clear: a picture drawn before it is gone from the
      // caller's screen.
      if (at >= head_ && rows() > 0) {
        ++notes_.clears;
        notes_.rows_cleared += static_cast<std::uint64_t>(rows());
      }
      clear_all();
      return;
    case 13:
      end_of_line(1);
      wrap_pending_ = false;
      column_ = 1;
      return;
    case 16:
    case 19:
      ++(byte == 16 ? notes_.byte_16 : notes_.byte_19);
      put(byte);
      return;
    default:
      put(byte);
  }
}

// Only line_feed() deepens deepest_, so a position asked for below the screen does not scroll it.
// After 30 ended lines the cursor has reached row 31 and the screen is rows 7 to 31.
int CallerTerminal::screen_bottom() const { return std::max(kCallerScreenRows, deepest_); }

int CallerTerminal::screen_top() const { return screen_bottom() - kCallerScreenRows + 1; }

void CallerTerminal::run_sequence(const ControlSequence& sequence) {
  if (asks_for_what_is_so(sequence)) return;
  // None of ours has a marker or intermediate bytes.
  if (sequence.marker != 0 || sequence.unusual) {
    ignored();
    return;
  }
  const int count = sequence.param(0, 1);
  switch (sequence.final_byte) {
    case 'A':
      row_ = std::max(row_ - count, screen_top());
      break;
    case 'B':
      // A row placed below the screen's bottom is not moved back up.
      row_ = std::max(row_, std::min(row_ + count, screen_bottom()));
      break;
    case 'C':
      column_ = std::min(column_ + count, kCallerColumns);
      unbounded_column_ = std::min(unbounded_column_ + count, ControlSequence::kLargestParam);
      break;
    case 'D':
      column_ = std::max(column_ - count, 1);
      unbounded_column_ = std::max(unbounded_column_ - count, 1);
      break;
    case 'H':
    case 'f': {
      const int column = sequence.param(1, 1);
      notes_.position_row = std::max(notes_.position_row, count);
      notes_.position_column = std::max(notes_.position_column, column);
      row_ = std::min(screen_top() + count - 1, kCallerRowLimit);
      column_ = std::min(column, kCallerColumns);
      // A column past the edge is a position's fault, not the line's.
      end_of_line(column_);
      break;
    }
    case 's':
      // Kept as a place on the caller's screen, which may scroll meanwhile.
      saved_row_ = row_ - screen_top() + 1;
      saved_column_ = column_;
      return;
    case 'u':
      row_ = std::min(screen_top() + saved_row_ - 1, kCallerRowLimit + 1);
      column_ = saved_column_;
      end_of_line(saved_column_);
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
    case 't':
      true_colour(sequence);
      return;
    default:
      ignored();
      return;  // shows nothing
  }
  // A cursor move or an erase ends a pending wrap; colours and the save
  // leave it as it was.
  wrap_pending_ = false;
}

void CallerTerminal::select_graphic_rendition(const ControlSequence& sequence) {
  // No parameter at all is a reset.
  const int count = std::max(sequence.count, 1);
  bool obeyed = true;
  for (int i = 0; i < count; ++i) {
    const int p = sequence.params[static_cast<std::size_t>(i)];
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
      bold_ = blink_ = reverse_ = false;
      foreground_rgb_ = background_rgb_ = 0;
    } else if (p == 1 || p == 22) {
      // Bold and blink choose a palette colour anew, so a 24-bit colour
      // that stood in for it goes.
      bold_ = p == 1;
      foreground_rgb_ = 0;
    } else if (p == 5 || p == 25) {
      blink_ = p == 5;
      background_rgb_ = 0;
    } else if (p == 7 || p == 27) {
      reverse_ = p == 7;
    } else if (p >= 30 && p <= 37) {
      foreground_ = kIbmIndex[p - 30];
      foreground_rgb_ = 0;
    } else if (p == 39) {
      foreground_ = 7;
      foreground_rgb_ = 0;
    } else if (p >= 40 && p <= 47) {
      background_ = kIbmIndex[p - 40];
      background_rgb_ = 0;
    } else if (p == 49) {
      background_ = 0;
      background_rgb_ = 0;
    } else {
      obeyed = false;
    }
  }
  update_pen();
  if (!obeyed) ignored();
}

void CallerTerminal::true_colour(const ControlSequence& sequence) {
  const int which = sequence.params[0];
  if (sequence.count != 4 || which > 1) {
    ignored();
    return;
  }
  ++notes_.true_colour_sequences;
  const auto channel = [&sequence](std::size_t i) {
    return static_cast<TrueColour>(std::clamp(sequence.params[i], 0, 255));
  };
  const TrueColour rgb = 0x01000000u | channel(1) << 16 | channel(2) << 8 | channel(3);
  // The palette colours SGR gave stay beneath, for SGR to give back.
  if (which == 1) {
    foreground_rgb_ = rgb;
    foreground_nearest_ = nearest_palette(rgb, 16);
  } else {
    background_rgb_ = rgb;
    background_nearest_ = nearest_palette(rgb, 8);
  }
  update_pen();
}

// put() and the erases draw with pen_ alone, so a change to the colour state has no effect until
// this has run. The 24-bit colours swap under reverse just as attribute() swaps the palette ones.
void CallerTerminal::update_pen() {
  pen_ = CallerCell{{' ', attribute()}, reverse_ ? background_rgb_ : foreground_rgb_,
                    reverse_ ? foreground_rgb_ : background_rgb_};
}

CallerCell CallerTerminal::cell_of(std::uint8_t byte) const {
  CallerCell cell = pen_;
  cell.byte = byte;
  return cell;
}

// The indexes are not checked: row must be 1 to rows() and column 1 to 80.
CallerCell CallerTerminal::at(int row, int column) const {
  const auto r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(column - 1);
  CallerCell cell{rows_[r][c], 0, 0};
  if (!colours_.empty()) {
    cell.foreground_rgb = colours_[r].foreground[c];
    cell.background_rgb = colours_[r].background[c];
  }
  return cell;
}

void CallerTerminal::fill(int row, int from, int to, const CallerCell& cell) {
  const auto r = static_cast<std::size_t>(row - 1);
  std::fill(rows_[r].begin() + (from - 1), rows_[r].begin() + to, static_cast<const Cell&>(cell));
  // The first 24-bit colour allots colours for all rows at once. From then on palette cells must
  // write their zeros too, or a cell drawn over would keep its old colour.
  if (colours_.empty()) {
    if (cell.foreground_rgb == 0 && cell.background_rgb == 0) return;
    colours_.resize(rows_.size());
  }
  std::fill(colours_[r].foreground.begin() + (from - 1), colours_[r].foreground.begin() + to, cell.foreground_rgb);
  std::fill(colours_[r].background.begin() + (from - 1), colours_[r].background.begin() + to, cell.background_rgb);
}

CallerRow* CallerTerminal::materialise(int row) {
  if (row > kCallerRowLimit) {
    cut_here(CutReason::Rows);
    return nullptr;
  }
  if (row > rows()) {
    // Skipped rows are paid for as well: a glyph at row 10000 of an empty picture costs 10000 * 80
    // = 800000 operations on top of its own.
    if (!charge(static_cast<std::uint64_t>(row - rows()) * kCallerColumns)) return nullptr;
    rows_.resize(static_cast<std::size_t>(row), blank_row(kBlank.attribute));
    if (!colours_.empty()) colours_.resize(rows_.size());
  }
  // The pointer holds only until rows_ next changes size.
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
  if (attribute_blinks(pen_.attribute)) ++notes_.blinking_cells;
  if (column_ == kCallerColumns) ++line_edge_glyphs_;
  line_reach_ = std::max(line_reach_, unbounded_column_);
  if (colours_.empty() && pen_.foreground_rgb == 0 && pen_.background_rgb == 0) {
    (*row)[static_cast<std::size_t>(column_ - 1)] = Cell{byte, pen_.attribute};
  } else {
    fill(row_, column_, column_, cell_of(byte));
  }
  if (unbounded_column_ < ControlSequence::kLargestParam) ++unbounded_column_;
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
  // One row past the limit is allowed for the cursor, because a line end after the last row does
  // no harm. The cut comes from materialise() when something is written there.
  row_ = std::min(row_ + 1, kCallerRowLimit + 1);
  deepest_ = std::max(deepest_, row_);
}

// Judges the pen after reverse, so reversed default colours are not black. A 24-bit black does not
// count as black here either, since its value is not 0.
bool CallerTerminal::fills_black() const {
  const CallerCell blank = cell_of(' ');
  return attribute_background(blank.attribute) == 0 && blank.background_rgb == 0;
}

void CallerTerminal::erase_cells(int row, int from, int to) {
  // Blanks on black over rows the art never reached change nothing.
  if (row > rows() && fills_black()) return;
  if (!charge(static_cast<std::uint64_t>(to - from + 1))) return;
  // A coloured erase creates its row and any missing ones above it, which come out in the default
  // colours.
  if (materialise(row) == nullptr) return;
  fill(row, from, to, cell_of(' '));
}

void CallerTerminal::erase_display(int mode) {
  if (mode == 2) {
    clear_all();
    return;
  }
  if (mode == 0) {
    erase_cells(row_, column_, kCallerColumns);
    if (fills_black()) {
      // On black the rows below are dropped, not blanked, so the picture ends at the cursor's row.
      if (rows() > row_) {
        rows_.resize(static_cast<std::size_t>(row_));
        if (!colours_.empty()) colours_.resize(rows_.size());
      }
    } else {
      for (int r = row_ + 1, last = screen_bottom(); r <= last && cut_ == CutReason::None; ++r) {
        erase_cells(r, 1, kCallerColumns);
      }
    }
  } else if (mode == 1) {
    // Starts at the screen's top, so rows that have scrolled off it keep their art.
    for (int r = screen_top(); r < row_ && cut_ == CutReason::None; ++r) erase_cells(r, 1, kCallerColumns);
    erase_cells(row_, 1, column_);
  }
}

void CallerTerminal::clear_all() {
  // The whole picture goes and the cursor goes home, as the board's clear
  // does; in a colour, the caller's whole screen takes it.
  end_of_line(1);
  rows_.clear();
  colours_.clear();
  deepest_ = 1;
  row_ = 1;
  column_ = 1;
  wrap_pending_ = false;
  if (fills_black()) return;
  for (int r = 1; r <= kCallerScreenRows && cut_ == CutReason::None; ++r) erase_cells(r, 1, kCallerColumns);
}

// Reaching the limit exactly is still allowed. On false the caller must write nothing; the sum
// stays over the limit, so later charges fail too.
bool CallerTerminal::charge(std::uint64_t cells) {
  work_ += cells;
  if (work_ <= kCallerWorkLimit) return true;
  cut_here(CutReason::Work);
  return false;
}

void CallerTerminal::cut_here(CutReason reason) {
  // The first reason stands, even if another limit is passed while the call unwinds.
  if (cut_ == CutReason::None) cut_ = reason;
  held_count_ = 0;
}

void CallerTerminal::release_held() {
  const int held = held_count_;
  held_count_ = 0;
  if (held >= 1) {
    ++notes_.byte_19;
    put(19);
  }
  if (held >= 2 && cut_ == CutReason::None) {
    ++notes_.byte_16;
    put(16);
  }
}

}  // namespace kelvor

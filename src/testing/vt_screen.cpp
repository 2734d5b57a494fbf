/*
 * Plays terminal output onto a grid of cells and counts in `errors` whatever the program should
 * not have sent. feed passes bytes to take, which gathers UTF-8 glyphs, lets the parser pick out
 * control sequences, and sends glyphs to put and sequences to control. Rows and columns count from
 * 1, so each index into `cells_` subtracts 1. The pen that sgr changes colours later glyphs and
 * also the cells that erasing and scrolling blank out.
 */
#include "testing/vt_screen.h"

#include <algorithm>
#include <utility>

#include "console/console_state.h"

namespace kelvor {

VtScreen::VtScreen(int rows, int columns, Options options)
    : rows_(rows), columns_(columns), options_(std::move(options)), bottom_(rows) {
  Seen untouched;
  // Read from the member, since the parameter has been moved from.
  untouched.glyph = options_.untouched;
  cells_.assign(static_cast<std::size_t>(rows), std::vector<Seen>(static_cast<std::size_t>(columns), untouched));
}

void VtScreen::feed(std::string_view bytes) {
  for (const char c : bytes) take(static_cast<std::uint8_t>(c));
  // Output that stops inside a sequence or glyph is an error, but the partial state stays and the
  // next feed carries on from it.
  if (parser_.in_sequence() || !glyph_.empty()) ++errors;
}

void VtScreen::take(std::uint8_t b) {
  if (!glyph_.empty()) {
    // Continuation bytes, 0x80 to 0xBF, go straight to the open glyph and bypass the parser.
    if ((b & 0xC0) == 0x80) {
      glyph_ += static_cast<char>(b);
      if (glyph_.size() == glyph_length_) put(std::exchange(glyph_, {}));
      return;
    }
    ++errors;  // a glyph cut short
    // The incomplete glyph still takes a cell; the byte that cut it short is then handled as a
    // fresh one below.
    put(std::exchange(glyph_, {}));
  }
  switch (parser_.take(b)) {
    case SequenceParser::Event::None: return;
    case SequenceParser::Event::Dropped: ++errors; return;
    case SequenceParser::Event::Sequence: control(parser_.sequence()); return;
    case SequenceParser::Event::Byte: break;
  }
  if (parser_.broke_off()) ++errors;
  if (b == '\r') {
    column_ = 1;
    pending_ = false;
  } else if (b == '\n') {
    if (options_.onlcr) column_ = 1;
    line_feed();
  } else if (b == '\a') {
    ++bells;
  } else if (b < 0x20 || b == 0x7f) {
    ++errors;
  } else if (b < 0x80) {
    put(std::string(1, static_cast<char>(b)));
  } else if (b >= 0xC0 && b < 0xF8) {
    // The lead byte tells the length: 0xE2 is below 0xF0 and gives 3, so two more bytes must
    // follow before put is called.
    glyph_length_ = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    glyph_ = std::string(1, static_cast<char>(b));
  } else {
    ++errors;  // C1 or broken UTF-8
    put(std::string(1, static_cast<char>(b)));
  }
}

// Sets up a terminal left in an awkward state by an earlier program. put counts an error for each
// glyph until origin and insert mode are off and autowrap is on again.
void VtScreen::inherit(int top, int bottom) {
  top_ = top;
  bottom_ = bottom;
  origin_ = true;
  insert_ = true;
  autowrap_ = false;
  cursor_shown_ = false;
  pen_.foreground = "31";
  pen_.background = "41";
}

void VtScreen::modes(const ControlSequence& s) {
  const bool on = s.final_byte == 'h';
  if (s.final_byte != 'h' && s.final_byte != 'l') ++errors;
  for (int i = 0; i < std::max(s.count, 1); ++i) {
    const int mode = s.params[static_cast<std::size_t>(i)];
    if (mode == 6) {
      origin_ = on;
      // Switching origin mode either way sends the cursor home, so a position set before it is
      // lost.
      row_ = column_ = 1;
      pending_ = false;
    } else if (mode == 7) {
      autowrap_ = on;
    } else if (mode == 25) {
      cursor_shown_ = on;
    } else {
      ++errors;
    }
  }
}

void VtScreen::control(const ControlSequence& s) {
  if (s.marker == '?' && !s.unusual) return modes(s);
  if (s.marker != 0 || s.unusual) {
    ++errors;
    return;
  }
  switch (s.final_byte) {
    case 'H':
      row_ = std::min(s.param(0, 1), rows_);
      column_ = std::min(s.param(1, 1), columns_);
      pending_ = false;
      break;
    case 'C':
      column_ = std::min(column_ + s.param(0, 1), columns_);
      pending_ = false;
      break;
    case 'K':
      // Parameters count as an error, yet the rest of the line is erased all the same.
      if (s.count != 0) ++errors;
      erase(column_, columns_);
      break;
    case 'J':
      if (s.count != 1 || s.params[0] != 2) ++errors;
      for (auto& row : cells_) row.assign(static_cast<std::size_t>(columns_), blank());
      break;
    case 'l':
      if (s.count == 1 && s.params[0] == 4) {
        insert_ = false;
      } else {
        ++errors;
      }
      break;
    case 'X':
      // The cell under the cursor is included: at column 78 of 80 a count of 5 would reach 82 and
      // is cut to 80.
      erase(column_, std::min(columns_, column_ + s.param(0, 1) - 1));
      break;
    case 'r':
      top_ = s.param(0, 1);
      // Without parameters the region becomes the full height again. Setting it also homes the
      // cursor.
      bottom_ = std::min(s.param(1, rows_), rows_);
      row_ = 1;
      column_ = 1;
      pending_ = false;
      break;
    case 'm':
      sgr(s);
      break;
    default:
      ++errors;
  }
}

void VtScreen::sgr(const ControlSequence& s) {
  const int count = std::max(s.count, 1);
  const auto at = [&](int i) { return s.params[static_cast<std::size_t>(i)]; };
  for (int i = 0; i < count; ++i) {
    const int v = at(i);
    if (v == 0) {
      pen_ = Seen{};
    } else if (v == 5) {
      pen_.blink = true;
    } else if (v == 25) {
      pen_.blink = false;
    } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
      pen_.foreground = std::to_string(v);
    } else if (v == 39) {
      pen_.foreground.clear();
    } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
      pen_.background = std::to_string(v);
    } else if (v == 49) {
      pen_.background.clear();
    } else if ((v == 38 || v == 48) && i + 1 < count && (at(i + 1) == 2 || at(i + 1) == 5)) {
      // 38;2;r;g;b or 38;5;n, kept as the codes.
      const int more = at(i + 1) == 2 ? 4 : 2;
      // The check comes before the components are read: 38;5 without a number needs two more
      // parameters and has one, so the rest of the sequence is given up.
      if (i + more >= count) {
        ++errors;
        return;
      }
      std::string code = std::to_string(v);
      for (int k = 1; k <= more; ++k) code += ';' + std::to_string(at(i + k));
      (v == 38 ? pen_.foreground : pen_.background) = code;
      // Steps over the components, which would otherwise be read as codes of their own: in 38;5;31
      // the 5 would turn on blinking and the 31 would set another colour.
      i += more;
    } else {
      ++errors;
    }
  }
}

// An erased cell takes the pen's background but not its foreground or blink.
VtScreen::Seen VtScreen::blank() const {
  Seen s;
  s.glyph = " ";
  s.background = pen_.background;
  return s;
}

void VtScreen::erase(int from, int to) {
  for (int c = from; c <= to; ++c) cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(c - 1)] = blank();
}

void VtScreen::line_feed() {
  pending_ = false;
  // On the bottom margin the region scrolls: with margins 2 and 24, row 2 is lost, rows 3 to 24
  // move up and row 24 is blanked. Below the margin the cursor moves down until the last row,
  // where a line feed leaves it.
  if (row_ == bottom_) {
    for (int r = top_; r < bottom_; ++r) cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r)];
    cells_[static_cast<std::size_t>(bottom_ - 1)].assign(static_cast<std::size_t>(columns_), blank());
  } else if (row_ < rows_) {
    ++row_;
  }
}

void VtScreen::put(std::string glyph) {
  if (origin_ || insert_ || !autowrap_) ++errors;
  // The wrap is put off until a glyph follows one in the last column. That lets the bottom right
  // cell be filled without scrolling, and a carriage return or cursor move in between cancels the
  // wrap.
  if (pending_) {
    column_ = 1;
    line_feed();
  }
  // Tested after the wrap, when the cell is final. The grid may be larger than the program's own
  // screen, and glyphs beyond that screen are counted here.
  if (row_ > kScreenRows || column_ > kScreenColumns) ++writes_outside;
  Seen s = pen_;
  s.glyph = std::move(glyph);
  cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = s;
  if (column_ == columns_) {
    pending_ = true;
  } else {
    ++column_;
  }
}

}  // namespace kelvor

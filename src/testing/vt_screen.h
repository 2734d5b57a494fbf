#pragma once

// The tests' terminal: a small VT-style screen that carries out what a
// renderer sends (or reads back what tmux captured) as xterm and tmux do:
// deferred wrap at the last column, a scroll region, erase in the current
// background, SGR colours kept as their codes. Sequences are split by the
// view's own parser; anything this screen does not know is counted in
// `errors`, so a test sees a control it did not expect.

#include <string>
#include <string_view>
#include <vector>

#include "view/sequence_parser.h"

namespace kelvor {

class VtScreen {
 public:
  struct Seen {
    std::string glyph = ".";
    std::string foreground;  // SGR code, "" for the default
    std::string background;
    bool blink = false;
  };

  struct Options {
    // A tty's output translation: a CR before every LF.
    bool onlcr = false;
    // What the cells hold before anything is written: "." stands for what an
    // earlier program left, " " for a blank screen.
    std::string untouched = ".";
  };

  VtScreen(int rows, int columns) : VtScreen(rows, columns, Options{}) {}
  VtScreen(int rows, int columns, Options options);

  // Glyphs arrive as UTF-8; a sequence left unfinished at the end counts as
  // an error.
  void feed(std::string_view bytes);

  // What an earlier program may leave behind: a scroll region, origin and
  // insert mode, no autowrap, a hidden cursor, red on red.
  void inherit(int top, int bottom);

  const Seen& at(int r, int c) const { return cells_[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursor_shown() const { return cursor_shown_; }
  bool pending() const { return pending_; }
  bool whole_region() const { return top_ == 1 && bottom_ == rows_; }
  const Seen& pen() const { return pen_; }

  int errors = 0;
  int bells = 0;
  int writes_outside = 0;  // glyphs put outside the top-left 80x25

 private:
  void take(std::uint8_t byte);
  void control(const ControlSequence& sequence);
  void modes(const ControlSequence& sequence);
  void sgr(const ControlSequence& sequence);
  Seen blank() const;
  void erase(int from, int to);
  void line_feed();
  void put(std::string glyph);

  int rows_, columns_;
  Options options_;
  int top_ = 1, bottom_;
  int row_ = 1, column_ = 1;
  bool pending_ = false;
  bool origin_ = false, insert_ = false, autowrap_ = true, cursor_shown_ = true;
  Seen pen_;
  std::vector<std::vector<Seen>> cells_;
  SequenceParser parser_;
  std::string glyph_;  // a UTF-8 glyph still arriving
  std::size_t glyph_length_ = 0;
};

}  // namespace kelvor

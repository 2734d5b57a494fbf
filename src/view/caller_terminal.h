#pragma once

// The terminal a caller of the board sees a display file on, as pure data:
// 80 columns of IBM PC cells that grow downward as far as the art goes
// (nothing scrolls away), a cursor, the current attribute, and the
// interpreter that takes a file's bytes as such a terminal does. No I/O here.
//
// The interpreter (its sequences split out by sequence_parser.h) knows CR,
// LF, BS and TAB; form feed as the board's clear; ESC [ with cursor moves
// (A B C D H f), save and restore (s u), erase in display and in line (J K),
// SGR (0 1 5 7 22 25 27 30-37 39 40-47 49) and the 24-bit colours
// ESC [ 1 ; R ; G ; B t (foreground) and ESC [ 0 ; R ; G ; B t (background),
// read as the editor that writes them reads them: a 24-bit colour stands in
// for the palette colour SGR gave, until SGR 1 or 22 gives the foreground back
// to the palette (5 or 25 the background, 0 both); 7 and 27 swap both. A
// sequence that asks for what the terminal is already (wrap on, the cursor
// shown) is obeyed by doing nothing. Every other sequence is
// consumed, shows nothing and is counted as not obeyed. In the framing at the
// head of a file (what a conversion strips there) bytes 2 and 3 are the
// board's codes and show nothing; past it they are drawn as their glyphs, as
// the caller's terminal gets them. Byte 7 is a bell wherever it stands; the
// other control bytes are drawn as their glyphs. A CR LF 19 16 at the very end
// is the board's pause, kept apart from the cells; bytes 16 and 19 anywhere
// else are glyphs, and noted, since a board may take them for its pause.
//
// A position asked for past row 25 lands there on the picture, so art drawn
// for a taller screen keeps its rows; moves stop at the caller's screen.
//
// Bounded on any input: at most kCallerRowLimit rows, kCallerWorkLimit cell
// operations and kCallerInputLimit bytes; past any of them the picture is
// cut and further bytes are ignored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_state.h"
#include "view/sequence_parser.h"

namespace kelvor {

inline constexpr int kCallerColumns = 80;
// The rows a caller's screen has. The picture keeps every row the art has
// reached, but the caller's screen shows its last 25: cursor positions count
// from its top, cursor moves stop at its edges, and a clear in colour fills
// as many rows.
inline constexpr int kCallerScreenRows = 25;
// Bounds on any input, so that no file keeps the view busy or fills the
// memory (the manual's LIMITS section).
inline constexpr int kCallerRowLimit = 10'000;
inline constexpr std::uint64_t kCallerWorkLimit = 64'000'000;
inline constexpr std::uint64_t kCallerInputLimit = 16u << 20;

// Where the cursor goes once column 80 is written: at once to the next row,
// as DOS terminals did; or, as xterm does, only when the next glyph comes.
enum class WrapMode { Immediate, Deferred };

enum class CutReason { None, Rows, Work, Input };

// A 24-bit colour as 0x01RRGGBB; 0 where the cell has its palette colour.
using TrueColour = std::uint32_t;

// A cell with the 24-bit colours the art gave it. The attribute then holds
// the nearest palette colours, for a terminal that has no others.
struct CallerCell : Cell {
  TrueColour foreground_rgb = 0;
  TrueColour background_rgb = 0;

  friend bool operator==(const CallerCell&, const CallerCell&) = default;
};

using CallerRow = std::array<Cell, kCallerColumns>;
// The 24-bit colours of a row's cells. Kept only once the art has used one,
// so a picture of palette colours takes no room for them.
struct CallerRowColours {
  std::array<TrueColour, kCallerColumns> foreground{};
  std::array<TrueColour, kCallerColumns> background{};
};

// What the art asked of the caller's terminal that a caller may see
// otherwise than the artist meant, counted as the bytes were taken.
struct CallerNotes {
  // Bytes 2, 3 and 7 past the framing at the head; 16 and 19 but the pause
  // at the end.
  std::uint64_t ctrl_b = 0;
  std::uint64_t ctrl_c = 0;
  std::uint64_t bells = 0;
  std::uint64_t byte_16 = 0;
  std::uint64_t byte_19 = 0;
  // Form feeds past the framing at the head that cleared a picture with
  // something on it, and the rows they cleared away, all told.
  std::uint64_t clears = 0;
  std::uint64_t rows_cleared = 0;
  std::uint64_t bare_line_feeds = 0;  // an LF with no CR before it
  std::uint64_t true_colour_sequences = 0;
  // Sequences the interpreter consumed without acting on them, and the
  // first of them as text (ESC spelled out).
  std::uint64_t ignored_sequences = 0;
  std::string first_ignored;
  // The farthest column a glyph of a line drawn wider than 80 columns went
  // to, counted as if the line had no right edge (from the column a CR, LF,
  // position or clear left it in), where the line filled at most one row of
  // the caller's screen to its last column: wider art wraps once and ends
  // short of the edge.
  int widest = 0;
  // The most rows one line filled to the last column before it ended, where
  // it filled two or more: 80-column rows run together with no line end
  // between them, which the caller's terminal wraps as meant.
  int rows_run_together = 0;
  // The farthest row and column a position asked for.
  int position_row = 0;
  int position_column = 0;
  std::uint64_t blinking_cells = 0;
};

class CallerTerminal {
 public:
  explicit CallerTerminal(WrapMode wrap = WrapMode::Immediate);

  // The first `bytes` bytes of the file are its framing (see
  // framing_head_length): bytes 2 and 3 there are codes, not glyphs. Before
  // the first feed.
  void set_framing_head(std::uint64_t bytes) { head_ = bytes; }

  // The next bytes of the file. The caller stops at the first Ctrl-Z; a byte
  // 26 given here is drawn as its glyph.
  void feed(std::string_view bytes);
  // The end of the file: decides whether a held-back CR LF 19 16 was the
  // pause at the end.
  void finish();

  // Rows 1 to rows(), each of kCallerColumns cells.
  int rows() const { return static_cast<int>(rows_.size()); }
  CallerCell at(int row, int column) const;
  const CallerRow& row(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
  // The row's 24-bit colours; none where the art has used none.
  const CallerRowColours* colours(int row) const {
    return colours_.empty() ? nullptr : &colours_[static_cast<std::size_t>(row - 1)];
  }

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  // The attribute the next glyph is drawn in.
  Attribute attribute() const;
  bool pauses_at_end() const { return pause_at_end_; }
  CutReason cut() const { return cut_; }
  const CallerNotes& notes() const { return notes_; }

 private:
  void take(std::uint8_t byte);
  void take_text(std::uint8_t byte, std::uint64_t at, std::uint8_t previous);
  void run_sequence(const ControlSequence& sequence);
  void select_graphic_rendition(const ControlSequence& sequence);
  void true_colour(const ControlSequence& sequence);
  // A sequence not obeyed: the one just ended, or one that ended before
  // its final byte (0), or an escape sequence other than ESC [.
  void ignored();
  void ignored(std::uint8_t final_byte, bool control_sequence);
  void update_pen();
  // The line drawn since the last line end is over; the next begins in
  // `column`.
  void end_of_line(int column);
  // A cell of this byte in the current colours.
  CallerCell cell_of(std::uint8_t byte) const;
  // Blanks in the current colours are black.
  bool fills_black() const;
  void put(std::uint8_t byte);
  void line_feed();
  CallerRow* materialise(int row);
  // Writes cells from..to (1-based, inclusive) of a materialised row.
  void fill(int row, int from, int to, const CallerCell& cell);
  void erase_cells(int row, int from, int to);
  void erase_display(int mode);
  void clear_all();
  // The caller's screen: the last kCallerScreenRows rows the cursor has
  // reached, where positions count from and cursor moves stop.
  int screen_top() const;
  int screen_bottom() const;
  bool charge(std::uint64_t cells);
  void cut_here(CutReason reason);
  void release_held();

  WrapMode wrap_;
  std::vector<CallerRow> rows_;
  std::vector<CallerRowColours> colours_;  // empty, or one per row
  int row_ = 1;
  int column_ = 1;
  int deepest_ = 1;  // the lowest row a line feed or wrap has reached
  bool wrap_pending_ = false;
  int saved_row_ = 1;
  int saved_column_ = 1;

  // SGR state: the palette colours SGR gave, in the IBM order; the 24-bit
  // colours that stand in for them, and the palette colours nearest to those.
  int foreground_ = 7;
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  TrueColour foreground_rgb_ = 0;
  TrueColour background_rgb_ = 0;
  int foreground_nearest_ = 7;
  int background_nearest_ = 0;

  SequenceParser parser_;

  // The pause: CR LF 19 16 held back until the end shows what it was.
  // The last two bytes taken, to see a CR LF before a 19.
  std::uint16_t recent_ = 0;
  int held_count_ = 0;  // 1: a 19 held back; 2: 19 16
  bool pause_at_end_ = false;

  std::uint64_t head_ = 0;
  std::uint64_t taken_ = 0;  // bytes taken, the held ones included
  std::uint8_t previous_ = 0;
  // The column a glyph would go to if the line had no right edge; the
  // farthest a glyph of this line went to, and how many of its glyphs went
  // to column 80.
  int unbounded_column_ = 1;
  int line_reach_ = 0;
  int line_edge_glyphs_ = 0;
  std::uint8_t escape_intermediate_ = 0;
  // What put() draws with: the attribute and 24-bit colours of now.
  CallerCell pen_{{' ', 7}, 0, 0};
  CallerNotes notes_;

  std::uint64_t work_ = 0;
  std::uint64_t input_ = 0;
  CutReason cut_ = CutReason::None;
};

}  // namespace kelvor

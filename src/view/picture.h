#pragma once

// The bytes that show a caller's terminal on the user's own: the picture row
// by row, each row's cells and then CR LF, with the console's glyphs, palette
// and colour rules (terminal_style.h). Nothing is cleared and the cursor is
// never placed, so the picture lands where the terminal's cursor is and
// scrolls like any text; colours are reset before each line break, so a
// terminal that fills new rows in the current colour never smears one.

#include <string>
#include <string_view>

#include "console/terminal_style.h"
#include "view/caller_terminal.h"

namespace kelvor {

struct PictureStyle {
  RenderStyle render;
  // No control sequence at all (a terminal without cursor controls).
  bool plain = false;
  // Columns shown of each row: the terminal's width when narrower than 80.
  // Rows are clipped there, never wrapped.
  int columns = kCallerColumns;
  // The blink bit as a bright background, as art made for iCE colours means
  // it; otherwise it blinks, as on a caller's terminal.
  bool ice = false;
};

// The picture, then the dim line of the pause at the end or of a cut, then
// the colours back to the terminal's default.
std::string picture_bytes(const CallerTerminal& terminal, const PictureStyle& style);

// One of our own lines, dim and clipped like the rows, the colours back to
// the terminal's default after it.
std::string own_line_bytes(std::string_view text, const PictureStyle& style);

// The texts of our own lines, without colour or line break.
std::string_view pause_line_text();
std::string cut_line_text(CutReason reason);

}  // namespace kelvor

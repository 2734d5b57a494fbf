#pragma once

// How the display's cells reach a terminal, whoever draws them: the colour
// and glyph rules taken from the environment, the IBM palette as SGR
// parameters, and the glyphs a name may show. The console's renderer and the
// view share these, so a screen looks the same in both.

#include <string>
#include <string_view>

#include "console/console_state.h"
#include "platform/terminal.h"

namespace kelvor {

enum class ColourMode { None, Palette, TrueColor };

struct RenderStyle {
  ColourMode colour = ColourMode::Palette;
  // Glyphs as UTF-8; otherwise as ASCII look-alikes.
  bool utf8 = true;
};

// Colour: none when NO_COLOR is set and not empty, 24-bit when COLORTERM says
// "truecolor" or "24bit", else the 16 ANSI colours. Glyphs: UTF-8 when the
// terminal shows it (the locale), else ASCII.
RenderStyle style_of(Terminal& terminal);

// What of an attribute a terminal in this mode can show: without colour only
// blinking is left to tell cells apart.
Attribute visible_attribute(Attribute attribute, ColourMode colour);

// The SGR parameters of one palette colour (0 to 15 in the IBM order) as
// foreground or as background (8 to 15 as the bright backgrounds 100-107).
void append_foreground(std::string& out, int colour, ColourMode mode);
void append_background(std::string& out, int colour, ColourMode mode);

// The SGR sequence that sets a cell's colour from any previous state.
std::string sgr_for(Attribute attribute, ColourMode colour);

// A cell byte as the terminal shows it: its UTF-8 glyph, or its ASCII
// look-alike.
void append_glyph(std::string& out, std::uint8_t byte, bool utf8);

// A byte of a text such as a file name, bound for a terminal: printable ASCII,
// bell and tab as they are, every other byte as its glyph (UTF-8) or '?', so
// a name can never send the terminal a control.
void append_text_byte_for_terminal(std::string& out, unsigned char byte, bool utf8);

}  // namespace kelvor

/*
 * Turns IBM text attributes and code page 437 bytes into what a terminal takes. style_of reads the
 * environment once into a RenderStyle, whose colour mode and UTF-8 flag the caller passes to the
 * other functions. These keep no state, and the append functions only add to the caller's string.
 */
#include "console/terminal_style.h"

#include "console/cp437.h"

namespace kelvor {

namespace {

// IBM colour order (blue before red) to ANSI colour numbers.
constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Indexed by IBM colour, without reordering. Entry 6 is brown, with its green halved to 85.
constexpr const char* kPaletteRgb[16] = {
    "0;0;0",     "0;0;170",    "0;170;0",    "0;170;170",  "170;0;0",    "170;0;170",
    "170;85;0",  "170;170;170", "85;85;85",  "85;85;255",  "85;255;85",  "85;255;255",
    "255;85;85", "255;85;255", "255;255;85", "255;255;255",
};

}  // namespace

RenderStyle style_of(Terminal& terminal) {
  RenderStyle style;
  const std::string colorterm = terminal.environment("COLORTERM");
  // Tested first, so NO_COLOR wins even when COLORTERM asks for 24-bit colour.
  if (!terminal.environment("NO_COLOR").empty()) {
    style.colour = ColourMode::None;
  } else if (colorterm == "truecolor" || colorterm == "24bit") {
    style.colour = ColourMode::TrueColor;
  }
  style.utf8 = terminal.shows_utf8();
  return style;
}

Attribute visible_attribute(Attribute attribute, ColourMode colour) {
  return colour == ColourMode::None ? static_cast<Attribute>(attribute & 0x80) : attribute;
}

void append_foreground(std::string& out, int colour, ColourMode mode) {
  if (mode == ColourMode::TrueColor) {
    out += "38;2;";
    out += kPaletteRgb[colour];
  } else {
    // Colour 4 gives 30 + 1 = 31 and its bright form 12 gives 90 + 1 = 91.
    out += std::to_string((colour < 8 ? 30 : 90) + kAnsiIndex[colour & 7]);
  }
}

void append_background(std::string& out, int colour, ColourMode mode) {
  if (mode == ColourMode::TrueColor) {
    out += "48;2;";
    out += kPaletteRgb[colour];
  } else {
    out += std::to_string((colour < 8 ? 40 : 100) + kAnsiIndex[colour & 7]);
  }
}

std::string sgr_for(Attribute attribute, ColourMode colour) {
  if (colour == ColourMode::None) return attribute_blinks(attribute) ? "\x1b[0;5m" : "\x1b[0m";
  // The leading 0 resets everything first, so blinking from an earlier cell cannot linger.
  // Foreground 14 on background 1 gives 0;93;44 in palette mode.
  std::string out = "\x1b[0;";
  append_foreground(out, attribute_foreground(attribute), colour);
  out += ';';
  append_background(out, attribute_background(attribute), colour);
  if (attribute_blinks(attribute)) out += ";5";
  out += 'm';
  return out;
}

void append_glyph(std::string& out, std::uint8_t byte, bool utf8) {
  if (utf8) {
    out += cp437_glyph(byte);
  } else {
    out += cp437_ascii(byte);
  }
}

void append_text_byte_for_terminal(std::string& out, unsigned char byte, bool utf8) {
  // Escape (27), line feed (10) and delete (127) all fail this test and become a glyph or '?'.
  const bool plain = (byte >= 32 && byte < 127) || byte == 7 || byte == 9;
  if (plain) {
    out += static_cast<char>(byte);
  } else if (utf8) {
    out += cp437_glyph(byte);
  } else {
    out += '?';
  }
}

}  // namespace kelvor

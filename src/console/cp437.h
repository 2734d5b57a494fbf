#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// The display's glyph for a cell byte, as UTF-8. Every byte has a printable
// glyph (the control range shows its IBM symbols, byte 0 a blank), so no cell
// ever reaches a terminal as a control.
std::string_view cp437_glyph(std::uint8_t byte);

// The same glyph for a terminal that shows only ASCII: the character itself
// from 32 to 126, otherwise a look-alike (letters without their accents, box
// lines as '-', '|' and '+', shades as '#') or '?' where there is none.
char cp437_ascii(std::uint8_t byte);

// UTF-8 text as the display's bytes: ASCII as it is, every other character
// as the byte whose glyph it is (é as 0x82, ░ as 0xB0), '?' for a character
// the set lacks and for each byte that is not part of a well-formed UTF-8
// sequence.
std::string cp437_of_utf8(std::string_view text);

}  // namespace kelvor

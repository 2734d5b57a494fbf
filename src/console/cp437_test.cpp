/*
 * Walks the 256 bytes through the glyph table and its ASCII fallback, and takes glyphs back from
 * UTF-8 to bytes. Whole-range properties are checked in loops, picked bytes against literals. A
 * small decoder turns a glyph into a code point, so that control ranges and duplicates can be
 * tested as numbers.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelvor {
namespace {

// Decodes one UTF-8 sequence that must make up the whole glyph.
char32_t single_code_point(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  // The lead byte gives five bits and the continuation byte six: é is C3 A9, so (0x03 << 6) | 0x29
  // = 0xE9.
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  // Above the last Unicode value, so no decoded glyph can equal it. An empty glyph ends here too.
  return 0xFFFFFFFF;
}

TEST(Cp437, EveryByteIsOnePrintableCharacter) {
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t cp = single_code_point(cp437_glyph(static_cast<std::uint8_t>(byte)));
    // Stops the test at once, because the marker is above 0xA0 and would pass the control check
    // below.
    ASSERT_NE(cp, 0xFFFFFFFF) << "byte " << byte << " is not one UTF-8 character";
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << byte << " reaches a terminal as a control";
    // Byte 0 is drawn as a space like byte 32, so it stays out of the uniqueness check. Byte 255
    // is U+00A0, a code point of its own.
    if (byte != 0) {
      EXPECT_TRUE(seen.insert(cp).second) << "byte " << byte << " shares its glyph";
    }
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Known {
    int byte;
    const char* glyph;
  };
  for (Known k : {Known{0, " "}, {1, "☺"}, {3, "♥"}, {7, "•"}, {13, "♪"}, {27, "←"}, {31, "▼"}, {32, " "},
                  {65, "A"}, {126, "~"}, {127, "⌂"}, {128, "Ç"}, {155, "¢"}, {176, "░"}, {196, "─"}, {219, "█"},
                  {225, "ß"}, {254, "■"}, {255, "\u00A0"}}) {
    EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(k.byte)), k.glyph) << k.byte;
  }
  for (int byte = 33; byte < 127; ++byte) {
    EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(byte)), std::string(1, static_cast<char>(byte)));
  }
}

TEST(Cp437, AsciiLookAlikesArePrintableAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = cp437_ascii(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(c >= 32 && c < 127) << "byte " << byte;
    if (byte >= 32 && byte < 127) {
      EXPECT_EQ(c, static_cast<char>(byte));
    }
  }
  struct Known {
    int byte;
    char ascii;
  };
  for (Known k : {Known{0, ' '}, {16, '>'}, {24, '^'}, {27, '<'}, {127, '^'}, {128, 'C'}, {130, 'e'}, {154, 'U'},
                  {168, '?'}, {176, '#'}, {179, '|'}, {186, '|'}, {196, '-'}, {197, '+'}, {201, '+'}, {205, '='},
                  {219, '#'}, {225, 'B'}, {241, '+'}, {253, '2'}, {255, ' '}}) {
    EXPECT_EQ(cp437_ascii(static_cast<std::uint8_t>(k.byte)), k.ascii) << k.byte;
  }
}

TEST(Cp437, Utf8TextBecomesTheBytesOfItsGlyphs) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // A literal is split where a hex digit follows a hex escape: the C of CRAN would otherwise join
  // \x90. A well-formed character outside the set gives one '?', malformed input one for each
  // byte.
  for (const Case& c : {Case{"MENU.ANS", "MENU.ANS"},
                        {"CAFé.ANS", "CAF\x82.ANS"},
                        {"ÉCRAN Ñ ß ░█ ☺", "\x90" "CRAN \xa5 \xe1 \xb0\xdb \x01"},
                        {"\u00A0", "\xff"},
                        {"⌂", "\x7f"},
                        {"€ 日本 😀", "? ?? ?"},           // characters the set lacks
                        {"\xc2\x9b" "2J", "?2J"},           // a C1 control has no glyph
                        {"\x1b[31m", "\x1b[31m"},           // ASCII controls stay for the console to show
                        {"A\xe9.ANS", "A?.ANS"},             // a byte that is no UTF-8
                        {"\xc3", "?"},                       // cut short
                        {"\xc0\xaf \xed\xa0\x80", "?? ???"},  // overlong, a surrogate
                        {"\xf4\x90\x80\x80", "????"}}) {     // past Unicode
    EXPECT_EQ(cp437_of_utf8(c.text), c.bytes) << c.text;
  }
  // Starts at 1 because the glyph of byte 0 is a space, which comes back as 32.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == 32) continue;
    const std::string glyph(cp437_glyph(static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(cp437_of_utf8(glyph), std::string(1, static_cast<char>(byte))) << "byte " << byte;
  }
}

}  // namespace
}  // namespace kelvor

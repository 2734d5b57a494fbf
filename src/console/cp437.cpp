#include "console/cp437.h"

#include <array>

namespace kelvor {

namespace {

constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A0
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B0
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C0
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D0
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E0
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",  // F0
};

// Bytes 0 to 31, then 127 to 255 (index 32 is byte 127).
constexpr std::string_view kAsciiControls = " \?\?\?\?\?\?*\?o\?\?\?\?\?*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "^"                  // 7F
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao\?--\?\?!<>"  // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0
    "aB\?pSsut\?\?\?d\?fen"  // E0
    "=+><||/~o..vn2# ";  // F0

static_assert(kAsciiControls.size() == 32 && kAsciiHigh.size() == 129);

// One character of well-formed UTF-8 at the front of `text`: its code point
// and length, or a length of 0 where the bytes are not one.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

Decoded decode_one(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode are no characters.
  if (code < least || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return {};
  return {code, length};
}

// The code point of each byte's glyph.
std::array<char32_t, 256> glyph_code_points() {
  std::array<char32_t, 256> codes{};
  for (std::size_t byte = 0; byte < 256; ++byte) codes[byte] = decode_one(kGlyphs[byte]).code;
  return codes;
}

// The display byte of a code point, or '?' where the set has none.
char byte_of(char32_t code) {
  if (code < 0x80) return static_cast<char>(code);  // ASCII and its controls as they are
  static const std::array<char32_t, 256> codes = glyph_code_points();
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (byte != 32 && codes[byte] == code) return static_cast<char>(byte);
  }
  return '?';
}

}  // namespace

std::string cp437_of_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded one = decode_one(text);
    if (one.length == 0) {
      out += '?';
      text.remove_prefix(1);
    } else {
      out += byte_of(one.code);
      text.remove_prefix(one.length);
    }
  }
  return out;
}

char cp437_ascii(std::uint8_t byte) {
  if (byte < 32) return kAsciiControls[byte];
  if (byte < 127) return static_cast<char>(byte);
  return kAsciiHigh[byte - 127];
}

std::string_view cp437_glyph(std::uint8_t byte) { return kGlyphs[byte]; }

}  // namespace kelvor

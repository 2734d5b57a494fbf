#pragma once

// Builds a SAUCE record for tests: the 128 bytes at a file's end that
// describe the art, field by field.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

struct SauceFields {
  std::string title;
  std::string author;
  std::string group;
  std::string date = "20261224";
  std::uint32_t file_size = 0;
  std::uint8_t data_type = 1;  // character art
  std::uint8_t file_type = 1;  // ANSI
  std::uint16_t width = 80;
  std::uint16_t lines = 25;
  std::uint8_t comment_lines = 0;
  std::uint8_t flags = 0;
  std::string font = "IBM VGA";
  char pad = ' ';  // what the texts are padded with
};

inline std::string sauce_record(const SauceFields& f) {
  std::string out = "SAUCE00";
  const auto text = [&out](std::string_view value, std::size_t size, char pad) {
    std::string field(value.substr(0, size));
    field.resize(size, pad);
    out += field;
  };
  const auto number = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  text(f.title, 35, f.pad);
  text(f.author, 20, f.pad);
  text(f.group, 20, f.pad);
  text(f.date, 8, ' ');
  number(f.file_size, 4);
  number(f.data_type, 1);
  number(f.file_type, 1);
  number(f.width, 2);
  number(f.lines, 2);
  number(0, 2);
  number(0, 2);
  number(f.comment_lines, 1);
  number(f.flags, 1);
  text(f.font, 22, '\0');
  return out;
}

// A comment block of `lines` lines of 64 bytes.
inline std::string sauce_comments(int lines) {
  std::string out = "COMNT";
  for (int i = 0; i < lines; ++i) {
    std::string line = "comment line " + std::to_string(i + 1);
    line.resize(64, ' ');
    out += line;
  }
  return out;
}

}  // namespace kelvor

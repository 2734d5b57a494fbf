#pragma once

// The SAUCE record some art files carry at their end: 128 bytes that begin
// "SAUCE00", after an optional comment block ("COMNT" and 64 bytes a line),
// normally after a Ctrl-Z so that a terminal never shows them. Its fields, in
// order: ID 5, version 2, title 35, author 20, group 20, date 8 (CCYYMMDD),
// file size 4, data type 1, file type 1, four type infos of 2 bytes each,
// the comment lines 1, flags 1, a text info of 22 (the font's name, NUL
// padded). Numbers are little-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

inline constexpr std::size_t kSauceRecordSize = 128;
// The most a record and its comment block can take at a file's end.
inline constexpr std::size_t kSauceLargest = kSauceRecordSize + 5 + 255 * 64;

struct SauceRecord {
  // As stored (CP437), trailing blanks and NULs removed.
  std::string title;
  std::string author;
  std::string group;
  std::string date;
  std::string font;
  std::uint32_t file_size = 0;
  std::uint8_t data_type = 0;
  std::uint8_t file_type = 0;
  std::uint16_t info[4] = {0, 0, 0, 0};
  std::uint8_t comment_lines = 0;
  std::uint8_t flags = 0;
  // The bytes it takes at the file's end, its comment block included when
  // that block is there.
  std::size_t stored_size = kSauceRecordSize;

  // Character art (ASCII, ANSI and the like), binary text and XBin: the
  // kinds whose width, lines and flags describe a text screen.
  bool is_text_screen() const { return data_type == 1 || data_type == 5 || data_type == 6; }
  // Characters a line and lines; 0 where the record does not say.
  int width() const;
  int lines() const;
  // Flag bit 0: the blink bit gives bright backgrounds instead.
  bool ice_colours() const { return is_text_screen() && (flags & 1) != 0; }
  // The date as CCYY-MM-DD when it is eight digits, else as stored.
  std::string shown_date() const;
};

// The record at the end of `file_end` (the last bytes of a file, up to all of
// it), or nothing when the file has none.
std::optional<SauceRecord> find_sauce(std::string_view file_end);

// A SAUCE text (CP437) as our lines show it: glyphs, its control bytes as '?'.
std::string sauce_text(std::string_view text, bool utf8);

}  // namespace kelvor

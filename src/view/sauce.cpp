/*
 * Finds the 128-byte record at the end of a file's bytes and decodes it. find_sauce cuts the
 * record out, checks its first seven bytes and fills a SauceRecord by fixed offsets, while the
 * SauceRecord methods interpret the raw numbers only when asked. Texts stay in their stored bytes
 * until sauce_text turns them into glyphs for a line.
 */
#include "view/sauce.h"

#include "console/terminal_style.h"

namespace kelvor {

namespace {

std::string text_field(std::string_view record, std::size_t at, std::size_t size) {
  std::string_view field = record.substr(at, size);
  // Some writers pad with NULs, others with blanks; either ends the text.
  const std::size_t nul = field.find('\0');
  if (nul != std::string_view::npos) field = field.substr(0, nul);
  const std::size_t last = field.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1));
}

std::uint32_t number_field(std::string_view record, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  // From the last byte down, as the lowest comes first: 0x84 0x00 gives 132. The cast keeps a byte
  // above 127 from turning negative and setting all the higher bits.
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(record[at + i]);
  return value;
}

}  // namespace

int SauceRecord::width() const {
  if (data_type == 5) return file_type * 2;  // binary text: its width in the file type
  return is_text_screen() ? info[0] : 0;
}

// Binary text has a width but gives 0 here.
int SauceRecord::lines() const { return data_type == 1 || data_type == 6 ? info[1] : 0; }

std::string SauceRecord::shown_date() const {
  if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) return date;
  return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
}

std::optional<SauceRecord> find_sauce(std::string_view file_end) {
  // Checked before the subtraction below, which would wrap round on a shorter input.
  if (file_end.size() < kSauceRecordSize) return std::nullopt;
  const std::string_view record = file_end.substr(file_end.size() - kSauceRecordSize);
  if (record.substr(0, 7) != "SAUCE00") return std::nullopt;
  SauceRecord sauce;
  sauce.title = text_field(record, 7, 35);
  sauce.author = text_field(record, 42, 20);
  sauce.group = text_field(record, 62, 20);
  sauce.date = text_field(record, 82, 8);
  sauce.file_size = number_field(record, 90, 4);
  sauce.data_type = static_cast<std::uint8_t>(record[94]);
  sauce.file_type = static_cast<std::uint8_t>(record[95]);
  for (std::size_t i = 0; i < 4; ++i) sauce.info[i] = static_cast<std::uint16_t>(number_field(record, 96 + 2 * i, 2));
  sauce.comment_lines = static_cast<std::uint8_t>(record[104]);
  sauce.flags = static_cast<std::uint8_t>(record[105]);
  if (sauce.is_text_screen()) sauce.font = text_field(record, 106, 22);
  // The comment block counts only where it is really there.
  const std::size_t block = 5 + std::size_t{sauce.comment_lines} * 64;
  // The size is tested first, or the unsigned start of substr would wrap and throw. With 2 comment
  // lines the block is 133 bytes, so "COMNT" must stand 261 bytes before the end.
  if (sauce.comment_lines > 0 && file_end.size() >= kSauceRecordSize + block &&
      file_end.substr(file_end.size() - kSauceRecordSize - block, 5) == "COMNT") {
    sauce.stored_size += block;
  }
  return sauce;
}

std::string sauce_text(std::string_view text, bool utf8) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += '?';
    } else if (byte < 127) {
      out += c;
    } else {
      append_glyph(out, byte, utf8);
    }
  }
  return out;
}

}  // namespace kelvor

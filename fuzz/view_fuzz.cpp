// Whatever the bytes of a screen file, the view's interpreter must keep these
// promises: the cursor stays on the picture's 80 columns and within its row
// limit, the picture never holds more rows than the limit, the same bytes
// give the same picture however the reads split them, and the bytes shown
// hold nothing a terminal could take for a control but the view's own CR LF
// and colours (none at all on a plain terminal, nothing above 127 in ASCII).
//
// The first input byte steers the run: bits 0-2 choose how the file is split
// into reads, bit 3 the xterm wrap. The rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "view/caller_terminal.h"
#include "view/picture.h"

namespace kelvor {
namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "view promise broken: %s\n", what);
  std::abort();
}

bool same_picture(const CallerTerminal& a, const CallerTerminal& b) {
  if (a.rows() != b.rows() || a.cut() != b.cut() || a.pauses_at_end() != b.pauses_at_end()) return false;
  if (a.cursor_row() != b.cursor_row() || a.cursor_column() != b.cursor_column()) return false;
  if (a.attribute() != b.attribute()) return false;
  for (int r = 1; r <= a.rows(); ++r) {
    if (a.row(r) != b.row(r)) return false;
    const CallerRowColours* ca = a.colours(r);
    const CallerRowColours* cb = b.colours(r);
    if ((ca == nullptr) != (cb == nullptr)) return false;
    if (ca != nullptr && (ca->foreground != cb->foreground || ca->background != cb->background)) return false;
  }
  return true;
}

std::size_t line_breaks(std::string_view bytes) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos; at = bytes.find("\r\n", at + 2)) ++n;
  return n;
}

void check_shown(const CallerTerminal& t, const PictureStyle& style) {
  const std::string shown = picture_bytes(t, style);
  const bool own_line = t.cut() != CutReason::None || t.pauses_at_end();
  check(line_breaks(shown) == static_cast<std::size_t>(t.rows()) + (own_line ? 1 : 0), "a line break per row");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (byte == '\x1b') {
      check(!style.plain, "a control sequence on a plain terminal");
      // Only SGR: ESC [ digits and semicolons, m.
      std::size_t j = i + 1;
      check(j < shown.size() && shown[j] == '[', "ESC without [");
      for (++j; j < shown.size() && ((shown[j] >= '0' && shown[j] <= '9') || shown[j] == ';'); ++j) {
      }
      check(j < shown.size() && shown[j] == 'm', "a sequence other than SGR");
      i = j;
      continue;
    }
    if (byte == '\r') {
      check(i + 1 < shown.size() && shown[i + 1] == '\n', "CR without LF");
      ++i;
      continue;
    }
    check(byte >= 32 && byte != 127, "a control byte shown");
    check(style.render.utf8 || byte < 128, "a byte above 127 in ASCII");
  }
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const unsigned steer = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const WrapMode wrap = (steer & 8) != 0 ? WrapMode::Deferred : WrapMode::Immediate;

  CallerTerminal whole(wrap);
  whole.feed(file);
  whole.finish();

  CallerTerminal pieces(wrap);
  const std::size_t step = 1 + (steer & 7) * 3;
  for (std::size_t at = 0; at < file.size(); at += step) pieces.feed(file.substr(at, step));
  pieces.finish();
  check(same_picture(whole, pieces), "the reads' split changed the picture");

  check(whole.rows() <= kCallerRowLimit, "more rows than the limit");
  check(whole.cursor_column() >= 1 && whole.cursor_column() <= kCallerColumns, "cursor off the 80 columns");
  check(whole.cursor_row() >= 1 && whole.cursor_row() <= kCallerRowLimit + 1, "cursor past the row limit");
  check(!(whole.pauses_at_end() && whole.cut() != CutReason::None), "a cut picture that claims the pause");

  PictureStyle style;
  check_shown(whole, style);
  style.render = RenderStyle{ColourMode::TrueColor, false};
  style.columns = 1 + static_cast<int>(steer % 80);
  check_shown(whole, style);
  style.render = RenderStyle{ColourMode::None, true};
  style.plain = true;
  check_shown(whole, style);
}

}  // namespace
}  // namespace kelvor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvor::run_one(data, size);
  return 0;
}

#pragma once

#include <cstddef>
#include <string_view>

#include "filter/body_scan.h"
#include "base/byte_sink.h"

namespace kelvor {

// The board's control codes that frame a display file.
inline constexpr std::string_view AbortOffCode{"\x03", 1};
inline constexpr std::string_view ClearCode{"\x1b[0m\x0c", 5};
inline constexpr std::string_view CtrlBCode{"\x02", 1};
inline constexpr std::string_view BeepCode{"\x07", 1};
inline constexpr std::string_view PauseTail{"\r\n\x13\x10", 4};

// The switches' answers for the display file, one per switch.
struct SwitchSet {
  bool abort_off = false;  // /A
  bool no_clear = false;   // /C
  bool beep = false;       // /G
  bool pause = false;      // /M
};

// Removes the framing an earlier run may have left: at the end 19 16, then
// CR LF; at the start byte 3, then the clear code, then byte 2, then byte 7,
// each tested once on what the one before left. The switches play no part.
void trim_body(BodyBuffer& body);

// How many bytes at the start of a screen the strips at its head take for an
// earlier run's framing: byte 3, then the clear code, then byte 2, then byte
// 7, each tested on what the one before left (as trim_body tests them).
std::size_t framing_head_length(std::string_view body);

// Writes the display file of a trimmed body: abort-off with /A, the clear
// code unless /C, byte 2 always, the beep with /G, the body in one piece,
// and the pause with /M. Nothing else, not even a closing byte 26.
void write_framed(ByteSink& out, const SwitchSet& switches, const BodyBuffer& body);

// The screen a whole file holds, as a run would convert it: its bytes up to
// the first Ctrl-Z, erase pairs dropped, old framing trimmed. Two files hold
// the same screen when a run would give them the same display file.
BodyBuffer screen_of_file(std::string_view file);

// The same, with what a run's scan of that file would have done: the body it
// built (before the trims, which is what the store is charged), and the
// bytes it read (up to the first Ctrl-Z), which bound every length the body
// had while it grew. A run handed this need not read and scan the file again.
struct ScannedScreen {
  BodyBuffer screen;
  std::size_t scanned = 0;
  std::size_t read = 0;
};
ScannedScreen scan_screen_of_file(std::string_view file);

// Whether `file` is, byte for byte, a display file made of `screen` with
// some set of switches: its header codes, the screen, maybe the pause.
// (Converting a display file again need not give the same screen: a screen
// that ends with two CR LF loses one more on each run without /M.)
bool is_display_file_of(std::string_view file, std::string_view screen);

// Whether a file begins as every display file does: abort-off maybe, the
// clear code maybe, then byte 2.
bool begins_as_display_file(std::string_view file);

}  // namespace kelvor

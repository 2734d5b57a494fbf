// Whatever the bytes of a screen file, the filter must keep these promises:
// the body it writes holds no byte 26 and no erase pair, nothing past the
// first byte 26 is ever read, the store is charged exactly for the body, and
// a file written with /G /M comes back unchanged from a second run (and with
// any other switches as the same body framed afresh); --crlf mends the line
// ends before the scan, across block joins, as a byte at a time would.
//
// The first input byte steers the run: bits 0-3 are /A /C /G /M; bit 4 runs
// the scan in a nearly full store so the out-of-space path is reached, with
// bits 5-7 choosing how little is free. The rest is the file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/body_scan.h"
#include "filter/framing.h"
#include "testing/memory_input.h"
#include "testing/string_sink.h"

namespace kelvor {
namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "filter promise broken: %s\n", what);
  std::abort();
}

// Hands the file out in blocks of changing length, so that pairs fall across
// block joins, and catches a view past the first byte 26, a consume beyond
// what was shown, and an end that is taken back.
class WatchedInput {
 public:
  explicit WatchedInput(std::string_view bytes) : bytes_(bytes), end_(bytes.find('\x1a')) {
    if (end_ == std::string_view::npos) end_ = bytes.size();
  }

  std::string_view buffered() {
    check(!ended_ || pos_ == end_, "bytes after a reported end");
    if (pos_ == end_) {
      ended_ = true;
      return {};
    }
    // 1 to 9 bytes, or the rest of a 4,096-byte block now and then.
    const std::size_t length = ++views_ % 5 == 0 ? 4096 - pos_ % 4096 : 1 + (pos_ * 7 + views_) % 9;
    shown_ = std::min(length, end_ - pos_);
    return bytes_.substr(pos_, shown_);
  }

  void consume(std::size_t n) {
    check(n <= shown_, "consumed more than the view held");
    pos_ += n;
    shown_ -= n;
  }

  std::size_t reads() const { return pos_; }
  std::size_t end() const { return end_; }

 private:
  std::string_view bytes_;
  std::size_t end_;
  std::size_t pos_ = 0;
  std::size_t shown_ = 0;
  std::size_t views_ = 0;
  bool ended_ = false;
};

// Removes pairs wherever they stand until none is left. Pairs cannot overlap
// one another, so this reaches the same body as the scan's tail test.
std::string without_pairs(std::string s) {
  // A pair made by an erasure straddles it, so it starts at most 3 before.
  for (std::size_t from = 0, at; (at = s.find(ErasePair, from)) != std::string::npos;) {
    s.erase(at, ErasePair.size());
    from = at >= 3 ? at - 3 : 0;
  }
  return s;
}

// The strips one at a time, each on what the one before left.
std::string trimmed_slowly(std::string s) {
  auto strip_end = [&](std::string_view code) {
    if (s.size() >= code.size() && s.compare(s.size() - code.size(), code.size(), code) == 0)
      s.erase(s.size() - code.size());
  };
  auto strip_start = [&](std::string_view code) {
    if (s.size() >= code.size() && s.compare(0, code.size(), code) == 0) s.erase(0, code.size());
  };
  strip_end("\x13\x10");
  strip_end("\r\n");
  strip_start(AbortOffCode);
  strip_start(ClearCode);
  strip_start(CtrlBCode);
  strip_start(BeepCode);
  return s;
}

std::string framed_slowly(const SwitchSet& s, const std::string& body) {
  std::string file;
  if (s.has(Switch::AbortOff)) file += AbortOffCode;
  if (!s.has(Switch::NoClear)) file += ClearCode;
  file += CtrlBCode;
  if (s.has(Switch::Beep)) file += BeepCode;
  file += body;
  if (s.has(Switch::Pause)) file += PauseTail;
  return file;
}

// The four switches of the frame, a bit each.
SwitchSet switches_from(unsigned bits) {
  SwitchSet s;
  for (Switch each : {Switch::AbortOff, Switch::NoClear, Switch::Beep, Switch::Pause}) {
    if ((bits & (1u << static_cast<unsigned>(each))) != 0) s.set(each);
  }
  return s;
}

// Each LF without a CR before it as CR LF, a byte at a time.
std::string mended_slowly(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string filter_file(std::string_view file, const SwitchSet& switches) {
  StringStore store(200000);
  WatchedInput in(file);
  BodyBuffer body = scan_body(in, store);
  trim_body(body);
  StringSink out;
  write_framed(out, switches, body);
  return out.text;
}

void run_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const unsigned steer = data[0];
  const SwitchSet switches = switches_from(steer);
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  StringStore store;
  store.take(2 * StringStore::kChannelCost + 100, ErrorNumber::OutOfStringSpace);
  if (steer & 0x10) store.take(store.free() - (16 + 32 * (steer >> 5)), ErrorNumber::OutOfStringSpace);
  const std::size_t charged = store.used();
  const std::size_t free_at_start = store.free();

  WatchedInput in(file);
  BodyBuffer body;
  try {
    body = scan_body(in, store);
  } catch (const RunError& e) {
    check(e.number() == ErrorNumber::OutOfStringSpace, "scan raised something but out of string space");
    check(store.used() == charged, "a failed scan kept part of its charge");
    check(in.reads() >= 1, "out of space before any byte");
    // The byte that failed was to go onto the body the earlier bytes left,
    // and that needed a second copy one byte longer.
    const std::size_t held = without_pairs(std::string(file.substr(0, in.reads() - 1))).size();
    check(2 * held + 1 > free_at_start, "out of space while a second copy still fitted");
    return;
  }

  check(in.reads() == in.end(), "scan stopped short of the first byte 26 or the end");
  check(store.used() == charged + body.size(), "store charge differs from the body length");
  check(body.find('\x1a') == std::string::npos, "byte 26 in the body");
  check(body.find(ErasePair) == std::string::npos, "erase pair in the body");
  check(body == without_pairs(std::string(file.substr(0, in.end()))), "body differs from the pair-free input");

  const std::string scanned = body;
  trim_body(body);
  check(body == trimmed_slowly(scanned), "trim differs from the strips one by one");

  StringSink out;
  write_framed(out, switches, body);
  check(out.text == framed_slowly(switches, body), "display file out of order");

  // The written file is scanned unchanged: no 26, and no pair forms at the joins.
  {
    StringStore roomy(200000);
    WatchedInput again(out.text);
    check(scan_body(again, roomy) == out.text, "second scan changed a written file");
  }

  // --crlf: the line ends mended before the scan, across the input's
  // blocks, as a byte at a time would mend them.
  {
    StringStore roomy(800000);
    WatchedInput again(file);
    const std::string mended = scan_screen(again, roomy, SwitchSet().set(Switch::MendLineEnds));
    check(mended == without_pairs(mended_slowly(file.substr(0, in.end()))), "mended scan differs from mending first");
  }

  if (switches.has(Switch::Beep) && switches.has(Switch::Pause)) {
    check(filter_file(out.text, switches) == out.text, "/G /M file is not a fixed point");
    for (unsigned other = 0; other < 16; ++other) {
      const SwitchSet then = switches_from(other);
      check(filter_file(out.text, then) == framed_slowly(then, body), "re-run did not reframe the same body");
    }
  }
}

}  // namespace
}  // namespace kelvor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvor::run_one(data, size);
  return 0;
}

#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "run/run_error.h"
#include "run/string_store.h"

namespace kelvor {

// The whole body of a screen file, raw bytes 0 to 255 held as char. After the
// scan it never holds byte 26 or an erase pair.
using BodyBuffer = std::string;

// A blank followed by the cursor-back sequence ESC "[D": writes a blank and
// steps back over it, so the display file does without it.
inline constexpr std::string_view ErasePair{" \x1b[D", 4};

// The longest body a signed 16-bit length can count.
inline constexpr std::size_t kMaxBodyBytes = 32767;

// What the scan asks of its input: an end test that consumes nothing and
// reports the end at the first byte 26 (which stays unread, and keeps
// reporting the end from then on) or when no byte is left; and a read of one
// byte, delivered unchanged.
template <class T>
concept ScanInput = requires(T& in) {
  { in.at_end() } -> std::convertible_to<bool>;
  { in.read_byte() } -> std::same_as<unsigned char>;
};

namespace body_scan_detail {

// Raises the error a refused growth step gets; kept out of line so the
// per-byte loop stays small.
[[noreturn]] void refuse_growth(std::size_t body_size);

// Room to reserve once, so that the body never moves while it grows: as much
// as either limit can ever let it reach.
std::size_t reach_of(const StringStore& store);

}  // namespace body_scan_detail

// Reads the input up to its end into a body, dropping each erase pair the
// moment its last byte arrives. The store is charged the way a heap that
// copies a string to grow it would need room: each appended byte needs a
// second copy of the body to fit beside the first, so the body stops at about
// half of what is free. On return exactly body.size() bytes stay charged;
// when the scan raises, everything it charged is given back.
template <ScanInput Input>
BodyBuffer scan_body(Input& in, StringStore& store) {
  BodyBuffer body;
  body.reserve(body_scan_detail::reach_of(store));
  try {
    while (!in.at_end()) {
      const unsigned char byte = in.read_byte();
      const std::size_t size = body.size();
      // The new copy (size + 1 bytes) must fit while the old one is charged.
      if (size >= kMaxBodyBytes || !store.fits(size + 1)) body_scan_detail::refuse_growth(size);
      store.take(1, ErrorNumber::OutOfStringSpace);
      body.push_back(static_cast<char>(byte));
      // Only the tail can have become a pair; the bytes before it were all
      // tested as they came. The shorter copy always fits where the longer
      // one just did.
      if (byte == 'D' && size >= 3 && body.compare(size - 3, 4, ErasePair) == 0) {
        body.resize(size - 3);
        store.give_back(4);
      }
    }
  } catch (...) {
    store.give_back(body.size());
    throw;
  }
  return body;
}

}  // namespace kelvor

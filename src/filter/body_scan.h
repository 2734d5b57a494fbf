#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "base/string_store.h"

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

// Room to reserve once, so that the body never moves while it grows: as much
// as either limit can ever let it reach.
std::size_t reach_of(const StringStore& store);

// Lengthens the written part of the body by a block, within its capacity
// while that lasts, and returns the new length; raises "Illegal function
// call" when the body already holds the most a 16-bit length can count.
std::size_t widen(BodyBuffer& body);

// The last (up to) four bytes of a body as one word, the newest lowest.
constexpr std::uint32_t tail_of(const char* bytes, std::size_t size) {
  std::uint32_t tail = 0;
  for (std::size_t i = size >= 4 ? size - 4 : 0; i < size; ++i) tail = (tail << 8) | static_cast<unsigned char>(bytes[i]);
  return tail;
}

inline constexpr std::uint32_t kPairTail = tail_of(ErasePair.data(), ErasePair.size());
static_assert(kPairTail == 0x201b5b44u);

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
  // Capacity for the most the body can reach, so it never moves while it
  // grows. It is written through a plain pointer into a length that is
  // widened a block at a time, and cut to the body's length at the end.
  body.reserve(body_scan_detail::reach_of(store));
  char* bytes = body.data();
  std::size_t room = 0;
  std::size_t size = 0;
  // The last four bytes of the body, newest lowest, for the pair test; with
  // fewer bytes the word is zero above them, so it cannot match the pair.
  std::uint32_t tail = 0;
  try {
    while (!in.at_end()) {
      const unsigned char byte = in.read_byte();
      if (size == room) [[unlikely]] {
        room = body_scan_detail::widen(body);
        bytes = body.data();
      }
      // The new copy (size + 1 bytes) must fit while the old one is charged.
      if (!store.fits(size + 1)) [[unlikely]]
        throw RunError(ErrorNumber::OutOfStringSpace);
      store.take(1, ErrorNumber::OutOfStringSpace);
      bytes[size++] = static_cast<char>(byte);
      tail = (tail << 8) | byte;
      // Only the tail can have become a pair; the bytes before it were all
      // tested as they came. The shorter copy always fits where the longer
      // one just did.
      if (tail == body_scan_detail::kPairTail) {
        size -= 4;
        store.give_back(4);
        tail = body_scan_detail::tail_of(bytes, size);
      }
    }
  } catch (...) {
    store.give_back(size);
    throw;
  }
  body.resize(size);
  return body;
}

}  // namespace kelvor

#pragma once

#include <concepts>
#include <cstddef>
#include <cstring>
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

// What the scan asks of its input, a block at a time: buffered() is a view of
// the unread bytes that are at hand, up to (not including) the next byte 26,
// reading the next block first when none is at hand; it is empty only at the
// end, which is the first byte 26 (that byte stays unread, and the view stays
// empty from then on) or no byte left. consume(n) marks the first n bytes of
// that view read; bytes are delivered unchanged.
template <class T>
concept ScanInput = requires(T& in, std::size_t n) {
  { in.buffered() } -> std::convertible_to<std::string_view>;
  in.consume(n);
};

namespace body_scan_detail {

// The longest body the store lets the scan build: a body of n bytes grows by
// one only while a copy of n + 1 bytes fits beside it (2n + 1 <= free), as
// in a heap that copies a string to grow it.
std::size_t limit_of(const StringStore& store);

// What the body reserves at first for an input that cannot tell its size.
inline constexpr std::size_t kFirstReserve = 64 * 1024;

inline bool ends_with_pair(const BodyBuffer& body) {
  return body.size() >= ErasePair.size() &&
         std::string_view(body).substr(body.size() - ErasePair.size()) == ErasePair;
}

}  // namespace body_scan_detail

// Whether a scan that reads `bytes` bytes stays within what the store lets
// it build: no body it grows is longer than what it read.
inline bool scan_fits(const StringStore& store, std::size_t bytes) { return bytes <= body_scan_detail::limit_of(store); }

// Reads the input up to its end into a body, dropping each erase pair the
// moment its last byte arrives. Only a 'D' can complete a pair, so the bytes
// between two of them are appended in one piece and the tail is tested at
// each 'D' alone; a drop uncovers the bytes before the pair, which the next
// 'D' may complete again (the cascade).
//
// The store is charged the way a heap that copies a string to grow it would
// need room (see limit_of); the scan fails on the first byte past the
// limit, with that byte read. Nothing else takes from the store while the
// scan runs, so the body is charged once at the end, which leaves the same
// count as charging each byte and giving back each drop: on return exactly
// body.size() bytes are charged; when the scan raises, nothing is.
template <ScanInput Input>
BodyBuffer scan_body(Input& in, StringStore& store) {
  const std::size_t limit = body_scan_detail::limit_of(store);
  BodyBuffer body;
  // An input that tells its size (a file's length: no body is longer) gets
  // room for all of it at once, so the body never moves while it grows.
  std::size_t room = body_scan_detail::kFirstReserve;
  if constexpr (requires { in.size_hint(); }) room = in.size_hint();
  body.reserve(room < limit ? room : limit);
  for (std::string_view run; !(run = in.buffered()).empty();) {
    std::size_t done = 0;
    while (done < run.size()) {
      const char* from = run.data() + done;
      const std::size_t left = run.size() - done;
      const void* d = std::memchr(from, ErasePair.back(), left);
      const std::size_t piece = d != nullptr ? static_cast<std::size_t>(static_cast<const char*>(d) - from) + 1 : left;
      if (body.size() + piece > limit) [[unlikely]] {
        // Reading stops here: the rest of a huge input is never read.
        in.consume(done + (limit - body.size()) + 1);
        throw RunError(ErrorNumber::OutOfStringSpace);
      }
      body.append(from, piece);
      done += piece;
      if (d != nullptr && body_scan_detail::ends_with_pair(body)) body.resize(body.size() - ErasePair.size());
    }
    in.consume(run.size());
  }
  store.take(body.size(), ErrorNumber::OutOfStringSpace);
  return body;
}

}  // namespace kelvor

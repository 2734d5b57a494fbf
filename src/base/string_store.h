#pragma once

#include <cstddef>

#include "base/run_error.h"

namespace kelvor {

// The memory budget that every text of the run and every open channel share.
// It is pure accounting: nothing is allocated or copied here. The limits are
// deliberate (the manual's LIMITS section says why): 16 MiB in all, and a
// body that only grows while two copies of it fit, so screens up to about
// 8 MiB convert, where they always have, and a larger input is refused once
// about that much is read, whatever its size.
class StringStore {
 public:
  static constexpr std::size_t kDefaultCapacity = 16u * 1024u * 1024u;
  // What one open channel is charged: a 4,096-byte buffer and its
  // bookkeeping. The channels' real buffers are larger (one read takes a
  // whole screen), but the charge stays, so the limits stay where they were.
  static constexpr std::size_t kChannelCost = 4096 + 48;

  explicit StringStore(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  std::size_t capacity() const { return capacity_; }
  std::size_t used() const { return used_; }
  std::size_t free() const { return capacity_ - used_; }
  bool fits(std::size_t bytes) const { return bytes <= free(); }

  // Takes bytes from the store, or raises `when_full` and takes nothing.
  void take(std::size_t bytes, ErrorNumber when_full) {
    if (!fits(bytes)) throw RunError(when_full);
    used_ += bytes;
  }
  void give_back(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
};

}  // namespace kelvor

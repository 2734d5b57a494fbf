#pragma once

#include <cstddef>
#include <string_view>

#include "base/run_error.h"

namespace kelvor {

// An input held in memory that ends as a file channel does: at the first
// byte 26, which stays unread, or after the last byte.
class MemoryInput {
 public:
  explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size() || bytes_[pos_] == '\x1a'; }

  unsigned char read_byte() {
    if (at_end()) throw RunError(ErrorNumber::InputPastEndOfFile);
    return static_cast<unsigned char>(bytes_[pos_++]);
  }

  // How many bytes have been read so far.
  std::size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace kelvor

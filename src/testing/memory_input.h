#pragma once

#include <cstddef>
#include <string_view>

#include "base/run_error.h"

namespace kelvor {

// An input held in memory that ends as a file channel does: at the first
// byte 26, which stays unread, or after the last byte. Its bytes come in
// blocks of `block` bytes, as a channel's come in reads of its buffer, so
// that tests can put block joins anywhere.
class MemoryInput {
 public:
  explicit MemoryInput(std::string_view bytes, std::size_t block = std::string_view::npos)
      : bytes_(bytes.substr(0, bytes.find('\x1a'))), block_(block == 0 ? 1 : block) {}

  bool at_end() const { return pos_ == bytes_.size(); }

  unsigned char read_byte() {
    if (at_end()) throw RunError(ErrorNumber::InputPastEndOfFile);
    return static_cast<unsigned char>(bytes_[pos_++]);
  }

  // The unread bytes of the current block, up to the first byte 26.
  std::string_view buffered() const { return bytes_.substr(pos_, block_ - pos_ % block_); }

  void consume(std::size_t n) {
    if (n > buffered().size()) throw RunError(ErrorNumber::InputPastEndOfFile);
    pos_ += n;
  }

  // How many bytes have been read so far.
  std::size_t position() const { return pos_; }

 private:
  std::string_view bytes_;  // up to the first byte 26
  std::size_t block_;
  std::size_t pos_ = 0;
};

}  // namespace kelvor

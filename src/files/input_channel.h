#pragma once

#include <cstddef>

#include "files/file_channel.h"

namespace kelvor {

// The input channel: the file read in blocks of up to 4,096 bytes, handed out
// one byte at a time. The input ends at the first byte 26 or at the physical
// end. The byte 26 stays unread and nothing beyond it is ever handed out; a
// block read from the disk may hold bytes past it, which stay in the buffer.
//
// at_end() and read_byte() are inline: the body scan calls both once per
// byte.
class InputChannel : public FileChannel {
 public:
  static constexpr std::size_t kBufferSize = 4096;
  static constexpr unsigned char kEndOfText = 26;

  InputChannel(FileSystem& fs, StringStore& store, FileNumber number, FileHandle handle, const FileStatus& status,
               std::size_t cost)
      : FileChannel(fs, store, number, handle, status, cost) {}

  // Consumes nothing; reads the next block when the buffer is used up.
  bool at_end() {
    if (next_ < filled_) return buffer_[next_] == kEndOfText;
    return refill_at_end();
  }

  // Raises "Input past end of file" where at_end() would answer true.
  unsigned char read_byte() {
    if (next_ < filled_ && buffer_[next_] != kEndOfText) return buffer_[next_++];
    return read_byte_slowly();
  }

  void close() override;

 private:
  bool refill_at_end();
  unsigned char read_byte_slowly();

  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool physical_end_ = false;
  unsigned char buffer_[kBufferSize];
};

}  // namespace kelvor

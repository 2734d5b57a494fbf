#pragma once

#include <cstddef>
#include <string_view>

#include "files/file_channel.h"
#include "filter/byte_sink.h"

namespace kelvor {

// The output channel: bytes are collected and written in full blocks of
// 4,096 bytes as the buffer fills, the rest at close. An existing file opened
// for output keeps its old content until just before the first block (or the
// close, when nothing was written), where it is cut to length 0.
//
// A failed write releases the channel at once: what it still buffered is
// lost, and the ending does not write it again.
class OutputChannel : public FileChannel, public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  OutputChannel(FileSystem& fs, StringStore& store, FileNumber number, FileHandle handle, const FileStatus& status,
                std::size_t cost, bool discard_pending)
      : FileChannel(fs, store, number, handle, status, cost), discard_pending_(discard_pending) {}

  void write_bytes(std::string_view bytes) override;
  // Discards the old content if still pending, writes what is buffered, and
  // closes the file; a failure is reported like a failed write.
  void close() override;

  bool discard_pending() const { return discard_pending_; }

 private:
  // Raises after releasing the channel.
  [[noreturn]] void fail(ErrorNumber number);
  void discard_old_content();
  void write_block(std::size_t bytes);

  bool discard_pending_;
  std::size_t held_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace kelvor

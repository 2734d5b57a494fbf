#include "files/output_channel.h"

#include <cstring>

#include "files/error_map.h"

namespace kelvor {

void OutputChannel::fail(ErrorNumber number) {
  release();
  held_ = 0;
  throw RunError(number);
}

void OutputChannel::discard_old_content() {
  if (!discard_pending_) return;
  // A file opened without O_APPEND and not yet written is at position 0, so
  // cutting it to length 0 is the whole discard.
  OsError error = fs_.truncate(handle_, 0);
  if (error != 0) fail(map_os_error(FileOperation::Write, error));
  discard_pending_ = false;
}

void OutputChannel::write_block(std::size_t bytes) {
  discard_old_content();
  OsResult<std::size_t> wrote = fs_.write(handle_, buffer_, bytes);
  if (!wrote.ok()) fail(map_os_error(FileOperation::Write, wrote.error));
  if (wrote.value < bytes) fail(ErrorNumber::DiskFull);
  held_ = 0;
}

void OutputChannel::write_bytes(std::string_view bytes) {
  // Writing on a channel that is already closed or released is a fault of
  // the caller.
  if (!is_open()) throw RunError(ErrorNumber::IllegalFunctionCall);
  while (!bytes.empty()) {
    std::size_t room = kBufferSize - held_;
    std::size_t take = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_ + held_, bytes.data(), take);
    held_ += take;
    bytes.remove_prefix(take);
    if (held_ == kBufferSize) write_block(kBufferSize);
  }
}

void OutputChannel::close() {
  if (!is_open()) return;
  discard_old_content();
  if (held_ > 0) write_block(held_);
  OsError error = release();
  if (error != 0) raise_os_error(FileOperation::Write, error);
}

}  // namespace kelvor

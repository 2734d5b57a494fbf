/*
 * Holds the slower steps behind the inline byte reads: refilling the buffer once it is used up,
 * and raising failed reads and closes as errors.
 */
#include "files/input_channel.h"

#include "files/error_map.h"

namespace kelvor {

bool InputChannel::refill_at_end() {
  if (physical_end_) return true;
  OsResult<std::size_t> got = fs_.read(handle_, buffer_, kBufferSize);
  if (!got.ok()) raise_os_error(FileOperation::Read, got.error);
  next_ = 0;
  filled_ = got.value;
  if (filled_ == 0) {
    // Asked again, the answer stays the same without touching the disk.
    physical_end_ = true;
    return true;
  }
  return buffer_[0] == kEndOfText;
}

unsigned char InputChannel::read_byte_slowly() {
  // at_end() refills a used-up buffer, so after a false answer next_ points at an unread byte.
  if (at_end()) throw RunError(ErrorNumber::InputPastEndOfFile);
  return buffer_[next_++];
}

void InputChannel::close() {
  OsError error = release();
  if (error != 0) raise_os_error(FileOperation::CloseForReading, error);
}

}  // namespace kelvor

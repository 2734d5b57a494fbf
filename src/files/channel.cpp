#include "files/channel.h"

#include <cerrno>

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "files/error_map.h"

namespace kelvor {

FileChannel::FileChannel(FileSystem& fs, StringStore& store, FileHandle handle, const FileStatus& status,
                         std::size_t cost)
    : fs_(fs), handle_(handle), store_(store), status_(status), cost_(cost) {}

FileChannel::~FileChannel() { release(); }

OsError FileChannel::release() noexcept {
  if (!open_) return 0;
  open_ = false;
  OsError error = fs_.close(handle_);
  handle_ = -1;
  store_.give_back(cost_);
  return error;
}

PendingOpen::PendingOpen(FileSystem& fs, StringStore& store, std::size_t cost) : fs_(fs), store_(store), cost_(0) {
  store.take(cost, ErrorNumber::OutOfMemory);
  cost_ = cost;
}

PendingOpen::~PendingOpen() {
  if (handle_ >= 0) fs_.close(handle_);
  store_.give_back(cost_);
}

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
  return buffer_[0] == kCtrlZ;
}

void InputChannel::close() {
  OsError error = release();
  if (error != 0) raise_os_error(FileOperation::CloseForReading, error);
}

OutputChannel::~OutputChannel() {
  release();
  remove_temporary();
}

void OutputChannel::remove_temporary() noexcept {
  if (!temporary_left_) return;
  temporary_left_ = false;
  // A failure leaves it to the next run in the folder, which removes it.
  fs_.remove(place_.temporary_path);
}

void OutputChannel::fail(ErrorNumber number, ErrorCause cause) {
  release();
  remove_temporary();
  held_ = 0;
  throw RunError(number, cause);
}

void OutputChannel::write_block(std::size_t bytes) {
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
  if (held_ > 0) write_block(held_);
  OsError error = release();
  if (error != 0) fail(map_os_error(FileOperation::Write, error));
  publish();
}

void OutputChannel::publish() {
  // A link, folder or device planted at the name since the output opened is
  // refused; a rename would replace a link rather than write through it, but
  // whoever planted it may expect it to stay.
  OsResult<FileStatus> there = fs_.entry_status(place_.final_path);
  if (there.ok() && there.value.kind != FileKind::Regular && identity_of(there.value) != place_.replaces) {
    fail(refusal_of_kind(there.value.kind));
  }
  OsError error = fs_.rename_replace(place_.temporary_path, place_.final_path);
  // Busy: another program holds the screen so that it may not be replaced
  // (on Windows, open without delete sharing).
  if (error != 0) {
    fail(map_os_error(FileOperation::Rename, error), error == EBUSY ? ErrorCause::ScreenHeldOpen : ErrorCause::Unsaid);
  }
  temporary_left_ = false;
}

void OutputChannel::close_at_ending() {
  release();
  remove_temporary();
}

void ChannelTable::place(std::unique_ptr<FileChannel> channel) {
  for (auto& slot : slots_) {
    if (!slot || !slot->is_open()) {
      // A released channel left in the slot is dropped only now, never from
      // inside one of its own calls.
      slot = std::move(channel);
      return;
    }
  }
  slots_.push_back(std::move(channel));
}

std::size_t ChannelTable::open_count() const {
  std::size_t count = 0;
  for (const auto& slot : slots_) {
    if (slot && slot->is_open()) ++count;
  }
  return count;
}

FileChannel* ChannelTable::holding(const FileIdentity& file) const {
  for (const auto& slot : slots_) {
    if (slot && slot->is_open() && slot->identity() == file) return slot.get();
  }
  return nullptr;
}

std::vector<RunError> ChannelTable::close_every() noexcept {
  std::vector<RunError> errors;
  try {
    errors.reserve(slots_.size());
  } catch (...) {
  }
  for (const auto& slot : slots_) {
    if (!slot || !slot->is_open()) continue;
    try {
      slot->close_at_ending();
    } catch (const RunError& error) {
      if (errors.size() < errors.capacity()) errors.push_back(error);
    } catch (...) {
      // close() raises only RunError; anything else still leaves the
      // channel released and must not stop the ending.
      if (errors.size() < errors.capacity()) errors.emplace_back(ErrorNumber::OutOfMemory);
    }
  }
  return errors;
}

}  // namespace kelvor

#include "files/channel.h"

#include <cerrno>

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "files/backup.h"
#include "files/error_map.h"

namespace kelvor {

namespace {

// The buffers kept for the next channels: as many as a run holds open.
constexpr std::size_t kBuffersKept = 2;

std::vector<std::unique_ptr<char[]>>& kept_buffers() {
  static std::vector<std::unique_ptr<char[]>> kept;
  return kept;
}

}  // namespace

ChannelBuffer::ChannelBuffer() {
  std::vector<std::unique_ptr<char[]>>& kept = kept_buffers();
  // Room for every buffer given back, so that giving one back never fails.
  kept.reserve(kBuffersKept);
  if (kept.empty()) {
    bytes_ = std::make_unique_for_overwrite<char[]>(kSize);
  } else {
    bytes_ = std::move(kept.back());
    kept.pop_back();
  }
}

ChannelBuffer::~ChannelBuffer() {
  std::vector<std::unique_ptr<char[]>>& kept = kept_buffers();
  if (bytes_ && kept.size() < kBuffersKept) kept.push_back(std::move(bytes_));
}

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
  // Asked again, the answer stays the same without touching the disk.
  if (physical_end_) return true;
  OsResult<std::size_t> got = fs_.read(handle_, buffer_.data(), kBufferSize);
  if (!got.ok()) raise_os_error(FileOperation::Read, got.error);
  next_ = 0;
  filled_ = got.value;
  read_ += filled_;
  const void* stop = std::memchr(buffer_.data(), kCtrlZ, filled_);
  stop_ = stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.data()) : filled_;
  // A short block that brings the file to its length at the open is the
  // last one; short of that length (a file that shrank, or a system that
  // hands out less at a time) the next read says where the end is.
  if (filled_ == 0 || (filled_ < kBufferSize && read_ >= size_hint())) physical_end_ = true;
  return filled_ == 0 || stop_ == 0;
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
  // A failure leaves it to the next run, which removes it.
  if (!temporary_left_) return;
  temporary_left_ = false;
  fs_.remove(place_.temporary_path);
}

void OutputChannel::fail(ErrorNumber number, ErrorCause cause) {
  release();
  remove_temporary();
  held_ = 0;
  throw RunError(number, cause);
}

void OutputChannel::write_block(std::size_t bytes) {
  OsResult<std::size_t> wrote = fs_.write(handle_, buffer_.data(), bytes);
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
    std::memcpy(buffer_.data() + held_, bytes.data(), take);
    held_ += take;
    bytes.remove_prefix(take);
    if (held_ == kBufferSize) write_block(kBufferSize);
  }
}

void OutputChannel::close() {
  if (!is_open()) return;
  if (held_ > 0) write_block(held_);
  keep_special_bits();
  if (kept_time_) {
    const OsError dated = fs_.set_modification_time(handle_, *kept_time_);
    if (dated != 0) fail(map_os_error(FileOperation::Write, dated));
  }
  OsError error = release();
  if (error != 0) fail(map_os_error(FileOperation::Write, error));
  publish();
}

void OutputChannel::keep_special_bits() {
  // The system clears set-user-id and set-group-id when a process that may
  // not keep them (the screen's owner, unlike root) writes the file: they
  // are given again once the last byte is written.
  if ((status().permissions & 06000) == 0) return;
  OsError error = fs_.change_permissions(handle_, status().permissions);
  if (error != 0) fail(map_os_error(FileOperation::Write, error));
}

void OutputChannel::publish() {
  // A link, folder or device planted at the name since the output opened is
  // refused; a rename would replace a link rather than write through it, but
  // whoever planted it may expect it to stay.
  OsResult<FileStatus> there = fs_.entry_status(place_.final_path);
  if (there.ok() && there.value.kind != FileKind::Regular && identity_of(there.value) != place_.replaces) {
    fail(refusal_of_kind(there.value.kind));
  }
  const OsError error = take_target_name(fs_, place_.rotation, place_.temporary_path, place_.final_path);
  // Busy: another program holds the screen so that it may not be replaced
  // (on Windows, open without delete sharing), or runs from it.
  if (error != 0) {
    ErrorCause cause = ErrorCause::Unsaid;
    if (error == EBUSY) cause = ErrorCause::ScreenHeldOpen;
    if (error == ETXTBSY) cause = ErrorCause::ScreenInUse;
    fail(map_os_error(FileOperation::Rename, error), cause);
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

/*
 * Pairs a file handle with bytes charged to the string store, so that both are given back
 * together, by the pending open or by the channel.
 */
#include "files/file_channel.h"

namespace kelvor {

FileChannel::FileChannel(FileSystem& fs, StringStore& store, FileNumber number, FileHandle handle,
                         const FileStatus& status, std::size_t cost)
    : fs_(fs), handle_(handle), store_(store), number_(number), status_(status), cost_(cost) {}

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
  // If this raises, the destructor never runs, so nothing is given back that was not taken.
  store.take(cost, ErrorNumber::OutOfMemory);
  cost_ = cost;
}

PendingOpen::~PendingOpen() {
  if (handle_ >= 0) fs_.close(handle_);
  store_.give_back(cost_);
}

}  // namespace kelvor

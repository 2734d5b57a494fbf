#pragma once

// What every open channel holds: its number, the handle, the file it is on
// (device and inode, which decide "the same file") and its share of the
// string store, given back when the channel is released.

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"
#include "base/string_store.h"

namespace kelvor {

// The number of an open channel: the lowest free one from 1.
using FileNumber = int;

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const FileStatus& status) { return {status.device, status.inode}; }

// A file without any write permission bit is read-only, whoever runs the
// program: the bits do not bind root, but the program keeps to them.
inline bool is_read_only(const FileStatus& status) { return (status.permissions & 0222) == 0; }

class FileChannel {
 public:
  virtual ~FileChannel();
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  FileNumber number() const { return number_; }
  bool is_open() const { return open_; }
  // The file as it stood when the channel was opened.
  const FileStatus& status() const { return status_; }
  FileIdentity identity() const { return identity_of(status_); }

  // Closes the channel. It is released whatever happens; a failure is raised
  // after that, so a channel is never closed twice.
  virtual void close() = 0;

 protected:
  FileChannel(FileSystem& fs, StringStore& store, FileNumber number, FileHandle handle, const FileStatus& status,
              std::size_t cost);

  // Releases the handle and the store's bytes once; answers what closing the
  // handle met (0 when already released).
  OsError release() noexcept;

  FileSystem& fs_;
  FileHandle handle_;

 private:
  StringStore& store_;
  FileNumber number_;
  FileStatus status_;
  std::size_t cost_;
  bool open_ = true;
};

// An open under way: unless a channel takes them over, the handle is closed
// and the store's bytes are given back when this goes out of scope.
class PendingOpen {
 public:
  // Raises "Out of memory" when the store cannot hold `cost` bytes.
  PendingOpen(FileSystem& fs, StringStore& store, std::size_t cost);
  ~PendingOpen();
  PendingOpen(const PendingOpen&) = delete;
  PendingOpen& operator=(const PendingOpen&) = delete;

  void hold(FileHandle handle) { handle_ = handle; }
  FileHandle handle() const { return handle_; }
  std::size_t cost() const { return cost_; }
  void handed_over() {
    handle_ = -1;
    cost_ = 0;
  }

 private:
  FileSystem& fs_;
  StringStore& store_;
  std::size_t cost_;
  FileHandle handle_ = -1;
};

}  // namespace kelvor

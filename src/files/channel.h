#pragma once

// The file channels of a run: what every open channel holds, the two kinds
// the run reads and writes through, and the table of open channels.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "base/string_store.h"
#include "base/byte_sink.h"
#include "platform/file_system.h"

namespace kelvor {

struct RotatedFiles;

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode) ^ (std::hash<std::uint64_t>()(id.device) << 1);
  }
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

  bool is_open() const { return open_; }
  // The file as it stood when the channel was opened.
  const FileStatus& status() const { return status_; }
  FileIdentity identity() const { return identity_of(status_); }

  // Closes the channel. It is released whatever happens; a failure is raised
  // after that, so a channel is never closed twice.
  virtual void close() = 0;
  // The close at the ending of a run, for a channel its steps left open.
  virtual void close_at_ending() { close(); }

  FileHandle handle() const { return handle_; }

 protected:
  FileChannel(FileSystem& fs, StringStore& store, FileHandle handle, const FileStatus& status, std::size_t cost);

  // Releases the handle and the store's bytes once; answers what closing the
  // handle met (0 when already released).
  OsError release() noexcept;

  FileSystem& fs_;
  FileHandle handle_;

 private:
  StringStore& store_;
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

// A channel's buffer of 64 KiB. A buffer whose channel goes is kept for the
// next channel: a batch opens two channels a screen, and memory given back to
// the system after each screen would be asked for again, page by page, for
// the next one.
class ChannelBuffer {
 public:
  static constexpr std::size_t kSize = 64 * 1024;

  ChannelBuffer();  // raises std::bad_alloc
  ~ChannelBuffer();
  ChannelBuffer(const ChannelBuffer&) = delete;
  ChannelBuffer& operator=(const ChannelBuffer&) = delete;

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
};

// The input channel: the file read in blocks of up to 64 KiB, handed out a
// view at a time to the body scan, so that a screen of any usual size is one
// read. The input ends at the first byte 26 or at the physical end: a read
// that returns less than a block once the file's length at the open is
// reached, or a read that returns nothing. The byte 26 stays unread and
// nothing beyond it is ever handed out; a block read from the disk may hold
// bytes past it, which stay in the buffer.
class InputChannel : public FileChannel {
 public:
  static constexpr std::size_t kBufferSize = ChannelBuffer::kSize;
  // Ctrl-Z (SUB), which editors write after the picture.
  static constexpr unsigned char kCtrlZ = 26;

  InputChannel(FileSystem& fs, StringStore& store, FileHandle handle, const FileStatus& status, std::size_t cost)
      : FileChannel(fs, store, handle, status, cost) {}

  // The unread bytes of the buffer up to the next byte 26, reading the next
  // block when the buffer is used up; empty at the end.
  std::string_view buffered() {
    if (next_ == filled_ && refill_at_end()) return {};
    return {buffer_.data() + next_, stop_ > next_ ? stop_ - next_ : 0};
  }

  // Marks the first n bytes of buffered() read.
  void consume(std::size_t n) { next_ += n < filled_ - next_ ? n : filled_ - next_; }

  // The file's length when it was opened: more than it can hand out.
  std::size_t size_hint() const { return status().size > 0 ? static_cast<std::size_t>(status().size) : 0; }

  void close() override;

 private:
  // Reads the next block; true at the end (the physical one, or a block
  // that begins with Ctrl-Z).
  bool refill_at_end();

  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  // Where the buffer's first byte 26 stands, else filled_: looked for once
  // a block, however many views the scan takes of it.
  std::size_t stop_ = 0;
  // Bytes read from the file so far.
  std::size_t read_ = 0;
  // The last block is in the buffer, or was: no read is needed to know that
  // the file ends after it.
  bool physical_end_ = false;
  ChannelBuffer buffer_;
};

// Where an output goes: it is written under a temporary name of its own and
// takes its real name in one rename once it is complete, so the name holds
// the old file until then and the new one after, never a part of either.
struct OutputPlace {
  std::string temporary_path;
  std::string final_path;
  // An entry at final_path that the new file may replace though it is no
  // regular file: the target itself when it is a link. Anything else but a
  // regular file found there is refused, never replaced.
  std::optional<FileIdentity> replaces;
  // The rotation whose last step the close makes (files/backup.h): where an
  // old backup makes way for the original, it does so only for a complete
  // screen. Null: the new file just takes its name.
  RotatedFiles* rotation = nullptr;
};

// The output channel: bytes are collected and written in full blocks of
// 64 KiB as the buffer fills, the rest at close, and the complete file then
// renamed over the final name: a display file of any usual size is one
// write.
//
// A failed write releases the channel at once and removes the temporary
// file: what it still buffered is lost, and the ending does not write it
// again. A channel the ending closes is never published either.
class OutputChannel : public FileChannel, public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = ChannelBuffer::kSize;

  OutputChannel(FileSystem& fs, StringStore& store, FileHandle handle, const FileStatus& status, std::size_t cost,
                OutputPlace place)
      : FileChannel(fs, store, handle, status, cost), place_(std::move(place)) {}
  ~OutputChannel() override;

  void write_bytes(std::string_view bytes) override;
  // Writes what is buffered, closes the file and renames it over the final
  // name; a failure is reported like a failed write, and leaves the final
  // name as it was.
  void close() override;
  // The run failed: the temporary file goes, the final name stays as it was.
  void close_at_ending() override;

  // The close gives the file this modification time (as FileStatus holds
  // it) after its last write.
  void keep_modification_time(std::int64_t modified) { kept_time_ = modified; }

  const OutputPlace& place() const { return place_; }

 private:
  // Raises after releasing the channel and removing the temporary file.
  [[noreturn]] void fail(ErrorNumber number, ErrorCause cause = ErrorCause::Unsaid);
  void write_block(std::size_t bytes);
  // The bits the new file was given, set-user-id and set-group-id among
  // them, given again after the last write.
  void keep_special_bits();
  void publish();
  void remove_temporary() noexcept;

  OutputPlace place_;
  std::optional<std::int64_t> kept_time_;
  bool temporary_left_ = true;
  std::size_t held_ = 0;
  ChannelBuffer buffer_;
};

// The open channels of one run, in slots: a new channel takes the first slot
// no open channel holds, so the ending closes them in the order they took.
class ChannelTable {
 public:
  ChannelTable() = default;
  // Releases every channel without writing what it buffers; an output's
  // temporary file goes with it.
  ~ChannelTable() = default;
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // Takes the channel into the first slot that no open channel holds.
  void place(std::unique_ptr<FileChannel> channel);
  std::size_t open_count() const;
  // An open channel on that file, or null.
  FileChannel* holding(const FileIdentity& file) const;
  // The ending's close of every channel still open, once, in slot order
  // (close_at_ending: an output is dropped, never published), and collects
  // what the closes raised.
  std::vector<RunError> close_every() noexcept;

 private:
  std::vector<std::unique_ptr<FileChannel>> slots_;
};

}  // namespace kelvor

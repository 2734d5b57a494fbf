#pragma once

// A test double over a real file system: the Nth call of any operation can be
// made to fail with any errno (or a write to come up short), hooks run around
// every call (to change the disk in between, or to kill the process), and
// every call is logged.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kelvor {

enum class FsOp {
  Open,
  Read,
  Write,
  ChangePermissions,
  ChangeOwner,
  Close,
  Status,
  EntryStatus,
  HandleStatus,
  Rename,
  Remove,
  ListDirectory,
  LockFolder,
  UnlockFolder,
  RenameReplace,
  HardLink,
  CreateTemporary,
  CopyAttributes,
  PassesOnAttributes,
  CheckOpens,
  ReadLink,
  SetModificationTime,
  MakeFolder,
};
inline constexpr int kFsOpCount = 23;

std::string_view fs_op_name(FsOp op);

struct FsCall {
  FsOp op;
  std::string path;   // empty for calls on a handle
  std::size_t bytes;  // asked for by read and write
  OsError error;      // what the caller was given
  int number;         // counts all calls from 1
};

class FaultyFileSystem : public FileSystem {
 public:
  using Hook = std::function<void(FsOp op, int call_number)>;

  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // The nth call of `op` (counted from 1) gives `error`. It is not carried
  // out, except a close, which still releases the handle as a real one does.
  void fail(FsOp op, int nth, OsError error);
  // The nth write takes only the first `bytes` bytes.
  void short_write(int nth, std::size_t bytes);
  // The nth read hands out at most `bytes` bytes, as a system may before the
  // end of a file.
  void short_read(int nth, std::size_t bytes);
  // Runs before or after every call; call_number counts all calls from 1.
  void before_each(Hook hook) { before_ = std::move(hook); }
  void after_each(Hook hook) { after_ = std::move(hook); }

  int calls(FsOp op) const { return counts_[static_cast<int>(op)]; }
  // How often each operation was called, in the order of FsOp.
  std::vector<int> call_counts() const { return {counts_.begin(), counts_.end()}; }
  int total_calls() const { return total_; }
  const std::vector<FsCall>& log() const { return log_; }
  // What every open asked for, failed ones too, in order.
  const std::vector<OpenRequest>& open_requests() const { return open_requests_; }

  // Not a call on the disk: passed through (or the rules set here, to try
  // another system's names on this disk), never failed or logged.
  std::optional<NativeNames> native_override;
  NativeNames native_names() override { return native_override ? *native_override : real_.native_names(); }
  std::uint32_t caller_id() override { return real_.caller_id(); }
  unsigned long long process_id() override { return real_.process_id(); }
  OsResult<FileHandle> open(const std::string& path, const OpenRequest& request) override;
  OsResult<std::size_t> read(FileHandle handle, void* into, std::size_t bytes) override;
  OsResult<std::size_t> write(FileHandle handle, const void* from, std::size_t bytes) override;
  OsError change_permissions(FileHandle handle, std::uint32_t permissions) override;
  OsError change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) override;
  OsError set_modification_time(FileHandle handle, std::int64_t modified) override;
  OsError close(FileHandle handle) override;
  OsResult<FileStatus> status(const std::string& path) override;
  OsResult<std::string> read_link(const std::string& path) override;
  // Not a call of its own on the disk: passed through, never failed or
  // logged.
  bool is_system_folder(const FileStatus& folder) override { return real_.is_system_folder(folder); }
  OsResult<FileStatus> entry_status(const std::string& path) override;
  OsResult<FileStatus> handle_status(FileHandle handle) override;
  OsError rename_no_replace(const std::string& from, const std::string& to) override;
  OsError rename_replace(const std::string& from, const std::string& to) override;
  OsError hard_link(const std::string& existing, const std::string& new_name) override;
  // A planned fault creates nothing.
  OsResult<FileHandle> create_temporary(const std::string& path) override;
  OsError copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) override;
  // A failed call answers true: nothing is then taken for granted.
  bool passes_on_attributes(const std::string& folder) override;
  OsError remove(const std::string& path) override;
  OsError make_folder(const std::string& path) override;
  OsError check_replaceable(const std::string& path) override { return real_.check_replaceable(path); }
  OsError check_opens(const std::string& path) override;
  OsResult<std::vector<std::string>> list_directory(const std::string& path) override;
  OsResult<FileHandle> lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop = {}) override;
  void unlock_folder(FileHandle lock) override;

 private:
  struct Fault {
    FsOp op;
    int nth;
    OsError error;
  };

  struct Started {
    OsError planned;
    std::size_t index;  // into log_
    int nth;            // among the calls of its operation
  };

  // Counts the call, runs the hook and answers the fault planned for it.
  Started begin(FsOp op, const std::string& path, std::size_t bytes);
  void end(const Started& call, OsError error);

  FileSystem& real_;
  std::vector<Fault> faults_;
  std::vector<std::pair<int, std::size_t>> short_writes_;
  std::vector<std::pair<int, std::size_t>> short_reads_;
  Hook before_;
  Hook after_;
  std::array<int, kFsOpCount> counts_{};
  int total_ = 0;
  std::vector<FsCall> log_;
  std::vector<OpenRequest> open_requests_;
};

}  // namespace kelvor

#pragma once

#include <optional>

#include "platform/file_system.h"

namespace kelvor {

// The file system of a POSIX system (Linux, macOS).
class PosixFileSystem : public FileSystem {
 public:
  // No drives; names as spelt.
  NativeNames native_names() override {
    NativeNames names;
    names.lock_file_name = kLockFileName;
    return names;
  }
  std::uint32_t caller_id() override;
  unsigned long long process_id() override;
  OsResult<FileHandle> open(const std::string& path, const OpenRequest& request) override;
  OsResult<std::size_t> read(FileHandle handle, void* into, std::size_t bytes) override;
  OsResult<std::size_t> write(FileHandle handle, const void* from, std::size_t bytes) override;
  OsError change_permissions(FileHandle handle, std::uint32_t permissions) override;
  OsError change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) override;
  OsError set_modification_time(FileHandle handle, std::int64_t modified) override;
  OsError close(FileHandle handle) override;
  OsResult<FileStatus> status(const std::string& path) override;
  OsResult<std::string> read_link(const std::string& path) override;
  bool is_system_folder(const FileStatus& folder) override;
  OsResult<FileStatus> entry_status(const std::string& path) override;
  OsResult<FileStatus> handle_status(FileHandle handle) override;
  OsError rename_no_replace(const std::string& from, const std::string& to) override;
  OsError rename_replace(const std::string& from, const std::string& to) override;
  OsError hard_link(const std::string& existing, const std::string& new_name) override;
  OsResult<FileHandle> create_temporary(const std::string& path) override;
  // Linux's extended attributes; elsewhere nothing is copied.
  OsError copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) override;
  // Linux: the folder's own attribute list; elsewhere false, as nothing is
  // copied.
  bool passes_on_attributes(const std::string& folder) override;
  OsError remove(const std::string& path) override;
  // mkdir with the bits 0777, less the umask.
  OsError make_folder(const std::string& path) override;
  // The system's access check for the caller's effective ids (bits, access
  // control lists): for reading.
  OsError check_opens(const std::string& path) override;
  OsResult<std::vector<std::string>> list_directory(const std::string& path) override;
  // The folder itself is locked (flock on it), except where the lock file
  // kLockFileName stands in: wherever it exists, where some user may write
  // the folder but not list it (0733), and where this user cannot lock the
  // folder (EACCES, EBADF); so all runs in one folder take the same lock.
  // The lock file is created when missing, opened read-only and never
  // through a link when it exists, so another user's lock file serves as
  // well. A link, FIFO, folder or anything but a regular file at that name,
  // or a lock file that cannot be opened, fails with EEXIST; a lock file
  // that cannot be made fails as the create did.
  OsResult<FileHandle> lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop = {}) override;
  void unlock_folder(FileHandle lock) override;

  static constexpr const char* kLockFileName = ".kelvor.lock";

 private:
  // /dev, /proc and /sys as is_system_folder first found them (a kind of
  // Other for one that could not be looked at), and the root, once a
  // folder was found on the device of /proc or /sys.
  struct SystemFolders {
    FileStatus devices;
    FileStatus processes;
    FileStatus kernel;
    std::optional<FileStatus> root;
  };
  std::optional<SystemFolders> system_folders_;
};

// The rename for systems (or file systems) without an atomic no-replace
// rename: a hard link under the new name, then the old name removed. Killed
// in between, both names hold the file; nothing is ever lost.
OsError rename_by_link(const std::string& from, const std::string& to);

}  // namespace kelvor

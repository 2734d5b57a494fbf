#pragma once

#include "platform/file_system.h"

namespace kelvor {

// The file system of a POSIX system (Linux, macOS).
class PosixFileSystem : public FileSystem {
 public:
  NativeNames native_names() override { return {}; }  // no drives; names as spelt
  OsResult<FileHandle> open(const std::string& path, const OpenRequest& request) override;
  OsResult<std::size_t> read(FileHandle handle, void* into, std::size_t bytes) override;
  OsResult<std::size_t> write(FileHandle handle, const void* from, std::size_t bytes) override;
  OsResult<std::int64_t> seek(FileHandle handle, std::int64_t offset, SeekFrom from) override;
  OsError truncate(FileHandle handle, std::int64_t length) override;
  OsError change_permissions(FileHandle handle, std::uint32_t permissions) override;
  OsError change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) override;
  OsError close(FileHandle handle) override;
  OsResult<FileStatus> status(const std::string& path) override;
  OsResult<FileStatus> entry_status(const std::string& path) override;
  OsResult<FileStatus> handle_status(FileHandle handle) override;
  OsError rename_no_replace(const std::string& from, const std::string& to) override;
  OsError remove(const std::string& path) override;
  OsResult<std::vector<std::string>> list_directory(const std::string& path) override;
  OsResult<FileHandle> lock_folder(const std::string& folder, int wait_ms) override;
  void unlock_folder(FileHandle lock) override;
};

// The rename for systems (or file systems) without an atomic no-replace
// rename: a hard link under the new name, then the old name removed. Killed
// in between, both names hold the file; nothing is ever lost.
OsError rename_by_link(const std::string& from, const std::string& to);

}  // namespace kelvor

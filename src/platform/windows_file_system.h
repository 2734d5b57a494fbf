#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kelvor {

// The file system of Windows, through the wide Win32 calls. Names arrive as
// UTF-8 and are passed on as UTF-16, exactly as given. Win32 error codes are
// turned into the errno values the file layer reads, so each failure gives
// the same message as on POSIX. Only regular disk files are ever opened: a
// device name is refused before anything is opened.
class WindowsFileSystem : public FileSystem {
 public:
  WindowsFileSystem() = default;
  ~WindowsFileSystem() override;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  NativeNames native_names() override { return {true, true, true, true, kLockFileName, true, false}; }
  // Windows files have no POSIX owner.
  std::uint32_t caller_id() override { return 0; }
  unsigned long long process_id() override;
  OsResult<FileHandle> open(const std::string& path, const OpenRequest& request) override;
  OsResult<std::size_t> read(FileHandle handle, void* into, std::size_t bytes) override;
  OsResult<std::size_t> write(FileHandle handle, const void* from, std::size_t bytes) override;
  // Only the write bits count: none of them is the read-only attribute.
  OsError change_permissions(FileHandle handle, std::uint32_t permissions) override;
  // Windows files have no POSIX owner; there is nothing to give.
  OsError change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) override;
  // SetFileTime: the last write time alone.
  OsError set_modification_time(FileHandle handle, std::int64_t modified) override;
  OsError close(FileHandle handle) override;
  OsResult<FileStatus> status(const std::string& path) override;
  // ENOSYS: no link is ever read, as no folder here is the system's own.
  OsResult<std::string> read_link(const std::string& path) override;
  bool is_system_folder(const FileStatus&) override { return false; }
  OsResult<FileStatus> entry_status(const std::string& path) override;
  OsResult<FileStatus> handle_status(FileHandle handle) override;
  OsError rename_no_replace(const std::string& from, const std::string& to) override;
  // One rename over `to`, with POSIX semantics where the system has them; a
  // read-only `to` is replaced and its other names keep the attribute.
  OsError rename_replace(const std::string& from, const std::string& to) override;
  // CreateHardLinkW; FAT and exFAT answer ENOSYS.
  OsError hard_link(const std::string& existing, const std::string& new_name) override;
  OsResult<FileHandle> create_temporary(const std::string& path) override;
  // What ReplaceFileW keeps: the hidden, system, archive and not-indexed
  // attributes, the access control list, the alternate data streams.
  OsError copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) override;
  OsError remove(const std::string& path) override;
  // CreateDirectoryW, with the folder's own inherited security; a missing
  // folder of the path answers ENOTDIR, as every call here does.
  OsError make_folder(const std::string& path) override;
  // Opens the entry for delete with full sharing, and lets it go.
  OsError check_replaceable(const std::string& path) override;
  OsResult<std::vector<std::string>> list_directory(const std::string& path) override;
  // A lock file in the folder (kLockFileName), opened with no sharing and
  // deleted by the system when its last handle closes, so a run that dies
  // leaves nothing behind. It holds across machines on a shared drive too.
  OsResult<FileHandle> lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop = {}) override;
  void unlock_folder(FileHandle lock) override;

  static constexpr const char* kLockFileName = "kelvor.lock";

 private:
  // Win32 HANDLEs, stored as void* so this header needs no <windows.h>; a
  // FileHandle is an index into this table plus kFirstHandle.
  static constexpr FileHandle kFirstHandle = 3;
  FileHandle keep(void* native);
  void* native(FileHandle handle) const;
  void* forget(FileHandle handle);
  std::vector<void*> handles_;
};

// Whether Windows reads `path` as a device (NUL, CON, COM1, LPT1..., also with
// an extension or a folder, and \\.\ paths) rather than a file on a disk.
bool is_device_path(const std::string& path);

// What a reparse point stands for, by its tag: links and junctions (and
// the Linux subsystem's links) are links; its sockets, FIFOs and devices
// are those; every other (deduplicated, cloud, offline files and the like)
// is some other kind of entry, never a regular file the program replaces.
FileKind kind_of_reparse_tag(unsigned long tag);

// The kind of an open file from its attributes, its reparse tag (0 for
// none) and the system's file type: a reparse point other than a link is
// that tag's kind whatever the file type says.
FileKind kind_of_open_file(unsigned long attributes, unsigned long tag, unsigned long file_type);

// The errno the file layer reads for a Win32 error code.
OsError errno_of_win32(unsigned long code);

}  // namespace kelvor

/*
 * Judges a symbolic link by its own owner and by its folder's owner and permissions, and raises an
 * error for an untrusted one.
 */
#include "files/shared_folder.h"

#include "base/run_error.h"
#include "files/names.h"

namespace kelvor {

// 0775 & 0022 leaves 0020, so shared; 0755 leaves 0.
bool is_shared_folder(const FileStatus& folder) { return folder.sticky || (folder.permissions & 0022) != 0; }

bool is_trusted_link(FileSystem& fs, const std::string& path, const FileStatus& entry) {
  std::string folder(folder_part(path, fs.native_names()));
  // A bare name has no folder part and lies in the current folder.
  OsResult<FileStatus> holder = fs.status(folder.empty() ? "." : folder);
  if (!holder.ok()) return false;
  return !is_shared_folder(holder.value) || entry.owner == fs.caller_id() || entry.owner == holder.value.owner;
}

OsResult<FileStatus> check_shared_folder_link(FileSystem& fs, const std::string& path) {
  OsResult<FileStatus> entry = fs.entry_status(path);
  if (entry.ok() && entry.value.kind == FileKind::SymbolicLink && !is_trusted_link(fs, path, entry.value)) {
    throw RunError(ErrorNumber::PathFileAccessError);
  }
  return entry;
}

}  // namespace kelvor

#include "files/folder_lock.h"

#include <cerrno>
#include <string>

#include "base/run_error.h"

namespace kelvor {

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fs_ = other.fs_;
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

void FolderLock::release() noexcept {
  if (handle_ < 0) return;
  fs_->unlock_folder(handle_);
  handle_ = -1;
}

FolderLock lock_target_folder(FileLayer& files, const FileName& target, int wait_ms) {
  const std::string& text = lookup_text(target);
  check_name_rules(text, files.fs.native_names());
  // The folders as they stand on disk; the name itself may not exist yet.
  std::string_view folder_text = folder_part(text);
  // "C:NAME" lies in the current folder of drive C, which "C:" names.
  if (folder_text.empty() && files.fs.native_names().drive_prefixes && text.size() >= 2 && text[1] == ':') {
    folder_text = std::string_view(text).substr(0, 2);
  }
  const std::string folder = resolve_name(files.fs, folder_text, LastComponent::FoldCase).path;
  OsResult<FileHandle> lock = files.fs.lock_folder(folder, wait_ms);
  if (lock.ok()) return FolderLock(files.fs, lock.value);
  // Only a folder that offers no lock at all (a file system without locks,
  // a read-only medium) lets the run go on without one; a lock that is there
  // but cannot be had (another run keeps it, a lock file this user may not
  // open, something other than a lock at its name) ends the run before any
  // change.
  if (lock.error == ENOLCK || lock.error == EOPNOTSUPP || lock.error == EBADF || lock.error == EROFS) {
    return FolderLock();
  }
  throw RunError(ErrorNumber::PermissionDenied);
}

}  // namespace kelvor

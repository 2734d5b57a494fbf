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
  check_name_rules(text);
  // The folders as they stand on disk; the name itself may not exist yet.
  const std::string folder = resolve_name(files.fs, folder_part(text), LastComponent::FoldCase).path;
  OsResult<FileHandle> lock = files.fs.lock_folder(folder, wait_ms);
  if (lock.ok()) return FolderLock(files.fs, lock.value);
  if (lock.error == EWOULDBLOCK) throw RunError(ErrorNumber::PermissionDenied);
  return FolderLock();
}

}  // namespace kelvor

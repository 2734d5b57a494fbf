#include "files/folder_lock.h"

#include <cerrno>
#include <string>
#include <vector>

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

namespace {

// A file system that offers no lock (ENOLCK, EOPNOTSUPP), or a folder that
// is not there to lock: the steps that follow report that one themselves,
// before anything changes.
bool is_lockless(OsError error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == ENOENT ||
         error == ENOTDIR || error == ENAMETOOLONG;
}

// While the lock is held no other run works in the folder, so a temporary
// file there is a killed run's (whose owner may be the screen's: a run
// gives its new file the screen's owner). In a sticky folder another user's
// goes nowhere: the kernel would not let that user's own runs remove it
// either, and this run cannot vouch for it. A failure leaves it for the
// next run.
void remove_leftovers(FileSystem& fs, const std::string& folder) {
  std::string listed = folder.empty() ? std::string(".") : folder;
  OsResult<std::vector<std::string>> listing = fs.list_directory(listed);
  if (!listing.ok()) return;
  OsResult<FileStatus> holder = fs.status(listed);
  const bool sticky = !holder.ok() || holder.value.sticky;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':') prefix += '/';
  for (const std::string& entry : listing.value) {
    if (!is_temporary_name(entry)) continue;
    OsResult<FileStatus> found = fs.entry_status(prefix + entry);
    if (!found.ok() || found.value.kind != FileKind::Regular) continue;
    if (sticky && found.value.owner != fs.caller_id()) continue;
    fs.remove(prefix + entry);
  }
}

}  // namespace

std::string folder_to_lock(FileLayer& files, const FileName& target) {
  const std::string& text = lookup_text(target);
  const NativeNames native = files.fs.native_names();
  // The folders as they stand on disk; the name itself may not exist yet.
  std::string_view folder_text = folder_part(text, native);
  // "C:NAME" lies in the current folder of drive C, which "C:" names.
  if (folder_text.empty() && native.drive_prefixes && text.size() >= 2 && text[1] == ':') {
    folder_text = std::string_view(text).substr(0, 2);
  }
  return resolve_name(files.fs, folder_text, LastComponent::FoldCase).path;
}

FolderLock lock_folder_at(FileLayer& files, const std::string& folder, int wait_ms, LockWaitWatcher* watcher) {
  StopAsked stop;
  if (watcher != nullptr) stop = [watcher] { return watcher->should_stop(); };
  const auto taken = [](OsError error) { return error == EWOULDBLOCK || error == EBUSY; };
  const auto holder = [](OsError error) {
    return error == EBUSY ? LockHolder::AnotherProgram : LockHolder::AnotherRun;
  };
  // The wait in two parts, so the watcher can say so in between.
  const int first = watcher != nullptr && wait_ms > kLockWaitNoticeMs ? kLockWaitNoticeMs : wait_ms;
  OsResult<FileHandle> lock = files.fs.lock_folder(folder, first, stop);
  if (taken(lock.error) && first < wait_ms) {
    watcher->waiting(holder(lock.error));
    lock = files.fs.lock_folder(folder, wait_ms - first, stop);
    watcher->went_on();
  }
  if (lock.error == EINTR && watcher != nullptr && watcher->should_stop()) throw LockWaitStopped();
  if (lock.ok()) {
    FolderLock held(files.fs, lock.value);
    remove_leftovers(files.fs, folder);
    return held;
  }
  if (taken(lock.error)) {
    if (watcher != nullptr) watcher->gave_up(holder(lock.error));
    throw RunError(ErrorNumber::PermissionDenied);
  }
  if (!is_lockless(lock.error)) {
    if (watcher != nullptr) watcher->refused(lock.error);
    throw RunError(ErrorNumber::PermissionDenied);
  }
  return FolderLock();
}

}  // namespace kelvor

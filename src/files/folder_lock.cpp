/*
 * Finds the folder a target lies in, takes its lock, and later tells whether the path still leads
 * to that folder. The typed folder text is cut from the name first, then resolved to its spelling
 * and status on disk, and the path found is what the lock call waits on. A lock taken lives in a
 * move-only holder whose handle of -1 means that nothing is held, so a moved-from or released
 * holder unlocks nothing.
 */
#include "files/folder_lock.h"

#include <cerrno>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace kelvor {

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Gives up this object's own lock first; overwriting the handle would leave that lock held
    // with nobody to release it.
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

}  // namespace

std::string typed_folder_of(const FileName& target, const NativeNames& native) {
  const std::string& text = lookup_text(target);
  // Only a view into the target's text, hence the copy made on return.
  std::string_view folder_text = folder_part(text, native);
  // "C:NAME" lies in the current folder of drive C, which "C:" names.
  if (folder_text.empty() && native.drive_prefixes && text.size() >= 2 && text[1] == ':') {
    folder_text = std::string_view(text).substr(0, 2);
  }
  return std::string(folder_text);
}

FolderFacts find_folder(FileLayer& files, const std::string& typed_folder) {
  ResolvedName found = resolve_name(files.fs, typed_folder, LastComponent::FoldCase);
  FolderFacts facts;
  facts.path = std::move(found.path);
  facts.status = std::move(found.status);
  facts.prefix = folder_prefix(facts.path, files.fs.native_names());
  return facts;
}

bool still_the_folder(FileSystem& fs, const FolderFacts& facts) {
  if (facts.path == ".") return true;
  const OsResult<FileStatus> now = fs.status(facts.path);
  // A failed look on either side counts as another folder.
  return now.ok() && facts.status.ok() && identity_of(now.value) == identity_of(facts.status.value);
}

std::string folder_to_lock(FileLayer& files, const FileName& target) {
  return find_folder(files, typed_folder_of(target, files.fs.native_names())).path;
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
  // With a watcher and 10000 ms, the first try takes 500 and this one 9500. Without a watcher
  // `first` equals `wait_ms`, so the unchecked use of `watcher` below is never reached.
  if (taken(lock.error) && first < wait_ms) {
    watcher->waiting(holder(lock.error));
    lock = files.fs.lock_folder(folder, wait_ms - first, stop);
    watcher->went_on();
  }
  // An interrupted wait counts as stopped only if the watcher confirms it; otherwise EINTR ends as
  // a refusal below.
  if (lock.error == EINTR && watcher != nullptr && watcher->should_stop()) throw LockWaitStopped();
  if (lock.ok()) return FolderLock(files.fs, lock.value);
  if (taken(lock.error)) {
    if (watcher != nullptr) watcher->gave_up(holder(lock.error));
    throw RunError(ErrorNumber::PermissionDenied);
  }
  if (!is_lockless(lock.error)) {
    if (watcher != nullptr) watcher->refused(lock.error);
    throw RunError(ErrorNumber::PermissionDenied);
  }
  // No lock to be had here: the caller gets a holder whose held() is false and goes on.
  return FolderLock();
}

}  // namespace kelvor

#pragma once

// Runs on one folder take turns: the lock on the target's folder is held
// from before the target's probe until the last channel is closed, so a run
// only ever sees what a whole earlier run left.

#include <string>

#include "files/file_layer.h"
#include "files/names.h"
#include "platform/file_system.h"

namespace kelvor {

// Long enough for a run of any screen to finish, short enough that a script
// does not hang on a folder something else keeps locked.
inline constexpr int kFolderLockWaitMs = 10000;

// A held lock, or none where the folder cannot be locked. Released at the
// latest when it goes.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FileSystem& fs, FileHandle handle) : fs_(&fs), handle_(handle) {}
  ~FolderLock() { release(); }
  FolderLock(FolderLock&& other) noexcept : fs_(other.fs_), handle_(other.handle_) { other.handle_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return handle_ >= 0; }
  void release() noexcept;

 private:
  FileSystem* fs_ = nullptr;
  FileHandle handle_ = -1;
};

// After this long without the lock, the run says that it waits.
inline constexpr int kLockWaitNoticeMs = 500;

// Told about a wait for another run's lock, for the user to see it.
class LockWaitWatcher {
 public:
  virtual ~LockWaitWatcher() = default;
  // kLockWaitNoticeMs have passed without the lock.
  virtual void waiting() = 0;
  // The wait that waiting() announced is over, however it ended.
  virtual void went_on() = 0;
  // The lock stayed taken for the whole wait ("Permission denied" follows).
  virtual void gave_up() = 0;
  // The lock could not be had for another reason ("Permission denied"
  // follows), as lock_folder's error says: something else than a lock file
  // at its name, a folder that cannot be written, no way to lock it.
  virtual void refused(OsError error) = 0;
};

// The folder part of a target's name as typed: what a run on it locks,
// before it is looked up ("C:" for "C:NAME").
std::string typed_folder_of(const FileName& target, const NativeNames& native);

// Looks the folders of a typed folder part up (a target's rules checked):
// the folder a run on the target locks, spelt as it stands on disk, with its
// status. Not locked yet.
FolderFacts find_folder(FileLayer& files, const std::string& typed_folder);

// Whether the folder's path still leads to the folder the facts were found
// for, by identity (a folder renamed away and another put at its name is
// another folder). The current folder always is, whatever its name now.
bool still_the_folder(FileSystem& fs, const FolderFacts& facts);

// Looks the folders of a target whose rules were checked up: the folder whose
// lock a run on `target` takes, spelt as it stands on disk.
std::string folder_to_lock(FileLayer& files, const FileName& target);

// Waits up to `wait_ms` for the lock of a folder found by find_folder.
// Raises "Permission denied" when another run keeps it that long, or when
// the lock cannot be had for any other reason (a link or a folder planted
// at the lock file's name, a lock file that cannot be opened); only where
// the file system offers no lock at all does the run go on without one.
FolderLock lock_folder_at(FileLayer& files, const std::string& folder, int wait_ms = kFolderLockWaitMs,
                          LockWaitWatcher* watcher = nullptr);

}  // namespace kelvor

#pragma once

#include <cerrno>
#include <string>

#include "base/run_error.h"
#include "files/folder_lock.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace kelvor {

struct Console;

// The console's side of a wait for another run's lock: the waiting line on
// the screen while it lasts, whether the wait ran out, and an interrupt
// that ends it.
class LockWaitNotice : public LockWaitWatcher {
 public:
  // `folder` as the messages show it, empty for the current folder;
  // `lock_file`: the name of the lock file, where the system takes one.
  LockWaitNotice(Console& console, std::string folder, Process& process, const char* lock_file = nullptr)
      : console_(console), folder_(std::move(folder)), process_(process), lock_file_(lock_file) {}

  void waiting(LockHolder holder) override;
  void went_on() override;
  void gave_up(LockHolder holder) override {
    timed_out_ = true;
    held_by_program_ = holder == LockHolder::AnotherProgram;
  }
  void refused(OsError error) override {
    refused_ = true;
    folder_unwritable_ = error == EACCES || error == EPERM || error == EROFS;
  }
  // An interrupt does not wait for the lock.
  bool should_stop() override { return process_.stop_signal() != 0; }

  bool timed_out() const { return timed_out_; }
  // Timed out with the lock file open in another program, no run of ours.
  bool held_by_program() const { return held_by_program_; }
  bool refused_lock() const { return refused_; }
  // Refused because no lock file can be made in the folder.
  bool folder_unwritable() const { return folder_unwritable_; }

 private:
  Console& console_;
  std::string folder_;
  Process& process_;
  const char* lock_file_;
  bool timed_out_ = false;
  bool held_by_program_ = false;
  bool refused_ = false;
  bool folder_unwritable_ = false;
};

// The folder part of a target's name as the waiting line shows it: empty
// for the current folder, "C:" for a name such as "C:MENU.ANS" where the
// system has drives.
std::string shown_folder(const std::string& target_shown, const NativeNames& native);

// Takes the lock of the folder a name shown as `shown` lies in, through
// `lock(watcher)`, with the waiting line while another holds it; where that
// fails, what the wait found goes into the screen's record (for the line on
// standard error) before the failure is raised on.
template <typename Record, typename Lock>
void lock_noting_failure(Console& console, Process& process, const NativeNames& native, const std::string& shown,
                         Record& record, Lock lock) {
  LockWaitNotice notice(console, shown_folder(shown, native), process, native.lock_file_name);
  try {
    lock(notice);
  } catch (const RunError&) {
    record.lock_timed_out = notice.timed_out();
    record.lock_held_by_program = notice.held_by_program();
    record.lock_refused = notice.refused_lock();
    record.lock_folder_unwritable = notice.folder_unwritable();
    throw;
  }
}

}  // namespace kelvor

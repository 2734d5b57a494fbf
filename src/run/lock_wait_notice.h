#pragma once

#include <cerrno>
#include <string>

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
  // `folder` as the messages show it, empty for the current folder.
  LockWaitNotice(Console& console, std::string folder, Process& process)
      : console_(console), folder_(std::move(folder)), process_(process) {}

  void waiting() override;
  void went_on() override;
  void gave_up() override { timed_out_ = true; }
  void refused(OsError error) override {
    refused_ = true;
    folder_unwritable_ = error == EACCES || error == EPERM || error == EROFS;
  }
  // An interrupt does not wait for the lock.
  bool should_stop() override { return process_.stop_signal() != 0; }

  bool timed_out() const { return timed_out_; }
  bool refused_lock() const { return refused_; }
  // Refused because no lock file can be made in the folder.
  bool folder_unwritable() const { return folder_unwritable_; }

 private:
  Console& console_;
  std::string folder_;
  Process& process_;
  bool timed_out_ = false;
  bool refused_ = false;
  bool folder_unwritable_ = false;
};

// The folder part of a target's name as the waiting line shows it: empty
// for the current folder, "C:" for a name such as "C:MENU.ANS" where the
// system has drives.
std::string shown_folder(const std::string& target_shown, const NativeNames& native);

}  // namespace kelvor

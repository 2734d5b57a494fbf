/*
 * Passes the start and end of a wait for a folder's lock to the console, and works out the folder
 * name shown there.
 */
#include "run/lock_wait_notice.h"

#include "console/screens.h"
#include "files/names.h"

namespace kelvor {

void LockWaitNotice::waiting(LockHolder holder) {
  const bool program = holder == LockHolder::AnotherProgram;
  // The file is named for another program alone; a null name becomes empty text.
  show_lock_wait(console_, folder_, program && lock_file_ != nullptr ? lock_file_ : "");
}

void LockWaitNotice::went_on() { clear_lock_wait(console_); }

std::string shown_folder(const std::string& target_shown, const NativeNames& native) {
  std::string folder(folder_part(target_shown, native));
  if (folder.empty() && native.drive_prefixes && target_shown.size() >= 2 && target_shown[1] == ':') {
    folder = target_shown.substr(0, 2);
  }
  return folder;
}

}  // namespace kelvor

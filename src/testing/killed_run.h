#pragma once

// Tests only (POSIX): runs a step over the real disk in a child process that
// is killed (SIGKILL) around one numbered call of the file system, as a power
// cut or `kill -9` would stop a run there; the test then looks at what the
// disk holds.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_file_system.h"
#include "testing/faulty_file_system.h"

namespace kelvor {

// Runs `step(fs)` in a child, killed just before (or with `after`, just
// after) call number `call`, counted over all operations from 1. Answers the
// child's wait status, or -1 when it could not be started or waited for.
template <class Step>
int run_killed_at(int call, bool after, Step step) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    PosixFileSystem real;
    FaultyFileSystem fs(real);
    auto kill_at = [call](FsOp, int number) {
      if (number == call) ::raise(SIGKILL);
    };
    if (after) {
      fs.after_each(kill_at);
    } else {
      fs.before_each(kill_at);
    }
    step(fs);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

inline bool was_killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

}  // namespace kelvor

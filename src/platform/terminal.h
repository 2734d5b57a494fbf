#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kelvor {

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

// A regular file that standard output or standard error writes to, by the
// device and index the file system's statuses give it.
struct StreamFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The volume could not be told (wine's standard handles): the index
  // alone counts.
  bool device_known = true;
};

// The user's terminal and the standard streams, as the console and the run's
// ending see them. PosixTerminal is the real one; tests use a fake.
class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual bool stdin_is_terminal() = 0;
  virtual bool stdout_is_terminal() = 0;
  // Whether standard error is the very terminal standard output is, so that
  // a line written to it shows where the console draws.
  virtual bool stderr_is_stdout_terminal() = 0;
  // Empty when unset.
  virtual std::string environment(const char* name) = 0;
  // The size of the terminal on standard output.
  virtual TerminalSize size() = 0;
  // Whether standard output takes the VT100/ECMA-48 controls of the display
  // route (cursor placement, erasing, scroll regions, colours).
  virtual bool understands_controls() = 0;
  // Whether the terminal shows UTF-8; where it does not, nothing but ASCII
  // may be sent to it.
  virtual bool shows_utf8() = 0;

  // The run's hold on the terminal, from its start to its end: whatever the
  // terminal needs set for the run is set here and put back by
  // release_terminal(), which is safe to call more than once. While held,
  // keys typed are not echoed, do not stop or suspend the run, and do not
  // reach whatever runs after it; the settings come back on every ending,
  // signals included. With standard output redirected the terminal is left
  // alone: nothing is taken, so a pager reading the same terminal is never
  // disturbed. Ctrl-C still interrupts (the run notes it and stops between
  // screens); Ctrl-\ and Ctrl-Z do nothing.
  virtual void take_terminal() = 0;
  virtual void release_terminal() = 0;

  // What an ending signal writes to standard output before the process goes,
  // once the run has drawn on the terminal (colours and scroll region back).
  // Kept until release_terminal(); at most kSignalRestoreMax bytes.
  static constexpr std::size_t kSignalRestoreMax = 64;
  virtual void prepare_signal_restore(std::string_view bytes) = 0;

  // The regular files behind standard output and standard error; none for
  // a terminal, a pipe or a device.
  virtual std::vector<StreamFile> output_files() { return {}; }

  // Failed writes are ignored: a closed pipe must not end the run.
  virtual void write_stdout(std::string_view bytes) = 0;
  // Whether some write to standard output failed (a full disk, an I/O
  // error), so that what a script reads there is incomplete. A reader that
  // went away (a closed pipe) does not count.
  virtual bool stdout_failed() { return false; }
  virtual void write_stderr(std::string_view bytes) = 0;

  // Standard input and output as a screen passes through them ("kelvor -"):
  // the bytes as they are, never the console's, and every failure told.
  // A read gives 0 bytes at the end of the input.
  virtual OsResult<std::size_t> read_stdin(void* into, std::size_t bytes) = 0;
  virtual OsError write_stdout_data(std::string_view bytes) = 0;

  // The key prompt's wait: a short pause, keys typed before it discarded,
  // one key read without echo (Ctrl-C is a key here), a brief wait that
  // discards the rest of what the key sent (an escape sequence, a paste),
  // the settings as they were. An interrupt signal ends the wait too.
  virtual void wait_for_key() = 0;
};

}  // namespace kelvor

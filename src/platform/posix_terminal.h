#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kelvor {

// The process's own standard streams. The descriptors can be given for tests
// (a pty).
//
// The hold (take_terminal to release_terminal) applies when standard input is
// a terminal and the process is not a background job: echo, line editing and
// the quit and suspend keys are off (Ctrl-C still sends SIGINT), and an
// ending signal (TERM, HUP, INT, QUIT, ALRM, USR1, USR2, XCPU, ABRT) whose
// disposition is still the default first puts the settings back; one the
// process ignores or handles is left to it. A TSTP or STOP puts them back
// until the CONT. Keys typed during the hold are dropped at its
// end. Only one terminal is held at a time in a process. Nothing is held
// while standard output is not a terminal.
class PosixTerminal : public Terminal {
 public:
  PosixTerminal();
  PosixTerminal(int input_fd, int output_fd, int error_fd = 2);
  ~PosixTerminal() override;
  bool stdout_failed() override { return stdout_failed_; }
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool stdin_is_terminal() override;
  bool stdout_is_terminal() override;
  bool stderr_is_stdout_terminal() override;
  std::string environment(const char* name) override;
  TerminalSize size() override;
  bool understands_controls() override;
  bool shows_utf8() override;
  void take_terminal() override;
  void release_terminal() override;
  void write_stdout(std::string_view bytes) override;
  void prepare_signal_restore(std::string_view bytes) override;
  void write_stderr(std::string_view bytes) override;
  OsResult<std::size_t> read_stdin(void* into, std::size_t bytes) override;
  OsError write_stdout_data(std::string_view bytes) override;
  std::vector<StreamFile> output_files() override;
  void wait_for_key() override;

 private:
  int input_fd_;
  int output_fd_;
  bool stdout_failed_ = false;
  int error_fd_;
  bool held_ = false;
  bool restoring_ = false;  // signal restore bytes are prepared
};

}  // namespace kelvor

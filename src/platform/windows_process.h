#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace kelvor {

// The process itself on Windows. The arguments come from the wide command
// line, so no name is bent through the ANSI code page; Ctrl-C and
// Ctrl-Break are noted during the run by a console control handler, and the
// run stops between two screens.
class WindowsProcess : public Process {
 public:
  // What restore_signals does, as on POSIX: a process that exits as soon as
  // the run is over need not put its console control handler back.
  enum class SignalsAtEnd { PutBack, EndWithProcess };

  // argv is ignored: the C runtime built it in the ANSI code page.
  WindowsProcess(int argc, char** argv, SignalsAtEnd at_end = SignalsAtEnd::PutBack);
  ~WindowsProcess() override;
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  std::vector<std::string> arguments() override;
  void ignore_break_signals() override;
  void restore_signals() override;
  int stop_signal() override;

 private:
  SignalsAtEnd at_end_;
  bool ignoring_ = false;
};

}  // namespace kelvor

#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace kelvor {

// The process itself on Windows. The arguments come from the wide command
// line, so no name is bent through the ANSI code page; Ctrl-C and
// Ctrl-Break are ignored during the run by a console control handler.
class WindowsProcess : public Process {
 public:
  // argv is ignored: the C runtime built it in the ANSI code page.
  WindowsProcess(int argc, char** argv);
  ~WindowsProcess() override;
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  std::vector<std::string> arguments() override;
  void ignore_break_signals() override;
  void restore_signals() override;

 private:
  bool ignoring_ = false;
};

}  // namespace kelvor

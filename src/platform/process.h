#pragma once

#include <string>
#include <vector>

namespace kelvor {

// The process services of a run's start and end.
class Process {
 public:
  virtual ~Process() = default;

  // The arguments after the program's name.
  virtual std::vector<std::string> arguments() = 0;

  // A screen is never cut halfway: from here an interrupt (Ctrl-C, SIGINT,
  // SIGTERM, SIGHUP; Ctrl-C and Ctrl-Break on Windows) is only noted, for
  // the run to stop between two screens; Ctrl-\ does nothing, and a closed
  // pipe or a file-size limit surfaces as a failed write rather than kill it.
  virtual void ignore_break_signals() = 0;
  // Puts back what ignore_break_signals found.
  virtual void restore_signals() = 0;
  // The number of the first interrupt noted since ignore_break_signals, or
  // 0 while there was none (SIGINT's number for Ctrl-C and Ctrl-Break).
  virtual int stop_signal() = 0;
};

}  // namespace kelvor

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

  // Ctrl-C and Ctrl-\ must not stop a run halfway, and a closed pipe or a
  // file-size limit must surface as a failed write rather than kill it.
  virtual void ignore_break_signals() = 0;
  // Puts back what ignore_break_signals found.
  virtual void restore_signals() = 0;
};

}  // namespace kelvor

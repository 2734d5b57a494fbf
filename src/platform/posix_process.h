#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kelvor {

// The process itself on a POSIX system: its arguments and its signal
// dispositions.
class PosixProcess : public Process {
 public:
  PosixProcess(int argc, char** argv);
  ~PosixProcess() override;
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  std::vector<std::string> arguments() override;
  void ignore_break_signals() override;
  void restore_signals() override;

 private:
  struct Saved;
  std::vector<std::string> arguments_;
  std::unique_ptr<Saved> saved_;
};

}  // namespace kelvor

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
  // What restore_signals does. A process that exits as soon as the run is
  // over need not put its dispositions back: they end with it.
  enum class SignalsAtEnd { PutBack, EndWithProcess };

  PosixProcess(int argc, char** argv, SignalsAtEnd at_end = SignalsAtEnd::PutBack);
  ~PosixProcess() override;
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  std::vector<std::string> arguments() override;
  void ignore_break_signals() override;
  void restore_signals() override;

 private:
  struct Saved;
  std::vector<std::string> arguments_;
  SignalsAtEnd at_end_;
  std::unique_ptr<Saved> saved_;
};

}  // namespace kelvor

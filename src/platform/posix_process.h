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

  // Reserves the standard descriptors first (see below), so main builds this
  // before anything else that opens a file.
  PosixProcess(int argc, char** argv, SignalsAtEnd at_end = SignalsAtEnd::PutBack);
  ~PosixProcess() override;
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  std::vector<std::string> arguments() override;
  void ignore_break_signals() override;
  void restore_signals() override;
  int stop_signal() override;

 private:
  struct Saved;
  std::vector<std::string> arguments_;
  SignalsAtEnd at_end_;
  std::unique_ptr<Saved> saved_;
};

// The first stop signal noted since ignore_break_signals, or 0: for the
// terminal's key wait, which ends on one.
int posix_stop_signal();

// Opens any of descriptors 0, 1 and 2 that is closed on /dev/null. Started
// with one closed, a process would otherwise hand that number to the next
// file it opens, and text meant for standard output would land in it.
void reserve_standard_descriptors();

}  // namespace kelvor

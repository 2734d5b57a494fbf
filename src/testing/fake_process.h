#pragma once

// A Process that hands over the arguments it was given (or runs out of
// memory doing so) and records the signal changes asked of it.

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace kelvor {

class FakeProcess : public Process {
 public:
  explicit FakeProcess(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
  std::vector<std::string> arguments() override {
    if (out_of_memory) throw std::bad_alloc();
    return arguments_;
  }
  bool out_of_memory = false;
  void ignore_break_signals() override { events += "ignore "; }
  void restore_signals() override { events += "restore "; }
  // An interrupt that comes once the run has asked this many times.
  int stop_after_checks = -1;
  int stop_with = 2;
  int checks = 0;
  int stop_signal() override {
    if (stop_after_checks >= 0 && checks++ >= stop_after_checks) return stop_with;
    return 0;
  }
  std::string events;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace kelvor

#pragma once

#include "platform/process.h"
#include "platform/terminal.h"

namespace kelvor {

// What a conversion changes in the process for as long as it runs, and hands
// back at its end: the break signals ignored, then the terminal held (its
// settings and the handlers that put them back on a signal, also the ones
// the console's restore bytes need).
//
// The order is the point. Taken in this order, the terminal's handlers leave
// the signals already ignored alone, so Ctrl-C and Ctrl-\ do nothing rather
// than end the run through a handler; handed back in the reverse order, no
// handler is left behind the dispositions the run found.
class RunHold {
 public:
  RunHold(Process& process, Terminal& terminal);
  // Hands back what hand_back() has not.
  ~RunHold();
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;

  // The terminal released, then the signals put back; once, however often
  // it is called.
  void hand_back();

 private:
  Process& process_;
  Terminal& terminal_;
  bool held_ = false;
};

}  // namespace kelvor

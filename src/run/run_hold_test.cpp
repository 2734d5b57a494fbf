/*
 * Both tests compare one shared string of events, which shows the order in which a hold is taken
 * and given back.
 */
#include "run/run_hold.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_process.h"
#include "testing/recording_terminal.h"

namespace kelvor {
namespace {

// The terminal's hold written into the process's log, so one string shows
// the order of all four.
struct LoggingTerminal : RecordingTerminal {
  explicit LoggingTerminal(std::string& log) : log(log) {}
  void take_terminal() override { log += "take "; }
  void release_terminal() override { log += "release "; }
  // Bound to the process's own events, so the process must be declared first and outlive the
  // terminal.
  std::string& log;
};

TEST(RunHold, SignalsFirstAndBackInReverseOnce) {
  FakeProcess process({});
  LoggingTerminal terminal(process.events);
  {
    RunHold hold(process, terminal);
    EXPECT_EQ(process.events, "ignore take ");
    hold.hand_back();
    EXPECT_EQ(process.events, "ignore take release restore ");
    // held_ is already false here, and again in the destructor at the closing brace, so neither
    // adds to the string.
    hold.hand_back();
  }
  EXPECT_EQ(process.events, "ignore take release restore ") << "handed back once, the end adds nothing";
}

TEST(RunHold, AnEndWithoutTheHandBackStillPutsEverythingBack) {
  FakeProcess process({});
  LoggingTerminal terminal(process.events);
  { RunHold hold(process, terminal); }
  // Only the destructor can have added release and restore here.
  EXPECT_EQ(process.events, "ignore take release restore ");
}

}  // namespace
}  // namespace kelvor

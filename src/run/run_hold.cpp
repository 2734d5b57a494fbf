/*
 * The constructor and destructor bracket a run, and held_ makes each hand_back() after the first
 * return without touching either object.
 */
#include "run/run_hold.h"

namespace kelvor {

RunHold::RunHold(Process& process, Terminal& terminal) : process_(process), terminal_(terminal) {
  process_.ignore_break_signals();
  terminal_.take_terminal();
  held_ = true;
}

RunHold::~RunHold() { hand_back(); }

void RunHold::hand_back() {
  if (!held_) return;
  held_ = false;
  terminal_.release_terminal();
  process_.restore_signals();
}

}  // namespace kelvor

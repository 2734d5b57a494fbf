#pragma once

// The one line a script reads on standard error when a screen's run did not
// end complete: "kelvor: NAME: message (at the step)", and a hint where one
// helps. Built from a small record of how the run ended, so that several
// screens can each have their line.

#include <optional>
#include <string>

#include "base/run_error.h"
#include "run/fatal_report.h"
#include "run/run.h"

namespace kelvor {

struct EndingRecord {
  std::string name;  // the screen as the messages show it; empty before one is named
  Ending ending = Ending::Complete;
  // The first fatal error and the step it stopped, for Fatal and StartupFailure.
  std::optional<ErrorNumber> error;
  std::optional<RunStep> step;
  // The folder's lock stayed with another run for the whole wait.
  bool lock_timed_out = false;
  // The folder's lock could not be had for another reason.
  bool lock_refused = false;
  // Once the backup name is given: whether the screen's own name still holds
  // the original (the backup is a second name of it), or the original was
  // renamed to the backup name (a file system without hard links).
  std::optional<bool> target_kept;
};

// The line with its line feed, or empty for the endings that are no failure
// (complete, help, version).
std::string ending_report_line(const EndingRecord& record);

}  // namespace kelvor

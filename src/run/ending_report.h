#pragma once

// The one line a script reads on standard error when a screen's run did not
// end complete: "kelvor: NAME: message (at the step)", and a hint where one
// helps. Built from a small record of how the run ended, so that several
// screens can each have their line.

#include <optional>
#include <string>

#include "base/run_error.h"
#include "platform/file_system.h"
#include "run/fatal_report.h"
#include "run/run.h"

namespace kelvor {

using EndingRecord = ScreenRecord;

// The line with its line feed, or empty for the endings that are no failure
// (complete, help, version).
std::string ending_report_line(const EndingRecord& record);

// What the line says after the name: "not found (at the check of the
// target)", for example; empty for the endings that are no failure.
std::string ending_message(const EndingRecord& record);

// The quiet mode's line for one screen, with its line feed: "NAME: converted",
// "NAME: skipped, ..." or "NAME: " and what failed.
std::string quiet_line(const EndingRecord& record);

// A text as a line for scripts shows it: its bytes, a control as "?".
std::string script_text(std::string_view text);

}  // namespace kelvor

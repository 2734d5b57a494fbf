#pragma once

#include <string>
#include <string_view>

#include "base/run_error.h"

namespace kelvor {

// The steps of a run after the command line, named the way a user would
// recognise them in a fatal report.
enum class RunStep {
  TargetProbe,
  // A screen written to a new file: the look at that file's name.
  OutputCheck,
  BackupRotation,
  OpeningChannels,
  BodyScan,
  WritingDisplayFile,
  ClosingChannels,
  EndingRun,
};

std::string_view step_words(RunStep step);

// The report's bytes: a line break, the message, the location clause, a
// line break. " in module KELVOR at backup rotation", for example.
std::string fatal_report_text(const RunError& error, RunStep step);

// The form of the start-up messages: a line break, the text, a line break.
std::string startup_message_text(std::string_view text);

}  // namespace kelvor

/*
 * Words a fatal or start-up error as console text, with CR LF line breaks before and after.
 * step_words is shared with the line for scripts, so a new wording there changes both.
 */
#include "run/fatal_report.h"

namespace kelvor {

std::string_view step_words(RunStep step) {
  switch (step) {
    case RunStep::TargetProbe: return "the check of the target";
    case RunStep::OutputCheck: return "the check of the new file";
    case RunStep::BackupRotation: return "backup rotation";
    case RunStep::OpeningChannels: return "opening the files";
    case RunStep::BodyScan: return "reading the screen";
    case RunStep::WritingDisplayFile: return "writing the display file";
    case RunStep::ClosingChannels: return "closing the files";
    case RunStep::EndingRun: return "the end of the run";
  }
  // The switch covers all the enumerators; this is for a value outside them.
  return "an unknown step";
}

std::string fatal_report_text(const RunError& error, RunStep step) {
  std::string text = "\r\n";
  text += error.message();
  text += " in module KELVOR at ";
  text += step_words(step);
  text += "\r\n";
  const bool held = error.cause() == ErrorCause::ScreenHeldOpen;
  if (held || error.cause() == ErrorCause::ScreenInUse) {
    text += held ? "Another program has the screen open: " : "The screen is in use as a running program: ";
    // Closing is the step at which the new screen takes its name; a holder met at another step is
    // reported as having changed nothing.
    text += step == RunStep::ClosingChannels ? "the new one could not take its name\r\n" : "nothing was changed\r\n";
  }
  return text;
}

std::string startup_message_text(std::string_view text) {
  std::string bytes = "\r\n";
  bytes += text;
  bytes += "\r\n";
  return bytes;
}

}  // namespace kelvor

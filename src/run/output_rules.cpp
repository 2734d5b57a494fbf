/*
 * Turns a survey into write, skip or refuse by a chain of tests in which the first match wins.
 * Names, identity and what the command made already come before the kind of entry, so an empty
 * file that is also the input is refused, not written.
 */
#include "run/output_rules.h"

namespace kelvor {
namespace {

OutputDecision refused(ErrorNumber error, OutputRefusal why) {
  OutputDecision decision;
  decision.action = OutputAction::Refuse;
  decision.refusal = error;
  decision.why = why;
  return decision;
}

}  // namespace

OutputDecision decide_output(const OutputSurvey& survey) {
  if (survey.own_name) return refused(ErrorNumber::BadFileName, OutputRefusal::OwnName);
  if (survey.run_output) return refused(ErrorNumber::FileAlreadyExists, OutputRefusal::RunOutput);
  if (survey.same_as_input) return refused(ErrorNumber::FileAlreadyExists, OutputRefusal::SameAsInput);
  // Must stand before the switch, where a display file just made would count as DisplayFile and be
  // written again.
  if (survey.made == MadeHere::FromSameScreen) return OutputDecision{OutputAction::Skip, std::nullopt};
  if (survey.made == MadeHere::FromAnother) {
    return refused(ErrorNumber::FileAlreadyExists, OutputRefusal::WrittenFromAnother);
  }
  switch (survey.entry) {
    case OutputEntry::Absent:
    case OutputEntry::Empty:
    case OutputEntry::DisplayFile: return OutputDecision{};
    case OutputEntry::OtherFile: return refused(ErrorNumber::FileAlreadyExists, OutputRefusal::HoldsOtherFile);
    case OutputEntry::Link: return refused(ErrorNumber::PathFileAccessError, OutputRefusal::Link);
    case OutputEntry::Folder: return refused(ErrorNumber::PathFileAccessError, OutputRefusal::Folder);
    case OutputEntry::OtherKind: return refused(ErrorNumber::DeviceUnavailable, OutputRefusal::OtherKind);
    case OutputEntry::Unknown:
      // The failed look's own error, say DeviceIoError, is passed on; the fallback serves a survey
      // that carries none.
      return refused(survey.error.value_or(ErrorNumber::PathFileAccessError), OutputRefusal::Unknown);
  }
  return refused(ErrorNumber::PathFileAccessError, OutputRefusal::Unknown);
}

}  // namespace kelvor

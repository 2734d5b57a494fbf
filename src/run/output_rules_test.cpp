#include "run/output_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

struct Row {
  const char* label;
  OutputSurvey survey;
  OutputAction action;
  std::optional<ErrorNumber> refusal = std::nullopt;
  OutputRefusal why = OutputRefusal::Unknown;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

OutputSurvey at(OutputEntry entry) {
  OutputSurvey survey;
  survey.entry = entry;
  return survey;
}

template <typename Change>
OutputSurvey with(OutputEntry entry, Change change) {
  OutputSurvey survey = at(entry);
  change(survey);
  return survey;
}

const ErrorNumber kExists = ErrorNumber::FileAlreadyExists;
const ErrorNumber kAccess = ErrorNumber::PathFileAccessError;

std::vector<Row> rows() {
  return {
      // What may be replaced: nothing, nothing to lose, a display file.
      {"absent", at(OutputEntry::Absent), OutputAction::Write},
      {"empty", at(OutputEntry::Empty), OutputAction::Write},
      {"display_file", at(OutputEntry::DisplayFile), OutputAction::Write},
      // Anything else is kept.
      {"another_screens_original", at(OutputEntry::OtherFile), OutputAction::Refuse, kExists,
       OutputRefusal::HoldsOtherFile},
      {"link", at(OutputEntry::Link), OutputAction::Refuse, kAccess, OutputRefusal::Link},
      {"folder", at(OutputEntry::Folder), OutputAction::Refuse, kAccess, OutputRefusal::Folder},
      {"device", at(OutputEntry::OtherKind), OutputAction::Refuse, ErrorNumber::DeviceUnavailable,
       OutputRefusal::OtherKind},
      {"unreadable", with(OutputEntry::Unknown, [](OutputSurvey& s) { s.error = ErrorNumber::DeviceIoError; }),
       OutputAction::Refuse, ErrorNumber::DeviceIoError, OutputRefusal::Unknown},
      // IN itself, whatever its entry looks like: a display file made in
      // place, a second name of it, a link to it.
      {"in_itself_a_display_file", with(OutputEntry::DisplayFile, [](OutputSurvey& s) { s.same_as_input = true; }),
       OutputAction::Refuse, kExists, OutputRefusal::SameAsInput},
      {"in_itself_by_a_link", with(OutputEntry::Link, [](OutputSurvey& s) { s.same_as_input = true; }),
       OutputAction::Refuse, kExists, OutputRefusal::SameAsInput},
      {"in_itself_empty", with(OutputEntry::Empty, [](OutputSurvey& s) { s.same_as_input = true; }),
       OutputAction::Refuse, kExists, OutputRefusal::SameAsInput},
      // The program's own and the run's own files, whatever they hold.
      {"own_temporary_name", with(OutputEntry::Absent, [](OutputSurvey& s) { s.own_name = true; }),
       OutputAction::Refuse, ErrorNumber::BadFileName, OutputRefusal::OwnName},
      {"the_runs_output", with(OutputEntry::Empty, [](OutputSurvey& s) { s.run_output = true; }),
       OutputAction::Refuse, kExists, OutputRefusal::RunOutput},
      // Made by this command: again from the same screen it is the same
      // file; from another it would be overwritten unseen.
      {"made_from_this_screen", with(OutputEntry::DisplayFile, [](OutputSurvey& s) { s.made = MadeHere::FromSameScreen; }),
       OutputAction::Skip},
      {"made_from_another", with(OutputEntry::DisplayFile, [](OutputSurvey& s) { s.made = MadeHere::FromAnother; }),
       OutputAction::Refuse, kExists, OutputRefusal::WrittenFromAnother},
  };
}

class OutputRules : public ::testing::TestWithParam<Row> {};

TEST_P(OutputRules, Decision) {
  const Row& row = GetParam();
  const OutputDecision decision = decide_output(row.survey);
  EXPECT_EQ(decision.action, row.action);
  EXPECT_EQ(decision.refusal, row.refusal);
  if (row.action == OutputAction::Refuse) {
    EXPECT_EQ(decision.why, row.why);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputRules, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelvor

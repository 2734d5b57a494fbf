/*
 * Checks decide_backup against a table of surveys built in memory, so no row needs a disk. Small
 * helpers put together a survey's bytes, rows() pairs each survey with the plan, refusal or
 * request for twins it must give, and one parameterized test compares them. Many rows differ from
 * a neighbour in a single field, which shows which test in the decision comes first.
 */
#include "run/rotation_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filter/framing.h"
#include "testing/string_sink.h"

namespace kelvor {
namespace {

const std::string kOriginal = "art\r\n\r\n";  // a run without /M shortens it once

// Scans and frames with the same switches, because some of them act on the screen itself and not
// just on the frame around it.
std::string display_of(const std::string& original, const SwitchSet& switches) {
  StringSink sink;
  write_framed(sink, switches, screen_of_file(original, switches));
  return sink.text;
}

SurveyedBytes bytes(std::string text) { return {std::move(text), std::nullopt}; }
// The text is empty as well, so such a row passes only if the decision looks at the error before
// the bytes.
SurveyedBytes unreadable(ErrorNumber error) { return {std::string(), error}; }

// A survey of a target with an old backup that is a file of its own.
BackupSurvey with_backup(const std::string& target, const std::string& backup) {
  // The twins are left as not surveyed: a row built from this alone that gets as far as replacing
  // a backup with bytes is answered with needs_twins.
  BackupSurvey survey;
  survey.backup = BackupEntry::File;
  survey.target_bytes = bytes(target);
  survey.backup_bytes = bytes(backup);
  return survey;
}

// The defaults let a planned row stop after its plan; a refused row gives nullopt there and then
// its error and reason.
struct Row {
  const char* label;
  BackupSurvey survey;
  std::optional<BackupPlan> plan;  // nullopt: refused
  std::optional<ErrorNumber> refusal = std::nullopt;
  RotationRefusal why = RotationRefusal::Other;
  // Where this is set the test compares nothing else, so plan and refusal both stay nullopt.
  bool needs_twins = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

std::vector<Row> rows() {
  std::vector<Row> all;
  const auto add = [&](Row row) { all.push_back(std::move(row)); };
  const auto survey_of = [](auto change) {
    BackupSurvey survey;
    change(survey);
    return survey;
  };
  // The target's bytes are not set here or in the next row: both are settled by the kind of entry,
  // before any bytes are needed.
  add({"no_backup", BackupSurvey{}, BackupPlan::MakeBackup});
  add({"second_name_of_the_target", survey_of([](BackupSurvey& s) { s.backup = BackupEntry::SecondName; }),
       BackupPlan::KeepSecondName});
  add({"copy_of_the_backup", with_backup(kOriginal, kOriginal), BackupPlan::KeepOriginal});
  // Every switch set: the display file a first run with it makes, of a
  // screen whose line ends --crlf mends too.
  for (unsigned set = 0; set < kSwitchSets; ++set) {
    for (const std::string& original : {kOriginal, std::string("art\nmore art\n\n")}) {
      // These rows all share one label; the index added to the test name tells them apart.
      Row row{"display_file_of_the_backup", with_backup(display_of(original, SwitchSet{set}), original),
              BackupPlan::KeepOriginal};
      add(row);
    }
  }
  // The display file of the display file: a run on it would shorten the
  // screen once more, so it is not of the backup's screen.
  add({"display_file_made_of_a_display_file",
       with_backup(display_of(display_of(kOriginal, {}), {}), kOriginal), std::nullopt,
       ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged});
  add({"mended_backup", with_backup(display_of(kOriginal, {}), "art, mended\r\n"), std::nullopt,
       ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged});
  // The literal is split after \x02 because the a that follows is a hex digit and would be read as
  // part of the escape.
  add({"display_file_from_elsewhere", with_backup("\x02" "another screen", kOriginal), std::nullopt,
       ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged});
  add({"display_file_beside_a_link_not_followed", survey_of([](BackupSurvey& s) {
         s.backup = BackupEntry::Link;
         s.target_bytes = bytes("\x02" "art");
       }),
       std::nullopt, ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged});
  // A new original: the old backup makes way once its twins are known.
  add({"new_original_twins_not_yet_looked_at", with_backup("art, new version", kOriginal), std::nullopt,
       std::nullopt, RotationRefusal::Other, true});
  // Starts from a survey whose twins were looked for and none found; `change` runs last, so a row
  // can override any of it.
  const auto new_original = [&](auto change) {
    BackupSurvey survey = with_backup("art, new version", kOriginal);
    survey.twins_surveyed = true;
    change(survey);
    return survey;
  };
  add({"new_original", new_original([](BackupSurvey&) {}), BackupPlan::ReplaceOldBackup});
  // The target is neither the backup's bytes nor a display file, so it counts as a new original
  // whatever its screen looks like.
  add({"same_screen_in_other_bytes", new_original([](BackupSurvey& s) { s.target_bytes = bytes("art\r\n\x1a" "SAUCE"); }),
       BackupPlan::ReplaceOldBackup});
  // An empty backup has no screen to lose, so the plan is made without asking for the twins,
  // though they are not surveyed here.
  add({"new_original_over_an_empty_backup", survey_of([](BackupSurvey& s) {
         s.backup = BackupEntry::File;
         s.target_bytes = bytes("art");
         s.backup_bytes = bytes("");
       }),
       BackupPlan::ReplaceOldBackup});
  // No backup bytes are set: for a link the decision neither compares them nor asks for twins.
  add({"new_original_over_a_link", survey_of([](BackupSurvey& s) {
         s.backup = BackupEntry::Link;
         s.target_bytes = bytes("art");
       }),
       BackupPlan::ReplaceOldBackup});
  add({"twin_holding_another_screen", new_original([](BackupSurvey& s) { s.twins = {bytes("ascii art")}; }),
       BackupPlan::ReplaceOldBackup});
  // The first twin does not hold the backup's screen and the second does: one match anywhere in
  // the list is enough to refuse.
  add({"old_backup_is_a_twins_original",
       new_original([](BackupSurvey& s) { s.twins = {bytes("ascii art"), bytes(display_of(kOriginal, {}))}; }),
       std::nullopt, ErrorNumber::FileAlreadyExists, RotationRefusal::TwinsOriginal});
  // A twin that cannot be read might own the backup, so it counts as a match; the refusal is
  // FileAlreadyExists, not the twin's own read error.
  add({"twin_unreadable",
       new_original([](BackupSurvey& s) { s.twins = {unreadable(ErrorNumber::PathFileAccessError)}; }),
       std::nullopt, ErrorNumber::FileAlreadyExists, RotationRefusal::TwinsOriginal});
  add({"twins_not_listed", new_original([](BackupSurvey& s) { s.twins_error = ErrorNumber::DeviceIoError; }),
       std::nullopt, ErrorNumber::DeviceIoError, RotationRefusal::Other});
  add({"read_only_old_backup", new_original([](BackupSurvey& s) { s.backup_read_only = true; }), std::nullopt,
       ErrorNumber::PathFileAccessError});
  add({"another_users_backup_in_a_sticky_folder",
       new_original([](BackupSurvey& s) { s.backup_anothers_in_sticky_folder = true; }), std::nullopt,
       ErrorNumber::PermissionDenied});
  // The sticky folder test comes before the kind of entry is looked at, so it holds for links as
  // for files.
  add({"another_users_link_in_a_sticky_folder", survey_of([](BackupSurvey& s) {
         s.backup = BackupEntry::Link;
         s.target_bytes = bytes("art");
         s.backup_anothers_in_sticky_folder = true;
       }),
       std::nullopt, ErrorNumber::PermissionDenied});
  // Kept as it is, a read-only backup or another user's is no obstacle.
  add({"read_only_original_kept", survey_of([](BackupSurvey& s) {
         // Assigns the whole survey, so the two flags have to be set after it.
         s = with_backup(display_of(kOriginal, {}), kOriginal);
         s.backup_read_only = true;
         s.backup_anothers_in_sticky_folder = true;
       }),
       BackupPlan::KeepOriginal});
  // Whatever cannot be read or told stops the run with that step's error.
  add({"target_unreadable", survey_of([](BackupSurvey& s) {
         s = with_backup("", kOriginal);
         s.target_bytes = unreadable(ErrorNumber::PathFileAccessError);
       }),
       std::nullopt, ErrorNumber::PathFileAccessError});
  add({"target_read_fault", survey_of([](BackupSurvey& s) {
         s = with_backup("", kOriginal);
         s.target_bytes = unreadable(ErrorNumber::DeviceIoError);
       }),
       std::nullopt, ErrorNumber::DeviceIoError});
  add({"backup_unreadable", survey_of([](BackupSurvey& s) {
         s = with_backup(display_of(kOriginal, {}), "");
         s.backup_bytes = unreadable(ErrorNumber::PermissionDenied);
       }),
       std::nullopt, ErrorNumber::PermissionDenied});
  // The error differs from the fallback PathFileAccessError, so this row shows that the survey's
  // own error is passed on.
  add({"backup_kind_unknown", survey_of([](BackupSurvey& s) {
         s.backup = BackupEntry::Unknown;
         s.backup_refusal = ErrorNumber::DeviceIoError;
       }),
       std::nullopt, ErrorNumber::DeviceIoError});
  add({"backup_a_folder", survey_of([](BackupSurvey& s) {
         s.backup = BackupEntry::OtherKind;
         s.backup_refusal = ErrorNumber::PathFileAccessError;
       }),
       std::nullopt, ErrorNumber::PathFileAccessError});
  // The backup is absent by default, which alone would give MakeBackup; the target's refusal has
  // to be tested first. The same goes for the own backup name in the next row.
  add({"target_refused", survey_of([](BackupSurvey& s) { s.target_refusal = ErrorNumber::FileAlreadyOpen; }),
       std::nullopt, ErrorNumber::FileAlreadyOpen});
  add({"extension_bak", survey_of([](BackupSurvey& s) { s.names.own_backup_name = true; }), std::nullopt,
       ErrorNumber::FileAlreadyExists, RotationRefusal::OwnBackupName});
  add({"backup_reaches_the_target", survey_of([](BackupSurvey& s) { s.backup = BackupEntry::ReachesTarget; }),
       std::nullopt, ErrorNumber::FileAlreadyExists, RotationRefusal::ReachesBackup});
  return all;
}

class DecisionTable : public ::testing::TestWithParam<Row> {};

TEST_P(DecisionTable, PlanOrRefusal) {
  const Row& row = GetParam();
  // No scanned screen is passed, so the decision scans the backup itself wherever it needs the
  // screen.
  const BackupDecision decision = decide_backup(row.survey);
  EXPECT_EQ(decision.needs_twins, row.needs_twins);
  if (row.needs_twins) return;
  EXPECT_EQ(decision.refusal, row.refusal);
  // A refused decision still carries the default plan, MakeBackup, so the plan is compared only
  // where one is expected.
  if (row.plan) {
    EXPECT_EQ(decision.plan, *row.plan);
  } else {
    EXPECT_EQ(decision.why, row.why);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores, so
                           // labels keep to these; the first row becomes no_backup_0.
                           return std::string(info.param.label) + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace kelvor

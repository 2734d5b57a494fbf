#include "run/rotation_decision.h"

#include <string_view>

#include "filter/framing.h"

namespace kelvor {
namespace {

BackupDecision refused(ErrorNumber error, RotationRefusal why = RotationRefusal::Other) {
  BackupDecision decision;
  decision.refusal = error;
  decision.why = why;
  return decision;
}

BackupDecision planned(BackupPlan plan) {
  BackupDecision decision;
  decision.plan = plan;
  return decision;
}

// Whether a file holds the screen of `original`: gives it again, or is a
// display file made of it with any switches (which, converted once more,
// may lose a trailing CR LF).
bool holds_screen(std::string_view file, std::string_view original, std::string_view screen) {
  return screen_of_file(file) == screen || is_display_file_of(file, original);
}

// An old backup with bytes that a twin's screen lives in, and the target's
// does not, is that twin's original; so is one whose twins cannot be told.
bool is_twins_original(const BackupSurvey& survey) {
  if (survey.twins.empty() && !survey.twins_error) return false;
  if (survey.twins_error) return true;
  const std::string& original = survey.backup_bytes->bytes;
  const std::string kept = screen_of_file(original);
  if (holds_screen(survey.target_bytes->bytes, original, kept)) return false;
  for (const SurveyedBytes& twin : survey.twins) {
    if (twin.error || holds_screen(twin.bytes, original, kept)) return true;
  }
  return false;
}

// The old backup makes way for a new original, unless it must stay.
BackupDecision replace_old_backup(const BackupSurvey& survey) {
  if (survey.backup_anothers_in_sticky_folder) return refused(ErrorNumber::PermissionDenied);
  if (survey.backup == BackupEntry::File) {
    if (survey.backup_read_only) return refused(ErrorNumber::PathFileAccessError);
    if (!survey.backup_bytes->bytes.empty()) {
      if (!survey.twins_surveyed) {
        BackupDecision ask;
        ask.needs_twins = true;
        return ask;
      }
      if (is_twins_original(survey)) return refused(ErrorNumber::FileAlreadyExists, RotationRefusal::TwinsOriginal);
    }
  }
  return planned(BackupPlan::ReplaceOldBackup);
}

}  // namespace

BackupDecision decide_backup(const BackupSurvey& survey) {
  if (survey.target_refusal) return refused(*survey.target_refusal);
  if (survey.names.own_backup_name) return refused(ErrorNumber::FileAlreadyExists, RotationRefusal::OwnBackupName);
  switch (survey.backup) {
    case BackupEntry::Absent: return planned(BackupPlan::MakeBackup);
    case BackupEntry::SecondName: return planned(BackupPlan::KeepSecondName);
    case BackupEntry::ReachesTarget: return refused(ErrorNumber::FileAlreadyExists, RotationRefusal::ReachesBackup);
    case BackupEntry::OtherKind:
    case BackupEntry::Unknown: return refused(survey.backup_refusal.value_or(ErrorNumber::PathFileAccessError));
    case BackupEntry::File:
    case BackupEntry::Link: break;
  }
  // Both entries are files of their own: their bytes decide.
  if (!survey.target_bytes) return refused(ErrorNumber::PathFileAccessError);
  if (survey.target_bytes->error) return refused(*survey.target_bytes->error);
  const std::string& target = survey.target_bytes->bytes;
  if (survey.backup == BackupEntry::File) {
    if (!survey.backup_bytes) return refused(ErrorNumber::PathFileAccessError);
    if (survey.backup_bytes->error) return refused(*survey.backup_bytes->error);
    const std::string& backup = survey.backup_bytes->bytes;
    if (target == backup || is_display_file_of(target, backup)) {
      return planned(BackupPlan::KeepOriginal);
    }
  }
  // A display file whose screen the backup does not hold (or a link that
  // is not followed cannot show): its original is not known to be anywhere.
  if (begins_as_display_file(target)) return refused(ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged);
  return replace_old_backup(survey);
}

RotatedFiles rotate_backup(FileLayer& files, const Target& target, std::optional<RotationRefusal>* why,
                           const TargetNames* named) {
  BackupSurvey survey = survey_backup(files, target, named);
  BackupDecision decision = decide_backup(survey);
  if (decision.needs_twins) {
    survey_twins(files, survey);
    decision = decide_backup(survey);
  }
  if (decision.refusal) {
    if (why != nullptr) *why = decision.why;
    throw RunError(*decision.refusal);
  }
  return carry_out(files, survey, decision.plan);
}

}  // namespace kelvor

#include "run/rotation_decision.h"

#include <cerrno>
#include <optional>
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
bool holds_screen(std::string_view file, std::string_view original, const BodyBuffer& screen) {
  return screen_of_file(file) == screen || is_display_file_of(file, original, &screen);
}

// An old backup with bytes that a twin's screen lives in, and the target's
// does not, is that twin's original; so is one whose twin cannot be read.
// `backup_screen`: the backup's screen, where the caller scanned it.
bool is_twins_original(const BackupSurvey& survey, const ScannedScreen* backup_screen) {
  if (survey.twins.empty()) return false;
  const std::string& original = survey.backup_bytes->bytes;
  std::optional<BodyBuffer> scanned_here;
  const BodyBuffer& kept =
      backup_screen != nullptr ? backup_screen->screen : scanned_here.emplace(screen_of_file(original));
  if (holds_screen(survey.target_bytes->bytes, original, kept)) return false;
  for (const SurveyedBytes& twin : survey.twins) {
    if (twin.error || holds_screen(twin.bytes, original, kept)) return true;
  }
  return false;
}

// The old backup makes way for a new original, unless it must stay.
BackupDecision replace_old_backup(const BackupSurvey& survey, const ScannedScreen* backup_screen) {
  if (survey.backup_anothers_in_sticky_folder) return refused(ErrorNumber::PermissionDenied);
  if (survey.backup == BackupEntry::File) {
    if (survey.backup_read_only) return refused(ErrorNumber::PathFileAccessError);
    if (!survey.backup_bytes->bytes.empty()) {
      if (!survey.twins_surveyed) {
        BackupDecision ask;
        ask.needs_twins = true;
        return ask;
      }
      // Whose original it is cannot be told: the listing's own error.
      if (survey.twins_error) return refused(*survey.twins_error);
      if (is_twins_original(survey, backup_screen)) {
        return refused(ErrorNumber::FileAlreadyExists, RotationRefusal::TwinsOriginal);
      }
    }
  }
  return planned(BackupPlan::ReplaceOldBackup);
}

}  // namespace

BackupDecision decide_backup(const BackupSurvey& survey, const ScannedScreen* backup_screen) {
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
    if (target == backup) return planned(BackupPlan::KeepOriginal);
    // The backup's screen as scanned already, where the caller has it; with
    // the switches that act on the screen, scanned here.
    if (is_display_file_of(target, backup, backup_screen != nullptr ? &backup_screen->screen : nullptr)) {
      return planned(BackupPlan::KeepOriginal);
    }
  }
  // A display file whose screen the backup does not hold (or a link that
  // is not followed cannot show): its original is not known to be anywhere.
  if (begins_as_display_file(target)) return refused(ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged);
  return replace_old_backup(survey, backup_screen);
}

RotatedFiles rotate_backup(FileLayer& files, const Target& target, std::optional<RotationRefusal>* why,
                           const TargetNames* named, std::optional<ScannedScreen>* kept_screen) {
  // Another program may change the backup's name between the survey and
  // the carry-out: the disk is asked again, once, before anything rests on
  // what was found the first time.
  Target looked_at = target;
  for (int look = 0;; ++look) {
    BackupSurvey survey = survey_backup(files, looked_at, named);
    // The backup's screen, scanned once: the decision compares it, and a
    // kept original is converted from it.
    std::optional<ScannedScreen> screen;
    if (survey.backup_bytes && !survey.backup_bytes->error) screen = scan_screen_of_file(survey.backup_bytes->bytes);
    const ScannedScreen* scanned = screen ? &*screen : nullptr;
    BackupDecision decision = decide_backup(survey, scanned);
    if (decision.needs_twins) {
      survey_twins(files, survey);
      decision = decide_backup(survey, scanned);
    }
    if (decision.refusal) {
      if (why != nullptr) *why = decision.why;
      ErrorCause cause = ErrorCause::Unsaid;
      if (survey.target_refusal && survey.target_held == EBUSY) cause = ErrorCause::ScreenHeldOpen;
      if (survey.target_refusal && survey.target_held == ETXTBSY) cause = ErrorCause::ScreenInUse;
      throw RunError(*decision.refusal, cause);
    }
    try {
      RotatedFiles rotated = carry_out(files, survey, decision.plan);
      if (kept_screen != nullptr && decision.plan == BackupPlan::KeepOriginal) *kept_screen = std::move(screen);
      return rotated;
    } catch (const RunError& error) {
      if (error.cause() != ErrorCause::ChangedSinceSurvey) throw;
      if (look > 0) throw RunError(error.number());
    }
    looked_at.probed_entry.reset();
  }
}

}  // namespace kelvor

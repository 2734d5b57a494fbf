#pragma once

// What the rotation does with a target and its backup, decided from what
// the survey found alone: a pure function, before anything changes. The
// screen rules it needs are the filter's own.

#include <optional>

#include "base/run_error.h"
#include "files/backup.h"
#include "filter/framing.h"

namespace kelvor {

// Why a rotation was refused, for the hint of the line on standard error.
enum class RotationRefusal {
  OwnBackupName,   // the target's extension is BAK
  ReachesBackup,   // the target and the backup lead to one file by two entries
  TwinsOriginal,   // the old backup holds the screen of another file with the same backup name
  BackupChanged,   // the target is a display file, but not of what the backup holds now
  Other,           // the error says it all
};

struct BackupDecision {
  // Stop before any change, with this error; nullopt: carry `plan` out.
  std::optional<ErrorNumber> refusal;
  RotationRefusal why = RotationRefusal::Other;
  BackupPlan plan = BackupPlan::MakeBackup;
  // The survey must look at the twins (survey_twins) before this can be
  // decided; ask again then.
  bool needs_twins = false;
};

// The decision table:
// - no backup: the target's file becomes the backup;
// - the backup is a second name of the target: kept, and the target read;
// - the target is byte for byte a display file made of the backup's screen
//   (any switches), or a copy of the backup: the backup is the original,
//   kept and converted again, so a re-run gives what a first run gives;
// - the target is a display file, but not of the backup's screen: refused
//   ("File already exists"), the backup no longer holds its screen;
// - anything else is a new original: the old backup makes way for it,
//   unless it is a twin's original, read-only, or another user's in a
//   sticky folder;
// - whatever cannot be read or told stops the run with that step's error.
// `backup_screen`: the backup's bytes scanned already, where the caller has
// them; the decision is the same either way.
BackupDecision decide_backup(const BackupSurvey& survey, const ScannedScreen* backup_screen = nullptr);

// The whole rotation: survey, decide, carry out. A refusal is raised before
// any change, its reason in `why` where given. Where the backup is kept as
// the original, `kept_screen` (where given) takes its screen, as the
// decision read and scanned it.
RotatedFiles rotate_backup(FileLayer& files, const Target& target, std::optional<RotationRefusal>* why = nullptr,
                           const TargetNames* named = nullptr, std::optional<ScannedScreen>* kept_screen = nullptr);

}  // namespace kelvor

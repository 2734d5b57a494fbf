#pragma once

// The backup of a target, in two steps with the decision between them: the
// survey looks at what is there and changes nothing; carry_out does what was
// decided, after looking again at what could have changed since. What to
// keep is decided above this layer, from the survey alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/channel.h"
#include "files/file_layer.h"
#include "files/names.h"

namespace kelvor {

// Pure text: the backup name of a target name. The part after the last dot
// of the final component becomes BAK: MENU.ANS gives MENU.BAK, and
// as-ini.cp437.ans gives as-ini.cp437.BAK (never as-ini.BAK, which is
// as-ini.ans's). The one place this rule is written.
std::string make_backup_name(const std::string& target_name, const NativeNames& native = {});

// Every name of one target, worked out once and used by every step after
// (the lines the console shows, the line on standard error).
struct TargetNames {
  std::string shown;         // as the console shows it
  std::string shown_backup;  // the backup's, as shown
  std::string given;         // as the user gave it (typed, or as a pattern matched it)
  std::string given_backup;  // the backup's, spelt after it
  std::string path;          // the target's entry on disk
  std::string backup_path;   // the backup's entry on disk
  std::string folder;        // the folder both lie in; "." for the current one
  // The target's name is its own backup name (an extension BAK in any case).
  bool own_backup_name = false;
};

// Pure: the names of a target as it was found. The backup's entry is the
// exact spelling; the survey may find it spelt otherwise on disk.
TargetNames name_target(const Target& target, const NativeNames& native);

// The backup's entry, as found at the name it takes: spelt exactly, else
// all in lower or all in upper case (menu.bak or MENU.BAK for menu.BAK),
// unless some other file of the folder would make that spelling its own
// backup (MENU.BAK beside MENU.ANS is MENU.ANS's); where the system itself
// finds names in any letter case, as it has them. Changes nothing.
FoundEntry find_backup_entry(FileSystem& fs, const TargetNames& names);

// What stands at the backup's name.
enum class BackupEntry {
  Absent,
  SecondName,     // a second name of the target's own entry (a run stopped after making it)
  ReachesTarget,  // another entry that leads to the target's file (a link to it, or the target a link to it)
  File,           // a regular file, or a trusted link to one
  Link,           // a link that is not followed: dangling, to no regular file, or planted by another user
  OtherKind,      // a folder, device, FIFO or socket
  Unknown,        // its status could not be had
};

// A file's bytes, read for the decision, or why they could not be.
struct SurveyedBytes {
  std::string bytes;
  std::optional<ErrorNumber> error;
};

// What the rotation found, without changing anything.
struct BackupSurvey {
  TargetNames names;
  // Why the target cannot be rotated at all (not a regular file, an
  // untrusted link, held by a channel or by another program).
  std::optional<ErrorNumber> target_refusal;
  FileIdentity target_entry;  // the entry at the target's name, a link itself
  FileIdentity target_file;   // the file it leads to

  BackupEntry backup = BackupEntry::Absent;
  std::optional<ErrorNumber> backup_refusal;  // for OtherKind and Unknown: the step's error
  FileIdentity backup_entry;
  std::int64_t backup_entry_size = 0;  // to tell a backup rewritten in place
  FileIdentity backup_file;
  bool backup_read_only = false;
  // In a sticky folder the entry belongs to a user other than the runner:
  // the kernel would not let that user remove or replace it.
  bool backup_anothers_in_sticky_folder = false;

  // Read where the decision needs them: the target and the backup when the
  // backup is a file (or a link) that is not the target's own entry.
  std::optional<SurveyedBytes> target_bytes;
  std::optional<SurveyedBytes> backup_bytes;
  // The other regular files of the folder with the same backup name
  // (MENU.ASC beside MENU.ANS), once survey_twins has looked; twins_error:
  // the folder could not be listed, with that listing's error.
  bool twins_surveyed = false;
  std::vector<SurveyedBytes> twins;
  std::optional<ErrorNumber> twins_error;
};

// Looks at the target (as it was found) and its backup. A link at the
// target's name, planted since the probe in a folder others may write, is
// refused here, before any of its bytes are read. `named`: the target's
// names as name_target gave them already, where the caller has them.
BackupSurvey survey_backup(FileLayer& files, const Target& target, const TargetNames* named = nullptr);

// Adds the twins and their bytes to a survey, for a decision that would
// replace an old backup with bytes: that backup may be a twin's original.
void survey_twins(FileLayer& files, BackupSurvey& survey);

// What the rotation does, as decided.
enum class BackupPlan {
  MakeBackup,        // no backup: the target's entry gets the backup name
  KeepSecondName,    // the backup is a second name of the target already
  KeepOriginal,      // the backup is the original of the target's display file
  ReplaceOldBackup,  // a new original: the old backup makes way for it
};

// Where the original screen lives once the rotation is done, until the new
// display file takes the target's name (and after a failed run).
enum class OriginalLives {
  UnderBothNames,   // the backup is a second name of the target's own file
  UnderBackupName,  // the target was renamed to its backup name (no hard links)
  InKeptBackup,     // the backup kept from an earlier run; the target holds a display file
};

struct RotatedFiles {
  TargetNames names;
  std::string input_path;   // the backup's entry, which the run reads
  std::string output_path;  // the target's, which the new file takes
  // The target's entry, which the new file replaces at its close even
  // where it is a link.
  std::optional<FileIdentity> replaces;
  OriginalLives original = OriginalLives::UnderBothNames;
  // A second name of the original under a temporary name, waiting to be
  // renamed over the old backup just before the new screen takes the
  // target's name, so that a run that fails leaves the old backup as it
  // was; the run reads the original through it. Empty: nothing waits. The
  // one place this name is held: take_target_name uses it up, and
  // drop_pending_backup removes it where the run ends without that step.
  std::string pending_backup;
  // With it, a second name of the old backup, which the old backup keeps
  // until the new screen has its name.
  std::string kept_backup;
  // The backup's last probe found a regular file with bytes at the input's
  // name itself.
  bool input_looked_at = false;
};

// Carries the plan out. Looks again first at what could have changed since
// the survey (a link planted at the target's name, an entry put at the
// backup's name) and stops before any change if it did: for the backup's
// name with the cause ErrorCause::ChangedSinceSurvey, so the caller may
// look again. An old backup is
// replaced only by renaming over it a second name of the target made under
// a temporary name, and only once the new screen is complete (the rename
// waits in `pending_backup` for the output's close), so it stays whatever
// fails.
RotatedFiles carry_out(FileLayer& files, const BackupSurvey& survey, BackupPlan plan);

// The rotation's last step, made by the output's close once the new file is
// complete: `new_file` takes the target's name. Where an old backup makes
// way for the original (`rotated` has a pending name), the pending name is
// renamed over the old backup, which keeps its own second name, and only
// then the new file over the target; if that fails the old backup gets its
// name back, and it loses its second name once the new screen has its own. The backup's rename comes before the target's: killed between the
// two, the target still holds the original and the backup is a second name
// of it, which a retry keeps. Answers 0, or the error of the call that
// failed, with everything it changed given back where it could be.
OsError take_target_name(FileSystem& fs, RotatedFiles* rotated, const std::string& new_file, const std::string& target);

// For a run that ends before its new screen took the name: the pending
// second name of the original goes, and so does the old backup's, which
// stays as it was. A failure leaves them to the next run on the screen.
void drop_pending_backup(FileSystem& fs, RotatedFiles& rotated) noexcept;

}  // namespace kelvor

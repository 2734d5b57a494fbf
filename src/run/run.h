#pragma once

#include <optional>
#include <string>

#include "base/run_error.h"
#include "files/backup.h"
#include "run/fatal_report.h"
#include "run/output_rules.h"
#include "run/rotation_decision.h"

namespace kelvor {

class FileSystem;
class Terminal;
class Process;
class Pager;

// The real or fake pieces of the operating system a run works through.
struct Platform {
  FileSystem& fs;
  Terminal& terminal;
  Process& process;
  // The view's, for output taller than the terminal; none: never paged.
  Pager* pager = nullptr;
};

// How a run ended; each ending has its own exit status.
enum class Ending {
  Complete,       // 0
  Usage,          // 2
  TargetMissing,  // 1
  BackupMissing,  // 1
  Fatal,          // 1
  StartupFailure, // 1
  Help,           // 0: asked for, so no failure
  Version,        // 0
  Skipped,        // 0: a file the batch has converted already, named again
  // An interrupt cut the wait for the folder's lock short: the screen was
  // not started. The run's status is then 128 and the signal's number.
  Interrupted,
};

int exit_status(Ending ending);

// How the run of one screen of a command ended, as the batch collects it and
// the line on standard error tells it: a complete run (or a skipped mention)
// has neither error nor step; a missing target or backup has its step alone.
struct ScreenRecord {
  std::string name;  // as the user gave it; empty before a screen is named
  Ending ending = Ending::Complete;
  // A missing target that was a pattern no file matched.
  bool unmatched_pattern = false;
  // A skipped mention: the name the file was met under earlier, or that it
  // is a file the run's own output goes to.
  std::string same_as;
  bool own_output = false;
  // A skipped mention that is the backup of a screen named in the same
  // command (same_as names that screen), or an empty file a pattern matched.
  bool backup_of_screen = false;
  bool empty_match = false;
  // A skipped mention of one of the program's own files (its temporary or
  // lock file).
  bool own_file = false;
  std::optional<ErrorNumber> error;  // the first fatal report's
  std::optional<RunStep> step;       // where it ended
  // The folder's lock stayed with another run for the whole wait; with
  // another program that has the lock file open, where that is told.
  bool lock_timed_out = false;
  bool lock_held_by_program = false;
  // The folder's lock could not be had for another reason.
  bool lock_refused = false;
  // The lock file could not be made: the folder cannot be written.
  bool lock_folder_unwritable = false;
  // Another program has the screen open (or runs from it), so that it may
  // not be replaced: found at the rotation, or at the close.
  bool screen_held_open = false;
  bool screen_in_use = false;
  // The name is, or leads to, one of the system's own names.
  bool system_name = false;
  // The screen's names, once it was found: its backup's among them.
  std::optional<TargetNames> names;
  // Why the rotation refused to go on, when it did.
  std::optional<RotationRefusal> refusal;
  // Once the rotation is done: where the screen's original lives.
  std::optional<OriginalLives> original;
  // The name given is a folder, which only -r takes for its screens.
  bool target_is_folder = false;
  // A screen written to a new file (-n, -t): that file's name as given, and
  // why it was refused, where it was.
  std::string output_name;
  std::optional<OutputRefusal> output_refusal;
  // That file had been written from this screen: the name it was met under.
  std::string written_from;
};

// The whole run, from the command line to the rewritten display files: every
// screen named, in order, each as a run of that one name would convert it.
// Returns the exit status; main hands it to the system.
int run_conversion(Platform& platform);

}  // namespace kelvor

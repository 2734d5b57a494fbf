/*
 * Holds the report lines to their exact text, using records filled by hand, so no file, lock or
 * console takes part. Most checks compare a whole line with its line feed, which covers the order
 * in which the hints are tried as well as their wording. The error texts and the step words come
 * from other code, so a change of wording there shows up here too. The longer tests walk a table
 * and go on after a row that fails.
 */
#include "run/ending_report.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// Each row is a record and the line it must give, the empty string standing for no line. Among the
// rows, the same error at the same step is paired with different places of the original, so that
// the hint alone differs.
TEST(EndingReport, TheLineOfEachEnding) {
  struct Case {
    EndingRecord record;
    std::string line;
  };
  // Builds the record the other helpers start from. What a caller leaves out stays unset, as in a
  // run that ended before it was known.
  const auto make = [](const char* name, Ending ending, std::optional<ErrorNumber> error = {},
                       std::optional<RunStep> step = {}, bool lock = false) {
    EndingRecord record;
    record.name = name;
    record.ending = ending;
    record.error = error;
    record.step = step;
    record.lock_timed_out = lock;
    // Help, version and start-up failures have no screen, so their records get no names, and the
    // line goes from the program's name straight to the message.
    if (*name != '\0') {
      TargetNames names;
      names.shown = names.given = name;
      // The backup's name is made by the real make_backup_name, so the rows also depend on its
      // rule: MENU.ANS gives MENU.BAK, and A.B. gives A.B.BAK.
      names.shown_backup = names.given_backup = make_backup_name(name);
      record.names = names;
    }
    return record;
  };
  // Leaves the original unset. The row with permission denied at the rotation therefore ends after
  // the step, with no hint.
  const auto fatal = [&](const char* name, ErrorNumber error, RunStep step) {
    return make(name, Ending::Fatal, error, step);
  };
  // After the rotation: the original under both names, under the backup's
  // alone, or in the backup an earlier run left.
  const auto after_backup = [&](const char* name, ErrorNumber error, RunStep step, OriginalLives original) {
    EndingRecord record = make(name, Ending::Fatal, error, step);
    record.original = original;
    return record;
  };
  const auto refused = [&](const char* name, ErrorNumber error, RotationRefusal why) {
    // The step is fixed, as a refusal is a finding of the rotation. It is tested before the
    // general hint for a file that already exists, which is why BackupChanged gets its own
    // sentence under that same error.
    EndingRecord record = make(name, Ending::Fatal, error, RunStep::BackupRotation);
    record.refusal = why;
    return record;
  };
  const auto backup_missing = [&](const char* name, OriginalLives original) {
    // The empty braces leave the error unset: for this ending the wording is chosen by the
    // original's place, and the error is not read.
    EndingRecord record = make(name, Ending::BackupMissing, {}, RunStep::OpeningChannels);
    record.original = original;
    return record;
  };
  constexpr OriginalLives kBoth = OriginalLives::UnderBothNames;
  constexpr OriginalLives kBackup = OriginalLives::UnderBackupName;
  constexpr OriginalLives kKept = OriginalLives::InKeptBackup;
  // The table is a temporary, which the range-based loop keeps alive until its last round, so the
  // reference to a row stays valid.
  for (const Case& c : std::vector<Case>{
           {make("MENU.ANS", Ending::Complete), ""},
           {make("", Ending::Help), ""},
           {make("", Ending::Version), ""},
           {make("", Ending::StartupFailure, ErrorNumber::OutOfMemory), "kelvor: Out of memory (at start-up)\n"},
           {fatal("ART/MENU.ANS", ErrorNumber::PathNotFound, RunStep::TargetProbe),
            "kelvor: ART/MENU.ANS: Path not found (at the check of the target)\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::ClosingChannels, kBoth),
            "kelvor: MENU.ANS: Disk full (at closing the files); MENU.ANS still holds the original\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::ClosingChannels, kBackup),
            "kelvor: MENU.ANS: Disk full (at closing the files); the original is now MENU.BAK\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::EndingRun, kBoth),
            "kelvor: MENU.ANS: Disk full (at the end of the run); MENU.ANS still holds the original\n"},
           {after_backup("BIG.ANS", ErrorNumber::OutOfStringSpace, RunStep::BodyScan, kBoth),
            "kelvor: BIG.ANS: Out of string space (at reading the screen); the screen is too large (over about 8 MB "
            "once filtered); BIG.ANS still holds the original\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::ClosingChannels, kKept),
            "kelvor: MENU.ANS: Disk full (at closing the files); MENU.BAK still holds the original\n"},
           {refused("MENU.ANS", ErrorNumber::FileAlreadyExists, RotationRefusal::BackupChanged),
            "kelvor: MENU.ANS: File already exists (at backup rotation); MENU.BAK no longer holds the screen "
            "MENU.ANS was made from, or MENU.ANS is a new screen that begins as a display file; move aside the one "
            "to keep\n"},
           {refused("MENU.ASC", ErrorNumber::FileAlreadyExists, RotationRefusal::TwinsOriginal),
            "kelvor: MENU.ASC: File already exists (at backup rotation); the backup name is taken by MENU.BAK\n"},
           {refused("m.bak", ErrorNumber::FileAlreadyExists, RotationRefusal::OwnBackupName),
            "kelvor: m.bak: File already exists (at backup rotation); a screen whose extension is BAK would be its "
            "own backup\n"},
           {backup_missing("MENU.ANS", kBoth),
            "kelvor: MENU.ANS: MENU.BAK does not exist (at opening the files); the backup just made of the screen "
            "vanished or was emptied before it was read\n"},
           {backup_missing("MENU.ANS", kBackup),
            "kelvor: MENU.ANS: MENU.BAK does not exist (at opening the files); the screen was moved to MENU.BAK, "
            "which vanished or was emptied before it was read\n"},
           {backup_missing("MENU.ANS", kKept),
            "kelvor: MENU.ANS: MENU.BAK does not exist (at opening the files); the screen's original vanished from "
            "it or was emptied before it was read\n"},
           {fatal("A.B.", ErrorNumber::FileAlreadyExists, RunStep::BackupRotation),
            "kelvor: A.B.: File already exists (at backup rotation); the backup name is taken by A.B.BAK\n"},
           {fatal("MENU.ANS", ErrorNumber::PermissionDenied, RunStep::BackupRotation),
            "kelvor: MENU.ANS: Permission denied (at backup rotation)\n"},
           {make("MENU.ANS", Ending::Fatal, ErrorNumber::PermissionDenied, RunStep::TargetProbe, true),
            "kelvor: MENU.ANS: Permission denied (at the check of the target); another KELVOR run kept the folder "
            "locked for 10 seconds\n"},
       }) {
    // The name is printed to tell a failed row; it is empty for the rows that have no screen.
    EXPECT_EQ(ending_report_line(c.record), c.line) << c.record.name;
  }
}

// The other program that holds the screen (or runs from it), found before
// any change or at the switch-in, and what became of the original.
TEST(EndingReport, AScreenHeldOpenOrInUseIsSaid) {
  // in_use chooses which of the two flags the record gets, and hint is the part of the line after
  // the step.
  struct Case {
    bool in_use;
    RunStep step;
    std::optional<OriginalLives> original;
    std::string hint;
  };
  // The rows at ClosingChannels come after the rotation and so say where the original is. Those at
  // BackupRotation have none to tell of, and their hint ends with the advice to run again.
  const std::vector<Case> cases = {
      {false, RunStep::ClosingChannels, OriginalLives::UnderBothNames,
       "another program has MENU.ANS open, so the new screen could not take its name; MENU.ANS still holds the "
       "original"},
      {false, RunStep::ClosingChannels, OriginalLives::UnderBackupName,
       "another program has MENU.ANS open, so the new screen could not take its name; the original is now MENU.BAK"},
      {true, RunStep::ClosingChannels, OriginalLives::UnderBothNames,
       "MENU.ANS is in use as a running program, so the new screen could not take its name; MENU.ANS still holds "
       "the original"},
      {false, RunStep::BackupRotation, std::nullopt,
       "another program has MENU.ANS open, so it cannot be replaced; nothing was changed: run again once that "
       "program lets go"},
      {true, RunStep::BackupRotation, std::nullopt,
       "MENU.ANS is in use as a running program, so it cannot be replaced; nothing was changed: run again once that "
       "program has ended"},
  };
  for (const Case& c : cases) {
    EndingRecord record;
    record.names = TargetNames{};
    record.names->shown = "MENU.ANS";
    // Both spellings of the backup are set by hand; given_backup is the one the hint is made from.
    record.names->shown_backup = record.names->given_backup = "MENU.BAK";
    record.name = "MENU.ANS";
    record.ending = Ending::Fatal;
    record.error = ErrorNumber::PermissionDenied;
    record.step = c.step;
    // The flags are opposites, so a row never has both and the order in which they are tried is
    // not at work here.
    record.screen_held_open = !c.in_use;
    record.screen_in_use = c.in_use;
    record.original = c.original;
    // The step's words are asked of step_words instead of written out, which leaves this test to
    // check the hint.
    EXPECT_EQ(ending_report_line(record), "kelvor: MENU.ANS: Permission denied (at " +
                                              std::string(step_words(c.step)) + "); " + c.hint + "\n");
  }
}

// Where the lock file that kept the folder was open in another program, no
// run, the line does not blame another run.
TEST(EndingReport, ALockFileAnotherProgramKeptIsNoRun) {
  EndingRecord record;
  record.name = "MENU.ANS";
  record.ending = Ending::Fatal;
  record.error = ErrorNumber::PermissionDenied;
  record.step = RunStep::TargetProbe;
  // Both flags are needed: the other program is only blamed for a wait that timed out, and the
  // timeout alone would blame another run.
  record.lock_timed_out = true;
  record.lock_held_by_program = true;
  EXPECT_EQ(ending_report_line(record), "kelvor: MENU.ANS: Permission denied (at the check of the target); another "
                                        "program (no KELVOR run) kept the folder's lock file open for 10 seconds\n");
}

// The line is one line, and a name cannot send a terminal on standard error
// a control; other bytes (UTF-8 text) stay.
TEST(EndingReport, ANameNeverBringsAControl) {
  EndingRecord record;
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and would swallow the 1. ESC gives one question mark; line feed, carriage return, DEL and the
  // pair C2 9B give four more. The pair C3 A9 is text and stays.
  record.name = std::string("CAF\xc3\xa9\x1b[2J\n\r\x7f\xc2\x9b" "1m.ANS");
  // No step is set: for a missing target the message names the check of the target by itself.
  record.ending = Ending::TargetMissing;
  EXPECT_EQ(ending_report_line(record), "kelvor: CAF\xc3\xa9?[2J????1m.ANS: not found (at the check of the target)\n");
}

// The quiet mode's line of each kind of ending: the name as given, then
// what the line on standard error says after it.
TEST(EndingReport, TheQuietLineOfEachEnding) {
  struct Case {
    const char* label;
    EndingRecord record;
    std::string line;
  };
  // Unlike the helper of the first test, this one sets no TargetNames, which the endings without a
  // hint do not need.
  const auto make = [](const char* name, Ending ending) {
    EndingRecord record;
    record.name = name;
    record.ending = ending;
    return record;
  };
  // No flag is set on this one, so the reason falls through to the last, the repeated file, and
  // same_as is shown.
  EndingRecord same = make("MENU.ans", Ending::Skipped);
  same.same_as = "art/menu.ans";
  EndingRecord own = make("log.txt", Ending::Skipped);
  own.own_output = true;
  EndingRecord own_file = make(".kelvor-12.tmp", Ending::Skipped);
  own_file.own_file = true;
  EndingRecord unmatched = make("*.ANS", Ending::TargetMissing);
  // Without this flag the same ending would read as not found at the check of the target, as the
  // row for gone.ans does.
  unmatched.unmatched_pattern = true;
  EndingRecord failed = make("menu.ans", Ending::Fatal);
  failed.error = ErrorNumber::DiskFull;
  failed.step = RunStep::ClosingChannels;
  failed.names = TargetNames{};
  failed.names->given = "menu.ans";
  // The extension differs in case from the name, so the line shows whether the backup's name is
  // taken as given.
  failed.names->given_backup = "menu.BAK";
  failed.original = OriginalLives::UnderBothNames;
  // A copy that differs in the original's place alone, which is what brings the backup's name into
  // the line.
  EndingRecord moved = failed;
  moved.original = OriginalLives::UnderBackupName;
  const std::vector<Case> cases = {
      {"converted", make("menu.ans", Ending::Complete), "menu.ans: converted\n"},
      {"same file", same, "MENU.ans: skipped, the same file as art/menu.ans\n"},
      {"own output", own, "log.txt: skipped, the run's own output\n"},
      {"own file", own_file, ".kelvor-12.tmp: skipped, a file of kelvor's own\n"},
      {"missing", make("gone.ans", Ending::TargetMissing), "gone.ans: not found (at the check of the target)\n"},
      {"unmatched", unmatched, "*.ANS: no file matches\n"},
      {"failed", failed, "menu.ans: Disk full (at closing the files); menu.ans still holds the original\n"},
      {"failed, the backup as given", moved, "menu.ans: Disk full (at closing the files); the original is now menu.BAK\n"},
      {"usage", make("", Ending::Usage), "kelvor: no screen named; usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]\n"},
      {"a control in the name", make("a\x1b[2J.ans", Ending::Complete), "a?[2J.ans: converted\n"},
  };
  // The label tells a failed row, since several rows share a name.
  for (const Case& c : cases) EXPECT_EQ(quiet_line(c.record), c.line) << c.label;
}

}  // namespace
}  // namespace kelvor

#include "run/ending_report.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(EndingReport, TheLineOfEachEnding) {
  struct Case {
    EndingRecord record;
    std::string line;
  };
  const auto make = [](const char* name, Ending ending, std::optional<ErrorNumber> error = {},
                       std::optional<RunStep> step = {}, bool lock = false) {
    EndingRecord record;
    record.name = name;
    record.ending = ending;
    record.error = error;
    record.step = step;
    record.lock_timed_out = lock;
    return record;
  };
  const auto fatal = [&](const char* name, ErrorNumber error, RunStep step) {
    return make(name, Ending::Fatal, error, step);
  };
  // After the backup name was given: as a second name, or by a rename.
  const auto after_backup = [&](const char* name, ErrorNumber error, RunStep step, bool kept) {
    EndingRecord record = make(name, Ending::Fatal, error, step);
    record.target_kept = kept;
    return record;
  };
  for (const Case& c : std::vector<Case>{
           {make("MENU.ANS", Ending::Complete), ""},
           {make("", Ending::Help), ""},
           {make("", Ending::Version), ""},
           {make("", Ending::StartupFailure, ErrorNumber::OutOfMemory), "kelvor: Out of memory (at start-up)\n"},
           {fatal("ART/MENU.ANS", ErrorNumber::PathNotFound, RunStep::TargetProbe),
            "kelvor: ART/MENU.ANS: Path not found (at the check of the target)\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::ClosingChannels, true),
            "kelvor: MENU.ANS: Disk full (at closing the files); MENU.ANS still holds the original\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::ClosingChannels, false),
            "kelvor: MENU.ANS: Disk full (at closing the files); the original is now MENU.BAK\n"},
           {after_backup("MENU.ANS", ErrorNumber::DiskFull, RunStep::EndingRun, true),
            "kelvor: MENU.ANS: Disk full (at the end of the run); MENU.ANS still holds the original\n"},
           {after_backup("BIG.ANS", ErrorNumber::OutOfStringSpace, RunStep::BodyScan, true),
            "kelvor: BIG.ANS: Out of string space (at reading the screen); the screen is too large (over about 8 MB "
            "once filtered); BIG.ANS still holds the original\n"},
           {fatal("A.B.", ErrorNumber::FileAlreadyExists, RunStep::BackupRotation),
            "kelvor: A.B.: File already exists (at backup rotation); the backup name is taken by A.B.BAK\n"},
           {fatal("m.bak", ErrorNumber::FileAlreadyExists, RunStep::BackupRotation),
            "kelvor: m.bak: File already exists (at backup rotation); a screen whose extension is BAK would be its "
            "own backup\n"},
           {fatal("MENU.ANS", ErrorNumber::PermissionDenied, RunStep::BackupRotation),
            "kelvor: MENU.ANS: Permission denied (at backup rotation)\n"},
           {make("MENU.ANS", Ending::Fatal, ErrorNumber::PermissionDenied, RunStep::TargetProbe, true),
            "kelvor: MENU.ANS: Permission denied (at the check of the target); another KELVOR run kept the folder "
            "locked for 10 seconds\n"},
       }) {
    EXPECT_EQ(ending_report_line(c.record), c.line) << c.record.name;
  }
}

// What a name means on Windows, which drops the dots at the end of a name:
// MENU.BAK. is MENU.BAK, its own backup, never a clash with MENU.BAK.BAK.
TEST(EndingReport, HintsReadTheNameAsTheSystemDoes) {
  const NativeNames windows{true, true, true, true, "kelvor.lock", true};
  struct Case {
    const char* name;
    NativeNames native;
    const char* hint;
  } cases[] = {
      {"MENU.BAK.", windows, "a screen whose extension is BAK would be its own backup"},
      {"MENU.BAK. .", windows, "a screen whose extension is BAK would be its own backup"},
      {"MENU.BAK.", NativeNames{}, "the backup name is taken by MENU.BAK.BAK"},
      {"A.B.", windows, "the backup name is taken by A.B.BAK"},
  };
  for (const Case& c : cases) {
    EndingRecord record;
    record.name = c.name;
    record.ending = Ending::Fatal;
    record.error = ErrorNumber::FileAlreadyExists;
    record.step = RunStep::BackupRotation;
    EXPECT_EQ(ending_report_line(record, c.native),
              std::string("kelvor: ") + c.name + ": File already exists (at backup rotation); " + c.hint + "\n")
        << c.name;
  }
}

// The other program that holds the screen, and what became of the original.
TEST(EndingReport, AScreenHeldOpenAtTheSwitchInIsSaid) {
  for (const bool kept : {true, false}) {
    EndingRecord record;
    record.name = "MENU.ANS";
    record.ending = Ending::Fatal;
    record.error = ErrorNumber::PermissionDenied;
    record.step = RunStep::ClosingChannels;
    record.screen_held_open = true;
    record.target_kept = kept;
    EXPECT_EQ(ending_report_line(record),
              std::string("kelvor: MENU.ANS: Permission denied (at closing the files); another program has MENU.ANS "
                          "open, so the new screen could not take its name; ") +
                  (kept ? "MENU.ANS still holds the original\n" : "the original is now MENU.BAK\n"));
  }
}

// The line is one line, and a name cannot send a terminal on standard error
// a control; other bytes (UTF-8 text) stay.
TEST(EndingReport, ANameNeverBringsAControl) {
  EndingRecord record;
  record.name = std::string("CAF\xc3\xa9\x1b[2J\n\r\x7f\xc2\x9b" "1m.ANS");
  record.ending = Ending::TargetMissing;
  EXPECT_EQ(ending_report_line(record), "kelvor: CAF\xc3\xa9?[2J????1m.ANS: not found (at the check of the target)\n");
}

}  // namespace
}  // namespace kelvor

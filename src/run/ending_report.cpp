/*
 * Words how a screen's run ended, from the facts in its record. ending_message picks the text by
 * the kind of ending; ending_report_line sets the program's and the screen's name before it, and
 * quiet_line gives a form that also tells of converted and skipped screens. For a fatal ending
 * fatal_hint tries the record's facts in a fixed order, and the first that fits settles the hint,
 * so moving a test changes what is said. Names from the record go through printable on their way
 * in, which keeps the result a single line.
 */
#include "run/ending_report.h"

#include "files/backup.h"

namespace kelvor {

namespace {

// A name as the line shows it: its bytes, but never a control, which would
// break the line or reach a terminal on standard error as a command (C1
// controls included, as UTF-8 spells them).
std::string printable(std::string_view name) {
  std::string out;
  // Each round puts out one byte for the one or two it reads, so the name's own length is room
  // enough.
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where plain char is signed, a UTF-8 byte such as C3 would be negative, pass the test for
    // less than 32 and turn into a question mark.
    const auto byte = static_cast<unsigned char>(name[i]);
    // The last byte has no follower; 0 lies outside the range tested next, so a C2 at the very end
    // is kept.
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    // One C1 control takes two bytes but gives one question mark: C2 9B becomes "?", while C2 A0
    // and above are ordinary characters and stay.
    if (byte == 0xC2 && next >= 0x80 && next < 0xA0) {
      out += '?';
      ++i;
    } else if (byte < 32 || byte == 127) {
      out += '?';
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// The backup's name as the line shows it, once the screen was found: made
// from the name as given, as the screen's own is shown.
std::string backup_of(const EndingRecord& record) {
  // fatal_hint turns back before this call when the names are absent, but ending_message does not,
  // hence the empty text.
  return record.names ? printable(record.names->given_backup) : std::string();
}

// Why a new file's name was refused.
std::string output_hint(const EndingRecord& record) {
  const std::string out = printable(record.output_name);
  // Read without a check: the caller must have seen that a refusal is set.
  switch (*record.output_refusal) {
    case OutputRefusal::SameAsInput: return out + " is the screen itself (the same file, or a link to it)";
    case OutputRefusal::HoldsOtherFile:
      return out + " holds something other than a display file (a screen's original?); move it aside or name "
                   "another file";
    case OutputRefusal::Link: return out + " is a link; nothing is written through a link, nor put in its place";
    case OutputRefusal::LinkedFolder: return "a link stands where a folder of " + out + " goes; nothing is written through a link";
    case OutputRefusal::Folder: return out + " is a folder";
    case OutputRefusal::OtherKind: return out + " is a device, FIFO or socket";
    case OutputRefusal::OwnName: return out + " is named as KELVOR's own temporary or lock files";
    case OutputRefusal::RunOutput: return out + " is the file the run's own output goes to";
    case OutputRefusal::WrittenFromAnother:
      return out + " was written from " + printable(record.written_from) + " earlier in this run";
    case OutputRefusal::Unknown: break;
  }
  return out + " could not be looked at";
}

// What to add after a fatal error, or nothing.
std::string fatal_hint(const EndingRecord& record) {
  // The error must be set, which ending_message sees to. A missing step counts as the end of the
  // run, so the tests below for OutputCheck, BodyScan and BackupRotation do not fit it.
  const ErrorNumber error = *record.error;
  const RunStep step = record.step.value_or(RunStep::EndingRun);
  // Asked before the plain timeout, since both flags are set in this case and the other sentence
  // would blame another run.
  if (record.lock_timed_out && record.lock_held_by_program) {
    return "another program (no KELVOR run) kept the folder's lock file open for 10 seconds";
  }
  if (record.lock_timed_out) return "another KELVOR run kept the folder locked for 10 seconds";
  if (record.lock_refused && record.lock_folder_unwritable) {
    return "the folder cannot be written, so the run can make no file there (not even its lock file)";
  }
  if (record.lock_refused) return "the folder's lock could not be taken (its lock file is not a plain file, or cannot be opened)";
  if (record.system_name) {
    return "a process's own stream, or a name in the system's own folders (/dev, /proc, /sys), is never a screen";
  }
  if (record.target_is_folder) return printable(record.name) + " is a folder: -r converts the screens in its tree";
  // Must come before the test of output_name: a refused file has its name in the record too, and
  // would only be said to be as it was.
  if (record.output_refusal) return output_hint(record);
  // This block returns on each path, so the hints further down, on the backup and the original,
  // are for runs that replace the screen itself.
  if (!record.output_name.empty()) {
    if (error == ErrorNumber::PathNotFound && step == RunStep::OutputCheck) {
      return "the folder " + printable(record.output_name) + " goes in is not there";
    }
    // A new file takes its name in the run's last step alone.
    std::string hint;
    if (error == ErrorNumber::OutOfStringSpace && step == RunStep::BodyScan) {
      hint = "the screen is too large (over about 8 MB once filtered); ";
    }
    if (record.screen_held_open) hint += "another program has it open, so the new file could not take its name; ";
    return hint + printable(record.output_name) + " is as it was";
  }
  if (record.name.empty() || !record.names) return {};
  const std::string backup = backup_of(record);
  if (record.refusal) {
    switch (*record.refusal) {
      case RotationRefusal::OwnBackupName: return "a screen whose extension is BAK would be its own backup";
      case RotationRefusal::BackupChanged:
        // Either file may be the one the artist wants: a mended backup, or
        // a new screen that begins as a display file does. Neither is named
        // as the one to throw away.
        return backup + " no longer holds the screen " + printable(record.name) + " was made from, or " +
               printable(record.name) + " is a new screen that begins as a display file; move aside the one to keep";
      case RotationRefusal::ReachesBackup:
      case RotationRefusal::TwinsOriginal: return "the backup name is taken by " + backup;
      // Leaves the switch without a hint of its own; the error and the step may still give one
      // below.
      case RotationRefusal::Other: break;
    }
  }
  if (error == ErrorNumber::FileAlreadyExists && step == RunStep::BackupRotation) {
    return "the backup name is taken by " + backup;
  }
  std::string hint;
  if (record.screen_held_open || record.screen_in_use) {
    // If both flags are set, being held open wins, here and in the advice that follows.
    hint += record.screen_held_open ? "another program has " + printable(record.name) + " open"
                                    : printable(record.name) + " is in use as a running program";
    // Found at the rotation, nothing changed: a later run may go on.
    if (step != RunStep::ClosingChannels) {
      return hint + ", so it cannot be replaced; nothing was changed: run again once " +
             (record.screen_held_open ? "that program lets go" : "that program has ended");
    }
    hint += ", so the new screen could not take its name; ";
  }
  if (!record.original) {
    // A hint that gets this far ends in a semicolon and a space, ready for the original's
    // whereabouts. With those unknown, the two characters come off.
    if (!hint.empty()) hint.resize(hint.size() - 2);
    return hint;
  }
  if (error == ErrorNumber::OutOfStringSpace && step == RunStep::BodyScan) {
    // Assigning loses nothing: a hint still held at this point was made at ClosingChannels, which
    // is not this step.
    hint = "the screen is too large (over about 8 MB once filtered); ";
  }
  // A failed run publishes nothing: the original is where the rotation
  // left it.
  switch (*record.original) {
    case OriginalLives::UnderBothNames: return hint + printable(record.name) + " still holds the original";
    case OriginalLives::UnderBackupName: return hint + "the original is now " + backup;
    case OriginalLives::InKeptBackup: return hint + backup + " still holds the original";
  }
  return hint;
}

}  // namespace

std::string script_text(std::string_view text) { return printable(text); }

std::string ending_report_line(const EndingRecord& record) {
  std::string message = ending_message(record);
  // Skipped and interrupted runs come back empty as well, and then there is no line at all rather
  // than one with the name alone.
  if (message.empty()) return {};
  std::string line = "kelvor: ";
  if (!record.name.empty()) line += printable(record.name) + ": ";
  return line + message + '\n';
}

std::string quiet_line(const EndingRecord& record) {
  std::string line = record.name.empty() ? std::string("kelvor") : printable(record.name);
  switch (record.ending) {
    case Ending::Complete: return line + ": converted\n";
    // The first flag set gives the reason. With none set the skip is for a repeated file, so
    // same_as must be filled; the backup's case needs it too.
    case Ending::Skipped:
      if (record.own_output) return line + ": skipped, the run's own output\n";
      if (record.empty_match) return line + ": skipped, an empty file\n";
      if (record.backup_of_screen) return line + ": skipped, the backup of " + printable(record.same_as) + "\n";
      if (record.own_file) return line + ": skipped, a file of kelvor's own\n";
      return line + ": skipped, the same file as " + printable(record.same_as) + "\n";
    default: return line + ": " + ending_message(record) + "\n";
  }
}

std::string ending_message(const EndingRecord& record) {
  std::string line;
  switch (record.ending) {
    case Ending::Complete:
    case Ending::Help:
    case Ending::Version:
    case Ending::Skipped:
    case Ending::Interrupted: return {};
    case Ending::Usage:
      line += "no screen named; usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]";
      break;
    case Ending::TargetMissing:
      // A pattern names no single file that was probed, so this text goes without the step.
      if (record.unmatched_pattern) {
        line += "no file matches";
        break;
      }
      line += "not found (at ";
      line += step_words(RunStep::TargetProbe);
      line += ')';
      break;
    case Ending::BackupMissing: {
      const std::string backup = backup_of(record);
      line += backup + " does not exist (at ";
      line += step_words(RunStep::OpeningChannels);
      // With the original's place not recorded, the first wording is used. Each of the three
      // begins with the bracket that closes the step opened above.
      switch (record.original.value_or(OriginalLives::UnderBothNames)) {
        case OriginalLives::UnderBothNames:
          line += "); the backup just made of the screen vanished or was emptied before it was read";
          break;
        case OriginalLives::UnderBackupName:
          line += "); the screen was moved to " + backup + ", which vanished or was emptied before it was read";
          break;
        case OriginalLives::InKeptBackup:
          line += "); the screen's original vanished from it or was emptied before it was read";
          break;
      }
      break;
    }
    case Ending::Fatal:
    case Ending::StartupFailure: {
      line += message_text(record.error.value_or(ErrorNumber::IllegalFunctionCall));
      line += " (at ";
      // A start-up failure is placed at start-up even if the record has a step.
      if (record.ending == Ending::StartupFailure || !record.step) {
        line += "start-up";
      } else {
        line += step_words(*record.step);
      }
      line += ')';
      if (record.ending == Ending::Fatal && record.error) {
        const std::string hint = fatal_hint(record);
        if (!hint.empty()) line += "; " + hint;
      }
      break;
    }
  }
  return line;
}

}  // namespace kelvor

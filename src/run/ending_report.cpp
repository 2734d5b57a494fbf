#include "run/ending_report.h"

#include "files/backup.h"
#include "files/names.h"

namespace kelvor {

namespace {

// A name as the line shows it: its bytes, but never a control, which would
// break the line or reach a terminal on standard error as a command (C1
// controls included, as UTF-8 spells them).
std::string printable(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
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

// The name as the system reads it: where it drops dots and blanks at the
// end, "MENU.BAK." is MENU.BAK, its own backup name.
bool is_own_backup_name(const std::string& name, const NativeNames& native) {
  std::string read = name;
  if (native.trailing_dots_dropped) {
    while (!read.empty() && (read.back() == '.' || read.back() == ' ')) read.pop_back();
  }
  return same_letters(final_component(make_backup_name(read, native), native), final_component(read, native));
}

// What to add after a fatal error, or nothing.
std::string fatal_hint(const EndingRecord& record, const NativeNames& native) {
  const ErrorNumber error = *record.error;
  const RunStep step = record.step.value_or(RunStep::EndingRun);
  if (record.lock_timed_out) return "another KELVOR run kept the folder locked for 10 seconds";
  if (record.lock_refused && record.lock_folder_unwritable) {
    return "the folder cannot be written, so the run can make no file there (not even its lock file)";
  }
  if (record.lock_refused) return "the folder's lock could not be taken (its lock file is not a plain file, or cannot be opened)";
  if (record.name.empty()) return {};
  const std::string backup = printable(make_backup_name(record.name, native));
  if (error == ErrorNumber::FileAlreadyExists && step == RunStep::BackupRotation) {
    if (is_own_backup_name(record.name, native)) return "a screen whose extension is BAK would be its own backup";
    return "the backup name is taken by " + backup;
  }
  std::string hint;
  if (record.screen_held_open) {
    hint += "another program has " + printable(record.name) + " open, so the new screen could not take its name; ";
  }
  if (!record.target_kept) {
    if (!hint.empty()) hint.resize(hint.size() - 2);
    return hint;
  }
  if (error == ErrorNumber::OutOfStringSpace && step == RunStep::BodyScan) {
    hint = "the screen is too large (over about 8 MB once filtered); ";
  }
  // Where the backup is a second name of the screen, a failed run publishes
  // nothing; otherwise the screen was renamed to its backup name.
  if (*record.target_kept) return hint + printable(record.name) + " still holds the original";
  return hint + "the original is now " + backup;
}

}  // namespace

std::string ending_report_line(const EndingRecord& record, const NativeNames& native) {
  std::string line = "kelvor: ";
  if (!record.name.empty()) line += printable(record.name) + ": ";
  switch (record.ending) {
    case Ending::Complete:
    case Ending::Help:
    case Ending::Version:
    case Ending::Skipped: return {};
    case Ending::Usage:
      line += "no screen named; usage: kelvor FILE [/A] [/C] [/G] [/M]";
      break;
    case Ending::TargetMissing:
      line += "not found (at ";
      line += step_words(RunStep::TargetProbe);
      line += ')';
      break;
    case Ending::BackupMissing: {
      const std::string backup = printable(make_backup_name(record.name, native));
      line += backup + " does not exist (at ";
      line += step_words(RunStep::OpeningChannels);
      if (record.target_kept.value_or(false)) {
        line += "); the backup just made of the screen vanished or was emptied before it was read";
      } else {
        line += "); the screen was moved to " + backup + ", which vanished or was emptied before it was read";
      }
      break;
    }
    case Ending::Fatal:
    case Ending::StartupFailure: {
      line += message_text(record.error.value_or(ErrorNumber::IllegalFunctionCall));
      line += " (at ";
      if (record.ending == Ending::StartupFailure || !record.step) {
        line += "start-up";
      } else {
        line += step_words(*record.step);
      }
      line += ')';
      if (record.ending == Ending::Fatal && record.error) {
        const std::string hint = fatal_hint(record, native);
        if (!hint.empty()) line += "; " + hint;
      }
      break;
    }
  }
  line += '\n';
  return line;
}

}  // namespace kelvor

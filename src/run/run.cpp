#include "run/run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/ascii.h"
#include "console/console.h"
#include "console/screens.h"
#include "files/backup.h"
#include "files/channel.h"
#include "files/file_layer.h"
#include "files/folder_lock.h"
#include "files/folder_tree.h"
#include "files/names.h"
#include "files/opening.h"
#include "files/probe.h"
#include "files/system_names.h"
#include "files/wildcards.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "run/batch_tally.h"
#include "run/command_line.h"
#include "run/ending_report.h"
#include "run/fatal_report.h"
#include "run/lock_wait_notice.h"
#include "run/new_file_run.h"
#include "run/quiet_terminal.h"
#include "run/rotation_decision.h"
#include "run/run_hold.h"
#include "run/stream_run.h"
#include "view/check.h"
#include "view/view.h"
#include "base/run_error.h"
#include "base/string_store.h"

namespace kelvor {

int exit_status(Ending ending) {
  switch (ending) {
    case Ending::Complete:
    case Ending::Help:
    case Ending::Version:
    case Ending::Skipped: return 0;
    case Ending::Usage: return 2;
    case Ending::TargetMissing:
    case Ending::BackupMissing:
    case Ending::Fatal:
    case Ending::StartupFailure:
    case Ending::Interrupted: return 1;
  }
  return 1;
}

namespace {

// The two channels a run reads and writes through, once both are open.
struct OpenChannels {
  InputChannel& input;
  OutputChannel& output;
};

// A batch keeps a folder's lock from one screen to the next at most this
// long: long enough for hundreds of screens to share one look at the folder,
// short enough that a run waiting for the folder (kFolderLockWaitMs) gets
// its turn between two screens.
constexpr auto kLockKeptAcrossScreens = std::chrono::milliseconds(1000);
// Let go for that reason, the lock stays free this long before the batch
// takes it again: several times the interval at which a waiting run looks,
// so that it finds the lock free rather than taken back at once.
constexpr auto kLockLeftFreeForOthers = std::chrono::milliseconds(25);

// A name met as the backup of a screen, rather than as a screen: the high
// bit of its number in the batch's met entries.
constexpr std::uint32_t kMetAsBackup = 0x80000000u;

// The key under which a name's backup name is known, in any letter case of
// a to z and as the name spells its folders: a backup named in the same
// command as its screen is that screen's, whatever the order.
std::uint64_t backup_key(const std::string& backup_name) { return entry_key({}, upper_case(backup_name)); }
std::uint64_t backup_name_key(const std::string& name, const NativeNames& native) {
  return backup_key(make_backup_name(name, native));
}

// What the screens of one command share: the console, the folder's lock and
// what was found of the folder (kept from one screen to the next while they
// are in the same folder, so the folder is looked at once), the files met
// so far.
struct BatchState {
  // The files of the real standard streams, also in a quiet run.
  BatchState(Platform& p, Terminal& console_terminal, const CommandLine& command)
      : fs(p.fs), console(console_terminal), line(command), output_files(p.terminal.output_files()),
        process(p.process) {}

  FileSystem& fs;
  Console console;
  // The command's, which outlives the batch: a batch of thousands of names
  // holds them once.
  const CommandLine& line;
  // The files the run's own standard output and error go to: never a
  // screen, whatever names them (a pattern that the shell's "> log.txt"
  // made a file for).
  std::vector<StreamFile> output_files;
  // Asked while a screen waits for a folder's lock.
  Process& process;
  // Several screens share one banner and one closing line.
  bool several = false;
  FolderLock lock;
  // The locked folder as found, and the folder part of the name that found
  // it, as typed.
  FolderFacts folder;
  std::string typed_folder;
  std::chrono::steady_clock::time_point locked_at;
  // The lock was let go only so that another run may have its turn.
  bool left_for_others = false;
  // Each entry (a folder's identity and a name as on disk) a screen of this
  // command has started on or left a backup under, and each display file it
  // made, with the name it was met under. A run replaces an entry, never
  // writes through it, so two entries are two screens even where they reach
  // one file (a link, a second hard link).
  MetEntries met;
  // The backup name of each screen this command names (see
  // backup_name_key), with that screen's name.
  MetEntries named_backups;
  BatchTally tally;

  // Takes the lock of the folder of a target whose rules were checked,
  // unless it is held already: the same folder part, and its path still
  // leads to the folder locked (one renamed away, and another put at its
  // name, is locked anew).
  void lock_folder_of(FileLayer& files, const FileName& target, LockWaitWatcher* watcher) {
    std::string typed = typed_folder_of(target, fs.native_names());
    if (lock.held() && typed == typed_folder && still_the_folder(fs, folder)) return;
    lock.release();
    if (left_for_others) std::this_thread::sleep_for(kLockLeftFreeForOthers);
    left_for_others = false;
    FolderFacts found = find_folder(files, typed);
    // No lock, and nothing else, in the system's own folders.
    refuse_if_system_folder(fs, found.status);
    lock = lock_folder_at(files, found.path, kFolderLockWaitMs, watcher);
    folder = std::move(found);
    folder.locked = lock.held();
    typed_folder = std::move(typed);
    locked_at = std::chrono::steady_clock::now();
  }

  // After a screen: without the lock other runs may change the folder
  // before the next screen.
  void screen_ended(Ending ending) {
    if (ending == Ending::Complete || ending == Ending::Skipped) {
      if (lock.held() && std::chrono::steady_clock::now() - locked_at < kLockKeptAcrossScreens) return;
      left_for_others = lock.held();
    }
    lock.release();
    folder.locked = false;
  }
};

// One screen's run, from the lock on its folder to its last close: the steps
// of a run of that one name, in the same order, with a store of its own.
class ScreenRun {
 public:
  // `matched`: the name is a match of a pattern the program expanded.
  ScreenRun(BatchState& batch, const FileName& target, bool matched = false)
      : batch_(batch), console_(batch.console), target_(target), matched_(matched),
        files_{batch.fs, store_, {}, &batch.folder} {
    record_.name = lookup_text(target);
  }

  Ending go();
  // The ending's close of every channel still open; the record of the run.
  ScreenRecord end(Ending ending);

 private:
  // The folder's lock, with the waiting line while another run holds it.
  void lock_folder();
  // A name of one of the program's own files, left as it is.
  Ending own_file_skipped();
  void report_fatal(const RunError& error, RunStep step);
  void charge_text(const std::string& text) { store_.take(text.size(), ErrorNumber::OutOfStringSpace); }
  // Survey, decide, carry out: nothing changes before the decision is made.
  RotatedFiles& rotate(const Target& target);
  std::optional<OpenChannels> open_channels(RotatedFiles& rotated);
  void close_channels(OpenChannels& channels, const TargetNames& names);
  // The name of an earlier screen when the target is an entry met already
  // (kMetAsBackup set where it is that screen's backup), or reaches a
  // display file this command made.
  std::optional<std::pair<std::string, bool>> met_before(const Target& target);
  // The display file a complete run made, and the backup's entry, are met
  // too.
  void remember_what_the_run_left();
  std::optional<std::uint64_t> key_of_entry(const std::string& path);

  BatchState& batch_;
  Console& console_;
  const FileName& target_;
  const bool matched_;
  StringStore store_;
  // What the rotation did, once it is done: the output's close makes its
  // last step, so it outlives the channels.
  std::optional<RotatedFiles> rotated_;
  // A kept original's screen, as the rotation's decision read and scanned
  // it: converted without reading the backup again.
  std::optional<ScannedScreen> kept_screen_;
  FileLayer files_;
  ScreenRecord record_;
  // The target's name among the batch's met entries, once it was met.
  std::optional<std::uint32_t> mention_;
  // Where the target was found, once the guard has looked.
  std::optional<std::string> target_path_;
  // The display file the run put under the target's name.
  std::optional<FileIdentity> made_;
};

Ending ScreenRun::go() {
  RunStep step = RunStep::TargetProbe;
  try {
    // The command line a run of this name alone would hold.
    charge_text(screen_command_text(batch_.line, target_));
    charge_text(target_.shown);

    // The one check of the name's rules, before the disk is touched.
    const NativeNames native = files_.fs.native_names();
    check_name_rules(lookup_text(target_), native);
    // Before the lock, whose sweep of killed runs' leftovers could take it.
    if (is_own_file_name(lookup_text(target_), native)) return own_file_skipped();
    lock_folder();
    // Looked up once, under the lock, in the folder found with it: every
    // step from here on is handed what was found.
    Target target = look_up_in_folder(files_.fs, batch_.folder.prefix, target_);
    record_.names = name_target(target, native);
    record_.target_is_folder = target.found.status.ok() && target.found.status.value.kind == FileKind::Directory;
    // Found in another spelling.
    if (is_own_file_name(target.found.path, native)) return own_file_skipped();
    if (is_run_output(batch_.output_files, target.found.status)) {
      show_own_output_skipped(console_, target_.shown);
      record_.own_output = true;
      return Ending::Skipped;
    }
    if (batch_.several) {
      // A backup named in the same command as its screen, before it or
      // after it: the screen's own run reads it.
      if (record_.names->own_backup_name) {
        if (std::optional<std::uint32_t> screen =
                batch_.named_backups.find(backup_name_key(lookup_text(target_), native))) {
          const std::string_view screen_name = batch_.named_backups.name(*screen);
          show_backup_skipped(console_, target_.shown, upper_case(screen_name));
          record_.backup_of_screen = true;
          record_.same_as = std::string(screen_name);
          return Ending::Skipped;
        }
      }
      target_path_ = target.found.path;
      if (std::optional<std::pair<std::string, bool>> earlier = met_before(target)) {
        if (earlier->second) {
          show_backup_skipped(console_, target_.shown, upper_case(earlier->first));
          record_.backup_of_screen = true;
        } else {
          show_skipped(console_, target_.shown, upper_case(earlier->first));
        }
        record_.same_as = std::move(earlier->first);
        return Ending::Skipped;
      }
    }
    if (probe_file(files_, target, &target.probed_entry) == ProbeResult::Absent) {
      // An empty file a pattern matched holds no screen to convert; typed,
      // it is a name with no screen behind it.
      const OsResult<FileStatus>& found = target.found.status;
      if (matched_ && found.ok() && found.value.kind == FileKind::Regular && found.value.size == 0) {
        show_empty_match_skipped(console_, target_.shown);
        record_.empty_match = true;
        return Ending::Skipped;
      }
      show_target_missing(console_, target_.shown);
      return Ending::TargetMissing;
    }

    step = RunStep::BackupRotation;
    RotatedFiles& rotated = rotate(target);
    const TargetNames& names = rotated.names;
    charge_text(names.shown);
    charge_text(names.shown_backup);  // the backup's name
    charge_text(names.shown_backup);  // the input's name

    if (!batch_.several) show_banner(console_);

    step = RunStep::OpeningChannels;
    std::optional<OpenChannels> channels = open_channels(rotated);
    if (!channels) return Ending::BackupMissing;

    show_filtering(console_);

    step = RunStep::BodyScan;
    // The kept original's screen as the decision scanned it, where that
    // scan read no more than the store lets a scan build (so it is what
    // this one would give); else the input, read and scanned.
    // A switch that acts on the screen (--crlf) asks for a scan of its own.
    const bool scanned = kept_screen_ && scan_fits(store_, kept_screen_->read) && !acts_on_screen(batch_.line.switches);
    if (scanned) store_.take(kept_screen_->scanned, ErrorNumber::OutOfStringSpace);
    BodyBuffer body = scanned ? std::move(kept_screen_->screen) : scan_screen(channels->input, store_, batch_.line.switches);

    step = RunStep::WritingDisplayFile;
    if (!scanned) trim_body(body);
    write_framed(channels->output, batch_.line.switches, body);
    if (batch_.line.keep_date) channels->output.keep_modification_time(channels->input.status().modified);

    step = RunStep::ClosingChannels;
    close_channels(*channels, names);

    if (batch_.several) {
      show_screen_done(console_);
    } else {
      show_done(console_);
    }
    return Ending::Complete;
  } catch (const RunError& error) {
    report_fatal(error, step);
    return Ending::Fatal;
  } catch (const std::bad_alloc&) {
    report_fatal(RunError(ErrorNumber::OutOfMemory), step);
    return Ending::Fatal;
  } catch (const LockWaitStopped&) {
    return Ending::Interrupted;
  }
}

void ScreenRun::lock_folder() {
  lock_noting_failure(console_, batch_.process, files_.fs.native_names(), target_.shown, record_,
                      [&](LockWaitNotice& notice) { batch_.lock_folder_of(files_, target_, &notice); });
}

Ending ScreenRun::own_file_skipped() {
  show_own_file_skipped(console_, target_.shown);
  record_.own_file = true;
  return Ending::Skipped;
}

std::optional<std::uint64_t> ScreenRun::key_of_entry(const std::string& path) {
  const FolderFacts* folder = facts_of_folder(files_, path);
  if (folder == nullptr || !folder->status.ok()) return std::nullopt;
  return entry_key(identity_of(folder->status.value), final_component(path, files_.fs.native_names()));
}

std::optional<std::pair<std::string, bool>> ScreenRun::met_before(const Target& target) {
  const ResolvedName& found = target.found;
  const std::optional<std::uint64_t> key = key_of_entry(found.path);
  std::optional<std::uint32_t> known;
  if (key) known = batch_.met.find(*key);
  if (!known && found.status.ok()) known = batch_.met.find(file_key(identity_of(found.status.value)));
  if (known) {
    const bool as_backup = (*known & kMetAsBackup) != 0;
    return std::pair{std::string(batch_.met.name(*known & ~kMetAsBackup)), as_backup};
  }
  // Met from now on, whatever this run makes of it: what a failed run left
  // under the name is not run on twice in one command either.
  mention_ = batch_.met.add_name(lookup_text(target_));
  if (key) batch_.met.insert(*key, *mention_);
  return std::nullopt;
}

void ScreenRun::remember_what_the_run_left() {
  if (!target_path_ || !mention_) return;
  if (record_.ending == Ending::Complete && made_) batch_.met.insert(file_key(*made_), *mention_);
  // The backup's entry as the survey found it (before the survey, as its
  // name is spelt), where there is one: a complete run left one.
  if (!record_.names) return;
  const std::string& backup = record_.names->backup_path;
  if (record_.ending != Ending::Complete && !files_.fs.entry_status(backup).ok()) return;
  if (const std::optional<std::uint64_t> key = key_of_entry(backup)) batch_.met.insert(*key, *mention_ | kMetAsBackup);
}

RotatedFiles& ScreenRun::rotate(const Target& target) {
  // The names were worked out when the target was found.
  rotated_ = rotate_backup(files_, target, &record_.refusal, record_.names ? &*record_.names : nullptr, &kept_screen_);
  record_.names = rotated_->names;
  record_.original = rotated_->original;
  return *rotated_;
}

// The backup is probed once more; each channel opens after its line.
std::optional<OpenChannels> ScreenRun::open_channels(RotatedFiles& rotated) {
  const TargetNames& names = rotated.names;
  if (probe_backup(files_, rotated) == ProbeResult::Absent) {
    show_backup_missing(console_, names.shown_backup);
    return std::nullopt;
  }
  show_opening_input(console_, names.shown_backup);
  InputChannel& input = open_input_channel(files_, rotated);
  show_opening_output(console_, names.shown);
  OutputChannel& output = open_output_channel(files_, rotated, input);
  return OpenChannels{input, output};
}

void ScreenRun::close_channels(OpenChannels& channels, const TargetNames& names) {
  show_closing_file(console_, names.shown_backup);
  channels.input.close();
  show_closing_file(console_, names.shown);
  channels.output.close();
  // The new file keeps its identity through the rename that gave it the
  // name.
  made_ = channels.output.identity();
}

void ScreenRun::report_fatal(const RunError& error, RunStep step) {
  if (!record_.error) {
    record_.error = error.number();
    record_.step = step;
    record_.screen_held_open = error.cause() == ErrorCause::ScreenHeldOpen;
    record_.screen_in_use = error.cause() == ErrorCause::ScreenInUse;
    record_.system_name = error.cause() == ErrorCause::SystemName;
  }
  write_direct(console_, fatal_report_text(error, step));
}

ScreenRecord ScreenRun::end(Ending ending) {
  for (const RunError& error : close_every_channel(files_)) report_fatal(error, RunStep::EndingRun);
  // A new screen that never took its name: the old backup stays as it was.
  if (rotated_) drop_pending_backup(files_.fs, *rotated_);
  record_.ending = record_.error ? Ending::Fatal : ending;
  if (record_.ending == Ending::TargetMissing) record_.step = RunStep::TargetProbe;
  if (record_.ending == Ending::BackupMissing) record_.step = RunStep::OpeningChannels;
  if (record_.ending != Ending::Skipped && record_.ending != Ending::Interrupted) remember_what_the_run_left();
  return record_;
}

// The whole command: the command line, then each screen named.
class Run {
 public:
  Run(Platform& platform, Terminal& console_terminal, RunHold& hold, const CommandLine& line)
      : platform_(platform),
        hold_(hold),
        batch_(platform, console_terminal, line),
        lines_on_stderr_(!platform.terminal.stderr_is_stdout_terminal()) {}

  Ending go();
  int end_run(Ending ending);

 private:
  Ending usage_path();
  bool command_line_fits() const;
  // One screen's run, made by `convert_screen` (which gives its record):
  // its lines held for the terminal as a batch's are, its ending counted.
  template <typename Convert>
  void run_screen(Convert convert_screen);
  // `matched`: a match of a pattern the program expanded.
  void convert(const FileName& target, bool matched = false);
  // A screen whose display file goes to a new file (-n, -t).
  void convert_new(const NewFileJob& job);
  // A screen named, matched or found in a tree `below` the folder named:
  // converted in place, or into the folder of -t.
  void convert_named(const FileName& screen, const std::vector<std::string>& below, bool matched = false);
  // The screens of a tree (-r), or nothing when it could not be looked at;
  // `top` takes the folder a copy of the tree starts with.
  std::vector<TreeScreen> walk(const FileName& tree, std::vector<std::string>& top);
  // A name the run could not even start on: its fatal report and record.
  void record_failure(const FileName& name, ErrorNumber error);
  // The matches of a pattern, or nothing when its lines said it matched none
  // or could not be looked at.
  std::vector<FileName> expand(const FileName& pattern);
  // A screen's record is complete: kept, and in a quiet run its line.
  void record(const ScreenRecord& record);
  // Asked before each screen: once an interrupt came, no screen starts.
  bool interrupted() const { return platform_.process.stop_signal() != 0; }

  // Scripts read what failed on standard error, a line per screen that did
  // not convert; the terminal the console draws on already shows it.
  void write_ending_lines(Ending ending);
  // Decided once for each name, before any screen changes the folder: a
  // pattern the program expands, a folder whose tree -r takes, or a name.
  enum class NameKind { Name, Pattern, Tree };
  // The backup name of every screen the command names, typed or matched.
  void index_named_backups(const std::vector<NameKind>& kinds);

  Platform& platform_;
  RunHold& hold_;
  BatchState batch_;
  // Standard error is not the terminal the console draws on: each screen
  // that did not convert says so there as well (asked once).
  const bool lines_on_stderr_;
  Console& console_ = batch_.console;
  bool failed_ = false;
  // An interrupt ended the wait for a folder's lock: that screen, or
  // pattern, was not started.
  bool stopped_waiting_ = false;
  // After an interrupt: the screens named that were not started.
  std::optional<std::size_t> left_;
  // The display files made at new files' names so far.
  MadeFiles made_;
};

Ending Run::go() {
  const CommandLine& line = batch_.line;
  clear_screen(console_);
  if (line.names.empty() || !command_line_fits()) return usage_path();

  const std::size_t items = line.new_files ? line.names.size() / 2 : line.names.size();
  std::vector<NameKind> kinds;
  kinds.reserve(items);
  for (std::size_t i = 0; i < items; ++i) {
    NameKind kind = NameKind::Name;
    if (!line.new_files) {
      const FileName& name = line.names[i];
      if (program_expands(platform_.fs, name)) {
        kind = line.recursive ? NameKind::Tree : NameKind::Pattern;
      } else if (line.recursive && names_folder(platform_.fs, name)) {
        kind = NameKind::Tree;
      }
    }
    kinds.push_back(kind);
  }
  // One item converts one screen: a name, or a pair of -n.
  const auto convert_item = [&](std::size_t i) {
    if (line.new_files) {
      convert_new(NewFileJob{line.names[2 * i], line.names[2 * i + 1], {}, {}});
    } else {
      convert_named(line.names[i], {});
    }
  };

  // The screens one name stands for (its matches, its tree's), in turn
  // until an interrupt: those not started count as left, and so do the
  // `later` names after it.
  const auto convert_each = [&](std::size_t count, std::size_t later, const auto& convert_one) {
    for (std::size_t m = 0; m < count && !left_; ++m) {
      if (interrupted()) {
        left_ = later + count - m;
        break;
      }
      convert_one(m);
      if (stopped_waiting_) left_ = later + count - m;
    }
  };

  batch_.several = items > 1 || (!kinds.empty() && kinds[0] != NameKind::Name);
  // The entries a batch meets grow a screen at a time: room for three a
  // name given (its entry, its backup's, its new file), so that the table
  // seldom grows while it is used.
  if (batch_.several) {
    std::size_t name_bytes = 0;
    for (const FileName& name : line.names) name_bytes += lookup_text(name).size();
    batch_.met.reserve(3 * line.names.size(), line.names.size(), name_bytes);
    batch_.named_backups.reserve(line.names.size(), line.names.size(), name_bytes);
    // Backups skipped beside their screens are the in-place run's.
    if (!line.new_files && line.target_directory.empty()) index_named_backups(kinds);
  }
  if (!batch_.several) {
    // Redirected, the run's lines go out in one write, as a batch's lines
    // of each screen do.
    std::optional<ConsoleHold> hold;
    if (!platform_.terminal.stdout_is_terminal()) hold.emplace(console_);
    convert_item(0);
    if (interrupted()) left_ = stopped_waiting_ ? 1 : 0;
  } else {
    show_banner(console_);
    for (std::size_t i = 0; i < items && !left_; ++i) {
      const std::size_t later = items - i - 1;
      if (interrupted()) {
        left_ = later + 1;
        break;
      }
      if (kinds[i] == NameKind::Name) {
        convert_item(i);
        if (stopped_waiting_) left_ = later + 1;
        continue;
      }
      if (kinds[i] == NameKind::Pattern) {
        const std::vector<FileName> matches = expand(line.names[i]);
        if (stopped_waiting_) left_ = later + 1;
        convert_each(matches.size(), later, [&](std::size_t m) { convert_named(matches[m], {}, true); });
        continue;
      }
      std::vector<std::string> top;
      const std::vector<TreeScreen> screens = walk(line.names[i], top);
      convert_each(screens.size(), later, [&](std::size_t m) {
        if (screens[m].error) {
          record_failure(screens[m].name, *screens[m].error);
          return;
        }
        std::vector<std::string> below = top;
        below.insert(below.end(), screens[m].below.begin(), screens[m].below.end());
        convert_named(screens[m].name, below, true);
      });
    }
    // One that came during the last screen stops nothing, but is told.
    if (!left_ && interrupted()) left_ = 0;
    show_batch_end(console_, batch_.tally.count_line(left_));
  }
  if (line.quiet) platform_.terminal.write_stdout(script_text(batch_.tally.count_line(left_)) + "\n");
  if (!batch_.tally.all_succeeded()) return Ending::Fatal;
  // No screen ended: the one in hand was stopped while it waited, or a tree
  // held none.
  if (!batch_.tally.first_ending()) return stopped_waiting_ ? Ending::Interrupted : Ending::Complete;
  return batch_.several ? Ending::Complete : *batch_.tally.first_ending();
}

void Run::index_named_backups(const std::vector<NameKind>& kinds) {
  const NativeNames native = platform_.fs.native_names();
  const auto add = [&](const FileName& name) {
    const std::string& text = lookup_text(name);
    const std::string backup = make_backup_name(text, native);
    // A backup is no screen whose backup could be named.
    if (same_letters(backup, text)) return;
    batch_.named_backups.insert(backup_key(backup), batch_.named_backups.add_name(text));
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] != NameKind::Pattern) {
      add(batch_.line.names[i]);
      continue;
    }
    // What the pattern matches now; its own turn lists its folder again,
    // under the lock.
    try {
      for (const FileName& match : expand_wildcard(platform_.fs, batch_.line.names[i])) add(match);
    } catch (const RunError&) {
      // Its turn says what is wrong with it.
    }
  }
}

// Each name, with the switch words, must fit the store of its own run; a
// command line that cannot be held is no command line.
bool Run::command_line_fits() const {
  try {
    for (const FileName& name : batch_.line.names) {
      StringStore store;
      store.take(screen_command_text(batch_.line, name).size(), ErrorNumber::OutOfStringSpace);
      store.take(name.shown.size(), ErrorNumber::OutOfStringSpace);
    }
  } catch (const RunError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Kept only as the count line needs it; the line on standard error goes out
// now, so that nothing of a screen is kept to its end.
void Run::record(const ScreenRecord& record) {
  batch_.tally.add(record);
  if (batch_.line.quiet) platform_.terminal.write_stdout(quiet_line(record));
  if (lines_on_stderr_) {
    const std::string line = ending_report_line(record);
    if (!line.empty()) platform_.terminal.write_stderr(line);
  }
}

template <typename Convert>
void Run::run_screen(Convert convert_screen) {
  // Several screens' lines reach the terminal a screen at a time.
  std::optional<ConsoleHold> hold;
  if (batch_.several) {
    hold.emplace(console_);
    start_screen_lines(console_);
  }
  // Everything a caller is told of this screen's ending hangs on its record.
  const ScreenRecord record = convert_screen();
  if (record.ending == Ending::Fatal) failed_ = true;
  batch_.screen_ended(record.ending);
  hold.reset();
  // Not started: counted among those left.
  if (record.ending == Ending::Interrupted) {
    stopped_waiting_ = true;
    return;
  }
  this->record(record);
}

void Run::convert(const FileName& target, bool matched) {
  run_screen([&] {
    ScreenRun screen(batch_, target, matched);
    return screen.end(screen.go());
  });
}

void Run::convert_named(const FileName& screen, const std::vector<std::string>& below, bool matched) {
  if (batch_.line.target_directory.empty()) {
    convert(screen, matched);
  } else {
    convert_new(NewFileJob{screen, std::nullopt, batch_.line.target_directory, below});
  }
}

void Run::convert_new(const NewFileJob& job) {
  NewFileBatch context{console_,
                       batch_.fs,
                       batch_.line,
                       batch_.output_files,
                       batch_.several,
                       [this](FileLayer& files, const FileName& name, LockWaitWatcher* watcher) {
                         batch_.lock_folder_of(files, name, watcher);
                       },
                       batch_.folder,
                       made_,
                       platform_.process};
  run_screen([&] { return convert_to_new_file(context, job); });
}

std::vector<TreeScreen> Run::walk(const FileName& tree, std::vector<std::string>& top) {
  TreeRules rules;
  for (const StreamFile& file : batch_.output_files) rules.files_left_out.push_back({file.device, file.inode});
  const std::string& folder = batch_.line.target_directory;
  try {
    if (!folder.empty()) {
      // The folder the display files go to is never a part of the tree.
      const ResolvedName into = resolve_name(platform_.fs, folder, LastComponent::FoldCase);
      if (into.status.ok()) rules.folders_left_out.push_back(identity_of(into.status.value));
    }
    TreeWalk found = walk_tree(platform_.fs, tree, rules);
    if (!found.top_name.empty()) top.push_back(found.top_name);
    return std::move(found.screens);
  } catch (const RunError& error) {
    record_failure(tree, error.number());
  } catch (const std::bad_alloc&) {
    record_failure(tree, ErrorNumber::OutOfMemory);
  }
  return {};
}

void Run::record_failure(const FileName& name, ErrorNumber error) {
  std::optional<ConsoleHold> hold(std::in_place, console_);
  start_screen_lines(console_);
  write_direct(console_, fatal_report_text(RunError(error), RunStep::TargetProbe));
  ScreenRecord record;
  record.name = lookup_text(name);
  record.ending = Ending::Fatal;
  record.error = error;
  record.step = RunStep::TargetProbe;
  failed_ = true;
  hold.reset();
  this->record(record);
}

std::vector<FileName> Run::expand(const FileName& pattern) {
  std::optional<ConsoleHold> hold(std::in_place, console_);
  start_screen_lines(console_);
  StringStore store;
  FileLayer files{batch_.fs, store, {}, &batch_.folder};
  ScreenRecord record;
  record.name = lookup_text(pattern);
  try {
    // The folder's lock first, so the listing is the one the screens meet.
    FileName folder_of_pattern = pattern;
    for (std::string* text : {&folder_of_pattern.shown, &folder_of_pattern.typed}) {
      *text = wildcards_as_letters(*text, files.fs.native_names());
    }
    check_name_rules(lookup_text(folder_of_pattern), files.fs.native_names());
    lock_noting_failure(console_, platform_.process, files.fs.native_names(), pattern.shown, record,
                        [&](LockWaitNotice& notice) { batch_.lock_folder_of(files, folder_of_pattern, &notice); });
    std::vector<FileName> matches = expand_wildcard(files.fs, pattern);
    if (!matches.empty()) return matches;
    show_target_missing(console_, pattern.shown);
    record.ending = Ending::TargetMissing;
    record.unmatched_pattern = true;
    record.step = RunStep::TargetProbe;
  } catch (const RunError& error) {
    write_direct(console_, fatal_report_text(error, RunStep::TargetProbe));
    record.ending = Ending::Fatal;
    record.error = error.number();
    record.system_name = error.cause() == ErrorCause::SystemName;
    record.step = RunStep::TargetProbe;
    failed_ = true;
  } catch (const std::bad_alloc&) {
    write_direct(console_, fatal_report_text(RunError(ErrorNumber::OutOfMemory), RunStep::TargetProbe));
    record.ending = Ending::Fatal;
    record.error = ErrorNumber::OutOfMemory;
    record.step = RunStep::TargetProbe;
    failed_ = true;
  } catch (const LockWaitStopped&) {
    // Not started: the pattern is counted among those left.
    stopped_waiting_ = true;
    batch_.screen_ended(Ending::Interrupted);
    return {};
  }
  batch_.screen_ended(record.ending);
  hold.reset();
  this->record(record);
  return {};
}

Ending Run::usage_path() {
  show_usage(console_);
  if (batch_.line.quiet) {
    ScreenRecord record;
    record.ending = Ending::Usage;
    platform_.terminal.write_stdout(quiet_line(record));
  }
  return Ending::Usage;
}

int Run::end_run(Ending ending) {
  // Before the key prompt: a run waiting for a key must not hold up others.
  batch_.lock.release();

  // One screen asks for a key after a fatal report, several after any
  // screen that did not convert; a quiet run never, nor one the user
  // interrupted.
  bool prompt = failed_;
  if (batch_.several && ending != Ending::Complete) prompt = true;
  if (batch_.line.quiet || left_) prompt = false;
  Terminal& terminal = platform_.terminal;
  if (prompt && terminal.stdin_is_terminal() && terminal.stdout_is_terminal()) {
    write_direct(console_, "\r\nHit any key to return to system");
    terminal.wait_for_key();
    write_direct(console_, "\r\n");
  }
  restore_console(console_);
  hold_.hand_back();
  const Ending final_ending = failed_ ? Ending::Fatal : ending;
  // On the console's own terminal its report is enough.
  if (!terminal.stderr_is_stdout_terminal()) write_ending_lines(final_ending);
  const int signal = platform_.process.stop_signal();
  if (left_ && signal > 0) return 128 + signal;
  return exit_status(final_ending);
}

void Run::write_ending_lines(Ending ending) {
  Terminal& terminal = platform_.terminal;
  try {
    // Each screen's own line went out as the screen ended.
    std::string lines;
    if (batch_.tally.screens() == 0) {
      ScreenRecord record;
      record.ending = ending;
      lines = ending_report_line(record);
    }
    if (left_) {
      lines += "kelvor: interrupted (signal " + std::to_string(platform_.process.stop_signal()) + "); ";
      if (*left_ == 0) {
        lines += "no screen was left\n";
      } else {
        lines += std::to_string(*left_) + (*left_ == 1 ? " screen" : " screens") + " left untouched\n";
      }
    }
    terminal.write_stderr(lines);
  } catch (const std::bad_alloc&) {
    terminal.write_stderr("kelvor: Out of memory\n");
  }
}

// A word that begins with "--" and is no option of ours; the help; the
// version: answered before anything else, and nothing touched.
int answer_request(Platform& platform, const CommandLine& line) {
  Terminal& terminal = platform.terminal;
  switch (line.request) {
    case Request::UnknownOption:
      terminal.write_stderr(unknown_option_text(script_text(line.unknown_option)));
      return exit_status(Ending::Usage);
    case Request::MisplacedOption:
      terminal.write_stderr(misplaced_option_text(line.unknown_option));
      return exit_status(Ending::Usage);
    case Request::BadCommandLine:
      terminal.write_stderr(bad_command_line_text(script_text(line.problem)));
      return exit_status(Ending::Usage);
    case Request::Help: terminal.write_stdout(help_text()); return exit_status(Ending::Help);
    case Request::Version: terminal.write_stdout("kelvor " KELVOR_VERSION "\n"); return exit_status(Ending::Version);
    default: return -1;
  }
}

// The names as given, for the modes that read screens and change nothing.
std::vector<std::string> names_as_given(const CommandLine& line) {
  std::vector<std::string> names;
  names.reserve(line.names.size());
  for (const FileName& name : line.names) names.push_back(lookup_text(name));
  return names;
}

}  // namespace

namespace {

int run_request(Platform& platform) {
  std::optional<CommandLine> line;
  try {
    line.emplace(read_command_line(platform.process.arguments()));
    const int answered = answer_request(platform, *line);
    if (answered >= 0) return answered;
    // The view and the check convert nothing: none of a run's hold on
    // signals or files.
    if (line->request == Request::Check) return check_screens(platform.fs, platform.terminal, names_as_given(*line));
    if (line->request == Request::View) {
      ViewOptions options;
      options.ice = line->ice;
      if (!line->no_pager) options.pager = platform.pager;
      return view_screens(platform.fs, platform.terminal, names_as_given(*line), options);
    }
    // Ignored, as ever, but no longer without a word.
    if (!line->unknown_switches.empty()) {
      platform.terminal.write_stderr(unknown_switches_text(script_text(line->unknown_switches)));
    }
    // A screen through the standard streams: nothing else of a run.
    if (line->names.size() == 1 && is_standard_stream(line->names.front())) {
      return convert_standard_streams(platform.terminal, *line);
    }
    if (!line->target_directory.empty()) {
      const std::string problem = target_folder_problem(platform.fs, line->target_directory);
      if (!problem.empty()) {
        platform.terminal.write_stderr("kelvor: " + script_text(line->target_directory) + ": " + problem + "\n");
        return exit_status(Ending::Fatal);
      }
    }
  } catch (const std::bad_alloc&) {
    // A command line too large to hold is a start-up failure.
    platform.terminal.write_stdout(startup_message_text("Out of memory"));
    if (!platform.terminal.stderr_is_stdout_terminal()) {
      platform.terminal.write_stderr("kelvor: Out of memory (at start-up)\n");
    }
    return exit_status(Ending::StartupFailure);
  }
  QuietTerminal quiet(platform.terminal);
  Terminal& console_terminal = line->quiet ? static_cast<Terminal&>(quiet) : platform.terminal;
  RunHold hold(platform.process, console_terminal);
  std::optional<Run> run;
  try {
    run.emplace(platform, console_terminal, hold, *line);
  } catch (const std::bad_alloc&) {
    platform.terminal.write_stdout(startup_message_text("Out of memory"));
    hold.hand_back();
    if (!platform.terminal.stderr_is_stdout_terminal()) {
      platform.terminal.write_stderr("kelvor: Out of memory (at start-up)\n");
    }
    return exit_status(Ending::StartupFailure);
  }
  return run->end_run(run->go());
}

}  // namespace

int run_conversion(Platform& platform) {
  const int status = run_request(platform);
  // What a script reads on standard output is incomplete: said, and the
  // run is no success.
  if (!platform.terminal.stdout_failed()) return status;
  platform.terminal.write_stderr("kelvor: standard output: write error (the output is incomplete)\n");
  return status == 0 ? 1 : status;
}

}  // namespace kelvor

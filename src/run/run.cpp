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

#include "console/console.h"
#include "console/screens.h"
#include "files/backup.h"
#include "files/channel.h"
#include "files/file_layer.h"
#include "files/folder_lock.h"
#include "files/folder_tree.h"
#include "files/lookup_cache.h"
#include "files/names.h"
#include "files/opening.h"
#include "files/probe.h"
#include "files/wildcards.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "platform/process.h"
#include "platform/terminal.h"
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
    case Ending::StartupFailure: return 1;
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

// One entry of a folder, whatever the spelling of the path that reached it:
// the folder's identity and the name as it stands on disk. A run replaces
// an entry, never writes through it, so two entries are two screens even
// where they reach one file (a link, a second hard link).
struct EntryKey {
  FileIdentity folder;
  std::string name;
  bool operator==(const EntryKey&) const = default;
};

// Not noexcept: the map then keeps each entry's hash, so that walking a
// bucket never hashes the names it passes again.
struct EntryKeyHash {
  std::size_t operator()(const EntryKey& key) const {
    return FileIdentityHash()(key.folder) ^ (std::hash<std::string>()(key.name) << 1);
  }
};

// What the screens of one command share: the console, the lookups and the
// folder's lock (kept from one screen to the next while they are in the same
// folder, so the folder is looked at once), the files met so far.
struct BatchState {
  // The files of the real standard streams, also in a quiet run.
  BatchState(Platform& p, Terminal& console_terminal, const CommandLine& command)
      : console(console_terminal), lookups(p.fs), line(command), output_files(p.terminal.output_files()) {}

  Console console;
  LookupCache lookups;
  CommandLine line;
  // The files the run's own standard output and error go to: never a
  // screen, whatever names them (a pattern that the shell's "> log.txt"
  // made a file for).
  std::vector<StreamFile> output_files;
  // Several screens share one banner and one closing line.
  bool several = false;
  FolderLock lock;
  std::string locked_folder;
  std::chrono::steady_clock::time_point locked_at;
  // Nothing remembered since the cache was last emptied.
  bool lookups_fresh = true;
  // The lock was let go only so that another run may have its turn.
  bool left_for_others = false;
  // Each entry a screen of this command has started on or left a backup
  // under, and each display file it made, with the name it was met under.
  std::unordered_map<EntryKey, FileName, EntryKeyHash> met_entries;
  std::unordered_map<FileIdentity, FileName, FileIdentityHash> made;
  std::vector<ScreenRecord> records;

  // Takes the lock of the folder of a target whose rules were checked,
  // unless it is held already. What the cache remembers is only trusted
  // while one lock is held throughout.
  void lock_folder_of(FileLayer& files, const FileName& target, LockWaitWatcher* watcher) {
    std::string folder = folder_to_lock(files, target);
    if (lock.held() && folder == locked_folder) return;
    lock.release();
    if (left_for_others) std::this_thread::sleep_for(kLockLeftFreeForOthers);
    left_for_others = false;
    if (!lookups_fresh) {
      lookups.forget();
      folder = folder_to_lock(files, target);
    }
    lookups_fresh = false;
    lock = lock_folder_at(files, folder, kFolderLockWaitMs, watcher);
    locked_folder = folder;
    locked_at = std::chrono::steady_clock::now();
  }

  // After a screen: a failure may leave the cache unsure, and without the
  // lock other runs may change the folder before the next screen.
  void screen_ended(Ending ending) {
    if (ending == Ending::Complete || ending == Ending::Skipped) {
      if (lock.held() && std::chrono::steady_clock::now() - locked_at < kLockKeptAcrossScreens) return;
      left_for_others = lock.held();
    }
    lock.release();
    lookups.forget();
    lookups_fresh = true;
  }
};

// One screen's run, from the lock on its folder to its last close: the steps
// of a run of that one name, in the same order, with a store of its own.
class ScreenRun {
 public:
  ScreenRun(BatchState& batch, const FileName& target)
      : batch_(batch), console_(batch.console), target_(target), files_{batch.lookups, store_, {}} {
    record_.name = lookup_text(target);
  }

  Ending go();
  // The ending's close of every channel still open; the record of the run.
  ScreenRecord end(Ending ending);

 private:
  // The folder's lock, with the waiting line while another run holds it.
  void lock_folder();
  void report_fatal(const RunError& error, RunStep step);
  void charge_text(const std::string& text) { store_.take(text.size(), ErrorNumber::OutOfStringSpace); }
  // Survey, decide, carry out: nothing changes before the decision is made.
  RotatedFiles& rotate(const Target& target);
  std::optional<OpenChannels> open_channels(RotatedFiles& rotated);
  void close_channels(OpenChannels& channels, const TargetNames& names);
  bool is_run_output(const Target& target) const;
  // The name of an earlier screen when the target is an entry met already,
  // or reaches a display file this command made.
  std::optional<FileName> met_before(const Target& target);
  // The display file a complete run made, and the backup's entry, are met
  // too.
  void remember_what_the_run_left();
  std::optional<EntryKey> entry_key(const std::string& path);

  BatchState& batch_;
  Console& console_;
  const FileName& target_;
  StringStore store_;
  // What the rotation did, once it is done: the output's close makes its
  // last step, so it outlives the channels.
  std::optional<RotatedFiles> rotated_;
  FileLayer files_;
  ScreenRecord record_;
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

    lock_folder();
    // Looked up once, under the lock: every step from here on is handed
    // what was found.
    Target target = look_up_target(files_.fs, target_);
    record_.names = name_target(target, files_.fs.native_names());
    record_.target_is_folder = target.found.status.ok() && target.found.status.value.kind == FileKind::Directory;
    if (is_run_output(target)) {
      show_own_output_skipped(console_, target_.shown);
      record_.own_output = true;
      return Ending::Skipped;
    }
    if (batch_.several) {
      target_path_ = target.found.path;
      if (std::optional<FileName> earlier = met_before(target)) {
        show_skipped(console_, target_.shown, earlier->shown);
        record_.same_as = lookup_text(*earlier);
        return Ending::Skipped;
      }
    }
    if (probe_file(files_, target, &target.probed_entry) == ProbeResult::Absent) {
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
    BodyBuffer body = scan_screen(channels->input, store_, batch_.line.switches);

    step = RunStep::WritingDisplayFile;
    trim_body(body);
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
  }
}

void ScreenRun::lock_folder() {
  LockWaitNotice notice(console_, shown_folder(target_.shown, files_.fs.native_names()));
  try {
    // The one check of the name's rules, before the disk is touched.
    check_name_rules(lookup_text(target_), files_.fs.native_names());
    batch_.lock_folder_of(files_, target_, &notice);
  } catch (const RunError&) {
    record_.lock_timed_out = notice.timed_out();
    record_.lock_refused = notice.refused_lock();
    record_.lock_folder_unwritable = notice.folder_unwritable();
    throw;
  }
}

bool ScreenRun::is_run_output(const Target& target) const {
  if (!target.found.status.ok() || target.found.status.value.kind != FileKind::Regular) return false;
  const FileStatus& status = target.found.status.value;
  return std::any_of(batch_.output_files.begin(), batch_.output_files.end(), [&](const StreamFile& file) {
    return file.inode == status.inode && (!file.device_known || file.device == status.device);
  });
}

std::optional<EntryKey> ScreenRun::entry_key(const std::string& path) {
  const NativeNames native = files_.fs.native_names();
  const std::string_view folder_text = folder_part(path, native);
  const OsResult<FileStatus> folder = files_.fs.status(folder_text.empty() ? std::string(".") : std::string(folder_text));
  if (!folder.ok()) return std::nullopt;
  return EntryKey{identity_of(folder.value), std::string(final_component(path, native))};
}

std::optional<FileName> ScreenRun::met_before(const Target& target) {
  const ResolvedName& found = target.found;
  const std::optional<EntryKey> key = entry_key(found.path);
  if (key) {
    if (auto known = batch_.met_entries.find(*key); known != batch_.met_entries.end()) return known->second;
  }
  if (found.status.ok()) {
    if (auto known = batch_.made.find(identity_of(found.status.value)); known != batch_.made.end()) {
      return known->second;
    }
  }
  // Met from now on, whatever this run makes of it: what a failed run left
  // under the name is not run on twice in one command either.
  if (key) batch_.met_entries.emplace(*key, target_);
  return std::nullopt;
}

void ScreenRun::remember_what_the_run_left() {
  if (!target_path_) return;
  if (record_.ending == Ending::Complete && made_) batch_.made.emplace(*made_, target_);
  // The backup's entry as the survey found it; before the survey, the one
  // its name finds in any letter case.
  if (!record_.names) return;
  const ResolvedName backup = resolve_name(files_.fs, record_.names->backup_path, LastComponent::FoldCase);
  if (!backup.status.ok()) return;
  if (const std::optional<EntryKey> key = entry_key(backup.path)) batch_.met_entries.emplace(*key, target_);
}

RotatedFiles& ScreenRun::rotate(const Target& target) {
  // The names were worked out when the target was found.
  rotated_ = rotate_backup(files_, target, &record_.refusal, record_.names ? &*record_.names : nullptr);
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
  if (record_.ending != Ending::Skipped) remember_what_the_run_left();
  return record_;
}

// The closing line of a batch: the counts (and, after an interrupt, how many
// screens were not started), then the failed screens' names as far as the
// line holds them, since their own lines may have scrolled out of the window
// by then.
std::string count_line(const std::vector<ScreenRecord>& records, std::optional<std::size_t> left) {
  std::size_t converted = 0, skipped = 0;
  std::vector<const std::string*> failed;
  for (const ScreenRecord& record : records) {
    if (record.ending == Ending::Complete) {
      ++converted;
    } else if (record.ending == Ending::Skipped) {
      ++skipped;
    } else {
      failed.push_back(&record.name);
    }
  }
  std::string text = std::to_string(converted) + (converted == 1 ? " screen" : " screens") + " converted";
  if (!failed.empty()) text += ", " + std::to_string(failed.size()) + " failed";
  if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
  if (left) text += ", " + std::to_string(*left) + " left (interrupted)";
  if (failed.empty()) return text;
  constexpr std::size_t kLine = 79;
  std::string all = "; failed: " + *failed.front();
  for (std::size_t i = 1; i < failed.size() && all.size() <= kLine; ++i) all += ", " + *failed[i];
  if (text.size() + all.size() <= kLine) return text + all;
  const std::string first = "; failed: " + *failed.front() + " and " + std::to_string(failed.size() - 1) + " more";
  if (failed.size() > 1 && text.size() + first.size() <= kLine) return text + first;
  return text;
}

// The whole command: the command line, then each screen named.
class Run {
 public:
  Run(Platform& platform, Terminal& console_terminal, RunHold& hold, const CommandLine& line)
      : platform_(platform), hold_(hold), batch_(platform, console_terminal, line) {}

  Ending go();
  int end_run(Ending ending);

 private:
  Ending usage_path();
  bool command_line_fits() const;
  void convert(const FileName& target);
  // A screen whose display file goes to a new file (-n, -t).
  void convert_new(const NewFileJob& job);
  // A screen named, or found in a tree `below` the folder named: converted
  // in place, or into the folder of -t.
  void convert_named(const FileName& screen, const std::vector<std::string>& below);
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

  Platform& platform_;
  RunHold& hold_;
  BatchState batch_;
  Console& console_ = batch_.console;
  bool failed_ = false;
  // After an interrupt: the screens named that were not started.
  std::optional<std::size_t> left_;
  // The display files made at new files' names so far.
  MadeFiles made_;
};

Ending Run::go() {
  const CommandLine& line = batch_.line;
  clear_screen(console_);
  if (line.names.empty() || !command_line_fits()) return usage_path();

  // Decided once for each name, before any screen changes the folder: a
  // pattern the program expands, a folder whose tree -r takes, or a name.
  enum class Kind { Name, Pattern, Tree };
  const std::size_t items = line.new_files ? line.names.size() / 2 : line.names.size();
  std::vector<Kind> kinds;
  kinds.reserve(items);
  for (std::size_t i = 0; i < items; ++i) {
    Kind kind = Kind::Name;
    if (!line.new_files) {
      const FileName& name = line.names[i];
      if (program_expands(platform_.fs, name)) {
        kind = line.recursive ? Kind::Tree : Kind::Pattern;
      } else if (line.recursive && names_folder(platform_.fs, name)) {
        kind = Kind::Tree;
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

  batch_.several = items > 1 || (!kinds.empty() && kinds[0] != Kind::Name);
  // A batch's records and the entries it meets grow a screen at a time:
  // room for each name given, so that they never move while they grow.
  batch_.records.reserve(line.names.size());
  batch_.met_entries.reserve(2 * line.names.size());
  batch_.made.reserve(line.names.size());
  if (!batch_.several) {
    // Redirected, the run's lines go out in one write, as a batch's lines
    // of each screen do.
    std::optional<ConsoleHold> hold;
    if (!platform_.terminal.stdout_is_terminal()) hold.emplace(console_);
    convert_item(0);
    if (interrupted()) left_ = 0;
  } else {
    show_banner(console_);
    for (std::size_t i = 0; i < items && !left_; ++i) {
      const std::size_t later = items - i - 1;
      if (interrupted()) {
        left_ = later + 1;
        break;
      }
      if (kinds[i] == Kind::Name) {
        convert_item(i);
        continue;
      }
      if (kinds[i] == Kind::Pattern) {
        const std::vector<FileName> matches = expand(line.names[i]);
        for (std::size_t m = 0; m < matches.size(); ++m) {
          if (interrupted()) {
            left_ = later + matches.size() - m;
            break;
          }
          convert(matches[m]);
        }
        continue;
      }
      std::vector<std::string> top;
      const std::vector<TreeScreen> screens = walk(line.names[i], top);
      for (std::size_t m = 0; m < screens.size(); ++m) {
        if (interrupted()) {
          left_ = later + screens.size() - m;
          break;
        }
        if (screens[m].error) {
          record_failure(screens[m].name, *screens[m].error);
          continue;
        }
        std::vector<std::string> below = top;
        below.insert(below.end(), screens[m].below.begin(), screens[m].below.end());
        convert_named(screens[m].name, below);
      }
    }
    // One that came during the last screen stops nothing, but is told.
    if (!left_ && interrupted()) left_ = 0;
    show_batch_end(console_, count_line(batch_.records, left_));
  }
  if (line.quiet) platform_.terminal.write_stdout(script_text(count_line(batch_.records, left_)) + "\n");
  for (const ScreenRecord& record : batch_.records) {
    if (exit_status(record.ending) != 0) return Ending::Fatal;
  }
  return batch_.several ? Ending::Complete : batch_.records.front().ending;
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

void Run::record(const ScreenRecord& record) {
  batch_.records.push_back(record);
  if (batch_.line.quiet) platform_.terminal.write_stdout(quiet_line(record));
}

void Run::convert(const FileName& target) {
  // Several screens' lines reach the terminal a screen at a time.
  std::optional<ConsoleHold> hold;
  if (batch_.several) {
    hold.emplace(console_);
    start_screen_lines(console_);
  }
  ScreenRun screen(batch_, target);
  // Everything a caller is told of this screen's ending hangs on its record.
  const ScreenRecord record = screen.end(screen.go());
  if (record.ending == Ending::Fatal) failed_ = true;
  batch_.screen_ended(record.ending);
  hold.reset();
  this->record(record);
}

void Run::convert_named(const FileName& screen, const std::vector<std::string>& below) {
  if (batch_.line.target_directory.empty()) {
    convert(screen);
  } else {
    convert_new(NewFileJob{screen, std::nullopt, batch_.line.target_directory, below});
  }
}

void Run::convert_new(const NewFileJob& job) {
  std::optional<ConsoleHold> hold;
  if (batch_.several) {
    hold.emplace(console_);
    start_screen_lines(console_);
  }
  NewFileBatch context{console_,
                       batch_.lookups,
                       batch_.line,
                       batch_.output_files,
                       batch_.several,
                       [this](FileLayer& files, const FileName& name, LockWaitWatcher* watcher) {
                         batch_.lock_folder_of(files, name, watcher);
                       },
                       made_};
  const ScreenRecord record = convert_to_new_file(context, job);
  if (record.ending == Ending::Fatal) failed_ = true;
  batch_.screen_ended(record.ending);
  hold.reset();
  this->record(record);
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
    // Looked at without the lock, through the system itself: what the
    // screens' runs look up under their folders' locks is asked afresh.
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
  FileLayer files{batch_.lookups, store, {}};
  ScreenRecord record;
  record.name = lookup_text(pattern);
  try {
    // The folder's lock first, so the listing is the one the screens meet.
    FileName folder_of_pattern = pattern;
    for (std::string* text : {&folder_of_pattern.shown, &folder_of_pattern.typed}) {
      std::replace_if(text->begin(), text->end(), [](char c) { return c == '*' || c == '?'; }, 'X');
    }
    LockWaitNotice notice(console_, shown_folder(pattern.shown, files.fs.native_names()));
    try {
      check_name_rules(lookup_text(folder_of_pattern), files.fs.native_names());
      batch_.lock_folder_of(files, folder_of_pattern, &notice);
    } catch (const RunError&) {
      record.lock_timed_out = notice.timed_out();
      record.lock_refused = notice.refused_lock();
      record.lock_folder_unwritable = notice.folder_unwritable();
      throw;
    }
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
    record.step = RunStep::TargetProbe;
    failed_ = true;
  } catch (const std::bad_alloc&) {
    write_direct(console_, fatal_report_text(RunError(ErrorNumber::OutOfMemory), RunStep::TargetProbe));
    record.ending = Ending::Fatal;
    record.error = ErrorNumber::OutOfMemory;
    record.step = RunStep::TargetProbe;
    failed_ = true;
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
    std::string lines;
    if (batch_.records.empty()) {
      ScreenRecord record;
      record.ending = ending;
      lines = ending_report_line(record);
    }
    for (const ScreenRecord& record : batch_.records) lines += ending_report_line(record);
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

#include "run/run.h"

#include <new>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/screens.h"
#include "files/backup.h"
#include "files/channel.h"
#include "files/file_layer.h"
#include "files/folder_lock.h"
#include "files/lookup_cache.h"
#include "files/names.h"
#include "files/opening.h"
#include "files/probe.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/ending_report.h"
#include "run/fatal_report.h"
#include "run/lock_wait_notice.h"
#include "run/run_hold.h"
#include "view/view.h"
#include "base/run_error.h"
#include "base/string_store.h"

namespace kelvor {

int exit_status(Ending ending) {
  switch (ending) {
    case Ending::Complete:
    case Ending::Help:
    case Ending::Version: return 0;
    case Ending::Usage: return 2;
    case Ending::TargetMissing:
    case Ending::BackupMissing:
    case Ending::Fatal:
    case Ending::StartupFailure: return 1;
  }
  return 1;
}

namespace {

enum class ErrorTrap { Armed, Off };

// The two channels a run reads and writes through, once both are open.
struct OpenChannels {
  InputChannel& input;
  OutputChannel& output;
};

// One run's state: everything lives exactly as long as the run.
class Run {
 public:
  Run(Platform& platform, RunHold& hold)
      : platform_(platform),
        hold_(hold),
        console_(platform.terminal),
        lookups_(platform.fs),
        files_{lookups_, store_, {}} {}

  Ending go();
  int end_run(Ending ending);

 private:
  void report_fatal(const RunError& error, RunStep step);
  void charge_text(const std::string& text) { store_.take(text.size(), ErrorNumber::OutOfStringSpace); }
  Ending usage_path();
  Ending handle(const RunError& error, RunStep step);
  std::optional<OpenChannels> open_channels(const RotatedNames& names);
  void close_channels(OpenChannels& channels, const RotatedNames& names);

  Platform& platform_;
  RunHold& hold_;
  StringStore store_;
  Console console_;
  // Each step looks the run's names up again; the system is asked once.
  LookupCache lookups_;
  FileLayer files_;
  FolderLock lock_;
  ErrorTrap trap_ = ErrorTrap::Off;
  bool failed_ = false;
  // How the run ended, for the line on standard error.
  EndingRecord record_;
};

Ending Run::go() {
  // Read before the screen is cleared, so that --version is one plain line
  // and a command line too large to hold is a start-up failure.
  CommandLine line;
  Request request = Request::Conversion;
  try {
    line = read_command_text(platform_.process.arguments());
    request = read_request(line);
  } catch (const std::bad_alloc&) {
    platform_.terminal.write_stdout(startup_message_text("Out of memory"));
    record_.error = ErrorNumber::OutOfMemory;
    return Ending::StartupFailure;
  }
  if (request == Request::Version) {
    platform_.terminal.write_stdout("kelvor " KELVOR_VERSION "\n");
    return Ending::Version;
  }
  clear_screen(console_);

  trap_ = ErrorTrap::Armed;
  RunStep step = RunStep::TargetProbe;
  try {
    charge_text(line.text);
    if (line.text.empty()) return usage_path();
    if (request == Request::Help) {
      show_help(console_);
      return Ending::Help;
    }
    const FileName target{take_target_name(line), take_typed_target_name(line)};
    charge_text(target.shown);
    record_.name = target.shown;

    trap_ = ErrorTrap::Off;
    LockWaitNotice notice(console_, shown_folder(target.shown, platform_.fs.native_names().drive_prefixes));
    try {
      lock_ = lock_target_folder(files_, target, kFolderLockWaitMs, &notice);
    } catch (const RunError&) {
      record_.lock_timed_out = notice.timed_out();
      throw;
    }
    if (probe_file(files_, target) == ProbeResult::Absent) {
      show_target_missing(console_, target.shown);
      return Ending::TargetMissing;
    }

    step = RunStep::BackupRotation;
    const RotatedNames names = rotate_backup(files_, target);
    charge_text(names.output_name);
    charge_text(names.input_name);  // the backup's name
    charge_text(names.input_name);  // the input's name

    show_banner(console_);

    step = RunStep::OpeningChannels;
    std::optional<OpenChannels> channels = open_channels(names);
    if (!channels) return Ending::BackupMissing;

    show_filtering(console_);

    step = RunStep::BodyScan;
    BodyBuffer body = scan_body(channels->input, store_);

    step = RunStep::WritingDisplayFile;
    trim_body(body);
    write_framed(channels->output, read_switch_set(line.text), body);

    step = RunStep::ClosingChannels;
    close_channels(*channels, names);

    show_done(console_);
    return Ending::Complete;
  } catch (const RunError& error) {
    return handle(error, step);
  } catch (const std::bad_alloc&) {
    return handle(RunError(ErrorNumber::OutOfMemory), step);
  }
}

// The backup is probed once more; each channel opens after its line.
std::optional<OpenChannels> Run::open_channels(const RotatedNames& names) {
  if (probe_backup(files_, names) == ProbeResult::Absent) {
    show_backup_missing(console_, names.input_name);
    return std::nullopt;
  }
  show_opening_input(console_, names.input_name);
  InputChannel& input = open_input_channel(files_, names);
  show_opening_output(console_, names.output_name);
  OutputChannel& output = open_output_channel(files_, names, input);
  return OpenChannels{input, output};
}

void Run::close_channels(OpenChannels& channels, const RotatedNames& names) {
  show_closing_file(console_, names.input_name);
  channels.input.close();
  show_closing_file(console_, names.output_name);
  channels.output.close();
}

Ending Run::usage_path() {
  show_usage(console_);
  return Ending::Usage;
}

Ending Run::handle(const RunError& error, RunStep step) {
  // While the trap is armed an error says nothing of its own.
  if (trap_ == ErrorTrap::Armed) return usage_path();
  report_fatal(error, step);
  return Ending::Fatal;
}

void Run::report_fatal(const RunError& error, RunStep step) {
  if (!failed_) {
    record_.error = error.number();
    record_.step = step;
  }
  failed_ = true;
  write_direct(console_, fatal_report_text(error, step));
}

int Run::end_run(Ending ending) {
  for (const RunError& error : close_every_channel(files_)) report_fatal(error, RunStep::EndingRun);
  // Before the key prompt: a run waiting for a key must not hold up others.
  lock_.release();

  Terminal& terminal = platform_.terminal;
  if (failed_ && terminal.stdin_is_terminal() && terminal.stdout_is_terminal()) {
    write_direct(console_, "\r\nHit any key to return to system");
    terminal.wait_for_key();
    write_direct(console_, "\r\n");
  }
  restore_console(console_);
  hold_.hand_back();
  record_.ending = failed_ ? Ending::Fatal : ending;
  // Scripts read what failed there; a terminal already shows it.
  if (!terminal.stdout_is_terminal()) {
    try {
      terminal.write_stderr(ending_report_line(record_));
    } catch (const std::bad_alloc&) {
      terminal.write_stderr("kelvor: Out of memory\n");
    }
  }
  return exit_status(record_.ending);
}

}  // namespace

int run_conversion(Platform& platform) {
  // The view converts nothing: none of a run's hold on signals or files. A
  // command line too large to read is left to the run, which says so.
  std::optional<std::vector<std::string>> view_names;
  try {
    const std::vector<std::string> arguments = platform.process.arguments();
    if (asks_for_view(arguments)) view_names.emplace(arguments.begin() + 1, arguments.end());
  } catch (const std::bad_alloc&) {
  }
  if (view_names) return view_screens(platform.fs, platform.terminal, *view_names);
  RunHold hold(platform.process, platform.terminal);
  std::optional<Run> run;
  try {
    run.emplace(platform, hold);
  } catch (const std::bad_alloc&) {
    platform.terminal.write_stdout(startup_message_text("Out of memory"));
    hold.hand_back();
    if (!platform.terminal.stdout_is_terminal()) platform.terminal.write_stderr("kelvor: Out of memory (at start-up)\n");
    return exit_status(Ending::StartupFailure);
  }
  return run->end_run(run->go());
}

}  // namespace kelvor

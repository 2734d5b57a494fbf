/*
 * Runs the whole program in-process against a given file system and turns what it printed into
 * facts a test can check. play_run only adds /C to a name and hands over to play_command, which
 * runs the conversion on a recording terminal and then reads the captured standard output line by
 * line. The switches it stores are what display_file_of later uses to work out the expected
 * display file.
 */
#include "testing/play_run.h"

#include <string_view>

#include "filter/body_scan.h"
#include "run/command_line.h"
#include "run/run.h"
#include "testing/fake_process.h"
#include "testing/recording_terminal.h"
#include "testing/string_sink.h"

namespace kelvor {
namespace {

// An error is recognised only by its message text, so a number left out here never reaches
// RunOutcome::errors, though its report stays in the transcript.
constexpr ErrorNumber kEveryError[] = {
    ErrorNumber::IllegalFunctionCall, ErrorNumber::OutOfMemory,        ErrorNumber::OutOfStringSpace,
    ErrorNumber::DeviceFault,         ErrorNumber::FileNotFound,       ErrorNumber::FileAlreadyOpen,
    ErrorNumber::DeviceIoError,       ErrorNumber::FileAlreadyExists,  ErrorNumber::DiskFull,
    ErrorNumber::InputPastEndOfFile,  ErrorNumber::BadFileName,
    ErrorNumber::TooManyFiles,        ErrorNumber::DeviceUnavailable,  ErrorNumber::PermissionDenied,
    ErrorNumber::DiskNotReady,        ErrorNumber::DiskMediaError,
    ErrorNumber::RenameAcrossDisks,   ErrorNumber::PathFileAccessError, ErrorNumber::PathNotFound,
};

// A text shorter than the prefix is simply no match, since substr stops at its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string RunOutcome::display_file_of(const std::string& screen) const {
  const BodyBuffer body = screen_of_file(screen, switches);
  StringSink sink;
  write_framed(sink, switches, body);
  return sink.text;
}

RunOutcome play_run(FileSystem& fs, const std::string& name) { return play_command(fs, {name, "/C"}); }

RunOutcome play_command(FileSystem& fs, const std::vector<std::string>& arguments) {
  RecordingTerminal terminal;
  terminal.stdin_tty = false;
  terminal.stdout_tty = false;
  FakeProcess process(arguments);
  Platform platform{fs, terminal, process};
  RunOutcome outcome;
  outcome.status = run_conversion(platform);
  outcome.finished = outcome.status == 0;
  outcome.transcript = terminal.stdout_bytes;
  outcome.errors_text = terminal.stderr_bytes;
  // Parsed again here, as run_conversion hands back only a status.
  outcome.switches = read_command_line(arguments).switches;

  // The views point into outcome.transcript, which must stay unchanged during the loop.
  std::string_view rest = outcome.transcript;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    // Steps over the CR LF too: with "Opening A" before it, end is 9 and 11 bytes go. A last line
    // without one is still examined, then ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    if (starts_with(line, "Opening ") || starts_with(line, "Closing ")) outcome.lines.emplace_back(line);
    if (line.find(" NOT FOUND!") != std::string_view::npos) outcome.target_absent = true;
    if (line.find(" DOES NOT EXIST!") != std::string_view::npos) outcome.backup_missing = true;
    const std::size_t report = line.find(" in module KELVOR at ");
    if (report == std::string_view::npos) continue;
    for (ErrorNumber number : kEveryError) {
      // The whole text before the marker must equal the message.
      if (line.substr(0, report) == message_text(number)) outcome.errors.push_back(number);
    }
  }
  return outcome;
}

}  // namespace kelvor

#include "view/view.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>

#include "base/run_error.h"
#include "console/terminal_style.h"
#include "files/error_map.h"
#include "files/names.h"
#include "files/wildcards.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "view/caller_terminal.h"
#include "view/picture.h"

namespace kelvor {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr char kCtrlZ = '\x1a';

// The run's hold on the terminal is asked for only where the terminal as
// found cannot show the picture (a Windows console gets its controls and
// UTF-8 switched on by it); a terminal that can keeps its keyboard and Ctrl-C,
// and a pipe to a pager leaves the terminal to the pager.
class TerminalHold {
 public:
  explicit TerminalHold(Terminal& terminal)
      : terminal_(terminal),
        held_(terminal.stdout_is_terminal() && !(terminal.understands_controls() && terminal.shows_utf8())) {
    if (held_) terminal_.take_terminal();
  }
  ~TerminalHold() {
    if (held_) terminal_.release_terminal();
  }
  TerminalHold(const TerminalHold&) = delete;
  TerminalHold& operator=(const TerminalHold&) = delete;

 private:
  Terminal& terminal_;
  bool held_;
};

PictureStyle picture_style(Terminal& terminal) {
  PictureStyle style;
  style.render = style_of(terminal);
  if (!terminal.stdout_is_terminal()) {
    // Redirected: what a UTF-8 terminal gets, so a pager shows it as it is.
    style.render.utf8 = true;
    return style;
  }
  if (!terminal.understands_controls()) {
    style.plain = true;
    style.render.colour = ColourMode::None;
  }
  style.columns = std::clamp(terminal.size().columns, 1, kCallerColumns);
  return style;
}

// A name in one of our lines: as typed when redirected, never a control on a
// terminal.
std::string shown_name(Terminal& terminal, const RenderStyle& style, std::string_view name) {
  if (!terminal.stdout_is_terminal()) return std::string(name);
  std::string out;
  for (const char c : name) append_text_byte_for_terminal(out, static_cast<unsigned char>(c), style.utf8);
  return out;
}

class OpenFile {
 public:
  OpenFile(FileSystem& fs, FileHandle handle) : fs_(fs), handle_(handle) {}
  ~OpenFile() { fs_.close(handle_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  FileHandle handle() const { return handle_; }

 private:
  FileSystem& fs_;
  FileHandle handle_;
};

enum class Found { Shown, Missing };

// Reads the screen up to its first Ctrl-Z into the caller's terminal.
// Raises RunError as a conversion's steps would for the same file.
Found read_screen(FileSystem& fs, const std::string& name, CallerTerminal& caller) {
  check_name_rules(name, fs.native_names());
  const ResolvedName resolved = resolve_name(fs, name, LastComponent::FoldCase);
  if (!resolved.status.ok()) {
    if (resolved.status.error == ENOENT) return Found::Missing;
    raise_os_error(FileOperation::ProbeOpen, resolved.status.error);
  }
  // A device could change just by being opened: nothing but a regular file.
  if (resolved.status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(resolved.status.value.kind));

  const OsResult<FileHandle> opened = fs.open(resolved.path, OpenRequest{FileAccess::Read, false, 0, false});
  if (!opened.ok()) {
    if (opened.error == ENOENT) return Found::Missing;
    raise_os_error(FileOperation::InputOpen, opened.error);
  }
  const OpenFile file(fs, opened.value);
  const OsResult<FileStatus> status = fs.handle_status(file.handle());
  if (!status.ok()) raise_os_error(FileOperation::InputOpen, status.error);
  if (status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(status.value.kind));

  std::string block(kReadBlock, '\0');
  while (caller.cut() == CutReason::None) {
    const OsResult<std::size_t> got = fs.read(file.handle(), block.data(), block.size());
    if (!got.ok()) {
      if (got.error == EINTR) continue;
      raise_os_error(FileOperation::Read, got.error);
    }
    if (got.value == 0) break;
    const std::string_view bytes(block.data(), got.value);
    const std::size_t end = bytes.find(kCtrlZ);
    caller.feed(bytes.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  caller.finish();
  return Found::Shown;
}

// What a screen that cannot be shown gets on standard error, as a
// conversion's: "kelvor: NAME: why". Controls in the name show as "?".
std::string failure_line(std::string_view name, std::string_view why) {
  std::string line = "kelvor: ";
  for (char c : name) line += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
  line += ": ";
  line += why;
  line += '\n';
  return line;
}

// One screen: its picture, or one line saying why there is none (and its
// line for standard error in `failures`).
bool view_one(FileSystem& fs, Terminal& terminal, const PictureStyle& style, const std::string& name,
              bool with_heading, std::string& failures) {
  std::string out;
  if (with_heading) out += "==> " + shown_name(terminal, style.render, name) + " <==\r\n";
  bool shown = false;
  try {
    CallerTerminal caller;
    if (read_screen(fs, name, caller) == Found::Missing) {
      out += shown_name(terminal, style.render, name) + " NOT FOUND!\r\n";
      failures += failure_line(name, "not found");
    } else {
      out += picture_bytes(caller, style);
      shown = true;
    }
  } catch (const RunError& error) {
    out += shown_name(terminal, style.render, name);
    out += ": ";
    out += error.message();
    out += "\r\n";
    failures += failure_line(name, error.message());
  }
  terminal.write_stdout(out);
  return shown;
}

}  // namespace

int view_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names) {
  if (names.empty()) {
    terminal.write_stdout("Usage: kelvor --view NAME [NAME...]\r\n");
    return 2;
  }
  const TerminalHold hold(terminal);
  bool all_shown = true;
  std::string failures;
  try {
    const PictureStyle style = picture_style(terminal);
    // A pattern the program expands (see program_expands) is expanded as a
    // conversion expands it; one that matches nothing is a name not found.
    struct Screen {
      std::string name;
      bool unmatched = false;  // a pattern that matched nothing
    };
    std::vector<Screen> screens;
    for (const std::string& name : names) {
      if (!program_expands(fs, FileName{name, name})) {
        screens.push_back({name});
        continue;
      }
      std::vector<FileName> matches;
      try {
        matches = expand_wildcard(fs, FileName{name, name});
      } catch (const RunError&) {
      }
      if (matches.empty()) screens.push_back({name, true});
      for (const FileName& match : matches) screens.push_back({match.typed});
    }
    const bool headings = screens.size() > 1;
    for (const Screen& screen : screens) {
      if (screen.unmatched) {
        std::string out;
        if (headings) out += "==> " + shown_name(terminal, style.render, screen.name) + " <==\r\n";
        terminal.write_stdout(out + shown_name(terminal, style.render, screen.name) + " NOT FOUND!\r\n");
        failures += failure_line(screen.name, "no file matches");
        all_shown = false;
      } else if (!view_one(fs, terminal, style, screen.name, headings, failures)) {
        all_shown = false;
      }
    }
    // On the terminal the pictures are drawn on, their own lines are enough.
    if (!failures.empty() && !terminal.stderr_is_stdout_terminal()) terminal.write_stderr(failures);
  } catch (const std::bad_alloc&) {
    terminal.write_stdout("Out of memory\r\n");
    return 1;
  }
  return all_shown ? 0 : 1;
}

}  // namespace kelvor

#include "view/view.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>

#include "base/run_error.h"
#include "console/terminal_style.h"
#include "filter/framing.h"
#include "platform/pager.h"
#include "platform/terminal.h"
#include "view/caller_terminal.h"
#include "view/picture.h"
#include "view/sauce.h"
#include "view/screen_file.h"

namespace kelvor {

namespace {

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
  ~TerminalHold() { release(); }
  TerminalHold(const TerminalHold&) = delete;
  TerminalHold& operator=(const TerminalHold&) = delete;

  // A pager takes the terminal over.
  void release() {
    if (held_) terminal_.release_terminal();
    held_ = false;
  }

 private:
  Terminal& terminal_;
  bool held_;
};

PictureStyle picture_style(Terminal& terminal, const ViewOptions& options) {
  PictureStyle style;
  style.render = style_of(terminal);
  style.ice = options.ice;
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

// Standard output, or the pager once the output has grown taller than the
// terminal: held back until then, so a short picture never starts one.
class Output {
 public:
  Output(Terminal& terminal, TerminalHold& hold, Pager* pager)
      : terminal_(terminal), hold_(hold), pager_(pager), rows_(std::max(terminal.size().rows, 2)) {}

  void write(std::string_view bytes) {
    if (paging_) {
      if (pager_alive_) pager_alive_ = pager_->write(bytes);
      return;
    }
    if (pager_ == nullptr) {
      terminal_.write_stdout(bytes);
      return;
    }
    held_.append(bytes);
    lines_ += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    // As tall as the terminal: the prompt after it would scroll the top away.
    if (lines_ >= rows_) start_pager();
  }

  void finish() {
    if (paging_) {
      pager_->finish();
      return;
    }
    if (!held_.empty()) terminal_.write_stdout(held_);
    held_.clear();
  }

 private:
  void start_pager() {
    std::string command = terminal_.environment("PAGER");
    if (command.empty()) command = "less -R";
    hold_.release();
    if (pager_->start(command)) {
      paging_ = true;
      pager_alive_ = pager_->write(held_);
    } else {
      terminal_.write_stdout(held_);
      pager_ = nullptr;
    }
    held_.clear();
  }

  Terminal& terminal_;
  TerminalHold& hold_;
  Pager* pager_;
  int rows_;
  std::string held_;
  int lines_ = 0;
  bool paging_ = false;
  bool pager_alive_ = false;
};

// One screen: its lines and picture, or one line saying why there is none
// (and its line for standard error in `failures`).
bool view_one(FileSystem& fs, Terminal& terminal, Output& output, const PictureStyle& style,
              const NamedScreen& screen, std::string& failures) {
  const std::string name = shown_name(terminal, style.render, screen.name);
  std::string failure;
  try {
    std::optional<ScreenFile> file;
    if (!screen.unmatched) file = read_named_screen(fs, terminal, screen.name);
    if (file) {
      CallerTerminal caller;
      const std::string_view bytes = file->screen();
      caller.set_framing_head(framing_head_length(bytes));
      caller.feed(bytes);
      caller.finish();
      // In three writes: the picture is never copied.
      output.write(own_line_bytes(screen_line_text(name, file->end(), style.render.utf8), style));
      output.write(picture_bytes(caller, style));
      if (caller.notes().ignored_sequences > 0) {
        output.write(
            own_line_bytes(ignored_line_text(caller.notes().ignored_sequences, caller.notes().first_ignored), style));
      }
      return true;
    }
    output.write(name + " NOT FOUND!\r\n");
    failure = screen.unmatched ? "no file matches" : "not found";
  } catch (const RunError& error) {
    failure = std::string(error.message());
    output.write(name + ": " + failure + "\r\n");
  }
  failures += failure_line(screen.name, failure);
  return false;
}

std::string thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string screen_line_text(std::string_view shown_name, std::string_view file_end, bool utf8) {
  std::string text = "-- ";
  text += shown_name;
  const std::optional<SauceRecord> sauce = find_sauce(file_end);
  if (!sauce) return text + ": no SAUCE record --";
  text += ':';
  if (!sauce->title.empty()) text += " \"" + sauce_text(sauce->title, utf8) + "\"";
  if (!sauce->author.empty()) text += " by " + sauce_text(sauce->author, utf8);
  if (!sauce->group.empty()) text += " of " + sauce_text(sauce->group, utf8);
  std::string details;
  const auto add = [&details](const std::string& detail) {
    if (!detail.empty()) details += (details.empty() ? "" : ", ") + detail;
  };
  add(sauce_text(sauce->shown_date(), utf8));
  if (sauce->width() > 0 && sauce->lines() > 0) {
    add(std::to_string(sauce->width()) + "x" + std::to_string(sauce->lines()) + " characters");
  } else if (sauce->width() > 0) {
    add(std::to_string(sauce->width()) + " characters wide");
  }
  if (sauce->width() > 0 && sauce->width() != kCallerColumns) add("drawn as callers see it, 80 wide");
  if (sauce->ice_colours()) add("iCE colours");
  if (!sauce->font.empty()) add("font " + sauce_text(sauce->font, utf8));
  if (!details.empty()) text += (text.back() == ':' ? " " : "; ") + details;
  return text + " --";
}

std::string ignored_line_text(std::uint64_t count, std::string_view first) {
  std::string text = "-- " + thousands(count) + (count == 1 ? " sequence" : " sequences") +
                     " a caller's terminal would not obey";
  if (!first.empty()) text += std::string(count == 1 ? ": " : ", the first ") + std::string(first);
  return text + " --";
}

int view_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names,
                 const ViewOptions& options) {
  if (names.empty()) {
    terminal.write_stdout("Usage: kelvor --view [--ice] [--no-pager] NAME [NAME...]\r\n");
    return 2;
  }
  TerminalHold hold(terminal);
  bool all_shown = true;
  std::string failures;
  try {
    const PictureStyle style = picture_style(terminal, options);
    // A pipe or file never pages; nor does a terminal without cursor
    // controls, where a pager could not draw either.
    Pager* pager = terminal.stdout_is_terminal() && !style.plain ? options.pager : nullptr;
    Output output(terminal, hold, pager);
    for (const NamedScreen& screen : screens_named(fs, names)) {
      if (!view_one(fs, terminal, output, style, screen, failures)) all_shown = false;
    }
    output.finish();
    // On the terminal the pictures are drawn on, their own lines are enough.
    if (!failures.empty() && !terminal.stderr_is_stdout_terminal()) terminal.write_stderr(failures);
  } catch (const std::bad_alloc&) {
    terminal.write_stdout("Out of memory\r\n");
    return 1;
  }
  return all_shown ? 0 : 1;
}

}  // namespace kelvor

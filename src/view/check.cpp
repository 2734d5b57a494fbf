#include "view/check.h"

#include <algorithm>
#include <new>
#include <optional>

#include "base/run_error.h"
#include "base/string_store.h"
#include "console/terminal_style.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "platform/terminal.h"
#include "view/caller_terminal.h"
#include "view/sauce.h"
#include "view/screen_file.h"

namespace kelvor {

namespace {

// The screen as a scan input.
struct ScreenInput {
  std::string_view rest;
  std::string_view buffered() const { return rest; }
  void consume(std::size_t n) { rest.remove_prefix(std::min(n, rest.size())); }
  std::size_t size_hint() const { return rest.size(); }
};

std::string times(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string sauce_words(const SauceRecord& sauce, bool utf8) {
  std::string words;
  if (!sauce.title.empty()) words += "\"" + sauce_text(sauce.title, utf8) + "\"";
  if (!sauce.author.empty()) words += (words.empty() ? "by " : " by ") + sauce_text(sauce.author, utf8);
  return words;
}

// What the strips at the head take, by name.
std::string head_codes(std::string_view body) {
  std::string names;
  std::size_t at = 0;
  for (const FrameCode& code : kFrame) {
    if (code.place != FramePlace::Head || body.substr(at, code.bytes.size()) != code.bytes) continue;
    at += code.bytes.size();
    names += (names.empty() ? "" : ", ") + std::string(code.name);
  }
  return names;
}

std::string tail_words(std::string_view body, std::size_t stripped) {
  if (stripped == 4) return "CR LF 19 16 at the end";
  if (stripped == 2 && body.substr(body.size() - 2) == PauseTail.substr(2)) return "19 16 at the end";
  return "the CR LF at the end";
}

}  // namespace

CheckReport check_screen(std::string_view name, const ScreenFile& file, bool utf8) {
  CheckReport report;
  const std::string lead(name);
  const auto note = [&](const std::string& text) { report.lines.push_back(lead + ": note: " + text); };
  const auto warn = [&](const std::string& text) {
    report.lines.push_back(lead + ": warning: " + text);
    report.warned = true;
  };

  const std::string_view screen = file.screen();
  const std::optional<SauceRecord> sauce = find_sauce(file.end());
  const std::optional<std::size_t> ctrl_z = file.first_ctrl_z();

  // What the conversion drops, in the order it drops it.
  if (ctrl_z) {
    std::string text = "the " + times(file.size - *ctrl_z, "byte", "bytes") + " from the first Ctrl-Z on are dropped";
    if (sauce && file.size - sauce->stored_size >= *ctrl_z) {
      text += ", the SAUCE record among them";
      const std::string words = sauce_words(*sauce, utf8);
      if (!words.empty()) text += " (" + words + ")";
    }
    note(text);
  } else if (sauce && file.whole()) {
    warn("the SAUCE record has no Ctrl-Z before it: callers see it as text at the end");
  }
  StringStore roomy(2 * screen.size() + 2);
  ScreenInput input{screen};
  BodyBuffer body = scan_body(input, roomy);
  const std::size_t pairs = (screen.size() - body.size()) / ErasePair.size();
  if (pairs > 0) note(times(pairs, "erase pair", "erase pairs") + " (a blank, then ESC [D) dropped");
  BodyBuffer trimmed = body;
  trim_body(trimmed);
  const std::size_t head = std::min(framing_head_length(body), body.size() - trimmed.size());
  const std::size_t tail = body.size() - trimmed.size() - head;
  if (head > 0) {
    note("the codes at the head (" + head_codes(body) + ") are taken for an earlier run's framing and replaced");
  }
  if (tail > 0) note(tail_words(body, tail) + " is dropped, taken for an earlier run's pause");
  const bool too_large = body.size() >= body_scan_detail::limit_of(StringStore());
  if (file.size == 0) warn("the file is empty: it holds no screen, and a conversion ends with \"NOT FOUND!\"");
  if (too_large) {
    warn("too large to convert (over about 8 MB once filtered): a conversion ends with \"Out of string space\"");
  }

  // What callers see otherwise than the art means.
  CallerTerminal caller;
  caller.set_framing_head(framing_head_length(screen));
  caller.feed(screen);
  caller.finish();
  const CallerNotes& notes = caller.notes();
  if (sauce && sauce->width() > 0 && sauce->width() != kCallerColumns) {
    warn("its SAUCE record gives a width of " + std::to_string(sauce->width()) +
         " columns; callers' screens have 80");
  }
  if (notes.widest > kCallerColumns) {
    warn("lines up to " + std::to_string(notes.widest) + " columns wide; callers' screens have 80, so they wrap");
  }
  if (notes.position_row > kCallerScreenRows) {
    warn("a cursor position on row " + std::to_string(notes.position_row) + "; callers' screens have 25 rows");
  }
  if (notes.position_column > kCallerColumns) {
    warn("a cursor position in column " + std::to_string(notes.position_column) + "; callers' screens have 80 columns");
  }
  if (notes.true_colour_sequences > 0) {
    warn(times(notes.true_colour_sequences, "24-bit colour sequence", "24-bit colour sequences") +
         " (ESC [ 0 or 1 ; R ; G ; B t): a caller's terminal without them keeps the palette's colours");
  }
  const std::pair<std::uint64_t, const char*> codes[] = {
      {notes.ctrl_b, "byte 2"}, {notes.ctrl_c, "byte 3"}, {notes.bells, "byte 7"}};
  for (const auto& [count, what] : codes) {
    if (count == 0) continue;
    std::string text = std::string(what) + " inside the picture (" + times(count, "time", "times") +
                       "): a board may take it for one of its codes";
    if (what == codes[2].second) text += ", and a caller's terminal beeps";
    warn(text);
  }
  if (notes.bare_line_feeds > 0) {
    warn(times(notes.bare_line_feeds, "line ends", "lines end") +
         " in a bare LF: a caller's terminal goes down a row without going back to column 1");
  }
  if (sauce && sauce->ice_colours() && notes.blinking_cells > 0) {
    warn("its SAUCE record asks for iCE colours: callers see " +
         times(notes.blinking_cells, "cell", "cells") + " blinking instead of on a bright background");
  }
  if (notes.ignored_sequences > 0) {
    std::string text = times(notes.ignored_sequences, "sequence", "sequences") + " a caller's terminal does not obey";
    if (!notes.first_ignored.empty()) text += " (the first: " + notes.first_ignored + ")";
    warn(text);
  }
  if (caller.cut() != CutReason::None) warn("the picture goes on past what the view draws of it");

  // A file that a conversion refuses gets no size it would have.
  std::string after = "no display file made of it";
  if (file.size > 0 && !too_large) {
    const std::size_t frame = frame_part(FramePlace::Head, {}).size() + frame_part(FramePlace::Tail, {}).size();
    after = std::to_string(frame + trimmed.size()) + " once converted without switches";
  }
  report.lines.push_back(lead + ": " + times(file.size, "byte", "bytes") + "; " + after);
  return report;
}

int check_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names) {
  if (names.empty()) {
    terminal.write_stderr("kelvor: no screen named; usage: kelvor --check NAME [NAME...]\n");
    return 2;
  }
  const bool on_terminal = terminal.stdout_is_terminal();
  // A name on a terminal never sends it a control.
  const auto shown = [&](std::string_view name) {
    if (!on_terminal) return std::string(name);
    std::string out;
    for (const char c : name) append_text_byte_for_terminal(out, static_cast<unsigned char>(c), terminal.shows_utf8());
    return out;
  };
  int status = 0;
  try {
    for (const NamedScreen& screen : screens_named(fs, names)) {
      const std::string name = shown(screen.name);
      std::string failure;
      try {
        std::optional<ScreenFile> file;
        if (!screen.unmatched) file = read_named_screen(fs, terminal, screen.name);
        if (file) {
          // Redirected, UTF-8 as the view's output is.
          const CheckReport report = check_screen(name, *file, !on_terminal || terminal.shows_utf8());
          std::string out;
          for (const std::string& line : report.lines) out += line + "\n";
          terminal.write_stdout(out);
          if (report.warned) status = 1;
          continue;
        }
        failure = screen.unmatched ? "no file matches" : "not found";
      } catch (const RunError& error) {
        failure = std::string(error.message());
      }
      // Nowhere else: the check's report holds no line for it.
      terminal.write_stderr(failure_line(screen.name, failure));
      status = 1;
    }
  } catch (const std::bad_alloc&) {
    terminal.write_stderr("kelvor: Out of memory\n");
    return 1;
  }
  return status;
}

}  // namespace kelvor

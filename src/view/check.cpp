#include "view/check.h"

#include <algorithm>
#include <new>
#include <optional>

#include "base/run_error.h"
#include "base/string_store.h"
#include "console/terminal_style.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "files/names.h"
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
  // remove_prefix past the end is undefined, so a count larger than what is left just empties the
  // view.
  void consume(std::size_t n) { rest.remove_prefix(std::min(n, rest.size())); }
  std::size_t size_hint() const { return rest.size(); }
};

std::string times(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Gives "Wide" by someone, title in quotes; with one field just that part, and with neither an
// empty string, on which check_screen leaves out the brackets.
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

// `body` must be the untrimmed one: 2 stripped bytes may be the last two of PauseTail or a CR LF,
// and only the bytes themselves tell which.
std::string tail_words(std::string_view body, std::size_t stripped) {
  if (stripped == 4) return "CR LF 19 16 at the end";
  if (stripped == 2 && body.substr(body.size() - 2) == PauseTail.substr(2)) return "19 16 at the end";
  return "the CR LF at the end";
}

}  // namespace

ConversionReads conversion_reads(const ScreenFile& screen, const FoundBackup* backup) {
  // An empty screen is not found, and one cut short converts no further: a
  // conversion never gets to the backup.
  if (backup == nullptr || screen.size == 0 || !screen.whole()) return ConversionReads::Screen;
  if (!backup->unreadable.empty()) return ConversionReads::Nothing;
  if (backup->file && backup->file->whole()) {
    const std::string& original = backup->file->bytes;
    // A copy of the backup converts as the screen itself does.
    if (screen.bytes == original) return ConversionReads::Screen;
    if (is_display_file_of(screen.bytes, original)) return ConversionReads::Backup;
  }
  if (begins_as_display_file(screen.bytes)) return ConversionReads::Nothing;
  return ConversionReads::Screen;
}

CheckReport check_screen(std::string_view name, const ScreenFile& file, bool utf8, const FoundBackup* backup) {
  CheckReport report;
  const std::string lead(name);
  const auto note = [&](const std::string& text) { report.lines.push_back(lead + ": note: " + text); };
  const auto warn = [&](const std::string& text) {
    report.lines.push_back(lead + ": warning: " + text);
    report.warned = true;
  };

  // What a conversion reads: the lines that follow are of that file.
  const ConversionReads reads = conversion_reads(file, backup);
  if (reads == ConversionReads::Backup) {
    note("a display file of " + backup->name + "'s screen: a conversion converts " + backup->name +
         " again, and what follows is of that");
  } else if (reads == ConversionReads::Nothing && !backup->unreadable.empty()) {
    warn(backup->name + " cannot be read (" + backup->unreadable + "): a conversion stops before any change");
  } else if (reads == ConversionReads::Nothing) {
    warn("a display file whose screen " + backup->name +
         " does not hold: a conversion stops with \"File already exists\"");
  }
  const ScreenFile& source = reads == ConversionReads::Backup ? *backup->file : file;
  const bool converts = reads != ConversionReads::Nothing;

  const std::string_view screen = source.screen();
  const std::optional<SauceRecord> sauce = find_sauce(source.end());
  const std::optional<std::size_t> ctrl_z = source.first_ctrl_z();

  // What the conversion drops, in the order it drops it.
  if (ctrl_z && converts) {
    std::string text = "the " + times(source.size - *ctrl_z, "byte", "bytes") + " from the first Ctrl-Z on are dropped";
    if (sauce && source.size - sauce->stored_size >= *ctrl_z) {
      text += ", the SAUCE record among them";
      const std::string words = sauce_words(*sauce, utf8);
      if (!words.empty()) text += " (" + words + ")";
    }
    note(text);
  }
  // A record before any Ctrl-Z is part of the picture: callers get it,
  // whole or cut short, as text.
  const std::size_t record = screen.rfind("SAUCE00");
  const bool has_record = record != std::string_view::npos;
  if (has_record) {
    const std::size_t kept = screen.size() - record;
    if (kept < kSauceRecordSize) {
      warn("a SAUCE record cut short (" + times(kept, "byte", "bytes") +
           ") with no Ctrl-Z before it: callers see it as text at the end");
    } else {
      warn("the SAUCE record has no Ctrl-Z before it: callers see it as text at the end");
    }
  }
  StringStore roomy(2 * screen.size() + 2);
  ScreenInput input{screen};
  BodyBuffer body = scan_body(input, roomy);
  const std::size_t pairs = (screen.size() - body.size()) / ErasePair.size();
  if (pairs > 0 && converts) note(times(pairs, "erase pair", "erase pairs") + " (a blank, then ESC [D) dropped");
  BodyBuffer trimmed = body;
  trim_body(trimmed);
  const std::size_t head = std::min(framing_head_length(body), body.size() - trimmed.size());
  const std::size_t tail = body.size() - trimmed.size() - head;
  if (head > 0 && converts) {
    note("the codes at the head (" + head_codes(body) + ") are taken for an earlier run's framing and replaced");
  }
  if (tail > 0 && converts) note(tail_words(body, tail) + " is dropped, taken for an earlier run's pause");
  const bool too_large = body.size() >= body_scan_detail::limit_of(StringStore());
  if (source.size == 0) warn("the file is empty: it holds no screen, and a conversion ends with \"NOT FOUND!\"");
  if (too_large) {
    warn("too large to convert (over about 8 MB once filtered): a conversion ends with \"Out of string space\"");
  }
  const bool made = converts && source.size > 0 && !too_large;

  // What callers see otherwise than the art means: the display file a
  // conversion makes, where it makes one, else the file as it stands.
  std::string shown;
  const std::string frame_head = frame_part(FramePlace::Head, {});
  if (made) {
    const std::string frame_tail = frame_part(FramePlace::Tail, {});
    shown.reserve(frame_head.size() + trimmed.size() + frame_tail.size());
    shown.append(frame_head).append(trimmed).append(frame_tail);
  }
  std::string_view picture = made ? std::string_view(shown) : screen;
  // A record callers get as text is warned of above, and is no art.
  if (has_record) picture = picture.substr(0, picture.rfind("SAUCE00"));
  CallerTerminal caller;
  // The head a conversion writes is its framing, and no more: a byte 7 the
  // art begins with is the art's.
  caller.set_framing_head(made ? frame_head.size() : framing_head_length(picture));
  caller.feed(picture);
  caller.finish();
  const CallerNotes& notes = caller.notes();
  if (sauce && sauce->width() > 0 && sauce->width() != kCallerColumns) {
    warn("its SAUCE record gives a width of " + std::to_string(sauce->width()) +
         " columns; callers' screens have 80");
  }
  // Art that runs rows together elsewhere runs one full row into the next
  // the same way; only art that never does is taken for wider art.
  if (notes.widest > kCallerColumns && notes.rows_run_together == 0) {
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
  struct Code {
    std::uint64_t count;
    const char* what;
    std::string also;
  };
  const Code codes[] = {
      {notes.ctrl_b, "byte 2", ""},
      {notes.ctrl_c, "byte 3", ""},
      {notes.bells, "byte 7", ", and a caller's terminal beeps"},
      {notes.byte_16, "byte 16", " (its pause)"},
      {notes.byte_19, "byte 19", " (its pause)"},
  };
  for (const Code& code : codes) {
    if (code.count == 0) continue;
    warn(std::string(code.what) + " inside the picture (" + times(code.count, "time", "times") +
         "): a board may take it for one of its codes" + code.also);
  }
  if (notes.clears > 0) {
    warn("byte 12 inside the picture (" + times(notes.clears, "time", "times") +
         "): the board's clear, so callers lose the " + times(notes.rows_cleared, "row", "rows") + " drawn before it");
  }
  if (notes.bare_line_feeds > 0) {
    warn(times(notes.bare_line_feeds, "line ends", "lines end") +
         " in a bare LF: a caller's terminal goes down a row without going back to column 1; convert with --crlf to "
         "mend them");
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
  if (made) after = std::to_string(shown.size()) + " once converted without switches";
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
        ResolvedName found;
        if (!screen.unmatched) file = read_named_screen(fs, terminal, screen.name, &found);
        if (file) {
          // A re-run in place may convert the backup instead.
          std::optional<FoundBackup> backup = find_backup(fs, screen.name, found);
          if (backup) backup->name = shown(backup->name);
          // Redirected, UTF-8 as the view's output is.
          const CheckReport report =
              check_screen(name, *file, !on_terminal || terminal.shows_utf8(), backup ? &*backup : nullptr);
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

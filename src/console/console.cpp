#include "console/console.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "console/terminal_style.h"

namespace kelvor {

namespace {

bool is_display(const Console& console) { return console.route == OutputRoute::Display; }

void flush(Console& console) {
  if (console.holds > 0) return;
  const TerminalSize now = console.terminal.size();
  const TerminalSize was = console.renderer.size();
  if (now.rows != was.rows || now.columns != was.columns) console.renderer.resize(now);
  const ConsoleChanges changes = take_changes(console.state);
  const std::string bytes = console.renderer.render(console.state, changes);
  if (!bytes.empty()) console.terminal.write_stdout(bytes);
}

// The standard-output route: held back inside a ConsoleHold, else sent.
void send(Console& console, std::string_view bytes) {
  if (console.holds > 0) {
    console.pending += bytes;
  } else {
    console.terminal.write_stdout(bytes);
  }
}

void send_pending(Console& console) {
  if (console.pending.empty()) return;
  console.terminal.write_stdout(console.pending);
  console.pending.clear();
}

// The standard-output route: every line break, CR and LF becomes CR LF; the
// fit rule counts the characters of the output line. Other bytes pass
// unchanged, unless they are bound for a terminal.
void write_transcript(Console& console, std::string_view text, bool line_break) {
  std::string out;
  out.reserve(text.size() + 4);
  const long room = static_cast<long>(kScreenColumns) - console.output_line_length;
  if (static_cast<long>(text.size()) > room && console.output_line_length != 0) {
    out += "\r\n";
    console.output_line_length = 0;
  }
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      console.output_line_length = 0;
      continue;
    }
    if (console.stdout_is_terminal) {
      append_text_byte_for_terminal(out, static_cast<unsigned char>(c), console.style.utf8);
    } else {
      out += c;
    }
    ++console.output_line_length;
  }
  if (line_break) {
    out += "\r\n";
    console.output_line_length = 0;
  }
  send(console, out);
}

}  // namespace

Console::Console(Terminal& t)
    : terminal(t),
      route(t.stdout_is_terminal() && t.understands_controls() ? OutputRoute::Display : OutputRoute::StandardOutput),
      stdout_is_terminal(t.stdout_is_terminal()),
      style(style_of(t)),
      renderer(route == OutputRoute::Display ? t.size() : TerminalSize{}, style) {
  if (route == OutputRoute::Display) t.prepare_signal_restore(signal_restore_bytes());
}

ConsoleHold::ConsoleHold(Console& console) : console_(console) { ++console_.holds; }

ConsoleHold::~ConsoleHold() {
  if (--console_.holds > 0) return;
  if (is_display(console_)) {
    flush(console_);
  } else {
    send_pending(console_);
  }
}

void set_color(Console& console, std::optional<int> foreground, std::optional<int> background) {
  // Kept on both routes, for the argument checks.
  set_color(console.state, foreground, background);
}

void clear_screen(Console& console) {
  clear_screen(console.state);
  // Redirected, the text is elsewhere: the terminal is not the run's to clear.
  if (is_display(console)) flush(console);
}

void set_text_window(Console& console, int top, int bottom) {
  if (!is_display(console)) {
    check_text_window(top, bottom);
    return;
  }
  set_text_window(console.state, top, bottom);
  flush(console);
}

void print_line(Console& console, std::string_view text) {
  if (!is_display(console)) return write_transcript(console, text, true);
  print_line(console.state, text);
  flush(console);
}

void print_text(Console& console, std::string_view text) {
  if (!is_display(console)) return write_transcript(console, text, false);
  print_text(console.state, text);
  flush(console);
}

void sound_bell(Console& console) {
  if (!is_display(console)) return send(console, "\a");
  sound_bell(console.state);
  flush(console);
}

void write_direct(Console& console, std::string_view bytes) {
  if (!is_display(console)) {
    for (char c : bytes) {
      console.output_line_length = (c == '\r' || c == '\n') ? 0 : console.output_line_length + 1;
    }
    send(console, bytes);
    return;
  }
  write_direct(console.state, bytes);
  flush(console);
}

std::string name_text(const Console& console, std::string_view name) {
  if (console.route == OutputRoute::StandardOutput && !console.stdout_is_terminal) return std::string(name);
  return cp437_of_utf8(name);
}

void show_passing_line(Console& console, std::string_view text, int foreground) {
  Console::Passing& passing = console.passing;
  if (passing.shown || !console.stdout_is_terminal) return;
  if (!is_display(console)) {
    // A plain terminal can only take a line back that starts it.
    if (console.output_line_length != 0) return;
    passing.length = static_cast<int>(std::min<std::size_t>(text.size(), kScreenColumns - 1));
    passing.shown = true;
    std::string out;
    for (char c : text.substr(0, static_cast<std::size_t>(passing.length))) {
      append_text_byte_for_terminal(out, static_cast<unsigned char>(c), console.style.utf8);
    }
    return send(console, out);
  }
  ConsoleState& state = console.state;
  passing.shown = true;
  passing.row = state.row;
  passing.column = state.column;
  passing.foreground = state.foreground;
  passing.background = state.background;
  passing.cells = state.cells[static_cast<std::size_t>(state.row - 1)];
  const long room = static_cast<long>(kScreenColumns) - state.column + 1;
  passing.length = static_cast<int>(std::min<long>(static_cast<long>(text.size()), std::max(room, 0L)));
  set_color(state, foreground, std::nullopt);
  print_text(state, text.substr(0, static_cast<std::size_t>(passing.length)));
  flush(console);
}

void clear_passing_line(Console& console) {
  Console::Passing& passing = console.passing;
  if (!passing.shown) return;
  passing.shown = false;
  if (!is_display(console)) {
    std::string blank(static_cast<std::size_t>(passing.length) + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    return send(console, blank);
  }
  ConsoleState& state = console.state;
  state.cells[static_cast<std::size_t>(passing.row - 1)] = passing.cells;
  state.row = passing.row;
  state.column = passing.column;
  set_color(state, passing.foreground, passing.background);
  flush(console);
}

void restore_console(Console& console) {
  if (!is_display(console)) return send_pending(console);
  const std::string bytes = console.renderer.finish(console.state);
  if (!bytes.empty()) console.terminal.write_stdout(bytes);
}

}  // namespace kelvor

#include "console/console.h"

#include <string>

namespace kelvor {

namespace {

bool is_display(const Console& console) { return console.route == OutputRoute::Display; }

void flush(Console& console) {
  if (console.holds > 0) return;
  const TerminalSize now = console.terminal.size();
  const TerminalSize was = console.renderer.size();
  if (now.rows != was.rows || now.columns != was.columns) console.renderer.resize(now);
  const std::string bytes = console.renderer.render(console.state);
  if (!bytes.empty()) console.terminal.write_stdout(bytes);
}

// The standard-output route: bytes pass unchanged but every line break, CR
// and LF becomes CR LF; the fit rule counts the characters of the output line.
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
    } else {
      out += c;
      ++console.output_line_length;
    }
  }
  if (line_break) {
    out += "\r\n";
    console.output_line_length = 0;
  }
  console.terminal.write_stdout(out);
}

bool term_has_truecolor(Terminal& terminal) {
  const std::string colorterm = terminal.environment("COLORTERM");
  return colorterm == "truecolor" || colorterm == "24bit";
}

}  // namespace

Console::Console(Terminal& t)
    : terminal(t),
      route(t.stdout_is_terminal() && t.understands_controls() ? OutputRoute::Display : OutputRoute::StandardOutput),
      truecolor(term_has_truecolor(t)),
      terminal_understands_controls(t.understands_controls()),
      renderer(route == OutputRoute::Display ? t.size() : TerminalSize{}, truecolor) {}

ConsoleHold::ConsoleHold(Console& console) : console_(console) { ++console_.holds; }

ConsoleHold::~ConsoleHold() {
  if (--console_.holds == 0 && is_display(console_)) flush(console_);
}

void set_color(Console& console, std::optional<int> foreground, std::optional<int> background) {
  // The colour is kept on both routes: a clear of the controlling terminal
  // still uses it.
  set_color(console.state, foreground, background);
}

void clear_screen(Console& console) {
  clear_screen(console.state);
  if (is_display(console)) {
    flush(console);
  } else if (console.terminal_understands_controls) {
    console.terminal.write_controlling_terminal(region_clear_bytes(console.state.attribute(), console.truecolor));
  }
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
  if (!is_display(console)) return console.terminal.write_stdout("\a");
  sound_bell(console.state);
  flush(console);
}

void write_direct(Console& console, std::string_view bytes) {
  if (!is_display(console)) {
    for (char c : bytes) {
      console.output_line_length = (c == '\r' || c == '\n') ? 0 : console.output_line_length + 1;
    }
    console.terminal.write_stdout(bytes);
    return;
  }
  write_direct(console.state, bytes);
  flush(console);
}

void restore_console(Console& console) {
  if (!is_display(console)) return;
  const std::string bytes = console.renderer.finish(console.state);
  if (!bytes.empty()) console.terminal.write_stdout(bytes);
}

}  // namespace kelvor

/*
 * Sends console operations along one of two routes, picked when the Console is built and kept for
 * its life. The free functions at the end are the entry points and pass most calls to the chosen
 * route through a variant visit. On the display route an operation first changes ConsoleState,
 * then flush has the renderer turn the change journal into terminal bytes. On the transcript route
 * the output bytes are built straight from the text, and only the line length is tracked. Both
 * routes read Console::holds: above 0, changes gather in the model or in pending_ until the
 * outermost ConsoleHold ends.
 */
#include "console/console.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/cp437.h"
#include "console/terminal_style.h"

namespace kelvor {

namespace {

// The route is chosen once; each operation goes to the one chosen.
template <typename Operation>
decltype(auto) on_route(Console& console, Operation&& operation) {
  // The operation is compiled for both route types, so a method called through here must exist in
  // both with matching parameters and the same return type.
  return std::visit(std::forward<Operation>(operation), console.route);
}

// Runs in Console's initializer list and reads the style built there, so Console must keep
// declaring style before route.
std::variant<DisplayRoute, TranscriptRoute> route_for(Terminal& terminal, const RenderStyle& style) {
  const bool stdout_is_terminal = terminal.stdout_is_terminal();
  if (stdout_is_terminal && terminal.understands_controls()) {
    return std::variant<DisplayRoute, TranscriptRoute>(std::in_place_type<DisplayRoute>, terminal.size(), style);
  }
  return std::variant<DisplayRoute, TranscriptRoute>(std::in_place_type<TranscriptRoute>, stdout_is_terminal,
                                                     style.utf8);
}

}  // namespace

// The display route.

void DisplayRoute::flush(Console& console) {
  // Nothing is lost by returning: cells and journal stay in the state, and hold_ended flushes them
  // together.
  if (console.holds > 0) return;
  const TerminalSize now = console.terminal.size();
  const TerminalSize was = renderer_.size();
  // The resize comes before the render, so the bytes are made for the size the terminal has now.
  if (now.rows != was.rows || now.columns != was.columns) renderer_.resize(now);
  const ConsoleChanges changes = take_changes(console.state);
  const std::string bytes = renderer_.render(console.state, changes);
  if (!bytes.empty()) console.terminal.write_stdout(bytes);
}

// The model was already cleared by the free clear_screen; only the sending is left.
void DisplayRoute::clear_screen(Console& console) { flush(console); }

void DisplayRoute::set_text_window(Console& console, int top, int bottom) {
  // The qualifier is needed: inside the class the member of the same name hides the function that
  // works on the state.
  kelvor::set_text_window(console.state, top, bottom);
  flush(console);
}

void DisplayRoute::print(Console& console, std::string_view text, bool line_break) {
  if (line_break) {
    print_line(console.state, text);
  } else {
    print_text(console.state, text);
  }
  flush(console);
}

void DisplayRoute::sound_bell(Console& console) {
  kelvor::sound_bell(console.state);
  flush(console);
}

void DisplayRoute::write_direct(Console& console, std::string_view bytes) {
  kelvor::write_direct(console.state, bytes);
  flush(console);
}

std::string DisplayRoute::name_text(std::string_view name) const { return cp437_of_utf8(name); }

void DisplayRoute::show_passing_line(Console& console, std::string_view text, int foreground) {
  if (passing_) return;
  ConsoleState& state = console.state;
  // Saved before anything is printed, since the text overwrites both the cells and the cursor.
  passing_ = Covered{state.row, state.column, state.foreground, state.background,
                     state.cells[static_cast<std::size_t>(state.row - 1)]};
  // Cutting to the room left keeps the text on the saved row. At column 75 there is room for 80 -
  // 75 + 1 = 6 characters; at column 81, a full row, for none.
  const long room = static_cast<long>(kScreenColumns) - state.column + 1;
  const auto length = static_cast<std::size_t>(std::min<long>(static_cast<long>(text.size()), std::max(room, 0L)));
  set_color(state, foreground, std::nullopt);
  print_text(state, text.substr(0, length));
  flush(console);
}

void DisplayRoute::clear_passing_line(Console& console) {
  if (!passing_) return;
  const Covered covered = *passing_;
  passing_.reset();
  ConsoleState& state = console.state;
  // The whole row goes back by its number, so anything else printed on it since show_passing_line
  // is replaced too.
  state.cells[static_cast<std::size_t>(covered.row - 1)] = covered.cells;
  state.row = covered.row;
  state.column = covered.column;
  set_color(state, covered.foreground, covered.background);
  flush(console);
}

void DisplayRoute::hold_ended(Console& console) { flush(console); }

void DisplayRoute::restore(Console& console) {
  // Written whatever the hold count is, unlike flush.
  const std::string bytes = renderer_.finish(console.state);
  if (!bytes.empty()) console.terminal.write_stdout(bytes);
}

// The standard-output route.

void TranscriptRoute::send(Console& console, std::string_view bytes) {
  if (console.holds > 0) {
    pending_ += bytes;
  } else {
    console.terminal.write_stdout(bytes);
  }
}

void TranscriptRoute::send_pending(Console& console) {
  if (pending_.empty()) return;
  console.terminal.write_stdout(pending_);
  pending_.clear();
}

void TranscriptRoute::append_for_terminal(std::string& out, char c) const {
  append_text_byte_for_terminal(out, static_cast<unsigned char>(c), utf8_);
}

// The window has no effect on a transcript, but bad arguments must raise the same error on both
// routes.
void TranscriptRoute::set_text_window(Console&, int top, int bottom) { check_text_window(top, bottom); }

// Every line break, CR and LF becomes CR LF; the fit rule counts the
// characters of the output line. Other bytes pass unchanged, unless they are
// bound for a terminal.
void TranscriptRoute::print(Console& console, std::string_view text, bool line_break) {
  // Held lines are built where they wait, with no copy of their own.
  std::string unheld;
  const bool held = console.holds > 0;
  std::string& out = held ? pending_ : unheld;
  // The 4 extra bytes cover the two line breaks that may be added, one before the text and one
  // after it.
  out.reserve(out.size() + text.size() + 4);
  // With 70 characters on the line, a text of 10 still fits and one of 11 starts a new line. A
  // text longer than 80 at the start of a line goes out uncut, as a break would gain nothing.
  const long room = static_cast<long>(kScreenColumns) - line_length_;
  if (static_cast<long>(text.size()) > room && line_length_ != 0) {
    out += "\r\n";
    line_length_ = 0;
  }
  // Runs of text between line ends go out in one piece.
  for (std::size_t at = 0; at < text.size();) {
    // CR and LF each end a run by themselves, so "a\r\nb" gives a, two line breaks, then b.
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (to_terminal_) {
      for (char c : text.substr(at, end - at)) append_for_terminal(out, c);
    } else {
      out.append(text.substr(at, end - at));
    }
    // Counts the bytes of the text, not of the output: a byte sent as a multi-byte UTF-8 glyph
    // still adds one.
    line_length_ += static_cast<int>(end - at);
    if (end < text.size()) {
      out += "\r\n";
      line_length_ = 0;
      ++end;
    }
    at = end;
  }
  if (line_break) {
    out += "\r\n";
    line_length_ = 0;
  }
  // Held text is already in pending_; sending it would append the buffer to itself.
  if (!held) send(console, out);
}

void TranscriptRoute::sound_bell(Console& console) { send(console, "\a"); }

void TranscriptRoute::write_direct(Console& console, std::string_view bytes) {
  // Keeps the fit rule of the next print right: after "ab\ncd" the length is 2.
  for (char c : bytes) line_length_ = (c == '\r' || c == '\n') ? 0 : line_length_ + 1;
  send(console, bytes);
}

std::string TranscriptRoute::name_text(std::string_view name) const {
  // On a terminal, print later turns these CP437 bytes into glyphs one by one, so the name must be
  // converted first.
  return to_terminal_ ? cp437_of_utf8(name) : std::string(name);
}

void TranscriptRoute::show_passing_line(Console& console, std::string_view text, int) {
  // Redirected output gets none, and a plain terminal can only take a line
  // back that starts it.
  if (passing_ || !to_terminal_ || line_length_ != 0) return;
  // At most 79 characters, so the last column stays free and the terminal does not wrap; a CR
  // could not return from a wrapped row. line_length_ stays 0, as the line is to be taken back.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), kScreenColumns - 1));
  passing_ = length;
  std::string out;
  for (char c : text.substr(0, static_cast<std::size_t>(length))) append_for_terminal(out, c);
  send(console, out);
}

void TranscriptRoute::clear_passing_line(Console& console) {
  if (!passing_) return;
  // For a passing line of 5 this makes 7 bytes: CR, five blanks over the text, and CR to leave the
  // cursor at the line's start.
  std::string blank(static_cast<std::size_t>(*passing_) + 2, ' ');
  passing_.reset();
  blank.front() = '\r';
  blank.back() = '\r';
  send(console, blank);
}

void TranscriptRoute::hold_ended(Console& console) { send_pending(console); }

// Sends text still waiting if the run ends inside a hold.
void TranscriptRoute::restore(Console& console) { send_pending(console); }

// The console's operations, common part first.

Console::Console(Terminal& t) : terminal(t), style(style_of(t)), route(route_for(t, style)) {
  if (route_of(*this) == OutputRoute::Display) t.prepare_signal_restore(signal_restore_bytes());
}

OutputRoute route_of(const Console& console) {
  return std::holds_alternative<DisplayRoute>(console.route) ? OutputRoute::Display : OutputRoute::StandardOutput;
}

ConsoleHold::ConsoleHold(Console& console) : console_(console) { ++console_.holds; }

ConsoleHold::~ConsoleHold() {
  // Holds nest: an inner one only lowers the count.
  if (--console_.holds > 0) return;
  on_route(console_, [&](auto& route) { route.hold_ended(console_); });
}

// Nothing is sent here; on the display the colour shows through the attribute of cells written
// later.
void set_color(Console& console, std::optional<int> foreground, std::optional<int> background) {
  // Kept on both routes, for the argument checks.
  set_color(console.state, foreground, background);
}

void clear_screen(Console& console) {
  clear_screen(console.state);
  on_route(console, [&](auto& route) { route.clear_screen(console); });
}

void set_text_window(Console& console, int top, int bottom) {
  on_route(console, [&](auto& route) { route.set_text_window(console, top, bottom); });
}

void print_line(Console& console, std::string_view text) {
  on_route(console, [&](auto& route) { route.print(console, text, true); });
}

void print_text(Console& console, std::string_view text) {
  on_route(console, [&](auto& route) { route.print(console, text, false); });
}

void sound_bell(Console& console) {
  on_route(console, [&](auto& route) { route.sound_bell(console); });
}

void write_direct(Console& console, std::string_view bytes) {
  on_route(console, [&](auto& route) { route.write_direct(console, bytes); });
}

std::string name_text(const Console& console, std::string_view name) {
  // Visits directly because on_route takes a Console that is not const.
  return std::visit([&](const auto& route) { return route.name_text(name); }, console.route);
}

void show_passing_line(Console& console, std::string_view text, int foreground) {
  on_route(console, [&](auto& route) { route.show_passing_line(console, text, foreground); });
}

void clear_passing_line(Console& console) {
  on_route(console, [&](auto& route) { route.clear_passing_line(console); });
}

TerminalSize shown_size(Console& console) {
  if (!console.terminal.stdout_is_terminal()) return TerminalSize{kScreenRows, kScreenColumns};
  const TerminalSize size = console.terminal.size();
  // The lower bound of 1 keeps callers from getting an empty screen when the terminal reports 0. A
  // terminal of 30 rows and 60 columns gives 25 by 60 on the display route and 25 by 80 on the
  // plain one.
  const int rows = std::clamp(size.rows, 1, kScreenRows);
  if (route_of(console) == OutputRoute::StandardOutput) return TerminalSize{rows, kScreenColumns};
  return TerminalSize{rows, std::clamp(size.columns, 1, kScreenColumns)};
}

void restore_console(Console& console) {
  on_route(console, [&](auto& route) { route.restore(console); });
}

}  // namespace kelvor

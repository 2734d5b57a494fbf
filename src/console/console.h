#pragma once

// The text console: the operations the screens and the run use. The model
// (console_state.h) is pure data; the console hands its changes to the
// renderer (renderer.h), which turns them into bytes for the terminal.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/console_state.h"
#include "console/renderer.h"
#include "platform/terminal.h"

namespace kelvor {

// Where console text goes, decided once when the console is made.
enum class OutputRoute { Display, StandardOutput };

struct Console;

// The two routes do each console operation below in their own way; the
// console hands every operation to the one it chose.

// The display route: every operation changes the console's model, and the
// renderer sends the terminal what changed, at once or when the outermost
// ConsoleHold ends.
class DisplayRoute {
 public:
  DisplayRoute(TerminalSize size, RenderStyle style) : renderer_(size, style) {}

  void clear_screen(Console& console);
  void set_text_window(Console& console, int top, int bottom);
  void print(Console& console, std::string_view text, bool line_break);
  void sound_bell(Console& console);
  void write_direct(Console& console, std::string_view bytes);
  std::string name_text(std::string_view name) const;
  void show_passing_line(Console& console, std::string_view text, int foreground);
  void clear_passing_line(Console& console);
  void hold_ended(Console& console);
  void restore(Console& console);

 private:
  void flush(Console& console);

  Renderer renderer_;
  // What a passing line covered, to be put back: its row's cells, the
  // cursor and the colour. Empty while none is shown.
  struct Covered {
    int row = 1;
    int column = 1;
    int foreground = 7;
    int background = 0;
    std::array<Cell, kScreenColumns> cells{};
  };
  std::optional<Covered> passing_;
};

// The standard-output route: the texts as a plain transcript, no cursor
// placed and nothing cleared; the model keeps only the colour and the clear.
class TranscriptRoute {
 public:
  TranscriptRoute(bool to_terminal, bool utf8) : to_terminal_(to_terminal), utf8_(utf8) {}

  // The text goes elsewhere, or to a terminal that cannot place a cursor:
  // the screen is not the run's to clear.
  void clear_screen(Console&) {}
  void set_text_window(Console& console, int top, int bottom);
  void print(Console& console, std::string_view text, bool line_break);
  void sound_bell(Console& console);
  void write_direct(Console& console, std::string_view bytes);
  std::string name_text(std::string_view name) const;
  void show_passing_line(Console& console, std::string_view text, int foreground);
  void clear_passing_line(Console& console);
  void hold_ended(Console& console);
  void restore(Console& console);

 private:
  void send(Console& console, std::string_view bytes);
  void send_pending(Console& console);
  void append_for_terminal(std::string& out, char c) const;

  bool to_terminal_;
  bool utf8_;
  // Characters written on the current output line.
  int line_length_ = 0;
  // Bytes held back by a ConsoleHold.
  std::string pending_;
  // The length of the passing line shown; empty while none is.
  std::optional<int> passing_;
};

// The console of one run. The display route is taken when standard output is
// a terminal that can place a cursor (TERM set and not "dumb"); otherwise
// text goes to standard output as a plain transcript.
//
// Colour: none when NO_COLOR is set and not empty, 24-bit when COLORTERM says
// the terminal has it, else the 16 ANSI colours. Glyphs: UTF-8 when the
// locale is UTF-8, else ASCII. A name's bytes never reach a terminal as
// controls: on the plain route to a terminal, bytes 128 to 255 and the
// control bytes other than bell, tab, CR and LF go out as their glyphs (UTF-8
// locale) or '?'. Redirected output keeps every byte as it is.
struct Console {
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Terminal& terminal;
  RenderStyle style;
  ConsoleState state;
  // While above 0 nothing is sent (see ConsoleHold).
  int holds = 0;
  std::variant<DisplayRoute, TranscriptRoute> route;
};

OutputRoute route_of(const Console& console);

// Holds the output back while a screen is built, so it reaches the terminal
// in one write when the outermost hold ends: on the display, rows that scroll
// away within the screen are never sent; on standard output the screen's
// texts go out together, unchanged.
class ConsoleHold {
 public:
  explicit ConsoleHold(Console& console);
  ~ConsoleHold();
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;

 private:
  Console& console_;
};

void set_color(Console& console, std::optional<int> foreground, std::optional<int> background);
void clear_screen(Console& console);
void set_text_window(Console& console, int top, int bottom);
void print_line(Console& console, std::string_view text);
void print_text(Console& console, std::string_view text);
void sound_bell(Console& console);

// The fatal report and the key prompt bypass the console: the bytes go
// straight to standard output from the cursor on, and on the display the
// model follows them so the terminal and the model agree.
//
// Redirected: the bytes are written unchanged (no fit rule, no CR LF
// translation); the output line's length follows them. On the display: the
// model takes them as a terminal would (see write_direct on ConsoleState:
// CR to column 1, LF to column 1 of the next row, scrolling the window at its
// bottom, text wrapping after column 80, 7 the bell) in the current colour,
// and the change is sent at once: the text reaches the terminal as the same
// bytes, CR and LF as the cursor moves they stand for. The report therefore
// shows in the colour last set (cyan after a progress line).
void write_direct(Console& console, std::string_view bytes);

// A name as the console shows it. On a terminal it is text in the locale's
// encoding (UTF-8; on Windows the system's UTF-16 already made UTF-8) shown
// as the display's glyph of each character, '?' where the set has none;
// redirected output keeps every byte as it is.
std::string name_text(const Console& console, std::string_view name);

// A line of its own that goes again (a wait, say): shown on a terminal from
// the cursor on in `foreground`, cut at the right edge, then taken away by
// clear_passing_line, which puts back what the row held, the cursor and the
// colour. Redirected output gets neither; one is shown at a time.
void show_passing_line(Console& console, std::string_view text, int foreground);
void clear_passing_line(Console& console);

// How much of the 80x25 screen the user sees at once: on the display route
// the rows and columns of it that fit the terminal (see renderer.h); on the
// plain route to a terminal, which wraps long lines itself, its rows (25 at
// most) and all 80 columns; redirected, the whole screen.
TerminalSize shown_size(Console& console);

// End of the run: colour reset, scroll region restored, cursor left right
// after the last character written. Nothing is cleared.
void restore_console(Console& console);

}  // namespace kelvor

// Plays the console's screens on the real terminal it runs in, then writes
// its own model of the screen to a file, so a test can set the two side by
// side.
//
//   console_driver SCENARIO [--prefill] [--inherit] [--keys FILE] [--dump FILE] [--done FILE]
//
// SCENARIO: run, usage, report, names. --prefill first fills the whole
// terminal with '.', to show that a clear removes it. --inherit then leaves
// what an untidy earlier program might: a scroll region of rows 3 to 12,
// insert mode, origin mode, autowrap off, a hidden cursor, red on red. --keys holds the
// signals and the keyboard as a run does (Ctrl-C is noted, not obeyed), creates FILE once the progress lines are shown and
// waits (five seconds at most) for FILE.go before it goes on, so keys can be
// typed in the middle; FILE.go's line names the last bytes typed ("\e" for
// ESC), and the driver takes what is typed until they have come. A report
// scenario then also waits for its key.
// --done creates FILE when everything is written and then waits (a minute at
// most) to be killed, so the screen stays as the run left it.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/screens.h"
#include "platform/posix_process.h"
#include "platform/posix_terminal.h"
#include "run/run_hold.h"

namespace {

using namespace kelvor;

void prefill(Terminal& terminal) {
  const TerminalSize size = terminal.size();
  std::string out = "\x1b[0m";
  for (int r = 1; r <= size.rows; ++r) {
    out += "\x1b[" + std::to_string(r) + "H";
    out += std::string(static_cast<std::size_t>(size.columns), '.');
  }
  terminal.write_stdout(out);
}

// "\e" in a line of FILE.go stands for ESC.
std::string unescape(const std::string& line) {
  std::string bytes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'e') {
      bytes.push_back('\x1b');
      ++i;
    } else {
      bytes.push_back(line[i]);
    }
  }
  return bytes;
}

// Where keys may be typed in the middle of a run; empty: nowhere.
std::string g_keys_path;

void pause_for_keys() {
  if (g_keys_path.empty()) return;
  std::ofstream(g_keys_path) << "ready\n";
  const std::string go = g_keys_path + ".go";
  for (int i = 0; i < 500 && !std::filesystem::exists(go); ++i) ::usleep(10 * 1000);
  // FILE.go names the last bytes typed. The kernel hands typed bytes to the
  // terminal a moment after tmux writes them; had they come after the hold
  // ends, they would echo and Ctrl-C would end the run. So take what is
  // typed until those bytes have come, ten seconds at most.
  std::string last;
  std::getline(std::ifstream(go), last);
  last = unescape(last);
  std::string taken;
  for (int i = 0; i < 100 && !last.empty() && !taken.ends_with(last); ++i) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) taken.append(buffer, static_cast<std::size_t>(n));
  }
  if (!taken.ends_with(last)) std::fprintf(stderr, "console_driver: the keys typed never came\n");
}

void complete_run(Console& console, std::string_view input, std::string_view output) {
  show_banner(console);
  show_opening_input(console, input);
  show_opening_output(console, output);
  show_filtering(console);
  pause_for_keys();
  show_closing_file(console, input);
  show_closing_file(console, output);
  show_done(console);
}

bool play(Console& console, const std::string& scenario) {
  clear_screen(console);
  if (scenario == "run") {
    complete_run(console, "SCREEN.BAK", "SCREEN.ANS");
  } else if (scenario == "usage") {
    show_usage(console);
  } else if (scenario == "report") {
    show_banner(console);
    show_opening_input(console, "SCREEN.BAK");
    show_opening_output(console, "SCREEN.ANS");
    show_filtering(console);
    pause_for_keys();
    write_direct(console, "\r\nOut of string space in module KELVOR   at the body scan\r\n");
    write_direct(console, "\r\nHit any key to return to system");
    if (!g_keys_path.empty()) console.terminal.wait_for_key();
    write_direct(console, "\r\n");
  } else if (scenario == "names") {
    // Names with every kind of byte the console shows as a glyph, and one
    // long enough to take two rows.
    std::string odd = "ODD";
    for (int b : {1, 2, 3, 4, 5, 6, 8, 14, 15, 16, 20, 21, 24, 25, 26, 27, 127, 0x9B, 0xB0, 0xDB, 0xFF, 0}) {
      odd.push_back(static_cast<char>(b));
    }
    odd += ".ANS";
    const std::string long_name = std::string(70, 'L') + ".ANS";
    std::string high;
    for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
    show_banner(console);
    show_opening_input(console, odd);
    show_opening_output(console, long_name);
    print_line(console, high);
    set_color(console, 30, std::nullopt);  // blinking yellow
    print_line(console, "BLINK\tTAB");
    set_color(console, 3, 0);
    show_closing_file(console, long_name);
  } else {
    return false;
  }
  restore_console(console);
  return true;
}

std::string hex(std::uint8_t v) {
  const char* digits = "0123456789ABCDEF";
  return {digits[v >> 4], digits[v & 15]};
}

void dump(const ConsoleState& state, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "cursor " << state.row << ' ' << state.column << '\n';
  out << "window " << state.window.top << ' ' << state.window.bottom << '\n';
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string bytes, attributes;
    for (int c = 1; c <= kScreenColumns; ++c) {
      bytes += hex(state.at(r, c).byte);
      attributes += hex(state.at(r, c).attribute);
    }
    out << bytes << ' ' << attributes << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_driver run|usage|report|names [--prefill] [--inherit] [--keys FILE] [--dump FILE] [--done FILE]\n");
    return 2;
  }
  const std::string scenario = argv[1];
  bool fill = false;
  bool inherit = false;
  std::string dump_path, done_path;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--prefill") == 0) {
      fill = true;
    } else if (std::strcmp(argv[i], "--inherit") == 0) {
      inherit = true;
    } else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
      g_keys_path = argv[++i];
    } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump_path = argv[++i];
    } else if (std::strcmp(argv[i], "--done") == 0 && i + 1 < argc) {
      done_path = argv[++i];
    }
  }

  PosixProcess process(argc, argv);
  PosixTerminal terminal;
  if (fill) prefill(terminal);
  if (inherit) terminal.write_stdout("\x1b[3;12r\x1b[4h\x1b[?6h\x1b[?7l\x1b[?25l\x1b[31;41m");
  std::optional<RunHold> hold;
  if (!g_keys_path.empty()) hold.emplace(process, terminal);
  Console console(terminal);
  if (!play(console, scenario)) {
    std::fprintf(stderr, "console_driver: unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  if (hold) hold->hand_back();
  if (!dump_path.empty()) dump(console.state, dump_path);
  if (!done_path.empty()) {
    std::ofstream(done_path) << "done\n";
    ::sleep(60);
  }
  return 0;
}

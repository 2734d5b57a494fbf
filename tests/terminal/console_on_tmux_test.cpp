// The console on a real terminal: console_driver plays a scenario inside a
// detached tmux session of a given size, on a terminal it first filled with
// '.', and the screen tmux holds (glyphs, colours, cursor) must match the
// driver's own model cell by cell. The 80x25 screen sits top-left and
// everything else must be blank; a terminal with fewer rows shows the rows
// up to the cursor's, as many as fit. A machine without tmux fails here:
// this is the only check on a real terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_state.h"
#include "console/cp437.h"
#include "testing/vt_screen.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct CommandResult {
  int status = -1;
  std::string output;
};

// Every command is bounded by timeout(1), so a stuck tmux cannot hang CI.
CommandResult run_command(const std::string& command) {
  CommandResult result;
  const std::string bounded = "timeout 20 " + command + " 2>&1";
  FILE* pipe = ::popen(bounded.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// What the model says: bytes and attributes per cell, the cursor.
struct ModelDump {
  int row = 0;
  int column = 0;
  std::vector<std::vector<Cell>> cells;
};

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

ModelDump read_dump(const fs::path& path) {
  ModelDump dump;
  std::ifstream in(path);
  std::string word;
  int top = 0, bottom = 0;
  in >> word >> dump.row >> dump.column >> word >> top >> bottom;
  for (int r = 0; r < kScreenRows; ++r) {
    std::string bytes, attributes;
    in >> bytes >> attributes;
    std::vector<Cell> row;
    for (int c = 0; c < kScreenColumns && bytes.size() == 160 && attributes.size() == 160; ++c) {
      row.push_back(Cell{static_cast<std::uint8_t>(hex_value(bytes[2 * c]) * 16 + hex_value(bytes[2 * c + 1])),
                         static_cast<Attribute>(hex_value(attributes[2 * c]) * 16 + hex_value(attributes[2 * c + 1]))});
    }
    dump.cells.push_back(row);
  }
  return dump;
}

// One cell as tmux reports it: the glyph and the SGR colour codes in effect
// ("" for the terminal's default).
using SeenCell = VtScreen::Seen;
using SeenScreen = std::vector<std::vector<SeenCell>>;

// tmux's capture with -e: each row's glyphs with the changes of colour only,
// from one line into the next too. The tests' terminal takes each row after
// placing the cursor at its start, so a row as wide as the pane never wraps.
SeenScreen parse_capture(const std::string& text, int rows, int columns) {
  VtScreen vt(rows, columns, VtScreen::Options{false, " "});
  std::stringstream lines(text);
  std::string line;
  for (int r = 1; r <= rows && std::getline(lines, line); ++r) {
    vt.feed("\x1b[" + std::to_string(r) + "H");
    vt.feed(line);
  }
  EXPECT_EQ(vt.errors, 0) << "tmux's capture holds a control the tests' terminal does not know";
  SeenScreen screen(static_cast<std::size_t>(rows), std::vector<SeenCell>(static_cast<std::size_t>(columns)));
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) screen[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = vt.at(r, c);
  }
  return screen;
}

enum class Colours { Palette, TrueColor, None };

std::string expected_foreground(Attribute a, Colours colours) {
  static const char* rgb[16] = {"0;0;0",      "0;0;170",    "0;170;0",     "0;170;170",
                                "170;0;0",    "170;0;170",  "170;85;0",    "170;170;170",
                                "85;85;85",   "85;85;255",  "85;255;85",   "85;255;255",
                                "255;85;85",  "255;85;255", "255;255;85",  "255;255;255"};
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = attribute_foreground(a);
  if (colours == Colours::None) return "";
  if (colours == Colours::TrueColor) return std::string("38;2;") + rgb[fg];
  return std::to_string((fg < 8 ? 30 : 90) + ansi[fg & 7]);
}

std::string expected_background(Attribute a, Colours colours) {
  static const char* rgb[8] = {"0;0;0", "0;0;170", "0;170;0", "0;170;170", "170;0;0", "170;0;170", "170;85;0",
                               "170;170;170"};
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int bg = attribute_background(a);
  if (colours == Colours::None) return "";
  if (colours == Colours::TrueColor) return std::string("48;2;") + rgb[bg];
  return std::to_string(40 + ansi[bg]);
}

struct Case {
  const char* name;
  const char* scenario;
  int columns;
  int rows;
  Colours colours = Colours::Palette;
  // The driver's locale; not UTF-8 means ASCII glyphs.
  const char* locale = "C.UTF-8";
  const char* options = "";
  // Keys typed in the middle of the run and to answer the prompt.
  bool keys = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TerminalScreens : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    if (!socket_.empty()) run_command("env -u TMUX tmux -L " + socket_ + " kill-server");
    if (!scratch_.empty()) fs::remove_all(scratch_);
  }

  std::string tmux(const std::string& arguments) {
    return "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket_ + " " + arguments;
  }

  std::string socket_;
  fs::path scratch_;
};

TEST_P(TerminalScreens, MatchesTheModel) {
  const Case& c = GetParam();
  ASSERT_EQ(run_command("tmux -V").status, 0) << "tmux is needed for the real-terminal tests";

  char pattern[] = "/tmp/kelvor-terminal-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  scratch_ = pattern;
  socket_ = "kelvor-" + std::to_string(::getpid()) + "-" + c.name;
  const fs::path config = scratch_ / "tmux.conf";
  const fs::path dump_path = scratch_ / "model";
  const fs::path done_path = scratch_ / "done";
  std::ofstream(config) << "set -g status off\n";

  const fs::path keys_path = scratch_ / "keys";
  // Quoted for the pane's shell: the build folder's path may hold blanks.
  const std::string driver = "\"" + std::string(CONSOLE_DRIVER) + "\" " + c.scenario + " --prefill " + c.options +
                             (c.keys ? " --keys " + keys_path.string() : "") + " --dump " + dump_path.string() +
                             " --done " + done_path.string();
  // env takes its -u options before any assignment.
  std::string environment = "-u COLORTERM -u NO_COLOR";
  if (c.colours == Colours::TrueColor) environment += " COLORTERM=truecolor";
  if (c.colours == Colours::None) environment += " NO_COLOR=1";
  environment += std::string(" LC_ALL=") + c.locale;
  const CommandResult started =
      run_command(tmux("-f " + config.string() + " new-session -d -x " + std::to_string(c.columns) + " -y " +
                       std::to_string(c.rows) + " -s k 'env " + environment + " " + driver + "'"));
  ASSERT_EQ(started.status, 0) << started.output;

  if (c.keys) {
    // In the middle of the run: letters, Enter, and the keys that would
    // interrupt, quit or suspend a program in the terminal's usual mode.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(keys_path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(keys_path)) << "the driver never reached the middle of the run";
    run_command(tmux("send-keys -t k abc Enter C-c C-z 'C-\\' Escape '[A'"));
    // The Up arrow, typed last: the driver goes on once it has come through.
    // Written whole before the driver can see the name.
    std::ofstream(keys_path.string() + ".part") << "\\e[A\n";
    fs::rename(keys_path.string() + ".part", keys_path.string() + ".go");
    if (std::string(c.scenario) == "report") {
      // The key wait turns flow control off too: only then does a key count.
      const std::string tty = run_command(tmux("display -p -t k '#{pane_tty}'")).output;
      bool waiting = false;
      deadline = std::chrono::steady_clock::now() + 10s;
      while (!waiting && std::chrono::steady_clock::now() < deadline) {
        waiting = run_command("stty -F " + tty.substr(0, tty.find('\n')) + " -a").output.find("-ixon") !=
                  std::string::npos;
        if (!waiting) std::this_thread::sleep_for(20ms);
      }
      ASSERT_TRUE(waiting) << "the key wait never began";
      run_command(tmux("send-keys -t k x 'pasted line' Enter"));
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!fs::exists(done_path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(done_path)) << "the driver did not finish in time";

  // tmux may still be reading the last bytes: take the screen once it holds still.
  std::string capture, cursor;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::this_thread::sleep_for(50ms);
    const std::string again = run_command(tmux("capture-pane -p -e -N -t k")).output;
    const std::string again_cursor =
        run_command(tmux("display -p -t k '#{cursor_x} #{cursor_y} #{cursor_flag}'")).output;
    if (again == capture && again_cursor == cursor) break;
    capture = again;
    cursor = again_cursor;
  }

  const ModelDump model = read_dump(dump_path);
  ASSERT_EQ(model.cells.size(), static_cast<std::size_t>(kScreenRows));
  ASSERT_EQ(model.cells[0].size(), static_cast<std::size_t>(kScreenColumns)) << "unreadable model dump";
  const SeenScreen seen = parse_capture(capture, c.rows, c.columns);
  const bool utf8 = std::string(c.locale).find("UTF-8") != std::string::npos;
  // The model row on the terminal's first row.
  const int shown_rows = std::min(c.rows, kScreenRows);
  const int top = model.row <= shown_rows ? 1 : model.row - shown_rows + 1;

  int mismatches = 0;
  for (int r = 1; r <= c.rows; ++r) {
    for (int col = 1; col <= c.columns; ++col) {
      const SeenCell& s = seen[r - 1][col - 1];
      const std::string where = "row " + std::to_string(r) + " column " + std::to_string(col);
      const int model_row = top + r - 1;
      if (model_row > kScreenRows || col > kScreenColumns) {
        if (s.glyph != " " || !s.foreground.empty() ||
            !(s.background.empty() || s.background == expected_background(0x07, c.colours))) {
          ADD_FAILURE() << where << " lies outside the screen and shows '" << s.glyph << "' on " << s.background;
          ++mismatches;
        }
        continue;
      }
      const Cell& m = model.cells[model_row - 1][col - 1];
      if (m.byte == ' ' || m.byte == 0) {
        // tmux does not report the colour of erased cells; a blank it does
        // report must have the model's background.
        const bool ok = s.glyph == " " && (s.background.empty() ||
                                           s.background == expected_background(m.attribute, c.colours));
        if (!ok) {
          ADD_FAILURE() << where << ": expected a blank, tmux shows '" << s.glyph << "' on " << s.background;
          ++mismatches;
        }
        continue;
      }
      const std::string glyph = utf8 ? std::string(cp437_glyph(m.byte)) : std::string(1, cp437_ascii(m.byte));
      const std::string fg = expected_foreground(m.attribute, c.colours);
      const std::string bg = expected_background(m.attribute, c.colours);
      const bool blink = attribute_blinks(m.attribute);
      if (s.glyph != glyph || s.foreground != fg || s.background != bg || s.blink != blink) {
        ADD_FAILURE() << where << ": model '" << glyph << "' fg " << fg << " bg " << bg << (blink ? " blink" : "")
                      << ", tmux '" << s.glyph << "' fg " << s.foreground << " bg " << s.background
                      << (s.blink ? " blink" : "");
        ++mismatches;
      }
      if (mismatches > 20) FAIL() << "too many differences";
    }
  }

  // tmux counts from 0 and reports the deferred wrap after the last column
  // as one past it, which is the model's column 81.
  const int want_row = model.row - top;
  const int want_column = model.column <= kScreenColumns ? std::min(model.column, c.columns) - 1
                          : c.columns >= kScreenColumns  ? kScreenColumns
                                                         : c.columns - 1;
  EXPECT_EQ(cursor, std::to_string(want_column) + " " + std::to_string(want_row) + " 1\n") << "column, row, shown";
}

INSTANTIATE_TEST_SUITE_P(
    Tmux, TerminalScreens,
    ::testing::Values(Case{"run_80x25", "run", 80, 25}, Case{"run_100x30", "run", 100, 30},
                      Case{"run_60x20", "run", 60, 20}, Case{"run_80x20", "run", 80, 20},
                      Case{"run_40x10", "run", 40, 10}, Case{"run_truecolor", "run", 80, 25, Colours::TrueColor},
                      Case{"run_no_color", "run", 100, 30, Colours::None},
                      Case{"run_inherited", "run", 80, 25, Colours::Palette, "C.UTF-8", "--inherit"},
                      Case{"run_keys", "run", 80, 25, Colours::Palette, "C.UTF-8", "", true},
                      Case{"usage_80x25", "usage", 80, 25}, Case{"usage_60x20", "usage", 60, 20},
                      Case{"report_80x25", "report", 80, 25}, Case{"report_100x30", "report", 100, 30},
                      Case{"report_80x20", "report", 80, 20},
                      Case{"report_keys_80x20", "report", 80, 20, Colours::Palette, "C.UTF-8", "", true},
                      Case{"names_80x25", "names", 80, 25}, Case{"names_100x30", "names", 100, 30},
                      Case{"names_60x20", "names", 60, 20}, Case{"names_truecolor", "names", 80, 25, Colours::TrueColor},
                      Case{"names_ascii", "names", 80, 25, Colours::Palette, "C"},
                      Case{"names_latin1", "names", 80, 25, Colours::Palette, "de_DE.ISO-8859-1"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor

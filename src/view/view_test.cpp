// The view of named files through a real file system: what reaches the
// terminal on each kind of terminal, redirected, and that nothing on disk is
// ever asked to change.

#include "view/view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/pager.h"
#include "platform/real_platform.h"
#include "testing/sauce_record.h"
#include "testing/faulty_file_system.h"
#include "testing/recording_terminal.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

// The visible text of the output: escape sequences removed, lines at CR LF.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b') {
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E && bytes[i] != '[')) ++i;
      continue;
    }
    if (bytes.compare(i, 2, "\r\n") == 0) {
      lines.push_back(line);
      line.clear();
      ++i;
      continue;
    }
    line += bytes[i];
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The raw lines of the output, split at CR LF.
std::vector<std::string> raw_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
    lines.push_back(bytes.substr(from, at - from));
    from = at + 2;
  }
  if (from < bytes.size()) lines.push_back(bytes.substr(from));
  return lines;
}

// Our own dim lines (dark grey on black) and the rest, escapes removed.
bool is_own_line(const std::string& raw) {
  const std::string dim = "\x1b[0;90;40m";
  return raw.compare(0, dim.size(), dim) == 0 || raw.compare(0, 4 + dim.size(), "\x1b[0m" + dim) == 0;
}

std::vector<std::string> own_lines(const std::string& bytes) {
  std::vector<std::string> own;
  for (const std::string& raw : raw_lines(bytes)) {
    if (is_own_line(raw)) own.push_back(lines_of(raw).front());
  }
  return own;
}

// Our own lines with each broken one joined again.
std::vector<std::string> joined_own_lines(const std::string& bytes) {
  std::vector<std::string> joined;
  for (const std::string& line : own_lines(bytes)) {
    if (!joined.empty() && line.rfind("   ", 0) == 0) {
      joined.back() += " " + line.substr(3);
    } else {
      joined.push_back(line);
    }
  }
  return joined;
}

std::vector<std::string> picture_lines(const std::string& bytes) {
  std::vector<std::string> picture;
  for (const std::string& raw : raw_lines(bytes)) {
    if (is_own_line(raw)) continue;
    const std::vector<std::string> text = lines_of(raw);
    picture.push_back(text.empty() ? std::string() : text.front());
  }
  if (!picture.empty() && picture.back().empty()) picture.pop_back();  // the last reset
  return picture;
}

// Two rows: a box corner and a line in colour, then the pause at the end.
const std::string kScreen = "\x1b[1;33;44m\xc9\xcd\xbb\x1b[0m\r\nplain\x1b[31m red\r\n\x13\x10";

class View : public ::testing::Test {
 protected:
  View() {
    dir.write("MENU.ANS", kScreen);
    terminal.variables["TERM"] = "xterm";
  }
  int view(std::vector<std::string> names) { return view_screens(fs, terminal, names); }
  std::string path(const std::string& name) { return dir / name; }

  ScratchFolder dir;
  RealFileSystem real;
  FaultyFileSystem fs{real};
  RecordingTerminal terminal;
};

TEST_F(View, ShowsEachRowThenThePauseLineAndChangesNothing) {
  ASSERT_EQ(view({path("MENU.ANS")}), 0);
  const std::vector<std::string> lines = picture_lines(terminal.stdout_bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "╔═╗" + std::string(77, ' '));
  EXPECT_EQ(lines[1], "plain red" + std::string(71, ' '));
  const std::vector<std::string> own = own_lines(terminal.stdout_bytes);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0], "-- " + path("MENU.ANS") + ": no SAUCE record --");
  EXPECT_NE(own[1].find("board waits for a key"), std::string::npos);
  // Bright yellow on blue, the colours reset at the end.
  EXPECT_NE(terminal.stdout_bytes.find("\x1b[0;93;44m╔"), std::string::npos);
  EXPECT_EQ(terminal.stdout_bytes.rfind("\x1b["), terminal.stdout_bytes.rfind("\x1b[0m"));

  // One read-only open, closed again; nothing written, renamed, removed or locked.
  ASSERT_EQ(fs.open_requests().size(), 1u);
  EXPECT_EQ(fs.open_requests()[0].access, FileAccess::Read);
  EXPECT_FALSE(fs.open_requests()[0].create_new);
  EXPECT_EQ(fs.calls(FsOp::Close), 1);
  for (FsOp op : {FsOp::Write, FsOp::Rename, FsOp::Remove, FsOp::LockFolder, FsOp::ChangeOwner,
                  FsOp::ChangePermissions}) {
    EXPECT_EQ(fs.calls(op), 0) << fs_op_name(op);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"MENU.ANS"});
  EXPECT_EQ(dir.read("MENU.ANS"), kScreen);
}

TEST_F(View, StopsAtTheFirstCtrlZ) {
  dir.write("SAUCE.ANS", "shown\x1aSAUCE00 title");
  ASSERT_EQ(view({path("SAUCE.ANS")}), 0);
  EXPECT_EQ(picture_lines(terminal.stdout_bytes), std::vector<std::string>{"shown" + std::string(75, ' ')});
}

TEST_F(View, FindsTheNameInAnyLetterCase) {
  EXPECT_EQ(view({path("menu.ans")}), 0);
  EXPECT_EQ(picture_lines(terminal.stdout_bytes).size(), 2u);
}

// Redirected, the bytes a UTF-8 terminal of 80 columns gets, whatever the
// locale and the terminal's width.
TEST_F(View, RedirectedGetsWhatAUtf8TerminalGets) {
  ASSERT_EQ(view({path("MENU.ANS")}), 0);
  const std::string on_terminal = terminal.stdout_bytes;

  RecordingTerminal redirected;
  redirected.stdout_tty = false;
  redirected.utf8 = false;
  redirected.terminal_size = TerminalSize{25, 20};
  ASSERT_EQ(view_screens(fs, redirected, {path("MENU.ANS")}), 0);
  EXPECT_EQ(redirected.stdout_bytes, on_terminal);
  EXPECT_EQ(redirected.takes, 0);  // a pager on the terminal is left alone
}

// The terminal is held only to make it show what it cannot as found (a
// Windows console's controls and UTF-8), and always given back.
TEST_F(View, HoldsTheTerminalOnlyWhereItCannotShowThePicture) {
  ASSERT_EQ(view({path("MENU.ANS")}), 0);
  EXPECT_EQ(terminal.takes, 0);
  for (const char* term : {"xterm", "dumb"}) {
    RecordingTerminal lacking;
    lacking.variables["TERM"] = term;
    lacking.utf8 = std::string(term) == "dumb";
    ASSERT_EQ(view_screens(fs, lacking, {path("MENU.ANS"), path("GONE.ANS")}), 1);
    EXPECT_EQ(lacking.takes, 1) << term;
    EXPECT_EQ(lacking.releases, 1) << term;
  }
}

TEST_F(View, RowsAreClippedOnANarrowTerminal) {
  terminal.terminal_size = TerminalSize{10, 6};
  ASSERT_EQ(view({path("MENU.ANS")}), 0);
  EXPECT_EQ(picture_lines(terminal.stdout_bytes), (std::vector<std::string>{"╔═╗   ", "plain "}));
  // Our own lines are broken at blanks rather than clipped, but for a word
  // too long for the width.
  const std::vector<std::string> own = own_lines(terminal.stdout_bytes);
  ASSERT_GE(own.size(), 3u);
  EXPECT_EQ(own.front(), "--");
  EXPECT_EQ(own.back(), "-- her");
}

TEST_F(View, FollowsTheConsolesColourAndLocaleRules) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> variables;
    bool utf8;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"palette", {{"TERM", "xterm"}}, true, "\x1b[0;31;40mred", "38;2;"},
      {"truecolor", {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, true, "\x1b[0;38;2;170;0;0;48;2;0;0;0mred",
       ";31;"},
      {"no colour", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, "plain red", ";3"},
      {"ascii", {{"TERM", "xterm"}}, false, "+=+", "\xe2"},
      {"dumb", {{"TERM", "dumb"}}, true, "╔═╗", "\x1b"},
  };
  for (const Case& c : cases) {
    RecordingTerminal t;
    t.variables = c.variables;
    t.utf8 = c.utf8;
    ASSERT_EQ(view_screens(fs, t, {path("MENU.ANS")}), 0) << c.label;
    EXPECT_NE(t.stdout_bytes.find(c.present), std::string::npos) << c.label;
    EXPECT_EQ(t.stdout_bytes.find(c.absent), std::string::npos) << c.label;
  }
}

TEST_F(View, MissingRefusedAndSeveralNames) {
  terminal.stderr_tty = false;  // standard error elsewhere: it gets the failures too
  dir.make_folder("ART");
  dir.write("BYE.ANS", "bye");
  const int status = view({path("MENU.ANS"), path("GONE.ANS"), path("ART"), path("BYE.ANS")});
  EXPECT_EQ(status, 1);
  const std::vector<std::string> lines = lines_of(terminal.stdout_bytes);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "-- " + path("MENU.ANS") + ": no SAUCE record --");
  EXPECT_EQ(lines[4], path("GONE.ANS") + " NOT FOUND!");
  EXPECT_EQ(lines[5], path("ART") + ": Path/File access error");
  EXPECT_EQ(lines[6], "-- " + path("BYE.ANS") + ": no SAUCE record --");
  EXPECT_EQ(lines[7], "bye" + std::string(77, ' '));
  // Each screen not shown also has its line on standard error.
  EXPECT_EQ(terminal.stderr_bytes, "kelvor: " + path("GONE.ANS") + ": not found\nkelvor: " + path("ART") +
                                       ": Path/File access error\n");
  EXPECT_EQ(view({path("BYE.ANS")}), 0);
  // On the one terminal, the picture's own lines are enough.
  RecordingTerminal one;
  EXPECT_EQ(view_screens(fs, one, {path("GONE.ANS")}), 1);
  EXPECT_EQ(one.stderr_bytes, "");
}

TEST_F(View, AnEmptyFileIsAnEmptyPicture) {
  dir.write("EMPTY.ANS", "");
  EXPECT_EQ(view({path("EMPTY.ANS")}), 0);
  EXPECT_EQ(picture_lines(terminal.stdout_bytes), std::vector<std::string>{});
  EXPECT_EQ(own_lines(terminal.stdout_bytes), std::vector<std::string>{"-- " + path("EMPTY.ANS") + ": no SAUCE record --"});
  EXPECT_EQ(dir.read("EMPTY.ANS"), "");  // never deleted, as a conversion's probe would
}

TEST_F(View, AFailedReadIsReportedNotShown) {
  fs.fail(FsOp::Read, 1, EIO);
  EXPECT_EQ(view({path("MENU.ANS")}), 1);
  EXPECT_EQ(lines_of(terminal.stdout_bytes), std::vector<std::string>{path("MENU.ANS") + ": Device I/O error"});
  EXPECT_EQ(fs.calls(FsOp::Close), 1);
}

TEST_F(View, ANameNeverSendsTheTerminalAControl) {
  EXPECT_EQ(view({path("A\x1b[2JB")}), 1);
  EXPECT_EQ(terminal.stdout_bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(terminal.stdout_bytes.find("A←[2JB: Bad file name"), std::string::npos);
}

// The screen's own line: what its SAUCE record says, wide art named as such
// and drawn as 80 columns; the sequences not obeyed counted after it.
TEST_F(View, NamesTheScreenItsSauceAndTheSequencesNotObeyed) {
  SauceFields fields;
  fields.title = "Harbour";
  fields.author = "an artist";
  fields.group = "a group";
  fields.width = 132;
  fields.lines = 40;
  fields.flags = 1;
  dir.write("WIDE.ANS", "\x1b[?7l" + std::string(100, 'w') + "\x1b[=5h\r\n\x1a" + sauce_record(fields));
  ASSERT_EQ(view({path("WIDE.ANS")}), 0);
  const std::vector<std::string> own = joined_own_lines(terminal.stdout_bytes);
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0], "-- " + path("WIDE.ANS") +
                        ": \"Harbour\" by an artist of a group; 2026-12-24, 132x40 characters, drawn as callers "
                        "see it, 80 wide, iCE colours, font IBM VGA --");
  EXPECT_EQ(own[1], "-- 2 sequences a caller's terminal would not obey, the first ESC[?7l --");
  EXPECT_EQ(picture_lines(terminal.stdout_bytes), (std::vector<std::string>{std::string(80, 'w'),
                                                                            std::string(20, 'w') + std::string(60, ' ')}));
}

// A heart inside the art keeps its cell; 24-bit colour is drawn as it is or
// as its nearest palette colour; the blink bit blinks, or with --ice gives
// the bright background the artist meant.
TEST_F(View, DrawsHeartsTrueColourAndIceColours) {
  dir.write("ART.ANS", "\x1b[0m\x0c\x02" "a\x03" "b\x1b[1;200;100;50tT\x1b[0m\x1b[5;44mI");
  struct Case {
    const char* label;
    const char* colorterm;
    bool ice;
    std::vector<std::string> present;
  };
  const Case cases[] = {
      {"palette", "", false, {"a♥b", "\x1b[0;33;40mT", "\x1b[0;37;44;5mI"}},
      {"truecolor", "truecolor", false, {"\x1b[0;38;2;200;100;50;48;2;0;0;0mT", "48;2;0;0;170;5mI"}},
      {"24bit, iCE", "24bit", true, {"\x1b[0;38;2;200;100;50;", "\x1b[0;38;2;170;170;170;48;2;85;85;255mI"}},
      {"palette, iCE", "", true, {"\x1b[0;37;104mI"}},
  };
  for (const Case& c : cases) {
    RecordingTerminal t;
    if (c.colorterm[0] != '\0') t.variables["COLORTERM"] = c.colorterm;
    ViewOptions options;
    options.ice = c.ice;
    ASSERT_EQ(view_screens(fs, t, {path("ART.ANS")}, options), 0) << c.label;
    for (const std::string& wanted : c.present) {
      EXPECT_NE(t.stdout_bytes.find(wanted), std::string::npos) << c.label << ": " << testing::PrintToString(wanted);
    }
    if (c.ice) {
      EXPECT_EQ(t.stdout_bytes.find(";5m"), std::string::npos) << c.label;
    }
  }
}

// A pager that records what it was handed.
class RecordingPager : public Pager {
 public:
  bool can_start = true;
  std::vector<std::string> commands;
  std::string bytes;
  int finishes = 0;
  bool start(const std::string& command) override {
    commands.push_back(command);
    return can_start;
  }
  bool write(std::string_view more) override {
    bytes.append(more);
    return true;
  }
  void finish() override { ++finishes; }
};

// Taller than the terminal and on it: through $PAGER, else less -R. A pipe,
// a short picture or no pager given: straight out.
TEST_F(View, PagesOnlyWhatIsTallerThanTheTerminalOnIt) {
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += "row " + std::to_string(i) + "\r\n";
  dir.write("TALL.ANS", tall);
  struct Case {
    const char* label;
    bool tty;
    int rows;
    const char* pager_variable;
    bool can_start;
    const char* command;  // the pager started, or none
  };
  const Case cases[] = {
      {"tall on a terminal", true, 25, "", true, "less -R"},
      {"PAGER set", true, 25, "fake-pager --flag", true, "fake-pager --flag"},
      {"redirected", false, 25, "", true, nullptr},
      {"short enough", true, 60, "", true, nullptr},
      {"pager cannot start", true, 25, "", false, "less -R"},
  };
  for (const Case& c : cases) {
    RecordingTerminal t;
    t.stdout_tty = c.tty;
    t.terminal_size = TerminalSize{c.rows, 80};
    if (c.pager_variable[0] != '\0') t.variables["PAGER"] = c.pager_variable;
    RecordingPager pager;
    pager.can_start = c.can_start;
    ViewOptions options;
    options.pager = &pager;
    ASSERT_EQ(view_screens(fs, t, {path("TALL.ANS")}, options), 0) << c.label;
    const bool paged = c.command != nullptr && c.can_start;
    EXPECT_EQ(pager.commands, c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{}) << c.label;
    EXPECT_EQ(pager.finishes, paged ? 1 : 0) << c.label;
    // All of it went one way, nothing lost.
    const std::string& out = paged ? pager.bytes : t.stdout_bytes;
    EXPECT_EQ(picture_lines(out).size(), 40u) << c.label;
    EXPECT_EQ(paged ? t.stdout_bytes : pager.bytes, "") << c.label;
  }
}

TEST_F(View, NoNameIsAUsageError) {
  EXPECT_EQ(view({}), 2);
  EXPECT_NE(terminal.stdout_bytes.find("kelvor --view"), std::string::npos);
}

}  // namespace
}  // namespace kelvor

// Command lines as scripts, cron and find -exec write them: the names as
// given in every line, options read as GNU tools read them, patterns the
// shell left alone, the quiet mode's transcript, and an interrupt that stops
// a batch between two screens.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "e2e_support.h"
#include "platform/posix_file_system.h"

namespace kelvor::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kMenu = "menu \x1b[D\r\n";
const std::string kMenuDisplay = "\x1b[0m\x0c\x02menu";

// One folder for every case: screens in several letter cases, a file whose
// name is an option, one whose name is a pattern, and a stranger.
void fill(const ScratchFolder& dir) {
  dir.write("menu.ans", kMenu);
  dir.write("Logo.ANS", "logo");
  dir.write("--view", "named like an option");
  dir.write("-q", "named like the quiet option");
  dir.write("*.BBS", "named like a pattern");
  dir.write("notes.txt", "not a screen");
}

TEST(ScriptCommandLines, EachAsAScriptSeesIt) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out;  // exactly, or "" for "not checked" when `out_part` is set
    std::string out_part;
    std::string err;
    std::vector<std::string> changed;  // the files rewritten; every other file stays as it was
  };
  const std::string unknown = "Try 'kelvor --help' for more information.\n";
  const std::vector<Case> cases = {
      {"names as given on standard error",
       {"Menu.ANS", "gone.Ans", "/C"},
       1,
       "",
       "1 screen converted, 1 failed; failed: gone.Ans\r\n",
       "kelvor: gone.Ans: not found (at the check of the target)\n",
       {"menu.ans"}},
      {"unknown option, before anything is touched",
       {"menu.ans", "--vers"},
       2,
       "",
       "",
       "kelvor: unknown option '--vers'\n" + unknown,
       {}},
      {"an unknown option stops the reading where it stands",
       {"--bogus", "--help"},
       2,
       "",
       "",
       "kelvor: unknown option '--bogus'\n" + unknown,
       {}},
      {"a control in an unknown option",
       {"--\x1b[2J"},
       2,
       "",
       "",
       "kelvor: unknown option '--?[2J'\n" + unknown,
       {}},
      {"after -- every word is a name", {"-q", "--", "--view", "-q"}, 0,
       "--view: converted\n-q: converted\n2 screens converted\n", "", "", {"--view", "-q"}},
      {"a pattern in another letter case", {"-q", "*.ANS"}, 0,
       "Logo.ANS: converted\nmenu.ans: converted\n2 screens converted\n", "", "", {"Logo.ANS", "menu.ans"}},
      {"a question mark", {"-q", "M?NU.ANS"}, 0, "menu.ans: converted\n1 screen converted\n", "", "", {"menu.ans"}},
      {"a pattern that matches nothing", {"-q", "*.XYZ"}, 1,
       "*.XYZ: no file matches\n0 screens converted, 1 failed; failed: *.XYZ\n", "",
       "kelvor: *.XYZ: no file matches\n", {}},
      {"a pattern that matches nothing, on the console", {"*.XYZ"}, 1, "", "*.XYZ NOT FOUND!\r\n",
       "kelvor: *.XYZ: no file matches\n", {}},
      {"a file really named like a pattern", {"-q", "*.BBS"}, 0, "*.BBS: converted\n1 screen converted\n", "", "",
       {"*.BBS"}},
      {"quiet, every kind of line", {"-q", "menu.ans", "gone.ans", "MENU.ANS", "/G"}, 1,
       "menu.ans: converted\n"
       "gone.ans: not found (at the check of the target)\n"
       "MENU.ANS: skipped, the same file as menu.ans\n"
       "1 screen converted, 1 failed, 1 skipped; failed: gone.ans\n",
       "", "kelvor: gone.ans: not found (at the check of the target)\n", {"menu.ans"}},
      {"quiet and nothing named", {"--quiet", "/G"}, 2,
       "kelvor: no screen named; usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]\n", "",
       "kelvor: no screen named; usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]\n", {}},
      {"the view names a screen it cannot show on standard error", {"--view", "gone.ans", "*.XYZ"}, 1, "",
       "gone.ans NOT FOUND!", "kelvor: gone.ans: not found\nkelvor: *.XYZ: no file matches\n", {}},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    fill(dir);
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& name : dir.names()) before.emplace_back(name, *dir.read(name));
    const Captured got = run_captured(c.args, dir.path());
    EXPECT_EQ(got.status, c.status) << c.label;
    if (c.out_part.empty()) {
      EXPECT_EQ(got.out, c.out) << c.label;
    } else {
      EXPECT_THAT(got.out, HasSubstr(c.out_part)) << c.label;
    }
    EXPECT_EQ(got.err, c.err) << c.label;
    for (const auto& [name, bytes] : before) {
      const bool changed = std::find(c.changed.begin(), c.changed.end(), name) != c.changed.end();
      EXPECT_EQ(*dir.read(name) != bytes, changed) << c.label << ": " << name;
    }
  }
}

// Quiet changes nothing in what happens to the files, only in what is said.
TEST(ScriptCommandLines, QuietConvertsExactlyAsTheConsoleRunDoes) {
  ScratchFolder quiet, loud;
  fill(quiet);
  fill(loud);
  const std::vector<std::string> names = {"menu.ans", "Logo.ANS", "gone.ans", "/M"};
  std::vector<std::string> quiet_args = names;
  quiet_args.insert(quiet_args.begin(), "-q");
  EXPECT_EQ(run_captured(quiet_args, quiet.path()).status, 1);
  const Captured loud_run = run_captured(names, loud.path());
  EXPECT_EQ(loud_run.status, 1);
  EXPECT_THAT(loud_run.out, HasSubstr("DISCLAIMER"));
  ASSERT_EQ(quiet.names(), loud.names());
  for (const std::string& name : quiet.names()) EXPECT_EQ(quiet.read(name), loud.read(name)) << name;
  EXPECT_EQ(*quiet.read("menu.ans"), kMenuDisplay + "\r\n\x13\x10");
}

// The help is plain text on standard output, the same for each form, and
// touches nothing; every form the program has is in its usage lines.
TEST(ScriptCommandLines, TheHelpIsConventionalAndTheSameForEachForm) {
  ScratchFolder dir;
  fill(dir);
  const Captured help = run_captured({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, StartsWith("Usage: kelvor [OPTION]... FILE... [SWITCH]...\n"
                                   "  or:  kelvor [OPTION]... -n IN OUT [IN OUT]... [SWITCH]...\n"
                                   "  or:  kelvor [OPTION]... -t DIR FILE... [SWITCH]...\n"
                                   "  or:  kelvor [OPTION]... - [SWITCH]... < SCREEN > DISPLAY-FILE\n"
                                   "  or:  kelvor --view [--ice] [--no-pager] FILE...\n"
                                   "  or:  kelvor --check FILE...\n"));
  for (const char* part : {"\n  -q, --quiet ", "\n  --                end of options", "\nExit status: 0 ",
                           "(130 for Ctrl-C)", "\nFull manual: man kelvor, or on Windows kelvor.txt"}) {
    EXPECT_THAT(help.out, HasSubstr(part));
  }
  EXPECT_EQ(help.out.find('\r'), std::string::npos) << "no console transcript";
  for (const std::vector<std::string>& form : {std::vector<std::string>{"-h"}, {"/?"}, {"menu.ans", "--HELP"}}) {
    const Captured again = run_captured(form, dir.path());
    EXPECT_EQ(again.status, 0) << form.front();
    EXPECT_EQ(again.out, help.out) << form.front();
  }
  EXPECT_EQ(*dir.read("menu.ans"), kMenu);
  EXPECT_FALSE(dir.exists("menu.BAK"));
}

// Standard output on a full disk: what a script would read there is lost,
// so the run says so on standard error and does not end as a success.
TEST(ScriptCommandLines, AFullDiskOnStandardOutputIsNoSuccess) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  ScratchFolder dir;
  fill(dir);
  const std::string err_path = dir.path() + "/../kelvor-full-" + std::to_string(::getpid()) + ".err";
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"--help"}, {"--check", "menu.ans"}, {"-q", "Logo.ANS"}}) {
    int wstatus = 0;
    ::waitpid(start_kelvor(form, dir.path(), "/dev/full", err_path), &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << form.back();
    EXPECT_EQ(WEXITSTATUS(wstatus), 1) << form.back();
    EXPECT_THAT(contents(err_path), HasSubstr("kelvor: standard output: write error")) << form.back();
  }
  ::unlink(err_path.c_str());
  EXPECT_EQ(*dir.read("menu.ans"), kMenu);  // the check changed nothing
}

// What a batch of 200 screens left after an interrupt.
struct Left {
  int converted = 0;
  int untouched = 0;
};

// 200 screens of some size: the first 100 in the folder, the rest in a
// folder inside it.
struct TwoHundredScreens {
  static constexpr int kScreens = 200;
  ScratchFolder dir;
  std::string body;
  std::string display;  // what a screen becomes with /C
  std::vector<std::string> args{"/C"};

  TwoHundredScreens() {
    for (int i = 0; body.size() < 200'000; ++i) body += "row " + std::to_string(i) + " \x1b[D\x1b[1;33mart\r\n";
    // The erase pairs dropped, the code in front, the last CR LF trimmed.
    display.assign(1, '\x02');
    for (std::size_t at = 0; at + 2 < body.size();) {
      if (body.compare(at, 4, " \x1b[D") == 0) {
        at += 4;
      } else {
        display += body[at++];
      }
    }
    dir.make_folder("sub");
    for (int i = 1; i <= kScreens; ++i) {
      dir.write(name_of(i), body);
      args.push_back(name_of(i));
    }
  }
  static std::string name_of(int i) {
    char name[24];
    std::snprintf(name, sizeof name, i <= 100 ? "S%03d.ANS" : "sub/S%03d.ANS", i);
    return name;
  }
  // Each screen converted whole (its display file under its name, the
  // original as its backup) or untouched (no backup at all), and the
  // converted ones first; no working file left.
  Left check(const std::string& label) const {
    Left left;
    for (int i = 1; i <= kScreens; ++i) {
      const std::string name = name_of(i);
      const std::string backup = name.substr(0, name.size() - 3) + "BAK";
      const std::optional<std::string> now = dir.read(name);
      if (!now) {
        ADD_FAILURE() << label << ": " << name << " is gone";
      } else if (*now == display && dir.read(backup) == body) {
        ++left.converted;
        EXPECT_EQ(left.untouched, 0) << label << ": " << name << " converted after an untouched screen";
      } else {
        EXPECT_EQ(*now, body) << label << ": " << name << " is neither converted whole nor untouched";
        EXPECT_FALSE(dir.exists(backup)) << label << ": " << name << " has a backup but was not converted";
        ++left.untouched;
      }
    }
    for (const std::string& folder : {std::string(), std::string("sub")}) {
      for (const std::string& name : dir.names(folder)) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << label << ": a working file was left: " << name;
      }
    }
    return left;
  }
};

std::string count_line(const Left& left) {
  return std::to_string(left.converted) + (left.converted == 1 ? " screen" : " screens") + " converted, " +
         std::to_string(left.untouched) + " left (interrupted)\r\n";
}

// Interrupted at a known point, while screen 101 waits for its folder (held
// here): the wait ends at once, long before the lock is let go, and that
// screen is not started; no later one starts either, the count line says
// how many were left, and the status is 128 and the signal's number.
TEST(ScriptInterrupts, ABatchOfTwoHundredStopsWhileAScreenWaitsForItsFolder) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string label = "signal " + std::to_string(sig);
    TwoHundredScreens batch;
    PosixFileSystem fs;
    OsResult<FileHandle> held = fs.lock_folder(batch.dir / "sub", 0);
    ASSERT_TRUE(held.ok());
    const std::string base = batch.dir.path() + "/../kelvor-interrupt-" + std::to_string(::getpid());
    const pid_t pid = start_kelvor(batch.args, batch.dir.path(), base + ".out", base + ".err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!batch.dir.exists("S100.BAK") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // in the wait for sub's lock by now
    ::kill(pid, sig);
    // Well before the ten seconds the wait would last.
    int wstatus = 0;
    bool ended = false;
    const auto stop_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(ended = ::waitpid(pid, &wstatus, WNOHANG) == pid) && std::chrono::steady_clock::now() < stop_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ended) << label << ": still waiting for the lock";
    fs.unlock_folder(held.value);
    const Captured got = finish_kelvor(pid, base + ".out", base + ".err", ended ? wstatus : -1);
    EXPECT_EQ(got.status, 128 + sig) << label;
    const Left left = batch.check(label);
    EXPECT_EQ(left.converted, 100) << label;
    EXPECT_EQ(left.untouched, 100) << label;
    EXPECT_THAT(got.out, HasSubstr(count_line(left))) << label;
    EXPECT_THAT(got.err,
                HasSubstr("kelvor: interrupted (signal " + std::to_string(sig) + "); 100 screens left untouched\n"))
        << label;
  }
}

// Interrupted at whatever point the batch has reached (reading, writing,
// switching a file in): never a screen half done.
TEST(ScriptInterrupts, ABatchOfTwoHundredInterruptedAnywhereLeavesNoScreenHalfDone) {
  for (int round = 0; round < 3; ++round) {
    const std::string label = "round " + std::to_string(round);
    TwoHundredScreens batch;
    const std::string base = batch.dir.path() + "/../kelvor-interrupt-" + std::to_string(::getpid());
    const pid_t pid = start_kelvor(batch.args, batch.dir.path(), base + ".out", base + ".err");
    const std::string mark = TwoHundredScreens::name_of(3 + 20 * round).substr(0, 4) + ".BAK";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!batch.dir.exists(mark) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGINT);
    const Captured got = finish_kelvor(pid, base + ".out", base + ".err");
    const Left left = batch.check(label);
    // A batch that ended before the signal came has nothing left.
    if (left.untouched > 0 || got.status != 0) {
      EXPECT_EQ(got.status, 130) << label;
      EXPECT_THAT(got.out, HasSubstr(count_line(left))) << label;
    }
  }
}

}  // namespace
}  // namespace kelvor::e2e

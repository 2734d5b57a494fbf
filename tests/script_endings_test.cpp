// What scripts see: one line on standard error for each failed ending, and a
// terminal beside the redirected output left alone.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "platform/posix_file_system.h"

namespace kelvor::e2e {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string on_terminal;  // what reached the controlling terminal
  bool settings_kept = true;
};

// Runs kelvor with standard output into a pipe and standard error into a
// file; with `terminal`, in a session whose controlling terminal (and
// standard input) is a fresh pty, as `kelvor X | less` is started.
Outcome run_redirected(const std::vector<std::string>& args, const std::string& cwd, bool terminal) {
  int master = -1;
  std::string slave_name;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::abort();
    slave_name = ::ptsname(master);
  }
  const std::string err_path = cwd + "/../kelvor-stderr-" + std::to_string(::getpid());
  int out[2];
  if (::pipe(out) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int in = ::open("/dev/null", O_RDONLY);
    if (terminal) {
      ::close(in);
      in = ::open(slave_name.c_str(), O_RDWR);  // the first terminal a session leader opens is its own
      ::ioctl(in, TIOCSCTTY, 0);
    }
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::close(out[0]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(KELVOR_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVOR_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  termios before{};
  if (terminal) {
    // Wait for the child to open the terminal, then note its settings.
    for (int i = 0; i < 200 && slave_name.size() > 0; ++i) {
      const int probe = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
      if (probe >= 0) {
        ::tcgetattr(probe, &before);
        ::close(probe);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Outcome result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  std::ifstream err(err_path, std::ios::binary);
  std::stringstream text;
  text << err.rdbuf();
  result.err = text.str();
  ::unlink(err_path.c_str());
  if (terminal) {
    const int probe = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    termios after{};
    if (probe >= 0 && ::tcgetattr(probe, &after) == 0) {
      result.settings_kept = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    }
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0 && (n = ::read(master, buffer, sizeof buffer)) > 0) {
      result.on_terminal.append(buffer, static_cast<size_t>(n));
    }
    if (probe >= 0) ::close(probe);
    ::close(master);
  }
  return result;
}

TEST(ScriptEndings, EachFailedEndingSaysWhatFailedOnStandardError) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"complete", {"menu.ans"}, 0, ""},
      {"usage", {}, 2, "kelvor: no screen named; usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]\n"},
      {"not found", {"logoff.ans"}, 1, "kelvor: logoff.ans: not found (at the check of the target)\n"},
      {"missing folder", {"art/menu.ans"}, 1, "kelvor: art/menu.ans: Path not found (at the check of the target)\n"},
      {"own backup", {"old.bak"}, 1,
       "kelvor: old.bak: File already exists (at backup rotation); a screen whose extension is BAK would be its own "
       "backup\n"},
      {"too large", {"big.ans"}, 1,
       "kelvor: big.ans: Out of string space (at reading the screen); the screen is too large (over about 8 MB "
       "once filtered); big.ans still holds the original\n"},
      {"help", {"--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    dir.write("MENU.ANS", "menu");
    dir.write("OLD.BAK", "old");
    dir.write("BIG.ANS", std::string(9'000'000, 'x'));
    const Outcome got = run_redirected(c.args, dir.path(), false);
    EXPECT_EQ(got.status, c.status) << c.label;
    EXPECT_EQ(got.err, c.line) << c.label;
    EXPECT_EQ(got.out.find("kelvor:"), std::string::npos) << c.label << ": the line reached the transcript";
  }
}

// Output elsewhere: the terminal the run was started from is neither cleared
// nor set, with or without a screen named.
// The files of "> log.txt 2> err.txt" from an earlier run are matched by
// the pattern (cmd.exe makes them before the program expands it, a POSIX
// shell finds them there): they are the run's own output, never screens,
// and stay the transcript and the (empty) error log.
TEST(ScriptEndings, ThePatternsOwnOutputFilesAreSkipped) {
  ScratchFolder dir;
  dir.write("a.txt", "first");
  dir.write("b.txt", "second");
  dir.write("log.txt", "the transcript of an earlier run");
  dir.write("err.txt", "");
  const RunResult run = run_program(
      "/bin/sh", {"-c", std::string("exec '") + KELVOR_BINARY + "' *.txt /C > log.txt 2> err.txt"}, dir.path());
  EXPECT_EQ(run.status, 0);
  const std::string log = dir.read("log.txt").value_or("");
  EXPECT_NE(log.find("ERR.TXT SKIPPED: the run's own output\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("LOG.TXT SKIPPED: the run's own output\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("2 screens converted, 2 skipped"), std::string::npos) << log;
  EXPECT_EQ(dir.read("a.txt"), std::string("\x02") + "first");
  EXPECT_EQ(dir.read("b.txt"), std::string("\x02") + "second");
  EXPECT_EQ(dir.read("err.txt"), std::string());
  EXPECT_FALSE(dir.exists("log.BAK"));
  EXPECT_FALSE(dir.exists("err.BAK"));
}

TEST(ScriptEndings, RedirectedOutputLeavesTheTerminalAlone) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"menu.ans"}, {"--help"}, {}, {"nowhere/x.ans"}}) {
    ScratchFolder dir;
    dir.write("MENU.ANS", "menu");
    const Outcome got = run_redirected(args, dir.path(), true);
    const std::string label = args.empty() ? "(nothing)" : args.front();
    EXPECT_NE(got.out, "") << label;
    EXPECT_EQ(got.on_terminal, "") << label << ": the terminal was written to";
    EXPECT_TRUE(got.settings_kept) << label;
  }
}

// A second run while another holds the folder waits, then converts; its
// transcript shows no wait.
TEST(ScriptEndings, ARunWaitsForTheLockAndThenConverts) {
  ScratchFolder dir;
  dir.write("MENU.ANS", "menu");
  PosixFileSystem fs;
  OsResult<FileHandle> held = fs.lock_folder(dir.path(), 0);
  ASSERT_TRUE(held.ok());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    fs.unlock_folder(held.value);
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = run_redirected({"menu.ans", "/C"}, dir.path(), false);
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "it did not wait";
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out.find("Waiting"), std::string::npos);
  EXPECT_EQ(dir.read("MENU.ANS"), "\x02menu");
}

}  // namespace
}  // namespace kelvor::e2e

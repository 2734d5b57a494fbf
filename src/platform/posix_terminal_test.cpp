/*
 * Exercises PosixTerminal against real descriptors: pseudo-terminals, pipes and /dev/full. The
 * terminal under test gets the slave side of a pty, while the test types and reads on the master
 * and inspects the settings through the slave. Those settings belong to the terminal device, not
 * to a descriptor or a process, so a parent sees what its forked child changed. The signal tests
 * depend on that: they fork a child, wait until it is set up, signal it, then judge its wait
 * status, the settings and the bytes on the master.
 */
#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the master plays the user's terminal emulator, the
// slave is what the program sees as its terminal.
struct Pty {
  // Both stay -1 until opened, so a failed setup shows as slave < 0, which the tests assert on
  // before going further.
  int master = -1;
  int slave = -1;
  std::string slave_name;

  Pty() {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process, here and
    // for the slave below.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave can be opened only after grantpt and unlockpt have both succeeded, in that order.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave_name = ::ptsname(master);
    slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }

  // What the program wrote, waiting at most `wait` for the first byte.
  std::string read_master(std::chrono::milliseconds wait = 200ms) {
    std::string out;
    pollfd p{master, POLLIN, 0};
    int timeout = static_cast<int>(wait.count());
    // The full wait covers the first byte alone. After that 20 ms of silence ends the read, so
    // output arriving in several pieces is joined, and a quiet terminal gives an empty string.
    while (::poll(&p, 1, timeout) > 0) {
      char buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      timeout = 20;
    }
    return out;
  }
};

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      // A test that closes an end itself sets it to -1, so it is not closed twice here.
      if (fd >= 0) ::close(fd);
    }
  }
};

// True under the run's hold as well as during a key wait, since both turn echo and line editing
// off. A descriptor whose settings cannot be read counts as not raw.
bool is_raw(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0;
}

// The key wait's own mode: flow control off as well.
bool awaits_key(int fd) {
  termios t{};
  // The hold leaves IXON on, so its absence tells a key wait from a mere hold.
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0 && (t.c_iflag & IXON) == 0;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Asked once more after the loop, so a condition that came true during the last sleep still
  // counts.
  return condition();
}

// Non-blocking for the one read, because an empty terminal would otherwise block the test. The
// flag sits on the open file description, which forked children share, so the old flags are put
// back. Up to 64 waiting bytes are consumed.
bool nothing_left_to_read(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char left[64];
  const ssize_t n = ::read(fd, left, sizeof left);
  ::fcntl(fd, F_SETFL, flags);
  return n <= 0;
}

// The flag words compared before and after a hold. Control characters such as VQUIT are not part
// of it; the test of the hold looks at those itself.
struct Settings {
  tcflag_t lflag;
  tcflag_t iflag;
  friend bool operator==(const Settings&, const Settings&) = default;
};

Settings settings_of(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  return Settings{t.c_lflag, t.c_iflag};
}

// A child process that holds the pty as its terminal until killed. In a
// process group of its own, with its parent outside it, so the group is not
// orphaned and a stop signal does stop it (under ctest it might be).
pid_t child_holding(const Pty& pty) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    PosixTerminal terminal(pty.slave, pty.slave);
    terminal.take_terminal();
    terminal.prepare_signal_restore("<colours back>");
    // About five seconds (100 times 50 ms), then a normal exit. A signal that fails to end the
    // child therefore shows as an exit status of 0 instead of a hang, and _exit runs no
    // destructor, so that path does not release the terminal.
    for (int i = 0; i < 100; ++i) ::usleep(50 * 1000);
    ::_exit(0);
  }
  return child;
}

TEST(PosixTerminal, TellsATerminalFromAPipeAndReadsTheSize) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ASSERT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &ws), 0);
  Pipe pipe;
  PosixTerminal on_pty(pty.slave, pty.slave);
  PosixTerminal on_pipe(pipe.fds[0], pipe.fds[1]);

  EXPECT_TRUE(on_pty.stdin_is_terminal());
  EXPECT_TRUE(on_pty.stdout_is_terminal());
  EXPECT_EQ(on_pty.size().rows, 30);
  EXPECT_EQ(on_pty.size().columns, 100);
  EXPECT_FALSE(on_pipe.stdin_is_terminal());
  EXPECT_FALSE(on_pipe.stdout_is_terminal());
  // A pipe has no window size; the answer is the 25 by 80 that TerminalSize starts with.
  EXPECT_EQ(on_pipe.size().rows, 25);
  EXPECT_EQ(on_pipe.size().columns, 80);
}

TEST(PosixTerminal, WritesEverythingAndIgnoresAClosedPipe) {
  Pipe pipe;
  PosixTerminal terminal(STDIN_FILENO, pipe.fds[1]);
  const std::string big(100000, 'x');  // more than a pipe holds at once
  std::string got;
  // Must run alongside the write: with nobody draining the pipe, write_stdout would block once it
  // is full. The loop stops on the byte count because the write end stays open here and no end of
  // file would come.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while (got.size() < big.size() && (n = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  terminal.write_stdout(big);
  reader.join();
  EXPECT_EQ(got.size(), big.size());

  ::close(pipe.fds[0]);
  pipe.fds[0] = -1;
  struct sigaction ignore {}, previous {};
  // By default SIGPIPE would kill the test process. Ignored, the write returns EPIPE, which is the
  // case wanted.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  terminal.write_stdout("lost");  // EPIPE: dropped without a word
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_FALSE(terminal.stdout_failed());  // a reader that went away is no failure
}

// A write that a full disk refuses is remembered, so that the run can say
// its output is incomplete.
TEST(PosixTerminal, AFailedWriteToStandardOutputIsRemembered) {
  // Every write to /dev/full fails with ENOSPC, as on a full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  PosixTerminal terminal(STDIN_FILENO, full);
  EXPECT_FALSE(terminal.stdout_failed());
  terminal.write_stdout("a line\n");
  EXPECT_TRUE(terminal.stdout_failed());
  ::close(full);
}

TEST(PosixTerminal, StandardErrorIsItsOwnStream) {
  Pipe out, err;
  PosixTerminal terminal(STDIN_FILENO, out.fds[1], err.fds[1]);
  terminal.write_stderr("kelvor: X: Disk full\n");
  char buffer[64] = {};
  // The line is 21 bytes with its newline; the zeroed rest of the buffer ends the string for the
  // comparison below.
  ASSERT_EQ(::read(err.fds[0], buffer, sizeof buffer), 21);
  EXPECT_STREQ(buffer, "kelvor: X: Disk full\n");
  ::fcntl(out.fds[0], F_SETFL, O_NONBLOCK);
  // Non-blocking by now, so an empty pipe gives -1 at once instead of waiting for a writer.
  EXPECT_LT(::read(out.fds[0], buffer, sizeof buffer), 0) << "standard output got the line too";
}

// The line for scripts goes to standard error unless it would show on the
// terminal the console draws on.
TEST(PosixTerminal, TellsWhetherStandardErrorIsTheConsolesTerminal) {
  Pty pty, other;
  ASSERT_GE(pty.slave, 0);
  ASSERT_GE(other.slave, 0);
  Pipe pipe;
  EXPECT_TRUE(PosixTerminal(pty.slave, pty.slave, pty.slave).stderr_is_stdout_terminal());
  // A second descriptor with another number for the same device: comparing descriptor numbers
  // would not be enough.
  const int again = ::open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(PosixTerminal(pty.slave, pty.slave, again).stderr_is_stdout_terminal()) << "the same terminal opened twice";
  ::close(again);
  EXPECT_FALSE(PosixTerminal(pty.slave, pty.slave, other.slave).stderr_is_stdout_terminal()) << "another terminal";
  EXPECT_FALSE(PosixTerminal(pty.slave, pty.slave, pipe.fds[1]).stderr_is_stdout_terminal()) << "2> file";
  EXPECT_FALSE(PosixTerminal(pty.slave, pipe.fds[1], pty.slave).stderr_is_stdout_terminal()) << "> file";
}

TEST(PosixTerminal, NoHoldWhileStandardOutputIsRedirected) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Pipe pipe;
  const Settings before = settings_of(pty.slave);
  PosixTerminal terminal(pty.slave, pipe.fds[1]);
  terminal.take_terminal();
  EXPECT_EQ(settings_of(pty.slave), before) << "a pager on the same terminal would have its settings changed";
  // Preparing the bytes and releasing without a hold must leave the settings untouched too.
  terminal.prepare_signal_restore("\x1b[0m");
  terminal.release_terminal();
  EXPECT_EQ(settings_of(pty.slave), before);
}

TEST(PosixTerminal, TheHoldTurnsOffEchoLineEditingQuitAndSuspendAndPutsThemBack) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const Settings before = settings_of(pty.slave);
  PosixTerminal terminal(pty.slave, pty.slave);
  terminal.take_terminal();
  termios held{};
  ASSERT_EQ(::tcgetattr(pty.slave, &held), 0);
  EXPECT_EQ(held.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(held.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt a batch";
  EXPECT_EQ(held.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(held.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_NE(held.c_iflag & IXON, 0u) << "output flow control stays the user's";

  // Eight bytes: five letters, Ctrl-C, Ctrl-Z and Return. Ctrl-C still generates a signal under
  // the hold, but this pty is no process's controlling terminal, so there is no foreground group
  // to receive it.
  ASSERT_EQ(::write(pty.master, "typed\x03\x1a\r", 8), 8);
  EXPECT_EQ(pty.read_master(100ms), "") << "keys typed during the run are echoed";
  terminal.release_terminal();
  // The second release must change nothing.
  terminal.release_terminal();
  EXPECT_EQ(settings_of(pty.slave), before);
  EXPECT_TRUE(nothing_left_to_read(pty.slave)) << "the keys typed during the run reach the shell";
}

TEST(PosixTerminal, NoHoldWhenStandardInputIsNotATerminal) {
  Pipe pipe;
  PosixTerminal terminal(pipe.fds[0], pipe.fds[1]);
  terminal.take_terminal();
  terminal.release_terminal();
  ASSERT_EQ(::write(pipe.fds[1], "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(pipe.fds[0], &c, 1), 1) << "a pipe's bytes are left alone";
}

TEST(PosixTerminal, EndingSignalsAndStopsPutTheSettingsBack) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // The rounds share one pty, so each also starts from the settings the previous child's ending
  // put back.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const Settings before = settings_of(pty.slave);
    const pid_t child = child_holding(pty);
    ASSERT_GE(child, 0);
    ASSERT_TRUE(wait_until([&] { return is_raw(pty.slave); })) << "the child never took the terminal";

    // One round is enough for the stop and continue path; the same child then goes on to the
    // ending signal.
    if (sig == SIGTERM) {
      // Stopped from outside: the shell gets its terminal back until the run goes on.
      ::kill(child, SIGTSTP);
      int status = 0;
      // WUNTRACED makes waitpid report a stop as well as an end, so the settings are read only
      // once the child has really stopped.
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      EXPECT_TRUE(WIFSTOPPED(status));
      EXPECT_EQ(settings_of(pty.slave), before) << "stopped with the terminal still in the run's settings";
      ::kill(child, SIGCONT);
      EXPECT_TRUE(wait_until([&] { return is_raw(pty.slave); })) << "the continued run did not take the terminal again";
    }

    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << " must still take its course";
    EXPECT_EQ(settings_of(pty.slave), before) << "signal " << sig << " left the run's settings";
    // An exact match over everything written since the child began. In the SIGTERM round it also
    // shows that stopping and continuing wrote nothing.
    EXPECT_EQ(pty.read_master(), "<colours back>") << "signal " << sig << " left the run's colours";
  }
}

// With standard input elsewhere nothing is held, but the colours still need
// putting back.
TEST(PosixTerminal, AnEndingSignalPutsTheColoursBackWithoutAHold) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Pipe input;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixTerminal terminal(input.fds[0], pty.slave);
    terminal.take_terminal();
    terminal.prepare_signal_restore("\x1b[0m");
    (void)!::write(pty.slave, "ready", 5);
    for (int i = 0; i < 100; ++i) ::usleep(50 * 1000);
    ::_exit(0);
  }
  // The child says this only after preparing its bytes, so the signal cannot come too early.
  // Reading it here also leaves just the restore bytes for the last check.
  EXPECT_EQ(pty.read_master(3000ms), "ready");
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(pty.read_master(), "\x1b[0m");
}

TEST(PosixTerminal, KeyWaitSwallowsTheRestOfAKeyOrAPaste) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  PosixTerminal terminal(pty.slave, pty.slave);
  terminal.take_terminal();
  // Taken after take_terminal, because the wait has to return to the run's settings and not to the
  // user's.
  termios run{};
  ASSERT_EQ(::tcgetattr(pty.slave, &run), 0);
  std::thread user([&] {
    // is_raw would not do here: the hold already makes it true, and keys sent before the wait
    // begins are discarded as early ones.
    if (!wait_until([&] { return awaits_key(pty.slave); })) return;
    (void)!::write(pty.master, "\x1b", 1);
    // Short gaps deliver the arrow key's three bytes (ESC, then [A) and the pasted line in
    // separate pieces, so the wait has to keep discarding after its first read.
    std::this_thread::sleep_for(10ms);
    (void)!::write(pty.master, "[A", 2);
    std::this_thread::sleep_for(10ms);
    (void)!::write(pty.master, "touch pasted\r", 13);
  });
  terminal.wait_for_key();
  user.join();
  EXPECT_TRUE(nothing_left_to_read(pty.slave)) << "the rest of the key reached whatever reads next";
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, run.c_lflag) << "the wait ends in the run's settings";
  EXPECT_EQ(after.c_iflag, run.c_iflag);
  terminal.release_terminal();
}

TEST(PosixTerminal, KeyWaitDiscardsEarlyKeysReadsOneWithoutEchoAndRestores) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  ASSERT_EQ(::write(pty.master, "early", 5), 5);  // typed while the run worked
  bool raw_while_waiting = false;
  // wait_for_key blocks the main thread, so the typing needs a thread of its own. Nothing holds
  // the terminal in this test, so raw mode here means that the wait has begun.
  std::thread user([&] {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!is_raw(pty.slave) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Only recorded here and checked after the join, when the thread can no longer write it.
    raw_while_waiting = is_raw(pty.slave);
    // Echo was still on when the early keys came in, so the master holds a copy of them.
    pty.read_master(20ms);  // drop the echo of the early keys
    (void)!::write(pty.master, "k", 1);
  });
  PosixTerminal terminal(pty.slave, pty.slave);
  terminal.wait_for_key();
  user.join();

  EXPECT_TRUE(raw_while_waiting);
  EXPECT_EQ(pty.read_master(50ms).find('k'), std::string::npos) << "the key was echoed";
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // The early keys were discarded, not left for the shell.
  ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
  char left[16];
  EXPECT_LE(::read(pty.slave, left, sizeof left), 0);
}

TEST(PosixTerminal, SignalDuringTheKeyWaitRestoresTheTerminalFirst) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixTerminal terminal(pty.slave, pty.slave);
    terminal.wait_for_key();
    ::_exit(0);
  }
  // One deadline covers both entering raw mode and ending on the signal.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!is_raw(pty.slave) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(is_raw(pty.slave)) << "the child never entered raw mode";
  ::kill(child, SIGTERM);

  int status = 0;
  pid_t done = 0;
  // Polled with WNOHANG because this child has no time limit of its own: without a key or a
  // working signal it would wait forever, and a blocking waitpid with it.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child did not end on SIGTERM";
  }
  // Had the wait merely returned on the signal, the child would have reached _exit(0) and this
  // would fail.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal must still take its course";
  EXPECT_FALSE(is_raw(pty.slave)) << "the terminal was left in raw mode";
}

}  // namespace
}  // namespace kelvor

#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/posix_process.h"

namespace kelvor {

namespace {

// Writes everything it can; gives up quietly on an error or on a descriptor
// that stays unwritable, since a lost console byte must not end the run.
// Answers the error that stopped the writing, 0 when all went out.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return EAGAIN;
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

void pause_briefly() {
  timespec left{0, 200 * 1000 * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// While the terminal's settings are changed, a signal that ends the process
// first puts the saved settings back, then takes its course; a stop puts
// them back for the shell and the continue takes them again. Process-wide,
// because the handlers need them.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGABRT};
constexpr int kStopSignals[] = {SIGTSTP, SIGCONT};
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr std::size_t kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t g_held_fd = -1;  // the terminal whose settings are changed
termios g_original;                    // what to put back
termios g_held_settings;               // what the hold uses
struct sigaction g_previous[kEndingCount + kStopCount];
bool g_installed[kEndingCount + kStopCount];
volatile sig_atomic_t g_signalled = 0;
// What an ending signal writes to the terminal first: prepared beforehand,
// so the handler only calls write(2).
char g_restore_bytes[Terminal::kSignalRestoreMax];
volatile sig_atomic_t g_restore_length = 0;
volatile sig_atomic_t g_restore_fd = -1;
bool g_handlers_in = false;

// A background job that sets the terminal is stopped by SIGTTOU; a terminal
// that is not the process's controlling one has no foreground to ask about.
bool in_foreground(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground < 0 || foreground == ::getpgrp();
}

void put_back_original() {
  if (g_held_fd >= 0) ::tcsetattr(g_held_fd, TCSANOW, &g_original);
}

void take_again() {
  if (g_held_fd >= 0 && in_foreground(g_held_fd)) ::tcsetattr(g_held_fd, TCSANOW, &g_held_settings);
}

void write_restore_bytes() {
  const int fd = g_restore_fd;
  std::size_t done = 0;
  const std::size_t length = static_cast<std::size_t>(g_restore_length);
  while (fd >= 0 && done < length) {
    const ssize_t n = ::write(fd, g_restore_bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  write_restore_bytes();
  g_restore_length = 0;  // once, should the signal come again
  put_back_original();
  g_signalled = 1;
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    if (kEndingSignals[i] == sig && g_installed[i]) {
      ::sigaction(sig, &g_previous[i], nullptr);
      g_installed[i] = false;
    }
  }
  ::raise(sig);  // delivered with the old action once this handler returns
  errno = saved_errno;
}

void on_stop(int) {
  const int saved_errno = errno;
  put_back_original();
  struct sigaction stop {}, ours {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // the process stops here
  ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  take_again();
  errno = saved_errno;
}

// Also after a SIGSTOP, which cannot be caught.
void on_continue(int) {
  const int saved_errno = errno;
  take_again();
  errno = saved_errno;
}

void install_handlers() {
  if (g_handlers_in) return;
  g_handlers_in = true;
  for (std::size_t i = 0; i < kEndingCount + kStopCount; ++i) {
    const bool ending = i < kEndingCount;
    const int sig = ending ? kEndingSignals[i] : kStopSignals[i - kEndingCount];
    struct sigaction ours {};
    ours.sa_handler = ending ? on_ending_signal : sig == SIGTSTP ? on_stop : on_continue;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = 0;  // no restart: a read ends on a handled signal
    struct sigaction current {};
    g_installed[i] = false;
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // An ignored signal stays ignored, and one the process handles does not
    // end it: the run puts the settings back itself.
    if (ending && current.sa_handler != SIG_DFL) continue;
    if (!ending && current.sa_handler == SIG_IGN) continue;
    g_previous[i] = current;
    g_installed[i] = ::sigaction(sig, &ours, nullptr) == 0;
  }
}

void remove_handlers() {
  if (!g_handlers_in) return;
  g_handlers_in = false;
  for (std::size_t i = 0; i < kEndingCount + kStopCount; ++i) {
    const int sig = i < kEndingCount ? kEndingSignals[i] : kStopSignals[i - kEndingCount];
    if (g_installed[i]) ::sigaction(sig, &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

// Keys typed now go to nobody: no echo, no line editing, and no key that
// quits or suspends (a stop halfway would leave the screen to the shell).
// Ctrl-C still sends SIGINT: the run stops between two screens.
termios run_settings(termios t) {
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// The key wait's: no signal keys (Ctrl-C is a key like any other), no flow
// control keys and no CR translation, so any key at all answers.
termios key_settings(termios t) {
  t = run_settings(t);
  t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  return t;
}

// The rest of an escape sequence or of a paste arrives just after its first
// byte: keep taking input while it comes, for a second at most.
void swallow_the_rest(int fd) {
  const auto until = std::time(nullptr) + 1;
  char rest[256];
  while (std::time(nullptr) <= until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) break;
    if (::read(fd, rest, sizeof rest) <= 0) break;
  }
  ::tcflush(fd, TCIFLUSH);
}

}  // namespace

PosixTerminal::PosixTerminal() : PosixTerminal(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO) {}

PosixTerminal::PosixTerminal(int input_fd, int output_fd, int error_fd)
    : input_fd_(input_fd), output_fd_(output_fd), error_fd_(error_fd) {}

PosixTerminal::~PosixTerminal() { release_terminal(); }

bool PosixTerminal::stdin_is_terminal() { return ::isatty(input_fd_) == 1; }

bool PosixTerminal::stdout_is_terminal() { return ::isatty(output_fd_) == 1; }

bool PosixTerminal::stderr_is_stdout_terminal() {
  if (::isatty(output_fd_) != 1 || ::isatty(error_fd_) != 1) return false;
  struct stat out {}, err {};
  if (::fstat(output_fd_, &out) != 0 || ::fstat(error_fd_, &err) != 0) return false;
  return out.st_rdev == err.st_rdev;
}

std::string PosixTerminal::environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

TerminalSize PosixTerminal::size() {
  winsize ws{};
  if (::ioctl(output_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return TerminalSize{ws.ws_row, ws.ws_col};
  }
  return TerminalSize{};
}

bool PosixTerminal::understands_controls() {
  const std::string term = environment("TERM");
  return !term.empty() && term != "dumb";
}

bool PosixTerminal::shows_utf8() {
  // The locale's character set as terminal programs read it: the first of
  // these that is set and not empty decides, and no locale is loaded.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value = environment(name);
    if (value.empty()) continue;
    for (char& c : value) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
  }
  return false;
}

void PosixTerminal::take_terminal() {
  if (held_ || g_held_fd >= 0) return;
  // Output elsewhere: the terminal is someone else's (a pager's, say).
  if (!stdout_is_terminal()) return;
  termios now{};
  if (::tcgetattr(input_fd_, &now) != 0 || !in_foreground(input_fd_)) return;
  g_original = now;
  g_held_settings = run_settings(now);
  g_signalled = 0;
  install_handlers();
  g_held_fd = input_fd_;
  held_ = true;
  ::tcsetattr(input_fd_, TCSANOW, &g_held_settings);
}

void PosixTerminal::release_terminal() {
  if (restoring_) {
    restoring_ = false;
    g_restore_length = 0;
    g_restore_fd = -1;
    if (!held_) remove_handlers();
  }
  if (!held_) return;
  held_ = false;
  // Keys typed during the run were the run's: they do not reach the shell.
  ::tcsetattr(input_fd_, TCSAFLUSH, &g_original);
  g_held_fd = -1;
  remove_handlers();
}

void PosixTerminal::prepare_signal_restore(std::string_view bytes) {
  if (bytes.size() > kSignalRestoreMax || !stdout_is_terminal()) return;
  // Not while a handler could read it half-written.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  std::copy(bytes.begin(), bytes.end(), g_restore_bytes);
  g_restore_length = static_cast<sig_atomic_t>(bytes.size());
  g_restore_fd = output_fd_;
  restoring_ = true;
  // Also where standard input is no terminal and nothing else is held.
  install_handlers();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void PosixTerminal::write_stdout(std::string_view bytes) {
  // Only a file that could not take the bytes counts: a reader that went
  // away, or a standard output the caller closed (held then on something
  // not open for writing), is output nobody asked for.
  const int error = write_all(output_fd_, bytes);
  if (error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG) stdout_failed_ = true;
}

void PosixTerminal::write_stderr(std::string_view bytes) { write_all(error_fd_, bytes); }

OsResult<std::size_t> PosixTerminal::read_stdin(void* into, std::size_t bytes) {
  for (;;) {
    const ssize_t n = ::read(input_fd_, into, bytes);
    if (n >= 0) return {static_cast<std::size_t>(n), 0};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {0, errno};
    // Standard input was left non-blocking by whoever shares it: wait for it.
    pollfd p{input_fd_, POLLIN, 0};
    ::poll(&p, 1, -1);
  }
}

OsError PosixTerminal::write_stdout_data(std::string_view bytes) { return write_all(output_fd_, bytes); }

std::vector<StreamFile> PosixTerminal::output_files() {
  std::vector<StreamFile> files;
  for (int fd : {output_fd_, error_fd_}) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      files.push_back({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true});
    }
  }
  return files;
}

void PosixTerminal::wait_for_key() {
  pause_briefly();
  termios before{};
  const bool is_tty = ::tcgetattr(input_fd_, &before) == 0;
  if (is_tty && !in_foreground(input_fd_)) return;  // a background job cannot read a key
  if (is_tty) ::tcflush(input_fd_, TCIFLUSH);

  // Without the run's hold, the wait sets up its own for as long as it lasts.
  const bool own_hold = is_tty && !held_;
  const termios held_before = g_held_settings;
  if (is_tty) {
    if (own_hold) {
      g_original = before;
      g_signalled = 0;
      install_handlers();
    }
    g_held_settings = key_settings(before);
    g_held_fd = input_fd_;
    ::tcsetattr(input_fd_, TCSAFLUSH, &g_held_settings);
  }

  // One key: a single read takes a whole escape sequence that arrives at once.
  // A stop signal ends the wait; it restarts a read, so the wait polls.
  char key[16];
  while (true) {
    pollfd p{input_fd_, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno != EINTR || g_signalled || posix_stop_signal() != 0) break;
      continue;
    }
    const ssize_t n = ::read(input_fd_, key, sizeof key);
    if (n >= 0) break;
    if (errno != EINTR || g_signalled || posix_stop_signal() != 0) break;
  }

  if (is_tty) {
    swallow_the_rest(input_fd_);
    g_held_settings = held_before;
    ::tcsetattr(input_fd_, TCSANOW, &before);
    if (own_hold) {
      g_held_fd = -1;
      if (!restoring_) remove_handlers();  // the colours still need their handlers
    }
  }
}

}  // namespace kelvor

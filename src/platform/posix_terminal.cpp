#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace kelvor {

namespace {

// Writes everything it can; gives up quietly on an error or on a descriptor
// that stays unwritable, since a lost console byte must not end the run.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void pause_briefly() {
  timespec left{0, 200 * 1000 * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// While a key is awaited the terminal is in raw mode; a signal that would end
// the process first puts the saved settings back, then takes its course.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_raw_fd = -1;
termios g_saved_settings;
struct sigaction g_previous[3];
volatile sig_atomic_t g_signalled = 0;

int signal_slot(int sig) {
  for (int i = 0; i < 3; ++i) {
    if (kEndingSignals[i] == sig) return i;
  }
  return -1;
}

void restore_and_reraise(int sig) {
  const int saved_errno = errno;
  if (g_raw_fd >= 0) ::tcsetattr(g_raw_fd, TCSANOW, &g_saved_settings);
  g_signalled = 1;
  const int slot = signal_slot(sig);
  if (slot >= 0) ::sigaction(sig, &g_previous[slot], nullptr);
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

PosixTerminal::PosixTerminal() : PosixTerminal(STDIN_FILENO, STDOUT_FILENO, "/dev/tty") {}

PosixTerminal::PosixTerminal(int input_fd, int output_fd, std::string controlling_path)
    : input_fd_(input_fd), output_fd_(output_fd), controlling_path_(std::move(controlling_path)) {}

PosixTerminal::~PosixTerminal() {
  if (controlling_fd_ >= 0) ::close(controlling_fd_);
}

bool PosixTerminal::stdin_is_terminal() { return ::isatty(input_fd_) == 1; }

bool PosixTerminal::stdout_is_terminal() { return ::isatty(output_fd_) == 1; }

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

void PosixTerminal::take_terminal() {}

void PosixTerminal::release_terminal() {}

void PosixTerminal::write_stdout(std::string_view bytes) { write_all(output_fd_, bytes); }

void PosixTerminal::write_controlling_terminal(std::string_view bytes) {
  if (!controlling_tried_) {
    controlling_tried_ = true;
    // Non-blocking so a terminal that is gone cannot hang the open; O_NOCTTY
    // so opening it never makes it ours.
    controlling_fd_ = ::open(controlling_path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (controlling_fd_ >= 0 && ::isatty(controlling_fd_) != 1) {
      ::close(controlling_fd_);
      controlling_fd_ = -1;
    }
    if (controlling_fd_ >= 0) {
      const int flags = ::fcntl(controlling_fd_, F_GETFL);
      if (flags >= 0) ::fcntl(controlling_fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  if (controlling_fd_ >= 0) write_all(controlling_fd_, bytes);
}

void PosixTerminal::wait_for_key() {
  pause_briefly();
  termios saved{};
  const bool is_tty = ::tcgetattr(input_fd_, &saved) == 0;
  if (is_tty) ::tcflush(input_fd_, TCIFLUSH);

  struct sigaction ours {};
  ours.sa_handler = restore_and_reraise;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = 0;  // no restart: the read below ends on a handled signal
  bool installed[3] = {false, false, false};

  if (is_tty) {
    g_saved_settings = saved;
    g_signalled = 0;
    for (int i = 0; i < 3; ++i) {
      struct sigaction current {};
      ::sigaction(kEndingSignals[i], nullptr, &current);
      if (current.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
      g_previous[i] = current;
      installed[i] = ::sigaction(kEndingSignals[i], &ours, nullptr) == 0;
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw_fd = input_fd_;
    ::tcsetattr(input_fd_, TCSAFLUSH, &raw);
  }

  // One key: a single read takes a whole escape sequence that arrives at once.
  char key[16];
  while (true) {
    const ssize_t n = ::read(input_fd_, key, sizeof key);
    if (n >= 0) break;
    if (errno != EINTR || g_signalled) break;
  }

  if (is_tty) {
    ::tcsetattr(input_fd_, TCSANOW, &saved);
    g_raw_fd = -1;
    for (int i = 0; i < 3; ++i) {
      if (installed[i]) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    }
  }
}

}  // namespace kelvor

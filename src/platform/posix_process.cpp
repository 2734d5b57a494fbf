#include "platform/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

#include <array>

namespace kelvor {

namespace {

// Ignored for the run. The stop signals are noted instead, and the run stops
// between two screens; one the process was started with ignored (nohup, a
// background job of a script) stays ignored.
constexpr std::array<int, 3> kIgnoredSignals = {SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kAll = kIgnoredSignals.size() + kStopSignals.size();

volatile sig_atomic_t g_stop_signal = 0;

void note_stop(int sig) {
  if (g_stop_signal == 0) g_stop_signal = sig;
}

int signal_at(std::size_t i) {
  return i < kIgnoredSignals.size() ? kIgnoredSignals[i] : kStopSignals[i - kIgnoredSignals.size()];
}

}  // namespace

int posix_stop_signal() { return g_stop_signal; }

struct PosixProcess::Saved {
  std::array<struct sigaction, kAll> actions{};
  std::array<bool, kAll> changed{};
  bool active = false;
};

void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below are open by now.
    int got = ::open("/dev/null", O_RDWR | O_NOCTTY);
    // Without /dev/null the root folder still holds the number: reading or
    // writing a folder's descriptor fails, and nothing else can land there.
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

PosixProcess::PosixProcess(int argc, char** argv, SignalsAtEnd at_end)
    : at_end_(at_end), saved_(std::make_unique<Saved>()) {
  reserve_standard_descriptors();
  // The user's collation, by which a shell sorts the matches of a pattern;
  // only the order of strings follows it.
  std::setlocale(LC_COLLATE, "");
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

PosixProcess::~PosixProcess() { restore_signals(); }

std::vector<std::string> PosixProcess::arguments() { return arguments_; }

void PosixProcess::ignore_break_signals() {
  if (saved_->active) return;
  g_stop_signal = 0;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction note {};
  note.sa_handler = note_stop;
  sigemptyset(&note.sa_mask);
  // Restarted: a file operation in hand goes on as if nothing came.
  note.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kAll; ++i) {
    const bool stop = i >= kIgnoredSignals.size();
    saved_->changed[i] = false;
    if (sigaction(signal_at(i), nullptr, &saved_->actions[i]) != 0) continue;
    if (stop && saved_->actions[i].sa_handler == SIG_IGN) continue;
    saved_->changed[i] = sigaction(signal_at(i), stop ? &note : &ignore, nullptr) == 0;
  }
  saved_->active = true;
}

void PosixProcess::restore_signals() {
  if (!saved_->active || at_end_ == SignalsAtEnd::EndWithProcess) return;
  for (std::size_t i = 0; i < kAll; ++i) {
    if (saved_->changed[i]) sigaction(signal_at(i), &saved_->actions[i], nullptr);
  }
  saved_->active = false;
}

int PosixProcess::stop_signal() { return g_stop_signal; }

}  // namespace kelvor

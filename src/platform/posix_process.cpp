#include "platform/posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <array>

namespace kelvor {

namespace {
constexpr std::array<int, 4> kIgnoredSignals = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
}

struct PosixProcess::Saved {
  std::array<struct sigaction, kIgnoredSignals.size()> actions{};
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
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
}

PosixProcess::~PosixProcess() { restore_signals(); }

std::vector<std::string> PosixProcess::arguments() { return arguments_; }

void PosixProcess::ignore_break_signals() {
  if (saved_->active) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i) {
    sigaction(kIgnoredSignals[i], &ignore, &saved_->actions[i]);
  }
  saved_->active = true;
}

void PosixProcess::restore_signals() {
  if (!saved_->active || at_end_ == SignalsAtEnd::EndWithProcess) return;
  for (std::size_t i = 0; i < kIgnoredSignals.size(); ++i) {
    sigaction(kIgnoredSignals[i], &saved_->actions[i], nullptr);
  }
  saved_->active = false;
}

}  // namespace kelvor

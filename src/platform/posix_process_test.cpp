#include "platform/posix_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// In a child, so the test's own streams stay as they are: closes `closed`,
// reserves, and answers through the exit status which descriptors are now
// /dev/null (bit n for descriptor n), plus 8 when a new file got a number
// above 2, and 16 when the still-open descriptor 1 is still the pipe.
int reserve_in_child(const std::vector<int>& closed) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);  // descriptor 1 is a pipe unless it is closed below
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    for (int fd : closed) ::close(fd);
    reserve_standard_descriptors();
    struct stat null_status {};
    ::stat("/dev/null", &null_status);
    int answer = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null_status.st_rdev) answer |= 1 << fd;
    }
    const int file = ::open("/dev/zero", O_RDONLY);
    if (file > 2) answer |= 8;
    struct stat out {};
    if (::fstat(1, &out) == 0 && S_ISFIFO(out.st_mode)) answer |= 16;
    ::_exit(answer);
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReserveStandardDescriptors, ClosedOnesGoToTheNullDeviceAndOpenOnesStay) {
  struct Case {
    std::vector<int> closed;
    bool output_stays_the_pipe;
  };
  // Only the closed ones are checked to be /dev/null: the test's own input
  // and error stream may be it already.
  for (const Case& c : std::vector<Case>{
           {{0}, true}, {{1}, false}, {{0, 1}, false}, {{2}, true}, {{0, 1, 2}, false}}) {
    const int answer = reserve_in_child(c.closed);
    ASSERT_GE(answer, 0);
    int want_null = 0;
    for (int fd : c.closed) want_null |= 1 << fd;
    const std::string label = "closed " + std::to_string(c.closed.size()) + " from " + std::to_string(c.closed[0]);
    EXPECT_EQ(answer & want_null, want_null) << label;
    EXPECT_TRUE(answer & 8) << label << ": a new file took a standard number";
    EXPECT_EQ((answer & 16) != 0, c.output_stays_the_pipe) << label;
  }
}

constexpr std::array<int, 6> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr std::array<int, 3> kIgnored = {SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr std::array<int, 3> kStops = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int) {}

using Handler = void (*)(int);

Handler handler_of(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// The test process's own dispositions, put back whatever a test leaves.
class Dispositions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    // A handler on one, the default on the others, so a put-back is seen.
    struct sigaction handled {};
    handled.sa_handler = on_signal;
    sigemptyset(&handled.sa_mask);
    sigaction(SIGINT, &handled, nullptr);
    for (int number : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) ::signal(number, SIG_DFL);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

  std::array<struct sigaction, kSignals.size()> saved_{};
  char name_[7] = "kelvor";
  char* argv_[2] = {name_, nullptr};
};

TEST_F(Dispositions, IgnoredOrNotedForTheRunAndPutBackAfterIt) {
  PosixProcess process(1, argv_);
  process.ignore_break_signals();
  for (int signal : kIgnored) EXPECT_EQ(handler_of(signal), SIG_IGN) << signal;
  for (int signal : kStops) {
    EXPECT_NE(handler_of(signal), SIG_IGN) << signal;
    EXPECT_NE(handler_of(signal), SIG_DFL) << signal;
    EXPECT_NE(handler_of(signal), &on_signal) << signal;
  }
  process.restore_signals();
  EXPECT_EQ(handler_of(SIGINT), &on_signal);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) EXPECT_EQ(handler_of(signal), SIG_DFL) << signal;
}

// Each stop signal is noted, the first one kept, and the process lives on.
TEST_F(Dispositions, TheFirstStopSignalIsNotedAndTheProcessGoesOn) {
  for (int first : kStops) {
    PosixProcess process(1, argv_);
    process.ignore_break_signals();
    EXPECT_EQ(process.stop_signal(), 0);
    ::raise(first);
    ::raise(first == SIGTERM ? SIGHUP : SIGTERM);
    EXPECT_EQ(process.stop_signal(), first);
    EXPECT_EQ(posix_stop_signal(), first);
    process.restore_signals();
  }
  // A new hold starts with none noted.
  PosixProcess process(1, argv_);
  process.ignore_break_signals();
  EXPECT_EQ(process.stop_signal(), 0);
}

// Started with one ignored (nohup), the process keeps it ignored.
TEST_F(Dispositions, AStopSignalIgnoredAtTheStartStaysIgnored) {
  ::signal(SIGHUP, SIG_IGN);
  PosixProcess process(1, argv_);
  process.ignore_break_signals();
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  ::raise(SIGHUP);
  EXPECT_EQ(process.stop_signal(), 0);
  process.restore_signals();
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
}

TEST_F(Dispositions, PutBackWhenTheProcessObjectGoesToo) {
  {
    PosixProcess process(1, argv_);
    process.ignore_break_signals();
  }
  EXPECT_EQ(handler_of(SIGINT), &on_signal);
  EXPECT_EQ(handler_of(SIGPIPE), SIG_DFL);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
}

TEST_F(Dispositions, AProcessThatEndsWithTheRunLeavesThemAsTheRunHadThem) {
  Handler during[kSignals.size()];
  {
    PosixProcess process(1, argv_, PosixProcess::SignalsAtEnd::EndWithProcess);
    process.ignore_break_signals();
    for (std::size_t i = 0; i < kSignals.size(); ++i) during[i] = handler_of(kSignals[i]);
    process.restore_signals();
  }
  for (std::size_t i = 0; i < kSignals.size(); ++i) EXPECT_EQ(handler_of(kSignals[i]), during[i]) << kSignals[i];
  for (int signal : kIgnored) EXPECT_EQ(handler_of(signal), SIG_IGN) << signal;
}

}  // namespace
}  // namespace kelvor

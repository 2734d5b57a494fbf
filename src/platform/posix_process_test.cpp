#include "platform/posix_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <array>

namespace kelvor {
namespace {

constexpr std::array<int, 4> kSignals = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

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
    for (int number : {SIGQUIT, SIGPIPE, SIGXFSZ}) ::signal(number, SIG_DFL);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

  std::array<struct sigaction, kSignals.size()> saved_{};
  char name_[7] = "kelvor";
  char* argv_[2] = {name_, nullptr};
};

TEST_F(Dispositions, IgnoredForTheRunAndPutBackAfterIt) {
  PosixProcess process(1, argv_);
  process.ignore_break_signals();
  for (int signal : kSignals) EXPECT_EQ(handler_of(signal), SIG_IGN) << signal;
  process.restore_signals();
  EXPECT_EQ(handler_of(SIGINT), &on_signal);
  for (int signal : {SIGQUIT, SIGPIPE, SIGXFSZ}) EXPECT_EQ(handler_of(signal), SIG_DFL) << signal;
}

TEST_F(Dispositions, PutBackWhenTheProcessObjectGoesToo) {
  {
    PosixProcess process(1, argv_);
    process.ignore_break_signals();
  }
  EXPECT_EQ(handler_of(SIGINT), &on_signal);
  EXPECT_EQ(handler_of(SIGPIPE), SIG_DFL);
}

TEST_F(Dispositions, AProcessThatEndsWithTheRunLeavesThemIgnoredToTheEnd) {
  {
    PosixProcess process(1, argv_, PosixProcess::SignalsAtEnd::EndWithProcess);
    process.ignore_break_signals();
    process.restore_signals();
    for (int signal : kSignals) EXPECT_EQ(handler_of(signal), SIG_IGN) << signal;
  }
  for (int signal : kSignals) EXPECT_EQ(handler_of(signal), SIG_IGN) << signal;
}

}  // namespace
}  // namespace kelvor

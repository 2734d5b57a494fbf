#pragma once

#include <signal.h>
#include <sys/types.h>

#include "platform/pager.h"

namespace kelvor {

class PosixPager : public Pager {
 public:
  PosixPager() = default;
  ~PosixPager() override;
  PosixPager(const PosixPager&) = delete;
  PosixPager& operator=(const PosixPager&) = delete;

  // /bin/sh -c command, as git and man run theirs; a command of plain words
  // runs without the shell, so a missing program fails to start.
  bool start(const std::string& command) override;
  bool write(std::string_view bytes) override;
  void finish() override;

 private:
  int pipe_ = -1;
  pid_t child_ = -1;
  // SIGINT, SIGQUIT and SIGPIPE as they were before the pager started:
  // while it runs, Ctrl-C is the pager's, and a pager that quit early makes
  // a write fail rather than end us.
  struct sigaction saved_[3]{};
  bool saved_active_ = false;
};

}  // namespace kelvor

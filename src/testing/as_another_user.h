#pragma once

// Tests only (POSIX): runs a step of a test as another user, for the tests
// that need a refusal the kernel makes for anyone but root. The step runs
// in a child process that has dropped to the user's ids and groups, and
// answers with a number the test then checks; a child cannot report to
// GoogleTest itself.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kelvor {

struct OtherUser {
  uid_t user = 65534;  // nobody
  gid_t group = 65534;
  std::vector<gid_t> groups;  // the supplementary groups; none when empty
};

// Empty where this process may run steps as other users; else why not, to
// skip with: if (auto why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
inline std::string why_not_as_another_user() {
  return ::geteuid() == 0 ? std::string() : std::string("needs root to run a step as another user");
}

struct StepAsUser {
  bool ran = false;     // false: the ids could not be dropped to here
  int answer = -1;      // the step's answer; kStepCrashed when it gave none
  std::string why_not;  // when it did not run
  static constexpr int kStepCrashed = -1;
};

// Forks, drops to `user` (groups first, then the group, then the user, so
// nothing of root is left), runs `step` and hands its answer to the parent.
// A step that throws or dies answers kStepCrashed.
inline StepAsUser run_as_user(const OtherUser& user, const std::function<int()>& step) {
  StepAsUser outcome;
  if (outcome.why_not = why_not_as_another_user(); !outcome.why_not.empty()) return outcome;
  int answer_pipe[2];
  if (::pipe(answer_pipe) != 0) {
    outcome.why_not = "no pipe for the step's answer";
    return outcome;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer_pipe[0]);
    // The first byte says whether the ids were dropped, the rest is the answer.
    const bool dropped = ::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.group) == 0 &&
                         ::setuid(user.user) == 0 && ::geteuid() == user.user;
    const char state = dropped ? 'y' : 'n';
    if (::write(answer_pipe[1], &state, 1) != 1 || !dropped) ::_exit(0);
    int answer = StepAsUser::kStepCrashed;
    try {
      answer = step();
    } catch (...) {
    }
    if (::write(answer_pipe[1], &answer, sizeof answer) != sizeof answer) ::_exit(1);
    ::_exit(0);
  }
  ::close(answer_pipe[1]);
  if (child < 0) {
    ::close(answer_pipe[0]);
    outcome.why_not = "cannot fork";
    return outcome;
  }
  char state = 0;
  int answer = StepAsUser::kStepCrashed;
  const bool said = ::read(answer_pipe[0], &state, 1) == 1;
  const bool answered = said && state == 'y' && ::read(answer_pipe[0], &answer, sizeof answer) == sizeof answer;
  ::close(answer_pipe[0]);
  ::waitpid(child, nullptr, 0);
  if (!said || state != 'y') {
    outcome.why_not = "cannot give up root here";
    return outcome;
  }
  outcome.ran = true;
  outcome.answer = answered ? answer : StepAsUser::kStepCrashed;
  return outcome;
}

// Empty where `user` reaches `path`: every folder on its way searchable, and
// the entry itself granting `access_mode` (X_OK: a folder to enter or a
// program to start); else why not, to skip with. A clone in a folder only
// its owner may enter holds a program no other user can start, and a
// private TMPDIR holds scratch folders no other user can enter.
inline std::string why_cannot_reach(const OtherUser& user, const std::string& path, int access_mode = X_OK) {
  const StepAsUser step = run_as_user(user, [&] { return ::access(path.c_str(), access_mode) == 0 ? 0 : errno; });
  if (!step.ran) return step.why_not;
  if (step.answer == 0) return std::string();
  const std::string cause = step.answer > 0 ? std::strerror(step.answer) : std::string("no answer");
  return "user " + std::to_string(user.user) + " cannot reach " + path + " (" + cause +
         "): a folder on its way is closed to that user";
}

}  // namespace kelvor

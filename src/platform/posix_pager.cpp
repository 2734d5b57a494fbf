#include "platform/posix_pager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kelvor {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGQUIT, SIGPIPE};

// A command of plain words ("less -R") is run without a shell, so that a
// pager that is not installed fails to start (and the output goes to the
// terminal instead of being lost); anything else goes through /bin/sh.
std::vector<std::string> plain_words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : command) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_./=+,:@%").find(c) != std::string_view::npos;
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else if (plain) {
      word += c;
    } else {
      return {};
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

PosixPager::~PosixPager() { finish(); }

bool PosixPager::start(const std::string& command) {
  if (child_ >= 0) return false;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy: the pager's input is the pipe.
  posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  const std::vector<std::string> words = plain_words(command);
  std::vector<const char*> argv;
  if (words.empty()) {
    argv = {"sh", "-c", command.c_str()};
  } else {
    for (const std::string& word : words) argv.push_back(word.c_str());
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed =
      words.empty()
          ? ::posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv.data()), environ)
          : ::posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (failed != 0) {
    ::close(ends[1]);
    return false;
  }
  child_ = child;
  pipe_ = ends[1];
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &ignore, &saved_[i]);
  saved_active_ = true;
  return true;
}

bool PosixPager::write(std::string_view bytes) {
  while (pipe_ >= 0 && !bytes.empty()) {
    const ssize_t wrote = ::write(pipe_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // The pager has gone: nothing more is shown.
      ::close(pipe_);
      pipe_ = -1;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return pipe_ >= 0;
}

void PosixPager::finish() {
  if (pipe_ >= 0) {
    ::close(pipe_);
    pipe_ = -1;
  }
  if (child_ >= 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  if (saved_active_) {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    saved_active_ = false;
  }
}

}  // namespace kelvor

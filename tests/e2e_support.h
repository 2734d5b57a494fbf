#pragma once

// Runs the built program the way a user or a batch script does, in a
// scratch folder, and reads back what it left on disk.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace kelvor::e2e {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // all of standard output
};

// Which standard streams the program is started with; a closed one is not
// there at all, as daemons and some schedulers start programs.
struct Streams {
  bool input = true;
  bool output = true;
  bool errors = true;
};

// Runs `program` with `args` in `cwd`: standard input from /dev/null,
// standard output into a pipe, and in a session of its own so that it has
// no controlling terminal to clear.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd, Streams streams = {}) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (in != 0) close(in);
    if (!streams.input) close(0);
    if (!streams.output) close(1);
    if (!streams.errors) close(2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  RunResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

inline RunResult run_kelvor(const std::vector<std::string>& args, const std::string& cwd, Streams streams = {}) {
  return run_program(KELVOR_BINARY, args, cwd, streams);
}

}  // namespace kelvor::e2e

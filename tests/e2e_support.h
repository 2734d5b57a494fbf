#pragma once

// Runs the built program the way a user or a batch script does, in a
// scratch folder, and reads back what it left on disk.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// What a run left on its two output streams, each read in full.
struct Captured {
  int status = -1;  // exit status; -1 when ended by a signal
  std::string out;
  std::string err;
};

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts kelvor in `cwd` with standard input from `input`, standard output
// and standard error each into a file of their own, in a session of its
// own, under the C locale (the order a shell sorts in there is byte order).
inline pid_t start_kelvor(const std::vector<std::string>& args, const std::string& cwd, const std::string& out_path,
                          const std::string& err_path, const std::string& input = "/dev/null") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("LC_ALL", "C", 1);
    std::vector<char*> argv{const_cast<char*>(KELVOR_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVOR_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for a run start_kelvor began (unless its `wstatus` is known
// already) and reads, then removes, its two files.
inline Captured finish_kelvor(pid_t pid, const std::string& out_path, const std::string& err_path,
                              int wstatus = -1) {
  if (wstatus == -1) ::waitpid(pid, &wstatus, 0);
  Captured got;
  got.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  got.out = contents(out_path);
  got.err = contents(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return got;
}

// One whole run, its streams kept beside `cwd`, outside the folder it
// works in.
inline Captured run_captured(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& input = "/dev/null") {
  const std::string base = cwd + "/../kelvor-captured-" + std::to_string(::getpid());
  return finish_kelvor(start_kelvor(args, cwd, base + ".out", base + ".err", input), base + ".out",
                       base + ".err");
}

}  // namespace kelvor::e2e

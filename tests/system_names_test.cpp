// A process's own streams (/dev/stdin, /dev/fd/N, and the links that lead
// to them) and the entries of /dev itself are never screens, for root too:
// each is refused with "Device unavailable" and left as it is. Run as root
// in a private mount namespace whose /dev is a scratch folder made as a
// real one is, never against the machine's own /dev.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "testing/as_another_user.h"

namespace kelvor::e2e {
namespace {

const std::string kScreen = "\x1b[1;33mHello\r\nBye\r\n";

struct Case {
  const char* label;
  std::string cwd;  // in the namespace
  std::vector<std::string> args;
  bool refused;
};

// Runs the program in `cwd` with standard input from `input` and standard
// output and error into `out`; answers its exit status, or -1.
int run_with_input(const std::string& cwd, const std::vector<std::string>& args, const std::string& input,
                   const std::string& out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || to < 0 || ::dup2(in, 0) < 0 || ::dup2(to, 1) < 0 || ::dup2(to, 2) < 0) ::_exit(125);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(KELVOR_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVOR_BINARY, argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

TEST(SystemNames, AProcesssStreamsAndTheEntriesOfDevAreNeverScreens) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  ScratchFolder dir;
  dir.make_folder("dev/shm");
  dir.make_folder("work");
  const std::vector<std::pair<std::string, std::string>> links = {{"dev/stdin", "/proc/self/fd/0"},
                                                                  {"dev/stdout", "/proc/self/fd/1"},
                                                                  {"dev/stderr", "/proc/self/fd/2"},
                                                                  {"dev/fd", "/proc/self/fd"},
                                                                  {"work/in.ans", "/dev/stdin"}};
  for (const auto& [name, to] : links) ASSERT_EQ(::symlink(to.c_str(), (dir / name).c_str()), 0) << name;
  dir.write("dev/screen.ans", kScreen);
  dir.write("dev/shm/screen.ans", kScreen);
  dir.write("work/screen.ans", kScreen);
  const std::vector<Case> cases = {
      {"/dev/stdin", "/", {"-q", "/dev/stdin"}, true},
      {"/dev/stdout", "/", {"-q", "/dev/stdout"}, true},
      {"/dev/stderr", "/", {"-q", "/dev/stderr"}, true},
      {"/dev/fd/0", "/", {"-q", "/dev/fd/0"}, true},
      {"a link to /dev/stdin", dir / "work", {"-q", "in.ans"}, true},
      {"stdin, in /dev", "/dev", {"-q", "stdin"}, true},
      {"a file in /dev itself", "/", {"-q", "/dev/screen.ans"}, true},
      {"a file in /dev itself, from there", "/dev", {"-q", "screen.ans"}, true},
      {"a pattern in /dev itself", "/", {"-q", "/dev/screen.AN?"}, true},
      {"a file in a folder below /dev", "/", {"-q", "/dev/shm/screen.ans"}, false},
  };
  constexpr int kNoNamespace = 90;
  const StepAsUser step = run_as_user({0, 0, {}}, [&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((dir / "dev").c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) {
      return kNoNamespace;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const int status = run_with_input(cases[i].cwd, cases[i].args, dir / "work/screen.ans",
                                        dir / ("out" + std::to_string(i)));
      std::ofstream(dir / ("status" + std::to_string(i))) << status;
    }
    return 0;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  if (step.answer == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(step.answer, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string out = dir.read("out" + std::to_string(i)).value_or("(none)");
    EXPECT_EQ(dir.read("status" + std::to_string(i)), c.refused ? "1" : "0") << c.label << ": " << out;
    if (c.refused) {
      EXPECT_NE(out.find(": Device unavailable (at the check of the target); a process's own stream, or a name in "
                         "the system's own folders (/dev, /proc, /sys), is never a screen\n"),
                std::string::npos)
          << c.label << ": " << out;
    }
  }
  // Every link as it was, nothing made beside them.
  EXPECT_EQ(dir.names("dev"), (std::vector<std::string>{"fd", "screen.ans", "shm", "stderr", "stdin", "stdout"}));
  for (const auto& [name, to] : links) EXPECT_EQ(std::filesystem::read_symlink(dir / name).string(), to) << name;
  EXPECT_EQ(dir.read("dev/screen.ans"), kScreen);
  EXPECT_EQ(dir.names("work"), (std::vector<std::string>{"in.ans", "screen.ans"}));
  EXPECT_EQ(dir.read("work/screen.ans"), kScreen);
  // A folder below /dev is an ordinary one (as /dev/shm is).
  EXPECT_EQ(dir.names("dev/shm"), (std::vector<std::string>{"screen.BAK", "screen.ans"}));
  EXPECT_EQ(dir.read("dev/shm/screen.BAK"), kScreen);
}

}  // namespace
}  // namespace kelvor::e2e

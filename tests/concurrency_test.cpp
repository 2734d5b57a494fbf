// Runs started together on one file must end as if they had run one after
// the other: when k of them report a complete run, the folder holds exactly
// what k runs in a row leave.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <iterator>
#include <map>
#include <sstream>

#include "e2e_support.h"
#include "platform/posix_file_system.h"
#include "run/run.h"
#include "testing/fake_process.h"
#include "testing/faulty_file_system.h"
#include "testing/recording_terminal.h"

namespace kelvor::e2e {
namespace {

// Without /M every run drops one trailing CR LF, so each count of runs in a
// row leaves different bytes; and the body spans several output blocks.
std::string screen() {
  std::string bytes;
  for (int line = 0; bytes.size() < 10000; ++line) {
    bytes += "\x1b[1;3" + std::to_string(line % 8) + "mline " + std::to_string(line) + "\r\n";
  }
  for (int i = 0; i < 9; ++i) bytes += "\r\n";
  return bytes;
}

const std::vector<std::string> kArguments = {"SCREEN.ANS", "/C"};

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const ScratchFolder& dir) {
  Snapshot all;
  for (const std::string& name : dir.names()) all[name] = dir.read(name).value_or("<unreadable>");
  return all;
}

void set_up(const ScratchFolder& dir, bool older_backup) {
  dir.write("SCREEN.ANS", screen());
  if (older_backup) dir.write("SCREEN.BAK", "an older backup");
}

// What 0, 1, 2 ... `most` runs in a row leave.
std::vector<Snapshot> runs_in_a_row(bool older_backup, int most) {
  ScratchFolder dir;
  set_up(dir, older_backup);
  std::vector<Snapshot> after{snapshot(dir)};
  for (int k = 1; k <= most; ++k) {
    EXPECT_EQ(run_kelvor(kArguments, dir.path()).status, 0);
    after.push_back(snapshot(dir));
  }
  return after;
}

std::string last_line(const std::string& out) {
  std::istringstream lines(out);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (!line.empty() && line != "\r") last = line;
  }
  return last;
}

struct Outcome {
  int status;
  std::string out;
};

// Starts the program on `arguments` in `cwd`, in a session of its own, with
// standard output into `out_path`. With a `gate`, it first waits until the
// gate's write end is closed everywhere.
pid_t start_run(const std::string& cwd, const std::string& out_path, const int* gate = nullptr,
                const std::vector<std::string>& arguments = kArguments) {
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid != 0) return pid;
  ::setsid();
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(in, 0);
  ::dup2(out, 1);
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  if (gate != nullptr) {
    ::close(gate[1]);
    char byte;
    while (::read(gate[0], &byte, 1) > 0) {
    }
  }
  std::vector<char*> argv{const_cast<char*>(KELVOR_BINARY)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(KELVOR_BINARY, argv.data());
  ::_exit(127);
}

Outcome wait_for(pid_t pid, const std::string& out_path) {
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  std::ifstream in(out_path, std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, out};
}

// Starts `count` runs that all wait on one gate and lets them go at once;
// run i converts names[i % names.size()].
std::vector<Outcome> run_together(int count, const std::string& cwd, const ScratchFolder& outputs,
                                  const std::vector<std::string>& names = {kArguments[0]}) {
  int gate[2];
  if (::pipe(gate) != 0) std::abort();
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const std::vector<std::string> arguments = {names[static_cast<std::size_t>(i) % names.size()], kArguments[1]};
    children.push_back(start_run(cwd, outputs / ("out" + std::to_string(i)), gate, arguments));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  std::vector<Outcome> outcomes;
  for (int i = 0; i < count; ++i) {
    outcomes.push_back(wait_for(children[static_cast<std::size_t>(i)], outputs / ("out" + std::to_string(i))));
  }
  return outcomes;
}

TEST(RunsTogether, EndAsIfTheyHadRunOneAfterTheOther) {
  constexpr int kMost = 8;
  constexpr int kTrials = 6;  // of each count, with and without an older backup
  const std::string kTimedOut = "Permission denied in module KELVOR at the check of the target";
  std::vector<std::string> faults;
  int runs = 0;
  int timed_out = 0;
  for (bool older_backup : {false, true}) {
    const std::vector<Snapshot> in_a_row = runs_in_a_row(older_backup, kMost);
    for (int count = 2; count <= kMost; ++count) {
      for (int trial = 0; trial < kTrials; ++trial) {
        ScratchFolder dir;
        ScratchFolder outputs;
        set_up(dir, older_backup);
        const std::vector<Outcome> outcomes = run_together(count, dir.path(), outputs);
        int complete = 0;
        std::ostringstream label;
        label << count << " runs" << (older_backup ? " with an older backup" : "") << ", trial " << trial << ",";
        for (const Outcome& o : outcomes) label << " " << o.status;
        label << ":";
        for (const Outcome& o : outcomes) {
          ++runs;
          if (o.status == 0) {
            ++complete;
          } else if (o.out.find(kTimedOut) != std::string::npos) {
            ++timed_out;
          } else {
            faults.push_back(label.str() + " a run ended with " + last_line(o.out));
          }
        }
        if (snapshot(dir) != in_a_row[static_cast<std::size_t>(complete)]) {
          faults.push_back(label.str() + " the folder is not what " + std::to_string(complete) + " runs in a row leave");
        }
      }
    }
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  // Waits end within seconds, far below the ten a run gives up after.
  EXPECT_EQ(timed_out, 0) << "of " << runs << " runs";
}

// A run that reaches the target while another has its output open waits for
// it, rather than finding the new, still-empty file and deleting it.
TEST(RunsTogether, ASecondRunWhileTheFirstHasItsOutputOpenComesSecond) {
  ScratchFolder dir;
  set_up(dir, true);
  const std::vector<Snapshot> in_a_row = runs_in_a_row(true, 2);

  PosixFileSystem real;
  FaultyFileSystem fs(real);
  RecordingTerminal terminal;
  terminal.stdout_tty = false;
  pid_t second = -1;
  fs.after_each([&](FsOp op, int) {
    // Once the output's temporary file is made.
    if (op != FsOp::CreateTemporary || second >= 0 || fs.log().back().error != 0) return;
    second = start_run(dir.path(), "/dev/null");
    // Time for the second run to reach its probe, if nothing holds it back.
    ::usleep(300 * 1000);
  });
  FakeProcess process({dir / kArguments[0], kArguments[1]});
  Platform platform{fs, terminal, process};
  EXPECT_EQ(run_conversion(platform), 0) << terminal.stdout_bytes;
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_for(second, "/dev/null").status, 0);
  EXPECT_EQ(snapshot(dir), in_a_row[2]);
}

// Runs on different screens of one folder take turns as well, and never
// hold each other up for good.
TEST(RunsTogether, OnDifferentScreensOfOneFolderAllComplete) {
  ScratchFolder reference;
  reference.write("SCREEN.ANS", screen());
  ASSERT_EQ(run_kelvor(kArguments, reference.path()).status, 0);
  const std::vector<std::string> names = {"A.ANS", "B.ANS", "C.ANS", "D.ANS"};
  for (int trial = 0; trial < 5; ++trial) {
    ScratchFolder dir;
    ScratchFolder outputs;
    for (const std::string& name : names) dir.write(name, screen());
    for (const Outcome& o : run_together(static_cast<int>(names.size()), dir.path(), outputs, names)) {
      EXPECT_EQ(o.status, 0) << last_line(o.out);
    }
    for (const std::string& name : names) {
      EXPECT_EQ(dir.read(name), reference.read("SCREEN.ANS")) << name;
      EXPECT_EQ(dir.read(name.substr(0, 2) + "BAK"), screen()) << name;
    }
  }
}

// Batches over the same screens of one folder, in opposite orders, beside
// single runs: each screen ends as the runs named on it, one after the other,
// would leave it, and no run hangs on another for good.
TEST(RunsTogether, BatchesOverOneFolderEndAsTheirRunsInARow) {
  const std::vector<Snapshot> in_a_row = runs_in_a_row(false, 3);
  const std::string twice = in_a_row[2].at("SCREEN.ANS");
  const std::string thrice = in_a_row[3].at("SCREEN.ANS");
  const std::string backup_of_thrice = in_a_row[3].at("SCREEN.BAK");
  const std::vector<std::string> names = {"A.ANS", "B.ANS", "C.ANS", "D.ANS", "E.ANS", "F.ANS"};
  for (int trial = 0; trial < 4; ++trial) {
    ScratchFolder dir;
    ScratchFolder outputs;
    for (const std::string& name : names) dir.write(name, screen());
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<std::string> forward(names.begin(), names.end());
    std::vector<std::string> backward(names.rbegin(), names.rend());
    forward.push_back("/C");
    backward.insert(backward.begin(), "/C");
    std::vector<pid_t> children = {
        start_run(dir.path(), outputs / "forward", gate, forward),
        start_run(dir.path(), outputs / "backward", gate, backward),
        start_run(dir.path(), outputs / "single", gate, {"C.ANS", "/C"}),
    };
    ::close(gate[0]);
    ::close(gate[1]);
    for (const char* out : {"forward", "backward", "single"}) {
      const Outcome o = wait_for(children.front(), outputs / out);
      children.erase(children.begin());
      EXPECT_EQ(o.status, 0) << out << ": " << last_line(o.out);
    }
    for (const std::string& name : names) {
      const std::string backup = name.substr(0, 2) + "BAK";
      if (name == "C.ANS") {
        EXPECT_EQ(dir.read(name), thrice) << name;
        EXPECT_EQ(dir.read(backup), backup_of_thrice) << name;
      } else {
        EXPECT_EQ(dir.read(name), twice) << name;
        EXPECT_EQ(dir.read(backup), in_a_row[2].at("SCREEN.BAK")) << name;
      }
    }
  }
}

// What a second run does while another holds the folder: it waits, changes
// nothing meanwhile, and runs once the folder is free.
TEST(RunsTogether, ARunWaitsForTheFoldersLock) {
  ScratchFolder dir;
  ScratchFolder outputs;
  set_up(dir, false);
  const Snapshot before = snapshot(dir);
  PosixFileSystem real;
  OsResult<FileHandle> held = real.lock_folder(dir.path(), 0);
  ASSERT_TRUE(held.ok());
  const pid_t run = start_run(dir.path(), outputs / "out");
  ::usleep(300 * 1000);
  EXPECT_EQ(snapshot(dir), before);
  real.unlock_folder(held.value);
  const Outcome outcome = wait_for(run, outputs / "out");
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(snapshot(dir), runs_in_a_row(false, 1)[1]);
}

// A caller's node reading the screen while runs go on finds it whole every
// time: the old screen or the new one, never no file, an empty one or a part.
TEST(RunsTogether, AReaderNeverSeesTheScreenAbsentEmptyOrPartial) {
  constexpr int kRuns = 60;
  const std::vector<Snapshot> in_a_row = runs_in_a_row(false, kRuns);
  std::set<std::string> whole;
  for (const Snapshot& after : in_a_row) whole.insert(after.at("SCREEN.ANS"));
  ScratchFolder dir;
  set_up(dir, false);
  std::atomic<bool> done{false};
  std::atomic<long> reads{0}, absent{0}, empty{0}, partial{0};
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(dir / "SCREEN.ANS", std::ios::binary);
      ++reads;
      if (!in) {
        ++absent;
        continue;
      }
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.empty()) {
        ++empty;
      } else if (whole.count(bytes) == 0) {
        ++partial;
      }
    }
  });
  for (int run = 0; run < kRuns; ++run) EXPECT_EQ(run_kelvor(kArguments, dir.path()).status, 0) << run;
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), kRuns);
  EXPECT_EQ(absent.load(), 0) << "of " << reads << " reads";
  EXPECT_EQ(empty.load(), 0) << "of " << reads << " reads";
  EXPECT_EQ(partial.load(), 0) << "of " << reads << " reads";
  EXPECT_EQ(snapshot(dir), in_a_row[kRuns]);
}

}  // namespace
}  // namespace kelvor::e2e

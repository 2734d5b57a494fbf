#include "run/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <map>

#include "testing/faulty_file_system.h"
#include "platform/posix_file_system.h"
#include "testing/fake_process.h"
#include "testing/files_fixture.h"
#include "testing/recording_terminal.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One run in process: the real disk behind a fault-injecting layer, a
// recording terminal, and a name in a scratch folder.
struct InProcessRun : ::testing::Test {
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  RecordingTerminal terminal;

  void SetUp() override {
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
  }
  int run(std::vector<std::string> arguments, FakeProcess* seen = nullptr) {
    FakeProcess process(std::move(arguments));
    if (seen) process.out_of_memory = seen->out_of_memory;
    Platform platform{fs, terminal, process};
    const int status = run_conversion(platform);
    if (seen) seen->events = process.events;
    return status;
  }
  // Where `needle` first stands in standard output, npos when it does not.
  std::size_t at(const std::string& needle) const { return terminal.stdout_bytes.find(needle); }
};

// How many closes a complete run makes; the output's is the last.
int closes_in_a_clean_run() {
  ScratchFolder other;
  other.write("S.ANS", "screen bytes");
  PosixFileSystem real;
  FaultyFileSystem counting(real);
  RecordingTerminal terminal;
  terminal.stdout_tty = false;
  FakeProcess process({other / "S.ANS"});
  Platform platform{counting, terminal, process};
  EXPECT_EQ(run_conversion(platform), 0);
  return counting.calls(FsOp::Close);
}

TEST_F(InProcessRun, AnErrorWhileTheCommandLineIsHandledLeadsToTheUsageScreenAlone) {
  // A command line longer than the whole string store cannot be held.
  const int status = run({std::string(StringStore::kDefaultCapacity + 1, 'x')});
  EXPECT_EQ(status, 2);
  EXPECT_THAT(terminal.stdout_bytes, StartsWith("\aBad Command Line Parameters!\r\n"));
  EXPECT_EQ(at("Out of string space"), std::string::npos);
  EXPECT_EQ(fs.total_calls(), 0);
}

TEST_F(InProcessRun, NoMemoryForTheCommandLineIsAStartupFailureNotAnAbort) {
  terminal.stdout_tty = true;
  FakeProcess seen({});
  seen.out_of_memory = true;
  EXPECT_EQ(run({"S.ANS"}, &seen), 1);
  EXPECT_EQ(terminal.stdout_bytes, "\r\nOut of memory\r\n");
  EXPECT_EQ(terminal.controlling_bytes, "");
  EXPECT_EQ(terminal.key_waits, 0);
  EXPECT_EQ(seen.events, "ignore restore ");
  EXPECT_EQ(fs.total_calls(), 0);
}

// Asking for help or the version is no failure, and touches no file.
TEST_F(InProcessRun, HelpAndVersionOnRequest) {
  struct Case {
    std::vector<std::string> arguments;
    std::string starts;
  };
  for (const Case& c : std::vector<Case>{{{"--help"}, "Example:\r\n"},
                                         {{"-h"}, "Example:\r\n"},
                                         {{"/?", "/m"}, "Example:\r\n"},
                                         {{"--version"}, "kelvor " KELVOR_VERSION "\n"}}) {
    terminal = RecordingTerminal{};
    terminal.stdout_tty = false;
    EXPECT_EQ(run(c.arguments), 0) << c.arguments.front();
    EXPECT_THAT(terminal.stdout_bytes, StartsWith(c.starts));
    EXPECT_EQ(terminal.stdout_bytes.find('\a'), std::string::npos);
  }
  EXPECT_EQ(terminal.stdout_bytes, "kelvor " KELVOR_VERSION "\n");
  EXPECT_EQ(terminal.controlling_bytes, "");  // --version leaves the screen alone
  EXPECT_EQ(fs.total_calls(), 0);
}

TEST_F(InProcessRun, EveryEndingPutsTheSignalsBack) {
  dir.write("S.ANS", "x");
  FakeProcess seen({});
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {dir / "NONE.ANS"}, {dir / "S.ANS"}}) {
    run(arguments, &seen);
    EXPECT_EQ(seen.events, "ignore restore ");
  }
}

TEST_F(InProcessRun, AFailedCloseAtTheEndingIsReportedTooAndTheEndingGoesOn) {
  dir.write("S.ANS", "screen bytes");
  fs.fail(FsOp::Read, 1, EIO);
  // The ending closes the input, as a clean run does second to last, then
  // drops the output.
  fs.fail(FsOp::Close, closes_in_a_clean_run() - 1, EIO);
  terminal.stdin_tty = true;
  terminal.stdout_tty = true;
  terminal.variables["TERM"] = "dumb";  // a plain transcript, but both streams are terminals

  EXPECT_EQ(run({dir / "S.ANS"}), 1);
  const std::size_t scan = at("Device I/O error in module KELVOR at reading the screen\r\n");
  const std::size_t ending = at(" in module KELVOR at the end of the run\r\n");
  const std::size_t prompt = at("\r\nHit any key to return to system\r\n");
  ASSERT_NE(scan, std::string::npos) << terminal.stdout_bytes;
  ASSERT_NE(ending, std::string::npos) << terminal.stdout_bytes;
  EXPECT_LT(scan, ending);
  EXPECT_LT(ending, prompt);
  EXPECT_EQ(terminal.key_waits, 1);
  EXPECT_EQ(dir.read("S.BAK"), "screen bytes");
  EXPECT_EQ(dir.read("S.ANS"), "screen bytes");
}

TEST_F(InProcessRun, NoKeyPromptUnlessBothStreamsAreTerminals) {
  for (const auto& [in_tty, out_tty] : std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}) {
    terminal = RecordingTerminal{};
    terminal.variables["TERM"] = "dumb";
    terminal.stdin_tty = in_tty;
    terminal.stdout_tty = out_tty;
    EXPECT_EQ(run({dir / "MISSING/S.ANS"}), 1);
    EXPECT_NE(at("Path not found in module KELVOR at the check of the target"), std::string::npos);
    EXPECT_EQ(at("Hit any key"), std::string::npos);
    EXPECT_EQ(terminal.key_waits, 0);
  }
}

TEST_F(InProcessRun, EachChannelOpensOnlyOnceItsLineIsShown) {
  dir.write("S.ANS", "screen bytes");
  std::vector<std::string> last_line_at_open;
  fs.before_each([&](FsOp op, int) {
    if (op != FsOp::Open && op != FsOp::CreateTemporary) return;
    const std::string& out = terminal.stdout_bytes;
    const std::size_t end = out.size() >= 3 ? out.rfind("\r\n", out.size() - 3) : std::string::npos;
    last_line_at_open.push_back(end == std::string::npos ? out : out.substr(end + 2));
  });
  ASSERT_EQ(run({dir / "S.ANS"}), 0);
  ASSERT_GE(last_line_at_open.size(), 2u);
  const std::string in = dir / "S.BAK";
  const std::string out = dir / "S.ANS";
  EXPECT_EQ(last_line_at_open[last_line_at_open.size() - 2], "Opening " + upper_case(in) + " for INPUT\r\n");
  EXPECT_EQ(last_line_at_open.back(), "Opening " + upper_case(out) + " for OUTPUT\r\n");
}

TEST_F(InProcessRun, ADiskFullAtTheCloseIsAFailureNotASuccess) {
  dir.write("S.ANS", "screen bytes");
  fs.fail(FsOp::Write, 1, ENOSPC);
  EXPECT_EQ(run({dir / "S.ANS"}), 1);
  EXPECT_NE(at("Disk full in module KELVOR at closing the files"), std::string::npos) << terminal.stdout_bytes;
  EXPECT_EQ(at("Filtering Done!"), std::string::npos);
  EXPECT_EQ(dir.read("S.BAK"), "screen bytes");
}

// What a complete run asks of the disk: a folder is listed only to find a
// name missing in its exact spelling, and then once; no name's status is
// asked twice; no length is measured by moving the file position. However
// many entries the folder holds, the run makes the same calls: one listing,
// for the leftovers of killed runs, which the lookups of names missing as
// spelt share.
TEST(RunLookups, AFolderIsListedOnceWhateverItHolds) {
  struct {
    const char* label;
    std::vector<std::string> files;
    const char* typed;
    int listings;
    const char* backup_after;
  } cases[] = {
      {"no_backup_yet", {"SCREEN.ANS"}, "SCREEN.ANS", 1, "SCREEN.BAK"},
      {"backup_as_spelt", {"SCREEN.ANS", "SCREEN.BAK"}, "SCREEN.ANS", 1, "SCREEN.BAK"},
      {"typed_in_other_case", {"screen.ans", "screen.BAK"}, "SCREEN.ANS", 1, "screen.BAK"},
      {"backup_in_other_case", {"SCREEN.ANS", "screen.bak"}, "SCREEN.ANS", 1, "SCREEN.BAK"},
  };
  for (int crowd : {0, 1000}) {
    for (const auto& c : cases) {
      const std::string label = std::string(c.label) + " among " + std::to_string(crowd);
      ScratchFolder dir;
      for (const std::string& name : c.files) dir.write(name, "screen");
      for (int i = 0; i < crowd; ++i) dir.write("OTHER" + std::to_string(i) + ".ANS", "x");
      PosixFileSystem real;
      FaultyFileSystem fs(real);
      RecordingTerminal terminal;
      terminal.stdout_tty = false;
      FakeProcess process({dir / c.typed});
      Platform platform{fs, terminal, process};
      ASSERT_EQ(run_conversion(platform), 0) << label;
      EXPECT_EQ(dir.read(c.backup_after), "screen") << label;
      EXPECT_EQ(fs.calls(FsOp::ListDirectory), c.listings) << label;
      EXPECT_EQ(fs.calls(FsOp::Seek), 0) << label;
      std::map<std::string, int> stats;
      for (const FsCall& call : fs.log()) {
        if (call.op == FsOp::Status) ++stats[call.path];
      }
      for (const auto& [path, times] : stats) EXPECT_EQ(times, 1) << label << ": " << path;
    }
  }
}

// Planted after the backup is made, a link at the screen's name points at a
// file in another folder; the run refuses it, before the output opens or at
// its close, and neither the link nor that file changes.
TEST_F(InProcessRun, ALinkPlantedAfterTheBackupIsNeitherWrittenThroughNorReplaced) {
  ScratchFolder elsewhere;
  elsewhere.write("victim", "someone's file");
  for (FsOp when : {FsOp::HardLink, FsOp::Write}) {
    ScratchFolder here;
    here.write("S.ANS", "screen bytes");
    FaultyFileSystem faulty(real);
    bool planted = false;
    faulty.after_each([&](FsOp op, int) {
      if (op != when || planted) return;
      planted = true;
      std::remove((here / "S.ANS").c_str());
      ::symlink((elsewhere / "victim").c_str(), (here / "S.ANS").c_str());
    });
    FakeProcess process({here / "S.ANS"});
    Platform platform{faulty, terminal, process};
    terminal.stdout_bytes.clear();
    EXPECT_EQ(run_conversion(platform), 1);
    const char* step = when == FsOp::Write ? "closing the files" : "opening the files";
    EXPECT_NE(at(std::string("Path/File access error in module KELVOR at ") + step), std::string::npos)
        << terminal.stdout_bytes;
    EXPECT_EQ(elsewhere.read("victim"), "someone's file");
    EXPECT_EQ(here.read("S.BAK"), "screen bytes");
    EXPECT_EQ(here.names(), (std::vector<std::string>{"S.ANS", "S.BAK"}));
  }
}

// The folder's lock, taken before the target's probe and let go once the
// last channel is closed.
class FolderLockInARun : public InProcessRun {
 protected:
  // Whether another holder could take the folder's lock at this moment.
  bool folder_is_free() {
    OsResult<FileHandle> other = real.lock_folder(dir.path(), 0);
    if (other.ok()) real.unlock_folder(other.value);
    return other.ok();
  }
  int first_call(FsOp op) const {
    for (const FsCall& call : fs.log()) {
      if (call.op == op) return call.number;
    }
    return 0;
  }
  int last_call(FsOp op) const {
    int last = 0;
    for (const FsCall& call : fs.log()) {
      if (call.op == op) last = call.number;
    }
    return last;
  }
};

TEST_F(FolderLockInARun, HeldFromBeforeTheProbeUntilTheLastClose) {
  dir.write("S.ANS", "screen bytes");
  std::vector<bool> free_at_rename;
  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::HardLink || op == FsOp::RenameReplace) free_at_rename.push_back(folder_is_free());
  });
  EXPECT_EQ(run({dir / "s.ans"}), 0);
  EXPECT_EQ(free_at_rename, (std::vector<bool>{false, false}));
  EXPECT_TRUE(folder_is_free());
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 1);
  EXPECT_EQ(fs.calls(FsOp::UnlockFolder), 1);
  EXPECT_LT(first_call(FsOp::LockFolder), first_call(FsOp::Open));
  EXPECT_GT(first_call(FsOp::UnlockFolder), last_call(FsOp::Close));
  EXPECT_EQ(fs.log()[static_cast<std::size_t>(first_call(FsOp::LockFolder)) - 1].path, dir.path() + "/");
}

TEST_F(FolderLockInARun, LetGoBeforeTheKeyPrompt) {
  terminal.stdin_tty = true;
  terminal.stdout_tty = true;
  terminal.variables["TERM"] = "dumb";
  std::vector<bool> free_at_prompt;
  terminal.on_stdout = [&](std::string_view bytes) {
    if (bytes.find("Hit any key") != std::string_view::npos) free_at_prompt.push_back(folder_is_free());
  };
  dir.write("S.ANS", "screen bytes");
  fs.fail(FsOp::Read, 1, EIO);
  EXPECT_EQ(run({dir / "S.ANS"}), 1);
  EXPECT_EQ(terminal.key_waits, 1);
  EXPECT_EQ(free_at_prompt, std::vector<bool>{true});
}

TEST_F(FolderLockInARun, TakenTooLongIsPermissionDeniedBeforeAnyChange) {
  dir.write("S.ANS", "screen bytes");
  dir.write("S.BAK", "older");
  fs.fail(FsOp::LockFolder, 1, EWOULDBLOCK);
  EXPECT_EQ(run({dir / "S.ANS"}), 1);
  EXPECT_EQ(terminal.stdout_bytes.find("\r\nPermission denied in module KELVOR at the check of the target\r\n"), 0u)
      << terminal.stdout_bytes;
  EXPECT_EQ(dir.read("S.ANS"), "screen bytes");
  EXPECT_EQ(dir.read("S.BAK"), "older");
  EXPECT_EQ(fs.calls(FsOp::Open) + fs.calls(FsOp::Remove) + fs.calls(FsOp::Rename), 0);
}

// Only a file system that offers no lock lets the run go on without one;
// any other failure to lock stops it before any change.
TEST_F(FolderLockInARun, WhereTheFolderCannotBeLockedTheRunStopsUnlessLocksAreMissing) {
  for (int error : {EBADF, EROFS, EACCES, ELOOP, EIO}) {
    ScratchFolder here;
    here.write("S.ANS", "screen bytes");
    FaultyFileSystem faulty(real);
    faulty.fail(FsOp::LockFolder, 1, error);
    FakeProcess process({here / "S.ANS", "/C"});
    Platform platform{faulty, terminal, process};
    terminal.stdout_bytes.clear();
    EXPECT_EQ(run_conversion(platform), 1) << error;
    EXPECT_NE(at("Permission denied in module KELVOR at the check of the target"), std::string::npos) << error;
    EXPECT_EQ(here.names(), std::vector<std::string>{"S.ANS"}) << error;
    EXPECT_EQ(here.read("S.ANS"), "screen bytes") << error;
  }
}

TEST_F(FolderLockInARun, WhereTheFileSystemHasNoLocksTheRunGoesOnWithoutIt) {
  for (int error : {ENOLCK, EOPNOTSUPP}) {
    ScratchFolder here;
    here.write("S.ANS", "screen bytes");
    FaultyFileSystem faulty(real);
    faulty.fail(FsOp::LockFolder, 1, error);
    FakeProcess process({here / "S.ANS", "/C"});
    Platform platform{faulty, terminal, process};
    EXPECT_EQ(run_conversion(platform), 0) << error;
    EXPECT_EQ(here.read("S.ANS"), "\x02screen bytes") << error;
    EXPECT_EQ(faulty.calls(FsOp::UnlockFolder), 0) << error;
  }
}

TEST_F(FolderLockInARun, NoneForANameThatFailsItsCheck) {
  EXPECT_EQ(run({dir / "NOWHERE/S.ANS"}), 1);
  EXPECT_EQ(run({"A+B.ANS"}), 1);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 0);
}

}  // namespace
}  // namespace kelvor

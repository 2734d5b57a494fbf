#include "run/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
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
  EXPECT_EQ(terminal.stderr_bytes, "") << "the terminal shows it already";
  EXPECT_EQ(terminal.key_waits, 0);
  EXPECT_EQ(seen.events, "") << "nothing was held";
  EXPECT_EQ(fs.total_calls(), 0);
}

TEST_F(InProcessRun, NoMemoryForTheCommandLineHasItsLineOnStandardErrorWhenRedirected) {
  FakeProcess seen({});
  seen.out_of_memory = true;
  EXPECT_EQ(run({"S.ANS"}, &seen), 1);
  EXPECT_EQ(terminal.stdout_bytes, "\r\nOut of memory\r\n");
  EXPECT_EQ(terminal.stderr_bytes, "kelvor: Out of memory (at start-up)\n");
}

// The view is handed over before the run holds anything: no signals, no
// terminal, no lock, no probe that could delete an empty screen.
TEST_F(InProcessRun, ViewIsHandedOverBeforeTheRunHoldsAnything) {
  dir.write("S.ANS", "screen");
  dir.write("EMPTY.ANS", "");
  FakeProcess seen({});
  EXPECT_EQ(run({"--view", dir / "S.ANS", dir / "EMPTY.ANS"}, &seen), 0);
  EXPECT_EQ(seen.events, "");
  EXPECT_EQ(terminal.takes, 0);
  EXPECT_THAT(terminal.stdout_bytes, HasSubstr("screen"));
  EXPECT_EQ(terminal.stdout_bytes.find("Pelagrin"), std::string::npos);
  for (FsOp op : {FsOp::Write, FsOp::Rename, FsOp::Remove, FsOp::LockFolder}) EXPECT_EQ(fs.calls(op), 0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"EMPTY.ANS", "S.ANS"}));
}

// Switch words mean nothing to the view: they name no screen there.
TEST_F(InProcessRun, TheViewPassesOverSwitchWords) {
  dir.write("S.ANS", "screen");
  FakeProcess seen({});
  EXPECT_EQ(run({"--view", "/M", dir / "S.ANS", "/g/c"}, &seen), 0);
  EXPECT_THAT(terminal.stdout_bytes, HasSubstr("screen"));
  EXPECT_EQ(terminal.stdout_bytes.find("NOT FOUND"), std::string::npos);
}

// Asking for help or the version is no failure, and touches no file.
TEST_F(InProcessRun, HelpAndVersionOnRequest) {
  struct Case {
    std::vector<std::string> arguments;
    std::string starts;
  };
  for (const Case& c : std::vector<Case>{{{"--help"}, "Usage: kelvor [OPTION]... FILE... [SWITCH]...\n"},
                                         {{"-h"}, "Usage: kelvor [OPTION]... FILE... [SWITCH]...\n"},
                                         {{"/?", "/m"}, "Usage: kelvor [OPTION]... FILE... [SWITCH]...\n"},
                                         {{"--version"}, "kelvor " KELVOR_VERSION "\n"}}) {
    terminal = RecordingTerminal{};
    terminal.stdout_tty = false;
    EXPECT_EQ(run(c.arguments), 0) << c.arguments.front();
    EXPECT_THAT(terminal.stdout_bytes, StartsWith(c.starts));
    EXPECT_EQ(terminal.stdout_bytes.find('\a'), std::string::npos);
  }
  EXPECT_EQ(terminal.stdout_bytes, "kelvor " KELVOR_VERSION "\n");
  EXPECT_EQ(terminal.stderr_bytes, "") << "help and the version are no failures";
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

// Redirected, every ending that is not a complete run also says on standard
// error what failed, in one line; the transcript stays as it is. On a
// terminal the screen says it, and there is no such line.
TEST(EndingLines, EveryFailedEndingHasOneLineOnStandardError) {
  struct Case {
    const char* label;
    std::string name;  // in the scratch folder; none for the usage screen
    std::function<void(ScratchFolder&, FaultyFileSystem&)> arrange;
    std::string line;  // after "kelvor: ", with D for the folder as shown
  };
  const auto nothing = [](ScratchFolder&, FaultyFileSystem&) {};
  const std::vector<Case> cases = {
      {"complete", "S.ANS", nothing, ""},
      {"usage", "", nothing, "no screen named; usage: kelvor [-q] FILE... [/A] [/C] [/G] [/M]"},
      {"not found", "NONE.ANS", nothing, "D/NONE.ANS: not found (at the check of the target)"},
      {"bad folder", "missing/S.ANS", nothing, "D/missing/S.ANS: Path not found (at the check of the target)"},
      {"own backup", "S.BAK", [](ScratchFolder& d, FaultyFileSystem&) { d.write("S.BAK", "x"); },
       "D/S.BAK: File already exists (at backup rotation); a screen whose extension is BAK would be its own backup"},
      {"backup name taken", "S.ANS",
       [](ScratchFolder&, FaultyFileSystem& fs) {
         fs.fail(FsOp::HardLink, 1, EEXIST);
         fs.fail(FsOp::HardLink, 2, EEXIST);
       },
       "D/S.ANS: File already exists (at backup rotation); the backup name is taken by D/S.BAK"},
      {"folder not listed before an old backup makes way", "S.ANS",
       [](ScratchFolder& d, FaultyFileSystem& fs) {
         d.write("S.BAK", "an older screen");
         fs.fail(FsOp::ListDirectory, 1, EIO);
       },
       "D/S.ANS: Device I/O error (at backup rotation)"},
      {"lock refused", "S.ANS", [](ScratchFolder&, FaultyFileSystem& fs) { fs.fail(FsOp::LockFolder, 1, EEXIST); },
       "D/S.ANS: Permission denied (at the check of the target); the folder's lock could not be taken (its lock file "
       "is not a plain file, or cannot be opened)"},
      {"folder not writable", "S.ANS", [](ScratchFolder&, FaultyFileSystem& fs) { fs.fail(FsOp::LockFolder, 1, EACCES); },
       "D/S.ANS: Permission denied (at the check of the target); the folder cannot be written, so the run can make no "
       "file there (not even its lock file)"},
      {"screen held open at the switch-in", "S.ANS",
       [](ScratchFolder&, FaultyFileSystem& fs) { fs.fail(FsOp::RenameReplace, 1, EBUSY); },
       "D/S.ANS: Permission denied (at closing the files); another program has D/S.ANS open, so the new screen could "
       "not take its name; D/S.ANS still holds the original"},
      {"read error", "S.ANS", [](ScratchFolder&, FaultyFileSystem& fs) { fs.fail(FsOp::Read, 1, EIO); },
       "D/S.ANS: Device I/O error (at reading the screen); D/S.ANS still holds the original"},
      {"read error without hard links", "S.ANS",
       [](ScratchFolder&, FaultyFileSystem& fs) {
         fs.fail(FsOp::HardLink, 1, EPERM);
         fs.fail(FsOp::Read, 1, EIO);
       },
       "D/S.ANS: Device I/O error (at reading the screen); the original is now D/S.BAK"},
      {"too large", "S.ANS",
       [](ScratchFolder& d, FaultyFileSystem&) { d.write("S.ANS", std::string(9'000'000, 'x')); },
       "D/S.ANS: Out of string space (at reading the screen); the screen is too large (over about 8 MB once "
       "filtered); D/S.ANS still holds the original"},
      {"backup gone", "S.ANS",
       [](ScratchFolder& d, FaultyFileSystem& fs) {
         fs.after_each([&d](FsOp op, int) {
           if (op == FsOp::HardLink) {  // replaced by an empty file by something else
             std::filesystem::remove(d / "S.BAK");
             d.write("S.BAK", "");
           }
         });
       },
       "D/S.ANS: D/S.BAK does not exist (at opening the files); the backup just made of the screen vanished or was "
       "emptied before it was read"},
  };
  // Output redirected; the console on a terminal with standard error
  // elsewhere (2> file); both on one terminal, where the screen is enough.
  enum class Streams { Redirected, ErrorsElsewhere, OneTerminal };
  for (const Case& c : cases) {
    for (Streams streams : {Streams::Redirected, Streams::ErrorsElsewhere, Streams::OneTerminal}) {
      const bool redirected = streams != Streams::OneTerminal;
      ScratchFolder dir;
      dir.write("S.ANS", "screen bytes");
      PosixFileSystem real;
      FaultyFileSystem fs(real);
      c.arrange(dir, fs);
      RecordingTerminal terminal;
      terminal.stdin_tty = false;
      terminal.stdout_tty = streams != Streams::Redirected;
      terminal.stderr_tty = streams == Streams::OneTerminal;
      FakeProcess process(c.name.empty() ? std::vector<std::string>{} : std::vector<std::string>{dir / c.name});
      Platform platform{fs, terminal, process};
      const int status = run_conversion(platform);
      EXPECT_EQ(status == 0, c.line.empty()) << c.label;
      std::string line = c.line.empty() || !redirected ? "" : "kelvor: " + c.line + "\n";
      for (std::size_t at = line.find("D/"); at != std::string::npos; at = line.find("D/", at + 1)) {
        line.replace(at, 1, dir.path());
        at += dir.path().size();
      }
      EXPECT_EQ(terminal.stderr_bytes, line) << c.label << " (streams " << static_cast<int>(streams) << ")";
      EXPECT_EQ(terminal.stdout_bytes.find("kelvor:"), std::string::npos) << c.label << ": in the transcript";
    }
  }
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

// On a terminal, where lines are shown as they come.
TEST_F(InProcessRun, EachChannelOpensOnlyOnceItsLineIsShown) {
  dir.write("S.ANS", "screen bytes");
  terminal.stdout_tty = true;
  terminal.variables["TERM"] = "dumb";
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

// Redirected, nobody watches the lines come: a run's transcript, the fatal
// report included, reaches standard output in one write at its end, the
// same bytes that a plain terminal gets line by line.
TEST_F(InProcessRun, RedirectedTheTranscriptIsOneWrite) {
  for (const bool fails : {false, true}) {
    std::string transcript[2];
    int writes[2] = {0, 0};
    for (const bool tty : {true, false}) {
      ScratchFolder here;
      here.write("S.ANS", "screen bytes");
      FaultyFileSystem faulty(real);
      if (fails) faulty.fail(FsOp::RenameReplace, 1, EIO);
      RecordingTerminal seen;
      seen.stdin_tty = false;
      seen.stdout_tty = tty;
      seen.variables["TERM"] = "dumb";
      seen.on_stdout = [&](std::string_view) { ++writes[tty]; };
      FakeProcess process({here / "S.ANS"});
      Platform platform{faulty, seen, process};
      EXPECT_EQ(run_conversion(platform), fails ? 1 : 0);
      transcript[tty] = seen.stdout_bytes;
      // The folders differ; the rest must not.
      for (std::size_t at; (at = transcript[tty].find(upper_case(here.path()))) != std::string::npos;) {
        transcript[tty].replace(at, here.path().size(), "DIR");
      }
    }
    EXPECT_GT(writes[true], 1) << fails;
    EXPECT_EQ(writes[false], 1) << fails;
    EXPECT_EQ(transcript[false], transcript[true]) << fails;
  }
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
// name typed in other letter case, or the twins of a screen before its old
// backup makes way; never for a first run or a re-run, however many entries
// the folder holds. No name's status is asked twice; no length is measured
// by moving the file position.
TEST(RunLookups, AFolderIsListedOnlyWhereANameIsMissingAsSpelt) {
  struct {
    const char* label;
    std::vector<std::string> files;
    const char* typed;
    int listings;
    const char* backup_after;
  } cases[] = {
      {"no_backup_yet", {"SCREEN.ANS"}, "SCREEN.ANS", 0, "SCREEN.BAK"},
      {"old_backup_as_spelt", {"SCREEN.ANS", "SCREEN.BAK"}, "SCREEN.ANS", 1, "SCREEN.BAK"},
      {"typed_in_other_case", {"screen.ans", "screen.BAK"}, "SCREEN.ANS", 2, "screen.BAK"},
      {"old_backup_in_lower_case", {"SCREEN.ANS", "screen.bak"}, "SCREEN.ANS", 1, "screen.bak"},
  };
  for (int crowd : {0, 1000}) {
    for (const auto& c : cases) {
      const std::string label = std::string(c.label) + " among " + std::to_string(crowd);
      ScratchFolder dir;
      // An old backup holds an older screen, so the run replaces it.
      for (const std::string& name : c.files) dir.write(name, upper_case(name).ends_with(".BAK") ? "older" : "screen");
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
      std::map<std::string, int> stats;
      for (const FsCall& call : fs.log()) {
        if (call.op == FsOp::Status) ++stats[call.path];
      }
      for (const auto& [path, times] : stats) EXPECT_EQ(times, 1) << label << ": " << path;
      // Run again on its display file: the backup is kept, and only a name
      // typed in other letter case is looked for among the folder's entries.
      FaultyFileSystem again(real);
      Platform second{again, terminal, process};
      ASSERT_EQ(run_conversion(second), 0) << label;
      EXPECT_EQ(dir.read(c.backup_after), "screen") << label;
      EXPECT_EQ(again.calls(FsOp::ListDirectory), c.typed == c.files.front() ? 0 : 1) << label << ": the re-run";
    }
  }
}

// A re-run reads the display file and the original once each, in one read
// of their length, and converts the original from what the decision read.
TEST(RunLookups, AReRunReadsEachFileOnce) {
  ScratchFolder dir;
  std::string screen;
  while (screen.size() < 20000) screen += "\x1b[1;33mline of art  \x1b[D\r\n";
  dir.write("SCREEN.ANS", screen);
  PosixFileSystem real;
  RecordingTerminal terminal;
  terminal.stdout_tty = false;
  FakeProcess first({dir / "SCREEN.ANS"});
  Platform platform{real, terminal, first};
  ASSERT_EQ(run_conversion(platform), 0);
  FaultyFileSystem fs(real);
  FakeProcess again({dir / "SCREEN.ANS", "/G"});
  Platform second{fs, terminal, again};
  ASSERT_EQ(run_conversion(second), 0);
  EXPECT_EQ(fs.calls(FsOp::Read), 2);
  EXPECT_EQ(dir.read("SCREEN.BAK"), screen);
  FakeProcess fresh({dir / "FRESH.ANS", "/G"});
  dir.write("FRESH.ANS", screen);
  Platform third{real, terminal, fresh};
  ASSERT_EQ(run_conversion(third), 0);
  EXPECT_EQ(dir.read("SCREEN.ANS"), dir.read("FRESH.ANS"));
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

// Planted between the probe and the rotation, in a folder others may write,
// another user's link at the screen's name leads to a file the runner may
// read and its planter may not: the rotation refuses it before reading
// through it or making any name, on a first run and on a re-run.
TEST_F(InProcessRun, ALinkPlantedBetweenTheProbeAndTheRotationIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  ScratchFolder elsewhere;
  elsewhere.write("secret", "someone's private bytes");
  for (bool rerun : {false, true}) {
    ScratchFolder here;
    ASSERT_EQ(::chmod(here.path().c_str(), 01777), 0);
    here.write("S.ANS", rerun ? "\x02" "art" : "art");
    if (rerun) here.write("S.BAK", "art");
    FaultyFileSystem faulty(real);
    bool planted = false;
    // Right after the probe's last look: whether the file would open.
    faulty.after_each([&](FsOp op, int) {
      if (op != FsOp::CheckOpens || planted) return;
      planted = true;
      std::remove((here / "S.ANS").c_str());
      ASSERT_EQ(::symlink((elsewhere / "secret").c_str(), (here / "S.ANS").c_str()), 0);
      ASSERT_EQ(::lchown((here / "S.ANS").c_str(), 65534, 65534), 0);
    });
    FakeProcess process({here / "S.ANS"});
    Platform platform{faulty, terminal, process};
    terminal.stdout_bytes.clear();
    EXPECT_EQ(run_conversion(platform), 1) << rerun;
    EXPECT_TRUE(planted);
    EXPECT_NE(at("Path/File access error in module KELVOR at backup rotation"), std::string::npos)
        << terminal.stdout_bytes;
    EXPECT_EQ(here.names(), rerun ? (std::vector<std::string>{"S.ANS", "S.BAK"}) : std::vector<std::string>{"S.ANS"});
    EXPECT_EQ(faulty.calls(FsOp::HardLink) + faulty.calls(FsOp::CreateTemporary), 0) << rerun;
    // Nothing was opened or read through the link: the probe opens nothing,
    // and the survey's read, which follows no link, is refused.
    int opens = 0;
    for (const FsCall& call : faulty.log()) opens += call.op == FsOp::Open && call.path == here / "S.ANS" && call.error == 0;
    EXPECT_EQ(opens, 0) << rerun;
  }
  EXPECT_EQ(elsewhere.read("secret"), "someone's private bytes");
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
  // The wait comes in two parts: before the waiting line and after it.
  fs.fail(FsOp::LockFolder, 1, EWOULDBLOCK);
  fs.fail(FsOp::LockFolder, 2, EWOULDBLOCK);
  EXPECT_EQ(run({dir / "S.ANS"}), 1);
  EXPECT_EQ(terminal.stdout_bytes, "\r\nPermission denied in module KELVOR at the check of the target\r\n");
  EXPECT_EQ(terminal.stderr_bytes, "kelvor: " + (dir / "S.ANS") +
                                       ": Permission denied (at the check of the target); another KELVOR run kept "
                                       "the folder locked for 10 seconds\n");
  EXPECT_EQ(dir.read("S.ANS"), "screen bytes");
  EXPECT_EQ(dir.read("S.BAK"), "older");
  EXPECT_EQ(fs.calls(FsOp::Open) + fs.calls(FsOp::Remove) + fs.calls(FsOp::Rename), 0);
}

// A lock that is there but cannot be had (a lock file
// this user may not open, something other than a lock at its name).
TEST_F(FolderLockInARun, ALockNotHadIsPermissionDeniedBeforeAnyChange) {
  for (int error : {EACCES, EISDIR, ELOOP}) {
    ScratchFolder here;
    here.write("S.ANS", "screen bytes");
    here.write("S.BAK", "older");
    FaultyFileSystem faulty(real);
    faulty.fail(FsOp::LockFolder, 1, error);
    FakeProcess process({here / "S.ANS", "/C"});
    RecordingTerminal seen;
    seen.stdin_tty = false;
    seen.stdout_tty = false;
    Platform platform{faulty, seen, process};
    EXPECT_EQ(run_conversion(platform), 1) << error;
    EXPECT_EQ(seen.stdout_bytes.find("\r\nPermission denied in module KELVOR at the check of the target\r\n"), 0u)
        << error << seen.stdout_bytes;
    EXPECT_EQ(here.read("S.ANS"), "screen bytes") << error;
    EXPECT_EQ(here.read("S.BAK"), "older") << error;
    EXPECT_EQ(faulty.calls(FsOp::Open) + faulty.calls(FsOp::Remove) + faulty.calls(FsOp::Rename), 0) << error;
  }
}

// On the screen the wait has a line of its own, in the row the run's first
// lines take once it goes on.
TEST_F(FolderLockInARun, AWaitIsShownAndGoesWhenTheRunGoesOn) {
  terminal.stdin_tty = true;
  terminal.stdout_tty = true;
  terminal.terminal_size = TerminalSize{25, 80};
  dir.write("S.ANS", "screen bytes");
  fs.fail(FsOp::LockFolder, 1, EWOULDBLOCK);
  std::string at_second_try;
  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::LockFolder && fs.calls(FsOp::LockFolder) == 2) at_second_try = terminal.stdout_bytes;
  });
  EXPECT_EQ(run({dir / "S.ANS"}), 0);
  const std::string line = "Waiting for another KELVOR run in " + upper_case(dir.path() + "/") + " ...";
  EXPECT_NE(at_second_try.find(line), std::string::npos) << at_second_try;
  EXPECT_EQ(terminal.stdout_bytes.find(line, at_second_try.size()), std::string::npos);
  EXPECT_EQ(terminal.stderr_bytes, "");
}

// Where another program, no run, keeps the lock file open, the waiting line
// and the line on standard error say so, and blame no run.
TEST_F(FolderLockInARun, ALockFileAnotherProgramHasOpenIsNoRun) {
  terminal.stdin_tty = true;
  terminal.stdout_tty = true;
  terminal.terminal_size = TerminalSize{25, 80};
  dir.write("S.ANS", "screen bytes");
  fs.fail(FsOp::LockFolder, 1, EBUSY);
  fs.fail(FsOp::LockFolder, 2, EBUSY);
  std::string at_second_try;
  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::LockFolder && fs.calls(FsOp::LockFolder) == 2) at_second_try = terminal.stdout_bytes;
  });
  EXPECT_EQ(run({dir / "S.ANS"}), 1);
  const std::string line = "Waiting for another program to close .kelvor.lock in " + upper_case(dir.path());
  // The line ends at the screen's edge, in the folder's name.
  EXPECT_NE(at_second_try.find(line.substr(0, 60)), std::string::npos) << at_second_try;
  EXPECT_EQ(terminal.stdout_bytes.find("another KELVOR run"), std::string::npos);
  EXPECT_EQ(dir.read("S.ANS"), "screen bytes");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"S.ANS"});
}

TEST_F(FolderLockInARun, NoWaitingLineInARedirectedTranscript) {
  dir.write("S.ANS", "screen bytes");
  fs.fail(FsOp::LockFolder, 1, EWOULDBLOCK);
  EXPECT_EQ(run({dir / "S.ANS"}), 0);
  EXPECT_EQ(at("Waiting"), std::string::npos);
  EXPECT_EQ(terminal.stderr_bytes, "");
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

// A temporary file a killed run left, or the lock file, named as a screen:
// skipped with its own line before the folder's lock (whose sweep would
// take a leftover), and left as it is.
TEST_F(FolderLockInARun, TheProgramsOwnFilesAreSkippedAndLeftAsTheyAre) {
  const struct {
    const char* on_disk;
    const char* typed;
  } cases[] = {
      {".kelvor-4242.tmp", ".kelvor-4242.tmp"},
      {".kelvor-4242-3.tmp", ".KELVOR-4242-3.TMP"},
      {".kelvor.lock", ".kelvor.lock"},
  };
  for (const auto& c : cases) {
    for (const bool quiet : {false, true}) {
      ScratchFolder here;
      here.write(c.on_disk, "not a screen");
      FaultyFileSystem faulty(real);
      std::vector<std::string> arguments = {here / c.typed};
      if (quiet) arguments.insert(arguments.begin(), "-q");
      FakeProcess process(arguments);
      terminal = RecordingTerminal{};
      terminal.stdin_tty = false;
      terminal.stdout_tty = false;
      Platform platform{faulty, terminal, process};
      EXPECT_EQ(run_conversion(platform), 0) << c.typed;
      const std::string line = quiet ? (here / c.typed) + ": skipped, a file of kelvor's own\n"
                                     : upper_case(here / c.typed) + " SKIPPED: a file of kelvor's own\r\n";
      EXPECT_THAT(terminal.stdout_bytes, HasSubstr(line)) << c.typed;
      EXPECT_EQ(terminal.stderr_bytes, "") << c.typed;
      EXPECT_EQ(here.names(), std::vector<std::string>{c.on_disk}) << c.typed;
      EXPECT_EQ(here.read(c.on_disk), "not a screen") << c.typed;
      EXPECT_EQ(faulty.calls(FsOp::LockFolder) + faulty.calls(FsOp::Remove), 0) << c.typed;
    }
  }
}

// A name that stands for a descriptor of a process (here this one's, open
// on a screen of the folder) is no screen: refused, whatever single call
// fails on the way, with nothing changed and the link as it was. Named
// itself, it is refused before the folder's lock.
TEST_F(FolderLockInARun, AProcesssOwnStreamIsRefusedAndNothingChanges) {
  dir.write("ORIG.ANS", "screen bytes");
  const int held = ::open((dir / "ORIG.ANS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string stream = "/proc/self/fd/" + std::to_string(held);
  ASSERT_EQ(::symlink(stream.c_str(), (dir / "SCREEN.ANS").c_str()), 0);
  const auto unchanged = [&](const std::string& context) {
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ORIG.ANS", "SCREEN.ANS"})) << context;
    EXPECT_EQ(dir.read("ORIG.ANS"), "screen bytes") << context;
    EXPECT_EQ(std::filesystem::read_symlink(dir / "SCREEN.ANS").string(), stream) << context;
  };
  const auto run_on = [&](FaultyFileSystem& faulty, const std::string& name) {
    terminal = RecordingTerminal{};
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
    FakeProcess process({name, "/C"});
    Platform platform{faulty, terminal, process};
    return run_conversion(platform);
  };
  EXPECT_EQ(run_on(fs, dir / "SCREEN.ANS"), 1);
  EXPECT_THAT(terminal.stdout_bytes, HasSubstr("Device unavailable in module KELVOR at the check of the target"));
  EXPECT_EQ(terminal.stderr_bytes,
            "kelvor: " + (dir / "SCREEN.ANS") +
                ": Device unavailable (at the check of the target); a process's own stream, or a name in the system's "
                "own folders (/dev, /proc, /sys), is never a screen\n");
  unchanged("refused");
  const std::vector<int> counts = fs.call_counts();
  for (int op = 0; op < kFsOpCount; ++op) {
    for (int nth = 1; nth <= counts[static_cast<std::size_t>(op)]; ++nth) {
      for (int error : {EIO, EACCES, ENOENT, EINVAL, ENOMEM, EWOULDBLOCK}) {
        FaultyFileSystem faulty(real);
        faulty.fail(static_cast<FsOp>(op), nth, error);
        const std::string context =
            std::string(fs_op_name(static_cast<FsOp>(op))) + " #" + std::to_string(nth) + " " + std::to_string(error);
        EXPECT_NE(run_on(faulty, dir / "SCREEN.ANS"), 0) << context;
        unchanged(context);
      }
    }
  }
  FaultyFileSystem direct(real);
  EXPECT_EQ(run_on(direct, stream), 1);
  EXPECT_THAT(terminal.stdout_bytes, HasSubstr("Device unavailable in module KELVOR at the check of the target"));
  EXPECT_EQ(direct.calls(FsOp::LockFolder), 0);
  unchanged("named itself");
  ::close(held);
}

TEST_F(FolderLockInARun, NoneForANameThatFailsItsCheck) {
  EXPECT_EQ(run({dir / "NOWHERE/S.ANS"}), 1);
  EXPECT_EQ(run({"A+B.ANS"}), 1);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 0);
}

}  // namespace
}  // namespace kelvor

// Several screens in one command, in process: the real disk behind a
// fault-injecting layer and a recording terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "base/ascii.h"
#include "platform/posix_file_system.h"
#include "run/run.h"
#include "testing/fake_process.h"
#include "testing/faulty_file_system.h"
#include "testing/files_fixture.h"
#include "testing/recording_terminal.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// S0.ANS, S1.ANS, ...
std::string screen_name(int i) {
  std::string name = std::to_string(i);
  name.insert(0, 1, 'S');
  name.append(".ANS");
  return name;
}

// The display file of a screen converted with /C.
std::string converted(const std::string& screen) { return "\x02" + screen; }

struct Batch : ::testing::Test {
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  RecordingTerminal terminal;

  void SetUp() override {
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
  }
  int run(std::vector<std::string> arguments) {
    FakeProcess process(std::move(arguments));
    Platform platform{fs, terminal, process};
    return run_conversion(platform);
  }
  std::string at(const std::string& name) const { return dir / name; }
  std::string shown(const std::string& name) const { return upper_case(dir / name); }
  const std::string& out() const { return terminal.stdout_bytes; }
  // The lines of standard output from `from` on, up to (not with) `to`.
  std::string between(const std::string& from, const std::string& to) const {
    const std::size_t start = out().find(from);
    const std::size_t end = out().find(to, start);
    if (start == std::string::npos || end == std::string::npos) return "(not found)";
    return out().substr(start, end - start);
  }
};

TEST_F(Batch, EveryScreenConvertsInOrderAndAMissingOneInTheMiddleStopsNothing) {
  dir.write("A.ANS", "first");
  dir.write("C.ANS", "third");
  EXPECT_EQ(run({at("A.ANS"), at("B.ANS"), "/C", at("C.ANS")}), 1);
  EXPECT_EQ(dir.read("A.ANS"), converted("first"));
  EXPECT_EQ(dir.read("C.ANS"), converted("third"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.ANS", "A.BAK", "C.ANS", "C.BAK"}));

  // One banner, then each screen's lines in the order named, one count, one
  // set of credits.
  EXPECT_EQ(count_of(out(), "DISCLAIMER: "), 1u);
  EXPECT_EQ(count_of(out(), "Back you go to:"), 1u);
  EXPECT_EQ(count_of(out(), "Thank you for using KELVOR."), 1u);
  EXPECT_LT(out().find("DISCLAIMER: "), out().find("Opening " + shown("A.BAK")));
  EXPECT_EQ(between("Opening " + shown("A.BAK"), shown("B.ANS")),
            "Opening " + shown("A.BAK") + " for INPUT\r\nOpening " + shown("A.ANS") +
                " for OUTPUT\r\nFiltering. . . Please Wait!\r\nClosing " + shown("A.BAK") + "\r\nClosing " +
                shown("A.ANS") + "\r\n\r\nFiltering Done!\r\n");
  EXPECT_THAT(out(), HasSubstr(shown("B.ANS") + " NOT FOUND!\r\nOpening " + shown("C.BAK") + " for INPUT\r\n"));
  EXPECT_THAT(out(), HasSubstr("Filtering Done!\r\n\r\n2 screens converted, 1 failed; failed: " + at("B.ANS") +
                               "\r\n\r\n  Thank you"));
  EXPECT_LT(out().find("Closing " + shown("C.ANS")), out().find("2 screens converted"));
}

TEST_F(Batch, AllConvertedIsSuccessAndTheSwitchWordsHoldForEveryScreen) {
  dir.write("A.ANS", "a");
  dir.write("B.ANS", "b");
  EXPECT_EQ(run({"/G", at("A.ANS"), at("B.ANS"), "/c/m"}), 0);
  EXPECT_EQ(dir.read("A.ANS"), "\x02\x07" "a\r\n\x13\x10");
  EXPECT_EQ(dir.read("B.ANS"), "\x02\x07" "b\r\n\x13\x10");
  EXPECT_THAT(out(), HasSubstr("\r\n2 screens converted\r\n"));
}

TEST_F(Batch, AScreenFailingByAFaultStopsNeitherTheOthersNorTheCount) {
  for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) dir.write(name, std::string("screen ") + name);
  // Each screen writes its display file in one write at its close.
  fs.fail(FsOp::Write, 2, ENOSPC);
  terminal.stdin_tty = true;
  terminal.stdout_tty = true;
  terminal.variables["TERM"] = "dumb";  // a plain transcript on a terminal
  EXPECT_EQ(run({at("A.ANS"), at("B.ANS"), at("C.ANS"), "/C"}), 1);
  EXPECT_EQ(dir.read("A.ANS"), converted("screen A.ANS"));
  EXPECT_EQ(dir.read("B.BAK"), "screen B.ANS");
  EXPECT_EQ(dir.read("B.ANS"), "screen B.ANS");  // the failed screen's name still holds it
  EXPECT_EQ(dir.read("C.ANS"), converted("screen C.ANS"));
  EXPECT_THAT(between("Closing " + shown("B.ANS"), "Opening " + shown("C.BAK")),
              HasSubstr("\r\nDisk full in module KELVOR at closing the files\r\n"));
  EXPECT_THAT(out(), HasSubstr("2 screens converted, 1 failed; failed: " + at("B.ANS") + "\r\n"));
  // The key prompt once, at the very end.
  EXPECT_EQ(terminal.key_waits, 1);
  EXPECT_EQ(count_of(out(), "Hit any key"), 1u);
  EXPECT_GT(out().find("Hit any key"), out().find("Back you go to:"));
}

// Redirected, each screen that did not convert has its own line on standard
// error, in the order named; complete and skipped screens have none.
TEST_F(Batch, EachScreenThatDidNotConvertHasItsLineOnStandardError) {
  for (const char* name : {"A.ANS", "C.ANS", "D.ANS"}) dir.write(name, std::string("screen ") + name);
  fs.fail(FsOp::Write, 2, ENOSPC);  // C.ANS's display file
  EXPECT_EQ(run({at("A.ANS"), at("B.ANS"), at("C.ANS"), at("a.ans"), at("D.ANS"), "/C"}), 1);
  EXPECT_EQ(terminal.stderr_bytes, "kelvor: " + at("B.ANS") + ": not found (at the check of the target)\n" +
                                       "kelvor: " + at("C.ANS") + ": Disk full (at closing the files); " +
                                       at("C.ANS") + " still holds the original\n");
  EXPECT_EQ(out().find("kelvor:"), std::string::npos);
  EXPECT_EQ(dir.read("D.ANS"), converted("screen D.ANS"));
}

TEST_F(Batch, ASecondFailureAfterTheFirstStillGetsItsOwnReport) {
  for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) dir.write(name, "x");
  fs.fail(FsOp::Write, 1, ENOSPC);
  fs.fail(FsOp::Write, 2, EIO);
  EXPECT_EQ(run({at("A.ANS"), at("B.ANS"), at("C.ANS"), "/C"}), 1);
  EXPECT_THAT(out(), HasSubstr("Disk full in module KELVOR"));
  EXPECT_THAT(out(), HasSubstr("Device fault in module KELVOR"));
  EXPECT_EQ(dir.read("C.ANS"), converted("x"));
  EXPECT_THAT(out(), HasSubstr("1 screen converted, 2 failed"));
  EXPECT_EQ(terminal.key_waits, 0);  // not both streams terminals
}

// Converting a screen twice would rotate its own display file over the
// backup and lose the original.
TEST_F(Batch, TheSameFileNamedTwiceConvertsOnceInAnySpellingOrThroughALink) {
  dir.write("MENU.ANS", "original");
  dir.make_folder("art");
  std::filesystem::create_symlink("../MENU.ANS", at("art/LINK.ANS"));
  EXPECT_EQ(run({at("MENU.ANS"), at("menu.ans"), at("./MENU.ANS"), at("art/../MENU.ANS"), at("art/LINK.ANS"), "/C"}),
            0);
  EXPECT_EQ(dir.read("MENU.BAK"), "original");
  EXPECT_EQ(dir.read("MENU.ANS"), converted("original"));
  EXPECT_EQ(count_of(out(), "Filtering Done!"), 1u);
  EXPECT_THAT(out(), HasSubstr(shown("menu.ans") + " SKIPPED: the same file as " + shown("MENU.ANS") + " above\r\n"));
  EXPECT_THAT(out(), HasSubstr(shown("art/LINK.ANS") + " SKIPPED: the same file as " + shown("MENU.ANS") + " above"));
  EXPECT_THAT(out(), HasSubstr("1 screen converted, 4 skipped\r\n"));
}

// A run replaces the entry it is given and never writes through it, so a
// link, or a second hard link, named before the file it reaches is a screen
// of its own: the file behind it converts too.
TEST_F(Batch, ALinkNamedFirstLeavesTheFileItReachesToItsOwnMention) {
  dir.write("MENU.ANS", "menu");
  std::filesystem::create_symlink("MENU.ANS", at("LINK.ANS"));
  dir.write("WELCOME.ANS", "welcome");
  std::filesystem::create_hard_link(at("WELCOME.ANS"), at("HARD.ANS"));
  EXPECT_EQ(run({at("LINK.ANS"), at("MENU.ANS"), at("HARD.ANS"), at("WELCOME.ANS"), "/C"}), 0);
  for (const char* name : {"LINK.ANS", "MENU.ANS"}) EXPECT_EQ(dir.read(name), converted("menu")) << name;
  for (const char* name : {"HARD.ANS", "WELCOME.ANS"}) EXPECT_EQ(dir.read(name), converted("welcome")) << name;
  EXPECT_EQ(dir.read("MENU.BAK"), "menu");
  EXPECT_EQ(dir.read("WELCOME.BAK"), "welcome");
  EXPECT_THAT(out(), HasSubstr("4 screens converted\r\n"));
}

TEST_F(Batch, AFileMetOnceIsNotRunOnAgainEvenWhenItsFirstRunFailed) {
  dir.write("A.ANS", "original");
  fs.fail(FsOp::Write, 1, ENOSPC);
  EXPECT_EQ(run({at("A.ANS"), at("A.ANS"), "/C"}), 1);
  EXPECT_EQ(dir.read("A.BAK"), "original");
  EXPECT_THAT(out(), HasSubstr("0 screens converted, 1 failed, 1 skipped"));
}

TEST_F(Batch, ATargetThatIsItsOwnBackupIsRefusedAsAlone) {
  dir.write("A.ANS", "a");
  dir.write("OLD.BAK", "kept");
  EXPECT_EQ(run({at("OLD.BAK"), at("A.ANS"), "/C"}), 1);
  EXPECT_EQ(dir.read("OLD.BAK"), "kept");
  EXPECT_EQ(dir.read("A.ANS"), converted("a"));
  EXPECT_THAT(out(), HasSubstr("File already exists in module KELVOR at backup rotation\r\n"));
}

TEST_F(Batch, TheBackupOfAnEarlierScreenNamedLaterIsThatScreensOriginal) {
  dir.write("A.ANS", "original");
  EXPECT_EQ(run({at("A.ANS"), at("A.BAK"), "/C"}), 0);
  EXPECT_EQ(dir.read("A.BAK"), "original");
  EXPECT_THAT(out(), HasSubstr(shown("A.BAK") + " SKIPPED"));
}

// The folder is locked once, never listed, and looked at once a screen: its
// path must still lead to the folder locked.
TEST_F(Batch, OneFolderIsLockedOnceAndNeverListedForTheWholeBatch) {
  std::vector<std::string> arguments{"/C"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = screen_name(i);
    dir.write(name, "x");
    arguments.push_back(at(name));
  }
  EXPECT_EQ(run(arguments), 0);
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 0);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 1);
  int folder_looks = 0;
  for (const FsCall& call : fs.log()) folder_looks += call.path == dir.path() || call.path == dir.path() + "/";
  EXPECT_LE(folder_looks, 42);
  EXPECT_EQ(dir.read("S39.ANS"), converted("x"));
}

TEST_F(Batch, EachFolderTakesItsOwnTurnAndIsLookedAtAgainWhenComeBackTo) {
  dir.make_folder("sub");
  for (const char* name : {"A.ANS", "sub/B.ANS", "C.ANS"}) dir.write(name, "x");
  fs.after_each([&](FsOp op, int) {
    // Another program changes the folder while the batch is elsewhere.
    if (op == FsOp::LockFolder && fs.calls(FsOp::LockFolder) == 2) dir.write("C.BAK", "planted");
  });
  EXPECT_EQ(run({at("A.ANS"), at("sub/B.ANS"), at("C.ANS"), "/C"}), 0);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 3);
  EXPECT_EQ(dir.read("C.BAK"), "x");
  EXPECT_EQ(dir.read("sub/B.ANS"), converted("x"));
}

// A batch of slow screens must not keep runs waiting for the folder until
// they give up.
TEST_F(Batch, TheLockIsLetGoBetweenScreensOnceItWasHeldForASecond) {
  for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) dir.write(name, "x");
  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::Write && fs.calls(FsOp::Write) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  });
  EXPECT_EQ(run({at("A.ANS"), at("B.ANS"), at("C.ANS"), "/C"}), 0);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 2);
  EXPECT_EQ(dir.read("C.ANS"), converted("x"));
}

// Let go after a second, the lock stays free long enough for a run that
// looks for it every few milliseconds to take it, instead of being taken
// back at once and starving that run into its "Permission denied".
TEST_F(Batch, ARunWaitingForTheFolderGetsItsTurnDuringALongBatch) {
  for (const char* name : {"A.ANS", "B.ANS", "C.ANS", "D.ANS"}) dir.write(name, "x");
  int ready[2], told[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(told), 0);
  const pid_t waiter = ::fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    // A waiting run as the file system waits: a look every 5 ms for 8 s;
    // it says when it had the lock.
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    char go = 0;
    if (fd < 0 || ::read(ready[0], &go, 1) != 1) ::_exit(2);
    for (int i = 0; i < 1600; ++i) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const auto at = std::chrono::steady_clock::now().time_since_epoch().count();
        (void)!::write(told[1], &at, sizeof at);
        ::_exit(0);
      }
      ::usleep(5000);
    }
    ::_exit(1);
  }
  ::close(ready[0]);
  ::close(told[1]);
  // Each screen holds the folder for over a second: the batch lets the lock
  // go between every two of them.
  fs.before_each([&](FsOp op, int) {
    if (op != FsOp::Write) return;
    if (fs.calls(FsOp::Write) == 1) (void)!::write(ready[1], "g", 1);  // the batch holds the lock now
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  });
  EXPECT_EQ(run({at("A.ANS"), at("B.ANS"), at("C.ANS"), at("D.ANS"), "/C"}), 0);
  const auto batch_end = std::chrono::steady_clock::now().time_since_epoch().count();
  ::close(ready[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiting run never had the lock";
  decltype(std::chrono::steady_clock::now().time_since_epoch().count()) had_it = 0;
  ASSERT_EQ(::read(told[0], &had_it, sizeof had_it), static_cast<ssize_t>(sizeof had_it));
  ::close(told[0]);
  EXPECT_LT(had_it, batch_end) << "the waiting run had its turn only once the batch was over";
  EXPECT_EQ(dir.read("D.ANS"), converted("x"));
}

TEST_F(Batch, OnTheDisplayOneWriteAScreenAndTheScreenIsClearedOnce) {
  terminal.stdout_tty = true;
  terminal.terminal_size = {25, 80};
  int writes = 0;
  terminal.on_stdout = [&](std::string_view) { ++writes; };
  std::vector<std::string> arguments{"/C"};
  for (int i = 0; i < 30; ++i) {
    const std::string name = screen_name(i);
    dir.write(name, "x");
    arguments.push_back(at(name));
  }
  const int before = writes;
  EXPECT_EQ(run(arguments), 0);
  EXPECT_LE(writes - before, 30 + 8);
  // The start's clear and the banner's, none for the screens after.
  EXPECT_LE(count_of(out(), "\x1b[2J"), 2u);
  EXPECT_LT(out().rfind("\x1b[2J"), out().find("Filtering"));
  EXPECT_THAT(out(), HasSubstr("30 screens converted"));
  EXPECT_THAT(out(), HasSubstr("Back you go to:"));
}

TEST_F(Batch, OnlySwitchWordsIsTheUsageScreen) {
  EXPECT_EQ(run({"/G", "  ", "/M"}), 2);
  EXPECT_THAT(out(), HasSubstr("Bad Command Line Parameters!"));
  EXPECT_EQ(fs.total_calls(), 0);
}

TEST_F(Batch, WhereTheProgramExpandsWildcardsAPatternStandsForItsMatchesInOrder) {
  fs.native_override = NativeNames{false, false, false, true};
  dir.write("b.ans", "b");
  dir.write("A.ANS", "a");
  dir.write("c.Ans", "c");
  dir.write("notes.txt", "n");
  // No attribute hides it: only Windows' hidden attribute keeps a name out.
  dir.write(".dotted.ans", "h");
  dir.make_folder("folder.ans");
  EXPECT_EQ(run({at("*.ANS"), at("*.xyz"), "/C"}), 1);
  EXPECT_EQ(dir.read("A.ANS"), converted("a"));
  EXPECT_EQ(dir.read("b.ans"), converted("b"));
  EXPECT_EQ(dir.read("c.Ans"), converted("c"));
  EXPECT_EQ(dir.read("notes.txt"), "n");
  EXPECT_EQ(dir.read(".dotted.ans"), converted("h"));
  const std::size_t a = out().find("Closing " + shown("A.ANS") + "\r\n");
  const std::size_t b = out().find("Closing " + shown("b.ans") + "\r\n");
  const std::size_t c = out().find("Closing " + shown("c.Ans") + "\r\n");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(c, std::string::npos) << out();
  EXPECT_THAT(out(), HasSubstr(shown("*.XYZ") + " NOT FOUND!\r\n"));
  EXPECT_THAT(out(), HasSubstr("4 screens converted, 1 failed; failed: " + at("*.xyz") + "\r\n"));
}

// The shell made the file the run's output goes to before the run listed
// the folder: that file is never a screen, however it is named, and the
// volume is compared only where it is known.
TEST_F(Batch, TheRunsOwnOutputIsSkippedWithItsOwnLine) {
  struct Case {
    const char* label;
    bool device_known;
    bool same_device;
    bool skipped;
  } cases[] = {
      {"same file", true, true, true},
      {"same index on another volume", true, false, false},
      {"volume not known", false, false, true},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    folder.write("log.txt", "the transcript so far");
    folder.write("menu.txt", "m");
    const FileStatus log = real.status(folder / "log.txt").value;
    terminal = RecordingTerminal{};
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
    terminal.stream_files = {{c.same_device ? log.device : log.device + 1, log.inode, c.device_known}};
    for (const bool pattern : {true, false}) {
      folder.write("log.txt", "the transcript so far");
      std::remove((folder / "log.BAK").c_str());
      terminal.stdout_bytes.clear();
      fs.native_override = NativeNames{false, false, false, pattern};
      const std::vector<std::string> names =
          pattern ? std::vector<std::string>{folder / "*.txt"} : std::vector<std::string>{folder / "log.txt", folder / "menu.txt"};
      std::vector<std::string> arguments = names;
      arguments.push_back("/C");
      EXPECT_EQ(run(arguments), 0) << c.label;
      const std::string shown_log = upper_case(folder / "log.txt");
      if (c.skipped) {
        EXPECT_EQ(folder.read("log.txt"), "the transcript so far") << c.label;
        EXPECT_FALSE(folder.exists("log.BAK")) << c.label;
        EXPECT_THAT(terminal.stdout_bytes, HasSubstr(shown_log + " SKIPPED: the run's own output\r\n")) << c.label;
        EXPECT_THAT(terminal.stdout_bytes, HasSubstr("1 screen converted, 1 skipped")) << c.label;
      } else {
        EXPECT_EQ(folder.read("log.txt"), converted("the transcript so far")) << c.label;
        EXPECT_THAT(terminal.stdout_bytes, Not(HasSubstr("own output"))) << c.label;
      }
      folder.write("menu.txt", "m");
    }
  }
}

TEST_F(Batch, APatternNeverMeetsTheFoldersLockFile) {
  fs.native_override = NativeNames{false, false, false, true, "LOCK.FILE"};
  dir.write("lock.file", "the lock");
  dir.write("A.ANS", "a");
  EXPECT_EQ(run({at("*"), "/C"}), 0);
  EXPECT_EQ(dir.read("lock.file"), "the lock");
  EXPECT_EQ(dir.read("A.ANS"), converted("a"));
  EXPECT_THAT(out(), HasSubstr("\r\n1 screen converted\r\n"));
}

// Where the shell expands patterns, one it left alone matched nothing in its
// own letter case: the program matches it in any case, as names are found,
// and a file really named so is still that file.
TEST_F(Batch, APatternTheShellLeftAloneIsExpandedUnlessAFileHasItsName) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::string pattern;
    std::vector<std::string> converted;  // in the order of their Closing lines
    int status;
    std::string stderr_text;  // with D/ for the folder
  };
  const std::vector<Case> cases = {
      {"other letter case", {"menu.ans", "Logo.Ans", "notes.txt"}, "*.ANS", {"Logo.Ans", "menu.ans"}, 0, ""},
      {"question mark", {"m1.ans", "m22.ans"}, "M?.ANS", {"m1.ans"}, 0, ""},
      {"unmatched", {"menu.txt"}, "*.ANS", {}, 1, "kelvor: D/*.ANS: no file matches\n"},
      {"a file of that name", {"*.ANS", "menu.ans"}, "*.ANS", {"*.ANS"}, 0, ""},
      {"a file of that name in another case", {"*.ans", "menu.ans"}, "*.ANS", {"*.ans"}, 0, ""},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    for (const std::string& name : c.files) folder.write(name, "x");
    terminal = RecordingTerminal{};
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
    FakeProcess process({folder / c.pattern, "/C"});
    Platform platform{fs, terminal, process};
    EXPECT_EQ(run_conversion(platform), c.status) << c.label;
    std::size_t last = 0;
    for (const std::string& name : c.converted) {
      EXPECT_EQ(folder.read(name), converted("x")) << c.label << ": " << name;
      const std::size_t closing = out().find("Closing " + upper_case(folder / name) + "\r\n");
      EXPECT_NE(closing, std::string::npos) << c.label << ": " << name;
      EXPECT_GE(closing, last) << c.label << ": out of order";
      last = closing;
    }
    std::size_t untouched = 0;
    for (const std::string& name : c.files) untouched += folder.read(name) == "x";
    EXPECT_EQ(untouched, c.files.size() - c.converted.size()) << c.label;
    std::string want = c.stderr_text;
    if (const std::size_t d = want.find("D/"); d != std::string::npos) want.replace(d, 1, folder.path());
    EXPECT_EQ(terminal.stderr_bytes, want) << c.label;
    if (c.status == 1) {
      EXPECT_THAT(out(), HasSubstr(upper_case(folder / c.pattern) + " NOT FOUND!\r\n")) << c.label;
    }
  }
}

// An interrupt is noted, never acted on halfway: the screen in hand ends,
// no later one starts, the count says how many were left, and the status
// is 128 and the signal's number.
TEST_F(Batch, AnInterruptStopsTheBatchBetweenScreens) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    int checks_before;  // how often the run may ask before the interrupt shows
    std::size_t converted;
    std::size_t left;
    std::string count;
  };
  const std::vector<Case> cases = {
      {"before the second", {"A.ANS", "B.ANS", "C.ANS"}, 1, 1, 2, "1 screen converted, 2 left (interrupted)"},
      {"during the last", {"A.ANS", "B.ANS", "C.ANS"}, 3, 3, 0, "3 screens converted, 0 left (interrupted)"},
      {"inside a pattern", {"*.ANS", "Z.ANS"}, 3, 2, 2, "2 screens converted, 2 left (interrupted)"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) folder.write(name, "x");
    fs.native_override = NativeNames{false, false, false, true};
    terminal = RecordingTerminal{};
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
    std::vector<std::string> arguments;
    for (const std::string& name : c.names) arguments.push_back(folder / name);
    arguments.push_back("/C");
    FakeProcess process(arguments);
    process.stop_after_checks = c.checks_before;
    process.stop_with = 15;
    Platform platform{fs, terminal, process};
    EXPECT_EQ(run_conversion(platform), 128 + 15) << c.label;
    std::size_t done = 0;
    for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) done += folder.read(name) == converted("x");
    EXPECT_EQ(done, c.converted) << c.label;
    EXPECT_THAT(out(), HasSubstr("\r\n" + c.count + "\r\n")) << c.label;
    const std::string left = c.left == 0 ? "no screen was left" : std::to_string(c.left) + " screens left untouched";
    EXPECT_EQ(terminal.stderr_bytes, "kelvor: interrupted (signal 15); " + left + "\n") << c.label;
  }
  fs.native_override.reset();
}

// Quiet: the files change as without it; standard output is one line a
// screen and the count, byte for byte.
TEST_F(Batch, AQuietRunWritesOneLineAScreenAndTheCountAndChangesTheFilesAlike) {
  for (bool on_terminal : {false, true}) {
    ScratchFolder quiet_dir, loud_dir;
    for (ScratchFolder* d : {&quiet_dir, &loud_dir}) {
      d->write("a.ans", "first \x1b[D");
      d->write("old.bak", "a backup");
    }
    terminal = RecordingTerminal{};
    terminal.stdin_tty = on_terminal;
    terminal.stdout_tty = on_terminal;
    FakeProcess quiet({"-q", quiet_dir / "a.ans", quiet_dir / "none.ans", quiet_dir / "old.bak", "/G",
                       quiet_dir / "A.ANS"});
    Platform platform{fs, terminal, quiet};
    EXPECT_EQ(run_conversion(platform), 1);
    const std::string q = quiet_dir.path();
    EXPECT_EQ(terminal.stdout_bytes,
              q + "/a.ans: converted\n" + q + "/none.ans: not found (at the check of the target)\n" + q +
                  "/old.bak: File already exists (at backup rotation); a screen whose extension is BAK would be "
                  "its own backup\n" +
                  q + "/A.ANS: skipped, the same file as " + q + "/a.ans\n" +
                  "1 screen converted, 2 failed, 1 skipped\n");
    EXPECT_EQ(terminal.takes, 0) << "a quiet run leaves the terminal alone";
    EXPECT_EQ(terminal.key_waits, 0);
    // On one terminal its lines are enough; elsewhere standard error has its own.
    EXPECT_EQ(terminal.stderr_bytes.empty(), on_terminal);

    RecordingTerminal loud_terminal;
    loud_terminal.stdin_tty = false;
    loud_terminal.stdout_tty = false;
    FakeProcess loud({loud_dir / "a.ans", loud_dir / "none.ans", loud_dir / "old.bak", "/G", loud_dir / "A.ANS"});
    Platform loud_platform{fs, loud_terminal, loud};
    EXPECT_EQ(run_conversion(loud_platform), 1);
    EXPECT_EQ(quiet_dir.names(), loud_dir.names());
    for (const std::string& name : loud_dir.names()) EXPECT_EQ(quiet_dir.read(name), loud_dir.read(name)) << name;
  }
}

// Between two screens of one command another program changes the folder, as
// a sysop or a board node may: each screen ends as it would have, had the
// change been made before the command. The lock holds back this program's
// runs only, so nothing of the folder's entries is remembered from one
// screen to the next.
TEST_F(Batch, WhatAnotherProgramChangesBetweenTwoScreensIsSeen) {
  struct {
    const char* label;
    std::function<void(const ScratchFolder&)> change;  // made once A's new screen has its name
    std::vector<std::string> after;  // every entry of the folder, with what it holds
  } cases[] = {
      {"a_backup_made_as_a_second_name",
       [](const ScratchFolder& d) { std::filesystem::create_hard_link(d / "B.ANS", d / "B.BAK"); },
       {"A.ANS=\x02" "a", "A.BAK=a", "B.ANS=\x02" "b", "B.BAK=b"}},
      {"a_backup_made_as_a_copy", [](const ScratchFolder& d) { d.write("B.BAK", "b"); },
       {"A.ANS=\x02" "a", "A.BAK=a", "B.ANS=\x02" "b", "B.BAK=b"}},
      {"a_screen_renamed_to_other_letter_case",
       [](const ScratchFolder& d) { std::filesystem::rename(d / "B.ANS", d / "b.ans"); },
       {"A.ANS=\x02" "a", "A.BAK=a", "b.BAK=b", "b.ans=\x02" "b"}},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    here.write("A.ANS", "a");
    here.write("B.ANS", "b");
    FaultyFileSystem faulty(real);
    bool changed = false;
    faulty.after_each([&](FsOp op, int) {
      if (op != FsOp::RenameReplace || changed) return;
      c.change(here);
      changed = true;
    });
    FakeProcess process({here / "A.ANS", here / "B.ANS", "/C"});
    Platform platform{faulty, terminal, process};
    EXPECT_EQ(run_conversion(platform), 0) << c.label << "\n" << terminal.stderr_bytes;
    std::vector<std::string> all;
    for (const std::string& name : here.names()) all.push_back(name + "=" + here.read(name).value_or("?"));
    EXPECT_EQ(all, c.after) << c.label;
  }
}

// A FIFO put at a match's name after the pattern was expanded is refused by
// what stands there now, and never opened.
TEST_F(Batch, AFifoPutAtAMatchAfterTheExpansionIsNeverOpened) {
  dir.write("A.ANS", "a");
  dir.write("B.ANS", "b");
  bool planted = false;
  fs.after_each([&](FsOp op, int) {
    if (op != FsOp::RenameReplace || planted) return;
    std::filesystem::remove(dir / "B.ANS");
    ASSERT_EQ(::mkfifo((dir / "B.ANS").c_str(), 0644), 0);
    planted = true;
  });
  EXPECT_EQ(run({dir / "*.ans", "/C"}), 1);
  EXPECT_TRUE(planted);
  EXPECT_EQ(dir.read("A.ANS"), converted("a"));
  for (const FsCall& call : fs.log()) {
    EXPECT_FALSE(call.path == dir / "B.ANS" && (call.op == FsOp::Open || call.op == FsOp::CheckOpens)) << call.path;
  }
  EXPECT_THAT(terminal.stderr_bytes, HasSubstr("B.ANS: Device unavailable"));
}

// Between two screens the folder is renamed away and a link to another
// folder put at its name: the next screen is that folder's, locked anew and
// looked at there, never converted under the first folder's lock.
TEST_F(Batch, AFolderSwappedBetweenTwoScreensIsLockedAnew) {
  dir.make_folder("art");
  dir.make_folder("elsewhere");
  dir.write("art/A.ANS", "a");
  dir.write("art/B.ANS", "b");
  dir.write("elsewhere/B.ANS", "theirs");
  bool swapped = false;
  fs.after_each([&](FsOp op, int) {
    if (op != FsOp::RenameReplace || swapped) return;
    std::filesystem::rename(dir / "art", dir / "moved");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "art");
    swapped = true;
  });
  EXPECT_EQ(run({at("art/A.ANS"), at("art/B.ANS"), "/C"}), 0);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 2);
  EXPECT_EQ(dir.read("moved/B.ANS"), "b");
  EXPECT_EQ(dir.read("elsewhere/B.ANS"), converted("theirs"));
  EXPECT_EQ(dir.read("elsewhere/B.BAK"), "theirs");
}

// Run again over a converted folder, every name of it: a screen's backup met
// beside the screen, before it or after it, is skipped as that screen's,
// never tried as a screen and refused; the command succeeds.
TEST_F(Batch, ABackupMetBesideItsScreenIsSkippedWhateverTheOrder) {
  struct {
    const char* label;
    std::vector<std::string> names;  // as given, relative to the folder
    const char* pattern = nullptr;   // else: the names, typed
  } cases[] = {
      {"backup_sorted_first", {"menu.BAK", "menu.ans"}},
      {"backup_sorted_last", {"MENU.ANS", "MENU.BAK"}},
      {"matched_by_a_pattern", {}, "*"},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    here.write("menu.ans", "a screen");
    here.write("MENU.ANS", "another screen");
    FaultyFileSystem faulty(real);
    std::vector<std::string> first{here / "menu.ans", here / "MENU.ANS", "/C"};
    {
      FakeProcess process(first);
      Platform platform{faulty, terminal, process};
      ASSERT_EQ(run_conversion(platform), 0) << c.label;
    }
    terminal.stdout_bytes.clear();
    terminal.stderr_bytes.clear();
    std::vector<std::string> again{"-q", "/C"};
    if (c.pattern != nullptr) {
      again.push_back(here / c.pattern);
    } else {
      for (const std::string& name : c.names) again.push_back(here / name);
    }
    FakeProcess process(again);
    Platform platform{faulty, terminal, process};
    EXPECT_EQ(run_conversion(platform), 0) << c.label << "\n" << terminal.stdout_bytes << terminal.stderr_bytes;
    EXPECT_THAT(terminal.stdout_bytes, Not(HasSubstr("failed"))) << c.label;
    EXPECT_THAT(terminal.stdout_bytes, HasSubstr(".BAK: skipped, the backup of " + here.path())) << c.label;
    EXPECT_EQ(here.read("menu.BAK"), "a screen") << c.label;
    EXPECT_EQ(here.read("MENU.BAK"), "another screen") << c.label;
    EXPECT_EQ(terminal.stderr_bytes, "") << c.label;
  }
}

// A backup named without its screen is still refused as its own backup;
// an empty file a pattern matched is skipped, and typed it is not found.
TEST_F(Batch, ABackupAloneIsRefusedAndAnEmptyMatchSkipped) {
  dir.write("OLD.BAK", "kept");
  dir.write("EMPTY.ANS", "");
  dir.write("FULL.ANS", "x");
  EXPECT_EQ(run({"-q", at("OLD.BAK"), at("FULL.ANS"), "/C"}), 1);
  EXPECT_THAT(out(), HasSubstr("OLD.BAK: File already exists"));
  terminal.stdout_bytes.clear();
  EXPECT_EQ(run({"-q", at("E*.ANS"), "/C"}), 0);
  EXPECT_THAT(out(), HasSubstr("EMPTY.ANS: skipped, an empty file"));
  terminal.stdout_bytes.clear();
  EXPECT_EQ(run({"-q", at("EMPTY.ANS"), at("FULL.ANS"), "/C"}), 1);
  EXPECT_THAT(out(), HasSubstr("EMPTY.ANS: not found"));
  EXPECT_EQ(dir.read("EMPTY.ANS"), "");
}

}  // namespace
}  // namespace kelvor

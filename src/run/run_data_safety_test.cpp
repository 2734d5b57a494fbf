// The files of whole runs: what a normal run leaves on disk, and that the
// screen's bytes survive whatever single operation fails and wherever the
// process is killed.

#include "run/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "files/backup.h"
#include "files/names.h"
#include "testing/as_another_user.h"
#include "testing/files_fixture.h"
#include "testing/killed_run.h"
#include "testing/play_run.h"

namespace kelvor {
namespace {

// Starts with a letter, so trimming the old framing leaves it whole.
const std::string kScreen = pattern_bytes(10000, 'A');

class Runs : public ::testing::Test {
 protected:
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
};

TEST_F(Runs, NormalRunRewritesTheTargetAndKeepsTheOldFileAsBackup) {
  dir.write("SCREEN.ANS", kScreen);
  std::uint64_t inode = inode_of(dir / "SCREEN.ANS");
  RunOutcome run = play_run(fs, dir / "SCREEN.ANS");
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
  EXPECT_EQ(dir.read("SCREEN.ANS"), "\x02" + kScreen);
  EXPECT_EQ(dir.read("SCREEN.BAK"), kScreen);
  EXPECT_EQ(inode_of(dir / "SCREEN.BAK"), inode);  // the file itself, not a copy
  std::string in = upper_case(dir / "SCREEN.BAK");
  std::string out = upper_case(dir / "SCREEN.ANS");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Opening " + in + " for INPUT", "Opening " + out + " for OUTPUT",
                                                 "Closing " + in, "Closing " + out}));
  std::vector<std::size_t> writes;
  for (const FsCall& call : fs.log()) {
    if (call.op == FsOp::Write) writes.push_back(call.bytes);
  }
  // A display file of a usual size reaches the disk in one write.
  EXPECT_EQ(writes, (std::vector<std::size_t>{kScreen.size() + 1}));
}

// A second run on the display file keeps the original as the backup: the
// backup holds the same screen. Once the screen itself has changed, the
// backup is the content from before the latest run.
// Also where the display file, converted again, would give another screen:
// without /M a screen ending in two CR LF loses one more on every run.
TEST_F(Runs, ASecondRunKeepsAnOriginalThatARunWouldShortenAgain) {
  for (const std::string& original : {std::string("art\r\n\r\n"), std::string("\x07\x07" "bell")}) {
    dir.write("SCREEN.ANS", original);
    std::filesystem::remove(dir / "SCREEN.BAK");
    ASSERT_TRUE(play_run(fs, dir / "SCREEN.ANS").finished);
    ASSERT_TRUE(play_run(fs, dir / "SCREEN.ANS").finished);
    EXPECT_EQ(dir.read("SCREEN.BAK"), original);
  }
}

TEST_F(Runs, ASecondRunKeepsTheOriginalUntilTheScreenChanges) {
  dir.write("SCREEN.ANS", "first\x1a");
  play_run(fs, dir / "SCREEN.ANS");
  RunOutcome second = play_run(fs, dir / "SCREEN.ANS");
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(dir.read("SCREEN.BAK"), "first\x1a");
  // The first run's framing is trimmed before the second frames it again.
  EXPECT_EQ(dir.read("SCREEN.ANS"), std::string("\x02") + "first");

  dir.write("SCREEN.ANS", "second");
  ASSERT_TRUE(play_run(fs, dir / "SCREEN.ANS").finished);
  EXPECT_EQ(dir.read("SCREEN.BAK"), "second");
  EXPECT_EQ(dir.read("SCREEN.ANS"), std::string("\x02") + "second");
}

TEST_F(Runs, EmptyOrMissingTargetNeverReachesTheRotation) {
  dir.write("EMPTY.ANS", "");
  EXPECT_TRUE(play_run(fs, dir / "EMPTY.ANS").target_absent);
  EXPECT_TRUE(play_run(fs, dir / "NONE.ANS").target_absent);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"EMPTY.ANS"});
  EXPECT_EQ(fs.calls(FsOp::Rename) + fs.calls(FsOp::Remove) + fs.calls(FsOp::HardLink), 0);
}

TEST_F(Runs, UmaskWithoutWriteBitsLeavesNoStrayFile) {
  for (mode_t mask : {0222, 0277}) {
    ScratchFolder here;
    ScopedUmask scoped(mask);
    EXPECT_TRUE(play_run(fs, here / "NONE.ANS").target_absent);
    EXPECT_TRUE(here.names().empty()) << std::oct << mask;
    // The backup's probe creates the missing backup read-only, and still
    // clears it away before the rename.
    here.write("SCREEN.ANS", kScreen);
    RunOutcome run = play_run(fs, here / "SCREEN.ANS");
    EXPECT_TRUE(run.finished) << std::oct << mask;
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(here.read("SCREEN.BAK"), kScreen);
    EXPECT_EQ(here.read("SCREEN.ANS"), "\x02" + kScreen);
    EXPECT_EQ(here.permissions("SCREEN.ANS"), 0644u);
  }
}

// The new file keeps the screen's set-user-id, set-group-id and sticky bits
// where it keeps its owner and group, whoever converts it: root, or the
// owner, whose own writes to the new file make the system clear set-user-id
// and set-group-id. A file left to the runner (who may not give it away)
// keeps the sticky bit alone, as cp -p does (the next test).
TEST_F(Runs, SpecialBitsAreKeptWhereTheOwnerIs) {
  const unsigned kModes[] = {04755u, 02755u, 01755u, 06755u, 0755u};
  const bool root = ::geteuid() == 0;
  if (root) {
    // Root converts a screen of user 65534's: the new file goes back to it.
    for (unsigned mode : kModes) {
      ScratchFolder here;
      here.write("SCREEN.ANS", kScreen, mode);
      ASSERT_EQ(::chown((here / "SCREEN.ANS").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod((here / "SCREEN.ANS").c_str(), mode), 0);  // chown clears the set-id bits
      ASSERT_TRUE(play_run(real, here / "SCREEN.ANS").finished) << std::oct << mode;
      EXPECT_EQ(here.permissions("SCREEN.ANS"), mode) << std::oct << mode;
    }
  }
  // The owner converts their own screen: run as user 65534 where the tests
  // run as root, else as the user running them.
  for (unsigned mode : kModes) {
    ScratchFolder here;
    here.write("SCREEN.ANS", kScreen, mode);
    std::function<int()> convert = [&] {
      PosixFileSystem own;
      return play_run(own, here / "SCREEN.ANS").finished ? 0 : 1;
    };
    if (root) {
      ASSERT_EQ(::chown(here.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown((here / "SCREEN.ANS").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod((here / "SCREEN.ANS").c_str(), mode), 0);
      if (const std::string why = why_cannot_reach({}, here.path()); !why.empty()) GTEST_SKIP() << why;
      const StepAsUser step = run_as_user({}, convert);
      if (!step.ran) GTEST_SKIP() << step.why_not;
      EXPECT_EQ(step.answer, 0) << std::oct << mode;
    } else {
      EXPECT_EQ(convert(), 0) << std::oct << mode;
    }
    EXPECT_EQ(here.permissions("SCREEN.ANS"), mode) << std::oct << mode;
    EXPECT_EQ(here.read("SCREEN.BAK"), kScreen) << std::oct << mode;
  }
}

// Another user's screen, converted by user 65534 in a folder open to all.
TEST_F(Runs, SpecialBitsGoWhereTheOwnerIsNotKept) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder here;
  ASSERT_EQ(::chmod(here.path().c_str(), 0777), 0);
  here.write("SCREEN.ANS", kScreen, 07777);
  if (const std::string why = why_cannot_reach({}, here.path()); !why.empty()) GTEST_SKIP() << why;
  const StepAsUser step = run_as_user({}, [&] {
    PosixFileSystem own;
    return play_run(own, here / "SCREEN.ANS").finished ? 0 : 1;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  EXPECT_EQ(step.answer, 0);
  EXPECT_EQ(here.permissions("SCREEN.ANS"), 01777u);
  EXPECT_EQ(here.read("SCREEN.BAK"), kScreen);
}

TEST_F(Runs, TheSpellingOnDiskIsKept) {
  struct {
    const char* on_disk;
    const char* typed;
    std::vector<std::string> after;
  } cases[] = {{"SCREEN.ANS", "screen.ans", {"SCREEN.ANS", "SCREEN.BAK"}},
               {"menu.ans", "MENU.ANS", {"menu.BAK", "menu.ans"}},
               {"Art.Ansi", "ART.ANSI", {"Art.Ansi", "Art.BAK"}}};
  for (const auto& c : cases) {
    ScratchFolder here;
    here.write(c.on_disk, "x");
    RunOutcome run = play_run(real, here / c.typed);
    EXPECT_TRUE(run.finished) << c.typed;
    EXPECT_EQ(here.names(), c.after) << c.typed;
  }
}

TEST_F(Runs, FilesSpeltInOtherCaseKeepTheirOwnBackups) {
  dir.write("menu.ans", "A");
  dir.write("MENU.ANS", "B");
  ASSERT_TRUE(play_run(fs, dir / "menu.ans").finished);
  ASSERT_TRUE(play_run(fs, dir / "MENU.ANS").finished);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"MENU.ANS", "MENU.BAK", "menu.BAK", "menu.ans"}));
  EXPECT_EQ(dir.read("menu.BAK"), "A");
  EXPECT_EQ(dir.read("MENU.BAK"), "B");
}

TEST_F(Runs, NothingAfterTheFirstTwentySixReachesTheOutput) {
  dir.write("SCREEN.ANS", std::string("AB\r\n\x1a") + "CD\x1a");
  ASSERT_TRUE(play_run(fs, dir / "SCREEN.ANS").finished);
  // The CR LF at the end goes with the old framing.
  EXPECT_EQ(dir.read("SCREEN.ANS"), std::string("\x02") + "AB");
}

// --- Data safety -----------------------------------------------------------

struct Scenario {
  const char* label;
  const char* target_on_disk;
  const char* typed;
  const char* old_backup;  // nullptr: none
  const char* old_backup_content;
  bool backup_is_the_target = false;  // a second name of the target's own file
  const char* twin = nullptr;         // another file, whose backup the old one is
  bool board_owns_it = false;         // the target is the board user's, not the runner's
  unsigned mode = 0644;               // the target's bits
};

void PrintTo(const Scenario& c, std::ostream* out) { *out << c.label; }

const Scenario kScenarios[] = {
    {"no_old_backup", "SCREEN.ANS", "SCREEN.ANS", nullptr, nullptr},
    {"old_backup", "SCREEN.ANS", "SCREEN.ANS", "SCREEN.BAK", "old backup"},
    {"empty_old_backup", "SCREEN.ANS", "SCREEN.ANS", "SCREEN.BAK", ""},
    {"other_case", "menu.ans", "MENU.ANS", "menu.bak", "old backup"},
    // Left by a run that stopped before its end: a second name of the target.
    {"backup_is_the_target", "SCREEN.ANS", "SCREEN.ANS", "SCREEN.BAK", nullptr, true},
    {"twin_in_other_case", "MENU.ANS", "MENU.ANS", "menu.BAK", "twin's backup", false, "menu.ans"},
    {"someone_elses_screen", "SCREEN.ANS", "SCREEN.ANS", nullptr, nullptr, false, nullptr, true},
    // Its set-user-id and set-group-id bits are given again after the writes.
    {"special_bits", "SCREEN.ANS", "SCREEN.ANS", "SCREEN.BAK", "old backup", false, nullptr, false, 06755},
};

const std::string kTwinScreen = "twin's screen";

// Empty where the scenario can be set up here; else why not, to skip with.
std::string why_not_here(const Scenario& s) {
  return s.board_owns_it && ::geteuid() != 0 ? "needs root to give the screen to another user" : "";
}

// The backup's name on disk after a run: an old backup keeps its spelling.
std::string backup_of(const Scenario& s) {
  return s.old_backup != nullptr && s.twin == nullptr ? s.old_backup : make_backup_name(s.target_on_disk);
}

void set_up(const ScratchFolder& dir, const Scenario& s) {
  dir.write(s.target_on_disk, kScreen, s.mode);
  if (s.backup_is_the_target) {
    ASSERT_EQ(::link((dir / s.target_on_disk).c_str(), (dir / s.old_backup).c_str()), 0);
  } else if (s.old_backup) {
    dir.write(s.old_backup, s.old_backup_content);
  }
  if (s.twin) dir.write(s.twin, kTwinScreen);
  if (s.board_owns_it) {
    ASSERT_EQ(::chown((dir / s.target_on_disk).c_str(), 65534, 65534), 0);
  }
}

// The screen's bytes are still under the target's or the backup's name, and
// nothing else was left in the folder but a temporary file of the run, when
// `leftovers` allows one. A twin and its backup are untouched.
void expect_safe(const ScratchFolder& dir, const Scenario& s, const std::string& context, bool leftovers = false) {
  std::string target = s.target_on_disk;
  std::string backup = backup_of(s);
  if (s.twin) {
    EXPECT_EQ(dir.read(s.twin), kTwinScreen) << context;
    EXPECT_EQ(dir.read(s.old_backup), std::string(s.old_backup_content)) << context;
  }
  bool kept = false;
  for (const std::string& name : dir.names()) {
    bool ours = same_letters(name, target) || same_letters(name, backup);
    EXPECT_TRUE(ours || (leftovers && is_temporary_name(name))) << context << ": stray " << name;
    if (ours && dir.read(name) == kScreen) kept = true;
  }
  EXPECT_TRUE(kept) << context << ": the screen's bytes are gone";
}

// Whether the run renamed the target itself, as it does only where a hard
// link is refused as the file system's lack.
bool target_was_renamed(const FaultyFileSystem& fs) {
  for (const FsCall& call : fs.log()) {
    if (call.op == FsOp::Rename && call.error == 0) return true;
  }
  return false;
}

// A plain run again, as a user retries: it converts the original, and
// leaves no temporary file behind.
void expect_plain_retry_converts(const ScratchFolder& dir, const Scenario& s, const std::string& context) {
  PosixFileSystem real;
  RunOutcome again = play_run(real, dir / s.typed);
  EXPECT_TRUE(again.finished) << context << ": the retry";
  EXPECT_EQ(dir.read(backup_of(s)), kScreen) << context << ": the retry";
  EXPECT_EQ(dir.read(s.target_on_disk), again.display_file_of(kScreen)) << context << ": the retry";
  for (const std::string& name : dir.names()) EXPECT_FALSE(is_temporary_name(name)) << context << ": " << name;
}

std::vector<int> counts_of_clean_run(const Scenario& s) {
  ScratchFolder dir;
  set_up(dir, s);
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  RunOutcome run = play_run(fs, dir / s.typed);
  EXPECT_TRUE(run.finished) << s.label;
  return fs.call_counts();
}

class DataSafety : public ::testing::TestWithParam<Scenario> {};

// One fault per run: the nth call of each operation fails with each cause
// (or, for a write, comes up short).
TEST_P(DataSafety, AnySingleFailure) {
  const Scenario& s = GetParam();
  if (const std::string why = why_not_here(s); !why.empty()) GTEST_SKIP() << why;
  const int kErrors[] = {EIO,    EACCES, EPERM,  ENOSPC,       EEXIST,  ENOENT, EROFS,  EBUSY,
                         EMFILE, EXDEV,  EINVAL, ENAMETOOLONG, ENOTDIR, EISDIR, EAGAIN, EDQUOT};
  std::vector<int> counts = counts_of_clean_run(s);
  int runs = 0;
  for (int op_index = 0; op_index < kFsOpCount; ++op_index) {
    FsOp op = static_cast<FsOp>(op_index);
    for (int nth = 1; nth <= counts[op_index]; ++nth) {
      std::vector<std::function<void(FaultyFileSystem&)>> faults;
      for (int error : kErrors) faults.push_back([=](FaultyFileSystem& fs) { fs.fail(op, nth, error); });
      if (op == FsOp::Write) {
        for (std::size_t bytes : {0u, 100u}) {
          faults.push_back([=](FaultyFileSystem& fs) { fs.short_write(nth, bytes); });
        }
      }
      for (std::size_t f = 0; f < faults.size(); ++f) {
        ScratchFolder dir;
        set_up(dir, s);
        PosixFileSystem real;
        FaultyFileSystem fs(real);
        faults[f](fs);
        RunOutcome run = play_run(fs, dir / s.typed);
        std::string context = std::string(fs_op_name(op)) + " #" + std::to_string(nth) + " fault " + std::to_string(f);
        // Only a failed removal of the temporary file leaves it behind.
        expect_safe(dir, s, context, op == FsOp::Remove);
        if (run.finished && run.errors.empty()) {
          // An old backup in other letter case said to be missing is left
          // as it is, and the backup made under the exact spelling.
          EXPECT_TRUE(dir.read(backup_of(s)) == kScreen || dir.read(make_backup_name(s.target_on_disk)) == kScreen)
              << context;
          EXPECT_EQ(dir.read(s.target_on_disk), run.display_file_of(kScreen)) << context;
          EXPECT_EQ(dir.permissions(s.target_on_disk), s.mode) << context;
        } else {
          EXPECT_TRUE(!run.errors.empty() || run.target_absent || run.backup_missing) << context;
          if (target_was_renamed(fs)) {
            // No hard link: the original is under the backup's name alone.
            EXPECT_EQ(dir.read(backup_of(s)), kScreen) << context;
          } else {
            // The name holds the original, whole, and a retry converts it.
            EXPECT_EQ(dir.read(s.target_on_disk), kScreen) << context;
            // A failed run leaves an old backup as it was, even where the
            // new screen's own rename is what failed.
            if (s.old_backup_content != nullptr && s.twin == nullptr) {
              const std::optional<std::string> backup = dir.read(backup_of(s));
              EXPECT_TRUE(backup == std::string(s.old_backup_content))
                  << context << ": old backup now " << backup.value_or("(gone)").substr(0, 20);
            }
            expect_plain_retry_converts(dir, s, context);
          }
        }
        ++runs;
      }
    }
  }
  EXPECT_GT(runs, 100);  // the table is not empty
}

// The process killed just before, or just after, each call of a run: the
// name holds the original (or, killed once the new screen took the name,
// the new one, with the original as its backup), and a plain retry
// converts normally.
TEST_P(DataSafety, KilledAtAnyPointThenRetried) {
  const Scenario& s = GetParam();
  if (const std::string why = why_not_here(s); !why.empty()) GTEST_SKIP() << why;
  std::vector<int> counts = counts_of_clean_run(s);
  int total = 0;
  for (int count : counts) total += count;
  for (int call = 1; call <= total; ++call) {
    for (bool after : {false, true}) {
      ScratchFolder dir;
      set_up(dir, s);
      const int status = run_killed_at(call, after, [&](FileSystem& fs) { play_run(fs, dir / s.typed); });
      ASSERT_NE(status, -1);
      std::string context = "killed " + std::string(after ? "after" : "before") + " call " + std::to_string(call);
      EXPECT_TRUE(was_killed(status)) << context;
      expect_safe(dir, s, context, true);
      const std::optional<std::string> name_holds = dir.read(s.target_on_disk);
      const std::optional<std::string> backup_holds = dir.read(backup_of(s));
      PosixFileSystem real;
      RunOutcome again = play_run(real, dir / s.typed);
      EXPECT_TRUE(again.finished) << context << ": the retry";
      const std::string display = again.display_file_of(kScreen);
      const bool switched = name_holds != kScreen;
      if (switched) {
        EXPECT_TRUE(name_holds == display) << context << ": neither the original nor the new screen";
        EXPECT_TRUE(backup_holds == kScreen) << context;
      }
      // A retry after the switch is a second complete run on the display
      // file, whose screen the backup holds: the original stays the backup.
      EXPECT_TRUE(dir.read(backup_of(s)) == kScreen) << context << ": the original given away";
      EXPECT_TRUE(dir.read(s.target_on_disk) == display) << context;
      for (const std::string& name : dir.names()) EXPECT_FALSE(is_temporary_name(name)) << context << ": " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DataSafety, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.label); });

// --- Re-runs -----------------------------------------------------------------

// A screen a run without /M shortens once more each time, converted once.
const std::string kShortened = "art\r\n\r\n" + kScreen + "\r\n\r\n";

// A re-run on a display file: whatever single call fails (the target's and
// the backup's reads among them), the backup still holds the original and
// the name the display file a first run made; never a screen read wrongly
// or an original given away.
TEST(RerunFaults, AnySingleFailureLeavesTheOriginalAndTheDisplayFile) {
  std::vector<int> counts;
  std::string display;
  {
    ScratchFolder dir;
    dir.write("SCREEN.ANS", kShortened);
    PosixFileSystem real;
    ASSERT_TRUE(play_run(real, dir / "SCREEN.ANS").finished);
    display = *dir.read("SCREEN.ANS");
    FaultyFileSystem fs(real);
    ASSERT_TRUE(play_run(fs, dir / "SCREEN.ANS").finished);
    counts = fs.call_counts();
  }
  for (int op_index = 0; op_index < kFsOpCount; ++op_index) {
    const FsOp op = static_cast<FsOp>(op_index);
    for (int nth = 1; nth <= counts[op_index]; ++nth) {
      for (int error : {EIO, EACCES, EAGAIN, ENOENT}) {
        ScratchFolder dir;
        dir.write("SCREEN.ANS", kShortened);
        PosixFileSystem real;
        ASSERT_TRUE(play_run(real, dir / "SCREEN.ANS").finished);
        FaultyFileSystem fs(real);
        fs.fail(op, nth, error);
        RunOutcome run = play_run(fs, dir / "SCREEN.ANS");
        const std::string context = std::string(fs_op_name(op)) + " #" + std::to_string(nth) + " errno " +
                                    std::to_string(error);
        EXPECT_EQ(dir.read("SCREEN.BAK"), kShortened) << context;
        EXPECT_EQ(dir.read("SCREEN.ANS"), display) << context;
        if (!run.finished) {
          EXPECT_FALSE(run.errors.empty() && !run.target_absent && !run.backup_missing) << context;
        }
        for (const std::string& name : dir.names()) {
          EXPECT_TRUE(name == "SCREEN.ANS" || name == "SCREEN.BAK" || (op == FsOp::Remove && is_temporary_name(name)))
              << context << ": " << name;
        }
      }
    }
  }
}

// A display file its owner made write-only, converted again by that user:
// the probe opens it for writing, the survey cannot read it, and the run
// stops before any change instead of taking it for an edited screen.
TEST(RerunFaults, AWriteOnlyDisplayFileStopsTheRunBeforeAnyChange) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder dir;
  dir.write("SCREEN.ANS", kShortened);
  PosixFileSystem real;
  ASSERT_TRUE(play_run(real, dir / "SCREEN.ANS").finished);
  const std::string display = *dir.read("SCREEN.ANS");
  for (const std::string& name : {std::string(), std::string("SCREEN.ANS"), std::string("SCREEN.BAK")}) {
    ASSERT_EQ(::chown(name.empty() ? dir.path().c_str() : (dir / name).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod((dir / "SCREEN.ANS").c_str(), 0200), 0);
  const StepAsUser step = run_as_user({}, [&] {
    PosixFileSystem own;
    RunOutcome run = play_run(own, dir / "SCREEN.ANS");
    if (run.finished) return 1;
    if (run.errors != std::vector<ErrorNumber>{ErrorNumber::PathFileAccessError}) return 2;
    return 0;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  EXPECT_EQ(step.answer, 0);
  EXPECT_EQ(dir.read("SCREEN.BAK"), kShortened);
  EXPECT_EQ(dir.read("SCREEN.ANS"), display);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
}

// A screen its owner may write but not read, with no backup yet: the run
// stops at the probe, before the backup is made.
TEST_F(Runs, AScreenThatCannotBeReadStopsBeforeAnyChange) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  dir.write("SCREEN.ANS", kScreen, 0200);
  for (const std::string& name : {std::string(), std::string("SCREEN.ANS")}) {
    ASSERT_EQ(::chown(name.empty() ? dir.path().c_str() : (dir / name).c_str(), 65534, 65534), 0);
  }
  const StepAsUser step = run_as_user({}, [&] {
    PosixFileSystem own;
    RunOutcome run = play_run(own, dir / "SCREEN.ANS");
    if (run.finished) return 1;
    if (run.errors != std::vector<ErrorNumber>{ErrorNumber::PathFileAccessError}) return 2;
    return 0;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  EXPECT_EQ(step.answer, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SCREEN.ANS"});
  EXPECT_EQ(dir.permissions("SCREEN.ANS"), 0200u);
}

// The artist mends the picture in NAME.BAK and converts NAME again: the
// display file is no longer made of what the backup holds, and the run
// stops before any change with a hint, rather than throwing the mend away.
TEST(Reruns, AMendedBackupIsNeverThrownAway) {
  ScratchFolder dir;
  dir.write("SCREEN.ANS", kShortened);
  PosixFileSystem real;
  ASSERT_TRUE(play_run(real, dir / "SCREEN.ANS").finished);
  const std::string display = *dir.read("SCREEN.ANS");
  dir.write("SCREEN.BAK", "the mended picture\r\n");
  RunOutcome run = play_run(real, dir / "SCREEN.ANS");
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.errors, std::vector<ErrorNumber>{ErrorNumber::FileAlreadyExists});
  EXPECT_NE(run.transcript.find("File already exists in module KELVOR at backup rotation"), std::string::npos);
  EXPECT_EQ(dir.read("SCREEN.BAK"), "the mended picture\r\n");
  EXPECT_EQ(dir.read("SCREEN.ANS"), display);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
}

// --- The failure rows of the rotation and the channels, in a whole run ------

// Picks the call to fail from a clean run's log: the nth call of its
// operation, counted from 1.
using CallPicker = std::function<int(const std::vector<FsCall>&, const std::string& folder)>;

CallPicker last_call(FsOp op, const char* name) {
  return [=](const std::vector<FsCall>& log, const std::string& folder) {
    int nth = 0;
    int picked = 0;
    for (const FsCall& call : log) {
      if (call.op != op) continue;
      ++nth;
      if (name == nullptr || call.path == folder + "/" + name) picked = nth;
    }
    return picked;
  };
}

CallPicker first_call(FsOp op, const char* name) {
  return [=](const std::vector<FsCall>& log, const std::string& folder) {
    int nth = 0;
    for (const FsCall& call : log) {
      if (call.op != op) continue;
      ++nth;
      if (name == nullptr || call.path == folder + "/" + name) return nth;
    }
    return 0;
  };
}

struct RunFault {
  const char* label;
  const Scenario* scenario;
  FsOp op;
  CallPicker pick;
  int error;  // 0: a short write
  ErrorNumber expected;
  std::optional<std::string> target_holds;  // after the ending; nullopt: no file of that name
  int times = 1;  // this many calls of the operation in a row fail, from the one picked
};

void PrintTo(const RunFault& c, std::ostream* out) { *out << c.label; }

const Scenario* const kPlain = &kScenarios[0];
const Scenario* const kWithBackup = &kScenarios[1];
const Scenario* const kBoardOwned = &kScenarios[6];

class RunFaults : public ::testing::TestWithParam<RunFault> {};

TEST_P(RunFaults, MessageAndWhatIsLeft) {
  const RunFault& c = GetParam();
  const Scenario& s = *c.scenario;
  if (const std::string why = why_not_here(s); !why.empty()) GTEST_SKIP() << why;
  int nth;
  {
    ScratchFolder clean;
    set_up(clean, s);
    PosixFileSystem real;
    FaultyFileSystem fs(real);
    play_run(fs, clean / s.typed);
    nth = c.pick(fs.log(), clean.path());
    ASSERT_GT(nth, 0);
  }
  ScratchFolder dir;
  set_up(dir, s);
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  if (c.error == 0) {
    fs.short_write(nth, 10);
  } else {
    for (int i = 0; i < c.times; ++i) fs.fail(c.op, nth + i, c.error);
  }
  RunOutcome run = play_run(fs, dir / s.typed);
  ASSERT_FALSE(run.errors.empty());
  EXPECT_EQ(run.errors.front(), c.expected);
  expect_safe(dir, s, c.label);
  EXPECT_EQ(dir.read(s.target_on_disk), c.target_holds);
  // Stopped before or at its replacement, an old backup is never lost.
  if (s.old_backup_content != nullptr) {
    EXPECT_EQ(dir.read(s.old_backup), s.old_backup_content) << c.label;
  }
  for (const std::string& name : dir.names()) EXPECT_FALSE(is_temporary_name(name)) << c.label << ": " << name;
}

CallPicker second_last_call(FsOp op) {
  return [=](const std::vector<FsCall>& log, const std::string&) {
    int count = 0;
    for (const FsCall& call : log) count += call.op == op;
    return count - 1;
  };
}

// The first call of `op` after the first call of `after`.
CallPicker first_call_after(FsOp op, FsOp after) {
  return [=](const std::vector<FsCall>& log, const std::string&) {
    int nth = 0;
    bool seen = false;
    for (const FsCall& call : log) {
      seen = seen || call.op == after;
      if (call.op != op) continue;
      ++nth;
      if (seen) return nth;
    }
    return 0;
  };
}


// Whatever fails, the name holds the original screen.
INSTANTIATE_TEST_SUITE_P(
    Table, RunFaults,
    ::testing::Values(
        // Step 2: the old backup's read and its replacement, and the backup's name.
        RunFault{"old_backup_probe_refused", kWithBackup, FsOp::Open, first_call(FsOp::Open, "SCREEN.BAK"), EMFILE,
                 ErrorNumber::PathFileAccessError, kScreen},
        RunFault{"old_backup_replace_refused", kWithBackup, FsOp::RenameReplace, first_call(FsOp::RenameReplace, nullptr),
                 EACCES, ErrorNumber::FileAlreadyExists, kScreen},
        RunFault{"old_backup_second_name_refused", kWithBackup, FsOp::HardLink, first_call(FsOp::HardLink, nullptr),
                 EACCES, ErrorNumber::PathFileAccessError, kScreen},
        // Taken at each of the two looks: the disk was asked again.
        RunFault{"backup_name_taken", kPlain, FsOp::HardLink, first_call(FsOp::HardLink, nullptr), EEXIST,
                 ErrorNumber::FileAlreadyExists, kScreen, 2},
        RunFault{"backup_across_disks", kPlain, FsOp::HardLink, first_call(FsOp::HardLink, nullptr), EXDEV,
                 ErrorNumber::RenameAcrossDisks, kScreen},
        RunFault{"backup_name_refused", kPlain, FsOp::HardLink, first_call(FsOp::HardLink, nullptr), EACCES,
                 ErrorNumber::PathFileAccessError, kScreen},
        RunFault{"backup_name_no_room", kPlain, FsOp::HardLink, first_call(FsOp::HardLink, nullptr), ENOSPC,
                 ErrorNumber::TooManyFiles, kScreen},
        RunFault{"backup_name_write_protected", kPlain, FsOp::HardLink, first_call(FsOp::HardLink, nullptr), EROFS,
                 ErrorNumber::PermissionDenied, kScreen},
        // Step 5: the probe of the backup before the input opens.
        RunFault{"input_probe_length", kPlain, FsOp::HandleStatus, first_call_after(FsOp::HandleStatus, FsOp::HardLink),
                 EIO, ErrorNumber::DeviceIoError, kScreen},
        // Step 6: the input's open.
        RunFault{"input_refused", kPlain, FsOp::Open, last_call(FsOp::Open, "SCREEN.BAK"), EACCES,
                 ErrorNumber::PathFileAccessError, kScreen},
        RunFault{"input_locked", kPlain, FsOp::Open, last_call(FsOp::Open, "SCREEN.BAK"), EAGAIN,
                 ErrorNumber::PermissionDenied, kScreen},
        RunFault{"input_no_handle", kPlain, FsOp::Open, last_call(FsOp::Open, "SCREEN.BAK"), EMFILE,
                 ErrorNumber::FileNotFound, kScreen},
        RunFault{"input_missing", kPlain, FsOp::Open, last_call(FsOp::Open, "SCREEN.BAK"), ENOENT,
                 ErrorNumber::FileNotFound, kScreen},
        // Step 7: the output's create, under its temporary name.
        RunFault{"output_no_room", kPlain, FsOp::CreateTemporary, first_call(FsOp::CreateTemporary, nullptr), ENOSPC,
                 ErrorNumber::TooManyFiles, kScreen},
        RunFault{"output_refused", kPlain, FsOp::CreateTemporary, first_call(FsOp::CreateTemporary, nullptr), EACCES,
                 ErrorNumber::PathFileAccessError, kScreen},
        RunFault{"output_write_protected", kPlain, FsOp::CreateTemporary, first_call(FsOp::CreateTemporary, nullptr),
                 EROFS, ErrorNumber::PermissionDenied, kScreen},
        RunFault{"output_no_handle", kPlain, FsOp::CreateTemporary, first_call(FsOp::CreateTemporary, nullptr), EMFILE,
                 ErrorNumber::TooManyFiles, kScreen},
        RunFault{"output_folder_gone", kPlain, FsOp::CreateTemporary, first_call(FsOp::CreateTemporary, nullptr),
                 ENOENT, ErrorNumber::PathNotFound, kScreen},
        RunFault{"output_owner", kBoardOwned, FsOp::ChangeOwner, first_call(FsOp::ChangeOwner, nullptr), EIO,
                 ErrorNumber::DeviceIoError, kScreen},
        RunFault{"output_attributes", kPlain, FsOp::CopyAttributes, first_call(FsOp::CopyAttributes, nullptr), EIO,
                 ErrorNumber::DeviceIoError, kScreen},
        RunFault{"output_permissions", kPlain, FsOp::ChangePermissions, first_call(FsOp::ChangePermissions, nullptr),
                 EPERM, ErrorNumber::PathFileAccessError, kScreen},
        // Step 8: the filter's reads and writes.
        RunFault{"read_fault", kPlain, FsOp::Read, first_call(FsOp::Read, nullptr), EIO, ErrorNumber::DeviceIoError,
                 kScreen},
        RunFault{"read_locked", kPlain, FsOp::Read, last_call(FsOp::Read, nullptr), EAGAIN,
                 ErrorNumber::PermissionDenied, kScreen},
        RunFault{"disk_full", kPlain, FsOp::Write, first_call(FsOp::Write, nullptr), ENOSPC, ErrorNumber::DiskFull,
                 kScreen},
        RunFault{"short_block", kPlain, FsOp::Write, first_call(FsOp::Write, nullptr), 0, ErrorNumber::DiskFull,
                 kScreen},
        RunFault{"write_fault", kPlain, FsOp::Write, last_call(FsOp::Write, nullptr), EIO, ErrorNumber::DeviceFault,
                 kScreen},
        // Step 9: the closes and the switch.
        RunFault{"target_probe_close", kPlain, FsOp::Close, first_call(FsOp::Close, nullptr), EIO,
                 ErrorNumber::DeviceIoError, kScreen},
        RunFault{"input_close", kPlain, FsOp::Close, second_last_call(FsOp::Close), EIO, ErrorNumber::DeviceIoError,
                 kScreen},
        RunFault{"output_close", kPlain, FsOp::Close, last_call(FsOp::Close, nullptr), EIO, ErrorNumber::DeviceFault,
                 kScreen},
        RunFault{"switch_refused", kPlain, FsOp::RenameReplace, first_call(FsOp::RenameReplace, nullptr), EACCES,
                 ErrorNumber::FileAlreadyExists, kScreen},
        RunFault{"switch_fault", kPlain, FsOp::RenameReplace, first_call(FsOp::RenameReplace, nullptr), EIO,
                 ErrorNumber::DeviceIoError, kScreen}),
    [](const ::testing::TestParamInfo<RunFault>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelvor

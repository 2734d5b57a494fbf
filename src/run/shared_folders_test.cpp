// Whole runs in folders other users may write: their entries there are
// theirs, and their runs and ours take turns.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/run.h"
#include "files/own_names.h"
#include "testing/as_another_user.h"
#include "testing/files_fixture.h"
#include "testing/play_run.h"

namespace kelvor {
namespace {

constexpr uid_t kOther = 65534;

void give_to_other(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path; }

std::vector<std::string> snapshot(const ScratchFolder& dir, const std::string& inside) {
  std::vector<std::string> all;
  for (const std::string& name : dir.names(inside)) all.push_back(name + "=" + dir.read(inside + "/" + name).value_or("?"));
  return all;
}

// What a killed run on a screen left is removed by the next run on it,
// under the folder's lock; in a sticky folder only the runner's own, as the
// kernel would let only their owner remove them; elsewhere any (a run gives
// its new file the screen's owner, so a killed run's leftover may be
// someone else's). The run then takes another name.
TEST(SharedFolders, LeftoversOfAnotherUserStayInAStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave another user's files";
  struct {
    unsigned mode;
    bool others_stay;
  } cases[] = {{01777, true}, {0777, false}, {01755, true}};
  for (const auto& c : cases) {
    ScratchFolder dir;
    dir.make_folder("shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), c.mode), 0);
    dir.write("shared/MENU.ANS", "art");
    const std::string theirs = "shared/" + own_file_name("MENU.ANS", OwnFile::First);
    dir.write(theirs, "another user's");
    give_to_other(dir / theirs);
    dir.write("shared/GOODBYE.ANS", "art");
    const std::string own = "shared/" + own_file_name("GOODBYE.ANS", OwnFile::First);
    dir.write(own, "the runner's own");
    PosixFileSystem real;
    ASSERT_TRUE(play_run(real, dir / "shared/MENU.ANS").finished) << std::oct << c.mode;
    ASSERT_TRUE(play_run(real, dir / "shared/GOODBYE.ANS").finished) << std::oct << c.mode;
    EXPECT_EQ(dir.exists(theirs), c.others_stay) << std::oct << c.mode;
    EXPECT_FALSE(dir.exists(own)) << std::oct << c.mode;
    EXPECT_EQ(dir.names("shared").size(), c.others_stay ? 5u : 4u) << std::oct << c.mode;
  }
}

// Another user's entry at the backup's name in a sticky folder is never
// replaced: the run stops before any change with "Permission denied", as
// the kernel would stop that user's own run. Kept as it is (the target is
// a display file made of it), it is no obstacle.
TEST(SharedFolders, AnotherUsersBackupInAStickyFolderStopsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave another user's files";
  ScratchFolder elsewhere;
  elsewhere.write("theirs", "their file");
  struct {
    const char* label;
    const char* target;
    bool link;                // a link to `theirs`, else a file holding `backup`
    const char* backup;
    bool converts;
  } cases[] = {
      {"their_link", "art", true, nullptr, false},
      {"their_file", "art", false, "an older screen", false},
      {"their_file_is_the_original", "\x02" "art", false, "art", true},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    dir.make_folder("shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    dir.write("shared/MENU.ANS", c.target);
    if (c.link) {
      ASSERT_EQ(::symlink((elsewhere / "theirs").c_str(), (dir / "shared/MENU.BAK").c_str()), 0);
    } else {
      dir.write("shared/MENU.BAK", c.backup);
    }
    give_to_other(dir / "shared/MENU.BAK");
    const std::vector<std::string> before = snapshot(dir, "shared");
    PosixFileSystem real;
    RunOutcome run = play_run(real, dir / "shared/MENU.ANS");
    EXPECT_EQ(run.finished, c.converts) << c.label;
    if (c.converts) {
      EXPECT_EQ(dir.read("shared/MENU.BAK"), c.backup) << c.label;
      EXPECT_EQ(dir.read("shared/MENU.ANS"), "\x02" "art") << c.label;
    } else {
      EXPECT_EQ(run.errors, std::vector<ErrorNumber>{ErrorNumber::PermissionDenied}) << c.label;
      EXPECT_EQ(snapshot(dir, "shared"), before) << c.label;
    }
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "shared/MENU.BAK").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther) << c.label;
  }
  EXPECT_EQ(elsewhere.read("theirs"), "their file");
}

// A folder others may write but not list (0733): another user's runs
// cannot lock the folder itself, so every run there, the owner's too,
// takes the lock file; their runs and the owner's, at once, each complete,
// and neither removes the other's file in the making.
TEST(SharedFolders, RunsOfTheOwnerAndOfAnotherUserTakeTurnsInAFolderOthersCannotList) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder dir;
  dir.make_folder("drop");
  ASSERT_EQ(::chmod((dir / "drop").c_str(), 0733), 0);
  // A private TMPDIR holds scratch folders the other user cannot enter.
  if (const std::string why = why_cannot_reach({kOther, kOther, {}}, dir / "drop"); !why.empty()) GTEST_SKIP() << why;
  // Large enough that a run spends a while with its new file open.
  const std::string big = pattern_bytes(4 << 20, 'A');
  dir.write("drop/THEIRS.ANS", big);
  give_to_other(dir / "drop/THEIRS.ANS");
  dir.write("drop/OURS.ANS", big);
  constexpr int kRuns = 25;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(200);
    int failed = 0;
    PosixFileSystem real;
    for (int i = 0; i < kRuns; ++i) failed += play_run(real, dir / "drop/THEIRS.ANS").finished ? 0 : 1;
    ::_exit(failed);
  }
  int failed = 0;
  PosixFileSystem real;
  for (int i = 0; i < kRuns; ++i) failed += play_run(real, dir / "drop/OURS.ANS").finished ? 0 : 1;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "runs of the other user that failed";
  EXPECT_EQ(failed, 0) << "runs of the owner that failed";
  EXPECT_EQ(dir.read("drop/THEIRS.BAK"), big);
  EXPECT_EQ(dir.read("drop/OURS.BAK"), big);
  EXPECT_EQ(dir.names("drop"), (std::vector<std::string>{".kelvor.lock", "OURS.ANS", "OURS.BAK", "THEIRS.ANS",
                                                          "THEIRS.BAK"}));
}

}  // namespace
}  // namespace kelvor

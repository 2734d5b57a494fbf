// Screens kept as symbolic links to the art they come from.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

// The first run reads through the link and gives the link itself the
// backup name; every later run finds the original through that link (the
// runner's own, in the runner's folder) and converts it again, so the art
// it points to is never touched and the display file stays the same.
TEST(Links, AScreenThatIsALinkConvertsAgainAndAgain) {
  ScratchFolder dir;
  dir.make_folder("art");
  dir.make_folder("board");
  dir.write("art/menu.ans", "art\r\n");
  ASSERT_EQ(::symlink("../art/menu.ans", (dir / "board/MENU.ANS").c_str()), 0);
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(run_kelvor({"MENU.ANS", "/C"}, dir / "board").status, 0) << run;
  }
  EXPECT_EQ(dir.read("board/MENU.ANS"), "\x02" "art");
  EXPECT_EQ(dir.read("board/MENU.BAK"), "art\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "board/MENU.BAK"));
  EXPECT_EQ(dir.read("art/menu.ans"), "art\r\n");
  EXPECT_EQ(dir.names("art"), std::vector<std::string>{"menu.ans"});
}

// In a folder others may write (here sticky and world-writable, as /tmp), a
// link at a screen's name is followed only when it is the runner's or the
// folder owner's, as the kernel's protected_symlinks rule trusts links;
// another user's link is refused before anything changes.
TEST(Links, InASharedFolderOnlyATrustedLinkIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  struct {
    const char* label;
    unsigned folder_mode;
    unsigned link_owner;
    bool converts;
  } cases[] = {
      {"sticky_folder_someone_elses_link", 01777, 65534, false},
      {"group_writable_folder_someone_elses_link", 0775, 65534, false},
      {"sticky_folder_the_runners_link", 01777, 0, true},
      {"private_folder_someone_elses_link", 0755, 65534, true},
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    dir.make_folder("art");
    dir.make_folder("shared");
    dir.write("art/secret", "someone's private bytes\r\n");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), c.folder_mode), 0);
    ASSERT_EQ(::symlink("../art/secret", (dir / "shared/MENU.ANS").c_str()), 0);
    ASSERT_EQ(::lchown((dir / "shared/MENU.ANS").c_str(), c.link_owner, c.link_owner), 0);
    RunResult r = run_kelvor({"MENU.ANS", "/C"}, dir / "shared");
    if (c.converts) {
      EXPECT_EQ(r.status, 0) << c.label << r.out;
      EXPECT_EQ(dir.read("shared/MENU.ANS"), "\x02" "someone's private bytes") << c.label;
    } else {
      EXPECT_EQ(r.status, 1) << c.label;
      EXPECT_NE(r.out.find("Path/File access error in module KELVOR at the check of the target"), std::string::npos)
          << c.label << r.out;
      EXPECT_EQ(dir.names("shared"), std::vector<std::string>{"MENU.ANS"}) << c.label;
    }
    EXPECT_EQ(dir.read("art/secret"), "someone's private bytes\r\n") << c.label;
  }
}

}  // namespace
}  // namespace kelvor::e2e

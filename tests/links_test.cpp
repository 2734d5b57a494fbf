// Screens kept as symbolic links to the art they come from.

#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

// The first run reads through the link and moves the link itself aside as
// the backup; every later run removes that link (never what it points to)
// like any other old backup.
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
  EXPECT_EQ(dir.read("board/MENU.BAK"), "\x02" "art");
  EXPECT_EQ(dir.read("art/menu.ans"), "art\r\n");
  EXPECT_EQ(dir.names("art"), std::vector<std::string>{"menu.ans"});
}

}  // namespace
}  // namespace kelvor::e2e

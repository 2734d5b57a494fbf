#include "platform/posix_pager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(PosixPager, RunsTheCommandThroughTheShellWithOurBytesAsItsInput) {
  ScratchFolder dir;
  PosixPager pager;
  ASSERT_TRUE(pager.start("cat > '" + dir / "paged" + "'; echo done >> '" + dir / "paged" + "'"));
  EXPECT_TRUE(pager.write("first\n"));
  EXPECT_TRUE(pager.write(std::string(200000, 'x') + "\n"));
  pager.finish();  // waits for it: the file is complete now
  EXPECT_EQ(read_all(dir / "paged"), "first\n" + std::string(200000, 'x') + "\ndone\n");
}

// A pager that is not there fails to start, so the output can go to the
// terminal instead; plain words start their program without the shell.
TEST(PosixPager, AMissingProgramFailsToStart) {
  PosixPager missing;
  EXPECT_FALSE(missing.start("no-such-pager-kelvor -R"));
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);  // nothing was changed for it
  ScratchFolder dir;
  PosixPager plain;
  ASSERT_TRUE(plain.start("dd status=none of=" + dir / "copied"));
  EXPECT_TRUE(plain.write("through dd\n"));
  plain.finish();
  EXPECT_EQ(read_all(dir / "copied"), "through dd\n");
}

// A pager the user quits early must not take this process with it, and
// Ctrl-C while it runs is the pager's; afterwards both are as they were.
TEST(PosixPager, APagerThatQuitsEndsTheWritesNotUs) {
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  PosixPager pager;
  ASSERT_TRUE(pager.start("true"));
  struct sigaction during {};
  sigaction(SIGINT, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  bool alive = true;
  for (int i = 0; i < 100 && alive; ++i) alive = pager.write(std::string(65536, 'x'));
  EXPECT_FALSE(alive);
  pager.finish();
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace kelvor

// Names as users type them at a shell.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

using ::testing::HasSubstr;

const std::string kScreen = "screen\r\n";

TEST(Names, ANameWithABlankIsOneNameAndTheSwitchesStillCount) {
  ScratchFolder dir;
  dir.write("my screen.ans", kScreen);
  dir.write("my", "not this one");
  RunResult r = run_kelvor({"my screen.ans", "/m"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Opening MY SCREEN.BAK for INPUT\r\n"));
  EXPECT_EQ(dir.read("my screen.ans"), "\x1b[0m\x0c\x02screen\r\n\x13\x10");
  EXPECT_EQ(dir.read("my screen.BAK"), kScreen);
  EXPECT_EQ(dir.read("my"), "not this one");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"my", "my screen.BAK", "my screen.ans"}));
}

}  // namespace
}  // namespace kelvor::e2e

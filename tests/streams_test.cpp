// Started with standard streams closed, as daemons and some schedulers start
// programs: no file of the run may take their numbers, so no progress text
// can land in the display file.

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

const std::string kScreen = "\x1b[1;33mHello\x1b[0m \x1b[D\r\nBye\r\n";
const std::string kDisplay = "\x02\x1b[1;33mHello\x1b[0m\r\nBye";  // with /C

struct ClosedCase {
  const char* label;
  Streams streams;
};

class ClosedStreams : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreams, ACompleteRunWritesOnlyTheDisplayFile) {
  ScratchFolder dir;
  dir.write("S.ANS", kScreen);
  EXPECT_EQ(run_kelvor({"S.ANS", "/C"}, dir.path(), GetParam().streams).status, 0);
  EXPECT_EQ(dir.read("S.ANS"), kDisplay);
  EXPECT_EQ(dir.read("S.BAK"), kScreen);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"S.ANS", "S.BAK"}));
}

// The failure that used to lose the original: the report went into the
// "empty" target, and the next run took that for a screen and rotated the
// only copy away. Now the name keeps the original, whatever the streams.
TEST_P(ClosedStreams, AScreenTooLargeLeavesTheTargetWholeRunAfterRun) {
  ScratchFolder dir;
  const std::string big(9u << 20, 'x');
  dir.write("BIG.ANS", big);
  EXPECT_EQ(run_kelvor({"BIG.ANS"}, dir.path(), GetParam().streams).status, 1);
  EXPECT_TRUE(dir.read("BIG.ANS") == big);

  EXPECT_EQ(run_kelvor({"BIG.ANS"}, dir.path(), GetParam().streams).status, 1);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"BIG.ANS", "BIG.BAK"}));
  EXPECT_TRUE(dir.read("BIG.ANS") == big);
  EXPECT_TRUE(dir.read("BIG.BAK") == big);
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStreams,
                         ::testing::Values(ClosedCase{"input_and_output", {false, false, true}},
                                           ClosedCase{"all_three", {false, false, false}}),
                         [](const ::testing::TestParamInfo<ClosedCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kelvor::e2e

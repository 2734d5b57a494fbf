#include "files/file_channel.h"

#include <gtest/gtest.h>

#include "files/files_test_support.h"

namespace kelvor {
namespace {

TEST(PendingOpen, GivesBackWhatItTookUnlessHandedOver) {
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  StringStore store(1000);
  {
    PendingOpen pending(fs, store, 600);
    EXPECT_EQ(store.used(), 600u);
    pending.hold(fs.open("/dev/null", {}).value);
  }
  EXPECT_EQ(store.used(), 0u);
  EXPECT_EQ(fs.calls(FsOp::Close), 1);
  {
    PendingOpen pending(fs, store, 600);
    pending.handed_over();
  }
  EXPECT_EQ(store.used(), 600u);
}

TEST(PendingOpen, NoRoomIsOutOfMemoryAndTakesNothing) {
  PosixFileSystem fs;
  StringStore store(100);
  EXPECT_EQ(error_of([&] { PendingOpen pending(fs, store, 101); }), ErrorNumber::OutOfMemory);
  EXPECT_EQ(store.used(), 0u);
}

}  // namespace
}  // namespace kelvor

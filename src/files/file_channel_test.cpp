/*
 * Checks that a pending open gives back its bytes and handle unless handed over, that a refused
 * charge leaves the store as it was, and which permission bits count as read-only.
 */
#include "files/file_channel.h"

#include <gtest/gtest.h>

#include "testing/files_fixture.h"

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
    // The destructor now finds a cost of 0 and handle -1, so the 600 bytes stay charged.
    pending.handed_over();
  }
  EXPECT_EQ(store.used(), 600u);
}

TEST(ReadOnly, NoWriteBitForAnyone) {
  for (std::uint32_t bits : {0444u, 0400u, 0555u, 0u}) {
    EXPECT_TRUE(is_read_only(FileStatus{.permissions = bits})) << std::oct << bits;
  }
  // One write bit is enough, whoever it is for: 0460 & 0222 leaves 0020.
  for (std::uint32_t bits : {0644u, 0200u, 0460u, 0442u}) {
    EXPECT_FALSE(is_read_only(FileStatus{.permissions = bits})) << std::oct << bits;
  }
}

TEST(PendingOpen, NoRoomIsOutOfMemoryAndTakesNothing) {
  PosixFileSystem fs;
  StringStore store(100);
  EXPECT_EQ(error_of([&] { PendingOpen pending(fs, store, 101); }), ErrorNumber::OutOfMemory);
  EXPECT_EQ(store.used(), 0u);
}

}  // namespace
}  // namespace kelvor

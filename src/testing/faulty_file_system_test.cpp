/*
 * Tries the fault double over a real scratch folder. The tests plan a fault or a short write on
 * `fs`, make calls through it, then compare what the caller was given with what the disk, the
 * hooks or the log show. Handles opened through `fs` belong to `real` underneath, which lets a
 * test ask `real` about them directly.
 */
#include "testing/faulty_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/posix_file_system.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

class Faulty : public ::testing::Test {
 protected:
  ScratchFolder dir;
  PosixFileSystem real;
  // Keeps a reference to `real`, so it is declared after it.
  FaultyFileSystem fs{real};
};

TEST_F(Faulty, OnlyTheNthCallFailsAndIsNotCarriedOut) {
  fs.fail(FsOp::Open, 2, ENOSPC);
  OsResult<FileHandle> first = fs.open(dir / "a", {FileAccess::Write, true, 0644});
  OsResult<FileHandle> second = fs.open(dir / "b", {FileAccess::Write, true, 0644});
  OsResult<FileHandle> third = fs.open(dir / "c", {FileAccess::Write, true, 0644});
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(second.error, ENOSPC);
  EXPECT_TRUE(third.ok());
  EXPECT_FALSE(dir.exists("b"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "c"}));
  fs.close(first.value);
  fs.close(third.value);
  EXPECT_EQ(fs.calls(FsOp::Open), 3);
  EXPECT_EQ(fs.calls(FsOp::Close), 2);
}

TEST_F(Faulty, AFailedCloseStillReleasesTheHandle) {
  OsResult<FileHandle> h = fs.open(dir / "a", {FileAccess::Write, true, 0644});
  fs.fail(FsOp::Close, 1, EIO);
  EXPECT_EQ(fs.close(h.value), EIO);
  // EBADF from the real system shows the handle was already gone after the close that reported
  // EIO.
  EXPECT_EQ(real.close(h.value), EBADF);
}

TEST_F(Faulty, ShortWriteTakesOnlyAPrefix) {
  OsResult<FileHandle> h = fs.open(dir / "a", {FileAccess::Write, true, 0644});
  fs.short_write(2, 3);
  EXPECT_EQ(fs.write(h.value, "12345", 5).value, 5u);
  EXPECT_EQ(fs.write(h.value, "abcde", 5).value, 3u);
  fs.close(h.value);
  EXPECT_EQ(dir.read("a"), "12345abc");
}

TEST_F(Faulty, HooksSeeEveryCallInOrderAndTheLogKeepsIt) {
  std::vector<std::string> seen;
  fs.before_each(
      [&](FsOp op, int number) { seen.push_back("before " + std::string(fs_op_name(op)) + std::to_string(number)); });
  fs.after_each(
      [&](FsOp op, int number) { seen.push_back("after " + std::string(fs_op_name(op)) + std::to_string(number)); });
  fs.fail(FsOp::Remove, 1, EACCES);
  fs.status(dir / "x");
  fs.remove(dir / "x");
  // Numbers run across operations: the remove is call 2 though it is the first remove. Both hooks
  // run around the failed call too.
  EXPECT_EQ(seen, (std::vector<std::string>{"before status1", "after status1", "before remove2", "after remove2"}));
  ASSERT_EQ(fs.log().size(), 2u);
  EXPECT_EQ(fs.log()[0].error, ENOENT);
  EXPECT_EQ(fs.log()[1].error, EACCES);
  EXPECT_EQ(fs.log()[1].path, dir / "x");
  EXPECT_EQ(fs.total_calls(), 2);
}

}  // namespace
}  // namespace kelvor

/*
 * Runs delete_by_name on real files in a scratch folder, through a FaultyFileSystem laid over the
 * POSIX one so that its calls can be counted. Each test checks the result or the error number, and
 * where it matters also looks at the disk.
 */
#include "files/deletion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "files/channels.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

class Deletion : public ::testing::Test {
 protected:
  ErrorNumber refusal(const std::string& path, const FileIdentity* keep = nullptr) {
    return error_of([&] { delete_by_name(files.state(), path, DeleteIf::Always, keep); });
  }

  // Members are built in this order and destroyed in reverse: fs refers to real, and files to fs
  // and store, so those must come first.
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  StringStore store;
  FileLayer files{fs, store};
};

TEST_F(Deletion, DeletesARegularFile) {
  dir.write("OLD.BAK", "x");
  EXPECT_TRUE(delete_by_name(files.state(), dir / "OLD.BAK", DeleteIf::Always));
  EXPECT_FALSE(dir.exists("OLD.BAK"));
}

TEST_F(Deletion, OnlyWhileStillEmptyWhenAskedSo) {
  dir.write("E.ANS", "bytes");
  EXPECT_FALSE(delete_by_name(files.state(), dir / "E.ANS", DeleteIf::StillEmpty));
  EXPECT_EQ(dir.read("E.ANS"), "bytes");
  dir.write("E.ANS", "");
  EXPECT_TRUE(delete_by_name(files.state(), dir / "E.ANS", DeleteIf::StillEmpty));
}

TEST_F(Deletion, RefusesWhatMustStay) {
  dir.write("RO.BAK", "x", 0444);
  dir.write("NOBITS.BAK", "x", 0);
  dir.write("real", "x");
  dir.make_folder("DIR.BAK");
  ASSERT_EQ(::symlink("real", (dir / "LINK.BAK").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "FIFO.BAK").c_str(), 0644), 0);
  EXPECT_EQ(refusal(dir / "RO.BAK"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(refusal(dir / "NOBITS.BAK"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(refusal(dir / "DIR.BAK"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(refusal(dir / "LINK.BAK"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(refusal(dir / "FIFO.BAK"), ErrorNumber::DeviceUnavailable);
  EXPECT_EQ(refusal("/dev/null"), ErrorNumber::DeviceUnavailable);
  EXPECT_EQ(refusal(dir / "NONE.BAK"), ErrorNumber::FileNotFound);
  // This file could otherwise be deleted, so only `keep` can cause the refusal below.
  FileIdentity real_file{fs.status(dir / "real").value.device, fs.status(dir / "real").value.inode};
  EXPECT_EQ(refusal(dir / "real", &real_file), ErrorNumber::FileAlreadyExists);
  // No refusal got as far as the remove. The six entries are the four written or made first, the
  // link and the FIFO; NONE.BAK never existed.
  EXPECT_EQ(fs.calls(FsOp::Remove), 0);
  EXPECT_EQ(dir.names().size(), 6u);
}

TEST_F(Deletion, RefusesAFileAChannelHoldsUnderAnyName) {
  dir.write("IN.BAK", "x");
  // A hard link shares the inode, so the lookup by identity finds the channel under the second
  // name too.
  ASSERT_EQ(::link((dir / "IN.BAK").c_str(), (dir / "OTHER.BAK").c_str()), 0);
  InputChannel& in = open_input_file(files.state(), dir / "IN.BAK");
  EXPECT_EQ(refusal(dir / "OTHER.BAK"), ErrorNumber::FileAlreadyOpen);
  in.close();
  EXPECT_TRUE(delete_by_name(files.state(), dir / "OTHER.BAK", DeleteIf::Always));
}

}  // namespace
}  // namespace kelvor

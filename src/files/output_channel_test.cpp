/*
 * Drives the output channel against a real scratch folder, behind a file system wrapper that logs
 * each change and can make the nth call of a kind fail. Most tests compare two views of one run:
 * the order of truncates and writes in the log, and the bytes the file ends up with. The two fault
 * tables build a fresh wrapper and layer for each row, so call numbers start again at 1, but they
 * share the fixture's store, which must be back at zero use after each row.
 */
#include "files/output_channel.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "files/channels.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

class Output : public ::testing::Test {
 protected:
  OutputChannel& open() { return open_output_file(files.state(), dir / "OUT.ANS"); }
  // The calls that change the file, in order: "truncate", or "write N".
  std::vector<std::string> changes() const {
    // The log is never cleared, so a test that opens the file twice sees the changes of both
    // sessions in one list. Opens and closes are left out.
    std::vector<std::string> seen;
    for (const FsCall& call : fs.log()) {
      if (call.op == FsOp::Truncate) seen.push_back("truncate");
      if (call.op == FsOp::Write) seen.push_back("write " + std::to_string(call.bytes));
    }
    return seen;
  }

  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  StringStore store;
  // Declared last because it is built from `fs` and `store`: members are constructed in this order
  // and destroyed in reverse, so the layer goes first.
  FileLayer files{fs, store};
};

// The 10,000 bytes arrive as 4095, 1 and 5904. The single byte fills the buffer and triggers the
// first block; the last piece gives one more full block and leaves 10000 - 8192 = 1808 bytes for
// the close.
TEST_F(Output, FullBlocksAsTheBufferFillsAndTheRestAtClose) {
  OutputChannel& out = open();
  std::string bytes = pattern_bytes(10000);
  out.write_bytes(bytes.substr(0, 4095));
  EXPECT_TRUE(changes().empty());
  out.write_bytes(bytes.substr(4095, 1));
  EXPECT_EQ(changes(), std::vector<std::string>{"write 4096"});
  out.write_bytes(bytes.substr(4096));
  EXPECT_EQ(dir.read("OUT.ANS")->size(), 8192u);
  out.close();
  EXPECT_EQ(changes(), (std::vector<std::string>{"write 4096", "write 4096", "write 1808"}));
  EXPECT_EQ(dir.read("OUT.ANS"), bytes);
}

TEST_F(Output, NothingAddedAndNothingWrittenWhenEmpty) {
  OutputChannel& out = open();
  out.write_bytes("");
  // The length is given because the string holds a NUL, which would otherwise end it after two
  // bytes.
  out.write_bytes(std::string("\r\n\0\x1a", 4));
  out.close();
  EXPECT_EQ(dir.read("OUT.ANS"), std::string("\r\n\0\x1a", 4));
  OutputChannel& again = open();
  again.close();
  // The new file had nothing to discard, so its session shows only the write. The second session
  // opens an existing file, and its close still cuts it although no byte was written.
  EXPECT_EQ(changes(), (std::vector<std::string>{"write 4", "truncate"}));
  EXPECT_EQ(dir.read("OUT.ANS"), "");
}

TEST_F(Output, OldContentGoesJustBeforeTheFirstBlock) {
  dir.write("OUT.ANS", "old content");
  OutputChannel& out = open();
  EXPECT_TRUE(out.discard_pending());
  out.write_bytes(std::string(100, 'n'));
  EXPECT_EQ(dir.read("OUT.ANS"), "old content");
  // Of these 4000 bytes, 3996 join the 100 already held and fill the block, which first cuts the
  // old content. The last 4 wait for the close.
  out.write_bytes(std::string(4000, 'n'));
  EXPECT_EQ(changes(), (std::vector<std::string>{"truncate", "write 4096"}));
  out.close();
  EXPECT_EQ(dir.read("OUT.ANS"), std::string(4100, 'n'));
}

TEST_F(Output, OldContentGoesAtCloseWhenLittleOrNothingWasWritten) {
  for (std::string written : {"", "short"}) {
    dir.write("OUT.ANS", std::string(9000, 'o'));
    OutputChannel& out = open();
    out.write_bytes(written);
    out.close();
    EXPECT_EQ(dir.read("OUT.ANS"), written);
  }
  // Both rounds are in the log: the empty one only truncates, since a close with nothing held
  // writes no block, and the second adds its 5 bytes.
  EXPECT_EQ(changes(), (std::vector<std::string>{"truncate", "truncate", "write 5"}));
}

TEST_F(Output, FailedWriteReleasesTheChannelAndNothingIsWrittenAgain) {
  struct {
    const char* label;
    int error;  // 0: a short write
    ErrorNumber expected;
  } cases[] = {{"short", 0, ErrorNumber::DiskFull},
               {"no_space", ENOSPC, ErrorNumber::DiskFull},
               {"quota", EDQUOT, ErrorNumber::DiskFull},
               {"too_big", EFBIG, ErrorNumber::DiskFull},
               {"write_fault", EIO, ErrorNumber::DeviceFault},
               {"locked", EAGAIN, ErrorNumber::PermissionDenied},
               {"write_protected", EROFS, ErrorNumber::PermissionDenied},
               {"refused", EACCES, ErrorNumber::PathFileAccessError}};
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem watched(real);
    FileLayer layer(watched, store);
    OutputChannel& out = open_output_file(layer.state(), here / "OUT.ANS");
    if (c.error == 0) {
      // The second write takes 100 of its 4096 bytes and reports no error; the channel itself
      // turns the short count into DiskFull.
      watched.short_write(2, 100);
    } else {
      watched.fail(FsOp::Write, 2, c.error);
    }
    out.write_bytes(std::string(4096, 'a'));
    // The first 4096 of these bytes make up the failing block. The exception leaves the loop
    // there, so the other 904 are never buffered.
    EXPECT_EQ(error_of([&] { out.write_bytes(std::string(5000, 'b')); }), c.expected) << c.label;
    EXPECT_FALSE(out.is_open()) << c.label;
    EXPECT_EQ(store.used(), 0u);
    // Closing everything afterwards must find nothing to do: the write count below stays at 2 and
    // the handle is closed once.
    EXPECT_TRUE(close_every_channel(layer).empty());
    EXPECT_EQ(watched.calls(FsOp::Write), 2) << c.label;
    EXPECT_EQ(watched.calls(FsOp::Close), 1) << c.label;
    std::string expected = std::string(4096, 'a') + (c.error == 0 ? std::string(100, 'b') : "");
    EXPECT_EQ(here.read("OUT.ANS"), expected) << c.label;
  }
}

TEST_F(Output, FailuresAtCloseAreReportedLikeAFailedWrite) {
  struct {
    const char* label;
    FsOp op;
    int error;  // 0: a short write
    ErrorNumber expected;
  } cases[] = {{"last_block_short", FsOp::Write, 0, ErrorNumber::DiskFull},
               {"last_block_refused", FsOp::Write, EACCES, ErrorNumber::PathFileAccessError},
               {"close_write_fault", FsOp::Close, EIO, ErrorNumber::DeviceFault},
               {"close_no_space", FsOp::Close, ENOSPC, ErrorNumber::DiskFull},
               {"discard_refused", FsOp::Truncate, EPERM, ErrorNumber::PathFileAccessError},
               {"discard_write_protected", FsOp::Truncate, EROFS, ErrorNumber::PermissionDenied}};
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem watched(real);
    FileLayer layer(watched, store);
    here.write("OUT.ANS", "old");
    OutputChannel& out = open_output_file(layer.state(), here / "OUT.ANS");
    // Nine bytes stay in the buffer, so the truncate, the write and the close all happen inside
    // close(), each as the first call of its kind.
    out.write_bytes("new bytes");
    if (c.error == 0) {
      watched.short_write(1, 2);
    } else {
      watched.fail(c.op, 1, c.error);
    }
    EXPECT_EQ(error_of([&] { out.close(); }), c.expected) << c.label;
    EXPECT_FALSE(out.is_open());
    // A failed truncate or write still closes the handle on its way out, and a close that itself
    // fails is not tried again.
    EXPECT_EQ(watched.calls(FsOp::Close), 1) << c.label;
    EXPECT_TRUE(close_every_channel(layer).empty());
    EXPECT_EQ(store.used(), 0u);
  }
}

TEST_F(Output, WritingAfterTheChannelIsGoneIsRefused) {
  OutputChannel& out = open();
  out.close();
  // A second close() would return quietly, but a write raises, because its bytes would otherwise
  // vanish unnoticed.
  EXPECT_EQ(error_of([&] { out.write_bytes("x"); }), ErrorNumber::IllegalFunctionCall);
}

}  // namespace
}  // namespace kelvor

/*
 * Runs input channels on real scratch files, through a file system that logs its calls and can be
 * told to fail one of them. The tests open a file, take its bytes through at_end() and
 * read_byte(), and compare what comes out, how often the disk was read, or what the store is
 * charged. The content lengths are chosen around the 4096-byte block, where the buffer has to be
 * refilled.
 */
#include "files/input_channel.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "files/channels.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

class Input : public ::testing::Test {
 protected:
  InputChannel& open(const std::string& content) {
    dir.write("IN.BAK", content);
    return open_input_file(files.state(), dir / "IN.BAK");
  }
  // Everything the channel hands out, testing for the end before each byte.
  static std::string drain(InputChannel& in) {
    std::string got;
    while (!in.at_end()) got.push_back(static_cast<char>(in.read_byte()));
    return got;
  }
  std::vector<std::size_t> read_sizes() const {
    std::vector<std::size_t> sizes;
    // The logged size is what was asked for, not what came back, so a short block and the empty
    // read at the end also count as 4096.
    for (const FsCall& call : fs.log()) {
      if (call.op == FsOp::Read) sizes.push_back(call.bytes);
    }
    return sizes;
  }

  // The order matters: files refers to fs and store, and fs to real, so files is destroyed first,
  // while what its channels need still exists.
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  StringStore store;
  FileLayer files{fs, store};
};

TEST_F(Input, EveryByteButTwentySixUnchangedInBlocksOfTheBufferSize) {
  std::string all;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) {
      if (b != 26) all.push_back(static_cast<char>(b));
    }
  }
  InputChannel& in = open(all);
  EXPECT_EQ(drain(in), all);
  std::vector<std::size_t> sizes = read_sizes();
  EXPECT_EQ(sizes, std::vector<std::size_t>(sizes.size(), InputChannel::kBufferSize));
  // 40 rounds of 255 bytes make 10200, and 10200 / 4096 is 2, so 4 reads are expected: 4096, 4096,
  // 2008 and 0 bytes.
  EXPECT_EQ(sizes.size(), all.size() / 4096 + 2);  // the last, short block, then the end
}

TEST_F(Input, EndsAtTheFirstTwentySixAndNeverReadsBeyondItsBlock) {
  std::string content = "X\x1aY \x1b[D\x1a";
  content += std::string(3 * 4096, 'Z');
  InputChannel& in = open(content);
  EXPECT_EQ(drain(in), "X");
  for (int again = 0; again < 3; ++again) EXPECT_TRUE(in.at_end());
  EXPECT_EQ(error_of([&] { in.read_byte(); }), ErrorNumber::InputPastEndOfFile);
  // The byte 26 stays in the buffer unread, so the repeated questions are answered from there and
  // the later blocks are never fetched.
  EXPECT_EQ(fs.calls(FsOp::Read), 1);
}

TEST_F(Input, TwentySixAtTheEdgesOfABlock) {
  // The 26 falls on the first byte of the file, the last of block one, the first and second of
  // block two, and the first of block three.
  struct {
    std::size_t before;  // bytes ahead of the first 26
  } cases[] = {{0}, {4095}, {4096}, {4097}, {8192}};
  for (const auto& c : cases) {
    std::string content = pattern_bytes(c.before) + "\x1a" + "tail";
    InputChannel& in = open(content);
    EXPECT_EQ(drain(in), pattern_bytes(c.before)) << c.before;
    EXPECT_TRUE(in.at_end());
    in.close();
  }
}

TEST_F(Input, PhysicalEndIsAskedOfTheDiskOnce) {
  InputChannel& in = open("abc");
  EXPECT_EQ(drain(in), "abc");
  // Draining took two reads, one of 3 bytes and one of 0; the empty one sets physical_end_, which
  // answers from then on.
  int reads = fs.calls(FsOp::Read);
  EXPECT_TRUE(in.at_end());
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(error_of([&] { in.read_byte(); }), ErrorNumber::InputPastEndOfFile);
  EXPECT_EQ(fs.calls(FsOp::Read), reads);
}

TEST_F(Input, ReadByteWithoutAskingForTheEnd) {
  InputChannel& in = open(std::string(5000, 'q'));
  // Byte 4097 lies in the second block, so read_byte() must refill without a call to at_end()
  // before it.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(in.read_byte(), 'q') << i;
  EXPECT_EQ(error_of([&] { in.read_byte(); }), ErrorNumber::InputPastEndOfFile);
}

TEST_F(Input, FailedReads) {
  struct {
    int error;
    ErrorNumber expected;
  } cases[] = {{EAGAIN, ErrorNumber::PermissionDenied},
               {EIO, ErrorNumber::DeviceIoError},
               {EISDIR, ErrorNumber::PathFileAccessError},
               {EBADF, ErrorNumber::PathFileAccessError}};
  for (const auto& c : cases) {
    InputChannel& in = open(std::string(5000, 'q'));
    // Counted from the reads made so far, the second one fails: the first 4096 bytes arrive and
    // the error is met on the refill.
    fs.fail(FsOp::Read, fs.calls(FsOp::Read) + 2, c.error);
    EXPECT_EQ(error_of([&] { drain(in); }), c.expected) << c.error;
    in.close();
  }
}

TEST_F(Input, ChargesTheStoreWhileOpen) {
  InputChannel& in = open("abc");
  EXPECT_EQ(in.number(), 1);
  EXPECT_EQ(store.used(), StringStore::kChannelCost);
  in.close();
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(store.used(), 0u);
  in.close();  // a second close does nothing
  EXPECT_EQ(fs.calls(FsOp::Close), 1);
}

TEST_F(Input, FailedCloseStillReleases) {
  InputChannel& in = open("abc");
  fs.fail(FsOp::Close, 1, EIO);
  // The channel is released before the error is raised, so its bytes and number 1 are free again.
  EXPECT_EQ(error_of([&] { in.close(); }), ErrorNumber::DeviceIoError);
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(store.used(), 0u);
  EXPECT_EQ(lowest_free_file_number(files), 1);
}

}  // namespace
}  // namespace kelvor

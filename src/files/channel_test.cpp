/*
 * Runs input and output channels on real files in a scratch folder, through a file system that
 * logs its calls and can make a chosen one fail or fall short. The channels are opened by
 * open_input_file and open_output_file and stay in the layer's table, so the tests work with plain
 * references. Results are checked from outside as well: the calls made, the bytes still charged to
 * the store, and the names and contents left in the folder. The tests of the table itself use a
 * small channel on /dev/null that notes its close.
 */
#include "files/channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "files/opening.h"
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
  // The handle goes back along with the bytes, and just once.
  EXPECT_EQ(fs.calls(FsOp::Close), 1);
  {
    PendingOpen pending(fs, store, 600);
    // Sets the cost to 0 and the handle to -1, so the destructor has nothing to give back: the 600
    // bytes stay charged, as they must for a channel that took them over.
    pending.handed_over();
  }
  EXPECT_EQ(store.used(), 600u);
}

TEST(ReadOnly, NoWriteBitForAnyone) {
  for (std::uint32_t bits : {0444u, 0400u, 0555u, 0u}) {
    EXPECT_TRUE(is_read_only(FileStatus{.permissions = bits})) << std::oct << bits;
  }
  // One write bit in any of the three places is enough: 0460 & 0222 is 0020 and 0442 & 0222 is
  // 0002, though the owner may not write in either case.
  for (std::uint32_t bits : {0644u, 0200u, 0460u, 0442u}) {
    EXPECT_FALSE(is_read_only(FileStatus{.permissions = bits})) << std::oct << bits;
  }
}

TEST(PendingOpen, NoRoomIsOutOfMemoryAndTakesNothing) {
  PosixFileSystem fs;
  StringStore store(100);
  // One byte more than the store holds. A constructor that raises gets no destructor call, so it
  // must leave nothing charged itself.
  EXPECT_EQ(error_of([&] { PendingOpen pending(fs, store, 101); }), ErrorNumber::OutOfMemory);
  EXPECT_EQ(store.used(), 0u);
}

class Input : public FilesTest {
 protected:
  // The channel belongs to the table. Once it is closed, the next open may take its slot and drop
  // it, so the reference must not be used after that.
  InputChannel& open(const std::string& content) {
    dir.write("IN.BAK", content);
    return open_input_file(files, dir / "IN.BAK");
  }
  // Everything the channel hands out through views, as the body scan takes
  // them, after `already` bytes were read; each view must end within its
  // block.
  static std::string drain(InputChannel& in, std::size_t already = 0) {
    std::string got;
    for (std::string_view view; !(view = in.buffered()).empty();) {
      // The bytes read so far, modulo the block size, give the place in the block. With 11 bytes
      // read, a view of 65525 just fits, as 11 + 65525 = 65536.
      EXPECT_LE((already + got.size()) % InputChannel::kBufferSize + view.size(), InputChannel::kBufferSize);
      got.append(view);
      in.consume(view.size());
    }
    return got;
  }
  // The sizes asked for, not those received: the short last block of a file is logged as a full
  // one too.
  std::vector<std::size_t> read_sizes() const {
    std::vector<std::size_t> sizes;
    for (const FsCall& call : fs.log()) {
      if (call.op == FsOp::Read) sizes.push_back(call.bytes);
    }
    return sizes;
  }
};

constexpr std::size_t kBlock = InputChannel::kBufferSize;

TEST_F(Input, EveryByteButTwentySixUnchangedInBlocksOfTheBufferSize) {
  std::string all;
  // Each round adds 255 bytes, so the loop stops at 518 rounds or 132090 bytes: two full blocks
  // and one of 1018, which makes three reads.
  while (all.size() < 2 * kBlock + 1000) {
    for (int b = 0; b < 256; ++b) {
      // Left out because it would end the input there; the other 255 values must come through
      // unchanged.
      if (b != 26) all.push_back(static_cast<char>(b));
    }
  }
  InputChannel& in = open(all);
  EXPECT_EQ(drain(in), all);
  std::vector<std::size_t> sizes = read_sizes();
  EXPECT_EQ(sizes, std::vector<std::size_t>(sizes.size(), kBlock));
  // The last block is short and brings the file to its length: no read is
  // needed to find the end after it.
  EXPECT_EQ(sizes.size(), all.size() / kBlock + 1);
}

// A file whose length is a whole number of blocks, one that grew since it
// was opened, and a system that hands out less than asked before the end:
// the end is where a read gives nothing, or a short block reaches the
// length the file had at the open.
TEST_F(Input, TheEndIsFoundWithoutAReadTooMany) {
  struct {
    const char* label;
    std::size_t length;
    std::size_t grows_by;     // appended after the open
    std::size_t short_block;  // the first read hands out this many (0: as asked)
    // Two whole blocks need a third read, which returns nothing, because a full block does not
    // show the end. The grown file gives 1500 bytes at once, short of a block but past the 1000
    // known at the open. In parts, the first 1000 bytes are short too but below 3000, so a second
    // read follows.
    int reads;
  } cases[] = {{"one_short_block", 1000, 0, 0, 1},
               {"whole_blocks", 2 * kBlock, 0, 0, 3},
               {"grew_since_the_open", 1000, 500, 0, 1},
               {"handed_out_in_parts", 3000, 0, 1000, 2},
               {"empty", 0, 0, 0, 1}};
  for (const auto& c : cases) {
    const std::string content = pattern_bytes(c.length);
    InputChannel& in = open(content);
    // The count runs on through all cases, so each one is measured from here, and before + 1 is
    // its first read.
    const int before = fs.calls(FsOp::Read);
    // The stream is a temporary that closes at the end of the statement, so the added bytes are in
    // the file before the channel reads.
    if (c.grows_by > 0) std::ofstream(dir / "IN.BAK", std::ios::binary | std::ios::app) << pattern_bytes(c.grows_by, 3);
    if (c.short_block > 0) fs.short_read(before + 1, c.short_block);
    std::string expected = content + (c.grows_by > 0 ? pattern_bytes(c.grows_by, 3) : "");
    EXPECT_EQ(drain(in), expected) << c.label;
    // Asked again before the reads are counted, so a needless read at the end would show in the
    // count.
    EXPECT_TRUE(in.buffered().empty()) << c.label;
    EXPECT_EQ(fs.calls(FsOp::Read) - before, c.reads) << c.label;
    in.close();
  }
}

TEST_F(Input, EndsAtTheFirstTwentySixAndNeverReadsBeyondItsBlock) {
  std::string content = "X\x1aY \x1b[D\x1a";
  content += std::string(3 * kBlock, 'Z');
  InputChannel& in = open(content);
  // After the X the read position stands at the 26 but not at the end of the buffer. buffered()
  // therefore answers empty without a refill, and the three blocks of Z cost no further read.
  EXPECT_EQ(drain(in), "X");
  for (int again = 0; again < 3; ++again) EXPECT_TRUE(in.buffered().empty());
  EXPECT_EQ(fs.calls(FsOp::Read), 1);
}

TEST_F(Input, TwentySixAtTheEdgesOfABlock) {
  struct {
    // With 65535 bytes ahead, the 26 is the last byte of the first block; with 65536 it is the
    // first of the second, so that the refill itself meets the end; with 65537 a view of one byte
    // comes before it.
    std::size_t before;  // bytes ahead of the first 26
  } cases[] = {{0}, {kBlock - 1}, {kBlock}, {kBlock + 1}, {2 * kBlock}};
  for (const auto& c : cases) {
    std::string content = pattern_bytes(c.before) + "\x1a" + "tail";
    InputChannel& in = open(content);
    EXPECT_EQ(drain(in), pattern_bytes(c.before)) << c.before;
    EXPECT_TRUE(in.buffered().empty());
    in.close();
  }
}

TEST_F(Input, ViewsStopAtTheFirstTwentySixWhereverItFalls) {
  for (std::size_t before : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 2 * kBlock + 1808}) {
    const std::string head = pattern_bytes(before);
    InputChannel& in = open(head + "\x1a" + "Y \x1b[D\x1a" + std::string(kBlock, 'Z'));
    EXPECT_EQ(drain(in), head) << before;
    for (int again = 0; again < 3; ++again) EXPECT_TRUE(in.buffered().empty()) << before;
    in.close();
  }
  // The block holding each 26 was the last one read.
  EXPECT_EQ(read_sizes().size(), 1u + 1 + 1 + 2 + 2 + 3 + 3);
}

TEST_F(Input, PartsOfAViewConsumedInTurn) {
  const std::string content = pattern_bytes(kBlock + 904);
  InputChannel& in = open(content);
  std::string got;
  got.append(in.buffered().substr(0, 1));
  in.consume(1);
  std::string_view view = in.buffered();
  // Still the first block: consume() only moves the read position, and no new block is read while
  // bytes are left in this one.
  EXPECT_EQ(view.size(), kBlock - 1);
  got.append(view.substr(0, 10));
  in.consume(10);
  // Eleven bytes are read by now; drain() needs that number to know where in the block its first
  // view begins.
  got += drain(in, got.size());
  EXPECT_EQ(got, content);
  EXPECT_TRUE(in.buffered().empty());
}

TEST_F(Input, PhysicalEndIsAskedOfTheDiskOnce) {
  InputChannel& in = open("abc");
  EXPECT_EQ(drain(in), "abc");
  // The three bytes were a short block that reached the file's length, so the end is already known
  // and the calls below must not go to the disk.
  int reads = fs.calls(FsOp::Read);
  EXPECT_TRUE(in.buffered().empty());
  EXPECT_TRUE(in.buffered().empty());
  EXPECT_EQ(fs.calls(FsOp::Read), reads);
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
    InputChannel& in = open(std::string(kBlock + 904, 'q'));
    // The file takes two blocks and the second read fails: the first block is handed out as usual,
    // and the error is raised when drain() asks for the next.
    fs.fail(FsOp::Read, fs.calls(FsOp::Read) + 2, c.error);
    EXPECT_EQ(error_of([&] { drain(in); }), c.expected) << c.error;
    in.close();
  }
}

TEST_F(Input, ChargesTheStoreWhileOpen) {
  InputChannel& in = open("abc");
  EXPECT_EQ(files.table.open_count(), 1u);
  // The charge is the channel's fixed cost, not the three bytes of the file.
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
  // The error is raised only after the release, so the checks below find the channel closed, its
  // bytes given back and the table without an open channel.
  EXPECT_EQ(error_of([&] { in.close(); }), ErrorNumber::DeviceIoError);
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(store.used(), 0u);
  EXPECT_EQ(files.table.open_count(), 0u);
}

class Output : public FilesTest {
 protected:
  // The bytes go to a temporary name first, so OUT.ANS is created or replaced only by close().
  OutputChannel& open() { return open_output_file(files, dir / "OUT.ANS"); }
  // The calls that change the file, in order: "write N", "rename".
  std::vector<std::string> changes() const {
    std::vector<std::string> seen;
    for (const FsCall& call : fs.log()) {
      if (call.op == FsOp::Write) seen.push_back("write " + std::to_string(call.bytes));
      if (call.op == FsOp::RenameReplace) seen.push_back("rename");
    }
    return seen;
  }
  // Counts what has reached the disk; bytes still in the channel's buffer are not in it.
  static std::uintmax_t size_of(const std::string& path) { return std::filesystem::file_size(path); }
};

constexpr std::size_t kOutBlock = OutputChannel::kBufferSize;

TEST_F(Output, FullBlocksAsTheBufferFillsAndTheRestAtClose) {
  OutputChannel& out = open();
  std::string bytes = pattern_bytes(2 * kOutBlock + 1808);
  const std::string block = "write " + std::to_string(kOutBlock);
  out.write_bytes(bytes.substr(0, kOutBlock - 1));
  EXPECT_TRUE(changes().empty());
  // The byte that fills the buffer sends the block out at once, without waiting for the next
  // write.
  out.write_bytes(bytes.substr(kOutBlock - 1, 1));
  EXPECT_EQ(changes(), std::vector<std::string>{block});
  // Brings 67344 bytes: one more full block goes out and 1808 stay in the buffer, so the temporary
  // file stands at 131072.
  out.write_bytes(bytes.substr(kOutBlock));
  EXPECT_EQ(size_of(out.place().temporary_path), 2 * kOutBlock);
  EXPECT_FALSE(dir.exists("OUT.ANS"));
  out.close();
  EXPECT_EQ(changes(), (std::vector<std::string>{block, block, "write 1808", "rename"}));
  EXPECT_EQ(dir.read("OUT.ANS"), bytes);
  // The rename moved the temporary file, so no second name is left in the folder.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"OUT.ANS"});
}

TEST_F(Output, NothingAddedAndNothingWrittenWhenEmpty) {
  OutputChannel& out = open();
  out.write_bytes("");
  // The length is given because the literal holds a zero byte, at which a plain C string would end
  // after two characters.
  out.write_bytes(std::string("\r\n\0\x1a", 4));
  out.close();
  EXPECT_EQ(dir.read("OUT.ANS"), std::string("\r\n\0\x1a", 4));
  OutputChannel& again = open();
  again.close();
  // Both outputs are in the log. The second had no bytes and so made no write, yet its rename
  // still replaced the four bytes with an empty file.
  EXPECT_EQ(changes(), (std::vector<std::string>{"write 4", "rename", "rename"}));
  EXPECT_EQ(dir.read("OUT.ANS"), "");
}

// The name holds the old file, whole, until the new one is complete.
TEST_F(Output, TheOldFileStaysUntilTheClose) {
  dir.write("OUT.ANS", "old content");
  const std::uint64_t old = inode_of(dir / "OUT.ANS");
  OutputChannel& out = open();
  out.write_bytes(std::string(kOutBlock + 904, 'n'));
  EXPECT_EQ(dir.read("OUT.ANS"), "old content");
  // Of 66440 bytes one block is on disk, under the temporary name, and 904 wait in the buffer.
  EXPECT_EQ(size_of(out.place().temporary_path), kOutBlock);
  out.close();
  EXPECT_EQ(dir.read("OUT.ANS"), std::string(kOutBlock + 904, 'n'));
  // A new inode shows that another file took the name and the old one was not rewritten in place.
  EXPECT_NE(inode_of(dir / "OUT.ANS"), old);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"OUT.ANS"});
}

TEST_F(Output, TheTemporaryFileIsHiddenAndInTheSameFolder) {
  dir.make_folder("art");
  OutputChannel& out = open_output_file(files, dir / "art/OUT.ANS");
  const std::string& temporary = out.place().temporary_path;
  // A rename works only within one file system, so the temporary file has to stand beside its
  // final name.
  EXPECT_EQ(folder_part(temporary), dir / "art/");
  EXPECT_EQ(final_component(temporary).front(), '.');
  EXPECT_EQ(dir.permissions("art/" + std::string(final_component(temporary))), 0644u);
  out.close();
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
    here.write("OUT.ANS", "old");
    // Fresh for each case, so the calls count from zero and the second write is always the one
    // that fails.
    FaultyFileSystem watched(real);
    FileLayer layer{watched, store, {}};
    OutputChannel& out = open_output_file(layer, here / "OUT.ANS");
    if (c.error == 0) {
      watched.short_write(2, 100);
    } else {
      watched.fail(FsOp::Write, 2, c.error);
    }
    // Exactly one block, which goes out at once as the first write and succeeds.
    out.write_bytes(std::string(kOutBlock, 'a'));
    // The first 65536 of these bytes make up the second write, which fails; the last 904 are never
    // written.
    EXPECT_EQ(error_of([&] { out.write_bytes(std::string(kOutBlock + 904, 'b')); }), c.expected) << c.label;
    EXPECT_FALSE(out.is_open()) << c.label;
    EXPECT_EQ(store.used(), 0u);
    // The failed channel is no longer open, so the ending passes it over: the counts below stay at
    // two writes and one close.
    EXPECT_TRUE(close_every_channel(layer).empty());
    EXPECT_EQ(watched.calls(FsOp::Write), 2) << c.label;
    EXPECT_EQ(watched.calls(FsOp::Close), 1) << c.label;
    EXPECT_EQ(here.read("OUT.ANS"), "old") << c.label;
    // The temporary file was removed by the failure itself, and the old file was never touched.
    EXPECT_EQ(here.names(), std::vector<std::string>{"OUT.ANS"}) << c.label;
  }
}

TEST_F(Output, FailuresAtCloseAreReportedLikeAFailedWriteAndLeaveTheOldFile) {
  struct {
    const char* label;
    FsOp op;
    int error;  // 0: a short write
    // The number depends on the step as well as on the error: EIO is a DeviceFault when closing
    // the handle but a DeviceIoError at the rename, and EACCES is a PathFileAccessError at a write
    // but FileAlreadyExists at the rename.
    ErrorNumber expected;
  } cases[] = {{"last_block_short", FsOp::Write, 0, ErrorNumber::DiskFull},
               {"last_block_refused", FsOp::Write, EACCES, ErrorNumber::PathFileAccessError},
               {"close_write_fault", FsOp::Close, EIO, ErrorNumber::DeviceFault},
               {"close_no_space", FsOp::Close, ENOSPC, ErrorNumber::DiskFull},
               {"switch_refused", FsOp::RenameReplace, EACCES, ErrorNumber::FileAlreadyExists},
               {"switch_write_protected", FsOp::RenameReplace, EROFS, ErrorNumber::PermissionDenied},
               {"switch_fault", FsOp::RenameReplace, EIO, ErrorNumber::DeviceIoError}};
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem watched(real);
    FileLayer layer{watched, store, {}};
    here.write("OUT.ANS", "old");
    OutputChannel& out = open_output_file(layer, here / "OUT.ANS");
    // Nine bytes stay in the buffer, so the first write of the channel is the one close() makes.
    out.write_bytes("new bytes");
    if (c.error == 0) {
      // Two of the nine bytes are taken; a write that falls short counts as a full disk.
      watched.short_write(1, 2);
    } else {
      watched.fail(c.op, 1, c.error);
    }
    EXPECT_EQ(error_of([&] { out.close(); }), c.expected) << c.label;
    EXPECT_FALSE(out.is_open());
    // A handle whose close failed is not closed a second time, neither by the failure path nor by
    // the ending.
    EXPECT_EQ(watched.calls(FsOp::Close), 1) << c.label;
    EXPECT_TRUE(close_every_channel(layer).empty());
    EXPECT_EQ(store.used(), 0u);
    EXPECT_EQ(here.read("OUT.ANS"), "old") << c.label;
    EXPECT_EQ(here.names(), std::vector<std::string>{"OUT.ANS"}) << c.label;
  }
}

// A run that fails leaves the name as it was: the ending never publishes.
TEST_F(Output, TheEndingsCloseDropsTheNewFile) {
  dir.write("OUT.ANS", "old");
  OutputChannel& out = open();
  // Less than a block, so all of it is still in the buffer when the ending drops the channel.
  out.write_bytes(std::string(5000, 'n'));
  EXPECT_TRUE(close_every_channel(files).empty());
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(dir.read("OUT.ANS"), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"OUT.ANS"});
  EXPECT_EQ(store.used(), 0u);
}

// A link or folder planted at the name while the output was written is
// refused at the close, and stays as it is.
TEST_F(Output, WhatIsPlantedAtTheNameBeforeTheCloseIsRefused) {
  for (bool folder : {false, true}) {
    ScratchFolder here;
    FileLayer layer{fs, store, {}};
    OutputChannel& out = open_output_file(layer, here / "OUT.ANS");
    out.write_bytes("new");
    if (folder) {
      here.make_folder("OUT.ANS");
    } else {
      // The link leads to nothing. An output that followed it would create the file elsewhere in
      // this folder, which the last check rules out.
      ASSERT_EQ(::symlink("elsewhere", (here / "OUT.ANS").c_str()), 0);
    }
    EXPECT_EQ(error_of([&] { out.close(); }), ErrorNumber::PathFileAccessError);
    EXPECT_EQ(here.names(), std::vector<std::string>{"OUT.ANS"});
    EXPECT_FALSE(here.exists("elsewhere"));
  }
}

TEST_F(Output, WritingAfterTheChannelIsGoneIsRefused) {
  OutputChannel& out = open();
  out.close();
  // The closed channel still sits in its slot, as no other was placed since, so the reference is
  // good and the refusal comes from the channel itself.
  EXPECT_EQ(error_of([&] { out.write_bytes("x"); }), ErrorNumber::IllegalFunctionCall);
}

// A channel on /dev/null that notes when it is closed.
class NoteChannel : public FileChannel {
 public:
  // The handle is a real one, but the status is made up from the given identity; that of /dev/null
  // itself would make all channels look like one file.
  NoteChannel(FileSystem& fs, StringStore& store, int label, FileIdentity file, std::vector<int>& closed,
              bool fails = false)
      : FileChannel(fs, store, fs.open("/dev/null", {}).value, status_for(file), 0),
        label_(label),
        closed_(closed),
        fails_(fails) {}
  void close() override {
    closed_.push_back(label_);
    // Comes before the throw, so that a failing channel is released like any other and is not
    // closed again.
    release();
    if (fails_) throw RunError(ErrorNumber::DiskFull);
  }

 private:
  // Fills in just the two fields that identity() reads.
  static FileStatus status_for(FileIdentity file) {
    FileStatus status;
    status.device = file.device;
    status.inode = file.inode;
    return status;
  }
  int label_;
  std::vector<int>& closed_;
  bool fails_;
};

class Table : public ::testing::Test {
 protected:
  // Channels placed without a file share the identity {0, 0}; the tests that do so look at slots
  // and order, not at files.
  NoteChannel* place(int label, FileIdentity file = {}, bool fails = false) {
    auto channel = std::make_unique<NoteChannel>(fs, store, label, file, closed, fails);
    NoteChannel* raw = channel.get();
    table.place(std::move(channel));
    return raw;
  }

  // The file system and the store stand before the table and so are destroyed after it: channels
  // still open then release their handles through them.
  PosixFileSystem fs;
  StringStore store;
  ChannelTable table;
  std::vector<int> closed;
};

TEST_F(Table, AReleasedChannelsSlotIsTakenAgain) {
  EXPECT_EQ(table.open_count(), 0u);
  place(1);
  NoteChannel* second = place(2);
  place(3);
  EXPECT_EQ(table.open_count(), 3u);
  second->close();
  EXPECT_EQ(table.open_count(), 2u);
  // Filling the slot drops the released channel, so second must not be used from here on.
  place(4);  // into the second slot: the ending closes it second
  EXPECT_EQ(table.open_count(), 3u);
  closed.clear();
  EXPECT_TRUE(table.close_every().empty());
  // Label 4 comes before 3 because the order is that of the slots, not of the labels or of the
  // opening.
  EXPECT_EQ(closed, (std::vector<int>{1, 4, 3}));
}
TEST_F(Table, HoldingIsByDeviceAndInode) {
  NoteChannel* channel = place(1, {7, 42});
  EXPECT_EQ(table.holding({7, 42}), channel);
  // An inode number is unique only within its device, so both parts have to match.
  EXPECT_EQ(table.holding({8, 42}), nullptr);
  EXPECT_EQ(table.holding({7, 43}), nullptr);
  channel->close();
  EXPECT_EQ(table.holding({7, 42}), nullptr);
}

TEST_F(Table, CloseEveryClosesEachOpenChannelOnceInSlotOrder) {
  // This channel raises from its close; that 3 and 5 are noted after it shows that the loop goes
  // on past an error.
  place(1, {}, true);
  NoteChannel* two = place(2);
  place(3);
  // Here 5 is a mere label: the channel takes the fourth slot.
  place(5);
  two->close();
  closed.clear();
  std::vector<RunError> errors = table.close_every();
  EXPECT_EQ(closed, (std::vector<int>{1, 3, 5}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number(), ErrorNumber::DiskFull);
  // Nothing is open any more, so the second call closes nothing and the vector keeps its three
  // entries.
  EXPECT_TRUE(table.close_every().empty());
  EXPECT_EQ(closed.size(), 3u);
}

}  // namespace
}  // namespace kelvor

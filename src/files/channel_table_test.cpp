/*
 * Checks the table that keeps channels by number: which number is free, which channel a number or
 * a file leads to, and how the ending closes what is left. The channels of a test share one
 * vector, to which each close() adds its number, so the order of the closes can be read from it.
 * The table owns the channels; the raw pointers the tests keep are good until the slot is filled
 * again.
 */
#include "files/channel_table.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/files_fixture.h"

namespace kelvor {
namespace {

// A channel on /dev/null that notes when it is closed.
class NoteChannel : public FileChannel {
 public:
  NoteChannel(FileSystem& fs, StringStore& store, FileNumber number, FileIdentity file, std::vector<int>& closed,
              bool fails = false)
      : FileChannel(fs, store, number, fs.open("/dev/null", {}).value, status_for(file), 0),
        closed_(closed),
        fails_(fails) {}
  void close() override {
    closed_.push_back(number());
    // Released before the throw, so a channel whose close fails still counts as closed and a
    // second close_every() passes it over.
    release();
    if (fails_) throw RunError(ErrorNumber::DiskFull);
  }

 private:
  static FileStatus status_for(FileIdentity file) {
    FileStatus status;
    status.device = file.device;
    status.inode = file.inode;
    return status;
  }
  std::vector<int>& closed_;
  bool fails_;
};

class Table : public ::testing::Test {
 protected:
  NoteChannel* place(FileNumber number, FileIdentity file = {}, bool fails = false) {
    auto channel = std::make_unique<NoteChannel>(fs, store, number, file, closed, fails);
    NoteChannel* raw = channel.get();
    table.place(std::move(channel));
    return raw;
  }

  PosixFileSystem fs;
  StringStore store;
  ChannelTable table;
  std::vector<int> closed;
};

TEST_F(Table, LowestFreeNumberFillsGaps) {
  EXPECT_EQ(table.lowest_free(), 1);
  place(1);
  NoteChannel* second = place(2);
  place(3);
  EXPECT_EQ(table.lowest_free(), 4);
  second->close();
  EXPECT_EQ(table.lowest_free(), 2);
  EXPECT_EQ(table.at(2), nullptr);
  place(2);  // the released channel's slot is taken again
  EXPECT_NE(table.at(2), nullptr);
  EXPECT_EQ(table.lowest_free(), 4);
}

TEST_F(Table, HoldingIsByDeviceAndInode) {
  place(1, {7, 42});
  EXPECT_NE(table.holding({7, 42}), nullptr);
  EXPECT_EQ(table.holding({8, 42}), nullptr);
  EXPECT_EQ(table.holding({7, 43}), nullptr);
  table.at(1)->close();
  EXPECT_EQ(table.holding({7, 42}), nullptr);
}

TEST_F(Table, CloseEveryClosesEachOpenChannelOnceInNumberOrder) {
  // Grows the table to three slots with the first two empty, so the order expected below comes
  // from the numbers, not from the order of placing.
  place(3);
  place(1, {}, true);
  NoteChannel* two = place(2);
  place(5);
  two->close();
  // Forgets the 2 just noted, leaving only what close_every() closes.
  closed.clear();
  std::vector<RunError> errors = table.close_every();
  EXPECT_EQ(closed, (std::vector<int>{1, 3, 5}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number(), ErrorNumber::DiskFull);
  EXPECT_TRUE(table.close_every().empty());
  EXPECT_EQ(closed.size(), 3u);
}

}  // namespace
}  // namespace kelvor

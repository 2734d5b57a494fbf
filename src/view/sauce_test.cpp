/*
 * Tests find_sauce and the values a SauceRecord derives, on records built by the sauce_record and
 * sauce_comments helpers: a full record, odd field contents, the comment block, and ends that hold
 * no record.
 */
#include "view/sauce.h"

#include <gtest/gtest.h>

#include "testing/sauce_record.h"

namespace kelvor {
namespace {

TEST(Sauce, ReadsEveryFieldAtTheFilesEnd) {
  SauceFields fields;
  fields.title = "Harbour at dusk";
  fields.author = "nobody in particular";  // all 20 bytes: no padding at all
  fields.group = "art group";
  fields.file_size = 4321;
  fields.width = 132;
  fields.lines = 40;
  fields.flags = 1;
  // Art and a Ctrl-Z stand in front, as the record is found by counting back from the end.
  const std::string file = "art\r\n\x1a" + sauce_record(fields);
  const std::optional<SauceRecord> sauce = find_sauce(file);
  ASSERT_TRUE(sauce);
  EXPECT_EQ(sauce->title, "Harbour at dusk");
  EXPECT_EQ(sauce->author, "nobody in particular");
  EXPECT_EQ(sauce->group, "art group");
  // The date is not set above, so this expects the default of SauceFields, as the font below does.
  EXPECT_EQ(sauce->shown_date(), "2026-12-24");
  EXPECT_EQ(sauce->file_size, 4321u);
  EXPECT_EQ(sauce->width(), 132);
  EXPECT_EQ(sauce->lines(), 40);
  EXPECT_TRUE(sauce->ice_colours());
  EXPECT_EQ(sauce->font, "IBM VGA");
  EXPECT_EQ(sauce->stored_size, kSauceRecordSize);
}

TEST(Sauce, NulPaddingAndOddDatesAndKinds) {
  SauceFields fields;
  fields.title = "T";
  fields.pad = '\0';
  fields.date = "1994";
  fields.data_type = 2;  // a bitmap: its infos are no text screen's
  fields.flags = 1;
  const std::optional<SauceRecord> sauce = find_sauce(sauce_record(fields));
  ASSERT_TRUE(sauce);
  EXPECT_EQ(sauce->title, "T");
  EXPECT_EQ(sauce->author, "");
  EXPECT_EQ(sauce->shown_date(), "1994");
  EXPECT_EQ(sauce->width(), 0);
  // The flag bit is set, but data type 2 is no text screen, so it does not count.
  EXPECT_FALSE(sauce->ice_colours());
  EXPECT_EQ(sauce->font, "");
}

TEST(Sauce, CommentBlockCountsOnlyWhereItIsThere) {
  SauceFields fields;
  fields.comment_lines = 2;
  const std::string record = sauce_record(fields);
  // Two lines of 64 bytes make the 128, and "COMNT" the 5.
  EXPECT_EQ(find_sauce("art\x1a" + sauce_comments(2) + record)->stored_size, kSauceRecordSize + 5 + 128);
  // Said but missing: the record alone.
  EXPECT_EQ(find_sauce("art\x1a" + record)->stored_size, kSauceRecordSize);
}

TEST(Sauce, NoneWhereTheEndIsNoRecord) {
  const std::string record = sauce_record(SauceFields{});
  // In order: empty, far too short, one byte short at 127, a record moved off the end by two
  // bytes, and another version.
  for (const std::string& file : {std::string(), std::string("short"), record.substr(1), record + "\r\n",
                                  "SAUCE01" + record.substr(7)}) {
    EXPECT_FALSE(find_sauce(file)) << testing::PrintToString(file.substr(0, 10));
  }
}

}  // namespace
}  // namespace kelvor

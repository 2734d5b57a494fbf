/*
 * Runs scan_body over in-memory inputs and checks three results together: the body returned, how
 * far the input was read, and what the store has charged. A table of short inputs is crossed with
 * several block sizes, because the way input is cut into blocks must not change any result.
 * Further tests put bodies at and just past the store's limit, then make the input itself fail.
 * The last two check the end and block rules of MemoryInput, on which the other results rest.
 */
#include "filter/body_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/memory_input.h"

namespace kelvor {
namespace {

using namespace std::string_literals;

static_assert(ScanInput<MemoryInput>);
// A string has neither buffered() nor consume(), so the concept must turn it down.
static_assert(!ScanInput<std::string>);

// Whole input at once, one byte at a time, and joins that fall inside pairs.
constexpr std::size_t kBlockSizes[] = {std::string_view::npos, 1, 2, 3, 5};

// The table further down is built from these two strings when the program starts. They must stay
// above it, since objects of one source file are initialized in the order they are defined.
const std::string kPair = " \x1b[D"s;
const std::string kCtrlZ = "\x1a"s;

struct ScanCase {
  const char* label;
  std::string input;
  std::string body;
  // Dropped pairs count as read, so a pair alone gives 4; the ending byte 26 does not, so an input
  // that opens with it gives 0.
  std::size_t bytes_read;
};

// GoogleTest finds this by its name and prints the label in place of the raw control bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

class ScanCases : public ::testing::TestWithParam<std::tuple<ScanCase, std::size_t>> {};

TEST_P(ScanCases, BodyAndBytesRead) {
  const auto& [c, block] = GetParam();
  StringStore store;
  MemoryInput in(c.input, block);
  BodyBuffer body = scan_body(in, store);
  EXPECT_EQ(body, c.body);
  EXPECT_EQ(in.position(), c.bytes_read) << "bytes read";
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(store.used(), body.size()) << "the body stays charged, nothing else";
}

// Byte 26 is left out because it would end the scan, which leaves 255 bytes.
std::string every_byte_but_26() {
  std::string all;
  // The counter is an int so that it can reach 256 and stop; an 8-bit one would wrap round for
  // ever.
  for (int b = 0; b < 256; ++b) {
    if (b != 26) all.push_back(static_cast<char>(b));
  }
  return all;
}

// In cascade_two_deep the first 'D' completes a pair and its drop leaves one blank; the next three
// bytes make a pair with that blank, and the body ends empty. Rows where a blank, ESC or "[" is
// missing or altered keep all their bytes.
const ScanCase kScanCases[] = {
        ScanCase{"first_byte_26", kCtrlZ + "ABC", "", 0},
        ScanCase{"short_taken_whole", "AB\r", "AB\r", 3},
        ScanCase{"pair_alone", kPair, "", 4},
        ScanCase{"pair_between_letters", "A" + kPair + "B", "AB", 6},
        ScanCase{"cascade_two_deep", "  \x1b[D\x1b[D", "", 8},
        ScanCase{"cascade_three_deep_inside_text", "X   \x1b[D\x1b[D\x1b[DY", "XY", 14},
        ScanCase{"surplus_blanks_stay", "   \x1b[D\x1b[D", " ", 9},
        ScanCase{"blank_then_pair", " " + kPair, " ", 5},
        ScanCase{"pair_then_letter_d", kPair + "D", "D", 5},
        ScanCase{"count_in_sequence", " \x1b[1D", " \x1b[1D", 5},
        ScanCase{"lower_case_d", " \x1b[d", " \x1b[d", 4},
        ScanCase{"no_blank_before", "X\x1b[D", "X\x1b[D", 4},
        ScanCase{"break_inside_pair", " \x1b" "A[D", " \x1b" "A[D", 5},
        ScanCase{"nothing_after_first_26", "X" + kCtrlZ + "Y" + kPair + kCtrlZ, "X", 1},
        ScanCase{"pair_cut_by_26", " \x1b[" + kCtrlZ + "D", " \x1b[", 3},
        ScanCase{"crlf_before_26_kept", "A\r\n" + kCtrlZ, "A\r\n", 3},
        ScanCase{"every_other_byte_unchanged", every_byte_but_26(), every_byte_but_26(), 255},
        ScanCase{"letter_ds_around_pairs", "XD  \x1b[D\x1b[DD \x1b[DD", "XDDD", 16},
        ScanCase{"pair_completed_right_after_a_drop", "A " + kPair + "\x1b[D", "A", 9}};

INSTANTIATE_TEST_SUITE_P(Table, ScanCases, ::testing::Combine(::testing::ValuesIn(kScanCases), ::testing::ValuesIn(kBlockSizes)),
                         [](const auto& info) {
                           const std::size_t block = std::get<1>(info.param);
                           // Test names must be unique and hold only letters, digits and
                           // underscores, so the block size is added to the label and npos is
                           // spelt "all".
                           return std::string(std::get<0>(info.param).label) + "_blocks_of_" +
                                  (block == std::string_view::npos ? std::string("all") : std::to_string(block));
                         });

TEST(ScanBody, PairsAcrossAnyLengthCostNothingInTheEnd) {
  // Far more input than the store could hold, but the body never grows.
  std::string input;
  // Each round feeds five bytes and leaves one.
  for (int i = 0; i < 20000; ++i) input += "A" + kPair;
  StringStore store;
  MemoryInput in(input);
  BodyBuffer body = scan_body(in, store);
  EXPECT_EQ(body, std::string(20000, 'A'));
}

// The store as the run has it when the scan begins: both channels open and
// the command line and the four file names held.
class RealisticStore : public ::testing::Test {
 protected:
  void SetUp() override {
    store.take(2 * StringStore::kChannelCost, ErrorNumber::OutOfStringSpace);
    store.take(kTextBytes, ErrorNumber::OutOfStringSpace);
    charged_before = store.used();
  }

  // The body length at which growth stops: n + 1 more must fit beside n.
  std::size_t limit() const { return (store.capacity() - charged_before - 1) / 2 + 1; }

  static constexpr std::size_t kTextBytes = 100;
  StringStore store;
  // Noted once in SetUp, so limit() gives the same answer after a scan has charged its body.
  std::size_t charged_before = 0;
};

TEST_F(RealisticStore, LimitFallsAtAboutEightMegabytes) {
  EXPECT_GT(limit(), 8380000u);
  EXPECT_LT(limit(), 8388608u);

  // A body of exactly limit() bytes is accepted, since the scan refuses only a size above it.
  std::string fits(limit(), 'A');
  MemoryInput in_fits(fits);
  BodyBuffer body = scan_body(in_fits, store);
  EXPECT_EQ(body.size(), limit());
  EXPECT_EQ(store.used(), charged_before + limit());
}

// The second base adds a block size to the existing fixture, so TEST_P can use the same prepared
// store.
class RealisticStoreBlocks : public RealisticStore, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RealisticStoreBlocks, OneByteMoreIsOutOfStringSpaceAndGivesAllBack) {
  std::string too_long(limit() + 1, 'A');
  MemoryInput in(too_long, GetParam());
  try {
    scan_body(in, store);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::OutOfStringSpace);
  }
  // The position is worked out from the room left in the body, not from the block's end, so every
  // block size stops at the same byte.
  EXPECT_EQ(in.position(), limit() + 1) << "fails on the byte that would not fit";
  // The scan takes from the store only after its loop, so an error inside the loop leaves the
  // count as it was.
  EXPECT_EQ(store.used(), charged_before);
}

// After limit() - 3 letters, the blank, ESC and "[" fill the body to the limit. The 'D' is one
// byte over, and the size is checked before the tail is looked at for a pair.
TEST_P(RealisticStoreBlocks, APairsLastByteAtTheLimitFailsThoughItWouldShrinkTheBody) {
  // The 'D' needs its copy before the pair is seen.
  std::string input(limit() - 3, 'A');
  input += kPair;
  MemoryInput in(input, GetParam());
  try {
    scan_body(in, store);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::OutOfStringSpace);
  }
  EXPECT_EQ(in.position(), limit() + 1);
  EXPECT_EQ(store.used(), charged_before);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RealisticStoreBlocks, ::testing::Values(std::string_view::npos, 4096, 7, 1));

TEST_F(RealisticStore, PairDropsGiveBackSoTheLimitCountsTheBodyOnly) {
  // Each pair is charged while it forms and given back when it goes; the
  // last one forms with the body right at the limit.
  std::string input;
  // In the last round the body goes from limit() - 5 up to exactly limit() with the letter and its
  // pair, then drops back to limit() - 4.
  for (std::size_t i = 0; i < limit() - 4; ++i) input += "A" + kPair;
  MemoryInput in(input);
  BodyBuffer body = scan_body(in, store);
  EXPECT_EQ(body.size(), limit() - 4);
  EXPECT_EQ(store.used(), charged_before + limit() - 4);
}

// No 16-bit count: a body grows past 32,767 bytes as far as the store lets
// it, and a huge input is read no further than that.
TEST(ScanBody, BodiesPastThirtyTwoKilobytesUpToTheStore) {
  StringStore roomy;
  std::string big(1 << 20, 'A');
  MemoryInput in_big(big, 4096);
  EXPECT_EQ(scan_body(in_big, roomy).size(), big.size());

  // With 200000 bytes free the limit is 200001 / 2 = 100000, so reading stops after byte 100001.
  // That falls inside the 25th block of 4096: 24 blocks make 98304 bytes, and 1696 more fit.
  StringStore small(200000);
  std::string huge(10 << 20, '\0');
  MemoryInput in_huge(huge, 4096);
  EXPECT_THROW(scan_body(in_huge, small), RunError);
  EXPECT_EQ(in_huge.position(), 100001u);
  EXPECT_EQ(small.used(), 0u);
}

// An input whose medium fails part-way, as a refused read does.
class FailingInput {
 public:
  std::string_view buffered() {
    // Three calls succeed and the fourth raises, so the scan already holds 12 bytes when the
    // failure comes.
    if (blocks_++ == 3) throw RunError(ErrorNumber::PathFileAccessError);
    return "AB D";
  }
  // Nothing to track: each call to buffered() hands out a fresh block.
  void consume(std::size_t) {}

 private:
  int blocks_ = 0;
};

TEST(ScanBody, ReadFailurePassesThroughAndGivesBackTheCharge) {
  StringStore store;
  FailingInput in;
  try {
    scan_body(in, store);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::PathFileAccessError);
  }
  EXPECT_EQ(store.used(), 0u);
}

TEST(MemoryInputEnd, StaysAtTheFirst26AndRefusesToReadPastIt) {
  // The literal is split because "\x1aB" would be read as one longer hex escape.
  MemoryInput in("A\x1a" "B");
  EXPECT_FALSE(in.at_end());
  EXPECT_EQ(in.read_byte(), 'A');
  EXPECT_TRUE(in.at_end());
  // Asked twice to show that asking does not move the input.
  EXPECT_TRUE(in.at_end());
  EXPECT_THROW(in.read_byte(), RunError);
  EXPECT_EQ(in.position(), 1u);
  EXPECT_TRUE(in.buffered().empty());
}

TEST(MemoryInputBlocks, ViewsEndAtBlockJoinsAndAtThe26) {
  MemoryInput in("ABCDEFG\x1aXY", 3);
  EXPECT_EQ(in.buffered(), "ABC");
  in.consume(1);
  // What is left of the block comes back as it is; the next block is read only once this one is
  // used up.
  EXPECT_EQ(in.buffered(), "BC");
  in.consume(2);
  EXPECT_EQ(in.buffered(), "DEF");
  in.consume(3);
  // The third block is cut short by the byte 26 behind the G.
  EXPECT_EQ(in.buffered(), "G");
  in.consume(1);
  EXPECT_TRUE(in.buffered().empty());
  // The view is empty here, so even one byte is too many; the refusal leaves the position at 7,
  // the bytes before the 26.
  EXPECT_THROW(in.consume(1), RunError);
  EXPECT_EQ(in.position(), 7u);
}

}  // namespace
}  // namespace kelvor

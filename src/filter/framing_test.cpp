#include "filter/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_input.h"
#include "testing/string_sink.h"

namespace kelvor {
namespace {

using namespace std::string_literals;

SwitchSet switches_of(const char* letters) {
  SwitchSet s;
  for (const char* p = letters; *p; ++p) {
    if (*p == 'A') s.set(Switch::AbortOff);
    if (*p == 'C') s.set(Switch::NoClear);
    if (*p == 'G') s.set(Switch::Beep);
    if (*p == 'M') s.set(Switch::Pause);
    if (*p == 'L') s.set(Switch::MendLineEnds);
  }
  return s;
}

// One whole run of the filter over a file's bytes.
std::string filter_file(const std::string& file, const SwitchSet& switches) {
  StringStore store;
  MemoryInput in(file);
  BodyBuffer body = scan_screen(in, store, switches);
  trim_body(body);
  StringSink sink;
  write_framed(sink, switches, body);
  return sink.text;
}

const std::string kClear = "\x1b[0m\x0c"s;

// Here body is the whole input file, which may carry framing or a Ctrl-Z of its own, and file is
// the exact output expected for it.
struct FrameCase {
  const char* switches;
  std::string body;
  std::string file;
};

// Gives the body's size rather than its bytes, so control codes stay out of the test output.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << "/" << c.switches << " on " << c.body.size() << " bytes"; }

class FrameCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCases, FileToTheByte) {
  const FrameCase& c = GetParam();
  EXPECT_EQ(filter_file(c.body, switches_of(c.switches)), c.file);
}

// X has nothing to trim, so each expected file shows only what its switches add, in the fixed
// order 3, clear, 2, 7, body, pause.
INSTANTIATE_TEST_SUITE_P(
    EverySwitchSet, FrameCases,
    ::testing::Values(
        FrameCase{"", "X", kClear + "\x02X"},
        FrameCase{"A", "X", "\x03" + kClear + "\x02X"},
        FrameCase{"C", "X", "\x02X"},
        FrameCase{"AC", "X", "\x03\x02X"},
        FrameCase{"G", "X", kClear + "\x02\x07X"},
        FrameCase{"AG", "X", "\x03" + kClear + "\x02\x07X"},
        FrameCase{"CG", "X", "\x02\x07X"},
        FrameCase{"ACG", "X", "\x03\x02\x07X"},
        FrameCase{"M", "X", kClear + "\x02X\r\n\x13\x10"},
        FrameCase{"AM", "X", "\x03" + kClear + "\x02X\r\n\x13\x10"},
        FrameCase{"CM", "X", "\x02X\r\n\x13\x10"},
        FrameCase{"ACM", "X", "\x03\x02X\r\n\x13\x10"},
        FrameCase{"GM", "X", kClear + "\x02\x07X\r\n\x13\x10"},
        FrameCase{"AGM", "X", "\x03" + kClear + "\x02\x07X\r\n\x13\x10"},
        FrameCase{"CGM", "X", "\x02\x07X\r\n\x13\x10"},
        FrameCase{"ACGM", "X", "\x03\x02\x07X\r\n\x13\x10"}));

// An empty body still gets its header and tail. A clear code in the input goes even with /C, since
// trimming ignores the switches.
INSTANTIATE_TEST_SUITE_P(
    EmptyAndCleared, FrameCases,
    ::testing::Values(
        FrameCase{"", "", kClear + "\x02"},
        FrameCase{"ACGM", "", "\x03\x02\x07\r\n\x13\x10"},
        FrameCase{"C", "", "\x02"},
        FrameCase{"C", kClear + "X", "\x02X"},
        // Framing already there is replaced, not stacked.
        FrameCase{"AG", "\x03" + kClear + "\x02\x07X\r\n\x13\x10", "\x03" + kClear + "\x02\x07X"},
        FrameCase{"", "X\r\n\x1a" "junk", kClear + "\x02X"}));

// The label becomes part of the test's name, so it must be unique within its suite and hold only
// letters, digits and underscores.
struct TrimCase {
  const char* label;
  std::string body;
  std::string trimmed;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.label; }

class TrimCases : public ::testing::TestWithParam<TrimCase> {};

// Calls the trim directly, without the scan, so the body reaches it exactly as the table spells
// it.
TEST_P(TrimCases, Trimmed) {
  BodyBuffer body = GetParam().body;
  trim_body(body);
  EXPECT_EQ(body, GetParam().trimmed);
}

// The order of the two tail tests shows here: in X 19 16 CR LF the test for 19 16 has already
// failed when CR LF is cut, so 19 16 stays.
INSTANTIATE_TEST_SUITE_P(
    Trailing, TrimCases,
    ::testing::Values(
        TrimCase{"pause_end", "X\x13\x10", "X"},
        TrimCase{"crlf", "X\r\n", "X"},
        TrimCase{"whole_pause_tail", "X\r\n\x13\x10", "X"},
        TrimCase{"pause_end_before_crlf_stays", "X\x13\x10\r\n", "X\x13\x10"},
        TrimCase{"one_crlf_of_two", "X\r\n\r\n", "X\r\n"},
        TrimCase{"one_pause_end_of_two", "X\x13\x10\x13\x10", "X\x13\x10"},
        TrimCase{"lone_cr_stays", "X\r", "X\r"},
        TrimCase{"lf_cr_stays", "X\n\r", "X\n\r"}),
    [](const auto& info) { return std::string(info.param.label); });

// Each code gets one test, in the order 3, clear, 2, 7. For 2 3 X only the 2 matches, and the 3
// behind it stays because its turn has passed.
INSTANTIATE_TEST_SUITE_P(
    Leading, TrimCases,
    ::testing::Values(
        TrimCase{"one_abort_off_of_two", "\x03\x03X", "\x03X"},
        TrimCase{"abort_off_strip_sees_the_2", "\x02\x03X", "\x03X"},
        TrimCase{"beep_before_2_stays_2", "\x07\x02X", "\x02X"},
        TrimCase{"whole_header", "\x03" + kClear + "\x02\x07X", "X"},
        TrimCase{"one_clear_of_two", kClear + kClear + "X", kClear + "X"},
        TrimCase{"clear_without_form_feed_stays", "\x1b[0mX", "\x1b[0mX"},
        TrimCase{"header_out_of_order_stops", "\x02\x03\x07X", "\x03\x07X"},
        TrimCase{"clear_cut_short", "\x1b[0m", "\x1b[0m"}),
    [](const auto& info) { return std::string(info.param.label); });

// Bodies shorter than a code must fail the size check first, or the subtraction of lengths would
// wrap around.
INSTANTIATE_TEST_SUITE_P(
    Tiny, TrimCases,
    ::testing::Values(
        TrimCase{"empty", "", ""},
        TrimCase{"abort_off_alone", "\x03", ""},
        TrimCase{"ctrl_b_then_crlf", "\x02\r\n", ""},
        TrimCase{"pause_end_alone", "\x13\x10", ""},
        TrimCase{"whole_header_and_tail", "\x03" + kClear + "\x02\x07\r\n\x13\x10", ""},
        TrimCase{"lone_16", "\x10", "\x10"}),
    [](const auto& info) { return std::string(info.param.label); });

// Bodies whose ends look like framing, to see what a second run makes of them.
const std::vector<std::string> kRerunBodies = {
    "",
    "X",
    "X\r\n\r\n",
    "X\x13\x10\r\n",
    "\x07\x07X",
    "\x03\x03" + kClear + kClear + "\x02\x02\x07\x07X\r\n\x13\x10\x13\x10",
    "\r\n",
    "\x1b[1;31mRED\x1b[0m\r\nline two\r\n",
};

// /G and /M together make this hold: the beep and the pause use up the last test at each end, so
// the second trim takes only what the first run wrote. 7 7 X trims to 7 X, is written behind 2 7,
// and comes back as 7 X.
TEST(Rerun, WithBeepAndPauseTheFileIsAFixedPoint) {
  for (const char* other : {"GM", "AGM", "CGM", "ACGM"}) {
    for (const std::string& body : kRerunBodies) {
      const SwitchSet s = switches_of(other);
      const std::string first = filter_file(body, s);
      EXPECT_EQ(filter_file(first, s), first) << other << " on [" << body << "]";
    }
  }
}

TEST(Rerun, OtherSwitchesReframeTheSameBody) {
  const char* const all[] = {"", "A", "C", "AC", "G", "AG", "CG", "ACG",
                             "M", "AM", "CM", "ACM", "GM", "AGM", "CGM", "ACGM"};
  for (const std::string& file : kRerunBodies) {
    for (const char* first_with : {"GM", "AGM", "CGM", "ACGM"}) {
      const std::string first = filter_file(file, switches_of(first_with));
      // The expected file skips the scan, so a body added to the list must be one the scan passes
      // unchanged, without a Ctrl-Z or an erase pair.
      BodyBuffer body = file;
      trim_body(body);
      for (const char* then : all) {
        StringSink fresh;
        write_framed(fresh, switches_of(then), body);
        EXPECT_EQ(filter_file(first, switches_of(then)), fresh.text) << first_with << " then " << then;
      }
    }
  }
}

TEST(Rerun, WithoutPauseEachRunTakesOneMoreLineEndOff) {
  const std::string once = filter_file("X\r\n\r\n", {});
  EXPECT_EQ(once, kClear + "\x02X\r\n");
  EXPECT_EQ(filter_file(once, {}), kClear + "\x02X");

  // The first run cuts CR LF and so brings 19 16 to the end, where the second run takes it for an
  // old pause.
  const std::string kept = filter_file("X\x13\x10\r\n", {});
  EXPECT_EQ(kept, kClear + "\x02X\x13\x10");
  EXPECT_EQ(filter_file(kept, {}), kClear + "\x02X");
}

// With no beep written, the screen's own 7 stands right behind byte 2, where the next trim looks
// for one.
TEST(Rerun, WithoutBeepALeading7GoesOnTheNextRun) {
  const std::string once = filter_file("\x07\x07X", {});
  EXPECT_EQ(once, kClear + "\x02\x07X");
  EXPECT_EQ(filter_file(once, {}), kClear + "\x02X");
}

// Every display file of a screen is known as one, whatever the switches,
// also where converting it again would not give that screen (two CR LF at
// the end, two leading beeps); nothing else is.
TEST(DisplayFileOf, EverySwitchSetAndNothingElse) {
  const char* const all[] = {"", "A", "C", "AC", "G", "AG", "CG", "ACG",
                             "M", "AM", "CM", "ACM", "GM", "AGM", "CGM", "ACGM"};
  for (const std::string& original : {"art\r\n\r\n"s, "\x07\x07" "bell"s, "plain"s, ""s}) {
    for (const char* with : all) {
      const std::string file = filter_file(original, switches_of(with));
      EXPECT_TRUE(is_display_file_of(file, original)) << with << " on [" << original << "]";
      EXPECT_FALSE(is_display_file_of(file + "x", original)) << with;
      EXPECT_FALSE(is_display_file_of(file, original + "x")) << with;
      EXPECT_TRUE(begins_as_display_file(file)) << with << " on [" << original << "]";
    }
    EXPECT_FALSE(is_display_file_of(original, original + "?")) << original;
  }
  EXPECT_FALSE(is_display_file_of("art", "art"));  // no Ctrl-B: no display file
  // The head alone tells: byte 2 after abort-off and the clear code, each
  // maybe; a beep or a clear code in another place is a screen's own.
  for (const char* file : {"art", "\x07\x02", "\x1b[0m\x0c" "art", "\x1b[0m\x0c\x03\x02", ""}) {
    EXPECT_FALSE(begins_as_display_file(file)) << file;
  }
}

// --crlf: before the first Ctrl-Z each LF without a CR before it becomes
// CR LF, and only then are erase pairs dropped and old framing trimmed;
// wherever the input's blocks are cut.
TEST(MendedLineEnds, EachBareLfBecomesCrLfBeforeTheScan) {
  struct Case {
    const char* label;
    std::string file;
    std::string body;  // after the scan, before the trim
  };
  const Case cases[] = {
      {"bare_lf", "a\nb", "a\r\nb"},
      {"cr_lf_kept", "a\r\nb", "a\r\nb"},
      {"lf_first", "\nb", "\r\nb"},
      {"two_lf", "a\n\nb", "a\r\n\r\nb"},
      {"lone_cr_kept", "a\rb\r\r\nc", "a\rb\r\r\nc"},
      {"lf_cr", "a\n\rb", "a\r\n\rb"},
      // The pair is dropped after the mend: the LF followed its D.
      {"mended_then_pairs_dropped", "\r \x1b[D\n", "\r\r\n"},
      {"nothing_after_ctrl_z", "a\n\x1a\nb\n", "a\r\n"},
      {"no_line_end", "plain", "plain"},
  };
  const SwitchSet crlf = switches_of("L");
  for (const Case& c : cases) {
    for (std::size_t block = 1; block <= c.file.size() + 1; ++block) {
      StringStore store;
      MemoryInput in(c.file, block);
      EXPECT_EQ(scan_screen(in, store, crlf), c.body) << c.label << ", blocks of " << block;
    }
  }
  // Framed as ever: the trim takes the CR LF at the end.
  EXPECT_EQ(filter_file("art\nline\n", switches_of("CL")), "\x02" "art\r\nline");
  EXPECT_EQ(filter_file("art\nline\n", switches_of("C")), "\x02" "art\nline\n");
}

// The screen a run with --crlf makes of a file: mended, then scanned and
// trimmed; without the switch the file's own line ends.
TEST(MendedLineEnds, TheScreenOfAFileWithAndWithout) {
  EXPECT_EQ(screen_of_file("a\nb\n", switches_of("L")), "a\r\nb");
  EXPECT_EQ(screen_of_file("a\nb\n"), "a\nb\n");
}

// A display file made with --crlf is known as one of its original, with any
// frame switches, as one made without it is; nothing else is.
TEST(DisplayFileOf, MadeWithMendedLineEnds) {
  const std::string original = "line one\nline two\n\n";
  for (const char* frame : {"", "A", "C", "G", "M", "ACGM", "GM"}) {
    for (bool mended : {false, true}) {
      const std::string with = std::string(frame) + (mended ? "L" : "");
      const std::string file = filter_file(original, switches_of(with.c_str()));
      EXPECT_TRUE(is_display_file_of(file, original)) << with;
      EXPECT_FALSE(is_display_file_of(file, original + "x")) << with;
    }
  }
  // Mended by hand, it is the screen --crlf makes of the original; changed
  // otherwise, it is another screen.
  EXPECT_TRUE(is_display_file_of(filter_file("line one\r\nline two\r\n\r\n", switches_of("C")), original));
  EXPECT_FALSE(is_display_file_of(filter_file("line one\r\nline 2\r\n\r\n", switches_of("C")), original));
}

// The frame's table answers what every display file begins with, and what
// a file made without switches holds around its screen.
TEST(FrameTable, HeadAndTailOfEachSwitchSet) {
  EXPECT_EQ(frame_part(FramePlace::Head, {}), kClear + "\x02");
  EXPECT_EQ(frame_part(FramePlace::Tail, {}), "");
  EXPECT_EQ(frame_part(FramePlace::Head, switches_of("ACG")), "\x03\x02\x07");
  EXPECT_EQ(frame_part(FramePlace::Tail, switches_of("M")), "\r\n\x13\x10");
  // --crlf acts on the screen alone: no code of its own.
  EXPECT_EQ(frame_part(FramePlace::Head, switches_of("L")), frame_part(FramePlace::Head, {}));
  EXPECT_EQ(frame_part(FramePlace::Tail, switches_of("L")), "");
}

TEST(WriteFramed, LongBodyWithoutLineBreaksGoesOutInOnePiece) {
  const BodyBuffer body(20000, 'A');
  StringSink sink;
  write_framed(sink, switches_of("ACGM"), body);
  std::size_t pieces_holding_body = 0;
  for (const std::string& w : sink.writes) {
    // No framing code contains an A, so only writes that carry body bytes are counted; a split
    // body would count more than once.
    if (w.find('A') != std::string::npos) {
      ++pieces_holding_body;
      EXPECT_EQ(w, body);
    }
  }
  EXPECT_EQ(pieces_holding_body, 1u);
  EXPECT_EQ(sink.text, "\x03\x02\x07" + body + "\r\n\x13\x10");
}

}  // namespace
}  // namespace kelvor

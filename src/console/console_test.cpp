/*
 * Runs the Console against a recording terminal: tests set its fields (whether output is a tty,
 * environment variables, locale, size), call console operations and compare the bytes it
 * collected. Three routes show up: redirected output gets plain text, a terminal that cannot place
 * a cursor gets plain text with control bytes made visible, and a display gets the model's changes
 * as escape sequences. Route and colour settings are made before the Console is built. The
 * terminal is declared first, so it outlives the Console that writes to it.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "testing/recording_terminal.h"
#include "base/run_error.h"

namespace kelvor {
namespace {

struct RouteCase {
  bool stdout_tty;
  const char* term;  // nullptr: unset
  OutputRoute route;
};

TEST(Console, RouteIsTheDisplayOnlyForATerminalThatPlacesACursor) {
  for (RouteCase c : {RouteCase{true, "xterm-256color", OutputRoute::Display},
                      RouteCase{true, "dumb", OutputRoute::StandardOutput},
                      RouteCase{true, nullptr, OutputRoute::StandardOutput},
                      RouteCase{true, "", OutputRoute::StandardOutput},
                      RouteCase{false, "xterm", OutputRoute::StandardOutput}}) {
    RecordingTerminal t;
    t.stdout_tty = c.stdout_tty;
    // The recorder starts with variables of its own. Emptying them makes the nullptr case run with
    // no TERM at all, which is a different case from the empty TERM.
    t.variables.clear();
    if (c.term) t.variables["TERM"] = c.term;
    Console console(t);
    EXPECT_EQ(route_of(console), c.route) << c.stdout_tty << " " << (c.term ? c.term : "(unset)");
  }
}

// Output to a file or pipe. The constructor runs before the test body, so the setting is in place
// when the test builds its Console.
class Redirected : public ::testing::Test {
 protected:
  Redirected() { terminal.stdout_tty = false; }
  RecordingTerminal terminal;
};

TEST_F(Redirected, LinesEndInCrLfAndNothingReachesTheDisplay) {
  Console console(terminal);
  print_line(console, "Filtering Done!");
  EXPECT_EQ(terminal.stdout_bytes, "Filtering Done!\r\n");
  // The model is not kept up on this route: the text goes out as a stream and the cells stay
  // blank.
  EXPECT_EQ(row_text(console.state, 1), "");
}

TEST_F(Redirected, TextWindowAndColourChangeNothingThere) {
  Console console(terminal);
  set_text_window(console, 5, 24);
  set_color(console, 12, 0);
  // On the display this call would have moved the window and put the cursor on row 5. Here both
  // stay as they were, and the "x" below goes out without a colour sequence.
  EXPECT_EQ(console.state.window, (TextWindow{1, 24}));
  EXPECT_EQ(console.state.row, 1);
  print_text(console, "x");
  EXPECT_EQ(terminal.stdout_bytes, "x");
  // The arguments are still checked, so a bad call raises the same error wherever the output goes.
  EXPECT_THROW(set_text_window(console, 0, 3), RunError);
  EXPECT_THROW(set_color(console, 40, 0), RunError);
}

TEST_F(Redirected, EveryCrAndLfBecomesCrLfAndOtherBytesPassUnchanged) {
  Console console(terminal);
  // Eleven bytes go in and thirteen come out: the lone CR and the lone LF each grow into a pair.
  // The escape sequence, bell, form feed and tab are left alone, since no terminal acts on them
  // here. The explicit lengths must match the literals.
  print_text(console, std::string("a\rb\nc\x1b[D\x07\x0c\t", 11));
  EXPECT_EQ(terminal.stdout_bytes, std::string("a\r\nb\r\nc\x1b[D\x07\x0c\t", 13));
}

TEST_F(Redirected, FitRuleCountsTheOutputLineWithoutBreakingAt80) {
  // The column is counted along the output line, without a model row behind it. 70 and 10 make 80,
  // which fits; the "c" then needs a break. The 100 bytes of 'd' do not fit after it and get one
  // break in front but none inside, so a long line stays whole in the output.
  Console console(terminal);
  print_text(console, std::string(70, 'a'));
  print_text(console, std::string(10, 'b'));  // fits exactly
  print_text(console, "c");                   // 80 on the line: a break first
  print_line(console, std::string(100, 'd'));  // at column 2: a break first, then no break inside
  print_text(console, std::string(100, 'e'));  // at column 1: no break
  EXPECT_EQ(terminal.stdout_bytes, std::string(70, 'a') + std::string(10, 'b') + "\r\nc\r\n" + std::string(100, 'd') +
                                       "\r\n" + std::string(100, 'e'));
}

// The text is not on the terminal, so the terminal is not the run's to clear.
TEST_F(Redirected, ClearSendsNothingAnywhere) {
  Console console(terminal);
  print_line(console, "before");
  clear_screen(console);
  EXPECT_EQ(terminal.stdout_bytes, "before\r\n");
  // This route sets no colour and no scroll region, so there is nothing for an ending signal to
  // put back.
  EXPECT_EQ(terminal.signal_restore, "");
}

TEST_F(Redirected, BellAndDirectBytesGoToStandardOutputAsThey)  {
  Console console(terminal);
  sound_bell(console);
  print_text(console, std::string(75, 'x'));
  write_direct(console, "\r\nPath not found\r\n");
  // 75 and 79 would not fit on one line. That no break appears before the 'y's shows that
  // write_direct keeps the column count too, and that its CR LF set it back to the start.
  print_text(console, std::string(79, 'y'));  // the report's CR LF ended the output line
  EXPECT_EQ(terminal.stdout_bytes, "\a" + std::string(75, 'x') + "\r\nPath not found\r\n" + std::string(79, 'y'));
  restore_console(console);
  EXPECT_EQ(terminal.stdout_bytes.substr(terminal.stdout_bytes.size() - 1), "y") << "nothing at the end";
}

TEST_F(Redirected, HeldTextGoesOutInOneWriteAndInOrder) {
  Console console(terminal);
  int writes = 0;
  // The hook runs once for each write to standard output, so the count tells batching apart from
  // equal bytes sent in pieces.
  terminal.on_stdout = [&](std::string_view) { ++writes; };
  {
    // A hold lasts as long as its scope, and the held output goes out when the outermost one ends.
    // The braces are therefore part of the test: the inner hold ends first and must send nothing.
    const ConsoleHold outer(console);
    sound_bell(console);
    print_line(console, "one");
    {
      const ConsoleHold inner(console);
      print_text(console, "two");
    }
    EXPECT_EQ(writes, 0) << "only the outermost hold sends";
    // Direct bytes join the held text instead of overtaking it; sent at once, the report would
    // appear before "one".
    write_direct(console, "\r\nthree");
  }
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(terminal.stdout_bytes, "\aone\r\ntwo\r\nthree");
  print_line(console, "four");
  EXPECT_EQ(writes, 2) << "outside a hold every operation is sent at once";
}

// A name as the plain route shows it, by where standard output goes and the
// locale: a terminal never gets a control byte from it.
TEST(PlainRoute, NameBytesReachATerminalAsGlyphsOrQuestionMarks) {
  // The bytes C2 9B together are the UTF-8 form of a C1 control that starts a terminal sequence,
  // and 1B 5B starts one in ASCII. The literal is split after \x9b because the digit '2' would
  // otherwise belong to the escape.
  const std::string name = std::string("A\xc2\x9b" "2J\x1b[31m\x08\x7f\xdb\x07\t.ANS", 19);
  struct Case {
    bool stdout_tty;
    const char* term;
    bool utf8;
    std::string shown;
  };
  // Redirected output keeps the name byte for byte in either locale. On a terminal each control or
  // high byte becomes its glyph in UTF-8, or one '?' outside it, so 9B shows as ¢; bell and tab
  // pass as they are.
  for (const Case& c : {Case{false, "xterm", true, name}, Case{false, "xterm", false, name},
                        Case{true, "dumb", true, "A┬¢2J←[31m◘⌂█\a\t.ANS"},
                        Case{true, "dumb", false, "A??2J?[31m???\a\t.ANS"}}) {
    RecordingTerminal t;
    t.stdout_tty = c.stdout_tty;
    t.variables["TERM"] = c.term;
    t.utf8 = c.utf8;
    Console console(t);
    ASSERT_EQ(route_of(console), OutputRoute::StandardOutput);
    print_text(console, name);
    EXPECT_EQ(t.stdout_bytes, c.shown) << c.stdout_tty << " " << c.utf8;
    if (c.stdout_tty) {
      // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
      // string.
      for (std::size_t i = 0; i + 1 < t.stdout_bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(t.stdout_bytes[i]);
        const auto next = static_cast<unsigned char>(t.stdout_bytes[i + 1]);
        // A lead byte of C2 alone is allowed: ¢ is C2 A2. Only second bytes from 80 to 9F make a
        // control.
        EXPECT_FALSE(lead == 0xC2 && next >= 0x80 && next < 0xA0) << "a C1 control in UTF-8 at " << i;
      }
    }
  }
}

TEST(PlainRoute, TheFitRuleCountsAGlyphAsOneCharacter) {
  RecordingTerminal t;
  t.variables["TERM"] = "dumb";
  Console console(t);
  // The block glyph takes three bytes in UTF-8, so counting output bytes would reach 237 and force
  // a break long before the line is full.
  print_text(console, std::string(79, '\xdb'));
  print_text(console, "x");
  EXPECT_EQ(t.stdout_bytes.find("\r\n"), std::string::npos) << "79 glyphs and one letter fill the line exactly";
}

// The recorder's defaults describe a terminal that can place a cursor, so a Console built on it
// takes the display route.
class OnDisplay : public ::testing::Test {
 protected:
  RecordingTerminal terminal;
};

TEST_F(OnDisplay, EachOperationIsSentAtOnce) {
  Console console(terminal);
  clear_screen(console);
  // Searching from this offset keeps bytes sent by the clear from satisfying the check below.
  const std::size_t after_clear = terminal.stdout_bytes.size();
  EXPECT_GT(after_clear, 0u);
  print_text(console, "Opening");
  EXPECT_NE(terminal.stdout_bytes.find("Opening", after_clear), std::string::npos);
}

TEST_F(OnDisplay, AnEndingSignalWouldPutColoursAndScrollRegionBack) {
  Console console(terminal);
  // The restore bytes are in place as soon as the Console exists, before any operation has changed
  // a colour or region.
  EXPECT_EQ(terminal.signal_restore, signal_restore_bytes());
  EXPECT_NE(terminal.signal_restore.find("\x1b[r"), std::string::npos);
  EXPECT_NE(terminal.signal_restore.find("\x1b[0m"), std::string::npos);
}

// A wait's line: shown, then gone with what the row held, the cursor and the
// colour as they were.
TEST_F(OnDisplay, APassingLineLeavesNothingBehind) {
  Console console(terminal);
  clear_screen(console);
  set_color(console, 3, 0);
  print_text(console, "Open");
  // A full copy of the model, so the comparison below covers every cell and not just the row that
  // was written over.
  const ConsoleState before = console.state;
  // "Open" leaves 76 columns on the row and this text has 81 characters, so it must be cut.
  show_passing_line(console, " waiting for a lock, a line longer than what is left of the row to the right edge", 14);
  EXPECT_EQ(row_text(console.state, 1).substr(0, 20), "Open waiting for a l");
  EXPECT_EQ(row_text(console.state, 2), "") << "cut at the right edge, never wrapped";
  clear_passing_line(console);
  EXPECT_EQ(console.state.cells, before.cells);
  EXPECT_EQ(console.state.row, before.row);
  EXPECT_EQ(console.state.column, before.column);
  EXPECT_EQ(console.state.foreground, 3);
  // Joining up as "Opening" shows that the next text really starts at the restored cursor.
  print_text(console, "ing");
  EXPECT_EQ(row_text(console.state, 1), "Opening");
}

TEST(PlainRoute, APassingLineIsWrittenOverWithBlanks) {
  RecordingTerminal t;
  t.variables["TERM"] = "dumb";
  Console console(t);
  show_passing_line(console, "Waiting", 14);
  // Without cursor placement the line is removed by hand: CR, seven blanks over the seven letters,
  // and CR again, so "next" starts at the left edge.
  clear_passing_line(console);
  print_line(console, "next");
  EXPECT_EQ(t.stdout_bytes, "Waiting\r       \rnext\r\n");
  RecordingTerminal redirected;
  redirected.stdout_tty = false;
  Console elsewhere(redirected);
  // In a file the blanks and returns would stay as clutter, so a passing line is not written at
  // all when output is redirected.
  show_passing_line(elsewhere, "Waiting", 14);
  clear_passing_line(elsewhere);
  EXPECT_EQ(redirected.stdout_bytes, "");
}

TEST_F(OnDisplay, BellIsByte7OnStandardOutput) {
  Console console(terminal);
  clear_screen(console);
  terminal.stdout_bytes.clear();
  sound_bell(console);
  EXPECT_EQ(terminal.stdout_bytes, "\a");
}

TEST_F(OnDisplay, DirectBytesLandOnTheModelFromTheCursor) {
  Console console(terminal);
  clear_screen(console);
  write_direct(console, "\r\nPath not found in module KELVOR at the file probe\r\n");
  EXPECT_EQ(row_text(console.state, 1), "");
  EXPECT_EQ(row_text(console.state, 2), "Path not found in module KELVOR at the file probe");
  EXPECT_EQ(console.state.row, 3);
  EXPECT_EQ(console.state.column, 1);
  EXPECT_NE(terminal.stdout_bytes.find("Path not found in module KELVOR at the file probe"), std::string::npos)
      << "the text reaches the terminal as it was given";
}

TEST_F(OnDisplay, RestoreResetsColourAndRegionAndClearsNothing) {
  Console console(terminal);
  clear_screen(console);
  set_text_window(console, 5, 24);
  // The window has 20 rows, so the last 6 of these 25 lines scroll it, and the restore is tested
  // after scrolling has taken place.
  for (int i = 0; i < 25; ++i) print_line(console, "scrolling");
  terminal.stdout_bytes.clear();
  restore_console(console);
  const std::string& out = terminal.stdout_bytes;
  EXPECT_EQ(out.substr(0, 3), "\x1b[r");
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
  // ESC[K and ESC[2J erase a line and the screen; sending either would wipe what the run leaves
  // for the user to read.
  EXPECT_EQ(out.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
}

TEST_F(OnDisplay, ANewTerminalSizeIsPickedUpAndRepainted) {
  Console console(terminal);
  clear_screen(console);
  print_line(console, "kept");
  terminal.terminal_size = TerminalSize{30, 100};
  // "kept" was already sent once. Dropping those bytes means that finding it again can only come
  // from a repaint, which the next operation starts on its own.
  terminal.stdout_bytes.clear();
  print_line(console, "after");
  EXPECT_NE(terminal.stdout_bytes.find("kept"), std::string::npos) << "the whole screen is sent again";
}

TEST_F(OnDisplay, NoColorSendsNoColourButTheSameText) {
  struct Case {
    const char* no_color;  // nullptr: unset
    ColourMode colour;
  };
  for (Case c : {Case{"1", ColourMode::None}, Case{"", ColourMode::Palette}, Case{nullptr, ColourMode::Palette}}) {
    RecordingTerminal t;
    if (c.no_color) t.variables["NO_COLOR"] = c.no_color;
    t.variables["COLORTERM"] = "truecolor";
    Console console(t);
    // A NO_COLOR that is set and not empty wins over COLORTERM; an empty one counts as unset.
    EXPECT_EQ(console.style.colour, c.no_color && *c.no_color ? ColourMode::None : ColourMode::TrueColor);
    clear_screen(console);
    set_color(console, 12, 0);
    print_text(console, "Disk full");
    EXPECT_NE(t.stdout_bytes.find("Disk full"), std::string::npos);
    EXPECT_EQ(t.stdout_bytes.find(";38;") == std::string::npos, console.style.colour == ColourMode::None);
  }
}

TEST_F(OnDisplay, GlyphsAreAsciiOutsideAUtf8Locale) {
  terminal.utf8 = false;
  Console console(terminal);
  clear_screen(console);
  print_text(console, "\xc9\xcd\xbb\x9b\x82");
  // The box corners become '+', the double line '=', the cent sign 'c' and the accented letter
  // 'e', one ASCII character per cell so that columns still line up.
  EXPECT_NE(terminal.stdout_bytes.find("+=+ce"), std::string::npos);
  // The cast matters where char is signed: a byte such as C9 would be negative and pass the
  // comparison.
  for (char b : terminal.stdout_bytes) EXPECT_LT(static_cast<unsigned char>(b), 0x80);
}

TEST_F(OnDisplay, TruecolorWhenColortermSaysSo) {
  for (const char* value : {"truecolor", "24bit"}) {
    RecordingTerminal t;
    t.variables["COLORTERM"] = value;
    Console console(t);
    clear_screen(console);
    print_text(console, "x");
    // Colour 7, the default foreground, goes out as its red, green and blue values; 38;2
    // introduces a foreground given that way.
    EXPECT_NE(t.stdout_bytes.find("38;2;170;170;170"), std::string::npos) << value;
  }
  Console console(terminal);
  clear_screen(console);
  print_text(console, "x");
  EXPECT_EQ(terminal.stdout_bytes.find("38;2"), std::string::npos);
}

}  // namespace
}  // namespace kelvor

/*
 * Plays the renderer's bytes into a terminal emulator and compares what it shows with the console
 * model, cell by cell. Model changes go into a ConsoleState, the render helper takes its journal
 * and returns the bytes, and the emulator is fed with them before shows_model looks at it. One
 * parameterised script runs over many terminal sizes and styles; the other tests start from a
 * painted screen and also look at the bytes themselves, mostly to prove that little was sent.
 * Expected colours come from tables kept here, so an error in the renderer's own tables can't hide
 * itself.
 */
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "testing/vt_screen.h"

namespace kelvor {
namespace {

// The SGR parameters without escape or final letter, as the emulator's cells are compared with
// them. The table swaps the red and blue bits between the two colour orders: attribute 0x0C has
// foreground 12, so 90 + ansi[4] = 91, bright red.
std::string expected_foreground(Attribute a, ColourMode colour) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static const char* rgb[16] = {"0;0;0",     "0;0;170",     "0;170;0",    "0;170;170",  "170;0;0",   "170;0;170",
                                "170;85;0",  "170;170;170", "85;85;85",   "85;85;255",  "85;255;85", "85;255;255",
                                "255;85;85", "255;85;255",  "255;255;85", "255;255;255"};
  const int fg = attribute_foreground(a);
  if (colour == ColourMode::None) return "";
  if (colour == ColourMode::TrueColor) return std::string("38;2;") + rgb[fg];
  return std::to_string((fg < 8 ? 30 : 90) + ansi[fg & 7]);
}

// Eight entries are enough, as a background runs from 0 to 7: attribute 0x41 has background 4,
// which gives 40 + ansi[4] = 41.
std::string expected_background(Attribute a, ColourMode colour) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static const char* rgb[8] = {"0;0;0",   "0;0;170",   "0;170;0",  "0;170;170",
                               "170;0;0", "170;0;170", "170;85;0", "170;170;170"};
  const int bg = attribute_background(a);
  if (colour == ColourMode::None) return "";
  if (colour == ColourMode::TrueColor) return std::string("48;2;") + rgb[bg];
  return std::to_string(40 + ansi[bg]);
}

std::string expected_glyph(const Cell& m, bool utf8) {
  if (m.byte == ' ' || m.byte == 0) return " ";
  return utf8 ? std::string(cp437_glyph(m.byte)) : std::string(1, cp437_ascii(m.byte));
}

// The model row on the terminal's first row: the rows up to the cursor's, as
// many as the terminal has.
int view_top(const ConsoleState& s, int rows) { return s.row <= rows ? 1 : s.row - rows + 1; }

// Every visible cell as the model has it, through the view; everything
// outside the 80x25 blank, as the clear (in colour 7) left it.
::testing::AssertionResult shows_model(const VtScreen& vt, const ConsoleState& s, int rows, int columns,
                                       RenderStyle style = {}) {
  // For a terminal taller than the screen this is 1, so its rows 26 and below map past the model's
  // last row and fall into the outside check.
  const int top = view_top(s, rows);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const VtScreen::Seen& seen = vt.at(r, c);
      const int model_row = top + r - 1;
      if (model_row > kScreenRows || c > kScreenColumns) {
        if (seen.glyph != " " || seen.background != expected_background(0x07, style.colour)) {
          return ::testing::AssertionFailure() << "row " << r << " column " << c << " outside the screen shows '"
                                               << seen.glyph << "' on " << seen.background;
        }
        continue;
      }
      const Cell& m = s.at(model_row, c);
      const bool blank = m.byte == ' ' || m.byte == 0;
      const std::string glyph = expected_glyph(m, style.utf8);
      const std::string bg = expected_background(m.attribute, style.colour);
      bool ok = seen.glyph == glyph && seen.background == bg;
      // A blank shows no foreground, and the renderer leaves whichever one is set when it writes a
      // blank, so only glyph and background are compared there.
      if (!blank) {
        ok = ok && seen.foreground == expected_foreground(m.attribute, style.colour) &&
             seen.blink == attribute_blinks(m.attribute);
      }
      if (!ok) {
        return ::testing::AssertionFailure() << "row " << r << " (model row " << model_row << ") column " << c
                                             << ": model '" << glyph << "' "
                                             << expected_foreground(m.attribute, style.colour) << "/" << bg
                                             << ", terminal '" << seen.glyph << "' " << seen.foreground << "/"
                                             << seen.background << (seen.blink ? " blink" : "");
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Hands the journal over with the state, so that a bell or scroll reported in one render does not
// come again in the next.
std::string render(Renderer& renderer, ConsoleState& s) { return renderer.render(s, take_changes(s)); }

// Colour codes of SGR sequences: foregrounds, backgrounds, extended colours.
bool sends_colour(std::string_view bytes) {
  for (std::size_t i = bytes.find("\x1b["); i != std::string_view::npos; i = bytes.find("\x1b[", i + 1)) {
    // The set holds the bytes from '@' to '~', any of which ends a control sequence. Sequences
    // that end in something other than 'm' are skipped, which also keeps the '?' of a mode switch
    // away from stoi.
    const std::size_t end = bytes.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
    if (end == std::string_view::npos || bytes[end] != 'm') continue;
    std::stringstream params{std::string(bytes.substr(i + 2, end - i - 2))};
    // An empty parameter means 0. In "0;38;2;170;85;0" the 38 already answers, before the colour
    // components could be taken for codes; "0;5" passes as no colour.
    for (std::string item; std::getline(params, item, ';');) {
      const int v = item.empty() ? 0 : std::stoi(item);
      if ((v >= 30 && v <= 38) || (v >= 40 && v <= 48) || (v >= 90 && v <= 97) || (v >= 100 && v <= 107)) return true;
    }
  }
  return false;
}

// Rows come first, though the test name puts columns first. The onlcr flag goes to the emulator
// alone: the renderer is not told, so the same bytes must work either way.
struct SizeCase {
  int rows;
  int columns;
  bool onlcr = false;
  ColourMode colour = ColourMode::Palette;
  bool utf8 = true;
};

// Must differ for each case and keep to letters, digits and underscores, since GoogleTest uses it
// as part of the test name. SizeCase{20, 60, true, ColourMode::None, false} becomes
// 60x20_onlcr_nocolour_ascii.
std::string name_of(const SizeCase& c) {
  return std::to_string(c.columns) + "x" + std::to_string(c.rows) + (c.onlcr ? "_onlcr" : "") +
         (c.colour == ColourMode::TrueColor ? "_truecolor" : c.colour == ColourMode::None ? "_nocolour" : "") +
         (c.utf8 ? "" : "_ascii");
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SizeCase.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << name_of(c); }

class RendererOnTerminals : public ::testing::TestWithParam<SizeCase> {};

// A run-like script of model changes; after each one the terminal must show
// exactly the model, through the view when it has fewer rows, and the cursor
// must be on screen where the model has it.
TEST_P(RendererOnTerminals, TerminalAlwaysShowsTheModel) {
  const SizeCase& c = GetParam();
  const RenderStyle style{c.colour, c.utf8};
  VtScreen vt(c.rows, c.columns, VtScreen::Options{c.onlcr});
  // Leaves the terminal as an earlier program might, cursor hidden, so the first render has
  // something to undo. The row numbers are capped for terminals shorter than 12 or 3 rows.
  vt.inherit(std::min(3, c.rows), std::min(12, c.rows));
  Renderer renderer(TerminalSize{c.rows, c.columns}, style);
  ConsoleState s;
  std::string sent;
  int step = 0;
  // A failed ASSERT leaves only this lambda, so the script goes on with its next step. Each step's
  // bytes are also gathered in sent for the checks on the whole run.
  auto check = [&](const char* what) {
    const std::string bytes = render(renderer, s);
    sent += bytes;
    vt.feed(bytes);
    ++step;
    ASSERT_TRUE(shows_model(vt, s, c.rows, c.columns, style)) << "after " << what << " (step " << step << ")";
    ASSERT_EQ(vt.errors, 0) << "after " << what;
    ASSERT_EQ(vt.writes_outside, 0) << "after " << what;
    ASSERT_EQ(renderer.view_top(), view_top(s, std::min(c.rows, kScreenRows)));
    ASSERT_EQ(vt.row(), s.row - renderer.view_top() + 1) << "cursor row after " << what;
    // Past column 80 the model's cursor has no single counterpart: a wider terminal puts it on
    // column 81, while one of 80 columns stays on column 80 with its wrap deferred.
    if (s.column <= kScreenColumns) {
      ASSERT_EQ(vt.column(), std::min(s.column, c.columns)) << "cursor column after " << what;
    }
  };

  clear_screen(s);
  check("clear");
  print_line(s, std::string(79, '-'));
  set_color(s, 15, 0);
  print_line(s, "        Title");
  set_text_window(s, 5, 24);
  check("banner");
  // Thirty lines overfill the 20-row window, so most steps scroll. The background changes every
  // five lines, which changes the colour of the rows scrolled in, and from i = 25 the text passes
  // 80 characters (7 + 75 = 82) and wraps.
  for (int i = 0; i < 30; ++i) {
    set_color(s, i % 16, (i / 5) % 8);
    print_line(s, "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 3), '#'));
    check("a scrolling line");
  }
  set_color(s, 30, 1);
  print_line(s, "blinking yellow on blue, scrolled in with a blue row");
  set_color(s, 7, 0);
  print_line(s, std::string(120, 'W'));
  check("a blinking line and a long one");
  write_direct(s, "\r\nPath not found in module KELVOR\r\n");
  s.at(25, 1).byte = 0x1b;  // cells can hold any byte, ESC included
  // Written straight into the cells, so no journal entry announces them and the renderer must find
  // them by comparison. Byte 255 lands on row 5 + 3 = 8, column 1 + 15 = 16.
  for (int b = 0; b < 256; ++b) s.at(5 + b / 80, 1 + b % 80).byte = static_cast<std::uint8_t>(b);
  check("every byte in a cell");
  // More line ends than the window's 20 rows, so nothing of the byte table may remain in it.
  for (int i = 0; i < 25; ++i) print_line(s, "");
  check("the window scrolled clean");
  // Fills a row to its last column without a line end, the case where the terminal defers its
  // wrap.
  print_text(s, std::string(80, 'E'));
  check("a full row by print_text");
  write_direct(s, "\r\nHit any key to return to system");
  check("the key prompt");

  const std::string last = renderer.finish(s);
  sent += last;
  vt.feed(last);
  EXPECT_TRUE(vt.whole_region());
  EXPECT_TRUE(vt.pen().foreground.empty() && vt.pen().background.empty() && !vt.pen().blink);
  // The text must stay readable after the program ends, so the closing bytes may restore settings
  // but not erase.
  EXPECT_EQ(last.find("\x1b[K"), std::string::npos) << "the end clears nothing";
  EXPECT_TRUE(shows_model(vt, s, c.rows, c.columns, style));
  EXPECT_TRUE(vt.cursor_shown()) << "the earlier program hid it";
  EXPECT_EQ(vt.row(), std::min(s.row, c.rows)) << "the prompt's row is the terminal's last when it has fewer";
  EXPECT_EQ(vt.column(), std::min(s.column, c.columns));
  // Looks at the whole run, from the first reset to the closing bytes. Plain resets and blink are
  // still allowed without colour.
  if (c.colour == ColourMode::None) {
    EXPECT_FALSE(sends_colour(sent)) << "NO_COLOR";
  }
  if (!c.utf8) {
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }), 0)
        << "only ASCII outside a UTF-8 locale";
  }
}

// Covers the exact screen size, one row and column more, much larger, shorter, narrower, and down
// to a single cell. The 20x100 case is both short and wide: moving the view there also moves the
// columns right of 80.
INSTANTIATE_TEST_SUITE_P(Sizes, RendererOnTerminals,
                         ::testing::Values(SizeCase{25, 80}, SizeCase{25, 80, true},
                                           SizeCase{25, 80, false, ColourMode::TrueColor}, SizeCase{30, 100},
                                           SizeCase{30, 100, true}, SizeCase{20, 60}, SizeCase{20, 60, true},
                                           SizeCase{24, 80}, SizeCase{20, 80}, SizeCase{20, 80, true},
                                           SizeCase{26, 81}, SizeCase{10, 40, true}, SizeCase{20, 100},
                                           SizeCase{50, 132, false, ColourMode::TrueColor}, SizeCase{4, 20},
                                           SizeCase{2, 80}, SizeCase{1, 1}, SizeCase{25, 80, false, ColourMode::None},
                                           SizeCase{30, 100, false, ColourMode::None},
                                           SizeCase{20, 80, false, ColourMode::None},
                                           SizeCase{25, 80, false, ColourMode::Palette, false},
                                           SizeCase{20, 60, true, ColourMode::None, false}),
                         [](const auto& info) { return name_of(info.param); });

// A screen like the opening one: banner, window 5 to 24, disclaimer.
struct Painted {
  // Eighteen lines from row 5 leave the cursor on row 23, so one more line fits and the second
  // makes the window scroll. The first render is spent here, so a test sees only the bytes of its
  // own changes.
  explicit Painted(TerminalSize size = {25, 80}) : renderer(size, RenderStyle{}), vt(size.rows, size.columns) {
    clear_screen(state);
    for (int i = 0; i < 3; ++i) print_line(state, std::string(79, '='));
    set_text_window(state, 5, 24);
    for (int i = 0; i < 18; ++i) print_line(state, "  disclaimer line " + std::to_string(i));
    vt.feed(render(renderer, state));
  }

  // Feeds the emulator and also returns the bytes, so a test can check both the picture and its
  // cost. A test that calls render directly leaves the emulator behind unless the result is empty.
  std::string send() {
    const std::string out = render(renderer, state);
    vt.feed(out);
    return out;
  }

  ConsoleState state;
  Renderer renderer;
  VtScreen vt;
};

TEST(Renderer, SendsNothingWhenNothingChanged) {
  Painted p;
  // Empty means that cursor, colour and region are remembered too: a repeated cursor move would
  // already fail this.
  EXPECT_EQ(render(p.renderer, p.state), "");
}

TEST(Renderer, RenderingLeavesTheModelAsItWas) {
  Painted p;
  print_line(p.state, "one");
  sound_bell(p.state);
  const ConsoleState before = p.state;
  // Passes the journal in place, not through the render helper, which would take it from the state
  // and make the bell check below meaningless.
  p.renderer.render(p.state, p.state.changes);
  EXPECT_EQ(p.state.cells, before.cells);
  EXPECT_EQ(p.state.changes.bells, 1) << "the journal is the console's to take";
}

TEST(Renderer, SendsOnlyTheNewLine) {
  Painted p;
  print_line(p.state, "Opening SCREEN.BAK for INPUT");
  const std::string out = p.send();
  EXPECT_TRUE(shows_model(p.vt, p.state, 25, 80));
  // Twelve spare bytes cover cursor moves but not another disclaimer row, which has at least 19
  // characters.
  EXPECT_LE(out.size(), std::string("Opening SCREEN.BAK for INPUT").size() + 12) << out;
}

TEST(Renderer, ScrollsWithTheScrollRegionInsteadOfRepainting) {
  Painted p;
  print_line(p.state, "one");
  print_line(p.state, "two");  // the window was full: this scrolls it
  const std::string out = p.send();
  EXPECT_TRUE(shows_model(p.vt, p.state, 25, 80));
  EXPECT_NE(out.find("\x1b[5;24r"), std::string::npos) << out;
  // The region, one line feed, the cursor moves and the two short words come to about 28 bytes; a
  // single repainted disclaimer row on top would pass 40.
  EXPECT_LE(out.size(), 40u) << "the rows that moved were repainted";

  print_line(p.state, "three");
  const std::string again = p.send();
  EXPECT_EQ(again.find("\x1b[5;24r"), std::string::npos) << "the region is set once";
}

TEST(Renderer, WiderTerminalScrollsOnlyWhatIsBlankRightOfTheScreen) {
  Painted p({25, 100});
  print_line(p.state, "one");
  print_line(p.state, "two");
  EXPECT_NE(p.send().find("\x1b[5;24r"), std::string::npos) << "columns 81 to 100 are blank black: they may move";
  EXPECT_TRUE(shows_model(p.vt, p.state, 25, 100));

  // New rows take the current background, and columns 81 to 100 are blank on black, so the
  // renderer has to give up the terminal's scroll here and repaint the rows.
  set_color(p.state, 7, 1);
  print_line(p.state, "a blue row scrolls in");
  p.send();
  EXPECT_TRUE(shows_model(p.vt, p.state, 25, 100)) << "a scroll would have brought blue into columns 81 to 100";
}

TEST(Renderer, AClearClearsTheWholeTerminalOnceAndAgainAfterAResize) {
  ConsoleState s;
  Renderer renderer({30, 100}, RenderStyle{});
  VtScreen vt(30, 100);
  clear_screen(s);
  const std::string first = render(renderer, s);
  vt.feed(first);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_TRUE(shows_model(vt, s, 30, 100));

  print_line(s, "text");
  vt.feed(render(renderer, s));
  // The text drawn since makes the visible cells differ from a blank screen, so this clear is
  // really sent, unlike the next one.
  clear_screen(s);
  const std::string second = render(renderer, s);
  vt.feed(second);
  EXPECT_TRUE(shows_model(vt, s, 30, 100));
  clear_screen(s);
  EXPECT_EQ(render(renderer, s), "") << "a clear of a clear screen sends nothing";

  print_line(s, "before the resize");
  vt.feed(render(renderer, s));
  // A fresh emulator stands for the resized terminal. The journal holds no clear this time: the
  // resize alone has to make the renderer clear everything again.
  VtScreen larger(40, 120);
  renderer.resize({40, 120});
  print_line(s, "after");
  larger.feed(render(renderer, s));
  EXPECT_TRUE(shows_model(larger, s, 40, 120)) << "what the resize left around the screen is gone";
  EXPECT_EQ(larger.errors, 0);
}

TEST(Renderer, TheViewFollowsTheCursorOnAShortTerminal) {
  Painted p({20, 80});
  EXPECT_EQ(p.renderer.view_top(), 4) << "the cursor is on row 23 after 18 lines from row 5";
  EXPECT_EQ(p.vt.row(), 20);
  EXPECT_TRUE(shows_model(p.vt, p.state, 20, 80));
  print_line(p.state, "one more");
  // The cursor moves from model row 23 to 24, so the view starts at 24 - 20 + 1 = 5. One line feed
  // on the last row shifts the picture, and only the new text is drawn.
  const std::string out = p.send();
  EXPECT_EQ(p.renderer.view_top(), 5);
  EXPECT_TRUE(shows_model(p.vt, p.state, 20, 80));
  EXPECT_LE(out.size(), 30u) << "the terminal scrolls with the view rather than repaint: " << out;
}

// A passing line one cell long at column 80, taken away again: the terminal
// wrote column 80 last and defers its wrap, though its cursor seems to stand
// where the model's does. The next character must land on column 80, not
// on the next row.
TEST(Renderer, TheCursorBackOnColumn80AfterWritingItIsPlacedAgain) {
  Painted p;
  print_text(p.state, std::string(79, '.'));
  p.send();
  const int row = p.state.row;
  print_text(p.state, "W");
  p.send();
  // Changes the model directly. One dirty cell is below the erase threshold of 6, so it is
  // overwritten with a space, and that write leaves the wrap pending again.
  p.state.at(row, kScreenColumns) = Cell{};
  p.state.column = kScreenColumns;
  p.send();
  print_text(p.state, "Y");
  p.send();
  EXPECT_TRUE(shows_model(p.vt, p.state, 25, 80));
  EXPECT_EQ(p.vt.row(), row);
}

TEST(Renderer, InvalidateRepaintsFromTheModel) {
  Painted p;
  // Goes to the emulator behind the renderer's back. It moves the cursor and resets the colours as
  // well as changing cells, so invalidate must forget all three.
  p.vt.feed("\x1b[3;10Hgarbage\x1b[10;1H\x1b[41m\x1b[K\x1b[0m");
  EXPECT_FALSE(shows_model(p.vt, p.state, 25, 80));
  EXPECT_EQ(render(p.renderer, p.state), "") << "without invalidate the renderer trusts its memory";
  p.renderer.invalidate();
  p.send();
  EXPECT_TRUE(shows_model(p.vt, p.state, 25, 80));
}

TEST(Renderer, BellsComeBeforeTheDrawing) {
  Painted p;
  // One bell comes from the text and one from the call; both must be counted, and both go out
  // before the letter printed ahead of them.
  print_text(p.state, "a\x07");
  sound_bell(p.state);
  const std::string out = p.send();
  EXPECT_EQ(out.substr(0, 2), "\a\a");
  EXPECT_EQ(render(p.renderer, p.state), "");
}

TEST(Renderer, FinishLeavesTheCursorAfterTheLastCharacter) {
  Painted p;
  // The window scrolls here, which leaves a scroll region set. Finish must therefore reset it
  // first and place the cursor afterwards, since the reset homes it.
  for (int i = 0; i < 3; ++i) print_line(p.state, "credits");
  print_text(p.state, "Back you go to:");
  p.send();
  const std::string out = p.renderer.finish(p.state);
  p.vt.feed(out);
  EXPECT_EQ(out.substr(0, 3), "\x1b[r");
  EXPECT_EQ(p.vt.row(), 24);
  // The prompt has 15 characters, so the cursor stands on column 16.
  EXPECT_EQ(p.vt.column(), 16);
  EXPECT_TRUE(p.vt.whole_region());
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
}

TEST(Renderer, FinishBeforeAnyDrawingSendsNothing) {
  ConsoleState s;
  Renderer renderer(TerminalSize{25, 80}, RenderStyle{});
  // Without a render there is no region or colour to undo, so not even the closing colour reset
  // may appear.
  EXPECT_EQ(renderer.finish(s), "");
}

TEST(Renderer, SgrForThePalette) {
  struct Case {
    Attribute attribute;
    const char* plain;
    const char* truecolor;
  };
  // Each sequence starts with 0, so it doesn't depend on the colours set before. In 0x8E the top
  // bit is blink, the background 0 and the foreground 14, which gives 93, 40 and 5.
  for (Case c : {Case{0x07, "\x1b[0;37;40m", "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
                 Case{0x0F, "\x1b[0;97;40m", "\x1b[0;38;2;255;255;255;48;2;0;0;0m"},
                 Case{0x01, "\x1b[0;34;40m", "\x1b[0;38;2;0;0;170;48;2;0;0;0m"},
                 Case{0x03, "\x1b[0;36;40m", "\x1b[0;38;2;0;170;170;48;2;0;0;0m"},
                 Case{0x0B, "\x1b[0;96;40m", "\x1b[0;38;2;85;255;255;48;2;0;0;0m"},
                 Case{0x0C, "\x1b[0;91;40m", "\x1b[0;38;2;255;85;85;48;2;0;0;0m"},
                 Case{0x06, "\x1b[0;33;40m", "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
                 Case{0x8E, "\x1b[0;93;40;5m", "\x1b[0;38;2;255;255;85;48;2;0;0;0;5m"},
                 Case{0x41, "\x1b[0;34;41m", "\x1b[0;38;2;0;0;170;48;2;170;0;0m"}}) {
    EXPECT_EQ(sgr_for(c.attribute, ColourMode::Palette), c.plain) << int(c.attribute);
    EXPECT_EQ(sgr_for(c.attribute, ColourMode::TrueColor), c.truecolor) << int(c.attribute);
    EXPECT_FALSE(sends_colour(sgr_for(c.attribute, ColourMode::None))) << int(c.attribute);
  }
}

}  // namespace
}  // namespace kelvor

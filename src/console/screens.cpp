/*
 * Writes the filter's fixed screens and one-line messages to a Console the caller owns; nothing
 * here reads files or decides what happened. Names supplied by callers mostly pass through
 * name_text before they are joined to the message. The colour is state shared through the console:
 * the opening and closing lines set none and print in whatever the previous call left, so several
 * functions end by going back to colour 3. Screens built from many calls take a ConsoleHold first.
 * show_banner also sets the text window that the later screens are laid out for.
 */
#include "console/screens.h"

#include <string>
#include <vector>

#include "console/console.h"

namespace kelvor {

namespace {

// 40 of "-" and 39 of "=", alternating, 79 characters.
std::string separator_line() {
  // The 79 characters leave column 80 of the screen unwritten. Index 0 and index 78 are both even,
  // so the line starts and ends with '-'.
  std::string line;
  for (int i = 0; i < 79; ++i) line += (i % 2 == 0) ? '-' : '=';
  return line;
}

constexpr std::string_view kTitleLine =
    "        Pelagrin for Wildcat! Screens - Version 0.04 by the KELVOR project ";

// Seventeen rows: blank, five lines of thanks and terms, blank, an invitation
// and four lines on how to reach the project, blank, three lines where a
// postal address would stand, blank.
constexpr std::string_view kCreditsBlock[17] = {
    "",
    "  Thank you for using KELVOR. It is free to use on any board you run, and",
    "  it is provided as is, without warranty of any kind: the disclaimer",
    "  above holds for every run. Each run keeps the old screen as a .BAK",
    "  file beside the new one, so look at the result on your board before",
    "  you delete the backup.",
    "",
    "  Comments, bug reports and ideas are welcome:",
    "    where:  the project's source repository, its only home",
    "    how:    open an issue there and describe what you saw",
    "    what:   name the screen file and the switches you used",
    "    attach: the screen file and its .BAK, if you can share them",
    "",
    "  KELVOR has no postal address, office or telephone. It is a small",
    "  command-line tool for board operators, and everything about it, its",
    "  code, its notes and its issues, lives in that one repository.",
    "",
};

// Sets the background to 0 along with the foreground, so a message never inherits a background
// from earlier output.
void colour(Console& console, int foreground) { set_color(console, foreground, 0); }

}  // namespace

namespace {

void print_usage_lines(Console& console) {
  colour(console, 15);
  print_line(console, "Example:");
  colour(console, 7);
  print_line(console, "KELVOR <ANSI FILE> /A /C /G");
  print_line(console, "");
  print_line(console, "Replace <ANSI FILE> with the ANSI file to filter.");
  print_line(console, "The switch /A turns the user's ability to abort the screen with the spacebar off");
  print_line(console, "The switch /C stops KELVOR from adding the clear screen to the output file.");
  print_line(console, "The switch /G adds a beep to the beggining of the output file.");
  print_line(console, "The switch /M adds a pause to the end of the output file");
  print_line(console, "Name several ANSI files (KELVOR *.ANS /G) to filter them all in one run.");
}

}  // namespace

// The screens of several lines are held back and sent whole.
void show_usage(Console& console) {
  // The hold must be a named object: it lasts until the function returns and so spans the nested
  // print_usage_lines too. An unnamed temporary would end with this statement.
  const ConsoleHold hold(console);
  sound_bell(console);
  colour(console, 12);
  print_line(console, "Bad Command Line Parameters!");
  colour(console, 15);
  print_line(console, "");
  print_usage_lines(console);
}

// Leaves colour 12 set; a caller that prints more lines afterwards has to choose its colour again.
void show_target_missing(Console& console, std::string_view target_name) {
  colour(console, 12);
  print_line(console, name_text(console, target_name) + " NOT FOUND!");
}

// The order matters: background 0 is set before the clear, and the three header lines are printed
// before the window is set, so they stand above it. Colour 3 at the end is what the following
// opening and closing lines print in.
void show_banner(Console& console) {
  const ConsoleHold hold(console);
  const std::string separator = separator_line();
  set_color(console, std::nullopt, 0);
  clear_screen(console);
  colour(console, 7);
  print_line(console, separator);
  colour(console, 15);
  print_line(console, kTitleLine);
  colour(console, 7);
  print_line(console, separator);
  // Rows 5 to 24 give 20 rows for everything after the header. show_batch_end counts on this
  // height, so changing it or the length of kCreditsBlock moves the count line.
  set_text_window(console, 5, 24);
  colour(console, 15);
  print_line(console, "DISCLAIMER: ");
  colour(console, 7);
  print_line(console, std::string("  This is product is provided ") + '"' + "AS IS" + '"' +
                          " without warranty of any kind.");
  print_line(console, "  The entire risk as to the results and performance of the program");
  print_line(console, "  is assumed by you. Futher more, I the author do not warrant,");
  print_line(console, "  guarantee, or make any representations regarding the use of, or");
  print_line(console, "  the results of the use of the program, and you rely on the");
  print_line(console, "  program and results solely at your own risk.  I the author cannot");
  print_line(console, "  accept responsibility for system damage, loss of profit, or any");
  print_line(console, "  other special, incidental, or consequential damages resulting");
  print_line(console, "  from the use or inability to use this product.");
  print_line(console, "");
  colour(console, 3);
}

void show_backup_missing(Console& console, std::string_view input_name) {
  colour(console, 12);
  print_line(console, name_text(console, input_name) + " DOES NOT EXIST!");
}

// Sets no colour of its own; start_screen_lines, show_banner and the skip messages leave colour 3
// for it.
void show_opening_input(Console& console, std::string_view input_name) {
  print_line(console, "Opening " + name_text(console, input_name) + " for INPUT");
}

void show_opening_output(Console& console, std::string_view output_name) {
  print_line(console, "Opening " + name_text(console, output_name) + " for OUTPUT");
}

void show_filtering(Console& console) {
  const ConsoleHold hold(console);
  colour(console, 11);
  print_line(console, "Filtering. . . Please Wait!");
  colour(console, 3);
}

void show_closing_file(Console& console, std::string_view name) {
  print_line(console, "Closing " + name_text(console, name));
}

// An empty folder reads as "the current folder", and an empty held_file means the wait is for
// another KELVOR run. With no folder and held_file "A.ANS" the line is "Waiting for another
// program to close A.ANS in the current folder ...".
void show_lock_wait(Console& console, std::string_view folder, std::string_view held_file) {
  const std::string where = folder.empty() ? std::string("the current folder") : name_text(console, folder);
  if (!held_file.empty()) {
    const std::string line = "Waiting for another program to close " + std::string(held_file) + " in " + where;
    show_passing_line(console, line + " ...", 14);
    return;
  }
  show_passing_line(console, "Waiting for another KELVOR run in " + where + " ...", 14);
}

void clear_lock_wait(Console& console) { clear_passing_line(console); }

namespace {

void print_credits_block(Console& console) {
  colour(console, 7);
  for (std::string_view line : kCreditsBlock) print_line(console, line);
}

// The prompt goes out with print_text, not print_line, so the cursor stays on its row and colour
// 15 stays set for what follows.
void print_credits(Console& console) {
  print_credits_block(console);
  colour(console, 15);
  print_text(console, "Back you go to:");
}

// A line cut into rows of at most `width` characters, between words where
// it can be.
std::vector<std::string> rows_of_width(std::string_view text, std::size_t width) {
  // The width must be at least 1: with 0 the cut would be 0 too, and a text without spaces would
  // never get shorter.
  std::vector<std::string> rows;
  while (text.size() > width) {
    // The search includes index `width` itself, so a word that exactly fills the row is kept
    // whole. "12 screens filtered" at width 10 finds the space at index 10 and gives "12 screens"
    // and "filtered".
    std::size_t cut = text.rfind(' ', width);
    // Without a space, or with one only at the very front, the word is cut at the full width; a
    // cut of 0 would add an empty row.
    if (cut == std::string_view::npos || cut == 0) cut = width;
    rows.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  // An empty line still gives one empty row, while a text whose rest was only spaces gets no extra
  // row after its last word.
  if (!text.empty() || rows.empty()) rows.emplace_back(text);
  return rows;
}

}  // namespace

void show_done(Console& console) {
  const ConsoleHold hold(console);
  colour(console, 15);
  print_line(console, "");
  print_line(console, "Filtering Done!");
  print_credits(console);
}

// Unlike show_done it prints no credits and returns to colour 3, ready for more file lines.
void show_screen_done(Console& console) {
  const ConsoleHold hold(console);
  colour(console, 15);
  print_line(console, "");
  print_line(console, "Filtering Done!");
  colour(console, 3);
}

namespace {

// A screen passed over, and why, in the colour every skip is shown in.
void print_skipped(Console& console, std::string_view name, const std::string& why) {
  colour(console, 14);
  print_line(console, name_text(console, name) + " SKIPPED: " + why);
  colour(console, 3);
}

}  // namespace

void show_skipped(Console& console, std::string_view name, std::string_view earlier_name) {
  print_skipped(console, name, "the same file as " + name_text(console, earlier_name) + " above");
}

void show_own_output_skipped(Console& console, std::string_view name) {
  print_skipped(console, name, "the run's own output");
}

void show_backup_skipped(Console& console, std::string_view name, std::string_view screen_name) {
  print_skipped(console, name, "the backup of " + name_text(console, screen_name));
}

void show_empty_match_skipped(Console& console, std::string_view name) {
  print_skipped(console, name, "an empty file");
}

void show_own_file_skipped(Console& console, std::string_view name) {
  print_skipped(console, name, "a file of kelvor's own");
}

// Below the whole screen the count line stands at the window's top once a
// key prompt follows "Back you go to:", with the credits between; a terminal
// that shows less would lose it from sight (the view follows the cursor), so
// there it comes after the credits, in rows as wide as the terminal shows.
void show_batch_end(Console& console, std::string_view count_line) {
  const ConsoleHold hold(console);
  const TerminalSize shown = shown_size(console);
  const std::string text = name_text(console, count_line);
  // Both sizes must fit. The blank, the count line, 17 credit lines and the prompt make 20 rows,
  // exactly the window; one more row scrolls the blank away and leaves the count line on top.
  if (shown.rows >= kScreenRows && shown.columns >= kScreenColumns) {
    colour(console, 15);
    print_line(console, "");
    print_line(console, text);
    print_credits(console);
    return;
  }
  // The credits block begins and ends with an empty line, so no separate blank is needed before
  // the count rows. print_credits can't be used here, because the rows go between the block and
  // the prompt.
  print_credits_block(console);
  colour(console, 15);
  for (const std::string& row : rows_of_width(text, static_cast<std::size_t>(shown.columns))) print_line(console, row);
  print_text(console, "Back you go to:");
}

void start_screen_lines(Console& console) { colour(console, 3); }

}  // namespace kelvor

#pragma once

#include <string_view>

namespace kelvor {

struct Console;

void show_usage(Console& console);
void show_target_missing(Console& console, std::string_view target_name);
void show_banner(Console& console);
void show_backup_missing(Console& console, std::string_view input_name);
void show_opening_input(Console& console, std::string_view input_name);
void show_opening_output(Console& console, std::string_view output_name);
void show_filtering(Console& console);
void show_closing_file(Console& console, std::string_view name);
// The end of a complete run: its "Filtering Done!" and the credits.
void show_done(Console& console);
// A line of its own while the run waits for another run's folder lock, and
// its removal once the run goes on. `folder` as typed; empty for the current
// folder.
void show_lock_wait(Console& console, std::string_view folder);
void clear_lock_wait(Console& console);

// A batch of several screens shows each one's lines below one banner: its
// "Filtering Done!" alone, a line for a mention of a file converted already,
// and at the end one line that counts them before the credits (after them,
// broken to the terminal's width, where the terminal shows less than the
// whole screen: so that it is in sight with "Back you go to:").
void show_screen_done(Console& console);
void show_skipped(Console& console, std::string_view name, std::string_view earlier_name);
// A name that is the file the run's standard output or standard error goes
// to, which is never converted.
void show_own_output_skipped(Console& console, std::string_view name);
// A backup met in a command that names its screen, which is never
// converted: the screen's own run reads it.
void show_backup_skipped(Console& console, std::string_view name, std::string_view screen_name);
// An empty file a pattern matched: no screen, and nothing to convert.
void show_empty_match_skipped(Console& console, std::string_view name);
void show_batch_end(Console& console, std::string_view count_line);
// The colour a screen's lines start in, as the banner leaves it.
void start_screen_lines(Console& console);

}  // namespace kelvor

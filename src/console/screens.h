#pragma once

#include <string_view>

namespace kelvor {

struct Console;

void show_usage(Console& console);
// The usage lines on request (--help): the same text without the complaint.
void show_help(Console& console);
void show_target_missing(Console& console, std::string_view target_name);
void show_banner(Console& console);
void show_backup_missing(Console& console, std::string_view input_name);
void show_opening_input(Console& console, std::string_view input_name);
void show_opening_output(Console& console, std::string_view output_name);
void show_filtering(Console& console);
void show_closing_file(Console& console, std::string_view name);
void show_done(Console& console);

}  // namespace kelvor

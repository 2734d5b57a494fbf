#pragma once

// kelvor --view NAME...: each screen shown as a caller's terminal shows it,
// and nothing changed. Each file is opened for reading only and closed
// again; no lock, backup or temporary file (screen_file.h).
//
// Before each picture a dim line names the screen and what its SAUCE record
// says; after it, a dim line counts the sequences a caller's terminal would
// not obey, when there were any. On a terminal, output taller than the
// terminal goes through the pager ($PAGER, else less -R).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

class FileSystem;
class Terminal;
class Pager;

struct ViewOptions {
  // The blink bit drawn as a bright background (iCE colours).
  bool ice = false;
  // Where output taller than the terminal goes; none: never paged.
  Pager* pager = nullptr;
};

// The exit status: 0 when every screen was shown, 2 when no name was given,
// else 1 (a name not found, refused or unreadable; the others are still
// shown). A screen that is not shown also gets a line on standard error.
int view_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names,
                 const ViewOptions& options = {});

// The dim line before a picture, without colour or line break: the name as
// it is to be shown, then what the file's SAUCE record says (its texts as
// glyphs for a terminal, UTF-8 or ASCII).
std::string screen_line_text(std::string_view shown_name, std::string_view file_end, bool utf8);

// The dim line after a picture whose art held `count` sequences a caller's
// terminal would not obey, the first of them spelled out.
std::string ignored_line_text(std::uint64_t count, std::string_view first);

}  // namespace kelvor

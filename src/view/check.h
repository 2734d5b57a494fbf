#pragma once

// kelvor --check NAME...: what a sysop must know before a screen goes on the
// board, and nothing changed (each file read as the view reads it: no lock,
// no backup). One line per finding, as compilers give theirs:
//   NAME: note: ...     what a conversion would drop
//   NAME: warning: ...  what callers will see otherwise than the art means
// then one line with the screen's size before and after a conversion.

#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

class FileSystem;
class Terminal;
struct ScreenFile;

struct CheckReport {
  std::vector<std::string> lines;  // without line breaks
  bool warned = false;
};

// The findings on one screen file, `name` as it is to be shown; the SAUCE
// record's texts as UTF-8 glyphs, or as ASCII look-alikes.
CheckReport check_screen(std::string_view name, const ScreenFile& file, bool utf8 = true);

// The exit status: 0 when no screen has a warning, 1 when one has or cannot
// be read (those get a line on standard error), 2 when no name was given.
int check_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names);

}  // namespace kelvor

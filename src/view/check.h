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

#include "view/screen_file.h"

namespace kelvor {

class FileSystem;
class Terminal;

struct CheckReport {
  std::vector<std::string> lines;  // without line breaks
  bool warned = false;
};

// What a conversion in place reads, decided from the screen and its backup
// alone, as the rotation decides it: the backup where the screen is a copy
// of it or a display file made of its screen (a re-run converts the
// original again); nothing where the screen is a display file of some other
// screen, or the backup cannot be read (the run stops before any change);
// else the screen itself.
enum class ConversionReads { Screen, Backup, Nothing };
ConversionReads conversion_reads(const ScreenFile& screen, const FoundBackup* backup);

// The findings on one screen file, `name` as it is to be shown; the SAUCE
// record's texts as UTF-8 glyphs, or as ASCII look-alikes. Where `backup` is
// given, what a conversion does with it is foretold.
CheckReport check_screen(std::string_view name, const ScreenFile& file, bool utf8 = true,
                         const FoundBackup* backup = nullptr);

// The exit status: 0 when no screen has a warning, 1 when one has or cannot
// be read (those get a line on standard error), 2 when no name was given.
int check_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names);

}  // namespace kelvor

#pragma once

// kelvor --view NAME...: each screen shown as a caller's terminal shows it,
// and nothing changed. Each file is opened for reading only and closed
// again; no lock, backup or temporary file. A name is looked up as a
// conversion looks it up (its rules, letter case) and a folder or device is
// refused in the same words.

#include <string>
#include <vector>

namespace kelvor {

class FileSystem;
class Terminal;

// The exit status: 0 when every screen was shown, 2 when no name was given,
// else 1 (a name not found, refused or unreadable; the others are still
// shown).
int view_screens(FileSystem& fs, Terminal& terminal, const std::vector<std::string>& names);

}  // namespace kelvor

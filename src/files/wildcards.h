#pragma once

// Names with "*" or "?" in their last part, where the system leaves it to
// programs to expand them: each stands for the regular files of its folder
// whose names match, in the order of their names without regard to case.

#include <string>
#include <string_view>
#include <vector>

#include "files/names.h"
#include "platform/file_system.h"

namespace kelvor {

// Whether the last part of the name holds "*" or "?".
bool holds_wildcard(std::string_view name, const NativeNames& native);

// The order the program sorts names in where no shell did: case folded
// first, the bytes second, so it is the same on every system and in every
// locale.
bool comes_before(const std::string& a, const std::string& b);

// Whether the program expands this name itself. Where the system leaves
// patterns to programs, any name with a wildcard in its last part. Where the
// shell expands them, only one that names no file: a pattern that matched
// nothing in its letter case reaches the program as it is, and a file really
// named so stays that file. Raises nothing; a name whose folders cannot be
// looked up is left to the run, which reports why.
bool program_expands(FileSystem& fs, const FileName& name);

// The pattern with the wildcards of its last part taken for letters: a name
// in the pattern's folder, for the name rules and the folder's lock. (The
// "?" of a \\?\ folder is no wildcard.)
std::string wildcards_as_letters(std::string_view pattern, const NativeNames& native);

// ASCII letter case folded; "*" matches any run of characters, "?" any one.
bool wildcard_match(std::string_view pattern, std::string_view name);

// As the Windows command prompt's dir and del match a name: "?" is one
// character (not one byte of UTF-8), or none before a dot or at the end of
// the name ("MENU?.ANS" takes MENU.ANS); a dot before "?", "*" or the end
// of the pattern also matches the end of the name, so "NAME.*" takes NAME
// itself ("*.*" every name); a "*" before a dot never takes the name's last
// dot, so "*." takes the names without an extension. Letter case is folded
// for A to Z, as the rest of the file layer folds it. Only the name as it
// stands counts: a short 8.3 name the system may keep beside it never
// matches, so "*.ANS" does not take MENU.ANSI as Windows' own matching
// would through MENU~1.ANS.
bool windows_wildcard_match(std::string_view pattern, std::string_view name);

// The matches of `pattern`, each as a name spelt with the pattern's folder
// part as given and the entry's name as it stands on disk. The folder's
// lock file and the program's temporary files never match. Where programs
// expand patterns (Windows) the match is windows_wildcard_match and, as
// del leaves them, hidden and system files stay out; elsewhere a name with
// a leading dot matches only a pattern with one, and the matches come in
// the order the shell gives its own (the locale's collation, set by the
// process at its start). Raises as the name rules and the folder lookups
// do; an unreadable folder matches nothing.
std::vector<FileName> expand_wildcard(FileSystem& fs, const FileName& pattern);

}  // namespace kelvor

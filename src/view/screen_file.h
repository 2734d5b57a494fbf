#pragma once

// A screen file as the view and the check read it: opened for reading only
// and closed again, looked up as a conversion looks a name up (its rules,
// letter case), a folder or device refused in the same words. The whole
// file is read, so that a record at its end is seen; past a bound only its
// last bytes are kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

class FileSystem;
class Terminal;

// The bytes kept from a file's start: one more than the caller's terminal
// takes, so that it can tell a longer file.
inline constexpr std::size_t kScreenKeptBytes = (16u << 20) + 1;

struct ScreenFile {
  // The file from its start: all of it, or its first kScreenKeptBytes.
  std::string bytes;
  // Where `bytes` is not all of it, the file's last bytes (a SAUCE record's
  // worth).
  std::string tail;
  std::uint64_t size = 0;

  bool whole() const { return bytes.size() == size; }
  // The file's last bytes, as many as are kept.
  std::string_view end() const { return whole() ? std::string_view(bytes) : std::string_view(tail); }
  // Where the first Ctrl-Z stands, if among the bytes kept.
  std::optional<std::size_t> first_ctrl_z() const;
  // The bytes before the first Ctrl-Z: what a caller's terminal gets.
  std::string_view screen() const;
};

struct ResolvedName;

// Reads the file named `name`; nothing when no such file is there. Raises
// RunError as a conversion's steps would for the same file. `found`, where
// given, gets the file as looked up.
std::optional<ScreenFile> read_screen_file(FileSystem& fs, const std::string& name, ResolvedName* found = nullptr);

// A screen's backup (NAME.BAK), where a file is there: its bytes, or why
// they cannot be read. Neither where it is a link a conversion does not
// follow: a file that holds no screen it could compare.
struct FoundBackup {
  std::string name;  // spelt after the screen's name as given
  std::optional<ScreenFile> file;
  std::string unreadable;  // the message a conversion would stop with
};

// The backup a conversion of the screen `name` (found at `found`, a regular
// file) looks at, found as it finds it and read for reading only: the name
// the backup rule gives, in any letter case unless another file of the
// folder claims that spelling, a link followed where a conversion follows
// it. Nothing where no such entry is there, where it is the screen's own
// file, or where the screen's name is a backup name itself.
std::optional<FoundBackup> find_backup(FileSystem& fs, const std::string& name, const ResolvedName& found);

// The screen on standard input, read to its end as a file is read.
ScreenFile read_standard_input(Terminal& terminal);

// A screen named for the view or the check: "-" is standard input, any
// other name a file, as read_screen_file reads it.
std::optional<ScreenFile> read_named_screen(FileSystem& fs, Terminal& terminal, const std::string& name,
                                            ResolvedName* found = nullptr);

// The names given, with "*" and "?" expanded where the program expands them
// (program_expands), as a conversion expands them.
struct NamedScreen {
  std::string name;
  bool unmatched = false;  // a pattern that matched nothing
};
std::vector<NamedScreen> screens_named(FileSystem& fs, const std::vector<std::string>& names);

// What a screen that cannot be read gets on standard error, as a
// conversion's: "kelvor: NAME: why". Controls in the name show as "?".
std::string failure_line(std::string_view name, std::string_view why);

}  // namespace kelvor

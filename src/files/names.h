#pragma once

// How a name the user gave becomes a path on this disk: the program's own
// rules first (device names, drives, characters it refuses, wildcards), then
// each component looked up without regard to ASCII letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kelvor {

// A name as the run holds it (upper case, shown in messages) and as the user
// typed it (preferred among entries that differ only in letter case).
struct FileName {
  std::string shown;
  std::string typed;
};

// Raises "Device unavailable" for a device name with a colon or a drive
// prefix where the system has no drives, and "Bad file name" for an empty
// name, a character the program refuses, or a wildcard in the last
// component where the system leaves patterns to programs.
void check_name_rules(std::string_view name, const NativeNames& native = {});

// Whether the last component of a name is one of the program's own files in
// any letter case (and, where the system drops them, with dots or blanks at
// the end): a temporary file (kTemporaryPrefix, digits, kTemporarySuffix)
// or the lock file. No screen is ever one; a run leaves them as they are.
bool is_own_file_name(std::string_view name, const NativeNames& native = {});

// The text to look up: the spelling typed, or the shown one if none was kept.
const std::string& lookup_text(const FileName& name);

// The final component: the text after the last separator ("/", and "\"
// where the system has it). Paths the file layer resolved hold "/" alone.
std::string_view final_component(std::string_view name, const NativeNames& native = {});
// The text before the final component, with its last separator.
std::string_view folder_part(std::string_view name, const NativeNames& native = {});
// "/", and "\\" where the system has it.
bool is_separator(char c, const NativeNames& native = {});
// Whether an entry's name may follow `folder` as it stands: it ends in a
// separator, or in a drive's ":" (that drive's current folder).
bool ends_before_entry(std::string_view folder, const NativeNames& native = {});
// A folder's path as the prefix of its entries' paths: "" for the current
// folder ("" or "."), else the path, with a "/" after it unless an entry's
// name may follow it as it stands.
std::string folder_prefix(std::string_view folder, const NativeNames& native = {});

bool same_letters(std::string_view a, std::string_view b);  // ASCII case folded

// The entry of `folder` spelt like `component` regardless of case: the one
// spelt exactly so if any, else the first in byte order.
std::optional<std::string> find_case_insensitive(FileSystem& fs, const std::string& folder, std::string_view component);

enum class LastComponent {
  FoldCase,  // looked up like the folders
  AsGiven,   // a name that already stands as it is on disk
};

struct ResolvedName {
  std::string path;             // "/"-separated, spelt as found on disk
  OsResult<FileStatus> status;  // of the last component, links followed
};

// A name looked up in a folder already found, as the screens of a batch in
// one folder are: the entry itself, then (only where it is a link) what it
// leads to.
struct FoundEntry {
  std::string path;             // the folder's prefix and the entry's name as on disk
  OsResult<FileStatus> entry;   // the entry itself: a link is reported as one
  OsResult<FileStatus> status;  // links followed
};

// The entry at `path` as it is now, and (only where it is a link) what it
// leads to.
FoundEntry look_at_entry(FileSystem& fs, const std::string& path);
// What a found entry leads to: its own status, or where it is a link the
// status through it.
void follow_if_link(FileSystem& fs, FoundEntry& found);

// Finds `part` in the folder whose path, with its separator, is `prefix`
// ("" for the current folder): as spelt first, and only where that is
// missing (or the system reached an entry of another name) among the
// folder's entries in other letter case. A missing name keeps the spelling
// given, and its statuses carry ENOENT.
FoundEntry find_in_folder(FileSystem& fs, const std::string& prefix, const std::string& part);

// A screen's name and what it was found to be on disk, looked up once and
// handed to each step of the run on it (probe, rotation), so that no step
// looks it up again.
struct Target {
  FileName name;
  ResolvedName found;  // the last component looked up like the folders
  // The name's own entry as the look-up found it (a link is reported as
  // one); empty where the look-up did not look at it.
  std::optional<OsResult<FileStatus>> entry = std::nullopt;
  // The name's own entry as the probe looked at it (a regular file, no
  // link, that the system says would open), with no change on the disk
  // since: the rotation's survey starts from that look. Empty where the
  // probe did not look at the entry itself.
  std::optional<FileStatus> probed_entry = std::nullopt;
};

// Looks a name up whose rules were checked, as resolve_name does.
Target look_up_target(FileSystem& fs, const FileName& name);
// Looks the last component of a name up in its folder, found already at
// `prefix` (its path with a separator, or "" for the current folder); a
// name that ends in a separator or "." or ".." is looked up whole.
Target look_up_in_folder(FileSystem& fs, const std::string& prefix, const FileName& name);

// Looks every folder of the name up (a missing one raises "Path not found",
// other failures as the folder lookup maps them) and the last component as
// asked. A last component that is missing keeps the spelling given, and its
// status carries ENOENT. The name rules are not checked here.
ResolvedName resolve_name(FileSystem& fs, std::string_view name, LastComponent last);

}  // namespace kelvor

#pragma once

// The system's own names: the folders whose entries are its devices, its
// processes and their open files, or the kernel's state (on POSIX /dev
// itself, /proc and /sys), and the links that stand for a process's own
// streams (/dev/stdin, /dev/fd/N, /proc/self/fd/N), which lead wherever
// that process's descriptor does. None is a screen: a run neither converts
// one nor writes beside one, for root too.

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace kelvor {

// Raises "Device unavailable" where the folder a run on `name` works in
// (the last folder of the name, looked up as the lock's folder is) is one
// of the system's own, and the lookup's error where it cannot be looked
// at. For a name whose rules were checked; changes nothing.
void refuse_system_folder(FileSystem& fs, std::string_view name);
// The same, for a folder already looked up: its status, or the error of
// that look.
void refuse_if_system_folder(FileSystem& fs, const OsResult<FileStatus>& folder);

// Raises "Device unavailable" where the symbolic link `path` leads, through
// each link of its chain, to an entry of one of the system's own folders:
// each link is read in turn and the folder of what it names looked at. A
// link or folder of the chain that cannot be looked at (missing, too)
// raises the error of that failure: for a name whose links resolve.
// Changes nothing; a path that is no link costs the one look that says so.
void refuse_link_to_system_name(FileSystem& fs, const std::string& path);

}  // namespace kelvor

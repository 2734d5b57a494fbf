#pragma once

// The system's own names: the folders whose entries are its devices, its
// processes and their open files, or the kernel's state (on POSIX /dev
// itself, /proc and /sys), and the links that stand for a process's own
// streams (/dev/stdin, /dev/fd/N, /proc/self/fd/N), which lead wherever
// that process's descriptor does. None is a screen: a run neither converts
// one nor writes beside one, for root too.

#include <string>

#include "platform/file_system.h"

namespace kelvor {

// Raises "Device unavailable" where a folder already looked up is one of
// the system's own, and the error of that look where it failed. Changes
// nothing.
void refuse_if_system_folder(FileSystem& fs, const OsResult<FileStatus>& folder);

// Raises "Device unavailable" where the symbolic link `path` leads, through
// each link of its chain, to an entry of one of the system's own folders:
// each link is read in turn and the folder of what it names looked at. A
// link or folder of the chain that cannot be looked at (missing, too)
// raises the error of that failure: for a name whose links resolve.
// Changes nothing; a path that is no link costs the one look that says so.
void refuse_link_to_system_name(FileSystem& fs, const std::string& path);

}  // namespace kelvor

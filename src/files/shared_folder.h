#pragma once

// Links in folders that others may write: in such a folder anyone can plant
// a link at a screen's name, so a link there is followed only when it is
// trusted, as the kernel's protected_symlinks rule trusts one.

#include <string>

#include "platform/file_system.h"

namespace kelvor {

// A folder that users other than its owner may change: group- or
// world-writable, or sticky.
bool is_shared_folder(const FileStatus& folder);

// Whether the link `entry` (the entry status of `path`, resolved) may be
// followed: it lies in a folder only its owner may change, or it belongs to
// the user running the program or to the folder's owner. A folder whose
// status cannot be had counts as shared.
bool is_trusted_link(FileSystem& fs, const std::string& path, const FileStatus& entry);

// When `path` (resolved) is a symbolic link that is not trusted, raises
// "Path/File access error", before anything is read through it. Answers
// the entry's status as it looked, or the error of that look.
OsResult<FileStatus> check_shared_folder_link(FileSystem& fs, const std::string& path);

}  // namespace kelvor

#pragma once

// The one place where a failure of the operating system becomes one of the
// program's fixed messages. The same errno can mean different things to
// different steps (no file handle left is "Too many files" for the output but
// "File not found" for the input), so the step is part of the question.

#include "platform/file_system.h"
#include "base/run_error.h"

namespace kelvor {

enum class FileOperation {
  ResolveFolder,    // looking up a folder of the path
  ProbeOpen,        // the probe's open of an existing file (its last try)
  BackupCreate,     // giving the target its backup name: a new name in the folder
  CloseForReading,  // closing a probe or input channel
  Delete,
  Rename,
  InputOpen,
  Read,
  OutputOpen,  // looking at the output's name and at the new file
  OutputCreate,
  Write,  // a block, the output's close
};

ErrorNumber map_os_error(FileOperation operation, OsError error);

// What refusing a name that is not a regular file says: a folder is
// "Path/File access error", a device, FIFO or socket "Device unavailable".
ErrorNumber refusal_of_kind(FileKind kind);

// A refusal for lack of access (including a read-only file system or a
// lock), after which the probe retries its open with less access.
bool is_access_refusal(OsError error);

[[noreturn]] void raise_os_error(FileOperation operation, OsError error);

}  // namespace kelvor

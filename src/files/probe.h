#pragma once

// Whether a name holds a file with at least one byte that would open for
// reading: the system's access check says so where it can (POSIX), else the
// file is opened (for writing too, where it allows). A file that cannot be
// read is refused with the open's error, before the run changes anything. Nothing is created and nothing deleted:
// a missing name and an empty file are both absent, and an empty file stays
// as it is.

#include <cstddef>
#include <optional>
#include <string>

#include "files/channel.h"
#include "files/file_layer.h"
#include "files/names.h"

namespace kelvor {

enum class ProbeResult { Present, Absent };

// What the probe's channel is charged while it is open. It holds no buffer
// (it only learns the file's length); the fixed charge keeps the store's
// limits where they have always been.
inline constexpr std::size_t kProbeChannelCost = 128 + 48;

// Probes the target as it was found; where it opens the file, after refusing
// a link planted in a folder others may write. Where given, `looked_at`
// takes the entry's status when the probe found a regular file present at
// the entry itself (for the rotation that follows), and is emptied
// otherwise.
ProbeResult probe_file(FileLayer& files, const Target& target, std::optional<FileStatus>* looked_at = nullptr);

// The probe of a name already resolved: a missing name is absent; a file
// that would not open is refused with the open's error; one that holds no
// byte (its length as found, or as the open file has it) is absent and left
// as it is.
ProbeResult probe_resolved(FileLayer& files, const ResolvedName& name);

}  // namespace kelvor

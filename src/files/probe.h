#pragma once

// Whether a name holds a file with at least one byte, found by opening it
// with the most access it allows. Nothing is created and nothing deleted: a
// missing name and an empty file are both absent, and an empty file stays
// as it is.

#include <cstddef>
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

// Probes the target as it was found, after refusing a link planted in a
// folder others may write.
ProbeResult probe_file(FileLayer& files, const Target& target);

// The probe of a name already resolved: a missing name is absent; a file is
// opened, its length read, and it is closed; one that holds no byte is
// absent and left as it is.
ProbeResult probe_resolved(FileLayer& files, const ResolvedName& name);

}  // namespace kelvor

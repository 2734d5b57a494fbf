#pragma once

#include <cstddef>

#include "files/file_layer.h"
#include "files/file_layer_state.h"
#include "files/names.h"

namespace kelvor {

// What the probe's channel takes from the string store while it is open: a
// random channel's 128-byte buffer and its bookkeeping.
inline constexpr std::size_t kProbeChannelCost = 128 + 48;

// The probe of a name already resolved: opens it (creating it when missing)
// on the lowest free number, reads its length, closes it, and deletes it when
// it holds no byte.
ProbeResult probe_resolved(FileLayerState& state, const ResolvedName& name);

}  // namespace kelvor

#pragma once

// The opens of the two channels, beneath open_channels (files/file_layer.h).

#include <string>

#include "files/file_layer_state.h"
#include "files/input_channel.h"
#include "files/output_channel.h"

namespace kelvor {

// Opens an existing regular file for input on the lowest free number; it is
// never created.
InputChannel& open_input_file(FileLayerState& state, const std::string& path);

// Opens a file for output on the lowest free number. An existing regular file
// is opened as it is and marked for the discard of its old content; a missing
// one is created with the input's permission bits plus the owner's write bit
// (the ordinary bits when no input is open), and given the input's owner and
// group where the system lets the caller do so.
OutputChannel& open_output_file(FileLayerState& state, const std::string& path);

}  // namespace kelvor

#pragma once

// The opens of the input and output channels, and the channel steps of a run
// around them: the backup's last probe, the input's open, the output's open.
// The run shows its progress lines between these calls.

#include <string>

#include "files/backup.h"
#include "files/channel.h"
#include "files/file_layer.h"
#include "files/probe.h"

namespace kelvor {

// Opens an existing regular file for input on the lowest free number; it is
// never created.
InputChannel& open_input_file(FileLayer& files, const std::string& path);

// Opens a file for output on the lowest free number. An existing regular file
// is opened as it is and marked for the discard of its old content; a missing
// one is created with the permission bits of `screen` plus the owner's write
// bit (the ordinary bits when `screen` is null), and given the screen's owner
// and group where the system lets the caller do so.
OutputChannel& open_output_file(FileLayer& files, const std::string& path, const FileStatus* screen);

// The backup probed once more, as it stands on disk.
ProbeResult probe_backup(FileLayer& files, const RotatedNames& names);
// The backup opened for input: channel 1 in a run.
InputChannel& open_input_channel(FileLayer& files, const RotatedNames& names);
// The target's name opened for output, in the likeness of the screen being
// read: channel 2 in a run.
OutputChannel& open_output_channel(FileLayer& files, const RotatedNames& names, const InputChannel& input);

}  // namespace kelvor

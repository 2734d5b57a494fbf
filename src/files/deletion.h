#pragma once

#include <string>

#include "files/file_channel.h"
#include "files/file_layer_state.h"

namespace kelvor {

enum class DeleteIf {
  Always,
  StillEmpty,  // the probe's delete: only while the file holds no byte
};

// Deletes a regular file by its resolved path; false (nothing done) when it
// is asked only for an empty file and the file has bytes by now.
//
// Refuses what the program must never delete: anything but a regular file
// ("Device unavailable" for a device, FIFO or socket, "Path/File access
// error" for a folder or symbolic link), a file a channel holds ("File
// already open"), a read-only file, that is one without any write permission
// bit, whoever runs the program ("Path/File access error"), and the file
// `keep` ("File already exists").
//
// `created` is the file the caller itself created a moment ago: its bits came
// from the umask, not from anyone making it read-only, so the read-only
// refusal does not apply to it.
bool delete_by_name(FileLayerState& state, const std::string& path, DeleteIf when, const FileIdentity* keep = nullptr,
                    const FileIdentity* created = nullptr);

}  // namespace kelvor

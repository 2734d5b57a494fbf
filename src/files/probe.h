#pragma once

// Whether a name holds a file with at least one byte, found by opening it
// and deleting it when it is empty; a missing name is absent and nothing is
// created. And the delete by name that the probe and the backup rotation
// share.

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
// opened, its length read, it is closed, and it is
// deleted when it holds no byte (read-only or not: an empty file holds
// nothing to protect, and a leftover must not block later runs).
ProbeResult probe_resolved(FileLayer& files, const ResolvedName& name);

enum class DeleteIf {
  Always,
  StillEmpty,  // the probe's delete: only while the file holds no byte, read-only or not
};

// Deletes a regular file by its resolved path; false (nothing done) when it
// is asked only for an empty file and the file has bytes by now.
//
// Refuses what the program must never delete: anything but a regular file
// ("Device unavailable" for a device, FIFO or socket, "Path/File access
// error" for a folder or symbolic link), a file a channel holds ("File
// already open"), a read-only file, that is one without any write permission
// bit, whoever runs the program ("Path/File access error") unless it is
// empty, and the file `keep` ("File already exists").
bool delete_by_name(FileLayer& files, const std::string& path, DeleteIf when, const FileIdentity* keep = nullptr);

}  // namespace kelvor

#pragma once

// The backup name of a target, and the rotation that moves the target aside
// under it, replacing an older backup.

#include <string>

#include "files/file_layer.h"
#include "files/names.h"

namespace kelvor {

// Pure text: the backup name of a target name.
std::string make_backup_name(const std::string& target_name, const NativeNames& native = {});

// The names of a run once the target has been moved aside. The run shows the
// names; the paths are the entries as they stand on disk, used as they are.
struct RotatedNames {
  std::string input_name;   // the backup's name: the target's with BAK
  std::string output_name;  // the target's name
  std::string input_path;   // where the old content now lives
  std::string output_path;  // the name the new file takes
};

// Removes an old backup and renames the target to its backup name. A target
// that is its own backup raises "File already exists" before any change.
RotatedNames rotate_backup(FileLayer& files, const FileName& target);

}  // namespace kelvor

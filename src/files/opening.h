#pragma once

// The opens of the input and output channels, and the channel steps of a run
// around them: the backup's last probe, the input's open, the output's open.
// The run shows its progress lines between these calls.

#include <optional>
#include <string>

#include "files/backup.h"
#include "files/channel.h"
#include "files/file_layer.h"
#include "files/probe.h"

namespace kelvor {

// Opens an existing regular file for input; it is never created.
// `looked_at_regular`: the caller has just found a regular file at the name
// itself (no link), so nothing else is looked at before the open; what was
// opened is checked all the same.
InputChannel& open_input_file(FileLayer& files, const std::string& path, bool looked_at_regular = false);

// What a new output takes after.
struct OutputLikeness {
  // The screen whose permission bits (plus the owner's write bit), owner and
  // group the new file takes, where the system lets the caller give them;
  // null: the bits 0644 and the caller's own ids. The set-user-id bit is
  // kept only where the owner is, the set-group-id bit only where owner and
  // group are (as cp -p keeps them); the sticky bit always.
  const FileStatus* screen = nullptr;
  // The open screen whose extended attributes (and access control list)
  // the new file takes; -1: none.
  FileHandle attributes_from = -1;
  // What else than a regular file may stand at the name and be replaced:
  // the target itself, when it is a link.
  std::optional<FileIdentity> replaces;
  // Only the screen's permission bits (plus the owner's write bit, less the
  // set-id and sticky bits), and the caller's own ids: a new file that
  // replaces no file of the board's, as cp makes one.
  bool bits_only = false;
};

// Opens an output that takes the name `path` when it is closed: a new file under a temporary name in the same folder, made
// in the likeness of the screen. A link, folder or device at `path` is
// refused (unless `like.replaces` is that entry); a regular file there stays
// as it is until the close replaces it.
// `rotation`, where given, is the rotation whose last step the close makes
// (take_target_name); it must outlive the channel.
OutputChannel& open_output_file(FileLayer& files, const std::string& path, const OutputLikeness& like = {},
                                RotatedFiles* rotation = nullptr);

// The backup probed once more, as it stands on disk; what was found is
// noted in `rotated` for the input's open.
ProbeResult probe_backup(FileLayer& files, RotatedFiles& rotated);
// The backup opened for input.
InputChannel& open_input_channel(FileLayer& files, const RotatedFiles& rotated);
// The target's name opened for output, in the likeness of the screen being
// read; the target's entry as the rotation found it is what the new file
// replaces at its close, a link included.
OutputChannel& open_output_channel(FileLayer& files, RotatedFiles& rotated, const InputChannel& input);

}  // namespace kelvor

#pragma once

// The backup name of a target, and the rotation that gives the target its
// backup name, replacing an older backup.

#include <functional>
#include <string>
#include <string_view>

#include "files/file_layer.h"
#include "files/names.h"

namespace kelvor {

// Pure text: the backup name of a target name. The part after the last dot
// of the final component becomes BAK: MENU.ANS gives MENU.BAK, and
// as-ini.cp437.ans gives as-ini.cp437.BAK (never as-ini.BAK, which is
// as-ini.ans's).
std::string make_backup_name(const std::string& target_name, const NativeNames& native = {});

// The names of a run once the target has been moved aside. The run shows the
// names; the paths are the entries as they stand on disk, used as they are.
struct RotatedNames {
  std::string input_name;   // the backup's name: the target's with BAK
  std::string output_name;  // the target's name
  std::string input_path;   // where the old content now lives
  std::string output_path;  // the name the new file takes
  // The backup is a second name of the target's own entry, which still
  // stands under the target's name until the new screen replaces it. False
  // where the file system has no hard links: the target was renamed.
  bool target_kept = false;
};

// The screen a file's bytes hold, as the run would convert them: up to the
// first Ctrl-Z, erase pairs dropped, old framing trimmed.
// And whether a file's bytes are a display file made of a given screen,
// which need not give that screen again.
struct ScreenRules {
  std::function<std::string(std::string_view bytes)> screen;
  std::function<bool(std::string_view bytes, std::string_view screen)> display_of;
};

// Removes an old backup and gives the target's entry its backup name as a
// second name (a hard link); where the file system has none, renames the
// target to it. A target that is its own backup raises "File already
// exists" before any change; so does an old backup whose screen is that of
// another file of the folder with the same backup name, and not the
// target's. A backup that is already a second name of the target (left by a
// run that stopped before its end) is kept as it is, and so is one that holds
// the target's own screen (the target is a display file made from it): the
// screen's original is never given away for its own display file; the input
// is then the target itself, which gives the same screen.
// The target is taken as it was found: the rotation looks up only the
// backup's name.
RotatedNames rotate_backup(FileLayer& files, const Target& target, const ScreenRules& screen_of);

}  // namespace kelvor

#pragma once

// A screen whose display file goes to a new file (-n IN OUT, -t DIR): IN is
// opened for reading alone and never changed, no backup is made, and OUT is
// written under a temporary name beside it and renamed over it once
// complete, where the rules of output_rules.h let it be replaced. The
// folder OUT lies in is locked, as the folder of a screen converted in
// place is.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/channel.h"
#include "files/file_layer.h"
#include "files/folder_lock.h"
#include "files/names.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/run.h"

namespace kelvor {

struct Console;

// A display file this command made, by the file's identity: the screen it
// was made of, and the name that screen was met under.
struct MadeFile {
  FileIdentity from;
  FileName named;
};
using MadeFiles = std::unordered_map<FileIdentity, MadeFile, FileIdentityHash>;

// A screen, and where its display file goes.
struct NewFileJob {
  FileName input;
  // -n: the new file's name, as given.
  std::optional<FileName> output;
  // -t: the folder as given, and the folders in it (each as on disk) that
  // the new file goes into under the screen's own name; they are made
  // where missing.
  std::string folder;
  std::vector<std::string> below;
};

// What such a screen needs of the command it is one screen of.
struct NewFileBatch {
  Console& console;
  // The command's look-ups.
  FileSystem& fs;
  const CommandLine& line;
  // The files the run's standard output and error go to.
  const std::vector<StreamFile>& output_files;
  bool several = false;
  // Takes the lock of the folder a name lies in, unless it is held, as the
  // command keeps its lock from one screen to the next.
  std::function<void(FileLayer& files, const FileName& name, LockWaitWatcher* watcher)> lock_folder_of;
  // What the command found of the folder it locked, once it did.
  FolderFacts& folder;
  MadeFiles& made;
  // Asked while a run waits for a folder's lock.
  Process& process;
};

// Whether a look found a regular file one of the run's standard streams
// writes to (`output_files`).
bool is_run_output(const std::vector<StreamFile>& output_files, const OsResult<FileStatus>& found);

// The whole run of one screen, its ending closes included; the record of how
// it ended.
ScreenRecord convert_to_new_file(NewFileBatch& batch, const NewFileJob& job);

// What is wrong with the folder of -t, looked at before any screen: empty
// when it is a folder (a link to one included: the user named it), else
// the message ("Path not found (the folder of -t)").
std::string target_folder_problem(FileSystem& fs, const std::string& folder);

// The name OUT gets in a folder of -t: the folder as given, the folders
// below, the screen's name on disk; joined with the folder's separator.
FileName name_in_folder(const std::string& folder, const std::vector<std::string>& below, std::string_view name,
                        const NativeNames& native);

}  // namespace kelvor

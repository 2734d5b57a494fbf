#pragma once

// What the files of one run need: the file system, the string store that the
// channels' buffers are charged to, the table of open channels, and what is
// known of the folder the screen lies in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "base/string_store.h"
#include "files/channel.h"
#include "files/names.h"
#include "platform/file_system.h"

namespace kelvor {

// What a run knows of the folder its screen lies in: looked at once, when
// its lock is taken, and trusted while the lock is held and the folder's
// path still leads to it (a batch asks that before each screen). Nothing of
// what the folder holds is remembered: each name is asked of the disk.
struct FolderFacts {
  std::string path;    // as found on disk: "." for the current folder, else ending in a separator
  std::string prefix;  // what a name in it is written after: "" for the current folder, else the path
  OsResult<FileStatus> status;  // the folder's own: its identity, owner, bits and sticky bit
  // The run holds the folder's lock: no other run of this program works in
  // it meanwhile, so what stands at the run's own names is a killed run's.
  bool locked = false;
  // Whether a file made new there may start with attributes of its own;
  // asked of the disk the first time it matters.
  std::optional<bool> passes_on_attributes;
};

// Channels still open when this goes are released without writing what they
// buffer.
struct FileLayer {
  FileSystem& fs;
  StringStore& store;
  ChannelTable table;
  // The facts of the screen's folder, where the run has them.
  FolderFacts* folder = nullptr;
};

// The facts of the folder `path` lies in, where the layer has them for that
// folder; else null, and the caller asks the disk.
inline FolderFacts* facts_of_folder(FileLayer& files, std::string_view path) {
  if (files.folder == nullptr) return nullptr;
  return folder_part(path, files.fs.native_names()) == files.folder->prefix ? files.folder : nullptr;
}

// The ending's close: every channel still open is closed once, in the
// table's slot order; an output a failed run left open is dropped, so the screen's name
// keeps what it held. Never throws; returns the errors met.
inline std::vector<RunError> close_every_channel(FileLayer& files) noexcept { return files.table.close_every(); }

}  // namespace kelvor

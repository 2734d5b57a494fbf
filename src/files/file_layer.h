#pragma once

// What the files of one run need: the file system, the string store that the
// channels' buffers are charged to, and the table of open channels.

#include <vector>

#include "base/run_error.h"
#include "base/string_store.h"
#include "files/channel.h"
#include "platform/file_system.h"

namespace kelvor {

// Channels still open when this goes are released without writing what they
// buffer.
struct FileLayer {
  FileSystem& fs;
  StringStore& store;
  ChannelTable table;
};

// The ending's close: every channel still open is closed once, in the
// table's slot order; an output a failed run left open is dropped, so the screen's name
// keeps what it held. Never throws; returns the errors met.
inline std::vector<RunError> close_every_channel(FileLayer& files) noexcept { return files.table.close_every(); }

}  // namespace kelvor

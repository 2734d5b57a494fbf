#pragma once

#include "files/channel_table.h"
#include "platform/file_system.h"
#include "base/string_store.h"

namespace kelvor {

// What the file layer holds for one run.
struct FileLayerState {
  FileSystem& fs;
  StringStore& store;
  ChannelTable table;
};

}  // namespace kelvor

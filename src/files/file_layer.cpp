#include "files/file_layer.h"

#include "files/file_layer_state.h"

namespace kelvor {

FileLayer::FileLayer(FileSystem& fs, StringStore& store) : state_(new FileLayerState{fs, store, {}}) {}

// Open channels are released without writing: writing what they buffer is
// the ending's close_every_channel.
FileLayer::~FileLayer() { delete state_; }

FileNumber lowest_free_file_number(FileLayer& files) { return files.state().table.lowest_free(); }

}  // namespace kelvor

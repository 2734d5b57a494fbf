#pragma once

// What the run sequence uses of the file layer. The layer's own pieces (name
// resolution, the probe, the backup rotation, the channels, the mapping of OS
// failures onto messages) live in their own files beside this one.

#include <string>
#include <vector>

#include "files/file_channel.h"
#include "files/input_channel.h"
#include "files/output_channel.h"
#include "base/run_error.h"
#include "base/string_store.h"

namespace kelvor {

class FileSystem;  // platform/file_system.h
class InputChannel;
class OutputChannel;
struct FileLayerState;

// A name as the run holds it (upper case, shown in messages) and as the user
// typed it (preferred among entries that differ only in letter case).
struct FileName {
  std::string shown;
  std::string typed;
};

enum class ProbeResult { Present, Absent };

// After the rotation: InputName is the backup, OutputName the target's name.
// `shown` is the run's text; rotate_backup puts into `typed` the path as it
// stands on disk, which open_channels uses as it is.
struct RotatedNames {
  FileName input;
  FileName output;
};

// The progress lines the channel steps show; the run forwards them to the
// screens, tests record them.
class ChannelMessages {
 public:
  virtual ~ChannelMessages() = default;
  virtual void show_backup_missing(const std::string& input_name) = 0;
  virtual void show_opening_input(const std::string& input_name) = 0;
  virtual void show_opening_output(const std::string& output_name) = 0;
  virtual void show_closing_file(const std::string& name) = 0;
};

// Owns the channel table for one run. Every failure raises RunError.
class FileLayer {
 public:
  FileLayer(FileSystem& fs, StringStore& store);
  ~FileLayer();
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  FileLayerState& state() { return *state_; }

 private:
  FileLayerState* state_;
};

ProbeResult probe_file(FileLayer& files, const FileName& name);

// The smallest number of 1 or more that no open channel holds.
FileNumber lowest_free_file_number(FileLayer& files);

// Pure text: the backup name of a target name.
std::string make_backup_name(const std::string& target_name);

// Removes an old backup and renames the target to its backup name. A target
// that is its own backup raises "File already exists" before any change.
RotatedNames rotate_backup(FileLayer& files, const FileName& target);

// Probes the backup again; false (after show_backup_missing) when it is
// absent and nothing was opened. Otherwise input channel 1 and output
// channel 2 are open.
bool open_channels(FileLayer& files, ChannelMessages& messages, const RotatedNames& names);

InputChannel& input_channel(FileLayer& files);
OutputChannel& output_channel(FileLayer& files);

// Closes the input, then the output, each after its "Closing " line.
void close_channels(FileLayer& files, ChannelMessages& messages, const RotatedNames& names);

// The ending's close: every channel still open is closed once, in number
// order, writing what it still buffers. Never throws; returns the errors met.
std::vector<RunError> close_every_channel(FileLayer& files) noexcept;

}  // namespace kelvor

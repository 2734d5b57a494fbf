#pragma once

#include <memory>
#include <vector>

#include "files/file_channel.h"
#include "base/run_error.h"

namespace kelvor {

// The open channels of one run, by number.
class ChannelTable {
 public:
  ChannelTable() = default;
  // Releases every channel without writing what it buffers; writing is the
  // ending's close.
  ~ChannelTable() = default;
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;

  // The smallest number of 1 or more that no open channel holds.
  FileNumber lowest_free() const;
  // Takes the channel under its own number, which must be free.
  void place(std::unique_ptr<FileChannel> channel);
  // The open channel of that number, or null.
  FileChannel* at(FileNumber number) const;
  // An open channel on that file, or null.
  FileChannel* holding(const FileIdentity& file) const;
  // The open channel of that type with the lowest number, or null.
  template <typename Channel>
  Channel* first_open() const {
    for (const auto& slot : slots_) {
      if (slot && slot->is_open()) {
        if (auto* found = dynamic_cast<Channel*>(slot.get())) return found;
      }
    }
    return nullptr;
  }
  // Closes every open channel once, in number order, and collects what the
  // closes raised.
  std::vector<RunError> close_every() noexcept;

 private:
  std::vector<std::unique_ptr<FileChannel>> slots_;  // number - 1
};

}  // namespace kelvor

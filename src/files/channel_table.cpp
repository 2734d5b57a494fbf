#include "files/channel_table.h"

#include <exception>
#include <new>

namespace kelvor {

FileNumber ChannelTable::lowest_free() const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i] || !slots_[i]->is_open()) return static_cast<FileNumber>(i + 1);
  }
  return static_cast<FileNumber>(slots_.size() + 1);
}

void ChannelTable::place(std::unique_ptr<FileChannel> channel) {
  auto index = static_cast<std::size_t>(channel->number() - 1);
  if (slots_.size() <= index) slots_.resize(index + 1);
  // A released channel left in the slot is dropped only now, never from
  // inside one of its own calls.
  slots_[index] = std::move(channel);
}

FileChannel* ChannelTable::at(FileNumber number) const {
  if (number < 1 || static_cast<std::size_t>(number) > slots_.size()) return nullptr;
  FileChannel* channel = slots_[static_cast<std::size_t>(number - 1)].get();
  return channel && channel->is_open() ? channel : nullptr;
}

FileChannel* ChannelTable::holding(const FileIdentity& file) const {
  for (const auto& slot : slots_) {
    if (slot && slot->is_open() && slot->identity() == file) return slot.get();
  }
  return nullptr;
}

std::vector<RunError> ChannelTable::close_every() noexcept {
  std::vector<RunError> errors;
  try {
    errors.reserve(slots_.size());
  } catch (...) {
  }
  for (const auto& slot : slots_) {
    if (!slot || !slot->is_open()) continue;
    try {
      slot->close();
    } catch (const RunError& error) {
      if (errors.size() < errors.capacity()) errors.push_back(error);
    } catch (...) {
      // close() raises only RunError; anything else still leaves the
      // channel released and must not stop the ending.
      if (errors.size() < errors.capacity()) errors.emplace_back(ErrorNumber::OutOfMemory);
    }
  }
  return errors;
}

}  // namespace kelvor

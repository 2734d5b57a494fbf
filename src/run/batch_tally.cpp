/*
 * Keeps a batch's running counts and closing line, and a table from 64-bit keys to numbered screen
 * names. Each finished screen goes through add, and count_line later builds the line from what add
 * kept. Keys come from entry_key or file_key; add_name hands out the number that insert stores
 * under a key and find gives back.
 */
#include "run/batch_tally.h"

#include <utility>

#include "base/name_hash.h"

namespace kelvor {
namespace {

// The closing line's width, as the console shows it.
constexpr std::size_t kLine = 79;

constexpr std::string_view kFailedLead = "; failed: ";
constexpr std::string_view kBetweenNames = ", ";

// A 64-bit mix of one number into another (the finaliser of splitmix64).
std::uint64_t mixed(std::uint64_t hash, std::uint64_t value) {
  std::uint64_t z = hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

void BatchTally::add(const ScreenRecord& record) {
  if (!first_) first_ = record.ending;
  if (exit_status(record.ending) != 0) all_succeeded_ = false;
  if (record.ending == Ending::Complete) {
    ++converted_;
  } else if (record.ending == Ending::Skipped) {
    ++skipped_;
  } else {
    ++failed_;
    // The line stops adding names once they no longer fit: the names after
    // that are never shown.
    if (failed_names_.empty() || failed_names_length_ <= kLine) {
      // This length grows just as count_line joins the names, so the name that first passes kLine
      // is still kept. That makes the joined list too long there, and a cut list is never shown as
      // the full one.
      failed_names_length_ += (failed_names_.empty() ? kFailedLead : kBetweenNames).size() + record.name.size();
      failed_names_.push_back(record.name);
    }
  }
}

std::string BatchTally::count_line(std::optional<std::size_t> left) const {
  std::string text = std::to_string(converted_) + (converted_ == 1 ? " screen" : " screens") + " converted";
  if (failed_ > 0) text += ", " + std::to_string(failed_) + " failed";
  if (skipped_ > 0) text += ", " + std::to_string(skipped_) + " skipped";
  if (left) text += ", " + std::to_string(*left) + " left (interrupted)";
  // From here on at least one name is kept, so front() is valid and failed_ - 1 cannot wrap.
  if (failed_ == 0) return text;
  std::string all = std::string(kFailedLead) + failed_names_.front();
  for (std::size_t i = 1; i < failed_names_.size() && all.size() <= kLine; ++i) {
    all += kBetweenNames;
    all += failed_names_[i];
  }
  if (text.size() + all.size() <= kLine) return text + all;
  const std::string first =
      std::string(kFailedLead) + failed_names_.front() + " and " + std::to_string(failed_ - 1) + " more";
  if (failed_ > 1 && text.size() + first.size() <= kLine) return text + first;
  return text;
}

std::uint64_t entry_key(const FileIdentity& folder, std::string_view name) {
  return mixed(mixed(name_hash(name), folder.device), folder.inode);
}

std::uint64_t file_key(const FileIdentity& file) { return mixed(mixed(0x66696c65ull, file.device), file.inode); }

namespace {

std::uint64_t stored(std::uint64_t key) { return key == 0 ? 1 : key; }

}  // namespace

// The slot count must be a power of two, as slot_of masks with it. Keys are inserted anew because
// their place depends on the table's size, and insert counts used_ up again from 0.
void MetEntries::grow(std::size_t slots) {
  std::vector<std::uint64_t> old_keys = std::exchange(keys_, std::vector<std::uint64_t>(slots, 0));
  std::vector<std::uint32_t> old_names = std::exchange(key_names_, std::vector<std::uint32_t>(slots, 0));
  used_ = 0;
  for (std::size_t i = 0; i < old_keys.size(); ++i) {
    if (old_keys[i] != 0) insert(old_keys[i], old_names[i]);
  }
}

void MetEntries::reserve(std::size_t keys, std::size_t names, std::size_t name_bytes) {
  // Three quarters full at most: a look finds its key, or a free slot,
  // within a few.
  std::size_t slots = 16;
  while (3 * slots < 4 * keys) slots *= 2;
  if (slots > keys_.size()) grow(slots);
  name_ends_.reserve(names);
  names_.reserve(name_bytes);
}

std::uint32_t MetEntries::add_name(std::string_view name) {
  names_ += name;
  name_ends_.push_back(static_cast<std::uint32_t>(names_.size()));
  return static_cast<std::uint32_t>(name_ends_.size() - 1);
}

// Needs a table that is not empty; the free quarter insert leaves is what ends the probing.
std::size_t MetEntries::slot_of(std::uint64_t key) const {
  const std::size_t mask = keys_.size() - 1;
  std::size_t at = static_cast<std::size_t>(key) & mask;
  while (keys_[at] != 0 && keys_[at] != key) at = (at + 1) & mask;
  return at;
}

// A caller's flag bit must be cleared from the number first. The view points into names_, so a
// later add_name may invalidate it.
std::string_view MetEntries::name(std::uint32_t number) const {
  const std::uint32_t begin = number == 0 ? 0 : name_ends_[number - 1];
  return std::string_view(names_).substr(begin, name_ends_[number] - begin);
}

std::optional<std::uint32_t> MetEntries::find(std::uint64_t key) const {
  if (keys_.empty()) return std::nullopt;
  const std::size_t at = slot_of(stored(key));
  if (keys_[at] == 0) return std::nullopt;
  return key_names_[at];
}

void MetEntries::insert(std::uint64_t key, std::uint32_t name) {
  // Growing comes before the slot is looked up, since it moves every key. With 16 slots, the 13th
  // key doubles the table (52 > 48).
  if (4 * (used_ + 1) > 3 * keys_.size()) grow(keys_.empty() ? 16 : 2 * keys_.size());
  const std::size_t at = slot_of(stored(key));
  if (keys_[at] != 0) return;
  keys_[at] = stored(key);
  key_names_[at] = name;
  ++used_;
}

}  // namespace kelvor

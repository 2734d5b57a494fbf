#pragma once

// What a batch keeps of the screens it has run, however many they are: the
// counts of its closing line, the failed screens' names only as far as that
// line shows them, and the entries it met, each under a number, so that a
// batch of thousands of screens keeps a few bytes a screen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/channel.h"
#include "run/run.h"

namespace kelvor {

class BatchTally {
 public:
  void add(const ScreenRecord& record);
  std::size_t screens() const { return converted_ + failed_ + skipped_; }
  // Whether every screen so far ended with exit status 0.
  bool all_succeeded() const { return all_succeeded_; }
  // How the first screen ended, once there is one.
  std::optional<Ending> first_ending() const { return first_; }
  // The closing line: the counts (and, after an interrupt, how many screens
  // were not started), then the failed screens' names as far as the line
  // holds them, since their own lines may have scrolled out of the window by
  // then.
  std::string count_line(std::optional<std::size_t> left) const;

 private:
  std::size_t converted_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  bool all_succeeded_ = true;
  std::optional<Ending> first_;
  // The first failed screens' names, while "; failed: " and the names met
  // so far, joined, still fit the line.
  std::vector<std::string> failed_names_;
  std::size_t failed_names_length_ = 0;
};

// A key for an entry of a folder (the folder's identity and the entry's name
// as on disk), and one for a file; the two never meet.
std::uint64_t entry_key(const FileIdentity& folder, std::string_view name);
std::uint64_t file_key(const FileIdentity& file);

// The entries a batch met and the files it made, each under its key, with
// the name of the screen it was met under: in one flat table and one buffer
// of names, where a hash map would spend a node and two strings on each.
// Two keys of 64 bits that are alike would make a later screen a skipped
// mention of an earlier one: never a change to a file.
class MetEntries {
 public:
  // Room for this many keys, names and bytes of names, so the table seldom
  // grows while it is used.
  void reserve(std::size_t keys, std::size_t names, std::size_t name_bytes = 0);
  // A screen's name as it was given, kept once; its number (below 2^31).
  std::uint32_t add_name(std::string_view name);
  std::string_view name(std::uint32_t number) const;
  // The number kept under a key (a name's, and any flag of the caller's in
  // the high bit), or nothing.
  std::optional<std::uint32_t> find(std::uint64_t key) const;
  // The first number a key is met with is the one kept.
  void insert(std::uint64_t key, std::uint32_t number);

 private:
  void grow(std::size_t slots);
  std::size_t slot_of(std::uint64_t key) const;

  // Open addressing in two arrays: a key of 0 marks a free slot (a key that
  // comes out as 0 is kept as 1).
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> key_names_;
  std::size_t used_ = 0;
  std::string names_;
  std::vector<std::uint32_t> name_ends_;
};

}  // namespace kelvor

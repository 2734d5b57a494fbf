#pragma once

// The file system as one run sees it: a name's status and a folder's listing
// are asked of the system once and then answered from memory, kept up to date
// with the changes the run itself makes (creates, deletes, the rename). A
// screen's name is looked up once, but its folders are still looked at by
// several steps (the lock, the target, the backup, the check for planted
// links); and a batch of screens in one folder lists it once for the whole
// command and finds other spellings from the listing's index, where each
// screen would otherwise list the folder again (see bench/run: 300 screens
// in one command).
//
// What another process changes meanwhile is not seen until the run's own
// calls run into it: an open, create or rename still fails as the system
// says. Live for one run, or for a batch of runs in one folder while its lock
// is held throughout.

#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kelvor {

class LookupCache : public FileSystem {
 public:
  explicit LookupCache(FileSystem& real) : real_(real) {}

  NativeNames native_names() override { return real_.native_names(); }
  std::uint32_t caller_id() override { return real_.caller_id(); }
  OsResult<FileHandle> open(const std::string& path, const OpenRequest& request) override;
  OsResult<std::size_t> read(FileHandle handle, void* into, std::size_t bytes) override;
  OsResult<std::size_t> write(FileHandle handle, const void* from, std::size_t bytes) override;
  OsError change_permissions(FileHandle handle, std::uint32_t permissions) override;
  OsError change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) override;
  OsError close(FileHandle handle) override;

  // Remembered, found or missing; other failures are asked again.
  OsResult<FileStatus> status(const std::string& path) override;
  // Always asked of the system: it is the last look before a delete.
  OsResult<FileStatus> entry_status(const std::string& path) override;
  OsResult<FileStatus> handle_status(FileHandle handle) override;

  OsError rename_no_replace(const std::string& from, const std::string& to) override;
  OsError rename_replace(const std::string& from, const std::string& to) override;
  OsError hard_link(const std::string& existing, const std::string& new_name) override;
  OsResult<TemporaryFile> create_temporary(const std::string& folder) override;
  OsResult<std::string> hard_link_temporary(const std::string& existing, const std::string& folder) override;
  OsError copy_extended_attributes(FileHandle from, FileHandle to) override;
  OsError remove(const std::string& path) override;
  OsError check_replaceable(const std::string& path) override { return real_.check_replaceable(path); }
  // Remembered, failures included.
  OsResult<std::vector<std::string>> list_directory(const std::string& path) override;
  // From the remembered listing's index: a lookup costs the same however
  // many entries the folder has.
  OsResult<std::vector<std::string>> entries_spelt_like(const std::string& path, std::string_view name) override;
  OsResult<std::vector<std::string>> entries_beginning_like(const std::string& path, std::string_view prefix) override;

  OsResult<FileHandle> lock_folder(const std::string& folder, int wait_ms) override;
  void unlock_folder(FileHandle lock) override;

  // Everything remembered goes: the next lookups ask the system again. For a
  // caller that no longer holds off other runs, or that met a failure.
  void forget() {
    statuses_.clear();
    listings_.clear();
  }

 private:
  // The entry `path` names appeared or went: the listing of its folder, if
  // one is remembered, follows.
  void entry_added(const std::string& path);
  void entry_removed(const std::string& path);
  // A handle's file changed (length, bits, owner); which name it has is not
  // known here, so no status is trusted any more.
  void files_changed() { statuses_.clear(); }
  // A successful rename of either kind, as the listings and statuses see it.
  void renamed(const std::string& from, const std::string& to, OsError error);

  // A folder's entries, and the same by their names upper-cased (a to z).
  struct Listing {
    OsError error = 0;
    std::unordered_set<std::string> entries;
    std::multimap<std::string, std::string> by_folded;
  };
  Listing& listing_of(const std::string& path);

  FileSystem& real_;
  std::map<std::string, OsResult<FileStatus>> statuses_;
  std::map<std::string, Listing> listings_;
};

}  // namespace kelvor

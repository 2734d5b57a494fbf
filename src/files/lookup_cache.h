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
// A name that a folder's remembered listing lacks is missing without asking
// (on a system that finds names as spelt): a run looks up a backup that is
// not there yet on every screen. A write or a change of bits or owner
// through a handle forgets only the statuses of that handle's file, once its
// status was asked through the handle.
//
// What another process changes meanwhile is not seen until the run's own
// calls run into it: an open, create, link or rename still fails as the
// system says. Live for one run, or for a batch of runs in one folder while
// its lock is held throughout.

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "files/channel.h"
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
  OsError set_modification_time(FileHandle handle, std::int64_t modified) override;
  OsError close(FileHandle handle) override;

  // Remembered, found or missing; other failures are asked again. Missing
  // without asking where a remembered listing of its folder lacks the name.
  // Asked as the entry's status, and the file's only where the entry is a
  // link.
  OsResult<FileStatus> status(const std::string& path) override;
  // Asked of the system, as the last look before a delete or a replace
  // (right after a status asked of the system for the same name, with no
  // other call on the disk in between, that answer is the same look);
  // only an entry its folder's remembered listing lacks, at a name the run
  // has not taken away itself, is missing without asking. Nothing is ever
  // deleted or replaced on that answer: what the run makes there (a second
  // name, a new file) fails where an entry appeared after all.
  OsResult<FileStatus> entry_status(const std::string& path) override;
  // Asked of the system; the handle's file is known from then on, so that
  // changes through the handle forget only what was known of that file.
  OsResult<FileStatus> handle_status(FileHandle handle) override;

  OsError rename_no_replace(const std::string& from, const std::string& to) override;
  OsError rename_replace(const std::string& from, const std::string& to) override;
  OsError hard_link(const std::string& existing, const std::string& new_name) override;
  OsResult<TemporaryFile> create_temporary(const std::string& folder) override;
  OsError copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) override;
  // Asked once per folder.
  bool passes_on_attributes(const std::string& folder) override;
  OsResult<std::string> hard_link_temporary(const std::string& existing, const std::string& folder) override;
  OsError remove(const std::string& path) override;
  // The folder made (or found there) is an entry of its folder's listing.
  OsError make_folder(const std::string& path) override;
  OsError check_replaceable(const std::string& path) override { return system().check_replaceable(path); }
  OsError check_opens(const std::string& path) override { return system().check_opens(path); }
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
    handles_.clear();
    changed_at_.clear();
    passing_on_.clear();
    vacated_.clear();
  }

 private:
  // The entry `path` names appeared or went: the listing of its folder, if
  // one is remembered, follows.
  void entry_added(const std::string& path);
  void entry_removed(const std::string& path);
  // A handle's file changed (length, bits, owner): every status of that
  // file learnt before is no longer trusted. Where the handle's file is not
  // known, which names lead to it is not known either, and no status is
  // trusted any more.
  void file_changed(FileHandle handle);
  // A status remembered and still trusted, or null.
  const OsResult<FileStatus>* remembered(const std::string& path);
  void remember(const std::string& path, const OsResult<FileStatus>& status);
  // Whether the remembered listing of the path's folder shows that no entry
  // of that name (in any ASCII letter case) is there.
  bool listed_as_missing(const std::string& path);
  // A successful rename of either kind, as the listings and statuses see it.
  void renamed(const std::string& from, const std::string& to, OsError error);

  // A folder's index holds each entry once, under a key that folds a to z:
  // the spellings that differ only in letter case share one bucket, so that
  // "is any spelling of this name there?" is a single lookup of a view of
  // the path asked for, with no copy made. Not noexcept: the set then keeps
  // each entry's hash, so that a lookup never hashes the entries it passes.
  struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return spelt_alike(a, b); }
  };
  using FoldedIndex = std::unordered_multiset<std::string, FoldedHash, FoldedEqual>;

  // A folder's entries: as listed, scanned for the first lookups (a run of
  // one screen makes a few), then in the index once the folder is looked at
  // often (a batch).
  struct Listing {
    OsError error = 0;
    std::vector<std::string> names;
    int scans = 0;
    bool indexed = false;
    FoldedIndex entries;
  };
  Listing& listing_of(const std::string& path);
  // The listing, its index built if this lookup is one too many for scans.
  const Listing& indexed_if_asked_often(Listing& listing);

  // A status, and the count of changes made when it was learnt.
  struct Known {
    OsResult<FileStatus> status;
    std::uint64_t learnt = 0;
  };

  // Every call that reaches the system goes through here, and is counted.
  FileSystem& system() {
    ++calls_;
    return real_;
  }

  FileSystem& real_;
  std::uint64_t calls_ = 0;
  // The entry's status a status call just asked of the system, and the
  // count of calls then.
  struct LastEntry {
    std::string path;
    OsResult<FileStatus> entry;
    std::uint64_t at = 0;
  };
  std::optional<LastEntry> last_entry_;
  std::unordered_map<std::string, Known> statuses_;
  // Changes through handles so far, and for each file changed (device,
  // inode) the count at its last change: a status of that file learnt
  // before is not trusted.
  std::uint64_t changes_ = 0;
  // Asked on every status remembered: a hash, where a tree would walk a
  // path of nodes that the system's calls in between have left cold.
  std::unordered_map<FileIdentity, std::uint64_t, FileIdentityHash> changed_at_;
  // Folders whose passing on of attributes was asked, and the answer.
  std::map<std::string, bool, std::less<>> passing_on_;
  // Names the run removed or renamed away: a rename over one of them is
  // looked at on the disk, whatever the listing says.
  std::unordered_set<std::string> vacated_;
  std::map<std::string, Listing, std::less<>> listings_;
  // The files behind open handles whose status was asked through them.
  std::unordered_map<FileHandle, FileStatus> handles_;
};

}  // namespace kelvor

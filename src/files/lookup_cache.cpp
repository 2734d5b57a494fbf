#include "files/lookup_cache.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"

namespace kelvor {
namespace {

// One key per folder however it is written: "ART/" and "ART" alike, "" and
// "./" as ".".
// Views into the path: looked up on every status, with no copy made.
std::string_view folder_key(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty() || folder == "./") return ".";
  return folder;
}

// The folder of a path the file layer uses ("/"-separated), and its last
// component.
std::string_view folder_of(std::string_view path) {
  const std::size_t cut = path.find_last_of('/');
  return folder_key(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1));
}

std::string_view entry_of(std::string_view path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

OsResult<FileStatus> missing() { return {{}, ENOENT}; }

}  // namespace

// FNV-1a over the bytes with a to z upper-cased, as spelt_alike compares.
std::size_t LookupCache::FoldedHash::operator()(std::string_view text) const {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(upper_case(c));
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash);
}

OsResult<FileHandle> LookupCache::open(const std::string& path, const OpenRequest& request) {
  OsResult<FileHandle> opened = system().open(path, request);
  if (opened.ok()) handles_.erase(opened.value);  // a number closed elsewhere, given out again
  const OsResult<FileStatus>* known = remembered(path);
  // What the open learnt overrides a status remembered as missing.
  if (known != nullptr && (request.create_new || !opened.ok() || !known->ok())) statuses_.erase(path);
  // An open that succeeded, or a create that found the name taken, has
  // learnt that the name exists as spelt.
  if (opened.ok() || (request.create_new && opened.error == EEXIST)) entry_added(path);
  return opened;
}

OsResult<std::size_t> LookupCache::read(FileHandle handle, void* into, std::size_t bytes) {
  return system().read(handle, into, bytes);
}

OsResult<std::size_t> LookupCache::write(FileHandle handle, const void* from, std::size_t bytes) {
  file_changed(handle);
  return system().write(handle, from, bytes);
}

OsError LookupCache::change_permissions(FileHandle handle, std::uint32_t permissions) {
  file_changed(handle);
  return system().change_permissions(handle, permissions);
}

OsError LookupCache::change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) {
  file_changed(handle);
  return system().change_owner(handle, owner, group);
}

OsError LookupCache::set_modification_time(FileHandle handle, std::int64_t modified) {
  file_changed(handle);
  return system().set_modification_time(handle, modified);
}

OsError LookupCache::close(FileHandle handle) {
  // The number may stand for another file once it is closed.
  handles_.erase(handle);
  return system().close(handle);
}

void LookupCache::file_changed(FileHandle handle) {
  auto known = handles_.find(handle);
  if (known == handles_.end()) {
    statuses_.clear();
    return;
  }
  changed_at_[identity_of(known->second)] = ++changes_;
}

const OsResult<FileStatus>* LookupCache::remembered(const std::string& path) {
  auto known = statuses_.find(path);
  if (known == statuses_.end()) return nullptr;
  const OsResult<FileStatus>& status = known->second.status;
  if (status.ok()) {
    auto changed = changed_at_.find(identity_of(status.value));
    if (changed != changed_at_.end() && changed->second > known->second.learnt) {
      statuses_.erase(known);
      return nullptr;
    }
  }
  return &status;
}

void LookupCache::remember(const std::string& path, const OsResult<FileStatus>& status) {
  statuses_.insert_or_assign(path, Known{status, changes_});
}

bool LookupCache::listed_as_missing(const std::string& path) {
  // Where the system finds a name in other letter case, under a short name
  // or without its trailing dots, a listing cannot say that it is missing.
  const NativeNames native = real_.native_names();
  if (native.case_folded || native.drive_prefixes || native.backslash_separates) return false;
  const std::string_view name = entry_of(path);
  if (name.empty() || name == "." || name == "..") return false;
  // A name outside ASCII might be found in another normal form or letter
  // case that the index does not fold.
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  auto known = listings_.find(folder_of(path));
  if (known == listings_.end() || known->second.error != 0) return false;
  const Listing& listing = indexed_if_asked_often(known->second);
  if (listing.indexed) return !listing.entries.contains(name);
  return std::none_of(listing.names.begin(), listing.names.end(),
                      [&](const std::string& entry) { return spelt_alike(entry, name); });
}

OsResult<FileStatus> LookupCache::status(const std::string& path) {
  if (const OsResult<FileStatus>* known = remembered(path)) return *known;
  if (listed_as_missing(path)) {
    remember(path, missing());
    return missing();
  }
  // The entry first: where it is no link, its status is the file's, and
  // the look that usually follows at once (is a link planted there?) has
  // its answer.
  OsResult<FileStatus> found = system().entry_status(path);
  if (found.ok() && found.value.kind == FileKind::SymbolicLink) {
    found = system().status(path);
  } else {
    last_entry_ = LastEntry{path, found, calls_};
  }
  if (found.ok() || found.error == ENOENT) remember(path, found);
  return found;
}

OsResult<FileStatus> LookupCache::entry_status(const std::string& path) {
  // The system's answer to the same look, with no call on the disk since.
  if (last_entry_ && last_entry_->at == calls_ && last_entry_->path == path) {
    const OsResult<FileStatus> entry = last_entry_->entry;
    last_entry_.reset();
    return entry;
  }
  if (listed_as_missing(path) && vacated_.count(path) == 0) return missing();
  return system().entry_status(path);
}

OsResult<FileStatus> LookupCache::handle_status(FileHandle handle) {
  OsResult<FileStatus> found = system().handle_status(handle);
  if (found.ok()) {
    handles_[handle] = found.value;
  } else {
    handles_.erase(handle);
  }
  return found;
}

OsError LookupCache::rename_no_replace(const std::string& from, const std::string& to) {
  OsError error = system().rename_no_replace(from, to);
  renamed(from, to, error);
  return error;
}

OsError LookupCache::rename_replace(const std::string& from, const std::string& to) {
  OsError error = system().rename_replace(from, to);
  renamed(from, to, error);
  return error;
}

void LookupCache::renamed(const std::string& from, const std::string& to, OsError error) {
  const OsResult<FileStatus>* moved = remembered(from);
  // A link moved to another folder may point elsewhere from there; within
  // one folder the new name leads where the old one did.
  const bool keep = error == 0 && moved != nullptr && moved->ok() && folder_of(from) == folder_of(to);
  const Known there = keep ? statuses_[from] : Known{};
  statuses_.erase(to);
  if (error != 0) {
    statuses_.erase(from);
    return;
  }
  // Assigned in place: a batch renames its temporary name away on every
  // screen.
  remember(from, missing());
  if (keep) statuses_.insert_or_assign(to, there);
  entry_removed(from);
  entry_added(to);
}

OsError LookupCache::hard_link(const std::string& existing, const std::string& new_name) {
  OsError error = system().hard_link(existing, new_name);
  if (error == 0 || error == EEXIST) entry_added(new_name);
  // Within one folder the second name leads where the first one does; the
  // status remembered for it (missing, as a batch finds each backup name
  // before its link) is replaced in place.
  const OsResult<FileStatus>* known = remembered(existing);
  if (error == 0 && known != nullptr && known->ok() && folder_of(existing) == folder_of(new_name)) {
    const Known linked = statuses_[existing];
    statuses_.insert_or_assign(new_name, linked);
  } else {
    statuses_.erase(new_name);
  }
  return error;
}

OsResult<TemporaryFile> LookupCache::create_temporary(const std::string& folder) {
  OsResult<TemporaryFile> created = system().create_temporary(folder);
  if (created.ok()) {
    handles_.erase(created.value.handle);
    statuses_.erase(created.value.path);
    entry_added(created.value.path);
  }
  return created;
}

OsResult<std::string> LookupCache::hard_link_temporary(const std::string& existing, const std::string& folder) {
  OsResult<std::string> made = system().hard_link_temporary(existing, folder);
  if (!made.ok()) return made;
  statuses_.erase(made.value);
  entry_added(made.value);
  // The second name leads where the first one does.
  const OsResult<FileStatus>* known = remembered(existing);
  if (known != nullptr && known->ok() && folder_of(existing) == folder_of(made.value)) {
    statuses_[made.value] = statuses_[existing];
  }
  return made;
}

OsError LookupCache::copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) {
  // An access control list set on a file changes its group bits.
  file_changed(to);
  return system().copy_extended_attributes(from, to, to_holds_none);
}

bool LookupCache::passes_on_attributes(const std::string& folder) {
  const std::string_view key = folder_key(folder);
  if (auto known = passing_on_.find(key); known != passing_on_.end()) return known->second;
  return passing_on_[std::string(key)] = system().passes_on_attributes(folder);
}

OsError LookupCache::make_folder(const std::string& path) {
  OsError error = system().make_folder(path);
  statuses_.erase(path);
  if (error == 0 || error == EEXIST) entry_added(path);
  return error;
}

OsError LookupCache::remove(const std::string& path) {
  OsError error = system().remove(path);
  statuses_.erase(path);
  if (error == 0) {
    remember(path, missing());
    entry_removed(path);
  }
  return error;
}

// Scans answer a folder's first lookups; once it has been looked at this
// often, the index is built and answers the rest.
constexpr int kScansBeforeIndex = 8;

const LookupCache::Listing& LookupCache::indexed_if_asked_often(Listing& listing) {
  if (listing.indexed || ++listing.scans <= kScansBeforeIndex) return listing;
  listing.entries.reserve(listing.names.size() * 2);
  for (std::string& entry : listing.names) listing.entries.insert(std::move(entry));
  listing.names.clear();
  listing.names.shrink_to_fit();
  listing.indexed = true;
  return listing;
}

OsResult<std::vector<std::string>> LookupCache::entries_beginning_like(const std::string& path,
                                                                     std::string_view prefix) {
  // Asked seldom (before an old backup is replaced): a scan of either form.
  const Listing& listing = indexed_if_asked_often(listing_of(path));
  OsResult<std::vector<std::string>> found{{}, listing.error};
  const auto take = [&](const std::string& entry) {
    if (entry.size() >= prefix.size() && spelt_alike(std::string_view(entry).substr(0, prefix.size()), prefix)) {
      found.value.push_back(entry);
    }
  };
  if (listing.indexed) {
    std::for_each(listing.entries.begin(), listing.entries.end(), take);
  } else {
    std::for_each(listing.names.begin(), listing.names.end(), take);
  }
  return found;
}

LookupCache::Listing& LookupCache::listing_of(const std::string& path) {
  const std::string_view key = folder_key(path);
  if (auto known = listings_.find(key); known != listings_.end()) return known->second;
  OsResult<std::vector<std::string>> listed = system().list_directory(path);
  Listing& listing = listings_[std::string(key)];
  listing.error = listed.error;
  listing.names = std::move(listed.value);
  return listing;
}

OsResult<std::vector<std::string>> LookupCache::list_directory(const std::string& path) {
  const Listing& listing = listing_of(path);
  if (!listing.indexed) return {listing.names, listing.error};
  return {std::vector<std::string>(listing.entries.begin(), listing.entries.end()), listing.error};
}

OsResult<std::vector<std::string>> LookupCache::entries_spelt_like(const std::string& path, std::string_view name) {
  const Listing& listing = indexed_if_asked_often(listing_of(path));
  OsResult<std::vector<std::string>> found{{}, listing.error};
  if (!listing.indexed) {
    for (const std::string& entry : listing.names) {
      if (spelt_alike(entry, name)) found.value.push_back(entry);
    }
    return found;
  }
  const auto [from, to] = listing.entries.equal_range(name);
  for (auto it = from; it != to; ++it) found.value.push_back(*it);
  return found;
}

OsResult<FileHandle> LookupCache::lock_folder(const std::string& folder, int wait_ms) {
  OsResult<FileHandle> lock = system().lock_folder(folder, wait_ms);
  if (lock.ok()) handles_.erase(lock.value);
  return lock;
}

void LookupCache::unlock_folder(FileHandle lock) {
  handles_.erase(lock);
  system().unlock_folder(lock);
}

void LookupCache::entry_added(const std::string& path) {
  vacated_.erase(path);
  auto known = listings_.find(folder_of(path));
  if (known == listings_.end() || known->second.error != 0) return;
  Listing& listing = known->second;
  const std::string_view name = entry_of(path);
  if (!listing.indexed) {
    if (std::find(listing.names.begin(), listing.names.end(), name) == listing.names.end()) {
      listing.names.emplace_back(name);
    }
    return;
  }
  const auto [from, to] = listing.entries.equal_range(name);
  if (std::find(from, to, name) == to) listing.entries.emplace(name);
}

void LookupCache::entry_removed(const std::string& path) {
  vacated_.insert(path);
  auto known = listings_.find(folder_of(path));
  if (known == listings_.end() || known->second.error != 0) return;
  Listing& listing = known->second;
  const std::string_view name = entry_of(path);
  if (!listing.indexed) {
    std::erase(listing.names, name);
    return;
  }
  const auto [from, to] = listing.entries.equal_range(name);
  const auto entry = std::find(from, to, name);
  if (entry != to) listing.entries.erase(entry);
}

}  // namespace kelvor

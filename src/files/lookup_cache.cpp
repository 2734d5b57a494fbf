#include "files/lookup_cache.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"

namespace kelvor {
namespace {

// One key per folder however it is written: "ART/" and "ART" alike, "" and
// "./" as ".".
std::string folder_key(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder == "./") return ".";
  return folder;
}

// The folder of a path the file layer uses ("/"-separated), and its last
// component.
std::string folder_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return folder_key(cut == std::string::npos ? std::string() : path.substr(0, cut + 1));
}

std::string entry_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

OsResult<FileStatus> missing() { return {{}, ENOENT}; }

// The key of the index: a to z upper-cased, as spelt_alike compares.
std::string folded(std::string_view name) { return upper_case(name); }

}  // namespace

OsResult<FileHandle> LookupCache::open(const std::string& path, const OpenRequest& request) {
  OsResult<FileHandle> opened = real_.open(path, request);
  auto known = statuses_.find(path);
  // What the open learnt overrides a status remembered as missing.
  if (known != statuses_.end() && (request.create_new || !opened.ok() || !known->second.ok())) statuses_.erase(known);
  // An open that succeeded, or a create that found the name taken, has
  // learnt that the name exists as spelt.
  if (opened.ok() || (request.create_new && opened.error == EEXIST)) entry_added(path);
  return opened;
}

OsResult<std::size_t> LookupCache::read(FileHandle handle, void* into, std::size_t bytes) {
  return real_.read(handle, into, bytes);
}

OsResult<std::size_t> LookupCache::write(FileHandle handle, const void* from, std::size_t bytes) {
  files_changed();
  return real_.write(handle, from, bytes);
}

OsError LookupCache::change_permissions(FileHandle handle, std::uint32_t permissions) {
  files_changed();
  return real_.change_permissions(handle, permissions);
}

OsError LookupCache::change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) {
  files_changed();
  return real_.change_owner(handle, owner, group);
}

OsError LookupCache::close(FileHandle handle) { return real_.close(handle); }

OsResult<FileStatus> LookupCache::status(const std::string& path) {
  if (auto known = statuses_.find(path); known != statuses_.end()) return known->second;
  OsResult<FileStatus> found = real_.status(path);
  if (found.ok() || found.error == ENOENT) statuses_[path] = found;
  return found;
}

OsResult<FileStatus> LookupCache::entry_status(const std::string& path) { return real_.entry_status(path); }

OsResult<FileStatus> LookupCache::handle_status(FileHandle handle) { return real_.handle_status(handle); }

OsError LookupCache::rename_no_replace(const std::string& from, const std::string& to) {
  OsError error = real_.rename_no_replace(from, to);
  renamed(from, to, error);
  return error;
}

OsError LookupCache::rename_replace(const std::string& from, const std::string& to) {
  OsError error = real_.rename_replace(from, to);
  renamed(from, to, error);
  return error;
}

void LookupCache::renamed(const std::string& from, const std::string& to, OsError error) {
  auto moved = statuses_.find(from);
  // A link moved to another folder may point elsewhere from there; within
  // one folder the new name leads where the old one did.
  const bool keep = error == 0 && moved != statuses_.end() && moved->second.ok() && folder_of(from) == folder_of(to);
  OsResult<FileStatus> status_there = keep ? moved->second : OsResult<FileStatus>{};
  statuses_.erase(from);
  statuses_.erase(to);
  if (error != 0) return;
  statuses_[from] = missing();
  if (keep) statuses_[to] = status_there;
  entry_removed(from);
  entry_added(to);
}

OsError LookupCache::hard_link(const std::string& existing, const std::string& new_name) {
  OsError error = real_.hard_link(existing, new_name);
  statuses_.erase(new_name);
  if (error == 0 || error == EEXIST) entry_added(new_name);
  // Within one folder the second name leads where the first one does.
  auto known = statuses_.find(existing);
  if (error == 0 && known != statuses_.end() && known->second.ok() && folder_of(existing) == folder_of(new_name)) {
    statuses_[new_name] = known->second;
  }
  return error;
}

OsResult<TemporaryFile> LookupCache::create_temporary(const std::string& folder) {
  OsResult<TemporaryFile> created = real_.create_temporary(folder);
  if (created.ok()) {
    statuses_.erase(created.value.path);
    entry_added(created.value.path);
  }
  return created;
}

OsResult<std::string> LookupCache::hard_link_temporary(const std::string& existing, const std::string& folder) {
  OsResult<std::string> made = real_.hard_link_temporary(existing, folder);
  if (!made.ok()) return made;
  statuses_.erase(made.value);
  entry_added(made.value);
  // The second name leads where the first one does.
  auto known = statuses_.find(existing);
  if (known != statuses_.end() && known->second.ok() && folder_of(existing) == folder_of(made.value)) {
    statuses_[made.value] = known->second;
  }
  return made;
}

OsError LookupCache::copy_extended_attributes(FileHandle from, FileHandle to) {
  files_changed();
  return real_.copy_extended_attributes(from, to);
}

OsError LookupCache::remove(const std::string& path) {
  OsError error = real_.remove(path);
  statuses_.erase(path);
  if (error == 0) {
    statuses_[path] = missing();
    entry_removed(path);
  }
  return error;
}

OsResult<std::vector<std::string>> LookupCache::entries_beginning_like(const std::string& path,
                                                                     std::string_view prefix) {
  const Listing& listing = listing_of(path);
  OsResult<std::vector<std::string>> found{{}, listing.error};
  const std::string key = folded(prefix);
  for (auto it = listing.by_folded.lower_bound(key); it != listing.by_folded.end(); ++it) {
    if (it->first.compare(0, key.size(), key) != 0) break;
    found.value.push_back(it->second);
  }
  return found;
}

LookupCache::Listing& LookupCache::listing_of(const std::string& path) {
  const std::string key = folder_key(path);
  if (auto known = listings_.find(key); known != listings_.end()) return known->second;
  OsResult<std::vector<std::string>> listed = real_.list_directory(path);
  Listing& listing = listings_[key];
  listing.error = listed.error;
  for (std::string& entry : listed.value) {
    listing.by_folded.emplace(folded(entry), entry);
    listing.entries.insert(std::move(entry));
  }
  return listing;
}

OsResult<std::vector<std::string>> LookupCache::list_directory(const std::string& path) {
  const Listing& listing = listing_of(path);
  return {std::vector<std::string>(listing.entries.begin(), listing.entries.end()), listing.error};
}

OsResult<std::vector<std::string>> LookupCache::entries_spelt_like(const std::string& path, std::string_view name) {
  const Listing& listing = listing_of(path);
  OsResult<std::vector<std::string>> found{{}, listing.error};
  const auto [from, to] = listing.by_folded.equal_range(folded(name));
  for (auto it = from; it != to; ++it) found.value.push_back(it->second);
  return found;
}

OsResult<FileHandle> LookupCache::lock_folder(const std::string& folder, int wait_ms) {
  return real_.lock_folder(folder, wait_ms);
}

void LookupCache::unlock_folder(FileHandle lock) { real_.unlock_folder(lock); }

void LookupCache::entry_added(const std::string& path) {
  auto known = listings_.find(folder_of(path));
  if (known == listings_.end() || known->second.error != 0) return;
  Listing& listing = known->second;
  std::string name = entry_of(path);
  if (listing.entries.count(name) != 0) return;
  listing.by_folded.emplace(folded(name), name);
  listing.entries.insert(std::move(name));
}

void LookupCache::entry_removed(const std::string& path) {
  auto known = listings_.find(folder_of(path));
  if (known == listings_.end() || known->second.error != 0) return;
  Listing& listing = known->second;
  const std::string name = entry_of(path);
  if (listing.entries.erase(name) == 0) return;
  const auto [from, to] = listing.by_folded.equal_range(folded(name));
  for (auto it = from; it != to; ++it) {
    if (it->second == name) {
      listing.by_folded.erase(it);
      break;
    }
  }
}

}  // namespace kelvor

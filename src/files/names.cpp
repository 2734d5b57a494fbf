#include "files/names.h"

#include <array>
#include <cerrno>

#include "base/ascii.h"
#include "files/error_map.h"

namespace kelvor {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool has_drive_prefix(std::string_view name) { return name.size() >= 2 && is_letter(name[0]) && name[1] == ':'; }
// \\.\ or \\?\ (`mark` is the dot or the question mark), either separator.
bool is_device_namespace(std::string_view name, char mark, const NativeNames& native) {
  return name.size() >= 4 && is_separator(name[0], native) && is_separator(name[1], native) && name[2] == mark &&
         is_separator(name[3], native);
}

bool is_device_name(std::string_view name) {
  static constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                  "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  for (std::string_view device : kDevices) {
    if (same_letters(name.substr(0, 4), device)) return true;
  }
  return false;
}

bool is_refused_character(unsigned char c) {
  // Every byte of every name is checked: a table, not a search.
  static constexpr auto kRefused = [] {
    std::array<bool, 256> refused{};
    for (std::size_t control = 0; control < 32; ++control) refused[control] = true;
    for (char bad : std::string_view("\"+,:;<=>[]|")) refused[static_cast<unsigned char>(bad)] = true;
    return refused;
  }();
  return kRefused[c];
}

std::vector<std::string> split_components(std::string_view text, const NativeNames& native) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (is_separator(c, native)) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

}  // namespace

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_case(a[i]) != upper_case(b[i])) return false;
  }
  return true;
}

void check_name_rules(std::string_view name, const NativeNames& native) {
  if (is_device_name(name)) throw RunError(ErrorNumber::DeviceUnavailable);
  // Where the system has no drives, any drive prefix names one that does not
  // exist.
  if (!native.drive_prefixes && has_drive_prefix(name)) throw RunError(ErrorNumber::DeviceUnavailable);
  if (name.empty()) throw RunError(ErrorNumber::BadFileName);
  std::string_view checked = name;
  if (native.drive_prefixes) {
    // \\.\ names a device, whatever follows; \\?\ hands the rest to the
    // system as it stands, a drive included.
    if (is_device_namespace(name, '.', native)) throw RunError(ErrorNumber::DeviceUnavailable);
    if (is_device_namespace(name, '?', native)) checked.remove_prefix(4);
    if (has_drive_prefix(checked)) checked.remove_prefix(2);  // its colon is no stray one
  }
  for (char c : checked) {
    if (is_refused_character(static_cast<unsigned char>(c))) throw RunError(ErrorNumber::BadFileName);
  }
  // Where programs expand patterns no name can hold one; elsewhere "*" and
  // "?" are characters a name may have.
  if (native.program_expands_wildcards && final_component(name, native).find_first_of("*?") != std::string_view::npos) {
    throw RunError(ErrorNumber::BadFileName);
  }
}

bool is_own_file_name(std::string_view name, const NativeNames& native) {
  std::string_view last = final_component(name, native);
  if (native.trailing_dots_dropped) {
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.remove_suffix(1);
  }
  if (native.lock_file_name != nullptr && same_letters(last, native.lock_file_name)) return true;
  std::string folded(last);
  for (char& c : folded) c = lower_case(c);
  return is_temporary_name(folded);
}

const std::string& lookup_text(const FileName& name) { return name.typed.empty() ? name.shown : name.typed; }

std::string_view final_component(std::string_view name, const NativeNames& native) {
  // Asked many times a screen: one pass from the end, no search for a set.
  std::size_t cut = name.size();
  while (cut > 0 && !is_separator(name[cut - 1], native)) --cut;
  return name.substr(cut);
}

std::string_view folder_part(std::string_view name, const NativeNames& native) {
  return name.substr(0, name.size() - final_component(name, native).size());
}

bool is_separator(char c, const NativeNames& native) { return c == '/' || (c == '\\' && native.backslash_separates); }

bool ends_before_entry(std::string_view folder, const NativeNames& native) {
  return !folder.empty() && (is_separator(folder.back(), native) || folder.back() == ':');
}

std::string folder_prefix(std::string_view folder, const NativeNames& native) {
  if (folder.empty() || folder == ".") return {};
  std::string prefix(folder);
  if (!ends_before_entry(folder, native)) prefix += '/';
  return prefix;
}

std::optional<std::string> find_case_insensitive(FileSystem& fs, const std::string& folder,
                                                 std::string_view component) {
  OsResult<std::vector<std::string>> listing = fs.entries_spelt_like(folder.empty() ? "." : folder, component);
  // An unreadable folder holds no other spelling we could find; the name
  // then stands as given and its open reports what is wrong.
  std::optional<std::string> best;
  for (const std::string& entry : listing.value) {
    if (!same_letters(entry, component)) continue;
    if (entry == component) return entry;
    if (!best || entry < *best) best = entry;
  }
  return best;
}

Target look_up_target(FileSystem& fs, const FileName& name) {
  return {name, resolve_name(fs, lookup_text(name), LastComponent::FoldCase)};
}

void follow_if_link(FileSystem& fs, FoundEntry& found) {
  found.status = found.entry.ok() && found.entry.value.kind == FileKind::SymbolicLink ? fs.status(found.path)
                                                                                       : found.entry;
}

FoundEntry look_at_entry(FileSystem& fs, const std::string& path) {
  FoundEntry found{path, fs.entry_status(path), {}};
  follow_if_link(fs, found);
  return found;
}

FoundEntry find_in_folder(FileSystem& fs, const std::string& prefix, const std::string& part) {
  FoundEntry found{prefix + part, fs.entry_status(prefix + part), {}};
  const std::string on_disk = found.entry.ok() ? found.entry.value.disk_name : std::string();
  std::optional<std::string> other;
  if (found.entry.error == ENOENT) {
    other = find_case_insensitive(fs, prefix, part);
  } else if (!on_disk.empty() && on_disk != part) {
    // The system reached an entry of another name: another letter case
    // (any letters, not only ASCII), a short 8.3 name, trailing dots or
    // blanks it drops. The rules apply to the name on disk, and the file
    // keeps it. A folder with case-sensitive names may hold the exact
    // spelling as well: the rules of a system that never folds case then
    // hold (that one first, else the first in byte order), and the other
    // spellings are never touched.
    other = find_case_insensitive(fs, prefix, part);
    if (!other) other = on_disk;
  }
  if (other) {
    found.path = prefix + *other;
    found.entry = fs.entry_status(found.path);
  }
  follow_if_link(fs, found);
  return found;
}

Target look_up_in_folder(FileSystem& fs, const std::string& prefix, const FileName& name) {
  const std::string& text = lookup_text(name);
  const NativeNames native = fs.native_names();
  std::string_view last = final_component(text, native);
  // "C:NAME": the drive is the folder, not a part of the name.
  if (last.size() == text.size() && native.drive_prefixes && has_drive_prefix(last)) last.remove_prefix(2);
  const std::string part(last);
  if (part.empty() || part == "." || part == "..") return look_up_target(fs, name);
  FoundEntry found = find_in_folder(fs, prefix, part);
  Target target{name, {std::move(found.path), std::move(found.status)}};
  target.entry = std::move(found.entry);
  return target;
}

namespace {

bool starts_with_two_separators(std::string_view name, const NativeNames& native) {
  return native.drive_prefixes && name.size() >= 2 && is_separator(name[0], native) && is_separator(name[1], native);
}

// A drive is the first folder of a name on it: one that is not there is a
// missing folder, whatever the system answers for the name itself.
void check_drive(FileSystem& fs, const std::string& root) {
  const OsResult<FileStatus> found = fs.status(root);
  if (found.error == ENOENT || found.error == ENOTDIR) raise_os_error(FileOperation::ResolveFolder, found.error);
}

// A network share or a \\?\ path: the system's own to look up, but the file
// keeps the name it has on disk.
ResolvedName resolve_system_path(FileSystem& fs, std::string_view name, LastComponent last,
                                 const NativeNames& native) {
  if (is_device_namespace(name, '?', native) && has_drive_prefix(name.substr(4))) {
    check_drive(fs, std::string(name.substr(0, 6)) + "\\");
  }
  ResolvedName resolved;
  resolved.path = std::string(name);
  resolved.status = fs.status(resolved.path);
  const std::string& on_disk = resolved.status.value.disk_name;
  std::string_view last_part = final_component(resolved.path, native);
  if (resolved.status.ok() && !on_disk.empty() && on_disk != last_part && last == LastComponent::FoldCase &&
      !last_part.empty()) {
    resolved.path = std::string(folder_part(resolved.path, native)) + on_disk;
  }
  return resolved;
}

// Only the root is its own parent; the system would quietly stay there, and
// the name would mean some other file than the user's.
void refuse_parent_of_root(const OsResult<FileStatus>& folder, const OsResult<FileStatus>& parent) {
  if (folder.ok() && parent.ok() && folder.value.device == parent.value.device &&
      folder.value.inode == parent.value.inode) {
    throw RunError(ErrorNumber::BadFileName);
  }
}

// One component found in the folder `prefix` names: the spelling chosen and
// its status. `may_fold`: another spelling may stand for it.
ResolvedName find_component(FileSystem& fs, const std::string& prefix, const std::string& part, bool may_fold) {
  ResolvedName found{part, fs.status(prefix + part)};
  if (!may_fold) return found;
  if (found.status.error == ENOENT) {
    if (std::optional<std::string> other = find_case_insensitive(fs, prefix, part)) {
      found = {*other, fs.status(prefix + *other)};
    }
  } else if (found.status.ok() && !found.status.value.disk_name.empty() && found.status.value.disk_name != part) {
    // The system reached an entry of another name: another letter case
    // (any letters, not only ASCII), a short 8.3 name, trailing dots or
    // blanks it drops. The rules apply to the name on disk, and the file
    // keeps it.
    // A folder with case-sensitive names may hold the exact spelling as
    // well: the rules of a system that never folds case then hold (that
    // one first, else the first in byte order), and the other spellings
    // are never touched.
    std::optional<std::string> other = find_case_insensitive(fs, prefix, part);
    std::string chosen = other ? *other : found.status.value.disk_name;
    found = {chosen, fs.status(prefix + chosen)};
  }
  return found;
}

}  // namespace

ResolvedName resolve_name(FileSystem& fs, std::string_view name, LastComponent last) {
  const NativeNames native = fs.native_names();
  if (starts_with_two_separators(name, native)) return resolve_system_path(fs, name, last, native);
  // A drive stands before the first component, and is no component itself.
  std::string drive;
  if (native.drive_prefixes && has_drive_prefix(name)) {
    drive = std::string(name.substr(0, 2));
    name.remove_prefix(2);
    check_drive(fs, drive + "/");
  }
  const std::vector<std::string> parts = split_components(name, native);
  const bool absolute = !name.empty() && is_separator(name.front(), native);
  const bool names_folder = !name.empty() && is_separator(name.back(), native);
  std::string prefix = drive + (absolute ? "/" : "");
  ResolvedName resolved;
  if (parts.empty()) {
    resolved.path = absolute ? prefix : drive.empty() ? std::string(".") : drive;
    resolved.status = fs.status(resolved.path);
    return resolved;
  }
  OsResult<FileStatus> folder;  // the folder reached so far, once looked at
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool is_last = i + 1 == parts.size() && !names_folder;
    const bool may_fold = part != "." && part != ".." && (!is_last || last == LastComponent::FoldCase);
    ResolvedName found = find_component(fs, prefix, part, may_fold);
    if (part == "..") {
      if (i == 0) folder = fs.status(absolute ? "/" : ".");
      refuse_parent_of_root(folder, found.status);
    }
    if (is_last) return {prefix + found.path, found.status};
    if (!found.status.ok()) raise_os_error(FileOperation::ResolveFolder, found.status.error);
    if (found.status.value.kind != FileKind::Directory) raise_os_error(FileOperation::ResolveFolder, ENOTDIR);
    prefix += found.path + "/";
    folder = found.status;
  }
  // The name ends in a separator: it names the last folder.
  return {prefix, folder};
}

}  // namespace kelvor

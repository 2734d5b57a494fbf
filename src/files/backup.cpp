#include "files/backup.h"

#include <cerrno>
#include <utility>

#include "files/error_map.h"
#include "files/probe.h"

namespace kelvor {

std::string make_backup_name(const std::string& target_name, const NativeNames& native) {
  std::string_view last = final_component(target_name, native);
  std::size_t dot = last.find('.');
  if (dot == std::string_view::npos) return target_name + ".BAK";
  // A.B. gives A.B.BAK: cutting at the first dot would name another file's
  // backup (A.BAK).
  if (last.back() == '.') return target_name + "BAK";
  std::size_t keep = target_name.size() - last.size() + dot + 1;
  return target_name.substr(0, keep) + "BAK";
}

namespace {

// A target whose backup name is its own name (an extension BAK in any case)
// or that reaches the backup's file by another name.
bool is_own_backup(const ResolvedName& target, const ResolvedName& backup, const NativeNames& native) {
  if (same_letters(final_component(target.path, native), final_component(backup.path, native))) return true;
  return backup.status.ok() && identity_of(backup.status.value) == identity_of(target.status.value);
}

// A backup found only in other letter case that some other file of the
// folder would make under exactly that spelling (menu.BAK beside menu.ans,
// for MENU.ANS) is that file's backup, not this target's. A folder that
// cannot be listed now counts as claiming it: it is then kept, never deleted.
bool claimed_by_another(FileSystem& fs, const ResolvedName& target, const std::string& backup_text,
                        const ResolvedName& found) {
  const NativeNames native = fs.native_names();
  std::string_view found_name = final_component(found.path, native);
  if (found_name == final_component(backup_text, native)) return false;
  std::string folder(folder_part(found.path, native));
  OsResult<std::vector<std::string>> listing = fs.list_directory(folder.empty() ? "." : folder);
  if (!listing.ok()) return true;
  std::string_view target_name = final_component(target.path, native);
  for (const std::string& entry : listing.value) {
    if (entry == target_name || entry == found_name) continue;
    if (make_backup_name(entry, native) == found_name) return true;
  }
  return false;
}

// The backup's entry: `found` (looked up regardless of case), or the exact
// spelling when `found` is another file's backup.
ResolvedName own_backup_entry(FileSystem& fs, const ResolvedName& target, const std::string& backup_text,
                              ResolvedName found) {
  if (!claimed_by_another(fs, target, backup_text, found)) return found;
  return resolve_name(fs, backup_text, LastComponent::AsGiven);
}

bool is_symbolic_link(FileSystem& fs, const std::string& path) {
  OsResult<FileStatus> entry = fs.entry_status(path);
  return entry.ok() && entry.value.kind == FileKind::SymbolicLink;
}

}  // namespace

RotatedNames rotate_backup(FileLayer& files, const FileName& target) {
  const std::string& text = lookup_text(target);
  const NativeNames native = files.fs.native_names();
  check_name_rules(text, native);
  ResolvedName target_file = resolve_name(files.fs, text, LastComponent::FoldCase);
  if (!target_file.status.ok()) raise_os_error(FileOperation::Rename, target_file.status.error);
  if (target_file.status.value.kind != FileKind::Regular) {
    throw RunError(refusal_of_kind(target_file.status.value.kind));
  }
  // The backup keeps the target's spelling on disk; an existing backup spelt
  // in other letter case is the same backup, unless it is another file's.
  std::string backup_text = make_backup_name(target_file.path, native);
  ResolvedName found = resolve_name(files.fs, backup_text, LastComponent::FoldCase);
  if (is_own_backup(target_file, found, native)) throw RunError(ErrorNumber::FileAlreadyExists);
  ResolvedName backup_file = own_backup_entry(files.fs, target_file, backup_text, std::move(found));

  FileIdentity target_identity = identity_of(target_file.status.value);
  if (is_symbolic_link(files.fs, backup_file.path)) {
    // Removing a link removes only the link, never what it points to.
    OsError error = files.fs.remove(backup_file.path);
    if (error != 0) raise_os_error(FileOperation::Delete, error);
  } else if (probe_resolved(files, backup_file) == ProbeResult::Present) {
    delete_by_name(files, backup_file.path, DeleteIf::Always, &target_identity);
  }

  if (files.table.holding(target_identity) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  // The exact spelling, whatever other spellings stand beside it: the name
  // the old backup had, or the one it takes, never a third file's. A
  // backup that appeared there since the probe makes the rename fail.
  OsError error = files.fs.rename_no_replace(target_file.path, backup_text);
  if (error == ENOENT) {
    std::string folder(folder_part(target_file.path, native));
    OsResult<FileStatus> folder_status = files.fs.status(folder.empty() ? "." : folder);
    if (!folder_status.ok()) throw RunError(ErrorNumber::PathNotFound);
  }
  if (error != 0) raise_os_error(FileOperation::Rename, error);

  return RotatedNames{make_backup_name(target.shown, native), target.shown, backup_text, target_file.path};
}

}  // namespace kelvor

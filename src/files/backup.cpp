#include "files/backup.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "files/error_map.h"
#include "files/probe.h"
#include "files/shared_folder.h"

namespace kelvor {

std::string make_backup_name(const std::string& target_name, const NativeNames& native) {
  std::string_view last = final_component(target_name, native);
  std::size_t dot = last.find_last_of('.');
  if (dot == std::string_view::npos) return target_name + ".BAK";
  // SCREEN. gives SCREEN.BAK, and A.B. gives A.B.BAK: cutting at its other
  // dot would name another file's backup (A.BAK).
  if (dot + 1 == last.size()) return target_name + "BAK";
  std::size_t keep = target_name.size() - last.size() + dot + 1;
  return target_name.substr(0, keep) + "BAK";
}

namespace {

// The folder a resolved path lies in, as the system takes it.
std::string folder_of(const std::string& path, const NativeNames& native) {
  std::string folder(folder_part(path, native));
  return folder.empty() ? "." : folder;
}

bool same_entry(FileSystem& fs, const std::string& a, const std::string& b) {
  OsResult<FileStatus> first = fs.entry_status(a);
  OsResult<FileStatus> second = fs.entry_status(b);
  return first.ok() && second.ok() && identity_of(first.value) == identity_of(second.value);
}

// A target whose backup name is its own name (an extension BAK in any case)
// or that reaches the backup's file by another name (a link to it). A
// second name of the target's own entry is no other file: it is the backup
// a run left that stopped before its end.
bool is_own_backup(FileSystem& fs, const ResolvedName& target, const ResolvedName& backup, const NativeNames& native) {
  if (same_letters(final_component(target.path, native), final_component(backup.path, native))) return true;
  if (!backup.status.ok() || identity_of(backup.status.value) != identity_of(target.status.value)) return false;
  return !same_entry(fs, target.path, backup.path);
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
  OsResult<std::vector<std::string>> listing = fs.list_directory(folder_of(found.path, native));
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

// Every byte of a regular file, up to the store's size (no screen that
// converts is longer); nullopt when it cannot be read.
// `error`, where given, says why.
std::optional<std::string> read_whole(FileSystem& fs, const std::string& path, OsError* error = nullptr) {
  OsResult<FileHandle> opened = fs.open(path, {FileAccess::Read, false, 0});
  if (!opened.ok()) {
    if (error != nullptr) *error = opened.error;
    return std::nullopt;
  }
  std::string bytes;
  char block[4096];
  bool failed = false;
  while (bytes.size() <= StringStore::kDefaultCapacity) {
    OsResult<std::size_t> got = fs.read(opened.value, block, sizeof block);
    if (!got.ok()) {
      failed = true;
      if (error != nullptr) *error = got.error;
    }
    if (!got.ok() || got.value == 0) break;
    bytes.append(block, got.value);
  }
  fs.close(opened.value);
  if (failed) return std::nullopt;
  return bytes;
}

// Whether a file holds `screen`: the same screen, or a display file made of
// it (converted once more it may lose a trailing CR LF, so the display file
// is recognised as such).
bool holds_screen(std::string_view bytes, std::string_view screen, const ScreenRules& screen_of) {
  return screen_of.screen(bytes) == screen || screen_of.display_of(bytes, screen);
}

// Two screens whose names differ after their last dot (MENU.ANS and
// MENU.ASC) share one backup name. An old backup that holds the screen of
// such another file, and not the target's, is that file's original: it is
// never replaced by the target's. One that cannot be told (a file that
// cannot be read, a folder that cannot be listed) is kept too.
void check_not_anothers(FileSystem& fs, const ResolvedName& target, const ResolvedName& backup,
                        const ScreenRules& screen_of) {
  const NativeNames native = fs.native_names();
  const std::string_view backup_name = final_component(backup.path, native);
  // Every name with this backup name begins like it but for its ".BAK"
  // (MENU for MENU.BAK: MENU, MENU., MENU.ANS); asking for those alone keeps
  // the look the same however many screens the folder holds.
  const std::string_view stem = backup_name.substr(0, backup_name.size() >= 4 ? backup_name.size() - 4 : 0);
  OsResult<std::vector<std::string>> listing = fs.entries_beginning_like(folder_of(backup.path, native), stem);
  if (!listing.ok()) throw RunError(ErrorNumber::FileAlreadyExists);
  const std::string folder(folder_part(backup.path, native));
  const std::string_view target_name = final_component(target.path, native);
  std::vector<std::string> others;
  for (const std::string& entry : listing.value) {
    if (entry == target_name || same_letters(entry, backup_name) || is_temporary_name(entry)) continue;
    if (!same_letters(make_backup_name(entry, native), backup_name)) continue;
    OsResult<FileStatus> other = fs.status(folder + entry);
    if (other.ok() && other.value.kind == FileKind::Regular) others.push_back(folder + entry);
  }
  if (others.empty()) return;
  std::optional<std::string> old_backup = read_whole(fs, backup.path);
  std::optional<std::string> own = read_whole(fs, target.path);
  if (!old_backup || !own) throw RunError(ErrorNumber::FileAlreadyExists);
  const std::string kept = screen_of.screen(*old_backup);
  if (holds_screen(*own, kept, screen_of)) return;
  for (const std::string& other : others) {
    std::optional<std::string> bytes = read_whole(fs, other);
    if (!bytes || holds_screen(*bytes, kept, screen_of)) throw RunError(ErrorNumber::FileAlreadyExists);
  }
}

// Whether an old backup holds the target's own screen: the target is then a
// display file made from it (or the same screen again), and the backup is
// that screen's original, which a run on the target never gives away.
bool holds_own_screen(FileSystem& fs, const ResolvedName& target, const ResolvedName& backup,
                      const ScreenRules& screen_of) {
  // An old backup that cannot be read is refused as its probe would refuse
  // it, before anything changes.
  OsError error = 0;
  std::optional<std::string> old_backup = read_whole(fs, backup.path, &error);
  if (!old_backup) raise_os_error(FileOperation::ProbeOpen, error);
  std::optional<std::string> own = read_whole(fs, target.path);
  return own && holds_screen(*own, screen_of.screen(*old_backup), screen_of);
}

// Where the file system has no hard links, or the file has all it may have.
bool no_hard_link_here(OsError error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EMLINK;
}

// The target's entry under the backup name: a second name where the file
// system has them, else the entry itself moved. Answers whether the target
// still stands under its own name.
bool give_backup_name(FileLayer& files, const ResolvedName& target, const std::string& backup_text) {
  // The exact spelling, whatever other spellings stand beside it: the name
  // the old backup had, or the one it takes, never a third file's. A
  // backup that appeared there since the probe makes either call fail.
  OsError error = files.fs.hard_link(target.path, backup_text);
  if (error == 0) return true;
  FileOperation failed = FileOperation::Rename;
  if (no_hard_link_here(error)) {
    error = files.fs.rename_no_replace(target.path, backup_text);
    if (error == 0) return false;
  } else if (error != EEXIST && error != EXDEV && error != ENOENT) {
    // The name could not be made, as any new file in that folder.
    failed = FileOperation::BackupCreate;
  }
  if (error == ENOENT) {
    OsResult<FileStatus> folder_status = files.fs.status(folder_of(target.path, files.fs.native_names()));
    if (!folder_status.ok()) throw RunError(ErrorNumber::PathNotFound);
  }
  raise_os_error(failed, error);
}

// The name the run shows: the one typed, upper-cased; but where the system
// reached the file under another name (a short 8.3 name, trailing dots,
// letter case outside ASCII) the name on disk, so the lines name the files
// that are really read and written.
std::string shown_target(const FileName& target, const std::string& path, const NativeNames& native) {
  const std::string_view on_disk = final_component(path, native);
  if (same_letters(on_disk, final_component(lookup_text(target), native))) return target.shown;
  std::string shown(folder_part(target.shown, native));
  shown += upper_case(on_disk);
  return shown;
}

// The old backup goes to make room for the new one: a link by itself, a
// file once it is known to be the target's own old screen (an empty one
// goes with the probe).
// An old backup, a regular file with bytes, that holds the target's own
// screen: the original, which the run keeps.
bool holds_kept_original(FileSystem& fs, const ResolvedName& target, const ResolvedName& backup,
                         const ScreenRules& screen_of) {
  if (!backup.status.ok() || backup.status.value.kind != FileKind::Regular || backup.status.value.size == 0) {
    return false;
  }
  return !is_symbolic_link(fs, backup.path) && holds_own_screen(fs, target, backup, screen_of);
}

void remove_old_backup(FileLayer& files, const ResolvedName& target, const ResolvedName& backup,
                       const ScreenRules& screen_of) {
  if (is_symbolic_link(files.fs, backup.path)) {
    // Removing a link removes only the link, never what it points to.
    OsError error = files.fs.remove(backup.path);
    if (error != 0) raise_os_error(FileOperation::Delete, error);
  } else if (backup.status.ok()) {
    if (backup.status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(backup.status.value.kind));
    if (backup.status.value.size != 0) check_not_anothers(files.fs, target, backup, screen_of);
    const FileIdentity target_identity = identity_of(target.status.value);
    if (probe_resolved(files, backup) == ProbeResult::Present) {
      delete_by_name(files, backup.path, DeleteIf::Always, &target_identity);
    }
  } else if (backup.status.error != ENOENT) {
    raise_os_error(FileOperation::ProbeOpen, backup.status.error);
  }
}

}  // namespace

RotatedNames rotate_backup(FileLayer& files, const Target& target, const ScreenRules& screen_of) {
  const NativeNames native = files.fs.native_names();
  const ResolvedName& target_file = target.found;
  if (!target_file.status.ok()) raise_os_error(FileOperation::Rename, target_file.status.error);
  if (target_file.status.value.kind != FileKind::Regular) {
    throw RunError(refusal_of_kind(target_file.status.value.kind));
  }
  // Looked at again: a link planted since the probe is refused before any
  // change.
  check_shared_folder_link(files.fs, target_file.path);
  // The backup keeps the target's spelling on disk; an existing backup spelt
  // in other letter case is the same backup, unless it is another file's.
  std::string backup_text = make_backup_name(target_file.path, native);
  ResolvedName found = resolve_name(files.fs, backup_text, LastComponent::FoldCase);
  if (is_own_backup(files.fs, target_file, found, native)) throw RunError(ErrorNumber::FileAlreadyExists);
  ResolvedName backup_file = own_backup_entry(files.fs, target_file, backup_text, std::move(found));
  const std::string shown = shown_target(target.name, target_file.path, native);
  RotatedNames names{make_backup_name(shown, native), shown, backup_text, target_file.path, true};

  FileIdentity target_identity = identity_of(target_file.status.value);
  if (files.table.holding(target_identity) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  // The new screen takes the target's name at the end; a program holding
  // the target so that it may not be replaced (on Windows, open without
  // delete sharing) would make that fail after the old backup is gone.
  // Found now, nothing has changed.
  if (OsError held = files.fs.check_replaceable(target_file.path); held != 0) {
    raise_os_error(FileOperation::Delete, held);
  }
  // Only a backup that is the target's own file can be a second name of it.
  if (backup_file.path == backup_text && backup_file.status.ok() &&
      identity_of(backup_file.status.value) == target_identity && same_entry(files.fs, target_file.path, backup_text)) {
    return names;
  }
  if (holds_kept_original(files.fs, target_file, backup_file, screen_of)) {
    // The screen is read from the target, whose bytes give the same screen;
    // the backup stays as it is, and the target's name keeps what it holds
    // until the new display file replaces it.
    names.input_path = target_file.path;
    names.target_kept = false;  // the original is the backup's
    return names;
  }
  remove_old_backup(files, target_file, backup_file, screen_of);
  names.target_kept = give_backup_name(files, target_file, backup_text);
  return names;
}

}  // namespace kelvor

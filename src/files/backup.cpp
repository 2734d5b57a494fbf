#include "files/backup.h"

#include <cerrno>
#include <utility>

#include "base/ascii.h"
#include "base/string_store.h"
#include "files/error_map.h"
#include "files/own_names.h"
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

}  // namespace

TargetNames name_target(const Target& target, const NativeNames& native) {
  TargetNames names;
  names.shown = shown_target(target.name, target.found.path, native);
  names.shown_backup = make_backup_name(names.shown, native);
  names.given = lookup_text(target.name);
  names.given_backup = make_backup_name(names.given, native);
  names.path = target.found.path;
  names.backup_path = make_backup_name(names.path, native);
  names.folder = folder_of(names.path, native);
  // As the system reads the name: where it drops dots and blanks at the
  // end, MENU.BAK. is MENU.BAK, its own backup name.
  std::string read(final_component(names.path, native));
  if (native.trailing_dots_dropped) {
    while (!read.empty() && (read.back() == '.' || read.back() == ' ')) read.pop_back();
  }
  names.own_backup_name = same_letters(read, final_component(make_backup_name(read, native), native));
  return names;
}

namespace {

// A backup found only in other letter case that some other file of the
// folder would make under exactly that spelling (MENU.BAK beside MENU.ANS,
// for menu.ans) is that file's backup, not this target's. A folder that
// cannot be listed now counts as claiming it: the exact spelling is then
// the backup, and the one found is left alone. Asked only once such a
// backup was found.
bool claimed_by_another(FileSystem& fs, const TargetNames& names, const std::string& found_path) {
  const NativeNames native = fs.native_names();
  std::string_view found_name = final_component(found_path, native);
  if (found_name == final_component(names.backup_path, native)) return false;
  // Every backup name ends in BAK in upper case: no other spelling is any
  // file's own.
  if (found_name.size() < 3 || found_name.substr(found_name.size() - 3) != "BAK") return false;
  OsResult<std::vector<std::string>> listing = fs.list_directory(names.folder);
  if (!listing.ok()) return true;
  std::string_view target_name = final_component(names.path, native);
  for (const std::string& entry : listing.value) {
    if (entry == target_name || entry == found_name) continue;
    if (make_backup_name(entry, native) == found_name) return true;
  }
  return false;
}

// Every byte of a regular file, up to a little more than the store holds
// (no screen that converts is longer), or the error of the step that failed.
// `length`: the file's length as last looked at. A regular file gives less
// than asked only at its end, so asking for one byte more than that length
// finds the end in one read. `no_follow`: the name was looked at as a file of
// its own, so a link found there now was planted since, and is refused
// rather than read through.
SurveyedBytes read_whole(FileSystem& fs, const std::string& path, std::int64_t length, bool no_follow = false) {
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr std::size_t kMost = StringStore::kDefaultCapacity + 1;
  SurveyedBytes read;
  OsResult<FileHandle> opened = fs.open(path, {FileAccess::Read, false, 0, no_follow});
  if (!opened.ok()) {
    const bool planted = no_follow && opened.error == ELOOP;
    read.error = planted ? ErrorNumber::PathFileAccessError : map_os_error(FileOperation::ProbeOpen, opened.error);
    return read;
  }
  std::size_t ask = length >= 0 && static_cast<std::uint64_t>(length) < kMost ? static_cast<std::size_t>(length) + 1 : kBlock;
  while (read.bytes.size() < kMost) {
    const std::size_t at = read.bytes.size();
    read.bytes.resize(at + ask);
    OsResult<std::size_t> got = fs.read(opened.value, read.bytes.data() + at, ask);
    read.bytes.resize(at + (got.ok() ? got.value : 0));
    if (!got.ok()) {
      read.error = map_os_error(FileOperation::Read, got.error);
      break;
    }
    if (got.value < ask) break;
    ask = kBlock;
  }
  OsError closed = fs.close(opened.value);
  if (closed != 0 && !read.error) read.error = map_os_error(FileOperation::CloseForReading, closed);
  if (read.error) read.bytes.clear();
  return read;
}

// The spellings besides the exact one under which an old backup made by a
// system that folds case may stand, where this one does not: the whole name
// in lower case, or in upper case (menu.bak or MENU.BAK for menu.BAK). Each
// is one look, where a search of every other letter case would read the
// whole folder on every first run.
std::vector<std::string> other_backup_spellings(std::string_view exact) {
  std::vector<std::string> spellings;
  for (bool upper : {false, true}) {
    std::string spelt(exact);
    for (char& c : spelt) c = upper ? upper_case(c) : lower_case(c);
    if (spelt != exact && (spellings.empty() || spellings.front() != spelt)) spellings.push_back(std::move(spelt));
  }
  return spellings;
}

}  // namespace

FoundEntry find_backup_entry(FileSystem& fs, const TargetNames& names) {
  const NativeNames native = fs.native_names();
  const std::string prefix(folder_part(names.backup_path, native));
  const std::string exact(final_component(names.backup_path, native));
  if (native.case_folded) {
    FoundEntry found = find_in_folder(fs, prefix, exact);
    if (found.entry.ok() && found.path != names.backup_path && claimed_by_another(fs, names, found.path)) {
      found = look_at_entry(fs, names.backup_path);
    }
    return found;
  }
  FoundEntry found = look_at_entry(fs, names.backup_path);
  if (found.entry.error != ENOENT) return found;
  for (const std::string& spelt : other_backup_spellings(exact)) {
    FoundEntry other = look_at_entry(fs, prefix + spelt);
    if (other.entry.error == ENOENT) continue;
    if (other.entry.ok() && claimed_by_another(fs, names, other.path)) continue;
    return other;
  }
  return found;
}

namespace {

// The backup's entry, as it stands at the name the backup takes.
void survey_backup_entry(FileLayer& files, BackupSurvey& survey, const FoundEntry& backup) {
  FileSystem& fs = files.fs;
  const OsResult<FileStatus>& entry = backup.entry;
  if (!entry.ok()) {
    if (entry.error == ENOENT) return;  // Absent
    survey.backup = BackupEntry::Unknown;
    survey.backup_refusal = map_os_error(FileOperation::ProbeOpen, entry.error);
    return;
  }
  survey.backup_entry = identity_of(entry.value);
  survey.backup_entry_size = entry.value.size;
  bool sticky = true;
  if (const FolderFacts* facts = facts_of_folder(files, backup.path)) {
    sticky = !facts->status.ok() || facts->status.value.sticky;
  } else if (OsResult<FileStatus> folder = fs.status(survey.names.folder); folder.ok()) {
    sticky = folder.value.sticky;
  }
  survey.backup_anothers_in_sticky_folder = sticky && entry.value.owner != fs.caller_id();
  if (entry.value.kind == FileKind::Regular) {
    survey.backup = BackupEntry::File;
    survey.backup_file = survey.backup_entry;
    survey.backup_read_only = is_read_only(entry.value);
  } else if (entry.value.kind == FileKind::SymbolicLink) {
    // Followed only where it is trusted and leads to a regular file;
    // otherwise only the link itself is ever looked at.
    const bool follow = backup.status.ok() && backup.status.value.kind == FileKind::Regular &&
                        is_trusted_link(fs, backup.path, entry.value);
    survey.backup = follow ? BackupEntry::File : BackupEntry::Link;
    if (follow) survey.backup_file = identity_of(backup.status.value);
  } else {
    survey.backup = BackupEntry::OtherKind;
    survey.backup_refusal = refusal_of_kind(entry.value.kind);
  }
}

// The target's entry as looked at: what the survey records of it, or its
// refusal (false) where it cannot be a target: gone, or a link that is not
// trusted (one may have been planted since the look-up).
bool take_target_entry(FileSystem& fs, BackupSurvey& survey, const OsResult<FileStatus>& entry) {
  if (!entry.ok()) {
    survey.target_refusal = map_os_error(FileOperation::Rename, entry.error);
    return false;
  }
  survey.target_entry = identity_of(entry.value);
  if (entry.value.kind == FileKind::SymbolicLink && !is_trusted_link(fs, survey.names.path, entry.value)) {
    survey.target_refusal = ErrorNumber::PathFileAccessError;
    return false;
  }
  return true;
}

}  // namespace

BackupSurvey survey_backup(FileLayer& files, const Target& target, const TargetNames* named) {
  FileSystem& fs = files.fs;
  BackupSurvey survey;
  survey.names = named != nullptr ? *named : name_target(target, fs.native_names());
  TargetNames& names = survey.names;

  // The target as found: a regular file, reached by an entry that is no
  // untrusted link.
  const ResolvedName& found = target.found;
  if (!found.status.ok()) {
    survey.target_refusal = map_os_error(FileOperation::Rename, found.status.error);
    return survey;
  }
  if (found.status.value.kind != FileKind::Regular) {
    survey.target_refusal = refusal_of_kind(found.status.value.kind);
    return survey;
  }
  survey.target_file = identity_of(found.status.value);
  // The probe's look at the entry serves where the probe made it with no
  // call on the disk since but an access check: nothing is read here
  // before the entry is looked at again, and the carry-out looks again
  // before any change.
  const bool probed = target.probed_entry.has_value();
  if (!take_target_entry(fs, survey, probed ? OsResult<FileStatus>{*target.probed_entry, 0} : fs.entry_status(names.path))) {
    return survey;
  }
  if (names.own_backup_name) return survey;
  if (files.table.holding(survey.target_file) != nullptr) {
    survey.target_refusal = ErrorNumber::FileAlreadyOpen;
    return survey;
  }
  // The new screen takes the target's name at the end; a program holding
  // the target so that it may not be replaced (on Windows, open without
  // delete sharing) would make that fail. Found now, nothing has changed.
  if (OsError held = fs.check_replaceable(names.path); held != 0) {
    survey.target_refusal = map_os_error(FileOperation::Delete, held);
    survey.target_held = held;
    return survey;
  }

  // The backup keeps the target's spelling on disk; an existing backup spelt
  // in other letter case is the same backup, unless it is another file's.
  const FoundEntry backup = find_backup_entry(fs, names);
  if (!backup.status.ok() && backup.status.error != ENOENT && !backup.entry.ok()) {
    // Not known to be missing: some other spelling may hold it.
    survey.backup = BackupEntry::Unknown;
    survey.backup_refusal = map_os_error(FileOperation::ProbeOpen, backup.entry.error);
    return survey;
  }
  names.backup_path = backup.path;
  if (backup.status.ok() && identity_of(backup.status.value) == survey.target_file) {
    // The target's own file: a second name of its entry (a run stopped
    // after making it), or another way to it (a link either way).
    const bool second_name = backup.entry.ok() && identity_of(backup.entry.value) == survey.target_entry;
    survey.backup = second_name ? BackupEntry::SecondName : BackupEntry::ReachesTarget;
    return survey;
  }
  survey_backup_entry(files, survey, backup);

  // Bytes only where the decision compares them. Where the probe looked at
  // the entry itself (a file of its own, no link), they are read without
  // following a link, so one planted since is refused; the carry-out looks
  // at the entry again before any change.
  if (survey.backup == BackupEntry::File || survey.backup == BackupEntry::Link) {
    survey.target_bytes = read_whole(fs, names.path, found.status.value.size, probed);
  }
  if (survey.backup == BackupEntry::File) {
    const bool empty = backup.status.ok() && backup.status.value.size == 0;
    const std::int64_t length = backup.status.ok() ? backup.status.value.size : -1;
    survey.backup_bytes = empty ? SurveyedBytes{} : read_whole(fs, names.backup_path, length);
  }
  return survey;
}

void survey_twins(FileLayer& files, BackupSurvey& survey) {
  FileSystem& fs = files.fs;
  const NativeNames native = fs.native_names();
  const TargetNames& names = survey.names;
  survey.twins_surveyed = true;
  const std::string_view backup_name = final_component(names.backup_path, native);
  // Every name with this backup name begins like it but for its ".BAK"
  // (MENU for MENU.BAK: MENU, MENU., MENU.ANS); asking for those alone keeps
  // the look the same however many screens the folder holds.
  const std::string_view stem = backup_name.substr(0, backup_name.size() >= 4 ? backup_name.size() - 4 : 0);
  OsResult<std::vector<std::string>> listing = fs.entries_beginning_like(names.folder, stem);
  if (!listing.ok()) {
    survey.twins_error = map_os_error(FileOperation::ResolveFolder, listing.error);
    return;
  }
  const std::string folder(folder_part(names.backup_path, native));
  const std::string_view target_name = final_component(names.path, native);
  for (const std::string& entry : listing.value) {
    if (entry == target_name || same_letters(entry, backup_name) || is_temporary_name(entry)) continue;
    if (!same_letters(make_backup_name(entry, native), backup_name)) continue;
    OsResult<FileStatus> other = fs.status(folder + entry);
    if (other.ok() && other.value.kind == FileKind::Regular) {
      survey.twins.push_back(read_whole(fs, folder + entry, other.value.size));
    }
  }
}

namespace {

// Where the file system has no hard links, or the file has all it may have.
bool no_hard_link_here(OsError error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EMLINK;
}

// Raises what a failed new name in the folder means: the name taken, the
// folder gone, or the name not to be made there as any new file.
[[noreturn]] void raise_new_name_error(FileSystem& fs, const TargetNames& names, OsError error) {
  FileOperation failed = FileOperation::Rename;
  if (error != EEXIST && error != EXDEV && error != ENOENT) failed = FileOperation::BackupCreate;
  if (error == ENOENT && !fs.status(names.folder).ok()) throw RunError(ErrorNumber::PathNotFound);
  raise_os_error(failed, error);
}

// The target's entry, looked at again: whatever stands at its name now must
// be what the survey found there.
void check_target_unchanged(FileSystem& fs, const BackupSurvey& survey) {
  const std::string& path = survey.names.path;
  OsResult<FileStatus> entry = fs.entry_status(path);
  if (!entry.ok()) raise_os_error(FileOperation::Rename, entry.error);
  if (entry.value.kind == FileKind::SymbolicLink && !is_trusted_link(fs, path, entry.value)) {
    throw RunError(ErrorNumber::PathFileAccessError);
  }
  if (identity_of(entry.value) != survey.target_entry) throw RunError(ErrorNumber::FileAlreadyExists);
}

// Raised where the backup's name changed since the survey by another
// program's doing: the survey is made again, and the decision with it.
[[noreturn]] void raise_changed_since_survey() {
  throw RunError(ErrorNumber::FileAlreadyExists, ErrorCause::ChangedSinceSurvey);
}

// No backup yet: the target's entry gets the backup name as a second name,
// or, where the file system has none, is renamed to it. The exact spelling,
// whatever other spellings stand beside it; a backup that appeared there
// since the survey makes either call fail.
OriginalLives make_backup(FileSystem& fs, const TargetNames& names) {
  OsError error = fs.hard_link(names.path, names.backup_path);
  if (error == 0) return OriginalLives::UnderBothNames;
  if (no_hard_link_here(error)) {
    error = fs.rename_no_replace(names.path, names.backup_path);
    if (error == 0) return OriginalLives::UnderBackupName;
  }
  if (error == EEXIST) raise_changed_since_survey();
  raise_new_name_error(fs, names, error);
}

// Where a rename cannot move a file another program has open (Windows), a
// second name of the screen could be made but not renamed while a board
// node reads the screen: the old backup keeps a second name of its own
// instead while its name is given to the screen, and loses it only once the
// screen has the name. A refused link gives the old backup its name back.
OriginalLives replace_beside(FileLayer& files, const TargetNames& names) {
  FileSystem& fs = files.fs;
  OsResult<OwnFileMade> kept = make_own_file(files, names.path, OwnFile::First, names.backup_path);
  if (!kept.ok()) {
    if (!no_hard_link_here(kept.error)) raise_new_name_error(fs, names, kept.error);
    OsError error = fs.rename_replace(names.path, names.backup_path);
    if (error != 0) raise_os_error(FileOperation::Rename, error);
    return OriginalLives::UnderBackupName;
  }
  OsError error = fs.remove(names.backup_path);
  if (error != 0) {
    fs.remove(kept.value.path);
    raise_os_error(FileOperation::Delete, error);
  }
  error = fs.hard_link(names.path, names.backup_path);
  if (error != 0) {
    fs.rename_no_replace(kept.value.path, names.backup_path);
    raise_new_name_error(fs, names, error);
  }
  fs.remove(kept.value.path);
  return OriginalLives::UnderBothNames;
}

// The old backup makes way for the target's entry in one rename over it, at
// the output's close: a second name of the target waits for it under a
// name of the run's own, and the old backup keeps a second name of its own
// until the new screen has its name. Where there are no hard links the
// target itself is renamed over it now. Until then the old backup stands as
// it was.
OriginalLives replace_old_backup(FileLayer& files, const BackupSurvey& survey, RotatedFiles& rotated) {
  FileSystem& fs = files.fs;
  const TargetNames& names = survey.names;
  OsResult<FileStatus> entry = fs.entry_status(names.backup_path);
  if (!entry.ok() || identity_of(entry.value) != survey.backup_entry || entry.value.size != survey.backup_entry_size) {
    raise_changed_since_survey();
  }
  if (!fs.native_names().renames_open_files) return replace_beside(files, names);
  OsResult<OwnFileMade> second = make_own_file(files, names.path, OwnFile::Original, names.path);
  if (!second.ok()) {
    if (!no_hard_link_here(second.error)) raise_new_name_error(fs, names, second.error);
    OsError error = fs.rename_replace(names.path, names.backup_path);
    if (error != 0) raise_os_error(FileOperation::Rename, error);
    return OriginalLives::UnderBackupName;
  }
  rotated.pending_backup = std::move(second.value.path);
  OsResult<OwnFileMade> kept = make_own_file(files, names.path, OwnFile::First, names.backup_path);
  if (!kept.ok()) {
    drop_pending_backup(fs, rotated);
    raise_new_name_error(fs, names, kept.error);
  }
  rotated.kept_backup = std::move(kept.value.path);
  return OriginalLives::UnderBothNames;
}

// rename(2) between two names of one file does nothing and succeeds: the
// old name would stay beside the new one. It goes once the rename is made.
OsError rename_over(FileSystem& fs, const std::string& from, const std::string& to) {
  const OsError error = fs.rename_replace(from, to);
  if (error != 0) return error;
  if (fs.entry_status(from).ok()) fs.remove(from);
  return 0;
}

}  // namespace

OsError take_target_name(FileSystem& fs, RotatedFiles* rotated, const std::string& new_file, const std::string& target) {
  if (rotated == nullptr || rotated->pending_backup.empty()) return fs.rename_replace(new_file, target);
  const std::string& backup = rotated->names.backup_path;
  OsError error = rename_over(fs, rotated->pending_backup, backup);
  if (error != 0) return error;
  rotated->pending_backup.clear();
  error = fs.rename_replace(new_file, target);
  if (error != 0) {
    // The original stays under the target's name; the old backup gets its
    // own back. Where even that fails, its second name is all it has left,
    // and stays.
    if (fs.rename_replace(rotated->kept_backup, backup) == 0 || !fs.entry_status(backup).ok()) {
      rotated->kept_backup.clear();
    }
    return error;
  }
  fs.remove(rotated->kept_backup);
  rotated->kept_backup.clear();
  return 0;
}

void drop_pending_backup(FileSystem& fs, RotatedFiles& rotated) noexcept {
  for (std::string* name : {&rotated.pending_backup, &rotated.kept_backup}) {
    if (name->empty()) continue;
    fs.remove(*name);
    name->clear();
  }
}

RotatedFiles carry_out(FileLayer& files, const BackupSurvey& survey, BackupPlan plan) {
  FileSystem& fs = files.fs;
  RotatedFiles rotated;
  rotated.names = survey.names;
  rotated.input_path = survey.names.backup_path;
  rotated.output_path = survey.names.path;
  rotated.replaces = survey.target_entry;
  // Looked at again: a link planted since the survey is refused before any
  // change.
  check_target_unchanged(fs, survey);
  switch (plan) {
    case BackupPlan::KeepSecondName:
      // Killed between the backup's rename and the target's, a run whose
      // old backup made way left its new file behind (and the old backup's
      // second name, which this run meets as it makes its own new file).
      remove_own_leftover(files, survey.names.path, OwnFile::Second);
      rotated.original = OriginalLives::UnderBothNames;
      break;
    case BackupPlan::KeepOriginal: rotated.original = OriginalLives::InKeptBackup; break;
    case BackupPlan::MakeBackup: rotated.original = make_backup(fs, survey.names); break;
    case BackupPlan::ReplaceOldBackup: rotated.original = replace_old_backup(files, survey, rotated); break;
  }
  if (!rotated.pending_backup.empty()) rotated.input_path = rotated.pending_backup;
  return rotated;
}

}  // namespace kelvor

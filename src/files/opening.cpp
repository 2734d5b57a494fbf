#include "files/opening.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "files/error_map.h"
#include "files/names.h"
#include "files/own_names.h"

namespace kelvor {
namespace {

// Checks what was opened: a regular file that no channel holds yet.
FileStatus opened_file(FileLayer& files, FileHandle handle, FileOperation operation) {
  OsResult<FileStatus> opened = files.fs.handle_status(handle);
  if (!opened.ok()) raise_os_error(operation, opened.error);
  if (opened.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(opened.value.kind));
  if (files.table.holding(identity_of(opened.value)) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  return opened.value;
}

}  // namespace

InputChannel& open_input_file(FileLayer& files, const std::string& path, bool looked_at_regular) {
  FileSystem& fs = files.fs;
  if (!looked_at_regular) {
    // A device could change just by being opened.
    OsResult<FileStatus> found = fs.status(path);
    if (!found.ok()) raise_os_error(FileOperation::InputOpen, found.error);
    if (found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));
  }
  PendingOpen pending(fs, files.store, StringStore::kChannelCost);
  OsResult<FileHandle> opened = fs.open(path, {FileAccess::Read, false, 0});
  if (!opened.ok()) raise_os_error(FileOperation::InputOpen, opened.error);
  pending.hold(opened.value);
  FileStatus status = opened_file(files, pending.handle(), FileOperation::InputOpen);
  auto channel = std::make_unique<InputChannel>(fs, files.store, pending.handle(), status, pending.cost());
  pending.handed_over();
  InputChannel& input = *channel;
  files.table.place(std::move(channel));
  return input;
}

namespace {

// The entry at the output's name: missing, a regular file, or the entry the
// output may replace; anything else is refused, never written through.
void check_output_name(FileSystem& fs, const std::string& path, const std::optional<FileIdentity>& replaces) {
  OsResult<FileStatus> found = fs.entry_status(path);
  if (!found.ok()) {
    if (found.error != ENOENT) raise_os_error(FileOperation::OutputOpen, found.error);
    return;
  }
  if (found.value.kind == FileKind::Regular || identity_of(found.value) == replaces) return;
  throw RunError(refusal_of_kind(found.value.kind));
}

// Run by root on someone else's screen, the new file goes back to the
// screen's owner and group, so the board can still read it. Anyone else may
// not give a file away (EPERM), nor anyone an id this system cannot map
// (EINVAL, in a user namespace); the file then stays the runner's.
void give_owner(FileSystem& fs, FileHandle handle, FileStatus& status, const FileStatus& screen) {
  if (status.owner == screen.owner && status.group == screen.group) return;
  OsError error = fs.change_owner(handle, screen.owner, screen.group);
  if (error != 0 && error != EPERM && error != EINVAL) raise_os_error(FileOperation::OutputCreate, error);
  if (error == 0) {
    status.owner = screen.owner;
    status.group = screen.group;
  } else if (error == EPERM && status.group != screen.group) {
    // A member of the screen's group may still give the file that group, so
    // a screen shared through a group stays readable.
    error = fs.change_owner(handle, kUnchangedId, screen.group);
    if (error != 0 && error != EPERM && error != EINVAL) raise_os_error(FileOperation::OutputCreate, error);
    if (error == 0) status.group = screen.group;
  }
}

// Whether a file made new in the folder of `path` may start with
// attributes of its own: asked once a folder, where the layer knows it.
bool folder_passes_on_attributes(FileLayer& files, const std::string& path) {
  const std::string folder(folder_part(path, files.fs.native_names()));
  FolderFacts* facts = facts_of_folder(files, path);
  if (facts == nullptr) return files.fs.passes_on_attributes(folder);
  if (!facts->passes_on_attributes) facts->passes_on_attributes = files.fs.passes_on_attributes(folder);
  return *facts->passes_on_attributes;
}

// The screen's look on the new file: owner and group first (a change of
// owner may clear bits), then the extended attributes with the access
// control list, then the bits, which set the list's mask to the screen's
// group bits again.
void give_likeness(FileLayer& files, FileHandle handle, FileStatus& status, const OutputLikeness& like,
                   const std::string& path) {
  FileSystem& fs = files.fs;
  std::uint32_t permissions = 0644;
  if (like.screen != nullptr && like.bits_only) {
    permissions = (like.screen->permissions | 0200) & 0777;
  } else if (like.screen != nullptr) {
    give_owner(fs, handle, status, *like.screen);
    // A private screen stays private, and the new file is not read-only.
    permissions = like.screen->permissions | 0200;
    // A file given to its owner may run as that owner again; one left to
    // the runner may not run as the screen's owner or group.
    const bool owner_kept = status.owner == like.screen->owner;
    if (!owner_kept) permissions &= ~04000u;
    if (!owner_kept || status.group != like.screen->group) permissions &= ~02000u;
  }
  if (like.attributes_from >= 0) {
    // A new file in a folder that passes nothing on holds nothing to take
    // away again.
    const bool holds_none = !folder_passes_on_attributes(files, path);
    OsError error = fs.copy_extended_attributes(like.attributes_from, handle, holds_none);
    if (error != 0) raise_os_error(FileOperation::OutputCreate, error);
  }
  OsError error = fs.change_permissions(handle, permissions);
  if (error != 0) raise_os_error(FileOperation::OutputCreate, error);
  status.permissions = permissions;
}

// Removes the temporary file unless a channel took it over.
class PendingTemporary {
 public:
  PendingTemporary(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~PendingTemporary() {
    if (!path_.empty()) fs_.remove(path_);
  }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;
  const std::string& path() const { return path_; }
  void handed_over() { path_.clear(); }

 private:
  FileSystem& fs_;
  std::string path_;
};

}  // namespace

OutputChannel& open_output_file(FileLayer& files, const std::string& path, const OutputLikeness& like,
                                RotatedFiles* rotation) {
  FileSystem& fs = files.fs;
  PendingOpen pending(fs, files.store, StringStore::kChannelCost);
  check_output_name(fs, path, like.replaces);
  // Where an old backup makes way, its kept second name holds the First.
  const bool replacing = rotation != nullptr && !rotation->pending_backup.empty();
  OsResult<OwnFileMade> created = make_own_file(files, path, replacing ? OwnFile::Second : OwnFile::First);
  if (!created.ok()) raise_os_error(FileOperation::OutputCreate, created.error);
  pending.hold(created.value.handle);
  PendingTemporary temporary(fs, created.value.path);
  FileStatus status = opened_file(files, pending.handle(), FileOperation::OutputOpen);
  give_likeness(files, pending.handle(), status, like, path);
  auto channel = std::make_unique<OutputChannel>(fs, files.store, pending.handle(), status, pending.cost(),
                                                 OutputPlace{temporary.path(), path, like.replaces, rotation});
  pending.handed_over();
  temporary.handed_over();
  OutputChannel& output = *channel;
  files.table.place(std::move(channel));
  return output;
}

ProbeResult probe_backup(FileLayer& files, RotatedFiles& rotated) {
  // The rotation's paths stand as they are on disk, their folders looked up
  // already: the backup's status is all there is to learn. Looking its name
  // up in other letter case could find some other file. The rules still
  // apply to the names on disk.
  check_name_rules(rotated.input_path, files.fs.native_names());
  // The rotation has just probed that file under the target's name, or
  // read it as the original it keeps, and the input's open that follows
  // finds out whether it can be read: a regular file with bytes, as the
  // system has it now, is present without opening it once more. Anything
  // else (gone, emptied, a link) is probed as the target was.
  const OsResult<FileStatus> entry = files.fs.entry_status(rotated.input_path);
  rotated.input_looked_at = entry.ok() && entry.value.kind == FileKind::Regular && entry.value.size > 0;
  if (rotated.input_looked_at) return ProbeResult::Present;
  return probe_resolved(files, ResolvedName{rotated.input_path, files.fs.status(rotated.input_path)});
}

// The path is the one just probed, as resolved on disk.
InputChannel& open_input_channel(FileLayer& files, const RotatedFiles& rotated) {
  return open_input_file(files, rotated.input_path, rotated.input_looked_at);
}

OutputChannel& open_output_channel(FileLayer& files, RotatedFiles& rotated, const InputChannel& input) {
  check_name_rules(rotated.output_path, files.fs.native_names());
  // Whatever stands at the target's name and is not the entry the rotation
  // found there was planted since.
  const OutputLikeness like{&input.status(), input.handle(), rotated.replaces};
  return open_output_file(files, rotated.output_path, like, &rotated);
}

}  // namespace kelvor

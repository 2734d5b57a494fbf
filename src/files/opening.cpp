#include "files/opening.h"

#include <cerrno>
#include <memory>

#include "files/error_map.h"
#include "files/names.h"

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

InputChannel& open_input_file(FileLayer& files, const std::string& path) {
  FileSystem& fs = files.fs;
  FileNumber number = files.table.lowest_free();
  OsResult<FileStatus> found = fs.status(path);
  if (!found.ok()) raise_os_error(FileOperation::InputOpen, found.error);
  if (found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));
  PendingOpen pending(fs, files.store, StringStore::kChannelCost);
  OsResult<FileHandle> opened = fs.open(path, {FileAccess::Read, false, 0});
  if (!opened.ok()) raise_os_error(FileOperation::InputOpen, opened.error);
  pending.hold(opened.value);
  FileStatus status = opened_file(files, pending.handle(), FileOperation::InputOpen);
  auto channel = std::make_unique<InputChannel>(fs, files.store, number, pending.handle(), status, pending.cost());
  pending.handed_over();
  InputChannel& input = *channel;
  files.table.place(std::move(channel));
  return input;
}

OutputChannel& open_output_file(FileLayer& files, const std::string& path, const FileStatus* screen) {
  FileSystem& fs = files.fs;
  FileNumber number = files.table.lowest_free();
  PendingOpen pending(fs, files.store, StringStore::kChannelCost);
  bool existing = false;
  std::uint32_t permissions = 0666;
  // A private screen stays private, and the new file is not read-only.
  if (screen != nullptr) permissions = screen->permissions | 0200;
  // Two rounds at most: a file that vanishes before its open is created, and
  // a name taken before the create is opened as the existing file.
  for (int round = 0; round < 2 && pending.handle() < 0; ++round) {
    bool last_round = round == 1;
    // The entry itself: a link planted at the name is refused, never
    // written through, then or between this look and the open.
    OsResult<FileStatus> found = fs.entry_status(path);
    if (found.ok()) {
      if (found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));
      if (files.table.holding(identity_of(found.value)) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
      if (is_read_only(found.value)) throw RunError(ErrorNumber::PathFileAccessError);
      OsResult<FileHandle> opened = fs.open(path, {FileAccess::Write, false, 0, true});
      if (opened.ok()) {
        pending.hold(opened.value);
        existing = true;
      } else if (opened.error == ELOOP) {
        throw RunError(refusal_of_kind(FileKind::SymbolicLink));
      } else if (opened.error != ENOENT || last_round) {
        raise_os_error(FileOperation::OutputOpen, opened.error);
      }
    } else if (found.error == ENOENT) {
      OsResult<FileHandle> created = fs.open(path, {FileAccess::Write, true, permissions});
      if (created.ok()) {
        pending.hold(created.value);
      } else if (created.error != EEXIST || last_round) {
        raise_os_error(FileOperation::OutputCreate, created.error);
      }
    } else {
      raise_os_error(FileOperation::OutputOpen, found.error);
    }
  }
  FileStatus status = opened_file(files, pending.handle(), FileOperation::OutputOpen);
  if (!existing && screen != nullptr) {
    // Run by root on someone else's screen, the new file goes back to the
    // screen's owner and group, so the board can still read it. Anyone else
    // may not give a file away (EPERM), nor anyone an id this system cannot
    // map (EINVAL, in a user namespace); the file then stays the runner's.
    if (status.owner != screen->owner || status.group != screen->group) {
      OsError error = fs.change_owner(pending.handle(), screen->owner, screen->group);
      if (error != 0 && error != EPERM && error != EINVAL) raise_os_error(FileOperation::OutputCreate, error);
      if (error == 0) {
        status.owner = screen->owner;
        status.group = screen->group;
      } else if (error == EPERM && status.group != screen->group) {
        // A member of the screen's group may still give the file that
        // group, so a screen shared through a group stays readable.
        error = fs.change_owner(pending.handle(), kUnchangedId, screen->group);
        if (error != 0 && error != EPERM && error != EINVAL) raise_os_error(FileOperation::OutputCreate, error);
        if (error == 0) status.group = screen->group;
      }
    }
    // The create's bits pass through the umask; these are the input's own.
    OsError error = fs.change_permissions(pending.handle(), permissions);
    if (error != 0) raise_os_error(FileOperation::OutputCreate, error);
    status.permissions = permissions;
  }
  auto channel =
      std::make_unique<OutputChannel>(fs, files.store, number, pending.handle(), status, pending.cost(), existing);
  pending.handed_over();
  OutputChannel& output = *channel;
  files.table.place(std::move(channel));
  return output;
}

ProbeResult probe_backup(FileLayer& files, const RotatedNames& names) {
  check_name_rules(names.input_path);
  // The rotation's paths stand as they are on disk; looking the last
  // component up in other letter case could find some other file.
  return probe_resolved(files, resolve_name(files.fs, names.input_path, LastComponent::AsGiven));
}

// The path is the one just probed, as resolved on disk.
InputChannel& open_input_channel(FileLayer& files, const RotatedNames& names) {
  return open_input_file(files, names.input_path);
}

OutputChannel& open_output_channel(FileLayer& files, const RotatedNames& names, const InputChannel& input) {
  check_name_rules(names.output_path);
  ResolvedName output = resolve_name(files.fs, names.output_path, LastComponent::AsGiven);
  return open_output_file(files, output.path, &input.status());
}

}  // namespace kelvor

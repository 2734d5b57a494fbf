#include "files/channels.h"

#include <cerrno>
#include <memory>

#include "files/error_map.h"
#include "files/file_layer.h"
#include "files/names.h"
#include "files/probe.h"

namespace kelvor {
namespace {

// Checks what was opened: a regular file that no channel holds yet.
FileStatus opened_file(FileLayerState& state, FileHandle handle, FileOperation operation) {
  OsResult<FileStatus> opened = state.fs.handle_status(handle);
  if (!opened.ok()) raise_os_error(operation, opened.error);
  if (opened.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(opened.value.kind));
  if (state.table.holding(identity_of(opened.value)) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  return opened.value;
}

}  // namespace

InputChannel& open_input_file(FileLayerState& state, const std::string& path) {
  FileSystem& fs = state.fs;
  FileNumber number = state.table.lowest_free();
  OsResult<FileStatus> found = fs.status(path);
  if (!found.ok()) raise_os_error(FileOperation::InputOpen, found.error);
  if (found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));
  PendingOpen pending(fs, state.store, StringStore::kChannelCost);
  OsResult<FileHandle> opened = fs.open(path, {FileAccess::Read, false, 0});
  if (!opened.ok()) raise_os_error(FileOperation::InputOpen, opened.error);
  pending.hold(opened.value);
  FileStatus status = opened_file(state, pending.handle(), FileOperation::InputOpen);
  auto channel = std::make_unique<InputChannel>(fs, state.store, number, pending.handle(), status, pending.cost());
  pending.handed_over();
  InputChannel& input = *channel;
  state.table.place(std::move(channel));
  return input;
}

OutputChannel& open_output_file(FileLayerState& state, const std::string& path) {
  FileSystem& fs = state.fs;
  FileNumber number = state.table.lowest_free();
  PendingOpen pending(fs, state.store, StringStore::kChannelCost);
  bool existing = false;
  std::uint32_t permissions = 0666;
  const FileStatus* input_file = nullptr;
  if (InputChannel* input = state.table.first_open<InputChannel>()) {
    // A private screen stays private, and the new file is not read-only.
    permissions = input->status().permissions | 0200;
    input_file = &input->status();
  }
  // Two rounds at most: a file that vanishes before its open is created, and
  // a name taken before the create is opened as the existing file.
  for (int round = 0; round < 2 && pending.handle() < 0; ++round) {
    bool last_round = round == 1;
    OsResult<FileStatus> found = fs.status(path);
    if (found.ok()) {
      if (found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));
      if (state.table.holding(identity_of(found.value)) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
      if (is_read_only(found.value)) throw RunError(ErrorNumber::PathFileAccessError);
      OsResult<FileHandle> opened = fs.open(path, {FileAccess::Write, false, 0});
      if (opened.ok()) {
        pending.hold(opened.value);
        existing = true;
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
  FileStatus status = opened_file(state, pending.handle(), FileOperation::OutputOpen);
  if (!existing && input_file != nullptr) {
    // Run by root on someone else's screen, the new file goes back to the
    // screen's owner and group, so the board can still read it. Anyone else
    // may not give a file away (EPERM), nor anyone an id this system cannot
    // map (EINVAL, in a user namespace); the file then stays the runner's.
    if (status.owner != input_file->owner || status.group != input_file->group) {
      OsError error = fs.change_owner(pending.handle(), input_file->owner, input_file->group);
      if (error != 0 && error != EPERM && error != EINVAL) raise_os_error(FileOperation::OutputCreate, error);
      if (error == 0) {
        status.owner = input_file->owner;
        status.group = input_file->group;
      }
    }
    // The create's bits pass through the umask; these are the input's own.
    OsError error = fs.change_permissions(pending.handle(), permissions);
    if (error != 0) raise_os_error(FileOperation::OutputCreate, error);
    status.permissions = permissions;
  }
  auto channel =
      std::make_unique<OutputChannel>(fs, state.store, number, pending.handle(), status, pending.cost(), existing);
  pending.handed_over();
  OutputChannel& output = *channel;
  state.table.place(std::move(channel));
  return output;
}

bool open_channels(FileLayer& files, ChannelMessages& messages, const RotatedNames& names) {
  FileLayerState& state = files.state();
  const std::string& input_text = lookup_text(names.input);
  const std::string& output_text = lookup_text(names.output);
  check_name_rules(input_text, state.fs.native_names());
  // The rotation's names stand as they are on disk; looking the last
  // component up in other letter case could find some other file.
  ResolvedName input = resolve_name(state.fs, input_text, LastComponent::AsGiven);
  if (probe_resolved(state, input) == ProbeResult::Absent) {
    messages.show_backup_missing(names.input.shown);
    return false;
  }
  messages.show_opening_input(names.input.shown);
  open_input_file(state, input.path);
  messages.show_opening_output(names.output.shown);
  check_name_rules(output_text, state.fs.native_names());
  ResolvedName output = resolve_name(state.fs, output_text, LastComponent::AsGiven);
  open_output_file(state, output.path);
  return true;
}

InputChannel& input_channel(FileLayer& files) {
  InputChannel* input = files.state().table.first_open<InputChannel>();
  if (input == nullptr) throw RunError(ErrorNumber::IllegalFunctionCall);
  return *input;
}

OutputChannel& output_channel(FileLayer& files) {
  OutputChannel* output = files.state().table.first_open<OutputChannel>();
  if (output == nullptr) throw RunError(ErrorNumber::IllegalFunctionCall);
  return *output;
}

void close_channels(FileLayer& files, ChannelMessages& messages, const RotatedNames& names) {
  ChannelTable& table = files.state().table;
  messages.show_closing_file(names.input.shown);
  if (InputChannel* input = table.first_open<InputChannel>()) input->close();
  messages.show_closing_file(names.output.shown);
  if (OutputChannel* output = table.first_open<OutputChannel>()) output->close();
}

std::vector<RunError> close_every_channel(FileLayer& files) noexcept { return files.state().table.close_every(); }

}  // namespace kelvor

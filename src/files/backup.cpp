#include <cerrno>

#include "files/deletion.h"
#include "files/error_map.h"
#include "files/file_layer.h"
#include "files/file_layer_state.h"
#include "files/names.h"
#include "files/probe.h"

namespace kelvor {

std::string make_backup_name(const std::string& target_name) {
  std::string_view last = final_component(target_name);
  std::size_t dot = last.find('.');
  if (dot == std::string_view::npos) return target_name + ".BAK";
  std::size_t keep = target_name.size() - last.size() + dot + 1;
  return target_name.substr(0, keep) + "BAK";
}

namespace {

// A target whose backup name is its own name (an extension BAK in any case)
// or that reaches the backup's file by another name.
bool is_own_backup(const ResolvedName& target, const ResolvedName& backup) {
  if (same_letters(final_component(target.path), final_component(backup.path))) return true;
  return backup.status.ok() && identity_of(backup.status.value) == identity_of(target.status.value);
}

}  // namespace

RotatedNames rotate_backup(FileLayer& files, const FileName& target) {
  FileLayerState& state = files.state();
  const std::string& text = lookup_text(target);
  check_name_rules(text);
  ResolvedName target_file = resolve_name(state.fs, text, LastComponent::FoldCase);
  if (!target_file.status.ok()) raise_os_error(FileOperation::Rename, target_file.status.error);
  if (target_file.status.value.kind != FileKind::Regular) {
    throw RunError(refusal_of_kind(target_file.status.value.kind));
  }
  // The backup keeps the target's spelling on disk; an existing backup spelt
  // in other letter case is the same backup.
  std::string backup_text = make_backup_name(target_file.path);
  ResolvedName backup_file = resolve_name(state.fs, backup_text, LastComponent::FoldCase);
  if (is_own_backup(target_file, backup_file)) throw RunError(ErrorNumber::FileAlreadyExists);

  FileIdentity target_identity = identity_of(target_file.status.value);
  if (probe_resolved(state, backup_file) == ProbeResult::Present) {
    delete_by_name(state, backup_file.path, DeleteIf::Always, &target_identity);
  }

  // Looked up again: a backup that appeared in any spelling since the probe
  // makes the rename fail instead of standing beside the new one.
  ResolvedName backup_now = resolve_name(state.fs, backup_text, LastComponent::FoldCase);
  if (state.table.holding(target_identity) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  OsError error = state.fs.rename_no_replace(target_file.path, backup_now.path);
  if (error == ENOENT) {
    std::string folder(folder_part(target_file.path));
    OsResult<FileStatus> folder_status = state.fs.status(folder.empty() ? "." : folder);
    if (!folder_status.ok()) throw RunError(ErrorNumber::PathNotFound);
  }
  if (error != 0) raise_os_error(FileOperation::Rename, error);

  RotatedNames names;
  names.input = {make_backup_name(target.shown), backup_now.path};
  names.output = {target.shown, target_file.path};
  return names;
}

}  // namespace kelvor

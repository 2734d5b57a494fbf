/*
 * Looks at the entry once and puts it through refusals in a fixed order before removing the name.
 * A refusal leaves by exception, so the order decides which error is raised when several apply.
 */
#include "files/deletion.h"

#include "files/error_map.h"

namespace kelvor {

bool delete_by_name(FileLayerState& state, const std::string& path, DeleteIf when, const FileIdentity* keep,
                    const FileIdentity* created) {
  // The entry itself, not what a link points to.
  OsResult<FileStatus> entry = state.fs.entry_status(path);
  if (!entry.ok()) raise_os_error(FileOperation::Delete, entry.error);
  if (entry.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(entry.value.kind));
  FileIdentity file = identity_of(entry.value);
  if (keep != nullptr && file == *keep) throw RunError(ErrorNumber::FileAlreadyExists);
  if (state.table.holding(file) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  // Tested before the read-only bits, so a read-only file of 5 bytes gives false here, not an
  // exception.
  if (when == DeleteIf::StillEmpty && entry.value.size != 0) return false;
  bool ours = created != nullptr && file == *created;
  if (!ours && is_read_only(entry.value)) throw RunError(ErrorNumber::PathFileAccessError);
  OsError error = state.fs.remove(path);
  if (error != 0) raise_os_error(FileOperation::Delete, error);
  return true;
}

}  // namespace kelvor

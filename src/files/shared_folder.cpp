#include "files/shared_folder.h"

#include "base/run_error.h"
#include "files/names.h"

namespace kelvor {

bool is_shared_folder(const FileStatus& folder) { return folder.sticky || (folder.permissions & 0022) != 0; }

void check_shared_folder_link(FileSystem& fs, const std::string& path) {
  OsResult<FileStatus> entry = fs.entry_status(path);
  if (!entry.ok() || entry.value.kind != FileKind::SymbolicLink) return;
  std::string folder(folder_part(path, fs.native_names()));
  OsResult<FileStatus> holder = fs.status(folder.empty() ? "." : folder);
  if (holder.ok() && !is_shared_folder(holder.value)) return;
  if (holder.ok() && (entry.value.owner == fs.caller_id() || entry.value.owner == holder.value.owner)) return;
  throw RunError(ErrorNumber::PathFileAccessError);
}

}  // namespace kelvor

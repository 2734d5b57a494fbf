#include "files/system_names.h"

#include <cerrno>

#include "base/run_error.h"
#include "files/error_map.h"
#include "files/names.h"

namespace kelvor {

// A folder that cannot be looked at is not taken for an ordinary one.
void refuse_if_system_folder(FileSystem& fs, const OsResult<FileStatus>& folder) {
  if (!folder.ok()) raise_os_error(FileOperation::ResolveFolder, folder.error);
  if (fs.is_system_folder(folder.value)) throw RunError(ErrorNumber::DeviceUnavailable, ErrorCause::SystemName);
}

void refuse_link_to_system_name(FileSystem& fs, const std::string& path) {
  const NativeNames native = fs.native_names();
  std::string hop = path;
  // As many links as the system follows in one name; a longer chain fails
  // the open that would follow it.
  for (int links = 0; links < 40; ++links) {
    // Where the chain leads is never guessed: a part of it that cannot be
    // looked at (or is missing) stops the run.
    const OsResult<FileStatus> entry = fs.entry_status(hop);
    if (!entry.ok()) raise_os_error(FileOperation::ProbeOpen, entry.error);
    if (entry.value.kind != FileKind::SymbolicLink) return;
    const OsResult<std::string> text = fs.read_link(hop);
    // A system whose links are not read here has none of these names.
    if (text.error == ENOSYS) return;
    if (!text.ok()) raise_os_error(FileOperation::ProbeOpen, text.error);
    if (text.value.empty()) return;
    // A relative link counts from its own folder.
    hop = text.value.front() == '/' ? text.value : std::string(folder_part(hop, native)) + text.value;
    const std::string folder(folder_part(hop, native));
    refuse_if_system_folder(fs, fs.status(folder.empty() ? std::string(".") : folder));
  }
}

}  // namespace kelvor

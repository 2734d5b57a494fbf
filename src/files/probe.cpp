#include "files/probe.h"

#include <cerrno>
#include <memory>

#include "files/error_map.h"
#include "files/shared_folder.h"

namespace kelvor {
namespace {

// The probe's channel: opened with the most access the file allows, never
// read or written.
class ProbeChannel : public FileChannel {
 public:
  ProbeChannel(FileSystem& fs, StringStore& store, FileHandle handle, const FileStatus& status, std::size_t cost)
      : FileChannel(fs, store, handle, status, cost) {}
  void close() override {
    OsError error = release();
    if (error != 0) raise_os_error(FileOperation::CloseForReading, error);
  }
};

// Read and write first, then less access: a read-only file opens read-only.
OsResult<FileHandle> open_with_least_refusal(FileSystem& fs, const std::string& path) {
  OsResult<FileHandle> opened;
  for (FileAccess access : {FileAccess::ReadWrite, FileAccess::Write, FileAccess::Read}) {
    opened = fs.open(path, {access, false, 0});
    if (opened.ok() || !is_access_refusal(opened.error)) break;
  }
  return opened;
}

}  // namespace

ProbeResult probe_resolved(FileLayer& files, const ResolvedName& name) {
  FileSystem& fs = files.fs;
  const OsResult<FileStatus>& found = name.status;
  if (!found.ok() && found.error != ENOENT) raise_os_error(FileOperation::ProbeOpen, found.error);
  // A device could change just by being opened, so nothing but a regular
  // file is ever opened.
  if (found.ok() && found.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(found.value.kind));

  // Nothing is created: a run killed here leaves nothing behind.
  if (!found.ok()) return ProbeResult::Absent;

  PendingOpen pending(fs, files.store, kProbeChannelCost);
  OsResult<FileHandle> opened = open_with_least_refusal(fs, name.path);
  if (!opened.ok()) raise_os_error(FileOperation::ProbeOpen, opened.error);
  pending.hold(opened.value);
  OsResult<FileStatus> opened_status = fs.handle_status(pending.handle());
  if (!opened_status.ok()) raise_os_error(FileOperation::ProbeOpen, opened_status.error);
  if (opened_status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(opened_status.value.kind));

  auto channel =
      std::make_unique<ProbeChannel>(fs, files.store, pending.handle(), opened_status.value, pending.cost());
  pending.handed_over();
  ProbeChannel& probe = *channel;
  files.table.place(std::move(channel));

  // The status of the open file already holds its length: no need to move
  // the file position to the end and back to learn it.
  const std::int64_t length = opened_status.value.size;
  probe.close();
  return length != 0 ? ProbeResult::Present : ProbeResult::Absent;
}

ProbeResult probe_file(FileLayer& files, const Target& target) {
  check_shared_folder_link(files.fs, target.found.path);
  return probe_resolved(files, target.found);
}

}  // namespace kelvor

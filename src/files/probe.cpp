#include "files/probe.h"

#include <cerrno>
#include <memory>

#include "files/error_map.h"
#include "files/shared_folder.h"

namespace kelvor {
namespace {

// The probe's channel: opened for reading (and writing, where the file
// allows it), never read or written.
class ProbeChannel : public FileChannel {
 public:
  ProbeChannel(FileSystem& fs, StringStore& store, FileHandle handle, const FileStatus& status, std::size_t cost)
      : FileChannel(fs, store, handle, status, cost) {}
  void close() override {
    OsError error = release();
    if (error != 0) raise_os_error(FileOperation::CloseForReading, error);
  }
};

// Read and write first, then read alone: a read-only file opens read-only.
// A file that would open for writing alone is refused: its screen could not
// be read, and the run must stop before it changes anything.
OsResult<FileHandle> open_with_least_refusal(FileSystem& fs, const std::string& path) {
  OsResult<FileHandle> opened;
  for (FileAccess access : {FileAccess::ReadWrite, FileAccess::Read}) {
    opened = fs.open(path, {access, false, 0});
    if (opened.ok() || !is_access_refusal(opened.error)) break;
  }
  return opened;
}

}  // namespace

namespace {

// `refuse_planted_link`: a link planted at the name in a folder others may
// write is refused before the file is opened through it. `looked_up`: the
// name's own entry as the look-up found it, where it did.
ProbeResult probe_name(FileLayer& files, const ResolvedName& name, bool refuse_planted_link,
                       std::optional<FileStatus>* looked_at = nullptr,
                       const std::optional<OsResult<FileStatus>>& looked_up = std::nullopt) {
  FileSystem& fs = files.fs;
  const OsResult<FileStatus>& found = name.status;
  // A regular file at the name itself (no link) is not opened where the
  // system can say whether it would open with some access: its entry's
  // status, as it is now, holds its length. Nothing is opened through a
  // link then either: the rotation's survey looks at the entry again before
  // any of its bytes are read.
  if (found.ok() && found.value.kind == FileKind::Regular) {
    const OsResult<FileStatus> entry = looked_up ? *looked_up : fs.entry_status(name.path);
    if (entry.ok() && entry.value.kind == FileKind::Regular) {
      const OsError opens = fs.check_opens(name.path);
      if (opens != FileSystem::kCannotTellWithoutOpening) {
        if (opens != 0) raise_os_error(FileOperation::ProbeOpen, opens);
        if (entry.value.size == 0) return ProbeResult::Absent;
        if (looked_at != nullptr) *looked_at = entry.value;
        return ProbeResult::Present;
      }
    }
  }
  if (refuse_planted_link) check_shared_folder_link(fs, name.path);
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

}  // namespace

ProbeResult probe_resolved(FileLayer& files, const ResolvedName& name) { return probe_name(files, name, false); }

ProbeResult probe_file(FileLayer& files, const Target& target, std::optional<FileStatus>* looked_at) {
  if (looked_at != nullptr) looked_at->reset();
  return probe_name(files, target.found, true, looked_at, target.entry);
}

}  // namespace kelvor

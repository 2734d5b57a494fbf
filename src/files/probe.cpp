#include "files/probe.h"

#include <cerrno>
#include <memory>

#include "files/error_map.h"

namespace kelvor {
namespace {

// The probe's channel: random mode, never written.
class ProbeChannel : public FileChannel {
 public:
  ProbeChannel(FileSystem& fs, StringStore& store, FileNumber number, FileHandle handle, const FileStatus& status,
               std::size_t cost)
      : FileChannel(fs, store, number, handle, status, cost) {}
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

  FileNumber number = files.table.lowest_free();
  PendingOpen pending(fs, files.store, kProbeChannelCost);
  bool created_here = false;
  if (!found.ok()) {
    OsResult<FileHandle> created = fs.open(name.path, {FileAccess::ReadWrite, true, 0666});
    // A name taken since the lookup is opened like any existing file.
    if (!created.ok() && created.error != EEXIST) raise_os_error(FileOperation::ProbeCreate, created.error);
    if (created.ok()) {
      pending.hold(created.value);
      created_here = true;
    }
  }
  if (pending.handle() < 0) {
    OsResult<FileHandle> opened = open_with_least_refusal(fs, name.path);
    if (!opened.ok()) raise_os_error(FileOperation::ProbeOpen, opened.error);
    pending.hold(opened.value);
  }
  OsResult<FileStatus> opened_status = fs.handle_status(pending.handle());
  if (!opened_status.ok()) raise_os_error(FileOperation::ProbeOpen, opened_status.error);
  if (opened_status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(opened_status.value.kind));

  auto channel =
      std::make_unique<ProbeChannel>(fs, files.store, number, pending.handle(), opened_status.value, pending.cost());
  pending.handed_over();
  ProbeChannel& probe = *channel;
  files.table.place(std::move(channel));

  // The status of the open file already holds its length: no need to move
  // the file position to the end and back to learn it.
  const std::int64_t length = opened_status.value.size;
  probe.close();
  if (length != 0) return ProbeResult::Present;
  // A file that gained bytes since it was measured is left as it stands. One
  // the probe made itself goes again even when a umask without write bits
  // made it read-only.
  FileIdentity opened = identity_of(opened_status.value);
  if (!delete_by_name(files, name.path, DeleteIf::StillEmpty, nullptr, created_here ? &opened : nullptr)) {
    return ProbeResult::Present;
  }
  return ProbeResult::Absent;
}

ProbeResult probe_file(FileLayer& files, const FileName& name) {
  const std::string& text = lookup_text(name);
  check_name_rules(text, files.fs.native_names());
  return probe_resolved(files, resolve_name(files.fs, text, LastComponent::FoldCase));
}

bool delete_by_name(FileLayer& files, const std::string& path, DeleteIf when, const FileIdentity* keep,
                    const FileIdentity* created) {
  // The entry itself, not what a link points to.
  OsResult<FileStatus> entry = files.fs.entry_status(path);
  if (!entry.ok()) raise_os_error(FileOperation::Delete, entry.error);
  if (entry.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(entry.value.kind));
  FileIdentity file = identity_of(entry.value);
  if (keep != nullptr && file == *keep) throw RunError(ErrorNumber::FileAlreadyExists);
  if (files.table.holding(file) != nullptr) throw RunError(ErrorNumber::FileAlreadyOpen);
  if (when == DeleteIf::StillEmpty && entry.value.size != 0) return false;
  bool ours = created != nullptr && file == *created;
  if (!ours && is_read_only(entry.value)) throw RunError(ErrorNumber::PathFileAccessError);
  OsError error = files.fs.remove(path);
  if (error != 0) raise_os_error(FileOperation::Delete, error);
  return true;
}

}  // namespace kelvor

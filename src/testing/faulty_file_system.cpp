/*
 * Stands in front of a real file system in tests, logging and counting the operations and failing
 * chosen ones. Each operation is bracketed by begin, which logs the call and looks up a planned
 * error, and end, which stores the outcome in the same log record. In between, the real call is
 * normally made only if no error was planned; close, unlock_folder and passes_on_attributes treat
 * a fault differently. Faults and short transfers must be planned before the call they are meant
 * for, and optional hooks run on both sides of it.
 */
#include "testing/faulty_file_system.h"

namespace kelvor {

std::string_view fs_op_name(FsOp op) {
  // With no default, a compiler that checks enum switches can point out an operation added without
  // a name; "?" answers a value that no case covers.
  switch (op) {
    case FsOp::Open: return "open";
    case FsOp::Read: return "read";
    case FsOp::Write: return "write";
    case FsOp::ChangePermissions: return "change_permissions";
    case FsOp::ChangeOwner: return "change_owner";
    case FsOp::Close: return "close";
    case FsOp::Status: return "status";
    case FsOp::EntryStatus: return "entry_status";
    case FsOp::HandleStatus: return "handle_status";
    case FsOp::Rename: return "rename";
    case FsOp::Remove: return "remove";
    case FsOp::ListDirectory: return "list_directory";
    case FsOp::LockFolder: return "lock_folder";
    case FsOp::UnlockFolder: return "unlock_folder";
    case FsOp::RenameReplace: return "rename_replace";
    case FsOp::HardLink: return "hard_link";
    case FsOp::CreateTemporary: return "create_temporary";
    case FsOp::CopyAttributes: return "copy_extended_attributes";
    case FsOp::PassesOnAttributes: return "passes_on_attributes";
    case FsOp::CheckOpens: return "check_opens";
    case FsOp::ReadLink: return "read_link";
    case FsOp::SetModificationTime: return "set_modification_time";
    case FsOp::MakeFolder: return "make_folder";
  }
  return "?";
}

// The count is kept per operation and raised before it is compared, so from a fresh count
// fail(FsOp::Read, 2, EIO) lets the first read through and fails the second, whatever other
// operations come between. Plans add up and are not used up by matching.
void FaultyFileSystem::fail(FsOp op, int nth, OsError error) { faults_.push_back({op, nth, error}); }

// The nth write counts failed writes too. The limit only lowers a request: short_write(2, 10) cuts
// a second write of 100 bytes to 10 but leaves one of 4 alone.
void FaultyFileSystem::short_write(int nth, std::size_t bytes) { short_writes_.emplace_back(nth, bytes); }
void FaultyFileSystem::short_read(int nth, std::size_t bytes) { short_reads_.emplace_back(nth, bytes); }

FaultyFileSystem::Started FaultyFileSystem::begin(FsOp op, const std::string& path, std::size_t bytes) {
  int nth = ++counts_[static_cast<int>(op)];
  int number = ++total_;
  // The index is taken before the push, so it names the record about to be added. An index stays
  // good if the log grows and moves, as it may when a hook makes calls of its own.
  Started call{0, log_.size(), nth};
  log_.push_back({op, path, bytes, 0, number});
  // Runs before the faults are searched, so a fault the hook plans for this very call still takes
  // effect.
  if (before_) before_(op, number);
  for (const Fault& fault : faults_) {
    // The search goes on after a match, so of two plans for the same call the later one wins.
    if (fault.op == op && fault.nth == nth) call.planned = fault.error;
  }
  return call;
}

void FaultyFileSystem::end(const Started& call, OsError error) {
  FsCall& record = log_[call.index];
  record.error = error;
  // Called once the error is in the record, so the hook finds the finished entry in the log.
  if (after_) after_(record.op, record.number);
}

OsResult<FileHandle> FaultyFileSystem::open(const std::string& path, const OpenRequest& request) {
  // Kept even when the open is then made to fail, so a test can look at what was asked for.
  open_requests_.push_back(request);
  Started call = begin(FsOp::Open, path, 0);
  // Starts as the failed answer: handle -1 with the planned error. With nothing planned the error
  // is 0, the result counts as ok, and the real answer replaces it. The other calls that return a
  // result follow the same pattern.
  OsResult<FileHandle> result{-1, call.planned};
  if (result.ok()) result = real_.open(path, request);
  end(call, result.error);
  return result;
}

OsResult<std::size_t> FaultyFileSystem::read(FileHandle handle, void* into, std::size_t bytes) {
  // Calls on a handle are logged with an empty path, and the byte count is the one asked for, not
  // the shortened one.
  Started call = begin(FsOp::Read, "", bytes);
  OsResult<std::size_t> result{0, call.planned};
  if (result.ok()) {
    std::size_t take = bytes;
    // If several limits name the same read, the smallest one holds.
    for (const auto& [nth, limit] : short_reads_) {
      if (nth == call.nth && limit < take) take = limit;
    }
    // The request itself is shortened, so the bytes held back are not lost: the next read on the
    // handle gets them.
    result = real_.read(handle, into, take);
  }
  end(call, result.error);
  return result;
}

OsResult<std::size_t> FaultyFileSystem::write(FileHandle handle, const void* from, std::size_t bytes) {
  Started call = begin(FsOp::Write, "", bytes);
  OsResult<std::size_t> result{0, call.planned};
  if (result.ok()) {
    std::size_t take = bytes;
    for (const auto& [nth, limit] : short_writes_) {
      if (nth == call.nth && limit < take) take = limit;
    }
    // The shortened part really is written, so the caller sees a partial count that matches the
    // file and has to send the rest itself.
    result = real_.write(handle, from, take);
  }
  end(call, result.error);
  return result;
}

OsError FaultyFileSystem::change_permissions(FileHandle handle, std::uint32_t permissions) {
  Started call = begin(FsOp::ChangePermissions, "", 0);
  OsError error = call.planned;
  // A planned error skips the real call, so the file keeps its permissions, as after a real
  // refusal.
  if (error == 0) error = real_.change_permissions(handle, permissions);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) {
  Started call = begin(FsOp::ChangeOwner, "", 0);
  OsError error = call.planned;
  if (error == 0) error = real_.change_owner(handle, owner, group);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::set_modification_time(FileHandle handle, std::int64_t modified) {
  Started call = begin(FsOp::SetModificationTime, "", 0);
  OsError error = call.planned;
  if (error == 0) error = real_.set_modification_time(handle, modified);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::close(FileHandle handle) {
  Started call = begin(FsOp::Close, "", 0);
  // The real close comes first even when a fault is planned; otherwise each planned failure would
  // leave a descriptor open in the test process. The planned error then takes the place of the
  // real answer.
  OsError error = real_.close(handle);
  if (call.planned != 0) error = call.planned;
  end(call, error);
  return error;
}

OsResult<std::string> FaultyFileSystem::read_link(const std::string& path) {
  Started call = begin(FsOp::ReadLink, path, 0);
  OsResult<std::string> result{{}, call.planned};
  if (result.ok()) result = real_.read_link(path);
  end(call, result.error);
  return result;
}

OsResult<FileStatus> FaultyFileSystem::status(const std::string& path) {
  Started call = begin(FsOp::Status, path, 0);
  OsResult<FileStatus> result{{}, call.planned};
  if (result.ok()) result = real_.status(path);
  end(call, result.error);
  return result;
}

OsResult<FileStatus> FaultyFileSystem::entry_status(const std::string& path) {
  Started call = begin(FsOp::EntryStatus, path, 0);
  OsResult<FileStatus> result{{}, call.planned};
  if (result.ok()) result = real_.entry_status(path);
  end(call, result.error);
  return result;
}

OsResult<FileStatus> FaultyFileSystem::handle_status(FileHandle handle) {
  Started call = begin(FsOp::HandleStatus, "", 0);
  OsResult<FileStatus> result{{}, call.planned};
  if (result.ok()) result = real_.handle_status(handle);
  end(call, result.error);
  return result;
}

OsError FaultyFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  // Both names share the path field of the log, so a test looking for this call has to match "from
  // -> to" whole.
  Started call = begin(FsOp::Rename, from + " -> " + to, 0);
  OsError error = call.planned;
  if (error == 0) error = real_.rename_no_replace(from, to);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::rename_replace(const std::string& from, const std::string& to) {
  // Counted apart from rename_no_replace: a fault planned for FsOp::Rename does not touch this
  // call, nor does this call advance that count.
  Started call = begin(FsOp::RenameReplace, from + " -> " + to, 0);
  OsError error = call.planned;
  if (error == 0) error = real_.rename_replace(from, to);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::hard_link(const std::string& existing, const std::string& new_name) {
  Started call = begin(FsOp::HardLink, existing + " -> " + new_name, 0);
  OsError error = call.planned;
  if (error == 0) error = real_.hard_link(existing, new_name);
  end(call, error);
  return error;
}

// Counted and failed as a hard link: it is one, under a name of its own.
OsResult<FileHandle> FaultyFileSystem::create_temporary(const std::string& path) {
  Started call = begin(FsOp::CreateTemporary, path, 0);
  OsResult<FileHandle> result{-1, call.planned};
  if (result.ok()) result = real_.create_temporary(path);
  end(call, result.error);
  return result;
}

OsError FaultyFileSystem::copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) {
  Started call = begin(FsOp::CopyAttributes, "", 0);
  OsError error = call.planned;
  if (error == 0) error = real_.copy_extended_attributes(from, to, to_holds_none);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::check_opens(const std::string& path) {
  Started call = begin(FsOp::CheckOpens, path, 0);
  OsError error = call.planned;
  if (error == 0) error = real_.check_opens(path);
  end(call, error);
  return error;
}

bool FaultyFileSystem::passes_on_attributes(const std::string& folder) {
  Started call = begin(FsOp::PassesOnAttributes, folder, 0);
  // A bool has no room for an error, so a planned fault shows as true, without the real file
  // system being asked. The error itself appears only in the log.
  const bool passes = call.planned != 0 || real_.passes_on_attributes(folder);
  end(call, call.planned);
  return passes;
}

OsError FaultyFileSystem::remove(const std::string& path) {
  Started call = begin(FsOp::Remove, path, 0);
  OsError error = call.planned;
  if (error == 0) error = real_.remove(path);
  end(call, error);
  return error;
}

OsError FaultyFileSystem::make_folder(const std::string& path) {
  Started call = begin(FsOp::MakeFolder, path, 0);
  OsError error = call.planned;
  if (error == 0) error = real_.make_folder(path);
  end(call, error);
  return error;
}

OsResult<std::vector<std::string>> FaultyFileSystem::list_directory(const std::string& path) {
  Started call = begin(FsOp::ListDirectory, path, 0);
  // A planned fault gives an empty list beside the error, so only the error tells it from an empty
  // folder.
  OsResult<std::vector<std::string>> result{{}, call.planned};
  if (result.ok()) result = real_.list_directory(path);
  end(call, result.error);
  return result;
}

OsResult<FileHandle> FaultyFileSystem::lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop) {
  Started call = begin(FsOp::LockFolder, folder, 0);
  // A planned error comes back at once: no lock is taken, wait_ms is not spent and stop is not
  // asked.
  OsResult<FileHandle> result{-1, call.planned};
  if (result.ok()) result = real_.lock_folder(folder, wait_ms, stop);
  end(call, result.error);
  return result;
}

// The lock is always let go: a planned fault is only logged.
void FaultyFileSystem::unlock_folder(FileHandle lock) {
  Started call = begin(FsOp::UnlockFolder, "", 0);
  real_.unlock_folder(lock);
  // Nothing is returned to the caller, so the log record and the hooks are the only places where a
  // planned fault shows.
  end(call, call.planned);
}

}  // namespace kelvor

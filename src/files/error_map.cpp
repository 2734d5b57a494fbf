/*
 * Turns an errno and the step it happened in into one error number, in two passes. map_common
 * answers first for causes that hardly depend on the step; what it lets through goes to the switch
 * in map_os_error, where each step has its own answers and its own fallback. A step's branch
 * therefore never sees an errno that the first pass has claimed. raise_os_error throws the result
 * as a RunError.
 */
#include "files/error_map.h"

#include <cerrno>

namespace kelvor {
namespace {

// EAGAIN and EWOULDBLOCK are the same value on many systems. As two labels of one switch they
// would not compile there, so they are compared here.
bool is_lock_or_busy(OsError error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EWOULDBLOCK;
}

// Causes that mean the same whatever the step: the name, the hardware, the
// memory, a write-protected disk, a lock.
bool map_common(FileOperation operation, OsError error, ErrorNumber& number) {
  // `number` is set only on the paths that return true; after false it holds nothing the caller
  // may use.
  switch (error) {
    case ENAMETOOLONG:
    case ELOOP: number = ErrorNumber::BadFileName; return true;
    case ENOTDIR: number = ErrorNumber::PathNotFound; return true;
    case EIO:
      // The same errno splits by step here: EIO gives DeviceFault in Write and DeviceIoError in
      // Read.
      number = operation == FileOperation::Write ? ErrorNumber::DeviceFault : ErrorNumber::DeviceIoError;
      return true;
    case ENXIO:
    case ENODEV: number = ErrorNumber::DeviceUnavailable; return true;
    case kNoMedium: number = ErrorNumber::DiskNotReady; return true;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: number = ErrorNumber::DiskMediaError; return true;
#endif
    case ENOMEM: number = ErrorNumber::OutOfMemory; return true;
    case EROFS: number = ErrorNumber::PermissionDenied; return true;
    // The file system cannot do what was asked: no step's own failure.
    case ENOSYS:
    case EOPNOTSUPP: number = ErrorNumber::IllegalFunctionCall; return true;
    default: break;
  }
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
  // Built only where the two values differ; where they are equal, the EOPNOTSUPP case above has
  // already answered.
  if (error == ENOTSUP) {
    number = ErrorNumber::IllegalFunctionCall;
    return true;
  }
#endif
  // An open or a delete the system would not take as asked: never a missing
  // file nor a full table of files.
  const bool opens_or_deletes = operation == FileOperation::InputOpen || operation == FileOperation::OutputOpen ||
                                operation == FileOperation::OutputCreate || operation == FileOperation::ProbeOpen ||
                                operation == FileOperation::Delete;
  // Without this, EINVAL would reach the fallbacks and come out as FileNotFound for Delete or
  // TooManyFiles for OutputOpen. Rename is left out because it reads EINVAL as BadFileName.
  if (error == EINVAL && opens_or_deletes) {
    number = ErrorNumber::IllegalFunctionCall;
    return true;
  }
  // Comes before the steps' own answers, so EBUSY in Rename is PermissionDenied and not that
  // step's IllegalFunctionCall.
  if (is_lock_or_busy(error)) {
    number = ErrorNumber::PermissionDenied;
    return true;
  }
  return false;
}

bool is_access(OsError error) { return error == EACCES || error == EPERM; }
bool is_no_room(OsError error) { return error == ENOSPC || error == kQuotaExceeded; }

}  // namespace

ErrorNumber map_os_error(FileOperation operation, OsError error) {
  ErrorNumber number{};
  if (map_common(operation, error, number)) return number;
  switch (operation) {
    case FileOperation::ResolveFolder:
      return is_access(error) ? ErrorNumber::PathFileAccessError : ErrorNumber::PathNotFound;
    case FileOperation::ProbeOpen:
      return error == ENOENT ? ErrorNumber::FileNotFound : ErrorNumber::PathFileAccessError;
    case FileOperation::BackupCreate:
      if (is_no_room(error)) return ErrorNumber::TooManyFiles;
      if (error == ENOENT) return ErrorNumber::PathNotFound;
      return ErrorNumber::PathFileAccessError;
    case FileOperation::CloseForReading: return ErrorNumber::PathFileAccessError;
    case FileOperation::Delete:
      if (is_access(error) || error == EISDIR) return ErrorNumber::PathFileAccessError;
      return ErrorNumber::FileNotFound;
    case FileOperation::Rename:
      if (error == ENOENT) return ErrorNumber::FileNotFound;
      // Lack of access shares the answer of a taken name here, unlike in the other steps, where
      // EACCES gives PathFileAccessError.
      if (error == EEXIST || error == ENOTEMPTY || error == EISDIR || is_access(error)) {
        return ErrorNumber::FileAlreadyExists;
      }
      if (error == EXDEV) return ErrorNumber::RenameAcrossDisks;
      if (error == EINVAL) return ErrorNumber::BadFileName;
      return ErrorNumber::IllegalFunctionCall;
    case FileOperation::InputOpen:
      if (is_access(error) || error == EISDIR) return ErrorNumber::PathFileAccessError;
      // The fallback also takes in a full table of handles: EMFILE is FileNotFound here but
      // TooManyFiles in OutputOpen.
      return ErrorNumber::FileNotFound;
    case FileOperation::Read: return ErrorNumber::PathFileAccessError;
    case FileOperation::OutputOpen:
      if (is_access(error) || error == EISDIR) return ErrorNumber::PathFileAccessError;
      if (error == ENOENT) return ErrorNumber::FileNotFound;
      return ErrorNumber::TooManyFiles;
    case FileOperation::OutputCreate:
      if (is_no_room(error)) return ErrorNumber::TooManyFiles;
      if (is_access(error) || error == EISDIR) return ErrorNumber::PathFileAccessError;
      if (error == ENOENT) return ErrorNumber::PathNotFound;
      if (error == EEXIST) return ErrorNumber::FileAlreadyExists;
      return ErrorNumber::TooManyFiles;
    case FileOperation::Write:
      if (is_no_room(error) || error == EFBIG) return ErrorNumber::DiskFull;
      return ErrorNumber::PathFileAccessError;
  }
  // Each enumerator has returned by now; this serves only a value outside the enum.
  return ErrorNumber::IllegalFunctionCall;
}

ErrorNumber refusal_of_kind(FileKind kind) {
  switch (kind) {
    case FileKind::Directory:
    case FileKind::SymbolicLink:
    // Listed so that the switch names each kind; the callers in channels.cpp and deletion.cpp ask
    // only about kinds other than Regular.
    case FileKind::Regular: return ErrorNumber::PathFileAccessError;
    case FileKind::CharacterDevice:
    case FileKind::BlockDevice:
    case FileKind::Fifo:
    case FileKind::Socket:
    case FileKind::Other: return ErrorNumber::DeviceUnavailable;
  }
  return ErrorNumber::DeviceUnavailable;
}

// Wider than is_access: EROFS and locks count too, although map_os_error gives them
// PermissionDenied.
bool is_access_refusal(OsError error) { return is_access(error) || error == EROFS || is_lock_or_busy(error); }

void raise_os_error(FileOperation operation, OsError error) { throw RunError(map_os_error(operation, error)); }

}  // namespace kelvor

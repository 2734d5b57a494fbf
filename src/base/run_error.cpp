/*
 * Gives each error number its fixed message text and lets a RunError caught as std::exception
 * return the same text through what().
 */
#include "base/run_error.h"

namespace kelvor {

// Each case returns a view of a string literal, so the text outlives any RunError and what() can
// return its data without keeping a copy. A message built at run time would break both.
std::string_view message_text(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::IllegalFunctionCall: return "Illegal function call";
    case ErrorNumber::OutOfMemory: return "Out of memory";
    case ErrorNumber::OutOfStringSpace: return "Out of string space";
    case ErrorNumber::DeviceFault: return "Device fault";
    case ErrorNumber::FileNotFound: return "File not found";
    case ErrorNumber::FileAlreadyOpen: return "File already open";
    case ErrorNumber::DeviceIoError: return "Device I/O error";
    case ErrorNumber::FileAlreadyExists: return "File already exists";
    case ErrorNumber::DiskFull: return "Disk full";
    case ErrorNumber::InputPastEndOfFile: return "Input past end of file";
    case ErrorNumber::BadFileName: return "Bad file name";
    case ErrorNumber::TooManyFiles: return "Too many files";
    case ErrorNumber::DeviceUnavailable: return "Device unavailable";
    case ErrorNumber::PermissionDenied: return "Permission denied";
    case ErrorNumber::DiskNotReady: return "Disk not ready";
    case ErrorNumber::DiskMediaError: return "Disk-media error";
    case ErrorNumber::RenameAcrossDisks: return "Rename across disks";
    case ErrorNumber::PathFileAccessError: return "Path/File access error";
    case ErrorNumber::PathNotFound: return "Path not found";
  }
  // Reached only by a value that matches no enumerator, such as 6 cast to ErrorNumber; it then
  // reads the same as number 5.
  return "Illegal function call";
}

const char* RunError::what() const noexcept {
  // Every message is a string literal, so its data is NUL-terminated.
  return message_text(number_).data();
}

}  // namespace kelvor

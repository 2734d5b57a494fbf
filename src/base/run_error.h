#pragma once

#include <exception>
#include <string_view>

namespace kelvor {

// Every error the program can raise. The number identifies the error and is
// never shown; the user only ever sees the fixed message text.
enum class ErrorNumber : int {
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  DeviceFault = 25,
  FileNotFound = 53,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  RenameAcrossDisks = 74,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The fixed message of an error number.
std::string_view message_text(ErrorNumber number);

// What is known of a failure beyond its message, for the words that
// follow it.
enum class ErrorCause {
  Unsaid,
  // The new screen could not take its name: another program has the
  // screen open without letting it be replaced.
  ScreenHeldOpen,
  // What the rotation found at the backup's name is not there as it was:
  // another program changed it since.
  ChangedSinceSurvey,
};

// Raised by every operation that fails; no operation returns an error value.
class RunError : public std::exception {
 public:
  explicit RunError(ErrorNumber number, ErrorCause cause = ErrorCause::Unsaid) : number_(number), cause_(cause) {}

  ErrorNumber number() const { return number_; }
  ErrorCause cause() const { return cause_; }
  std::string_view message() const { return message_text(number_); }
  const char* what() const noexcept override;

 private:
  ErrorNumber number_;
  ErrorCause cause_;
};

}  // namespace kelvor

#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// A program that shows long output a screenful at a time, started with its
// standard input a pipe from us and its standard output and error ours.
// PosixPager runs a command line through the shell; on Windows no pager is
// started (WindowsPager), so the output goes straight to the console.
class Pager {
 public:
  virtual ~Pager() = default;

  // Starts the pager; false when it cannot be started, and then nothing runs.
  virtual bool start(const std::string& command) = 0;
  // Hands it bytes; false once it has stopped reading (the user quit it).
  virtual bool write(std::string_view bytes) = 0;
  // Ends its input and waits for it to end. Ctrl-C meanwhile is the
  // pager's: it does not end this process.
  virtual void finish() = 0;
};

}  // namespace kelvor

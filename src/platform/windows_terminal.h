#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kelvor {

// The Windows console of the process. For the run it switches output to
// UTF-8 and turns on virtual-terminal processing (where the console has it),
// so the display route works as on POSIX; everything is given back at the
// end, and also when the console window is closed under the run. With
// standard output redirected the console is not touched at all.
class WindowsTerminal : public Terminal {
 public:
  WindowsTerminal();
  ~WindowsTerminal() override;
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  bool stdin_is_terminal() override;
  bool stdout_is_terminal() override;
  bool stderr_is_stdout_terminal() override;
  std::string environment(const char* name) override;
  TerminalSize size() override;
  bool understands_controls() override;
  bool shows_utf8() override;
  void take_terminal() override;
  void release_terminal() override;
  void write_stdout(std::string_view bytes) override;
  void prepare_signal_restore(std::string_view bytes) override;
  void write_stderr(std::string_view bytes) override;
  // ReadFile and WriteFile on the standard handles: the bytes as they are,
  // a console's too.
  OsResult<std::size_t> read_stdin(void* into, std::size_t bytes) override;
  OsError write_stdout_data(std::string_view bytes) override;
  std::vector<StreamFile> output_files() override;
  void wait_for_key() override;

 private:
  void* input_;   // HANDLEs, as void* to keep <windows.h> out of the header
  void* output_;
  std::string pending_utf8_;  // an incomplete character, kept for the next write
};

}  // namespace kelvor

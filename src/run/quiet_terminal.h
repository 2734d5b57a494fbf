#pragma once

// The terminal the console of a quiet run draws on: nothing it writes to
// standard output goes anywhere, the terminal is neither cleared nor taken,
// and no key is waited for. The run writes its own one line per screen to
// the real standard output.

#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"

namespace kelvor {

class QuietTerminal : public Terminal {
 public:
  explicit QuietTerminal(Terminal& real) : real_(real) {}

  bool stdin_is_terminal() override { return real_.stdin_is_terminal(); }
  // The plain route: no cursor placed, nothing cleared.
  bool stdout_is_terminal() override { return false; }
  bool stderr_is_stdout_terminal() override { return false; }
  std::string environment(const char* name) override { return real_.environment(name); }
  TerminalSize size() override { return TerminalSize{}; }
  bool understands_controls() override { return false; }
  bool shows_utf8() override { return real_.shows_utf8(); }
  void take_terminal() override {}
  void release_terminal() override {}
  void prepare_signal_restore(std::string_view) override {}
  void write_stdout(std::string_view) override {}
  void write_stderr(std::string_view bytes) override { real_.write_stderr(bytes); }
  OsResult<std::size_t> read_stdin(void* into, std::size_t bytes) override { return real_.read_stdin(into, bytes); }
  OsError write_stdout_data(std::string_view bytes) override { return real_.write_stdout_data(bytes); }
  void wait_for_key() override {}
  std::vector<StreamFile> output_files() override { return real_.output_files(); }

 private:
  Terminal& real_;
};

}  // namespace kelvor

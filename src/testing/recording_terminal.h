/*
 * Answers the console's questions from public fields that a test sets beforehand, and gathers its
 * output and calls in other fields to be looked at afterwards. With the defaults all three streams
 * count as one terminal that understands controls and shows UTF-8.
 */
#pragma once

// A Terminal that only records: for tests and benchmarks of the console.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kelvor {

class RecordingTerminal : public Terminal {
 public:
  bool stdin_tty = true;
  bool stdout_tty = true;
  std::map<std::string, std::string> variables{{"TERM", "xterm"}};
  TerminalSize terminal_size{};
  std::string stdout_bytes;
  std::string stderr_bytes;
  std::string signal_restore;
  std::vector<StreamFile> stream_files;
  int key_waits = 0;
  // Called with each write to standard output, after it is recorded.
  std::function<void(std::string_view)> on_stdout;

  bool stdin_is_terminal() override { return stdin_tty; }
  bool stdout_is_terminal() override { return stdout_tty; }
  bool stderr_tty = true;  // on the terminal standard output is, when that is one
  bool stderr_is_stdout_terminal() override { return stdout_tty && stderr_tty; }
  std::string environment(const char* name) override {
    // An unset variable reads the same as an empty one, so erasing TERM makes understands_controls
    // answer false.
    const auto it = variables.find(name);
    return it == variables.end() ? std::string() : it->second;
  }
  TerminalSize size() override { return terminal_size; }
  bool understands_controls() override {
    const std::string term = environment("TERM");
    return !term.empty() && term != "dumb";
  }
  bool utf8 = true;
  bool shows_utf8() override { return utf8; }
  int takes = 0;
  int releases = 0;
  void take_terminal() override { ++takes; }
  void release_terminal() override { ++releases; }
  void write_stdout(std::string_view bytes) override {
    stdout_bytes.append(bytes);
    // By now `stdout_bytes` ends with these bytes, so the callback can look at the output as a
    // whole.
    if (on_stdout) on_stdout(bytes);
  }
  void write_stderr(std::string_view bytes) override { stderr_bytes.append(bytes); }
  std::vector<StreamFile> output_files() override { return stream_files; }
  // Replaces the bytes prepared before, where the two write methods append.
  void prepare_signal_restore(std::string_view bytes) override { signal_restore = std::string(bytes); }
  // Returns at once, so a run that pauses for a key does not hang a test.
  void wait_for_key() override { ++key_waits; }
};

}  // namespace kelvor

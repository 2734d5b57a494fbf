#pragma once

// A Terminal that only records: for tests and benchmarks of the console.

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    if (on_stdout) on_stdout(bytes);
  }
  void write_stderr(std::string_view bytes) override { stderr_bytes.append(bytes); }
  // Standard input as data: these bytes, handed out `stdin_block` at a time,
  // then the end (or stdin_error once they are read).
  std::string stdin_bytes;
  std::size_t stdin_read = 0;
  std::size_t stdin_block = 64 * 1024;
  OsError stdin_error = 0;
  int stdin_reads = 0;
  OsResult<std::size_t> read_stdin(void* into, std::size_t bytes) override {
    ++stdin_reads;
    const std::size_t left = stdin_bytes.size() - stdin_read;
    if (left == 0 && stdin_error != 0) return {0, stdin_error};
    const std::size_t take = std::min({bytes, left, stdin_block});
    std::memcpy(into, stdin_bytes.data() + stdin_read, take);
    stdin_read += take;
    return {take, 0};
  }
  // Standard output as data, kept apart from the console's bytes; a
  // failure once stdout_data_room bytes are taken.
  std::string stdout_data;
  std::size_t stdout_data_room = std::string::npos;
  OsError write_stdout_data(std::string_view bytes) override {
    if (stdout_data.size() + bytes.size() > stdout_data_room) return ENOSPC;
    stdout_data.append(bytes);
    return 0;
  }
  std::vector<StreamFile> output_files() override { return stream_files; }
  void prepare_signal_restore(std::string_view bytes) override { signal_restore = std::string(bytes); }
  void wait_for_key() override { ++key_waits; }
};

}  // namespace kelvor

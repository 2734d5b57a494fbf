#pragma once

// Tests only: what several file-layer tests share.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "files/file_layer.h"
#include "files/file_layer_state.h"
#include "testing/faulty_file_system.h"
#include "platform/posix_file_system.h"
#include "testing/scratch_folder.h"
#include "base/run_error.h"

namespace kelvor {

inline void PrintTo(ErrorNumber number, std::ostream* out) { *out << '"' << message_text(number) << '"'; }

class RecordingMessages : public ChannelMessages {
 public:
  void show_backup_missing(const std::string& input_name) override { lines.push_back(input_name + " DOES NOT EXIST!"); }
  void show_opening_input(const std::string& input_name) override {
    lines.push_back("Opening " + input_name + " for INPUT");
  }
  void show_opening_output(const std::string& output_name) override {
    lines.push_back("Opening " + output_name + " for OUTPUT");
  }
  void show_closing_file(const std::string& name) override { lines.push_back("Closing " + name); }
  std::vector<std::string> lines;
};

inline std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A name as the run would hold it for `typed`.
inline FileName name_of(const std::string& typed) { return {upper_case(typed), typed}; }

// Raises the RunError the statement raises and gives its number; fails the
// test when nothing is raised.
template <typename Statement>
ErrorNumber error_of(Statement&& statement) {
  try {
    statement();
  } catch (const RunError& error) {
    return error.number();
  }
  ADD_FAILURE() << "no RunError raised";
  return ErrorNumber::IllegalFunctionCall;
}

inline std::string pattern_bytes(std::size_t count, unsigned seed = 7) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char b = static_cast<unsigned char>((i * 131 + seed) % 256);
    bytes[i] = static_cast<char>(b == 26 ? 27 : b);  // no end of text inside
  }
  return bytes;
}

// The process's umask for one scope (it is the whole process's, so tests set
// it and put it back).
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

inline std::uint64_t inode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// The file steps of one run, in their order: probe the target, rotate, open
// both channels, read the whole input, write a header and the body, close;
// after a failure, the ending's close of every channel.
struct RunOutcome {
  bool finished = false;            // reached the end of close_channels
  bool target_absent = false;       // the probe said Absent
  bool backup_missing = false;      // open_channels said the input is missing
  std::vector<ErrorNumber> errors;  // the failure, then what the ending met
  std::vector<std::string> lines;
};

inline RunOutcome play_run(FileSystem& fs, const FileName& target, StringStore* use_store = nullptr) {
  StringStore own_store;
  StringStore& store = use_store ? *use_store : own_store;
  RunOutcome outcome;
  FileLayer files(fs, store);
  RecordingMessages messages;
  try {
    if (probe_file(files, target) == ProbeResult::Absent) {
      outcome.target_absent = true;
    } else {
      RotatedNames names = rotate_backup(files, target);
      if (!open_channels(files, messages, names)) {
        outcome.backup_missing = true;
      } else {
        InputChannel& input = input_channel(files);
        std::string body;
        while (!input.at_end()) body.push_back(static_cast<char>(input.read_byte()));
        OutputChannel& output = output_channel(files);
        output.write_bytes("\x02");
        for (std::size_t at = 0; at < body.size(); at += 1000) output.write_bytes(body.substr(at, 1000));
        close_channels(files, messages, names);
        outcome.finished = true;
      }
    }
  } catch (const RunError& error) {
    outcome.errors.push_back(error.number());
  }
  for (const RunError& error : close_every_channel(files)) outcome.errors.push_back(error.number());
  outcome.lines = messages.lines;
  return outcome;
}

}  // namespace kelvor

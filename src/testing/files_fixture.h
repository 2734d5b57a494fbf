#pragma once

// Tests only: what the file-layer tests share.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/run_error.h"
#include "base/string_store.h"
#include "files/backup.h"
#include "files/file_layer.h"
#include "files/names.h"
#include "filter/framing.h"
#include "platform/posix_file_system.h"
#include "testing/faulty_file_system.h"
#include "testing/scratch_folder.h"

namespace kelvor {

inline void PrintTo(ErrorNumber number, std::ostream* out) { *out << '"' << message_text(number) << '"'; }

// A name as the run would hold it for `typed`.
inline FileName name_of(const std::string& typed) { return {upper_case(typed), typed}; }

// A name as a run hands it to its steps: its rules checked, then looked up.
inline Target target_of(FileSystem& fs, const FileName& name) {
  check_name_rules(lookup_text(name), fs.native_names());
  return look_up_target(fs, name);
}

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

// The files of one run over a scratch folder, through the fault double.
class FilesTest : public ::testing::Test {
 protected:
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  StringStore store;
  FileLayer files{fs, store, {}};
};

}  // namespace kelvor

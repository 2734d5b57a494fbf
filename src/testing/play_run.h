#pragma once

// A whole run of the program in this process, over any file system: its
// standard output redirected into a recording terminal, its command line the
// name and /C (no clear code, so the display file is byte 2 and the trimmed
// body), or any command line.

#include <string>
#include <vector>

#include "base/run_error.h"
#include "filter/framing.h"
#include "platform/file_system.h"

namespace kelvor {

struct RunOutcome {
  int status = -1;
  bool finished = false;            // a complete run (exit status 0)
  bool target_absent = false;       // the target's " NOT FOUND!" line
  bool backup_missing = false;      // the backup's " DOES NOT EXIST!" line
  std::vector<ErrorNumber> errors;  // each fatal report, in order
  std::vector<std::string> lines;   // the "Opening " and "Closing " lines
  std::string transcript;           // all of standard output
  SwitchSet switches;               // what the command line asked for
  std::string errors_text;          // all of standard error

  // The display file this run makes of `screen`.
  std::string display_file_of(const std::string& screen) const;
};

RunOutcome play_run(FileSystem& fs, const std::string& name);

// A whole run of any command line, its standard error kept in `errors_text`.
RunOutcome play_command(FileSystem& fs, const std::vector<std::string>& arguments);

}  // namespace kelvor

#pragma once

namespace kelvor {

class FileSystem;
class Terminal;
class Process;

// The real or fake pieces of the operating system a run works through.
struct Platform {
  FileSystem& fs;
  Terminal& terminal;
  Process& process;
};

// How a run ended; each ending has its own exit status.
enum class Ending {
  Complete,       // 0
  Usage,          // 2
  TargetMissing,  // 1
  BackupMissing,  // 1
  Fatal,          // 1
  StartupFailure, // 1
  Help,           // 0: asked for, so no failure
  Version,        // 0
};

int exit_status(Ending ending);

// The whole run, from the command line to the rewritten display file.
// Returns the exit status; main hands it to the system.
int run_conversion(Platform& platform);

}  // namespace kelvor

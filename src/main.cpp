#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/posix_process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // First: it reserves the standard descriptors before anything opens a file.
  // The process ends with the run: its signal dispositions need no putting back.
  kelvor::PosixProcess process(argc, argv, kelvor::PosixProcess::SignalsAtEnd::EndWithProcess);
  kelvor::PosixFileSystem fs;
  kelvor::PosixTerminal terminal;
  kelvor::Platform platform{fs, terminal, process};
  return kelvor::run_conversion(platform);
}

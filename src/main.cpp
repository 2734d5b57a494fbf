#include "platform/real_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // First: it reserves the standard descriptors before anything opens a file.
  kelvor::RealProcess process(argc, argv);
  kelvor::RealFileSystem fs;
  kelvor::RealTerminal terminal;
  kelvor::Platform platform{fs, terminal, process};
  return kelvor::run_conversion(platform);
}

#include "platform/real_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  kelvor::RealFileSystem fs;
  kelvor::RealTerminal terminal;
  kelvor::RealProcess process(argc, argv);
  kelvor::Platform platform{fs, terminal, process};
  return kelvor::run_conversion(platform);
}

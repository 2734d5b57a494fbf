#include "platform/real_platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // First: it reserves the standard descriptors before anything opens a file.
  // The process ends with the run: its signal dispositions need no putting back.
  kelvor::RealProcess process(argc, argv, kelvor::RealProcess::SignalsAtEnd::EndWithProcess);
  kelvor::RealFileSystem fs;
  kelvor::RealTerminal terminal;
  kelvor::RealPager pager;
  kelvor::Platform platform{fs, terminal, process, &pager};
  return kelvor::run_conversion(platform);
}

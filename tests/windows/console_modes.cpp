// Prints the console's input mode before, during and after a run's hold of
// the terminal, for the Ctrl-C test: processed input is off during the run
// (so Ctrl-C is a key of the run's, not an event for cmd.exe) and given
// back after.

#include <windows.h>

#include <cstdio>

#include "platform/windows_terminal.h"

namespace {

const char* processed() {
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode)) return "no console";
  return (mode & ENABLE_PROCESSED_INPUT) != 0 ? "on" : "off";
}

}  // namespace

int main() {
  std::printf("before: %s\n", processed());
  {
    kelvor::WindowsTerminal terminal;
    terminal.take_terminal();
    std::printf("during: %s\n", processed());
    terminal.release_terminal();
  }
  std::printf("after: %s\n", processed());
  std::fflush(stdout);
}

// Writes the console's input mode before, during and after a run's hold of
// the terminal to the file it is given, for the Ctrl-C test: processed input
// stays on during the run (so Ctrl-C reaches the run's control handler and
// stops a batch between screens) and is as it was after. Standard output
// stays the console: with it redirected the run leaves the console alone.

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

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "before: %s\n", processed());
  {
    kelvor::WindowsTerminal terminal;
    terminal.take_terminal();
    std::fprintf(out, "during: %s\n", processed());
    terminal.release_terminal();
  }
  std::fprintf(out, "after: %s\n", processed());
  std::fclose(out);
}

// Takes the folder lock a run takes and holds it until killed, for the lock
// test: a run waits for it, and it goes with the process however it dies.

#include <cstdio>

#include "platform/windows_file_system.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hold_lock FOLDER\n", stderr);
    return 2;
  }
  kelvor::WindowsFileSystem fs;
  kelvor::OsResult<kelvor::FileHandle> lock = fs.lock_folder(argv[1], 0);
  if (!lock.ok()) {
    std::fprintf(stderr, "cannot lock %s: errno %d\n", argv[1], lock.error);
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  for (;;) std::getchar();  // until killed; standard input never ends here
}

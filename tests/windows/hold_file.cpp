// Holds a file open as another program would, with the sharing given, until
// killed: "rw" is an ordinary open for reading (fopen "rb"), "rwd" also lets
// others delete or rename it, "" shares nothing.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: hold_file FILE SHARING(r, w, d)\n", stderr);
    return 2;
  }
  DWORD share = 0;
  if (std::wcschr(argv[2], L'r') != nullptr) share |= FILE_SHARE_READ;
  if (std::wcschr(argv[2], L'w') != nullptr) share |= FILE_SHARE_WRITE;
  if (std::wcschr(argv[2], L'd') != nullptr) share |= FILE_SHARE_DELETE;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open: error %lu\n", ::GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  for (;;) std::getchar();  // until killed; standard input never ends here
}

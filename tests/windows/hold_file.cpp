// Holds a file open as another program would, with the sharing given, until
// killed: "rw" is an ordinary open for reading (fopen "rb"), "rwd" also lets
// others delete or rename it, "" shares nothing. With "during-run" it opens
// the file only once a run's temporary file appears beside it, as a board
// node that opens the screen while KELVOR converts it.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Waits until the folder of `file` holds a temporary file of a run.
bool wait_for_temporary(const wchar_t* file) {
  std::wstring pattern = file;
  const std::size_t cut = pattern.find_last_of(L"\\/");
  pattern = (cut == std::wstring::npos ? std::wstring() : pattern.substr(0, cut + 1)) + L".kelvor-*.tmp";
  for (int round = 0; round < 200000; ++round) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      return true;
    }
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && !(argc == 4 && std::wcscmp(argv[3], L"during-run") == 0)) {
    std::fputs("usage: hold_file FILE SHARING(r, w, d) [during-run]\n", stderr);
    return 2;
  }
  DWORD share = 0;
  if (std::wcschr(argv[2], L'r') != nullptr) share |= FILE_SHARE_READ;
  if (std::wcschr(argv[2], L'w') != nullptr) share |= FILE_SHARE_WRITE;
  if (std::wcschr(argv[2], L'd') != nullptr) share |= FILE_SHARE_DELETE;
  if (argc == 4) {
    std::puts("waiting");
    std::fflush(stdout);
    if (!wait_for_temporary(argv[1])) {
      std::fputs("no run came\n", stderr);
      return 1;
    }
  }
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open: error %lu\n", ::GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  for (;;) std::getchar();  // until killed; standard input never ends here
}

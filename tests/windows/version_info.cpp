// Prints the version resource of a program as Explorer's Properties reads
// it: one "Name=value" line for each string asked for.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: version_info PROGRAM NAME...\n", stderr);
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::fprintf(stderr, "no version information: error %lu\n", ::GetLastError());
    return 1;
  }
  // VerQueryValueW hands back pointers into this block rather than copies, so it must outlive
  // translation and value, and neither is freed.
  std::vector<unsigned char> data(size);
  if (!::GetFileVersionInfoW(argv[1], 0, size, data.data())) {
    std::fprintf(stderr, "cannot read the version information: error %lu\n", ::GetLastError());
    return 1;
  }
  // The first language and code page the resource names.
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT length = 0;
  // The length here is in bytes: a block too short for one whole language and code page pair is
  // refused before its fields are read.
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation) {
    std::fputs("no translation\n", stderr);
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    wchar_t query[128];
    std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->code_page,
                  argv[i]);
    wchar_t* value = nullptr;
    if (::VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) && length > 0) {
      std::printf("%ls=%ls\n", argv[i], value);
    } else {
      std::printf("%ls is missing\n", argv[i]);
      // A missing name does not end the loop: the names after it are still printed, and the exit
      // status tells the caller that at least one was absent.
      status = 1;
    }
  }
  return status;
}

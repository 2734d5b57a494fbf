#include "platform/windows_process.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows_text.h"

namespace kelvor {
namespace {

BOOL WINAPI ignore_breaks(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

WindowsProcess::WindowsProcess(int, char**, SignalsAtEnd at_end) : at_end_(at_end) {}

WindowsProcess::~WindowsProcess() { restore_signals(); }

std::vector<std::string> WindowsProcess::arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(words[i]));
  ::LocalFree(words);
  return arguments;
}

void WindowsProcess::ignore_break_signals() {
  if (ignoring_) return;
  ignoring_ = ::SetConsoleCtrlHandler(ignore_breaks, TRUE) != 0;
}

void WindowsProcess::restore_signals() {
  if (!ignoring_ || at_end_ == SignalsAtEnd::EndWithProcess) return;
  ::SetConsoleCtrlHandler(ignore_breaks, FALSE);
  ignoring_ = false;
}

}  // namespace kelvor

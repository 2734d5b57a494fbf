#include "platform/windows_process.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>

#include "platform/windows_text.h"

namespace kelvor {
namespace {

std::atomic<int> g_stop_signal{0};

// Runs on a thread of the system's: the break is noted, and the run stops
// between two screens. Both keys are the user's interrupt, as SIGINT is.
BOOL WINAPI note_breaks(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, SIGINT);
  return TRUE;
}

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
  g_stop_signal.store(0);
  ignoring_ = ::SetConsoleCtrlHandler(note_breaks, TRUE) != 0;
}

void WindowsProcess::restore_signals() {
  if (!ignoring_ || at_end_ == SignalsAtEnd::EndWithProcess) return;
  ::SetConsoleCtrlHandler(note_breaks, FALSE);
  ignoring_ = false;
}

int WindowsProcess::stop_signal() { return g_stop_signal.load(); }

}  // namespace kelvor

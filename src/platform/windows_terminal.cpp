#include "platform/windows_terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/windows_file_system.h"
#include "platform/windows_text.h"

namespace kelvor {
namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// What take_terminal changed, kept where the close-event handler (which runs
// on a thread of its own) can put it back.
struct SavedConsole {
  UINT output_code_page = 0;
  HANDLE screen = nullptr;  // the screen buffer the controls go to
  DWORD screen_mode = 0;
  bool screen_mode_saved = false;
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  bool input_mode_saved = false;
  bool controls = false;  // virtual-terminal processing is on
};

SavedConsole g_saved;
std::atomic<bool> g_held{false};

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void give_back() {
  if (!g_held.exchange(false)) return;
  if (g_saved.screen_mode_saved) ::SetConsoleMode(g_saved.screen, g_saved.screen_mode);
  if (g_saved.input_mode_saved) {
    // Keys typed during the run are the run's: none reaches the shell.
    ::FlushConsoleInputBuffer(g_saved.input);
    ::SetConsoleMode(g_saved.input, g_saved.input_mode);
  }
  if (g_saved.output_code_page != 0) ::SetConsoleOutputCP(g_saved.output_code_page);
}

BOOL WINAPI on_console_event(DWORD event) {
  // The window closes, the user logs off or the system shuts down: the
  // process ends after this returns, so the console is put back now.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) give_back();
  return FALSE;
}

HANDLE g_prompt_input = nullptr;

// Ctrl-Break (and Ctrl-C, where the console still sends it as a signal)
// answers the key prompt like any key: a key press is put into the input the
// prompt reads.
BOOL WINAPI on_break_at_prompt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = VK_CANCEL;
  DWORD put = 0;
  if (g_prompt_input != nullptr) ::WriteConsoleInputW(g_prompt_input, &record, 1, &put);
  return TRUE;
}

// A key press that stands for a key: releases and the modifier keys alone
// (Shift, Ctrl, Alt, the Windows keys, the lock keys) do not count.
bool is_key_press(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return false;
    default: return true;
  }
}

// Every byte, in pieces a pipe takes; answers the error that stopped it.
OsError write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD asked = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), asked, &put, nullptr)) return errno_of_win32(::GetLastError());
    if (put == 0) return EIO;
    bytes.remove_prefix(put);
  }
  return 0;
}

// The length of the longest prefix that ends on a whole UTF-8 character.
std::size_t whole_characters(std::string_view bytes) {
  std::size_t end = bytes.size();
  std::size_t back = 0;
  while (back < 4 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == end) return end;
  const unsigned char lead = static_cast<unsigned char>(bytes[end - 1 - back]);
  std::size_t needs = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return needs > back + 1 ? end - 1 - back : end;
}

// A console takes its text as UTF-16, whatever its code page: no character
// is lost to a console that reads bytes in another one.
void write_console(HANDLE handle, std::string& pending, std::string_view bytes) {
  pending.append(bytes);
  std::size_t whole = whole_characters(pending);
  std::wstring text;
  if (whole > 0) {
    int size = ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
    if (size > 0) {
      text.resize(static_cast<std::size_t>(size));
      ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), text.data(), size);
    }
  }
  pending.erase(0, whole);
  std::wstring_view left = text;
  while (!left.empty()) {
    DWORD put = 0;
    DWORD asked = left.size() > 0x4000 ? 0x4000 : static_cast<DWORD>(left.size());
    if (!::WriteConsoleW(handle, left.data(), asked, &put, nullptr) || put == 0) return;
    left.remove_prefix(put);
  }
}

}  // namespace

WindowsTerminal::WindowsTerminal()
    : input_(::GetStdHandle(STD_INPUT_HANDLE)), output_(::GetStdHandle(STD_OUTPUT_HANDLE)) {}

WindowsTerminal::~WindowsTerminal() { release_terminal(); }

bool WindowsTerminal::stdin_is_terminal() { return is_console(static_cast<HANDLE>(input_)); }

bool WindowsTerminal::stdout_is_terminal() { return is_console(static_cast<HANDLE>(output_)); }

// A process has one console: two handles that are both console handles show
// on it.
bool WindowsTerminal::stderr_is_stdout_terminal() {
  return stdout_is_terminal() && is_console(::GetStdHandle(STD_ERROR_HANDLE));
}

std::string WindowsTerminal::environment(const char* name) {
  std::optional<std::wstring> wide_name = utf16_of(name);
  if (!wide_name) return {};
  DWORD size = ::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  DWORD got = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), size);
  if (got == 0 || got >= size) return {};
  value.resize(got);
  return utf8_of(value);
}

TerminalSize WindowsTerminal::size() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(static_cast<HANDLE>(output_), &info)) return TerminalSize{};
  // The window the user sees, not the buffer behind it.
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows <= 0 || columns <= 0) return TerminalSize{};
  return TerminalSize{rows, columns};
}

bool WindowsTerminal::understands_controls() {
  if (g_held.load()) return g_saved.controls;
  // Redirected output is plain text; the console is not asked.
  HANDLE screen = static_cast<HANDLE>(output_);
  DWORD mode = 0;
  return is_console(screen) && ::GetConsoleMode(screen, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool WindowsTerminal::shows_utf8() { return ::GetConsoleOutputCP() == CP_UTF8; }

void WindowsTerminal::take_terminal() {
  if (g_held.load()) return;
  // With output redirected the console stays as it is, code page and modes
  // included: a pager reading it beside the run is not changed.
  if (!stdout_is_terminal()) return;
  g_saved = SavedConsole{};
  HANDLE screen = static_cast<HANDLE>(output_);
  {  // the screen: UTF-8 and virtual-terminal processing
    g_saved.output_code_page = ::GetConsoleOutputCP();
    if (g_saved.output_code_page == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) g_saved.output_code_page = 0;
    DWORD mode = 0;
    if (::GetConsoleMode(screen, &mode)) {
      g_saved.screen = screen;
      g_saved.screen_mode = mode;
      g_saved.screen_mode_saved = true;
      // Consoles older than Windows 10 refuse the flag; the console then
      // takes the plain route.
      g_saved.controls = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                         ::SetConsoleMode(screen, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
  HANDLE input = static_cast<HANDLE>(input_);
  DWORD input_mode = 0;
  if (is_console(input) && ::GetConsoleMode(input, &input_mode)) {
    g_saved.input = input;
    g_saved.input_mode = input_mode;
    g_saved.input_mode_saved = true;
    // Keys typed during the run neither echo into the screen nor wait for
    // Enter; the key prompt reads them one at a time. Processed input stays
    // on: Ctrl-C reaches the control handler, and the run stops between two
    // screens (a calling batch file may then ask to terminate, as it does
    // for any program interrupted).
    ::SetConsoleMode(input, (input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                ENABLE_PROCESSED_INPUT);
  }
  g_held.store(true);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void WindowsTerminal::release_terminal() {
  if (!g_held.load()) return;
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  give_back();
}

void WindowsTerminal::write_stdout(std::string_view bytes) {
  HANDLE handle = static_cast<HANDLE>(output_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (is_console(handle)) {
    write_console(handle, pending_utf8_, bytes);
  } else {
    write_all(handle, bytes);
  }
}

void WindowsTerminal::write_stderr(std::string_view bytes) {
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (is_console(handle)) {
    std::string pending;
    write_console(handle, pending, bytes);
  } else {
    write_all(handle, bytes);
  }
}

OsResult<std::size_t> WindowsTerminal::read_stdin(void* into, std::size_t bytes) {
  HANDLE handle = static_cast<HANDLE>(input_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {0, 0};
  DWORD asked = bytes > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes);
  DWORD got = 0;
  if (!::ReadFile(handle, into, asked, &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // The writer of a pipe went away: the end of the input.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, 0};
    return {0, errno_of_win32(code)};
  }
  return {got, 0};
}

OsError WindowsTerminal::write_stdout_data(std::string_view bytes) {
  HANDLE handle = static_cast<HANDLE>(output_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  return write_all(handle, bytes);
}

namespace {

// The file a standard handle writes to, by the volume serial number and
// file index the file system's statuses use. Wine's standard handles
// answer only the newer query, without the volume.
bool stream_file(HANDLE handle, StreamFile& file) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || is_console(handle)) return false;
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info)) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    file.device = info.dwVolumeSerialNumber;
    file.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
  }
  FILE_ID_INFO id{};
  if (!::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return false;
  std::uint64_t index = 0;
  for (int i = 7; i >= 0; --i) index = (index << 8) | id.FileId.Identifier[i];
  if (index == 0) return false;
  file.inode = index;
  file.device = static_cast<std::uint32_t>(id.VolumeSerialNumber);
  file.device_known = file.device != 0;
  return true;
}

}  // namespace

std::vector<StreamFile> WindowsTerminal::output_files() {
  std::vector<StreamFile> files;
  for (HANDLE handle : {static_cast<HANDLE>(output_), ::GetStdHandle(STD_ERROR_HANDLE)}) {
    StreamFile file;
    if (stream_file(handle, file)) files.push_back(file);
  }
  return files;
}

// Ending signals are a POSIX matter; a closed console window already puts
// the console back.
void WindowsTerminal::prepare_signal_restore(std::string_view) {}

void WindowsTerminal::wait_for_key() {
  ::Sleep(200);
  HANDLE input = static_cast<HANDLE>(input_);
  DWORD saved = 0;
  if (!is_console(input) || !::GetConsoleMode(input, &saved)) {
    // Not a console: one byte, or the end of the input, will do.
    char byte = 0;
    DWORD got = 0;
    ::ReadFile(input, &byte, 1, &got, nullptr);
    return;
  }
  ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
  ::FlushConsoleInputBuffer(input);
  g_prompt_input = input;
  ::SetConsoleCtrlHandler(on_break_at_prompt, TRUE);
  while (true) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
    if (is_key_press(record)) break;
  }
  ::SetConsoleCtrlHandler(on_break_at_prompt, FALSE);
  g_prompt_input = nullptr;
  // The rest of what the key sent (an escape sequence, a paste) and its
  // release go with it.
  ::Sleep(100);
  ::FlushConsoleInputBuffer(input);
  ::SetConsoleMode(input, saved);
}

}  // namespace kelvor

// Whole runs over the Windows file system on names Win32 rewrites (short
// 8.3 names, trailing dots and blanks, letter case outside ASCII) and on
// \\?\ paths: the rules apply to the name on disk, and the file keeps its
// spelling. Folders with names that differ only in case are made from
// Linux, in tests/windows/names.sh: wine itself cannot make them.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/names.h"
#include "platform/windows_file_system.h"
#include "platform/windows_text.h"
#include "testing/faulty_file_system.h"
#include "testing/play_run.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

std::filesystem::path at(const ScratchFolder& dir, const std::string& name) {
  return std::filesystem::u8path(dir / name);
}

void put(const ScratchFolder& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(at(dir, name), std::ios::binary);
  out << bytes;
}

// Every file of the folder, by its UTF-8 name, with its bytes.
std::map<std::string, std::string> files_of(const ScratchFolder& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path()))) {
    std::ifstream in(entry.path(), std::ios::binary);
    found[utf8_of(entry.path().filename().wstring())] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return found;
}

std::string short_name_of(const ScratchFolder& dir, const std::string& name) {
  wchar_t shortened[MAX_PATH] = {};
  DWORD got = ::GetShortPathNameW(at(dir, name).wstring().c_str(), shortened, MAX_PATH);
  if (got == 0 || got >= MAX_PATH) return {};
  return std::string(final_component(utf8_of(shortened)));
}

const std::string kScreen = "Screen bytes";

struct RewriteCase {
  const char* label;
  std::vector<const char*> present;  // files made with bytes of their own name
  const char* typed;                 // "" for the short name of the first file
  bool converts;
  const char* converted;             // the file that holds the display file
  const char* backup;                // and the backup of its screen
};

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.label; }

class WindowsRewrites : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(WindowsRewrites, TheRulesFollowTheNameOnDisk) {
  const RewriteCase& c = GetParam();
  ScratchFolder dir;
  for (const char* name : c.present) put(dir, name, name);
  std::string typed = c.typed;
  if (typed.empty()) {
    typed = short_name_of(dir, c.present.front());
    ASSERT_NE(typed.find('~'), std::string::npos) << typed;
  }
  const std::map<std::string, std::string> before = files_of(dir);
  WindowsFileSystem real;
  FaultyFileSystem fs(real);
  RunOutcome run = play_run(fs, dir / typed);
  const std::map<std::string, std::string> after = files_of(dir);
  EXPECT_EQ(run.finished, c.converts) << typed << ": " << run.transcript;
  std::map<std::string, std::string> expected = before;
  if (c.converts) {
    const std::string original = before.at(c.converted);
    // An old backup of another spelling of the same name is replaced, and
    // keeps its spelling.
    std::string backup = c.backup;
    for (const auto& [name, bytes] : before) {
      if (same_letters(name, c.backup)) backup = name;
    }
    expected[c.converted] = run.display_file_of(original);
    expected[backup] = original;
  }
  EXPECT_EQ(after, expected) << typed;
  // The lines name the files really opened.
  if (c.converts) {
    auto upper = [](std::string text) {
      for (char& ch : text) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      return text;
    };
    EXPECT_NE(run.transcript.find(upper(c.backup) + " for INPUT"), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find(upper(c.converted) + " for OUTPUT"), std::string::npos)
        << run.transcript;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsRewrites,
    ::testing::Values(
        // MENU.BAK. is MENU.BAK, its own backup: refused, nothing changed.
        RewriteCase{"trailing_dot_own_backup", {"MENU.BAK"}, "MENU.BAK.", false, "", ""},
        RewriteCase{"trailing_blanks_own_backup", {"MENU.BAK"}, "MENU.BAK . ", false, "", ""},
        // menu.ans. is menu.ans: its backup replaces MENU.BAK, never menu.ans.BAK.
        RewriteCase{"trailing_dot", {"menu.ans", "MENU.BAK"}, "menu.ans.", true, "menu.ans", "menu.BAK"},
        // The short name leads to the long one, which keeps its name.
        RewriteCase{"short_name", {"Main Menu Screen.ans"}, "", true, "Main Menu Screen.ans", "Main Menu Screen.BAK"},
        // Letters outside ASCII in other case: the spelling on disk stays.
        RewriteCase{"case_outside_ascii", {"M\xc3\x89N\xc3\x9c.ANS"}, "m\xc3\xa9n\xc3\xbc.ans", true,
                    "M\xc3\x89N\xc3\x9c.ANS", "M\xc3\x89N\xc3\x9c.BAK"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.label); });

std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(WindowsLongPaths, TheLongPathFormConverts) {
  ScratchFolder dir;
  put(dir, "MENU.ANS", kScreen);
  WindowsFileSystem real;
  FaultyFileSystem fs(real);
  RunOutcome run = play_run(fs, "\\\\?\\" + backslashed(dir / "MENU.ANS"));
  ASSERT_TRUE(run.finished) << run.transcript;
  std::map<std::string, std::string> after = files_of(dir);
  EXPECT_EQ(after["MENU.BAK"], kScreen);
  EXPECT_EQ(after["MENU.ANS"], run.display_file_of(kScreen));
  EXPECT_EQ(after.size(), 2u);
}

// A path longer than the old 260-character limit, through the long form.
TEST(WindowsLongPaths, DeepFoldersConvert) {
  ScratchFolder dir;
  std::string deep = backslashed(dir.path());
  for (int i = 0; i < 12; ++i) {
    deep += "\\folder-with-a-long-name-" + std::to_string(i);
    ASSERT_TRUE(::CreateDirectoryW(utf16_of("\\\\?\\" + deep)->c_str(), nullptr)) << deep;
  }
  ASSERT_GT(deep.size(), 300u);
  const std::string screen = deep + "\\MENU.ANS";
  {
    HANDLE file = ::CreateFileW(utf16_of("\\\\?\\" + screen)->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put_bytes = 0;
    ::WriteFile(file, kScreen.data(), static_cast<DWORD>(kScreen.size()), &put_bytes, nullptr);
    ::CloseHandle(file);
  }
  WindowsFileSystem real;
  FaultyFileSystem fs(real);
  RunOutcome run = play_run(fs, "\\\\?\\" + screen);
  EXPECT_TRUE(run.finished) << run.transcript;
  EXPECT_NE(::GetFileAttributesW(utf16_of("\\\\?\\" + deep + "\\MENU.BAK")->c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace kelvor

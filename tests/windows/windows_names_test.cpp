// The file layer's names and messages on the Windows file system: drive
// letters and backslashes are native there, devices and shared files give
// the same messages as on POSIX.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/run_error.h"
#include "files/error_map.h"
#include "files/names.h"
#include "platform/windows_file_system.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Runs the test from inside a folder and goes back after.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(saved_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

std::optional<ErrorNumber> rule_error(const std::string& name, const NativeNames& native) {
  try {
    check_name_rules(name, native);
  } catch (const RunError& error) {
    return error.number();
  }
  return std::nullopt;
}

class WindowsNames : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.make_folder("BBS/ART");
    scratch.write("BBS/MENU.ANS", "menu");
  }
  ScratchFolder scratch;
  WindowsFileSystem fs;
};

TEST_F(WindowsNames, DrivesAreNativeHere) {
  const NativeNames native = fs.native_names();
  for (const char* name : {"C:MENU.ANS", "C:\\BBS\\MENU.ANS", "z:/bbs/menu.ans", "..\\MENU.ANS"}) {
    EXPECT_EQ(rule_error(name, native), std::nullopt) << name;
  }
  // The program's own rules still hold after the drive.
  EXPECT_EQ(rule_error("C:A:B.ANS", native), ErrorNumber::BadFileName);
  EXPECT_EQ(rule_error("C:MENU*.ANS", native), ErrorNumber::BadFileName);
  EXPECT_EQ(rule_error("COM1:", native), ErrorNumber::DeviceUnavailable);
  // Where the system has no drives, the same name names a missing one.
  EXPECT_EQ(rule_error("C:MENU.ANS", NativeNames{}), ErrorNumber::DeviceUnavailable);
}

TEST_F(WindowsNames, EveryFormOfTheNameFindsTheFileAsSpeltOnDisk) {
  const std::string full = backslashed(scratch / "BBS/MENU.ANS");
  const std::string drive = full.substr(0, 2);
  InFolder inside(scratch / "BBS/ART");
  for (const std::string& name : {full, backslashed(scratch / "bbs/menu.ans"), drive + "..\\MENU.ANS",
                                  std::string("..\\menu.ans"), std::string("../MENU.ANS")}) {
    ResolvedName resolved = resolve_name(fs, name, LastComponent::FoldCase);
    ASSERT_TRUE(resolved.status.ok()) << name << ": errno " << resolved.status.error;
    EXPECT_EQ(resolved.status.value.kind, FileKind::Regular) << name;
    EXPECT_EQ(final_component(resolved.path), "MENU.ANS") << name << " -> " << resolved.path;
  }
  // A name that is not there keeps the spelling given; a missing folder is
  // "Path not found".
  ResolvedName missing = resolve_name(fs, drive + "..\\new.ans", LastComponent::FoldCase);
  EXPECT_EQ(missing.status.error, ENOENT);
  EXPECT_EQ(final_component(missing.path), "new.ans");
  try {
    resolve_name(fs, "..\\NOPE\\MENU.ANS", LastComponent::FoldCase);
    ADD_FAILURE() << "a missing folder was not refused";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::PathNotFound);
  }
}

TEST_F(WindowsNames, DevicesAndSharedFilesGiveThePosixMessages) {
  // A device is refused by its kind before anything opens it.
  ResolvedName device = resolve_name(fs, "NUL.ANS", LastComponent::FoldCase);
  ASSERT_TRUE(device.status.ok());
  EXPECT_EQ(refusal_of_kind(device.status.value.kind), ErrorNumber::DeviceUnavailable);
  EXPECT_EQ(map_os_error(FileOperation::InputOpen, fs.open("CON", {FileAccess::Read, false, 0}).error),
            ErrorNumber::DeviceUnavailable);

  const std::string menu = scratch / "BBS/MENU.ANS";
  HANDLE other = ::CreateFileW(std::filesystem::u8path(menu).wstring().c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OsError shared = fs.open(menu, {FileAccess::Read, false, 0}).error;
  EXPECT_EQ(map_os_error(FileOperation::InputOpen, shared), ErrorNumber::PermissionDenied);
  EXPECT_EQ(map_os_error(FileOperation::Delete, fs.remove(menu)), ErrorNumber::PermissionDenied);
  ::CloseHandle(other);

  EXPECT_EQ(map_os_error(FileOperation::Rename, fs.rename_no_replace(menu, menu)), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(map_os_error(FileOperation::InputOpen, fs.open(scratch / "BBS", {FileAccess::Read, false, 0}).error),
            ErrorNumber::PathFileAccessError);
  EXPECT_EQ(map_os_error(FileOperation::BackupCreate,
                         fs.open(scratch / "NOPE/MENU.ANS", {FileAccess::ReadWrite, true, 0666}).error),
            ErrorNumber::PathNotFound);
}

}  // namespace
}  // namespace kelvor

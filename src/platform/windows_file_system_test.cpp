#include "platform/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

std::wstring wide(const std::string& text) { return std::filesystem::u8path(text).wstring(); }

class WindowsFiles : public ::testing::Test {
 protected:
  // Makes `name` with `bytes` through the file system under test.
  void make(const std::string& name, const std::string& bytes) {
    OsResult<FileHandle> file = fs.open(scratch / name, {FileAccess::Write, true, 0666});
    ASSERT_TRUE(file.ok()) << name << ": errno " << file.error;
    OsResult<std::size_t> put = fs.write(file.value, bytes.data(), bytes.size());
    EXPECT_EQ(put.value, bytes.size());
    EXPECT_EQ(fs.close(file.value), 0);
  }
  std::string read_all(const std::string& path) {
    OsResult<FileHandle> file = fs.open(path, {FileAccess::Read, false, 0});
    if (!file.ok()) return "<errno " + std::to_string(file.error) + ">";
    std::string bytes;
    char block[512];
    for (;;) {
      OsResult<std::size_t> got = fs.read(file.value, block, sizeof block);
      if (!got.ok() || got.value == 0) break;
      bytes.append(block, got.value);
    }
    fs.close(file.value);
    return bytes;
  }

  ScratchFolder scratch;
  WindowsFileSystem fs;
};

TEST_F(WindowsFiles, BytesGoThroughUnchanged) {
  // No text mode anywhere: a Ctrl-Z does not end the read, LF stays LF.
  std::string bytes = std::string("A\nB\r\nC\x1a" "D", 8) + std::string(1, '\0') + "\xff";
  make("RAW.ANS", bytes);
  EXPECT_EQ(read_all(scratch / "RAW.ANS"), bytes);
  EXPECT_EQ(scratch.read("RAW.ANS"), bytes);
}

TEST_F(WindowsFiles, NamesOutsideTheAnsiCodePage) {
  const std::string name = "\xc3\x84rger-\xe2\x98\xba.ANS";  // Ärger-☺.ANS
  make(name, "x");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide(scratch / name))));
  OsResult<std::vector<std::string>> listing = fs.list_directory(scratch.path());
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing.value, std::vector<std::string>{name});
  OsResult<FileStatus> status = fs.status(scratch / name);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value.kind, FileKind::Regular);
  EXPECT_EQ(status.value.size, 1);
}

TEST_F(WindowsFiles, CreateNeverOpensWhatIsThere) {
  make("MENU.ANS", "old");
  OsResult<FileHandle> again = fs.open(scratch / "MENU.ANS", {FileAccess::Write, true, 0666});
  EXPECT_EQ(again.error, EEXIST);
  EXPECT_EQ(scratch.read("MENU.ANS"), "old");
}

TEST_F(WindowsFiles, RenameNeverReplaces) {
  make("MENU.ANS", "new");
  make("MENU.BAK", "old");
  EXPECT_EQ(fs.rename_no_replace(scratch / "MENU.ANS", scratch / "MENU.BAK"), EEXIST);
  EXPECT_EQ(scratch.read("MENU.ANS"), "new");
  EXPECT_EQ(scratch.read("MENU.BAK"), "old");
  EXPECT_EQ(fs.rename_no_replace(scratch / "MISSING.ANS", scratch / "X.BAK"), ENOENT);
}

TEST_F(WindowsFiles, RenameOfAnOpenFile) {
  // The backup rotation renames while the run may hold the file open.
  make("MENU.ANS", "bytes");
  OsResult<FileHandle> held = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(fs.rename_no_replace(scratch / "MENU.ANS", scratch / "MENU.BAK"), 0);
  char byte = 0;
  EXPECT_EQ(fs.read(held.value, &byte, 1).value, 1u);
  EXPECT_EQ(byte, 'b');
  fs.close(held.value);
  EXPECT_EQ(scratch.read("MENU.BAK"), "bytes");
}

TEST_F(WindowsFiles, OneFileByAnyOfItsSpellings) {
  make("MENU.ANS", "a");
  make("OTHER.ANS", "b");
  OsResult<FileStatus> upper = fs.status(scratch / "MENU.ANS");
  OsResult<FileStatus> lower = fs.status(scratch / "menu.ans");
  OsResult<FileStatus> other = fs.status(scratch / "OTHER.ANS");
  ASSERT_TRUE(upper.ok() && lower.ok() && other.ok());
  EXPECT_EQ(upper.value.device, lower.value.device);
  EXPECT_EQ(upper.value.inode, lower.value.inode);
  EXPECT_NE(upper.value.inode, other.value.inode);
  OsResult<FileHandle> opened = fs.open(scratch / "Menu.Ans", {FileAccess::Read, false, 0});
  ASSERT_TRUE(opened.ok());
  OsResult<FileStatus> by_handle = fs.handle_status(opened.value);
  fs.close(opened.value);
  EXPECT_EQ(by_handle.value.inode, upper.value.inode);
}

TEST_F(WindowsFiles, DeviceNamesAreNeverOpened) {
  scratch.make_folder("SUB");
  for (const std::string& name : {std::string("NUL"), std::string("nul.ans"), std::string("CON"), std::string("Com1.txt"),
                                  std::string("LPT9"), std::string("aux .ans"), scratch / "SUB/PRN.ANS",
                                  std::string("\\\\.\\COM1"), std::string("//./nul"), std::string("C:NUL")}) {
    EXPECT_TRUE(is_device_path(name)) << name;
    OsResult<FileStatus> status = fs.status(name);
    EXPECT_TRUE(status.ok()) << name;
    EXPECT_EQ(status.value.kind, FileKind::CharacterDevice) << name;
    EXPECT_EQ(fs.open(name, {FileAccess::Read, false, 0}).error, ENXIO) << name;
    EXPECT_EQ(fs.open(name, {FileAccess::Write, true, 0666}).error, ENXIO) << name;
    EXPECT_EQ(fs.remove(name), ENXIO) << name;
  }
  for (const char* name : {"CONSOLE.ANS", "COM0", "COM10.ANS", "NULL", "LPT", "MENU.NUL"}) {
    EXPECT_FALSE(is_device_path(name)) << name;
  }
}

TEST_F(WindowsFiles, AFolderIsNoFile) {
  scratch.make_folder("SUB.ANS");
  EXPECT_EQ(fs.status(scratch / "SUB.ANS").value.kind, FileKind::Directory);
  EXPECT_EQ(fs.open(scratch / "SUB.ANS", {FileAccess::Read, false, 0}).error, EISDIR);
  EXPECT_EQ(fs.remove(scratch / "SUB.ANS"), EISDIR);
  EXPECT_EQ(fs.list_directory(scratch / "MISSING").error, ENOTDIR);
  EXPECT_EQ(fs.status(scratch / "MISSING/MENU.ANS").error, ENOTDIR);  // the folder is missing
  EXPECT_EQ(fs.status(scratch / "MENU.ANS").error, ENOENT);
}

TEST_F(WindowsFiles, SharingViolationIsBusy) {
  make("MENU.ANS", "x");
  HANDLE other = ::CreateFileW(wide(scratch / "MENU.ANS").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0}).error, EBUSY);
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), EBUSY);
  // The status takes no share, so it still answers.
  EXPECT_TRUE(fs.status(scratch / "MENU.ANS").ok());
  ::CloseHandle(other);
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), 0);
}

TEST_F(WindowsFiles, TruncateKeepsThePosition) {
  make("MENU.ANS", "0123456789");
  OsResult<FileHandle> file = fs.open(scratch / "MENU.ANS", {FileAccess::ReadWrite, false, 0});
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(fs.seek(file.value, 7, SeekFrom::Start).value, 7);
  EXPECT_EQ(fs.truncate(file.value, 3), 0);
  EXPECT_EQ(fs.seek(file.value, 0, SeekFrom::Current).value, 7);
  EXPECT_EQ(fs.seek(file.value, 0, SeekFrom::End).value, 3);
  EXPECT_EQ(fs.seek(file.value, -1, SeekFrom::Start).error, EINVAL);
  fs.close(file.value);
  EXPECT_EQ(scratch.read("MENU.ANS"), "012");
}

TEST_F(WindowsFiles, HandlesAreTheTablesOwn) {
  make("A.ANS", "a");
  OsResult<FileHandle> first = fs.open(scratch / "A.ANS", {FileAccess::Read, false, 0});
  OsResult<FileHandle> second = fs.open(scratch / "A.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value, second.value);
  EXPECT_GE(first.value, 0);
  EXPECT_EQ(fs.close(first.value), 0);
  EXPECT_EQ(fs.close(first.value), EBADF);
  char byte;
  EXPECT_EQ(fs.read(first.value, &byte, 1).error, EBADF);
  EXPECT_EQ(fs.read(second.value, &byte, 1).value, 1u);
  EXPECT_EQ(fs.close(second.value), 0);
}

TEST_F(WindowsFiles, TheFolderLockTakesTurns) {
  const std::string lock_file = scratch / WindowsFileSystem::kLockFileName;
  OsResult<FileHandle> held = fs.lock_folder(scratch.path(), 0);
  ASSERT_TRUE(held.ok()) << held.error;
  EXPECT_TRUE(scratch.exists(WindowsFileSystem::kLockFileName));
  // Another run (another file system, as another process has) waits and
  // gives up.
  WindowsFileSystem other;
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(other.lock_folder(scratch.path(), 150).error, EWOULDBLOCK);
  EXPECT_GE(::GetTickCount64() - start, 140u);
  fs.unlock_folder(held.value);
  EXPECT_FALSE(scratch.exists(WindowsFileSystem::kLockFileName)) << lock_file;
  OsResult<FileHandle> next = other.lock_folder(scratch.path(), 0);
  EXPECT_TRUE(next.ok()) << next.error;
  other.unlock_folder(next.value);
  EXPECT_EQ(fs.lock_folder(scratch / "MISSING", 1000).error, ENOTDIR);
}

struct Win32Row {
  DWORD code;
  OsError error;
};

TEST(WindowsErrors, Win32CodesAsTheFileLayerReadsThem) {
  const Win32Row rows[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOTDIR},  {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EBUSY},    {ERROR_LOCK_VIOLATION, EBUSY},    {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_DISK_FULL, ENOSPC},        {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_WRITE_PROTECT, EROFS},        {ERROR_NOT_SAME_DEVICE, EXDEV},   {ERROR_NOT_READY, ENXIO},
      {ERROR_INVALID_NAME, ENAMETOOLONG},  {ERROR_CRC, EIO},                 {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_INVALID_DRIVE, ENOENT},    {ERROR_BAD_NETPATH, ENOTDIR},
  };
  for (const Win32Row& row : rows) EXPECT_EQ(errno_of_win32(row.code), row.error) << "Win32 error " << row.code;
}

// Run again as a user who cannot override the attribute: under wine, root
// writes through it.
class WindowsReadOnly : public WindowsFiles {
 protected:
  // The scratch folder can only go once nothing in it is read-only.
  void TearDown() override {
    for (const std::string& name : scratch.names()) ::SetFileAttributesW(wide(scratch / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
};

TEST_F(WindowsReadOnly, TheAttributeIsTheReadOnlyRule) {
  make("MENU.ANS", "kept");
  OsResult<FileHandle> file = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(fs.change_permissions(file.value, 0444), 0);
  fs.close(file.value);
  EXPECT_NE(::GetFileAttributesW(wide(scratch / "MENU.ANS").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(fs.status(scratch / "MENU.ANS").value.permissions, 0444u);

  EXPECT_EQ(fs.open(scratch / "MENU.ANS", {FileAccess::Write, false, 0}).error, EACCES);
  EXPECT_EQ(fs.open(scratch / "MENU.ANS", {FileAccess::ReadWrite, false, 0}).error, EACCES);
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), EACCES);
  EXPECT_EQ(scratch.read("MENU.ANS"), "kept");

  file = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(fs.change_permissions(file.value, 0644), 0);
  fs.close(file.value);
  EXPECT_EQ(fs.status(scratch / "MENU.ANS").value.permissions, 0666u);
  EXPECT_TRUE(fs.open(scratch / "MENU.ANS", {FileAccess::Write, false, 0}).ok());
}

TEST_F(WindowsReadOnly, CreatedWithoutWriteBits) {
  OsResult<FileHandle> file = fs.open(scratch / "NEW.ANS", {FileAccess::Write, true, 0444});
  ASSERT_TRUE(file.ok());
  // The handle that made it still writes, as on POSIX.
  EXPECT_EQ(fs.write(file.value, "ab", 2).value, 2u);
  fs.close(file.value);
  EXPECT_EQ(fs.status(scratch / "NEW.ANS").value.permissions, 0444u);
  EXPECT_EQ(fs.open(scratch / "NEW.ANS", {FileAccess::Write, false, 0}).error, EACCES);
  EXPECT_EQ(scratch.read("NEW.ANS"), "ab");
}

}  // namespace
}  // namespace kelvor

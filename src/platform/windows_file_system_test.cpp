#include "files/error_map.h"
#include "platform/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/windows_text.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

// Turns a UTF-8 path into the UTF-16 that the tests' own Win32 calls take. Where c_str() is called
// on the result inside a call's arguments, the temporary lives until that call has returned.
std::wstring wide(const std::string& text) { return std::filesystem::u8path(text).wstring(); }

// GoogleTest builds a new fixture object for each test, so no test inherits another's table of
// open handles.
class WindowsFiles : public ::testing::Test {
 protected:
  // Makes `name` with `bytes` through the file system under test.
  void make(const std::string& name, const std::string& bytes) {
    // The `true` asks for a new file, so a name that is already there fails with EEXIST. A test
    // that makes the same name twice must remove it in between.
    OsResult<FileHandle> file = fs.open(scratch / name, {FileAccess::Write, true, 0666});
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // checks may fail as well.
    ASSERT_TRUE(file.ok()) << name << ": errno " << file.error;
    OsResult<std::size_t> put = fs.write(file.value, bytes.data(), bytes.size());
    EXPECT_EQ(put.value, bytes.size());
    EXPECT_EQ(fs.close(file.value), 0);
  }
  std::string read_all(const std::string& path) {
    OsResult<FileHandle> file = fs.open(path, {FileAccess::Read, false, 0});
    // The errno goes into the returned text, so a failed comparison shows why the file could not
    // be opened.
    if (!file.ok()) return "<errno " + std::to_string(file.error) + ">";
    std::string bytes;
    char block[512];
    // A read may return fewer bytes than asked for, so only a count of 0 means the end: a
    // five-byte file takes one read of 5 and one of 0. An error also ends the loop, and the caller
    // then sees the bytes read so far.
    for (;;) {
      OsResult<std::size_t> got = fs.read(file.value, block, sizeof block);
      if (!got.ok() || got.value == 0) break;
      bytes.append(block, got.value);
    }
    fs.close(file.value);
    return bytes;
  }

  // Declared before fs so that it is destroyed after it, as members go in reverse order. The file
  // system is gone by the time the folder is.
  ScratchFolder scratch;
  WindowsFileSystem fs;
};

TEST_F(WindowsFiles, BytesGoThroughUnchanged) {
  // No text mode anywhere: a Ctrl-Z does not end the read, LF stays LF.
  std::string bytes = std::string("A\nB\r\nC\x1a" "D", 8) + std::string(1, '\0') + "\xff";
  // Ten bytes in all: eight from the literal, a zero byte and 0xff. The literal is split before D
  // because \x1aD would be read as one hex escape, and the zero is added as a string of length 1
  // because a plain "\0" would append nothing.
  make("RAW.ANS", bytes);
  EXPECT_EQ(read_all(scratch / "RAW.ANS"), bytes);
  EXPECT_EQ(scratch.read("RAW.ANS"), bytes);
}

TEST_F(WindowsFiles, NamesOutsideTheAnsiCodePage) {
  // U+263A has no place in the usual Western ANSI code page, so a conversion through that page
  // would lose it.
  const std::string name = "\xc3\x84rger-\xe2\x98\xba.ANS";  // Ärger-☺.ANS
  make(name, "x");
  // Looks for the name through the wide path, so a name garbled the same way on creation and on
  // listing would be caught here.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide(scratch / name))));
  OsResult<std::vector<std::string>> listing = fs.list_directory(scratch.path());
  ASSERT_TRUE(listing.ok());
  // Compares the whole list: the name must come back byte for byte, and the entries for the folder
  // itself and its parent must not appear.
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
  // EEXIST alone would not prove that the file was left as it was; an open that truncated it first
  // would lose these bytes.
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
  // Windows refuses to rename a file while any open handle to it lacks delete sharing, so the
  // rename below also tests the sharing that open asks for.
  OsResult<FileHandle> held = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(fs.rename_no_replace(scratch / "MENU.ANS", scratch / "MENU.BAK"), 0);
  char byte = 0;
  // The handle stays with the file and not with its name, so it goes on reading after the rename.
  EXPECT_EQ(fs.read(held.value, &byte, 1).value, 1u);
  EXPECT_EQ(byte, 'b');
  fs.close(held.value);
  EXPECT_EQ(scratch.read("MENU.BAK"), "bytes");
}

// A rename over a file another program holds without delete sharing is
// refused as Windows refuses one for lack of access; the program is told
// which it was (EBUSY), and nothing moves. Held with delete sharing, it is
// replaced where the volume renames with POSIX semantics and busy elsewhere
// (under wine), never a refusal for lack of access.
TEST_F(WindowsFiles, RenameOverAFileHeldWithoutDeleteSharingIsBusy) {
  // `open` says whether another handle is held at all; when it is false, `sharing` is not used.
  // `busy` marks the cases where EBUSY is the only accepted answer.
  struct Case {
    const char* label;
    DWORD sharing;  // of the other program's open, none for no open
    bool open;
    bool busy;
  } cases[] = {
      {"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
      {"no sharing", 0, true, true},
      {"not open", 0, false, false},
      {"delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, false},
  };
  // Each round has to leave both names free, because make refuses a name that exists. A successful
  // rename uses up NEW.TMP, a busy one leaves it to be removed in that branch, and MENU.ANS is
  // removed at the end either way.
  for (const Case& c : cases) {
    make("NEW.TMP", "new");
    make("MENU.ANS", "old");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.open) {
      held = ::CreateFileW(wide(scratch / "MENU.ANS").c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0,
                           nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.label;
    }
    const OsError error = fs.rename_replace(scratch / "NEW.TMP", scratch / "MENU.ANS");
    // Closed before the contents are checked: while the handle without sharing is open, reading or
    // removing MENU.ANS would itself be a sharing violation.
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    // With delete sharing, EBUSY is accepted but not required, and then nothing may have moved.
    // For the file that is not open, EBUSY falls to the other branch and fails the test.
    if (c.busy || (c.open && error == EBUSY)) {
      EXPECT_EQ(error, EBUSY) << c.label;
      EXPECT_EQ(scratch.read("MENU.ANS"), "old") << c.label;
      EXPECT_EQ(scratch.read("NEW.TMP"), "new") << c.label;
      EXPECT_EQ(fs.remove(scratch / "NEW.TMP"), 0) << c.label;
    } else {
      EXPECT_EQ(error, 0) << c.label;
      EXPECT_EQ(scratch.read("MENU.ANS"), "new") << c.label;
    }
    EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), 0) << c.label;
  }
}

// A file a program runs from (here an image this test maps, as the loader
// maps a program's file) is held by no handle, yet nothing may replace it:
// it is in use (ETXTBSY) before the rename and at it, and nothing moves.
// Once the program has ended it is replaced as any file is.
TEST_F(WindowsFiles, AFileAProgramRunsFromIsInUse) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string program = scratch / "RUNNING.EXE";
  ASSERT_TRUE(::CopyFileW(self, wide(program).c_str(), FALSE));
  HANDLE file = ::CreateFileW(wide(program).c_str(), GENERIC_READ | GENERIC_EXECUTE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE image = ::CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
  ::CloseHandle(file);
  ASSERT_NE(image, nullptr);
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(wide(program)));
  make("NEW.TMP", "new");
  EXPECT_EQ(fs.check_replaceable(program), ETXTBSY);
  EXPECT_EQ(fs.rename_replace(scratch / "NEW.TMP", program), ETXTBSY);
  EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(wide(program))), size);
  EXPECT_EQ(read_all(scratch / "NEW.TMP"), "new");
  ::CloseHandle(image);
  EXPECT_EQ(fs.check_replaceable(program), 0);
  EXPECT_EQ(fs.rename_replace(scratch / "NEW.TMP", program), 0);
  EXPECT_EQ(read_all(program), "new");
  // A file another program merely has open is held, not in use.
  make("MENU.ANS", "old");
  HANDLE held = ::CreateFileW(wide(scratch / "MENU.ANS").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.check_replaceable(scratch / "MENU.ANS"), EBUSY);
  ::CloseHandle(held);
}

// Windows' hidden and system attributes, which patterns leave out.
// The last write time, read in a status and set through a handle, in
// FileStatus's nanoseconds since 1970 (Windows keeps steps of 100).
TEST_F(WindowsFiles, ModificationTimeThroughAHandle) {
  OsResult<FileHandle> h = fs.open(scratch / "DATED.ANS", {FileAccess::Write, true, 0666});
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(fs.write(h.value, "x", 1).value, 1u);
  const std::int64_t then = 1234567890LL * 1000000000 + 123456700;
  EXPECT_EQ(fs.set_modification_time(h.value, then), 0);
  EXPECT_EQ(fs.handle_status(h.value).value.modified, then);
  EXPECT_EQ(fs.close(h.value), 0);
  EXPECT_EQ(fs.status(scratch / "DATED.ANS").value.modified, then);
  const auto written = std::filesystem::last_write_time(std::filesystem::path(wide(scratch / "DATED.ANS")));
  const auto unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(unix_seconds.count(), 1234567890);
}

TEST_F(WindowsFiles, MakeFolderMakesOne) {
  EXPECT_EQ(fs.make_folder(scratch / "NEW"), 0);
  EXPECT_EQ(fs.status(scratch / "NEW").value.kind, FileKind::Directory);
  EXPECT_EQ(fs.make_folder(scratch / "new"), EEXIST) << "the same folder in other letter case";
  EXPECT_EQ(fs.make_folder(scratch / "MISSING/NEW"), ENOTDIR);
  make("FILE.ANS", "x");
  EXPECT_EQ(fs.make_folder(scratch / "FILE.ANS"), EEXIST);
}

// Windows' hidden and system attributes, which patterns leave out.
TEST_F(WindowsFiles, StatusSaysWhatTheSystemHides) {
  struct Case {
    const char* name;
    DWORD attributes;
    bool hidden;
  } cases[] = {
      {"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
      {"SECRET.ANS", FILE_ATTRIBUTE_HIDDEN, true},
      {"SYSTEM.ANS", FILE_ATTRIBUTE_SYSTEM, true},
      {"PLAIN.ANS", FILE_ATTRIBUTE_ARCHIVE, false},
      {"LOCKED.ANS", FILE_ATTRIBUTE_READONLY, false},
  };
  for (const Case& c : cases) {
    make(c.name, "x");
    // SetFileAttributesW replaces the whole set, so the file carries just the bits of its row. The
    // hidden bit and the system bit each have a row of their own, which shows that either one is
    // enough.
    ASSERT_TRUE(::SetFileAttributesW(wide(scratch / c.name).c_str(), c.attributes)) << c.name;
    const OsResult<FileStatus> status = fs.status(scratch / c.name);
    ASSERT_TRUE(status.ok()) << c.name;
    EXPECT_EQ(status.value.hidden, c.hidden) << c.name;
    ::SetFileAttributesW(wide(scratch / c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(WindowsFiles, OneFileByAnyOfItsSpellings) {
  make("MENU.ANS", "a");
  make("OTHER.ANS", "b");
  OsResult<FileStatus> upper = fs.status(scratch / "MENU.ANS");
  OsResult<FileStatus> lower = fs.status(scratch / "menu.ans");
  OsResult<FileStatus> other = fs.status(scratch / "OTHER.ANS");
  ASSERT_TRUE(upper.ok() && lower.ok() && other.ok());
  // Device and inode together identify a file, so two spellings of one entry must agree on both.
  EXPECT_EQ(upper.value.device, lower.value.device);
  EXPECT_EQ(upper.value.inode, lower.value.inode);
  EXPECT_NE(upper.value.inode, other.value.inode);
  // The status says which entry the system reached.
  EXPECT_EQ(upper.value.disk_name, "");
  // disk_name is filled in only when the name asked for differs from the entry's own; it stays
  // empty for the exact spelling above.
  EXPECT_EQ(lower.value.disk_name, "MENU.ANS");
  // An open (and a delete) takes the name as the entry's own: the file
  // layer hands names on as they stand on disk, and a name the system
  // would carry to another entry is not that entry.
  EXPECT_EQ(fs.open(scratch / "Menu.Ans", {FileAccess::Read, false, 0}).error, ENOENT);
  EXPECT_EQ(fs.remove(scratch / "menu.ans"), ENOENT);
  OsResult<FileHandle> opened = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(opened.ok());
  // The status by handle must give the same identity as the status by path, so that a caller can
  // tell whether the file it opened is the one it looked at before.
  OsResult<FileStatus> by_handle = fs.handle_status(opened.value);
  // Closed before the delete, since Windows may keep a deleted file's name in the folder until its
  // last handle closes.
  fs.close(opened.value);
  EXPECT_EQ(by_handle.value.inode, upper.value.inode);
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), 0);
  EXPECT_FALSE(scratch.exists("MENU.ANS"));
}

// Win32 drops trailing dots and blanks and takes 8.3 short names; the
// status names the entry they reach.
TEST_F(WindowsFiles, NamesWin32RewritesReachTheLongName) {
  make("Main Menu Screen.ans", "long");
  make("M\xc3\x89N\xc3\x9c.ANS", "accents");
  wchar_t short_name[MAX_PATH] = {};
  // A return of 0 means failure. On a volume that makes no 8.3 names the call succeeds but gives
  // the long name back, which the check for '~' below catches, so this test needs a volume with
  // short names.
  ASSERT_NE(::GetShortPathNameW(wide(scratch / "Main Menu Screen.ans").c_str(), short_name, MAX_PATH), 0u);
  const std::string short_path = utf8_of(short_name);
  EXPECT_NE(short_path.find('~'), std::string::npos) << short_path;
  EXPECT_EQ(fs.status(short_path).value.disk_name, "Main Menu Screen.ans");
  // Win32 strips the final dot, then the blank, then the other dot, which leaves the name as it
  // was made.
  EXPECT_EQ(fs.status(scratch / "Main Menu Screen.ans. .").value.disk_name, "Main Menu Screen.ans");
  // The name is asked for with small accented letters and was made with capitals, so the match has
  // to ignore case beyond ASCII.
  EXPECT_EQ(fs.status(scratch / "m\xc3\xa9n\xc3\xbc.ans").value.disk_name, "M\xc3\x89N\xc3\x9c.ANS");
  // The status follows a short name to its file, but an open does not: it takes only the entry's
  // own long name.
  EXPECT_EQ(fs.open(short_path, {FileAccess::Read, false, 0}).error, ENOENT);
}

TEST_F(WindowsFiles, DeviceNamesAreNeverOpened) {
  // The folder exists, so the refusal of SUB/PRN.ANS comes from its last part and not from a
  // missing folder.
  scratch.make_folder("SUB");
  for (const std::string& name : {std::string("NUL"), std::string("nul.ans"), std::string("CON"), std::string("Com1.txt"),
                                  std::string("LPT9"), std::string("aux .ans"), scratch / "SUB/PRN.ANS",
                                  std::string("\\\\.\\COM1"), std::string("//./nul"), std::string("C:NUL")}) {
    EXPECT_TRUE(is_device_path(name)) << name;
    // The status of a device name is an answer and not an error, so a caller learns the kind; open
    // and remove refuse the same name with ENXIO.
    OsResult<FileStatus> status = fs.status(name);
    EXPECT_TRUE(status.ok()) << name;
    EXPECT_EQ(status.value.kind, FileKind::CharacterDevice) << name;
    EXPECT_EQ(fs.open(name, {FileAccess::Read, false, 0}).error, ENXIO) << name;
    EXPECT_EQ(fs.open(name, {FileAccess::Write, true, 0666}).error, ENXIO) << name;
    EXPECT_EQ(fs.remove(name), ENXIO) << name;
  }
  // Near misses that must stay usable as file names: longer words, a port number of 0 or of two
  // digits, no port number, and a device name that stands only in the extension.
  for (const char* name : {"CONSOLE.ANS", "COM0", "COM10.ANS", "NULL", "LPT", "MENU.NUL"}) {
    EXPECT_FALSE(is_device_path(name)) << name;
  }
}

TEST_F(WindowsFiles, AFolderIsNoFile) {
  scratch.make_folder("SUB.ANS");
  EXPECT_EQ(fs.status(scratch / "SUB.ANS").value.kind, FileKind::Directory);
  EXPECT_EQ(fs.open(scratch / "SUB.ANS", {FileAccess::Read, false, 0}).error, EISDIR);
  EXPECT_EQ(fs.remove(scratch / "SUB.ANS"), EISDIR);
  // A missing folder is ENOTDIR, while a missing file in a folder that exists is ENOENT, as the
  // last two checks show. The file layer can so tell a bad path from a bad file name.
  EXPECT_EQ(fs.list_directory(scratch / "MISSING").error, ENOTDIR);
  EXPECT_EQ(fs.status(scratch / "MISSING/MENU.ANS").error, ENOTDIR);  // the folder is missing
  EXPECT_EQ(fs.status(scratch / "MENU.ANS").error, ENOENT);
}

TEST_F(WindowsFiles, SharingViolationIsBusy) {
  make("MENU.ANS", "x");
  // A share mode of 0 stands in for another program that lets nobody else open the file.
  HANDLE other = ::CreateFileW(wide(scratch / "MENU.ANS").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0}).error, EBUSY);
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), EBUSY);
  // The status takes no share, so it still answers.
  EXPECT_TRUE(fs.status(scratch / "MENU.ANS").ok());
  ::CloseHandle(other);
  // Succeeds once the other handle is gone, so the refused delete above left the file in place.
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), 0);
}

TEST_F(WindowsFiles, HandlesAreTheTablesOwn) {
  make("A.ANS", "a");
  OsResult<FileHandle> first = fs.open(scratch / "A.ANS", {FileAccess::Read, false, 0});
  OsResult<FileHandle> second = fs.open(scratch / "A.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first.value, second.value);
  // A handle is its table index plus kFirstHandle, so index 0 already gives 3 and a valid handle
  // is not negative.
  EXPECT_GE(first.value, 0);
  EXPECT_EQ(fs.close(first.value), 0);
  // Closing takes the entry out of the table, so a second close or a read with the old number
  // finds nothing there. No open comes in between that could be given the number again.
  EXPECT_EQ(fs.close(first.value), EBADF);
  char byte;
  EXPECT_EQ(fs.read(first.value, &byte, 1).error, EBADF);
  // Both handles are open on the same file, yet closing the first must leave the second working.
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
  // The folder is held throughout, so the wait of 150 ms runs out and ends in EWOULDBLOCK.
  EXPECT_EQ(other.lock_folder(scratch.path(), 150).error, EWOULDBLOCK);
  // The tick count moves in steps of some 10 to 16 ms, so a full wait can measure a little short;
  // 140 leaves room for that.
  EXPECT_GE(::GetTickCount64() - start, 140u);
  fs.unlock_folder(held.value);
  // The lock file was opened to be deleted on close, so releasing the lock also removes the file.
  EXPECT_FALSE(scratch.exists(WindowsFileSystem::kLockFileName)) << lock_file;
  // A wait of 0 is enough here because the lock is free again.
  OsResult<FileHandle> next = other.lock_folder(scratch.path(), 0);
  EXPECT_TRUE(next.ok()) << next.error;
  other.unlock_folder(next.value);
  // A missing folder is reported as such, and not as the EWOULDBLOCK of a lock that stays taken,
  // even though a wait was allowed.
  EXPECT_EQ(fs.lock_folder(scratch / "MISSING", 1000).error, ENOTDIR);
}

// A kelvor.lock that no run made, open in another program without
// sharing, keeps the lock too: the wait gives up saying so (EBUSY), not as
// for another run. A run's own lock file is hidden, and tells them apart.
TEST_F(WindowsFiles, ALockFileOpenInAnotherProgramIsNoRunsLock) {
  OsResult<FileHandle> run = fs.lock_folder(scratch.path(), 0);
  ASSERT_TRUE(run.ok()) << run.error;
  const DWORD attributes = ::GetFileAttributesW(wide(scratch / WindowsFileSystem::kLockFileName).c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  fs.unlock_folder(run.value);
  make(WindowsFileSystem::kLockFileName, "the user's own");
  HANDLE held = ::CreateFileW(wide(scratch / WindowsFileSystem::kLockFileName).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs.lock_folder(scratch.path(), 150).error, EBUSY);
  ::CloseHandle(held);
  OsResult<FileHandle> next = fs.lock_folder(scratch.path(), 0);
  EXPECT_TRUE(next.ok()) << next.error;
  fs.unlock_folder(next.value);
  EXPECT_EQ(scratch.read(WindowsFileSystem::kLockFileName), "the user's own");
}

// A wait that is told to stop ends then, long before its time, the lock
// not taken; told nothing, it runs its course.
TEST_F(WindowsFiles, AWaitForTheFolderLockEndsWhenToldToStop) {
  OsResult<FileHandle> held = fs.lock_folder(scratch.path(), 0);
  ASSERT_TRUE(held.ok()) << held.error;
  WindowsFileSystem other;
  int asked = 0;
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(other.lock_folder(scratch.path(), 10000, [&] { return ++asked > 3; }).error, EINTR);
  EXPECT_LT(::GetTickCount64() - start, 5000u);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(other.lock_folder(scratch.path(), 100, [] { return false; }).error, EWOULDBLOCK);
  fs.unlock_folder(held.value);
  // A free lock is taken without asking.
  OsResult<FileHandle> next = other.lock_folder(scratch.path(), 10000, [] { return true; });
  EXPECT_TRUE(next.ok()) << next.error;
  other.unlock_folder(next.value);
}

// One expectation: the Win32 code, the operation during which it occurs, and the message the user
// should get. The step belongs to the row because map_os_error takes it along with the errno.
struct Win32Row {
  DWORD code;
  FileOperation step;
  ErrorNumber message;
};

// Each Win32 code through the platform's translation and the file layer's
// table, to the message a user sees at that step.
TEST(WindowsErrors, Win32CodesEndInTheMessageThatFits) {
  using Op = FileOperation;
  using E = ErrorNumber;
  const Win32Row rows[] = {
      {ERROR_FILE_NOT_FOUND, Op::InputOpen, E::FileNotFound},
      {ERROR_PATH_NOT_FOUND, Op::OutputCreate, E::PathNotFound},
      {ERROR_BAD_NETPATH, Op::ResolveFolder, E::PathNotFound},
      {ERROR_INVALID_DRIVE, Op::ProbeOpen, E::PathNotFound},
      {ERROR_ACCESS_DENIED, Op::InputOpen, E::PathFileAccessError},
      {ERROR_NETWORK_ACCESS_DENIED, Op::InputOpen, E::PathFileAccessError},
      {ERROR_LOGON_FAILURE, Op::ResolveFolder, E::PathFileAccessError},
      {225, Op::InputOpen, E::PathFileAccessError},  // blocked by a virus scanner
      {ERROR_SHARING_VIOLATION, Op::OutputOpen, E::PermissionDenied},
      {ERROR_LOCK_VIOLATION, Op::Read, E::PermissionDenied},
      {ERROR_BUSY, Op::InputOpen, E::PermissionDenied},
      {ERROR_DRIVE_LOCKED, Op::OutputCreate, E::PermissionDenied},
      {ERROR_WRITE_PROTECT, Op::Write, E::PermissionDenied},
      {ERROR_FILE_EXISTS, Op::Rename, E::FileAlreadyExists},
      {ERROR_NOT_SAME_DEVICE, Op::Rename, E::RenameAcrossDisks},
      {ERROR_DISK_FULL, Op::Write, E::DiskFull},
      {1295, Op::Write, E::DiskFull},  // the disk quota
      {ERROR_NOT_ENOUGH_QUOTA, Op::OutputCreate, E::OutOfMemory},
      {ERROR_NO_SYSTEM_RESOURCES, Op::Read, E::OutOfMemory},
      {ERROR_NOT_READY, Op::InputOpen, E::DiskNotReady},
      {ERROR_NO_MEDIA_IN_DRIVE, Op::ProbeOpen, E::DiskNotReady},
      {ERROR_FILE_OFFLINE, Op::Read, E::DiskNotReady},
      {362, Op::InputOpen, E::DiskNotReady},  // a cloud file's provider is not running
      {ERROR_CANT_RESOLVE_FILENAME, Op::InputOpen, E::BadFileName},
      {ERROR_CANT_ACCESS_FILE, Op::InputOpen, E::DeviceUnavailable},
      {ERROR_INVALID_NAME, Op::OutputCreate, E::BadFileName},
      {ERROR_CRC, Op::Read, E::DeviceIoError},
      {ERROR_WRITE_FAULT, Op::Write, E::DeviceFault},
      {ERROR_TOO_MANY_OPEN_FILES, Op::OutputCreate, E::TooManyFiles},
      {ERROR_NOT_ENOUGH_MEMORY, Op::InputOpen, E::OutOfMemory},
      {ERROR_NOT_SUPPORTED, Op::OutputOpen, E::IllegalFunctionCall},
      {ERROR_NOT_SUPPORTED, Op::InputOpen, E::IllegalFunctionCall},
      {ERROR_INVALID_FUNCTION, Op::OutputCreate, E::IllegalFunctionCall},
      {ERROR_INVALID_PARAMETER, Op::InputOpen, E::IllegalFunctionCall},
      {ERROR_INVALID_PARAMETER, Op::Delete, E::IllegalFunctionCall},
  };
  for (const Win32Row& row : rows) {
    EXPECT_EQ(map_os_error(row.step, errno_of_win32(row.code)), row.message) << "Win32 error " << row.code;
  }
}

TEST(WindowsErrors, ReparsePointsOtherThanLinksAreNoRegularFiles) {
  struct TagRow {
    unsigned long tag;
    FileKind kind;
  };
  const TagRow rows[] = {
      {IO_REPARSE_TAG_SYMLINK, FileKind::SymbolicLink},  {IO_REPARSE_TAG_MOUNT_POINT, FileKind::SymbolicLink},
      {0xA000001DUL, FileKind::SymbolicLink},              // a link of the Linux subsystem
      {0x80000023UL, FileKind::Socket},                    {0x80000024UL, FileKind::Fifo},
      {0x80000025UL, FileKind::CharacterDevice},           {0x80000026UL, FileKind::BlockDevice},
      {IO_REPARSE_TAG_DEDUP, FileKind::Other},             {0x9000001AUL, FileKind::Other},  // a cloud file
      {IO_REPARSE_TAG_HSM, FileKind::Other},
  };
  for (const TagRow& row : rows) EXPECT_EQ(kind_of_reparse_tag(row.tag), row.kind) << std::hex << row.tag;
  // Carries one tag on to the message: a deduplicated file is of kind Other, which the file layer
  // refuses as an unavailable device.
  EXPECT_EQ(refusal_of_kind(kind_of_reparse_tag(IO_REPARSE_TAG_DEDUP)), ErrorNumber::DeviceUnavailable);
}

// An open file's kind: a reparse point that is no link is never taken for a
// regular file of the disk (wine cannot make one, so the rule is tested on
// its own).
TEST(WindowsErrors, AnOpenFilesKindPutsItsReparseTagFirst) {
  // The rows with tag 0 are decided by the attributes and the file type. The rows with a tag all
  // say FILE_TYPE_DISK, so a result such as Fifo can come only from the tag.
  struct KindRow {
    unsigned long attributes;
    unsigned long tag;
    unsigned long file_type;
    FileKind kind;
  };
  const unsigned long reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  const KindRow rows[] = {
      {FILE_ATTRIBUTE_NORMAL, 0, FILE_TYPE_DISK, FileKind::Regular},
      {FILE_ATTRIBUTE_DIRECTORY, 0, FILE_TYPE_DISK, FileKind::Directory},
      {FILE_ATTRIBUTE_NORMAL, 0, FILE_TYPE_CHAR, FileKind::CharacterDevice},
      {FILE_ATTRIBUTE_NORMAL, 0, FILE_TYPE_PIPE, FileKind::Fifo},
      {reparse, IO_REPARSE_TAG_DEDUP, FILE_TYPE_DISK, FileKind::Other},
      {reparse, 0x9000001AUL, FILE_TYPE_DISK, FileKind::Other},  // a cloud file
      {reparse, 0x80000024UL, FILE_TYPE_DISK, FileKind::Fifo},   // a FIFO of the Linux subsystem
      {reparse, IO_REPARSE_TAG_SYMLINK, FILE_TYPE_DISK, FileKind::Regular},  // followed: the target's kind
      {reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, FILE_TYPE_DISK, FileKind::Directory},
  };
  for (const KindRow& row : rows) {
    EXPECT_EQ(kind_of_open_file(row.attributes, row.tag, row.file_type), row.kind) << std::hex << row.tag;
  }
}

// Run again as a user who cannot override the attribute: under wine, root
// writes through it.
class WindowsReadOnly : public WindowsFiles {
 protected:
  // The scratch folder can only go once nothing in it is read-only.
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the attribute is cleared while
    // the scratch folder still exists. Windows refuses to delete a file that is read-only.
    for (const std::string& name : scratch.names()) ::SetFileAttributesW(wide(scratch / name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
};

TEST_F(WindowsReadOnly, TheAttributeIsTheReadOnlyRule) {
  make("MENU.ANS", "kept");
  OsResult<FileHandle> file = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(file.ok());
  // 0444 has no write bit, so it sets the read-only attribute. The handle was opened only for
  // reading, and changing permissions has to work through it all the same.
  EXPECT_EQ(fs.change_permissions(file.value, 0444), 0);
  fs.close(file.value);
  EXPECT_NE(::GetFileAttributesW(wide(scratch / "MENU.ANS").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(fs.status(scratch / "MENU.ANS").value.permissions, 0444u);

  EXPECT_EQ(fs.open(scratch / "MENU.ANS", {FileAccess::Write, false, 0}).error, EACCES);
  EXPECT_EQ(fs.open(scratch / "MENU.ANS", {FileAccess::ReadWrite, false, 0}).error, EACCES);
  // Unlike on POSIX, where the folder's permissions decide, the file's own attribute also stops a
  // delete.
  EXPECT_EQ(fs.remove(scratch / "MENU.ANS"), EACCES);
  EXPECT_EQ(scratch.read("MENU.ANS"), "kept");

  file = fs.open(scratch / "MENU.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(fs.change_permissions(file.value, 0644), 0);
  fs.close(file.value);
  // One attribute cannot hold nine permission bits. 0644 has a write bit, so the attribute is
  // cleared, and a file without it reads back as 0666.
  EXPECT_EQ(fs.status(scratch / "MENU.ANS").value.permissions, 0666u);
  EXPECT_TRUE(fs.open(scratch / "MENU.ANS", {FileAccess::Write, false, 0}).ok());
}

TEST_F(WindowsReadOnly, CreatedWithoutWriteBits) {
  // The permissions given at creation count like a later change: 0444 makes the new file read-only
  // for the opens that follow.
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

#include "platform/windows_file_system.h"

#include <windows.h>

#include <aclapi.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_text.h"

namespace kelvor {
namespace {

// Every handle may be renamed or deleted while it is open, as on POSIX; the
// backup rotation renames a file the run still has open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names that are not valid UTF-8, or that Windows cannot take, read as a bad
// file name (the errno the file layer maps onto "Bad file name").
constexpr OsError kBadName = ENAMETOOLONG;

// Reparse tags of the Linux subsystem and of Unix sockets, which not every
// SDK's headers name.
constexpr DWORD kReparseTagLinuxSymlink = 0xA000001DL;
constexpr DWORD kReparseTagUnixSocket = 0x80000023L;
constexpr DWORD kReparseTagLinuxFifo = 0x80000024L;
constexpr DWORD kReparseTagLinuxCharacterDevice = 0x80000025L;
constexpr DWORD kReparseTagLinuxBlockDevice = 0x80000026L;
// Windows 10 1709 and later; the headers name it only for builds that
// require such a system.
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRenameIgnoreReadOnlyAttribute = 0x40;
constexpr DWORD kSupportsPosixUnlinkRename = 0x400;  // FILE_SUPPORTS_POSIX_UNLINK_RENAME

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, as the last component, with or
// without an extension, trailing blanks or a stream after a colon.
bool is_reserved_component(std::wstring_view component) {
  std::size_t end = component.find_first_of(L".:");
  std::wstring_view base = component.substr(0, end == std::wstring_view::npos ? component.size() : end);
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  std::wstring word;
  for (wchar_t c : base) word.push_back(upper(c));
  if (word == L"CON" || word == L"PRN" || word == L"AUX" || word == L"NUL") return true;
  if (word.size() == 4 && (word.compare(0, 3, L"COM") == 0 || word.compare(0, 3, L"LPT") == 0)) {
    // The superscript digits count too: Windows reserves COM¹ and LPT³.
    wchar_t digit = word[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
  }
  return false;
}

bool starts_device_namespace(std::wstring_view path) {
  return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'.' || path[2] == L'?') &&
         is_separator(path[3]);
}

// A \\?\ path that still names a file on a drive or a share.
bool is_long_file_path(std::wstring_view path) {
  if (!starts_device_namespace(path) || path[2] != L'?') return false;
  std::wstring_view rest = path.substr(4);
  if (rest.size() >= 2 && rest[1] == L':') return true;
  return rest.size() >= 4 && upper(rest[0]) == L'U' && upper(rest[1]) == L'N' && upper(rest[2]) == L'C' &&
         is_separator(rest[3]);
}

bool is_device(const std::wstring& path) {
  if (starts_device_namespace(path) && !is_long_file_path(path)) return true;
  std::size_t cut = path.find_last_of(L"\\/");
  std::wstring_view last = cut == std::wstring::npos ? std::wstring_view(path) : std::wstring_view(path).substr(cut + 1);
  if (last.size() >= 2 && last[1] == L':' && cut == std::wstring::npos) last.remove_prefix(2);  // C:NUL
  if (is_reserved_component(last)) return true;
  // What the system itself makes of the name, for the forms the list above
  // does not know.
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  DWORD got = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return false;
  full.resize(got);
  return starts_device_namespace(full) && !is_long_file_path(full);
}

struct WideName {
  std::wstring text;
  OsError error = 0;
};

// The UTF-16 name, or the errno that refuses it: a bad name, or a device.
WideName wide_name(const std::string& path) {
  std::optional<std::wstring> wide = utf16_of(path.empty() ? std::string(".") : path);
  if (!wide) return {{}, kBadName};
  if (is_device(*wide)) return {{}, ENXIO};
  return {std::move(*wide), 0};
}

bool is_folder(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Access denied on a folder is the folder's own answer on POSIX.
OsError denied_or_folder(DWORD code, const std::wstring& path) {
  OsError error = errno_of_win32(code);
  if (error == EACCES && is_folder(path)) return EISDIR;
  return error;
}

}  // namespace

FileKind kind_of_reparse_tag(unsigned long tag) {
  switch (tag) {
    case IO_REPARSE_TAG_SYMLINK:
    case IO_REPARSE_TAG_MOUNT_POINT:
    case kReparseTagLinuxSymlink: return FileKind::SymbolicLink;
    case kReparseTagUnixSocket: return FileKind::Socket;
    case kReparseTagLinuxFifo: return FileKind::Fifo;
    case kReparseTagLinuxCharacterDevice: return FileKind::CharacterDevice;
    case kReparseTagLinuxBlockDevice: return FileKind::BlockDevice;
    default: return FileKind::Other;
  }
}

FileKind kind_of_open_file(unsigned long attributes, unsigned long tag, unsigned long file_type) {
  // A link's own kind is the caller's to say (the entry or its target).
  if (tag != 0 && tag != IO_REPARSE_TAG_SYMLINK && tag != IO_REPARSE_TAG_MOUNT_POINT) return kind_of_reparse_tag(tag);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
  if (file_type == FILE_TYPE_DISK) return FileKind::Regular;
  if (file_type == FILE_TYPE_CHAR) return FileKind::CharacterDevice;
  if (file_type == FILE_TYPE_PIPE) return FileKind::Fifo;
  return FileKind::Other;
}

namespace {

// The reparse tag of what the handle has open, 0 for none.
DWORD reparse_tag(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? tag.ReparseTag : 0;
}

// A FILETIME counts 100-nanosecond steps from 1601; FileStatus counts
// nanoseconds from 1970.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

std::int64_t nanoseconds_of(const FILETIME& time) {
  const std::int64_t steps =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (steps - kFileTimeOf1970) * 100;
}

FILETIME file_time_of(std::int64_t nanoseconds) {
  const auto steps = static_cast<std::uint64_t>(nanoseconds / 100 + kFileTimeOf1970);
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return time;
}

OsResult<FileStatus> status_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return {{}, errno_of_win32(::GetLastError())};
  FileStatus status;
  const DWORD tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparse_tag(handle) : 0;
  status.kind = kind_of_open_file(info.dwFileAttributes, tag, ::GetFileType(handle));
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.hidden = (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  status.modified = nanoseconds_of(info.ftLastWriteTime);
  return {status, 0};
}

bool is_link(HANDLE handle) {
  const DWORD tag = reparse_tag(handle);
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The full name of an open file, for opening its streams by name.
std::optional<std::wstring> path_of_handle(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int round = 0; round < 2; ++round) {
    DWORD got = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (got == 0) return std::nullopt;
    if (got < path.size()) {
      path.resize(got);
      return path;
    }
    path.assign(got, L'\0');
  }
  return std::nullopt;
}

// The last component of the name the handle's file has on disk, as the
// system normalises it (long names, the spelling stored), or nothing where
// the system cannot say.
std::optional<std::wstring> name_of_handle(HANDLE handle) {
  std::optional<std::wstring> path = path_of_handle(handle);
  if (!path) return std::nullopt;
  std::size_t cut = path->find_last_of(L"\\/");
  std::wstring last = cut == std::wstring::npos ? *path : path->substr(cut + 1);
  if (last.empty() || last.find(L':') != std::wstring::npos) return std::nullopt;  // a drive's root
  return last;
}

std::wstring_view last_component(std::wstring_view path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

// Whether the handle has the entry spelt exactly as `path` ends. A name the
// file layer hands on stands as it is on disk; the system may still reach
// another entry through it (one in other letter case where a folder holds
// both, a short name), and that other file is never the one meant.
bool is_exact_entry(HANDLE handle, std::wstring_view path) {
  std::wstring_view given = last_component(path);
  if (given.empty() || given == L"." || given == L".." || given.find(L':') != std::wstring_view::npos) return true;
  std::optional<std::wstring> on_disk = name_of_handle(handle);
  return !on_disk || *on_disk == given;
}

// The status of a name, without opening the file for reading or writing, so
// no share mode can stand in the way.
OsResult<FileStatus> status_of_name(const std::string& path, bool follow_links) {
  WideName name = wide_name(path);
  if (name.error == ENXIO) {
    FileStatus device;
    device.kind = FileKind::CharacterDevice;
    return {device, 0};
  }
  if (name.error != 0) return {{}, name.error};
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // lets a folder be opened
  if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(name.text.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, errno_of_win32(::GetLastError())};
  OsResult<FileStatus> result = status_of_handle(handle);
  if (result.ok() && !follow_links && is_link(handle)) result.value.kind = FileKind::SymbolicLink;
  if (result.ok()) {
    std::optional<std::wstring> on_disk = name_of_handle(handle);
    if (on_disk && *on_disk != last_component(name.text)) result.value.disk_name = utf8_of(*on_disk);
  }
  ::CloseHandle(handle);
  return result;
}

std::optional<std::wstring> full_path(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  DWORD got = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return std::nullopt;
  full.resize(got);
  return full;
}

// The system's own form of a full path, which a rename through a handle
// takes: \??\C:\..., \??\UNC\server\share\.... (A name alone would be
// read in the file's folder by Windows but in the current folder by wine.)
std::wstring nt_path(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Whether the volume of `path` renames and deletes with POSIX semantics
// (NTFS on Windows 10 1809 and later says so).
bool supports_posix_rename(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  const bool known = ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  ::CloseHandle(handle);
  return known && (flags & kSupportsPosixUnlinkRename) != 0;
}

// FILE_RENAME_INFO with room for the new name after it.
std::vector<unsigned char> rename_information(const std::wstring& to, DWORD flags) {
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The Ex form takes flags where the plain one has its flag byte.
  if (flags != 0) {
    std::memcpy(buffer.data(), &flags, sizeof flags);
  } else {
    info->ReplaceIfExists = TRUE;
  }
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  return buffer;
}

bool is_unknown_to_the_system(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_CALL_NOT_IMPLEMENTED;
}

// Renames the open file over `to` in one step: a reader of `to` finds the
// old file or the new one. With POSIX semantics (Windows 10 1809 and later
// on NTFS) the old file may still be open in another program with delete
// sharing, and a read-only one is replaced too, keeping its attribute for
// its other names (the backup). Elsewhere the read-only attribute is lifted
// for the rename alone and put back on the old file. A program holding the
// old file without delete sharing makes the rename fail: nothing changes.
OsError rename_over(HANDLE moving, const std::wstring& to, bool read_only_target) {
  std::optional<std::wstring> full = full_path(to);
  if (!full) return errno_of_win32(::GetLastError());
  const std::wstring nt = nt_path(*full);
  std::vector<unsigned char> posix = rename_information(
      nt, kRenameReplaceIfExists | kRenamePosixSemantics | kRenameIgnoreReadOnlyAttribute);
  if (::SetFileInformationByHandle(moving, kFileRenameInfoEx, posix.data(), static_cast<DWORD>(posix.size()))) {
    return 0;
  }
  DWORD code = ::GetLastError();
  if (!is_unknown_to_the_system(code)) return errno_of_win32(code);
  std::vector<unsigned char> plain = rename_information(nt, 0);
  if (::SetFileInformationByHandle(moving, FileRenameInfo, plain.data(), static_cast<DWORD>(plain.size()))) return 0;
  code = ::GetLastError();
  if (code != ERROR_ACCESS_DENIED || !read_only_target) return errno_of_win32(code);
  // A read-only file is not replaced: the attribute is lifted for the
  // rename alone, and given back to the old file after it, under the name
  // still (the rename failed) or under its other names only (the backup),
  // found by its identity on the volume.
  HANDLE old_file = ::CreateFileW(full->c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old_file == INVALID_HANDLE_VALUE) return errno_of_win32(code);
  FILE_BASIC_INFO basic{};
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO lifted{};
  bool was_lifted = false;
  if (::GetFileInformationByHandle(old_file, &info) &&
      ::GetFileInformationByHandleEx(old_file, FileBasicInfo, &basic, sizeof basic)) {
    lifted.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (lifted.FileAttributes == 0) lifted.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    was_lifted = ::SetFileInformationByHandle(old_file, FileBasicInfo, &lifted, sizeof lifted);
  }
  // The replace fails while any handle of the old file is open.
  ::CloseHandle(old_file);
  if (!was_lifted) return errno_of_win32(code);
  OsError error = 0;
  if (!::SetFileInformationByHandle(moving, FileRenameInfo, plain.data(), static_cast<DWORD>(plain.size()))) {
    error = errno_of_win32(::GetLastError());
  }
  FILE_ID_DESCRIPTOR old_id{};
  old_id.dwSize = sizeof old_id;
  old_id.Type = FileIdType;
  old_id.FileId.QuadPart =
      static_cast<LONGLONG>((static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  HANDLE back = error != 0 ? ::CreateFileW(full->c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                           : ::OpenFileById(moving, &old_id, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                            nullptr, FILE_FLAG_OPEN_REPARSE_POINT);
  if (back != INVALID_HANDLE_VALUE) {
    FILE_BASIC_INFO restored{};
    restored.FileAttributes = basic.FileAttributes;
    ::SetFileInformationByHandle(back, FileBasicInfo, &restored, sizeof restored);
    ::CloseHandle(back);
  }
  return error;
}

// Whether another program has the file open so that it may not be renamed
// over: without delete sharing where the volume renames with POSIX
// semantics, at all elsewhere. An open for delete asking for that sharing
// is refused with a sharing violation then, and only then.
bool held_by_another_program(const std::wstring& path) {
  const bool posix = supports_posix_rename(path);
  HANDLE handle = ::CreateFileW(path.c_str(), DELETE, posix ? kShareAll : 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether the file is in use as a running program's image (or a file a
// program has mapped): no handle has it open, yet the system refuses to
// let it be written, and refuses a rename over it as it refuses one for
// lack of access.
bool mapped_by_a_program(const std::wstring& path) {
  HANDLE alone = ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (alone == INVALID_HANDLE_VALUE) return false;  // open elsewhere: held_by_another_program tells
  ::CloseHandle(alone);
  HANDLE writer = ::CreateFileW(path.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writer);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// A name in `folder` (a system path ending in a separator) for a file on
// its way out, named as the program's own files are (pid-0-count is a name
// the run never gives its other files).
std::wstring aside_name(const std::wstring& folder, int count) {
  return folder + L".kelvor-" + std::to_wstring(::GetCurrentProcessId()) + L"-0-" + std::to_wstring(count) + L".tmp";
}

// Copies every named data stream of `source` onto `target` (NAME:stream).
OsError copy_streams(HANDLE source, HANDLE target) {
  std::vector<unsigned char> buffer(64 * 1024);
  if (!::GetFileInformationByHandleEx(source, FileStreamInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    return 0;  // no streams, or a file system that has none
  }
  std::optional<std::wstring> from = path_of_handle(source);
  std::optional<std::wstring> to = path_of_handle(target);
  if (!from || !to) return 0;
  std::size_t at = 0;
  while (true) {
    const auto* stream = reinterpret_cast<const FILE_STREAM_INFO*>(buffer.data() + at);
    std::wstring name(stream->StreamName, stream->StreamNameLength / sizeof(wchar_t));
    if (name != L"::$DATA" && !name.empty()) {
      HANDLE in = ::CreateFileW((*from + name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
      if (in != INVALID_HANDLE_VALUE) {
        HANDLE out = ::CreateFileW((*to + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        OsError error = 0;
        if (out != INVALID_HANDLE_VALUE) {
          char block[16384];
          DWORD got = 0;
          while (error == 0 && ::ReadFile(in, block, sizeof block, &got, nullptr) && got > 0) {
            DWORD put = 0;
            if (!::WriteFile(out, block, got, &put, nullptr) || put != got) error = errno_of_win32(::GetLastError());
          }
          ::CloseHandle(out);
        }
        ::CloseHandle(in);
        // A stream that would not fit is a full disk like any other write.
        if (error != 0) return error;
      }
    }
    if (stream->NextEntryOffset == 0) break;
    at += stream->NextEntryOffset;
  }
  return 0;
}

// Marks an open file for deletion. Where the system can (Windows 10 1709
// and later on NTFS), the name goes at once, even while another program
// keeps the file open with delete sharing, so it never lingers as a pending
// delete that blocks the name; elsewhere the name goes with the last handle.
// Neither way overrides the read-only attribute: the program's own rule, as
// the system's.
OsError delete_by_handle(HANDLE handle, const std::wstring& path) {
  FILE_DISPOSITION_INFO_EX posix{};
  posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posix, sizeof posix)) return 0;
  const DWORD code = ::GetLastError();
  // Older systems and other file systems do not know the call or the flag;
  // anything else is the answer.
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION &&
      code != ERROR_CALL_NOT_IMPLEMENTED) {
    return errno_of_win32(code);
  }
  // Without them another program's open handle would keep the name as a
  // pending delete, blocking it (and a new backup under it) until that
  // program lets go: the file is first moved aside to a name of its own.
  bool moved = false;
  std::optional<std::wstring> full = full_path(path);
  std::wstring folder;
  if (full) {
    const std::wstring nt = nt_path(*full);
    folder = nt.substr(0, nt.size() - last_component(nt).size());
  }
  for (int count = 0; count < 100 && full && !moved; ++count) {
    std::vector<unsigned char> aside = rename_information(aside_name(folder, count), 0);
    reinterpret_cast<FILE_RENAME_INFO*>(aside.data())->ReplaceIfExists = FALSE;
    moved = ::SetFileInformationByHandle(handle, FileRenameInfo, aside.data(), static_cast<DWORD>(aside.size()));
    const DWORD refused = moved ? 0 : ::GetLastError();
    if (!moved && refused != ERROR_ALREADY_EXISTS && refused != ERROR_FILE_EXISTS) break;
  }
  FILE_DISPOSITION_INFO plain{};
  plain.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain)) return 0;
  const DWORD refusal = ::GetLastError();
  if (moved) {
    // Refused after all: the file goes back under its name.
    std::vector<unsigned char> back = rename_information(nt_path(*full), 0);
    reinterpret_cast<FILE_RENAME_INFO*>(back.data())->ReplaceIfExists = FALSE;
    ::SetFileInformationByHandle(handle, FileRenameInfo, back.data(), static_cast<DWORD>(back.size()));
  }
  return errno_of_win32(refusal);
}

}  // namespace

// Codes that not every SDK's headers name.
constexpr unsigned long kVirusInfected = 225;  // a virus scanner blocks the file
constexpr unsigned long kVirusDeleted = 226;
constexpr unsigned long kDiskQuotaExceeded = 1295;
constexpr unsigned long kCloudProviderNotRunning = 362;
constexpr unsigned long kCloudNetworkUnavailable = 388;
constexpr unsigned long kCloudUnsuccessful = 389;
constexpr unsigned long kCloudInUse = 391;
constexpr unsigned long kCloudAccessDenied = 395;
constexpr unsigned long kCloudProviderTerminated = 404;
constexpr unsigned long kCloudRequestTimeout = 426;

// Each Win32 code becomes the errno that means the same on POSIX (or the
// platform's own value for a cause the C library has no errno for); what
// that means to the user is the file layer's to say.
OsError errno_of_win32(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES: return ENOENT;
    // Windows says so both for a missing folder of the path and for a file
    // where a folder should be, a share, server or drive included.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_LOGON_FAILURE:
    case ERROR_ACCOUNT_RESTRICTION:
    case kVirusInfected:
    case kVirusDeleted:
    case kCloudAccessDenied: return EACCES;
    // Another process holds the file, or the drive.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY:
    case ERROR_DRIVE_LOCKED:
    case ERROR_PATH_BUSY:
    case kCloudInUse: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case kDiskQuotaExceeded: return kQuotaExceeded;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_WRITE_PROTECT: return EROFS;
    // Nothing in the drive, or the data behind the name not there now (an
    // offline file, a cloud file whose provider cannot fetch it).
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_FILE_OFFLINE:
    case kCloudProviderNotRunning:
    case kCloudNetworkUnavailable:
    case kCloudUnsuccessful:
    case kCloudProviderTerminated:
    case kCloudRequestTimeout: return kNoMedium;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_UNIT: return ENODEV;
    // A reparse point the system cannot follow (a link of the Linux
    // subsystem, a Unix socket): no file to open, as for a socket on POSIX.
    case ERROR_CANT_ACCESS_FILE: return ENXIO;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;  // links in a loop
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NET_WRITE_FAULT: return EIO;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA: return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return kBadName;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
    default: return EIO;
  }
}

bool is_device_path(const std::string& path) { return wide_name(path).error == ENXIO; }

WindowsFileSystem::~WindowsFileSystem() {
  for (void* handle : handles_) {
    if (handle != nullptr) ::CloseHandle(static_cast<HANDLE>(handle));
  }
}

FileHandle WindowsFileSystem::keep(void* handle) {
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i] == nullptr) {
      handles_[i] = handle;
      return static_cast<FileHandle>(i) + kFirstHandle;
    }
  }
  handles_.push_back(handle);
  return static_cast<FileHandle>(handles_.size() - 1) + kFirstHandle;
}

void* WindowsFileSystem::native(FileHandle handle) const {
  if (handle < kFirstHandle || static_cast<std::size_t>(handle - kFirstHandle) >= handles_.size()) return nullptr;
  return handles_[static_cast<std::size_t>(handle - kFirstHandle)];
}

void* WindowsFileSystem::forget(FileHandle handle) {
  void* found = native(handle);
  if (found != nullptr) handles_[static_cast<std::size_t>(handle - kFirstHandle)] = nullptr;
  return found;
}

OsResult<FileHandle> WindowsFileSystem::open(const std::string& path, const OpenRequest& request) {
  WideName name = wide_name(path);
  if (name.error != 0) return {-1, name.error};
  DWORD access = 0;
  switch (request.access) {
    case FileAccess::Read: access = GENERIC_READ; break;
    case FileAccess::Write: access = GENERIC_WRITE; break;
    case FileAccess::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (request.create_new && (request.permissions & 0222) == 0) attributes = FILE_ATTRIBUTE_READONLY;
  // CREATE_NEW never opens what is there, a link included.
  DWORD disposition = request.create_new ? CREATE_NEW : OPEN_EXISTING;
  // The link itself, so it can be told from a file and refused.
  if (request.no_follow && !request.create_new) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(name.text.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {-1, denied_or_folder(::GetLastError(), name.text)};
  if (request.no_follow && is_link(handle)) {
    ::CloseHandle(handle);
    return {-1, ELOOP};
  }
  if (!request.create_new && !is_exact_entry(handle, name.text)) {
    ::CloseHandle(handle);
    return {-1, ENOENT};
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return {-1, ENXIO};
  }
  return {keep(handle), 0};
}

OsResult<std::size_t> WindowsFileSystem::read(FileHandle handle, void* into, std::size_t bytes) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return {0, EBADF};
  DWORD asked = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
  DWORD got = 0;
  if (!::ReadFile(file, into, asked, &got, nullptr)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return {0, 0};
    return {0, errno_of_win32(code)};
  }
  return {got, 0};
}

OsResult<std::size_t> WindowsFileSystem::write(FileHandle handle, const void* from, std::size_t bytes) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return {0, EBADF};
  DWORD asked = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
  DWORD put = 0;
  if (!::WriteFile(file, from, asked, &put, nullptr)) return {0, errno_of_win32(::GetLastError())};
  return {put, 0};
}

OsError WindowsFileSystem::change_permissions(FileHandle handle, std::uint32_t permissions) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return EBADF;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return errno_of_win32(::GetLastError());
  }
  DWORD attributes = basic.FileAttributes;
  if ((permissions & 0222) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  if (attributes == basic.FileAttributes) return 0;
  // Zero times mean "leave as they are".
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!::SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change)) {
    return errno_of_win32(::GetLastError());
  }
  return 0;
}

OsError WindowsFileSystem::change_owner(FileHandle handle, std::uint32_t, std::uint32_t) {
  return native(handle) == nullptr ? EBADF : 0;
}

OsError WindowsFileSystem::set_modification_time(FileHandle handle, std::int64_t modified) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return EBADF;
  const FILETIME time = file_time_of(modified);
  return ::SetFileTime(file, nullptr, nullptr, &time) ? 0 : errno_of_win32(::GetLastError());
}

OsError WindowsFileSystem::close(FileHandle handle) {
  HANDLE file = static_cast<HANDLE>(forget(handle));
  if (file == nullptr) return EBADF;
  return ::CloseHandle(file) ? 0 : errno_of_win32(::GetLastError());
}

OsResult<FileStatus> WindowsFileSystem::status(const std::string& path) { return status_of_name(path, true); }

OsResult<FileStatus> WindowsFileSystem::entry_status(const std::string& path) { return status_of_name(path, false); }

OsResult<std::string> WindowsFileSystem::read_link(const std::string&) { return {{}, ENOSYS}; }

OsResult<FileStatus> WindowsFileSystem::handle_status(FileHandle handle) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return {{}, EBADF};
  return status_of_handle(file);
}

OsError WindowsFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  WideName old_name = wide_name(from);
  if (old_name.error != 0) return old_name.error;
  WideName new_name = wide_name(to);
  if (new_name.error != 0) return new_name.error;
  // Windows renames a file onto one of its own names (the same name, or
  // another letter case of it); POSIX refuses, and so does this.
  if (::GetFileAttributesW(new_name.text.c_str()) != INVALID_FILE_ATTRIBUTES) return EEXIST;
  // No MOVEFILE_REPLACE_EXISTING: a taken name fails, and no
  // MOVEFILE_COPY_ALLOWED: across volumes it fails rather than copies.
  if (::MoveFileExW(old_name.text.c_str(), new_name.text.c_str(), 0)) return 0;
  return errno_of_win32(::GetLastError());
}

OsError WindowsFileSystem::rename_replace(const std::string& from, const std::string& to) {
  WideName old_name = wide_name(from);
  if (old_name.error != 0) return old_name.error;
  WideName new_name = wide_name(to);
  if (new_name.error != 0) return new_name.error;
  // What `to` reaches must be the entry spelt so: never another spelling
  // the system would carry the name to.
  const DWORD target = ::GetFileAttributesW(new_name.text.c_str());
  if (target != INVALID_FILE_ATTRIBUTES) {
    if ((target & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    HANDLE there = ::CreateFileW(new_name.text.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there != INVALID_HANDLE_VALUE) {
      const bool exact = is_exact_entry(there, new_name.text);
      ::CloseHandle(there);
      if (!exact) return EEXIST;
    }
  }
  const std::wstring_view from_last = last_component(old_name.text);
  const std::wstring_view to_last = last_component(new_name.text);
  if (std::wstring_view(old_name.text).substr(0, old_name.text.size() - from_last.size()) !=
      std::wstring_view(new_name.text).substr(0, new_name.text.size() - to_last.size())) {
    // Names in two folders: the system's own move, still in one step.
    if (::MoveFileExW(old_name.text.c_str(), new_name.text.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    const OsError error = denied_or_folder(::GetLastError(), new_name.text);
    if (error == EACCES && held_by_another_program(new_name.text)) return EBUSY;
    return error == EACCES && mapped_by_a_program(new_name.text) ? ETXTBSY : error;
  }
  HANDLE moving = ::CreateFileW(old_name.text.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (moving == INVALID_HANDLE_VALUE) return errno_of_win32(::GetLastError());
  OsError error = rename_over(moving, new_name.text, target != INVALID_FILE_ATTRIBUTES &&
                                                          (target & FILE_ATTRIBUTE_READONLY) != 0);
  ::CloseHandle(moving);
  // Windows refuses a rename over a file another program holds, or runs
  // from, as it refuses one for lack of access (ERROR_ACCESS_DENIED); which
  // it was shows in whether that file can be opened for delete, and for
  // writing, now.
  if (error == EACCES && held_by_another_program(new_name.text)) {
    error = EBUSY;
  } else if (error == EACCES && mapped_by_a_program(new_name.text)) {
    error = ETXTBSY;
  }
  return error;
}

OsError WindowsFileSystem::hard_link(const std::string& existing, const std::string& new_name) {
  WideName old_name = wide_name(existing);
  if (old_name.error != 0) return old_name.error;
  WideName link_name = wide_name(new_name);
  if (link_name.error != 0) return link_name.error;
  if (::CreateHardLinkW(link_name.text.c_str(), old_name.text.c_str(), nullptr)) return 0;
  return errno_of_win32(::GetLastError());
}

OsResult<FileHandle> WindowsFileSystem::create_temporary(const std::string& path) {
  WideName name = wide_name(path);
  if (name.error != 0) return {-1, name.error};
  // CREATE_NEW never opens what is there, a link included.
  // WRITE_DAC: the screen's access control list is copied onto it.
  HANDLE handle = ::CreateFileW(name.text.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {-1, errno_of_win32(::GetLastError())};
  return {keep(handle), 0};
}

unsigned long long WindowsFileSystem::process_id() { return static_cast<unsigned long long>(::GetCurrentProcessId()); }

// What ReplaceFileW would keep of the old file, given to the new one before
// it takes the name: the hidden, system, archive and not-indexed attributes
// (the read-only one follows the permission bits), the access control list,
// and the alternate data streams. What the caller may not set, or the new
// file's file system cannot hold (FAT has neither lists nor streams), is
// skipped.
// Everything is set on the new file whatever it holds: `to_holds_none` saves
// nothing here.
OsError WindowsFileSystem::copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) {
  (void)to_holds_none;
  HANDLE source = static_cast<HANDLE>(native(from));
  HANDLE target = static_cast<HANDLE>(native(to));
  if (source == nullptr || target == nullptr) return EBADF;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(source, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                        &descriptor) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    // A list that does not inherit from the folder stays so; one that does
    // inherits the folder's entries, the same folder's as before.
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    ::SetSecurityInfo(target, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
    ::LocalFree(descriptor);
  }
  // The streams first: a file marked hidden or system takes no new stream
  // unless its opener names those attributes too.
  OsError error = copy_streams(source, target);
  if (error != 0) return error;
  FILE_BASIC_INFO old_basic{};
  FILE_BASIC_INFO new_basic{};
  if (::GetFileInformationByHandleEx(source, FileBasicInfo, &old_basic, sizeof old_basic) &&
      ::GetFileInformationByHandleEx(target, FileBasicInfo, &new_basic, sizeof new_basic)) {
    constexpr DWORD kKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = (new_basic.FileAttributes & ~kKept & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) |
                       (old_basic.FileAttributes & kKept);
    if (attributes != new_basic.FileAttributes) {
      FILE_BASIC_INFO change{};  // zero times: left as they are
      change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
      if (!::SetFileInformationByHandle(target, FileBasicInfo, &change, sizeof change)) {
        return errno_of_win32(::GetLastError());
      }
    }
  }
  return 0;
}

OsError WindowsFileSystem::check_replaceable(const std::string& path) {
  WideName name = wide_name(path);
  if (name.error != 0) return name.error;
  // With POSIX semantics a file is replaced while others have it open, as
  // long as they let it be deleted; without them, only while nobody else has
  // it open at all. An open that asks for that sharing finds out now.
  const bool posix = supports_posix_rename(name.text);
  HANDLE handle = ::CreateFileW(name.text.c_str(), DELETE, posix ? kShareAll : 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Nothing there: nothing of another program's in the way.
    if (code == ERROR_FILE_NOT_FOUND) return 0;
    return errno_of_win32(code);
  }
  ::CloseHandle(handle);
  // A running program's file opens for delete all the same.
  return mapped_by_a_program(name.text) ? ETXTBSY : 0;
}

OsError WindowsFileSystem::remove(const std::string& path) {
  WideName name = wide_name(path);
  if (name.error != 0) return name.error;
  // The entry itself, a link included, and only the one spelt so.
  HANDLE handle = ::CreateFileW(name.text.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return denied_or_folder(::GetLastError(), name.text);
  OsError error = 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    error = errno_of_win32(::GetLastError());
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(handle)) {
    error = EISDIR;  // a folder is never removed here, empty or not
  } else if (!is_exact_entry(handle, name.text)) {
    error = ENOENT;
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = EACCES;  // as DeleteFileW answers, before anything moves
  } else {
    error = delete_by_handle(handle, name.text);
  }
  ::CloseHandle(handle);
  return error;
}

OsError WindowsFileSystem::make_folder(const std::string& path) {
  WideName name = wide_name(path);
  if (name.error != 0) return name.error;
  return ::CreateDirectoryW(name.text.c_str(), nullptr) ? 0 : errno_of_win32(::GetLastError());
}

OsResult<std::vector<std::string>> WindowsFileSystem::list_directory(const std::string& path) {
  WideName name = wide_name(path);
  if (name.error != 0) return {{}, name.error};
  std::wstring pattern = name.text;
  if (!pattern.empty() && !is_separator(pattern.back()) && pattern.back() != L':') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // A folder with nothing in it at all (a drive's root).
    if (code == ERROR_FILE_NOT_FOUND) return {{}, 0};
    if (code == ERROR_DIRECTORY || (code == ERROR_PATH_NOT_FOUND && !is_folder(name.text) &&
                                    ::GetFileAttributesW(name.text.c_str()) != INVALID_FILE_ATTRIBUTES)) {
      return {{}, ENOTDIR};
    }
    return {{}, errno_of_win32(code)};
  }
  OsResult<std::vector<std::string>> result;
  do {
    std::wstring_view entry = found.cFileName;
    if (entry == L"." || entry == L"..") continue;
    result.value.push_back(utf8_of(entry));
  } while (::FindNextFileW(search, &found));
  DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) result.error = errno_of_win32(code);
  ::FindClose(search);
  return result;
}

namespace {

enum class LockTry { Held, Busy, Gone, Denied, Refused };

// What stands at the lock's name when it cannot be made new. Only a plain
// file can serve as a lock: a folder, a link, a junction or any other
// reparse point there would let runs go on with no lock at all, so it is
// refused rather than passed over.
LockTry existing_lock(const std::wstring& name, HANDLE& held) {
  held = ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool plain = ::GetFileInformationByHandleEx(held, FileAttributeTagInfo, &tag, sizeof tag) &&
                       (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                       ::GetFileType(held) == FILE_TYPE_DISK;
    if (plain) return LockTry::Held;
    ::CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    return LockTry::Refused;
  }
  switch (::GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return LockTry::Busy;
    case ERROR_FILE_NOT_FOUND: return LockTry::Gone;
    // Both a file this user may not open and one whose delete is pending
    // (the last holder is just letting go) answer so; which it is shows
    // only in whether it lasts.
    case ERROR_ACCESS_DENIED: return LockTry::Denied;
    default: return LockTry::Refused;
  }
}

// Whether the lock file that another process has open is one a run made
// (hidden, as lock_folder makes it), rather than a file of that name some
// other program has open. One gone meanwhile was a run's, just let go.
bool is_a_runs_lock_file(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace

OsResult<FileHandle> WindowsFileSystem::lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop) {
  std::string lock_path = folder.empty() ? std::string(".") : folder;
  if (lock_path.back() != '\\' && lock_path.back() != '/' && lock_path.back() != ':') lock_path += '\\';
  lock_path += kLockFileName;
  WideName name = wide_name(lock_path);
  if (name.error != 0) return {-1, name.error};
  const ULONGLONG start = ::GetTickCount64();
  const ULONGLONG wait = static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
  // A delete that is pending lasts as long as another program (a virus
  // scanner, an indexer) keeps the old lock file open; longer than this it
  // is a file the user may not open.
  constexpr ULONGLONG kDeniedGraceMs = 1000;
  ULONGLONG denied_since = 0;
  bool denied = false;
  // Each look at a network share is a round trip: the pause between looks
  // grows, from a few milliseconds for a run that is just ending to a
  // quarter of a second.
  DWORD pause_ms = 4;
  // What kept the lock file at the last look: a run's, or another program's.
  bool held_by_a_run = true;
  while (true) {
    // A lock file of our own: made new, so never through a link nor over a
    // file that is there, opened without sharing, so a second open fails
    // while this one lives, and removed by the system when the handle goes,
    // however the process ends. Hidden, so that listings leave it out and
    // another run can tell it from a file of that name another program has
    // open (the temporary attribute would say so too, but wine drops it).
    constexpr DWORD kLockAttributes = FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE;
    HANDLE handle = ::CreateFileW(name.text.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  kLockAttributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return {keep(handle), 0};
    DWORD code = ::GetLastError();
    LockTry found = LockTry::Refused;
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS || code == ERROR_ACCESS_DENIED) {
      // Another run's lock file, or one that is not ours (the user's own, or
      // left by a power cut): held without sharing it serves as the lock as
      // well, and it is never deleted.
      found = existing_lock(name.text, handle);
      if (found == LockTry::Held) return {keep(handle), 0};
      // Access denied with nothing at the name: a folder this user may not
      // create the lock file in, which is no reason to go on without it.
      if (code == ERROR_ACCESS_DENIED && found == LockTry::Gone) return {-1, EACCES};
    } else if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) {
      return {-1, errno_of_win32(code)};
    } else {
      found = LockTry::Busy;
    }
    const ULONGLONG now = ::GetTickCount64();
    if (found == LockTry::Refused) return {-1, EEXIST};
    if (found == LockTry::Busy) held_by_a_run = is_a_runs_lock_file(name.text);
    if (found == LockTry::Denied) {
      if (!denied) denied_since = now;
      denied = true;
      if (now - denied_since >= kDeniedGraceMs) return {-1, EEXIST};
    } else {
      denied = false;
    }
    if (now - start >= wait) return {-1, held_by_a_run ? EWOULDBLOCK : EBUSY};
    const ULONGLONG left = wait - (now - start);
    // A lock let go just now is tried again at once.
    const DWORD pause = found == LockTry::Gone ? 1 : pause_ms;
    // The pause in slices, each after a look at whether to stop: asking
    // costs nothing, unlike a try on a network share.
    constexpr DWORD kSliceMs = 10;
    for (DWORD slept = 0, total = static_cast<DWORD>(left < pause ? left : pause); slept < total;) {
      if (stop && stop()) return {-1, EINTR};
      const DWORD slice = total - slept < kSliceMs ? total - slept : kSliceMs;
      ::Sleep(slice);
      slept += slice;
    }
    if (found != LockTry::Gone && pause_ms < 250) pause_ms = pause_ms * 2 > 250 ? 250 : pause_ms * 2;
  }
}

void WindowsFileSystem::unlock_folder(FileHandle lock) {
  HANDLE handle = static_cast<HANDLE>(forget(lock));
  if (handle != nullptr) ::CloseHandle(handle);
}

}  // namespace kelvor

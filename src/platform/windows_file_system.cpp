#include "platform/windows_file_system.h"

#include <windows.h>

#include <cerrno>
#include <cwctype>
#include <optional>
#include <string>

#include "platform/windows_text.h"

namespace kelvor {
namespace {

// Every handle may be renamed or deleted while it is open, as on POSIX; the
// backup rotation renames a file the run still has open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Names that are not valid UTF-8, or that Windows cannot take, read as a bad
// file name (the errno the file layer maps onto "Bad file name").
constexpr OsError kBadName = ENAMETOOLONG;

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

OsResult<FileStatus> status_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return {{}, errno_of_win32(::GetLastError())};
  FileStatus status;
  DWORD type = ::GetFileType(handle);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = FileKind::Directory;
  } else if (type == FILE_TYPE_DISK) {
    status.kind = FileKind::Regular;
  } else if (type == FILE_TYPE_CHAR) {
    status.kind = FileKind::CharacterDevice;
  } else if (type == FILE_TYPE_PIPE) {
    status.kind = FileKind::Fifo;
  }
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  return {status, 0};
}

bool is_link(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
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
  ::CloseHandle(handle);
  return result;
}

}  // namespace

OsError errno_of_win32(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES: return ENOENT;
    // A folder of the name is missing: the file layer's "Path not found"
    // whatever the step.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE: return EACCES;
    // Another process holds the file: the busy answer, "Permission denied".
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_READY: return ENXIO;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT: return ENODEV;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return EIO;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return kBadName;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOSYS;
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

OsResult<std::int64_t> WindowsFileSystem::seek(FileHandle handle, std::int64_t offset, SeekFrom from) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return {0, EBADF};
  DWORD method = from == SeekFrom::Start ? FILE_BEGIN : from == SeekFrom::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(file, distance, &at, method)) return {0, errno_of_win32(::GetLastError())};
  return {at.QuadPart, 0};
}

OsError WindowsFileSystem::truncate(FileHandle handle, std::int64_t length) {
  HANDLE file = static_cast<HANDLE>(native(handle));
  if (file == nullptr) return EBADF;
  if (length < 0) return EINVAL;
  // Sets the end without moving the file position, as ftruncate does.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) return errno_of_win32(::GetLastError());
  return 0;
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

OsError WindowsFileSystem::close(FileHandle handle) {
  HANDLE file = static_cast<HANDLE>(forget(handle));
  if (file == nullptr) return EBADF;
  return ::CloseHandle(file) ? 0 : errno_of_win32(::GetLastError());
}

OsResult<FileStatus> WindowsFileSystem::status(const std::string& path) { return status_of_name(path, true); }

OsResult<FileStatus> WindowsFileSystem::entry_status(const std::string& path) { return status_of_name(path, false); }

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
  // Replaces a file in one step; a folder at `to` is refused. No
  // MOVEFILE_COPY_ALLOWED: the two names are in one folder.
  if (::MoveFileExW(old_name.text.c_str(), new_name.text.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return denied_or_folder(::GetLastError(), new_name.text);
}

OsError WindowsFileSystem::hard_link(const std::string& existing, const std::string& new_name) {
  WideName old_name = wide_name(existing);
  if (old_name.error != 0) return old_name.error;
  WideName link_name = wide_name(new_name);
  if (link_name.error != 0) return link_name.error;
  if (::CreateHardLinkW(link_name.text.c_str(), old_name.text.c_str(), nullptr)) return 0;
  return errno_of_win32(::GetLastError());
}

OsResult<TemporaryFile> WindowsFileSystem::create_temporary(const std::string& folder) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':') prefix += '\\';
  prefix += kTemporaryPrefix;
  prefix += std::to_string(static_cast<unsigned long long>(::GetCurrentProcessId()));
  OsError error = EEXIST;
  for (int count = 0; count < 100 && error == EEXIST; ++count) {
    std::string path = prefix;
    if (count > 0) {
      path += '-';
      path += std::to_string(count);
    }
    path += kTemporarySuffix;
    WideName name = wide_name(path);
    if (name.error != 0) return {{}, name.error};
    // CREATE_NEW never opens what is there, a link included.
    HANDLE handle = ::CreateFileW(name.text.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return {{keep(handle), std::move(path)}, 0};
    error = errno_of_win32(::GetLastError());
  }
  return {{}, error};
}

OsError WindowsFileSystem::copy_extended_attributes(FileHandle from, FileHandle to) {
  return native(from) == nullptr || native(to) == nullptr ? EBADF : 0;
}

OsError WindowsFileSystem::remove(const std::string& path) {
  WideName name = wide_name(path);
  if (name.error != 0) return name.error;
  // DeleteFileW refuses a file with the read-only attribute: the program's
  // own rule, as the system's.
  if (::DeleteFileW(name.text.c_str())) return 0;
  return denied_or_folder(::GetLastError(), name.text);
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

OsResult<FileHandle> WindowsFileSystem::lock_folder(const std::string& folder, int wait_ms) {
  std::string lock_path = folder.empty() ? std::string(".") : folder;
  if (lock_path.back() != '\\' && lock_path.back() != '/' && lock_path.back() != ':') lock_path += '\\';
  lock_path += kLockFileName;
  WideName name = wide_name(lock_path);
  if (name.error != 0) return {-1, name.error};
  const ULONGLONG start = ::GetTickCount64();
  while (true) {
    // A lock file of our own: made new, so never through a link nor over a
    // file that is there, opened without sharing, so a second open fails
    // while this one lives, and removed by the system when the handle goes,
    // however the process ends.
    HANDLE handle = ::CreateFileW(name.text.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return {keep(handle), 0};
    DWORD code = ::GetLastError();
    bool vanished = false;
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
      // Another run's lock file, or one that is not ours (the user's own, or
      // left by a power cut): held without sharing it serves as the lock as
      // well, and it is never deleted. A link or a folder there cannot.
      handle = ::CreateFileW(name.text.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        OsResult<FileStatus> held = status_of_handle(handle);
        if (held.ok() && held.value.kind == FileKind::Regular && !is_link(handle)) return {keep(handle), 0};
        ::CloseHandle(handle);
        // No lock, and no reason to go on without one.
        return {-1, EACCES};
      }
      code = ::GetLastError();
      vanished = code == ERROR_FILE_NOT_FOUND;
    }
    // Access is denied, rather than shared, while the holder's delete is
    // pending; a folder or a read-only file of that name is no lock at all.
    const DWORD attributes = ::GetFileAttributesW(name.text.c_str());
    const bool pending_delete =
        code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || vanished || pending_delete;
    if (!held) return {-1, errno_of_win32(code)};
    if (::GetTickCount64() - start >= static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms)) return {-1, EWOULDBLOCK};
    ::Sleep(5);
  }
}

void WindowsFileSystem::unlock_folder(FileHandle lock) {
  HANDLE handle = static_cast<HANDLE>(forget(lock));
  if (handle != nullptr) ::CloseHandle(handle);
}

}  // namespace kelvor

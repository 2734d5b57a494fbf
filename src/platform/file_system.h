#pragma once

// Every system call the file layer makes, and nothing more. Results carry the
// errno the call met (0 when it succeeded); nothing here throws, so the file
// layer decides what each failure means.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor {

// 0 when the call succeeded, else the errno it met.
using OsError = int;

// Causes that not every C library has an errno for. A platform whose calls
// report them in their own terms (Windows) gives these values, so each
// cause keeps its meaning on every system.
#ifdef ENOMEDIUM
inline constexpr OsError kNoMedium = ENOMEDIUM;  // no disk in the drive, data offline
#else
inline constexpr OsError kNoMedium = 4001;
#endif
#ifdef EDQUOT
inline constexpr OsError kQuotaExceeded = EDQUOT;
#else
inline constexpr OsError kQuotaExceeded = 4002;
#endif

template <typename T>
struct OsResult {
  T value{};
  OsError error = 0;
  bool ok() const { return error == 0; }
};

enum class FileKind { Regular, Directory, CharacterDevice, BlockDevice, Fifo, Socket, SymbolicLink, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t permissions = 0;  // the 07777 bits: set-user-id, set-group-id, sticky, rwx
  std::int64_t size = 0;
  std::uint32_t owner = 0;  // user and group ids
  std::uint32_t group = 0;
  // The entry's own name in its folder where the system reached it by
  // another (Windows: another letter case, a short 8.3 name, trailing dots
  // or blanks); empty where names are only ever found as given.
  std::string disk_name{};
  // A folder's sticky bit: only an entry's owner (or the folder's) may
  // remove or rename it.
  bool sticky = false;
  // Windows' hidden or system attribute: a file the system's own commands
  // leave out of their patterns (desktop.ini, Thumbs.db).
  bool hidden = false;
  // The time of the last change of the file's bytes, in nanoseconds since
  // 1970 (UTC), as set_modification_time takes it.
  std::int64_t modified = 0;
};

enum class FileAccess { Read, Write, ReadWrite };

struct OpenRequest {
  FileAccess access = FileAccess::Read;
  // Creates the file and fails with EEXIST when the name is taken (never
  // through a symbolic link); `permissions` are the new file's bits.
  bool create_new = false;
  std::uint32_t permissions = 0666;
  // Fails with ELOOP when the name itself is a symbolic link, so a link
  // planted at a name that must hold a file of ours is never opened through.
  bool no_follow = false;
};

// An owner or group that change_owner leaves as it is.
inline constexpr std::uint32_t kUnchangedId = 0xFFFFFFFFu;

// Asked now and then while a call waits: true ends the wait (the caller
// was told to stop). Empty: the wait runs its course.
using StopAsked = std::function<bool()>;

// A handle is the platform's file descriptor.
using FileHandle = int;

// The files of this program beside a screen (the new display file while it
// is written, second names that wait for the rotation's last step): a
// leading dot keeps them out of a listing of screens. Only a run holding the
// folder's lock removes one it did not make, as the leftover of a run that
// was killed.
inline constexpr std::string_view kTemporaryPrefix = ".kelvor-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Whether a folder entry is named as this program names its files: the
// prefix, hexadecimal digits and dashes, the suffix.
inline bool is_temporary_name(std::string_view name) {
  if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size()) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  std::string_view middle =
      name.substr(kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
  for (char c : middle) {
    if ((c < '0' || c > '9') && (c < 'a' || c > 'f') && c != '-') return false;
  }
  return middle.front() != '-';
}

// What the system itself makes of a name, for the program's own name rules.
struct NativeNames {
  // "C:" names a drive, and a name that starts with two separators is a
  // network share or a device path.
  bool drive_prefixes = false;
  // The system finds a name whatever the letter case it is given in (a
  // folder may still hold names that differ only in case).
  bool case_folded = false;
  // "\\" separates folders as "/" does; elsewhere it is a character of a name.
  bool backslash_separates = false;
  // The shell hands "*" and "?" over as they are, and programs expand them.
  bool program_expands_wildcards = false;
  // The name of the file lock_folder takes a folder's lock through, where it
  // takes one (on some systems only in some folders): a file of the
  // program's own, never a screen.
  const char* lock_file_name = nullptr;
  // The system drops dots and blanks at the end of a name: "MENU.BAK." is
  // MENU.BAK.
  bool trailing_dots_dropped = false;
  // A rename over a name replaces the file there even while another
  // program has it open, and renaming a file needs no more than the folder
  // allows. Not so on Windows, where a file open without delete sharing can
  // be neither renamed nor replaced (and one open with it only where the
  // volume offers POSIX semantics).
  bool renames_open_files = true;
};

// Whether two names differ at most in the letter case of a to z.
inline bool spelt_alike(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Not a call on the disk. A file system that wraps another passes the
  // other's answer on.
  virtual NativeNames native_names() = 0;
  // Not a call on the disk: the user id that the system checks this
  // process's file access against (0 where files have no such owner).
  virtual std::uint32_t caller_id() = 0;
  // Not a call on the disk: this process's id, for names no other process
  // makes.
  virtual unsigned long long process_id() = 0;

  // Never blocks (a FIFO or device does not hang the caller) and never makes
  // a terminal the controlling one.
  virtual OsResult<FileHandle> open(const std::string& path, const OpenRequest& request) = 0;
  virtual OsResult<std::size_t> read(FileHandle handle, void* into, std::size_t bytes) = 0;
  virtual OsResult<std::size_t> write(FileHandle handle, const void* from, std::size_t bytes) = 0;
  virtual OsError change_permissions(FileHandle handle, std::uint32_t permissions) = 0;
  // EPERM when the caller may not give the file to that user or group;
  // kUnchangedId for either leaves that one as it is.
  virtual OsError change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) = 0;
  // Gives the file the modification time `modified` (as FileStatus holds
  // it); its other times stay as they are. A write after it sets the time
  // anew.
  virtual OsError set_modification_time(FileHandle handle, std::int64_t modified) = 0;
  // The handle is released whatever the answer.
  virtual OsError close(FileHandle handle) = 0;

  // Follows symbolic links.
  virtual OsResult<FileStatus> status(const std::string& path) = 0;
  // What the symbolic link `path` holds, as it stands (not resolved; a
  // relative one counts from the link's folder). EINVAL where `path` is no
  // link; ENOSYS where the system's links are not read here (Windows, where
  // is_system_folder is never true, so nothing needs them read).
  virtual OsResult<std::string> read_link(const std::string& path) = 0;
  // Whether `folder`, a status of a folder, is one of the system's own,
  // whose entries are its devices, its processes and their open files, or
  // the kernel's state, never a user's files: on POSIX /dev itself (not a
  // folder below it, such as /dev/shm) and any folder of the file systems
  // of /proc and /sys. Learns what it compares with from the disk once; a
  // folder it could not look at is none. Never true on Windows.
  virtual bool is_system_folder(const FileStatus& folder) = 0;
  // The entry itself: a symbolic link is reported as one.
  virtual OsResult<FileStatus> entry_status(const std::string& path) = 0;
  virtual OsResult<FileStatus> handle_status(FileHandle handle) = 0;

  // Fails with EEXIST when `to` is taken; never replaces anything.
  virtual OsError rename_no_replace(const std::string& from, const std::string& to) = 0;
  // Renames `from` to `to`, replacing in one step what `to` names (the entry
  // itself, a link is never followed): a reader of `to` finds the old file
  // or the new one, never neither. EBUSY and ETXTBSY as check_replaceable
  // says them, where the system refused for that reason.
  virtual OsError rename_replace(const std::string& from, const std::string& to) = 0;
  // Gives the entry `existing` (itself, a link is not followed) the second
  // name `new_name` in the same folder. EEXIST when the name is taken; where
  // the file system has no hard links, EPERM, EOPNOTSUPP or ENOSYS (and
  // EMLINK when the file has all the names it may have).
  virtual OsError hard_link(const std::string& existing, const std::string& new_name) = 0;
  // Creates a new, empty file at `path`, open for reading and writing,
  // readable and writable by its owner alone (and open for the copy of an
  // access control list onto it); never through a link, never over a file:
  // EEXIST when the name is taken.
  virtual OsResult<FileHandle> create_temporary(const std::string& path) = 0;
  // Gives `to` what `from` holds besides its bytes, bits and owner: its
  // extended attributes and with them its access control list. Attributes
  // the caller may not set, or `to`'s file system cannot hold, are skipped.
  // What `to` holds that `from` lacks goes, unless `to` is known to hold
  // none (`to_holds_none`: a file just made in a folder that passes none on).
  virtual OsError copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) = 0;
  // Whether a file made new in `folder` ("" for the current one) may start
  // with extended attributes of its own: an access control list the folder
  // passes on, a label the system gives. False only where the folder itself
  // holds none, or its file system holds none at all; true where that
  // cannot be told.
  virtual bool passes_on_attributes(const std::string& folder) {
    (void)folder;
    return true;
  }
  virtual OsError remove(const std::string& path) = 0;
  // Makes a new, empty folder at `path`, with the bits the system gives new
  // folders; EEXIST when the name is taken (whatever stands there, a link
  // is never followed), ENOENT when the folder it would be in is missing.
  virtual OsError make_folder(const std::string& path) = 0;
  // Whether other programs let the entry at `path` be renamed over or
  // removed now: EBUSY while one holds it open without allowing that (the
  // sharing of Windows), ETXTBSY while it is in use as a running program
  // (or a file a program has mapped), so a run can stop before any change
  // rather than at its end. Not a promise for later. Where nothing but
  // permissions decides (POSIX), no call is made.
  virtual OsError check_replaceable(const std::string& path) {
    (void)path;
    return 0;
  }
  // Whether the file at `path` (a link followed) would open for reading, as
  // the system has it now, found without opening it: 0, or the error such an
  // open would meet. kCannotTellWithoutOpening where only
  // an open can tell (Windows, where another program's open without sharing
  // refuses it): the caller opens it.
  static constexpr OsError kCannotTellWithoutOpening = -1;
  virtual OsError check_opens(const std::string& path) {
    (void)path;
    return kCannotTellWithoutOpening;
  }
  // The names in a directory, without "." and "..", in no particular order.
  virtual OsResult<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // The names in a directory spelt like `name` but for the letter case of a
  // to z, in no particular order; fails as list_directory does. Not a call of
  // its own: the listing, filtered, unless a layer above keeps an index.
  virtual OsResult<std::vector<std::string>> entries_spelt_like(const std::string& path, std::string_view name) {
    OsResult<std::vector<std::string>> listing = list_directory(path);
    OsResult<std::vector<std::string>> found{{}, listing.error};
    for (std::string& entry : listing.value) {
      if (spelt_alike(entry, name)) found.value.push_back(std::move(entry));
    }
    return found;
  }
  // The names in a directory that begin like `prefix` but for the letter
  // case of a to z, in no particular order; as entries_spelt_like.
  virtual OsResult<std::vector<std::string>> entries_beginning_like(const std::string& path,
                                                                    std::string_view prefix) {
    OsResult<std::vector<std::string>> listing = list_directory(path);
    OsResult<std::vector<std::string>> found{{}, listing.error};
    for (std::string& entry : listing.value) {
      if (entry.size() >= prefix.size() && spelt_alike(std::string_view(entry).substr(0, prefix.size()), prefix)) {
        found.value.push_back(std::move(entry));
      }
    }
    return found;
  }

  // An exclusive lock on a folder that runs of this program take so that
  // runs in one folder take turns; it does not stop other programs. Waits up
  // to `wait_ms` while another process holds it, then fails with
  // EWOULDBLOCK, or EBUSY where what kept it was a lock file no run of this
  // program made, open in another program (Windows tells them apart). The
  // system drops the lock when its process ends, however it ends. EEXIST:
  // something that cannot serve as the lock file stands at its name (a
  // folder, a link, a file this user may not open); EACCES or EROFS: the
  // folder cannot be written, so no lock file can be made. Other errors
  // (ENOLCK, EOPNOTSUPP, EBADF...) say that the folder cannot be locked
  // here. While it waits, `stop` is asked between two tries, a few
  // times a tenth of a second; once it answers true the wait ends with
  // EINTR, the lock not taken.
  virtual OsResult<FileHandle> lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop = {}) = 0;
  // Lets go of a lock that lock_folder gave.
  virtual void unlock_folder(FileHandle lock) = 0;
};

}  // namespace kelvor

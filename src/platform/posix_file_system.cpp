#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace kelvor {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  return FileKind::Other;
}

OsResult<FileStatus> from_stat(int rc, const struct stat& st) {
  if (rc != 0) return {{}, errno};
  FileStatus status;
  status.kind = kind_of(st.st_mode);
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  status.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
  status.size = static_cast<std::int64_t>(st.st_size);
  status.owner = static_cast<std::uint32_t>(st.st_uid);
  status.group = static_cast<std::uint32_t>(st.st_gid);
  status.sticky = (st.st_mode & S_ISVTX) != 0;
  status.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return {status, 0};
}

}  // namespace

OsResult<FileHandle> PosixFileSystem::open(const std::string& path, const OpenRequest& request) {
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (request.access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  if (request.create_new) flags |= O_CREAT | O_EXCL;
  if (request.no_follow) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(request.permissions & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, errno};
  return {fd, 0};
}

OsResult<std::size_t> PosixFileSystem::read(FileHandle handle, void* into, std::size_t bytes) {
  ssize_t n;
  do {
    n = ::read(handle, into, bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, errno};
  return {static_cast<std::size_t>(n), 0};
}

OsResult<std::size_t> PosixFileSystem::write(FileHandle handle, const void* from, std::size_t bytes) {
  ssize_t n;
  do {
    n = ::write(handle, from, bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, errno};
  return {static_cast<std::size_t>(n), 0};
}

OsError PosixFileSystem::change_permissions(FileHandle handle, std::uint32_t permissions) {
  return ::fchmod(handle, static_cast<mode_t>(permissions & 07777)) == 0 ? 0 : errno;
}

OsError PosixFileSystem::change_owner(FileHandle handle, std::uint32_t owner, std::uint32_t group) {
  return ::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : errno;
}

OsError PosixFileSystem::set_modification_time(FileHandle handle, std::int64_t modified) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  // Floor division, so a time before 1970 keeps a nanosecond part in range.
  std::int64_t seconds = modified / 1000000000;
  std::int64_t nanoseconds = modified % 1000000000;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --seconds;
  }
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  return ::futimens(handle, times) == 0 ? 0 : errno;
}

OsError PosixFileSystem::close(FileHandle handle) {
  if (::close(handle) == 0) return 0;
  // The descriptor is gone after EINTR as well; closing it again could hit
  // a descriptor opened since.
  return errno == EINTR ? 0 : errno;
}

OsResult<FileStatus> PosixFileSystem::status(const std::string& path) {
  struct stat st {};
  int rc = ::stat(path.c_str(), &st);
  return from_stat(rc, st);
}

OsResult<FileStatus> PosixFileSystem::entry_status(const std::string& path) {
  struct stat st {};
  int rc = ::lstat(path.c_str(), &st);
  return from_stat(rc, st);
}

OsResult<std::string> PosixFileSystem::read_link(const std::string& path) {
  std::string text(256, '\0');
  while (true) {
    const ssize_t got = ::readlink(path.c_str(), text.data(), text.size());
    if (got < 0) return {{}, errno};
    // A link that filled the room may have been cut short: asked again
    // with more.
    if (static_cast<std::size_t>(got) < text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return {std::move(text), 0};
    }
    if (text.size() >= 65536) return {{}, ENAMETOOLONG};
    text.resize(text.size() * 2);
  }
}

bool PosixFileSystem::is_system_folder(const FileStatus& folder) {
  if (folder.kind != FileKind::Directory) return false;
  const auto look = [this](const char* path) {
    const OsResult<FileStatus> found = status(path);
    return found.ok() && found.value.kind == FileKind::Directory ? found.value : FileStatus{};
  };
  if (!system_folders_) system_folders_ = SystemFolders{look("/dev"), look("/proc"), look("/sys"), std::nullopt};
  SystemFolders& known = *system_folders_;
  // /dev itself: its folders may be file systems of their own (/dev/shm)
  // or not.
  if (known.devices.kind == FileKind::Directory && known.devices.device == folder.device &&
      known.devices.inode == folder.inode) {
    return true;
  }
  // /proc and /sys: every folder of each one's file system, where it is a
  // file system of its own rather than a folder on the root's (a bare
  // chroot or container).
  const auto on_file_system_of = [&](const FileStatus& other) {
    if (other.kind != FileKind::Directory || other.device != folder.device) return false;
    if (!known.root) known.root = look("/");
    return known.root->kind == FileKind::Directory && known.root->device != other.device;
  };
  return on_file_system_of(known.processes) || on_file_system_of(known.kernel);
}

OsResult<FileStatus> PosixFileSystem::handle_status(FileHandle handle) {
  struct stat st {};
  int rc = ::fstat(handle, &st);
  return from_stat(rc, st);
}

OsError rename_by_link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    // Both names hold the file; taking the new one away again leaves the
    // state the caller started from.
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

OsError PosixFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Kernels or file systems without the flag answer EINVAL or ENOSYS.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL) return errno;
#endif
  return rename_by_link(from, to);
}

OsError PosixFileSystem::rename_replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

OsError PosixFileSystem::hard_link(const std::string& existing, const std::string& new_name) {
  // No AT_SYMLINK_FOLLOW: a link gets a second name, not what it points to.
  return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, new_name.c_str(), 0) == 0 ? 0 : errno;
}

namespace {

// The process id, asked of the system once per process (a batch names a
// file for every screen); a child forked since asks again.
pid_t cached_process_id = 0;

}  // namespace

unsigned long long PosixFileSystem::process_id() {
  static const bool forget_in_children = ::pthread_atfork(nullptr, nullptr, [] { cached_process_id = 0; }) == 0;
  if (cached_process_id == 0 || !forget_in_children) cached_process_id = ::getpid();
  return static_cast<unsigned long long>(cached_process_id);
}

OsResult<FileHandle> PosixFileSystem::create_temporary(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, errno};
  return {fd, 0};
}

#if defined(__linux__)
namespace {

// The names of a file's extended attributes, NUL-separated.
OsResult<std::vector<char>> attribute_names(int fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return {{}, errno};
    std::vector<char> names(static_cast<std::size_t>(size));
    if (size == 0) return {names, 0};
    ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return {names, 0};
    }
    if (errno != ERANGE) return {{}, errno};  // grew in between: ask again
  }
  return {{}, ERANGE};
}

OsResult<std::vector<char>> attribute_value(int fd, const char* name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return {{}, errno};
    std::vector<char> value(static_cast<std::size_t>(size));
    if (size == 0) return {value, 0};
    ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return {value, 0};
    }
    if (errno != ERANGE) return {{}, errno};
  }
  return {{}, ERANGE};
}

// What a file system or a caller without the privilege answers for an
// attribute it will not take: skipped, as cp -a skips it.
bool skippable(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES; }

}  // namespace
#endif

OsError PosixFileSystem::copy_extended_attributes(FileHandle from, FileHandle to, bool to_holds_none) {
#if defined(__linux__)
  OsResult<std::vector<char>> names = attribute_names(from);
  if (!names.ok()) return skippable(names.error) ? 0 : names.error;
  if (names.value.empty() && to_holds_none) return 0;
  // What `to` holds that `from` does not (an access control list inherited
  // from the folder's default one) goes, so the copy is the original's.
  OsResult<std::vector<char>> own = to_holds_none ? OsResult<std::vector<char>>{} : attribute_names(to);
  for (std::size_t at = 0; own.ok() && at < own.value.size();) {
    const char* name = own.value.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    bool shared = false;
    for (std::size_t other = 0; other < names.value.size() && !shared;) {
      const std::string_view theirs(names.value.data() + other);
      shared = theirs == name;
      other += theirs.size() + 1;
    }
    if (!shared && ::fremovexattr(to, name) != 0 && errno != ENODATA && !skippable(errno)) return errno;
  }
  for (std::size_t at = 0; at < names.value.size();) {
    const char* name = names.value.data() + at;
    at += std::char_traits<char>::length(name) + 1;
    OsResult<std::vector<char>> value = attribute_value(from, name);
    if (value.error == ENODATA || (!value.ok() && skippable(value.error))) continue;  // gone, or not ours to read
    if (!value.ok()) return value.error;
    if (::fsetxattr(to, name, value.value.data(), value.value.size(), 0) != 0 && !skippable(errno)) return errno;
  }
  return 0;
#else
  (void)from;
  (void)to;
  (void)to_holds_none;
  return 0;
#endif
}

bool PosixFileSystem::passes_on_attributes(const std::string& folder) {
#if defined(__linux__)
  // A default access control list, a label: whatever a new file may take
  // from its folder or its file system shows on the folder itself.
  const ssize_t size = ::listxattr(folder.empty() ? "." : folder.c_str(), nullptr, 0);
  if (size == 0) return false;
  return !(size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP));
#else
  (void)folder;
  return false;
#endif
}

std::uint32_t PosixFileSystem::caller_id() { return static_cast<std::uint32_t>(::geteuid()); }

OsError PosixFileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

OsError PosixFileSystem::make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

OsError PosixFileSystem::check_opens(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

OsResult<std::vector<std::string>> PosixFileSystem::list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
  if (dir == nullptr) return {{}, errno};
  OsResult<std::vector<std::string>> result;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      result.error = errno;
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    result.value.push_back(std::move(name));
  }
  ::closedir(dir);
  return result;
}

namespace {

// Waits up to `wait_ms` for an exclusive flock on `fd`, polled rather than
// blocking so the wait has an end without a timer signal, and so that
// `stop` is asked between two tries (a signal cuts the pause short). The
// descriptor is closed unless the lock is taken.
OsResult<FileHandle> flock_within(int fd, int wait_ms, const StopAsked& stop) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {fd, 0};
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      return {-1, error};
    }
    if (stop && stop()) {
      ::close(fd);
      return {-1, EINTR};
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // In nanoseconds first: a negative nanosecond part divided on its own
    // would round the wait up and end it early.
    const long long waited_ms =
        ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec)) / 1000000;
    if (waited_ms >= wait_ms) {
      ::close(fd);
      return {-1, EWOULDBLOCK};
    }
    timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

namespace {

// A folder that some user may write but not list (0733: others may add
// files, not read the folder): that user cannot open the folder to lock it,
// so every run there, the owner's too, takes the lock file instead.
bool some_writer_cannot_list(const struct stat& folder) {
  const mode_t mode = folder.st_mode;
  return ((mode & S_IWUSR) != 0 && (mode & S_IRUSR) == 0) || ((mode & S_IWGRP) != 0 && (mode & S_IRGRP) == 0) ||
         ((mode & S_IWOTH) != 0 && (mode & S_IROTH) == 0);
}

constexpr int kLockFileFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The lock file opened as it is, read-only: flock needs no more, so one
// another user made serves too, and no O_CREAT means no refusal by
// fs.protected_regular in a shared folder.
int open_lock_file(const std::string& lock_path) {
  int fd;
  do {
    fd = ::open(lock_path.c_str(), O_RDONLY | kLockFileFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What a failed open of the lock file says: a link planted at the name is
// no lock of ours (EEXIST), and one that is there but cannot be opened
// serves no better; a refused create is the folder's own answer.
OsError lock_file_error(int error, bool made_here) {
  if (error == ELOOP || error == ENXIO) return EEXIST;
  return !made_here && error == EACCES ? EEXIST : error;
}

// The lock on an open lock file, which must be a plain file.
OsResult<FileHandle> lock_through_file(int fd, const std::string& lock_path, int wait_ms, const StopAsked& stop) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, EEXIST};
  }
  // On a network file system a lock file open read-only may still not be
  // lockable (EBADF); it is opened again for writing where it may be.
  OsResult<FileHandle> held = flock_within(fd, wait_ms, stop);
  if (held.error != EBADF) return held;
  do {
    fd = ::open(lock_path.c_str(), O_RDWR | kLockFileFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {-1, errno == ELOOP || errno == EACCES ? EEXIST : errno};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, EEXIST};
  }
  return flock_within(fd, wait_ms, stop);
}

// The lock file, made where it is missing. It is made once and never
// deleted, since a run may be waiting on it; nothing but the lock reads it.
OsResult<FileHandle> lock_by_file(const std::string& lock_path, int wait_ms, const StopAsked& stop) {
  for (int round = 0; round < 2; ++round) {
    int fd = open_lock_file(lock_path);
    const bool made_here = fd < 0 && errno == ENOENT;
    if (made_here) {
      do {
        fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | kLockFileFlags, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno == EEXIST) continue;  // made by another run meanwhile
      // Whatever the umask, every user of the folder must be able to open it
      // for the lock later; nothing ever reads what is in it.
      if (fd >= 0) (void)::fchmod(fd, 0666);
    }
    if (fd < 0) return {-1, lock_file_error(errno, made_here)};
    return lock_through_file(fd, lock_path, wait_ms, stop);
  }
  return {-1, EEXIST};
}

}  // namespace

OsResult<FileHandle> PosixFileSystem::lock_folder(const std::string& folder, int wait_ms, const StopAsked& stop) {
  std::string lock_path = folder.empty() ? std::string(".") : folder;
  if (lock_path.back() != '/') lock_path += '/';
  lock_path += kLockFileName;
  // Runs in one folder take turns only if they all take one lock: wherever
  // a lock file stands, or some user of the folder needs one, every run
  // takes the lock file.
  int fd = open_lock_file(lock_path);
  if (fd >= 0) return lock_through_file(fd, lock_path, wait_ms, stop);
  if (errno != ENOENT) return {-1, lock_file_error(errno, false)};
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && some_writer_cannot_list(st)) {
    return lock_by_file(lock_path, wait_ms, stop);
  }
  // Elsewhere the flock belongs to the open folder, so the kernel drops it
  // with the process, and no file of ours ever appears in the folder.
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  OsResult<FileHandle> locked = fd >= 0 ? flock_within(fd, wait_ms, stop) : OsResult<FileHandle>{-1, errno};
  // A folder this user may write but not read cannot be opened, and on a
  // network file system flock needs a file open for writing (EBADF): there
  // the lock file stands in.
  if (locked.error != EACCES && locked.error != EBADF) return locked;
  return lock_by_file(lock_path, wait_ms, stop);
}

void PosixFileSystem::unlock_folder(FileHandle lock) {
  if (lock >= 0) ::close(lock);
}

}  // namespace kelvor

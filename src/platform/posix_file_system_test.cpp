/*
 * Runs PosixFileSystem against the real kernel, mostly in scratch folders, and checks both the
 * error numbers it returns and what is left on disk. Most tests call the object under test, then
 * look at the result through a second route such as ScratchFolder or a plain system call. Lock
 * tests need a rival, so LockHolder forks a child that takes the lock and reports through a pipe
 * before the parent goes on. Tests that depend on another user or on extended attributes skip
 * themselves where the system offers neither. The no-replace rename runs twice, once for each way
 * of doing it.
 */
#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>

#include "testing/as_another_user.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's files or the system
// folders another object has remembered.
class PosixFiles : public ::testing::Test {
 protected:
  ScratchFolder dir;
  PosixFileSystem fs;
};

TEST_F(PosixFiles, ReadWriteRoundTrip) {
  // The request's fields are, in order, access, create_new, permissions and no_follow; fields left
  // out keep their defaults.
  OsResult<FileHandle> h = fs.open(dir / "f", {FileAccess::ReadWrite, true, 0640});
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(fs.write(h.value, "hello", 5).value, 5u);
  EXPECT_EQ(fs.handle_status(h.value).value.size, 5);
  // A second open starts at offset 0. The first handle stands at 5 after the write, so reading
  // through it would return 0 bytes.
  OsResult<FileHandle> r = fs.open(dir / "f", {FileAccess::Read, false, 0});
  ASSERT_TRUE(r.ok());
  // Zero-filled and longer than the text, so the five bytes read are followed by a NUL and can be
  // compared as a C string.
  char got[8] = {};
  EXPECT_EQ(fs.read(r.value, got, sizeof got).value, 5u);
  EXPECT_STREQ(got, "hello");
  EXPECT_EQ(fs.close(r.value), 0);
  // Differs from the 0640 asked for at creation, so the check after the close can only pass if
  // fchmod took effect. Unlike the mode of a create, this one is not cut by the umask.
  EXPECT_EQ(fs.change_permissions(h.value, 0604), 0);
  EXPECT_EQ(fs.handle_status(h.value).value.owner, static_cast<std::uint32_t>(::geteuid()));
  EXPECT_EQ(fs.handle_status(h.value).value.group, static_cast<std::uint32_t>(::getegid()));
  // Giving a file to another owner takes privilege, so this part runs as root only. The ids differ
  // from each other so that a swapped owner and group would show.
  if (::geteuid() == 0) {
    EXPECT_EQ(fs.change_owner(h.value, 65534, 65533), 0);
    EXPECT_EQ(fs.status(dir / "f").value.owner, 65534u);
    EXPECT_EQ(fs.status(dir / "f").value.group, 65533u);
  }
  EXPECT_EQ(fs.close(h.value), 0);
  EXPECT_EQ(dir.permissions("f"), 0604u);
  // Only EINTR is turned into success by close; a descriptor already closed still reports its
  // error.
  EXPECT_EQ(fs.close(h.value), EBADF);
  EXPECT_EQ(fs.read(-1, got, sizeof got).error, EBADF);
}

// The modification time, read in a status and set through a handle; the
// access time is left as it is.
TEST_F(PosixFiles, ModificationTimeThroughAHandle) {
  OsResult<FileHandle> h = fs.open(dir / "f", {FileAccess::ReadWrite, true, 0644});
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(fs.write(h.value, "x", 1).value, 1u);
  struct stat before {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &before), 0);
  // As nanoseconds this is 1234567890123456789, which set_modification_time splits into 1234567890
  // seconds and 123456789 nanoseconds. The uneven remainder shows that nothing is rounded to whole
  // seconds.
  const std::int64_t then = 1234567890LL * 1000000000 + 123456789;
  EXPECT_EQ(fs.set_modification_time(h.value, then), 0);
  EXPECT_EQ(fs.handle_status(h.value).value.modified, then);
  EXPECT_EQ(fs.status(dir / "f").value.modified, then);
  struct stat after {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &after), 0);
  // UTIME_OMIT in the first slot keeps the access time; a zeroed slot would set it to 1970.
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  // Before 1970 as well.
  EXPECT_EQ(fs.set_modification_time(h.value, -1500000000), 0);
  // Plain division gives -1 second and -500000000 ns, which futimens would refuse. The adjustment
  // makes it -2 seconds and +500000000 ns, and reading it back adds up to -1500000000 again.
  EXPECT_EQ(fs.handle_status(h.value).value.modified, -1500000000);
  EXPECT_EQ(fs.close(h.value), 0);
  EXPECT_EQ(fs.set_modification_time(h.value, then), EBADF);
}

TEST_F(PosixFiles, MakeFolderMakesOneAndNeverThroughALink) {
  EXPECT_EQ(fs.make_folder(dir / "new"), 0);
  EXPECT_EQ(fs.status(dir / "new").value.kind, FileKind::Directory);
  EXPECT_EQ(fs.make_folder(dir / "new"), EEXIST);
  EXPECT_EQ(fs.make_folder(dir / "missing/new"), ENOENT);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
  // The link dangles, yet mkdir counts the link itself as an existing name and does not create its
  // target.
  EXPECT_EQ(fs.make_folder(dir / "link"), EEXIST);
  EXPECT_FALSE(dir.exists("elsewhere"));
}

TEST_F(PosixFiles, CreateNewNeverTakesAnExistingNameNorFollowsALink) {
  dir.write("f", "old");
  // create_new sets O_CREAT with O_EXCL, so the check for the name and its creation are one step
  // in the kernel.
  EXPECT_EQ(fs.open(dir / "f", {FileAccess::Write, true, 0644}).error, EEXIST);
  EXPECT_EQ(dir.read("f"), "old");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
  // O_EXCL is what stops the link from being followed; O_CREAT alone would create the missing
  // target.
  EXPECT_EQ(fs.open(dir / "link", {FileAccess::Write, true, 0644}).error, EEXIST);
  EXPECT_FALSE(dir.exists("elsewhere"));
}

TEST_F(PosixFiles, NoFollowRefusesALinkButOpensAFile) {
  dir.write("f", "old");
  ASSERT_EQ(::symlink("f", (dir / "link").c_str()), 0);
  // The last field is no_follow. create_new is off here, so the refusal below comes from
  // O_NOFOLLOW and not from O_EXCL.
  OpenRequest no_follow{FileAccess::Write, false, 0, true};
  EXPECT_EQ(fs.open(dir / "link", no_follow).error, ELOOP);
  OsResult<FileHandle> file = fs.open(dir / "f", no_follow);
  ASSERT_TRUE(file.ok());
  fs.close(file.value);
  // Opening for writing does not truncate, since open never passes O_TRUNC.
  EXPECT_EQ(dir.read("f"), "old");
}

TEST_F(PosixFiles, KindsAndLinks) {
  dir.write("f", "abc", 0640);
  dir.make_folder("d");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("f", (dir / "link").c_str()), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = dir / "sock";
  // Copies one byte less than the array holds; the address was zeroed, so the path stays
  // NUL-terminated.
  std::strncpy(address.sun_path, sock_path.c_str(), sizeof address.sun_path - 1);
  // Binding is what makes the socket's entry appear in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(fs.status(dir / "f").value.kind, FileKind::Regular);
  EXPECT_EQ(fs.status(dir / "f").value.size, 3);
  EXPECT_EQ(fs.status(dir / "f").value.permissions, 0640u);
  EXPECT_EQ(fs.status(dir / "d").value.kind, FileKind::Directory);
  EXPECT_EQ(fs.status(dir / "fifo").value.kind, FileKind::Fifo);
  EXPECT_EQ(fs.status(dir / "sock").value.kind, FileKind::Socket);
  EXPECT_EQ(fs.status("/dev/null").value.kind, FileKind::CharacterDevice);
  // status uses stat and describes the link's target, while entry_status uses lstat and describes
  // the link.
  EXPECT_EQ(fs.status(dir / "link").value.kind, FileKind::Regular);
  EXPECT_EQ(fs.entry_status(dir / "link").value.kind, FileKind::SymbolicLink);
  EXPECT_EQ(fs.status(dir / "link").value.inode, fs.status(dir / "f").value.inode);
  EXPECT_EQ(fs.status(dir / "none").error, ENOENT);
  EXPECT_EQ(fs.status(dir / "f/x").error, ENOTDIR);
  // 300 characters is more than the 255 that common file systems allow for one name.
  EXPECT_EQ(fs.status(dir / std::string(300, 'n')).error, ENAMETOOLONG);
  ::close(sock);
}

TEST_F(PosixFiles, OpeningAFifoNeverWaitsForTheOtherEnd) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // O_NONBLOCK makes this return at once; a blocking open for reading would wait for a writer.
  OsResult<FileHandle> reading = fs.open(dir / "fifo", {FileAccess::Read, false, 0});
  ASSERT_TRUE(reading.ok());
  char byte;
  EXPECT_EQ(fs.read(reading.value, &byte, 1).error, 0);  // no writer: the end, at once
  fs.close(reading.value);
  // With no reader, a non-blocking open for writing fails with ENXIO. The reading handle has to be
  // closed first, or this open would succeed.
  EXPECT_EQ(fs.open(dir / "fifo", {FileAccess::Write, false, 0}).error, ENXIO);
}

TEST_F(PosixFiles, ListDirectoryLeavesOutDots) {
  dir.write("b", "");
  dir.write("a", "");
  OsResult<std::vector<std::string>> listed = fs.list_directory(dir.path());
  ASSERT_TRUE(listed.ok());
  // readdir promises no order, so the names are sorted before they are compared.
  std::sort(listed.value.begin(), listed.value.end());
  EXPECT_EQ(listed.value, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fs.list_directory(dir / "none").error, ENOENT);
}

TEST_F(PosixFiles, RemoveTakesOnlyTheEntry) {
  dir.write("f", "x");
  ASSERT_EQ(::symlink("f", (dir / "link").c_str()), 0);
  EXPECT_EQ(fs.remove(dir / "link"), 0);
  EXPECT_TRUE(dir.exists("f"));
  EXPECT_EQ(fs.remove(dir / "link"), ENOENT);
  dir.make_folder("d");
  // unlink on a folder fails with a different error on different systems (EISDIR on Linux, EPERM
  // elsewhere), so only failure is checked.
  EXPECT_NE(fs.remove(dir / "d"), 0);
  EXPECT_TRUE(dir.exists("d"));
}

// A child process that takes the folder's lock, says so through a pipe, and
// keeps it until it is killed or `hold_ms` have passed.
class LockHolder {
 public:
  // Returns once the child has answered or died, so a test that finds locked() true knows the lock
  // is already held. If the pipe or the fork fails, locked() stays false.
  LockHolder(const std::string& folder, int hold_ms) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      // The child opens the folder itself. A flock belongs to the open file description, so a
      // descriptor inherited through fork would share the parent's lock instead of competing with
      // it.
      PosixFileSystem fs;
      OsResult<FileHandle> lock = fs.lock_folder(folder, 0);
      const char answer = lock.ok() ? 'y' : 'n';
      // _exit ends the child without running the destructors of the test objects it was forked
      // with, or the test program's exit handlers.
      if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
      ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent has closed its own write end, so if the child dies without answering, read
    // returns 0 instead of waiting for ever.
    locked_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }
  // The wait matters as much as the signal: once waitpid returns, the child's descriptors are
  // closed and the kernel has dropped its lock. A caller may therefore try the lock at once with
  // no waiting time.
  void kill() {
    // Also keeps -1 and 0 away from the system call, where they would mean many processes rather
    // than one child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Makes a second call, such as the destructor's after an explicit kill, do nothing; the old id
    // may belong to another process by then.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

long long elapsed_ms(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(PosixFiles, FolderLockWaitsForAnotherProcessOrGivesUp) {
  LockHolder holder(dir.path(), 300);
  ASSERT_TRUE(holder.locked());

  auto start = std::chrono::steady_clock::now();
  // The lock is tried about every 5 ms until 50 ms have passed, well inside the 300 ms for which
  // the child holds it.
  OsResult<FileHandle> refused = fs.lock_folder(dir.path(), 50);
  EXPECT_EQ(refused.error, EWOULDBLOCK);
  EXPECT_GE(elapsed_ms(start), 50);

  // The holder lets go after 300 ms; a long enough wait gets the lock then.
  start = std::chrono::steady_clock::now();
  OsResult<FileHandle> got = fs.lock_folder(dir.path(), 5000);
  ASSERT_TRUE(got.ok()) << got.error;
  EXPECT_LT(elapsed_ms(start), 5000);
  // Held here now: another description of the folder is refused.
  EXPECT_EQ(fs.lock_folder(dir.path(), 0).error, EWOULDBLOCK);
  fs.unlock_folder(got.value);
  // A waiting time of 0 still makes one try, which is enough for a free lock.
  OsResult<FileHandle> again = fs.lock_folder(dir.path(), 0);
  EXPECT_TRUE(again.ok());
  fs.unlock_folder(again.value);
}

// A wait that is told to stop ends then, long before its time, the lock
// not taken, whether it waits on the folder or on a lock file; told
// nothing, it runs its course.
TEST_F(PosixFiles, AWaitForTheFolderLockEndsWhenToldToStop) {
  for (const bool lock_file : {false, true}) {
    ScratchFolder here;
    // An existing lock file is opened before the folder is considered, so its presence alone moves
    // lock_folder to the other path.
    if (lock_file) here.write(PosixFileSystem::kLockFileName, "");
    LockHolder holder(here.path(), 60000);
    ASSERT_TRUE(holder.locked());
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    // stop is asked once after each failed try: the count reaches 1, 2 and 3 with the answer no,
    // then 4 with yes. That is three pauses of 5 ms, far below the 10000 ms allowed.
    EXPECT_EQ(fs.lock_folder(here.path(), 10000, [&] { return ++asked > 3; }).error, EINTR) << lock_file;
    EXPECT_LT(elapsed_ms(start), 5000) << lock_file;
    EXPECT_EQ(asked, 4) << lock_file;
    EXPECT_EQ(fs.lock_folder(here.path(), 50, [] { return false; }).error, EWOULDBLOCK) << lock_file;
    holder.kill();
    // A free lock is taken without asking.
    OsResult<FileHandle> got = fs.lock_folder(here.path(), 10000, [] { return true; });
    EXPECT_TRUE(got.ok()) << lock_file;
    fs.unlock_folder(got.value);
  }
}

TEST_F(PosixFiles, ReadLinkGivesWhatTheLinkHolds) {
  dir.write("f", "abc");
  // 602 characters, more than the first buffer of 256. read_link doubles to 512, which is filled
  // again, then to 1024, where the text fits and is known to be complete.
  const std::string long_text = std::string(600, 'x') + "/f";
  ASSERT_EQ(::symlink("f", (dir / "short").c_str()), 0);
  ASSERT_EQ(::symlink(long_text.c_str(), (dir / "long").c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/fd/0", (dir / "stream").c_str()), 0);
  EXPECT_EQ(fs.read_link(dir / "short").value, "f");
  EXPECT_EQ(fs.read_link(dir / "long").value, long_text);
  EXPECT_EQ(fs.read_link(dir / "stream").value, "/proc/self/fd/0");
  EXPECT_EQ(fs.read_link(dir / "f").error, EINVAL);
  EXPECT_EQ(fs.read_link(dir / "none").error, ENOENT);
}

TEST_F(PosixFiles, AKilledHolderLeavesNoLock) {
  // Held far longer than the test runs, so the lock can only come free through the kill.
  LockHolder holder(dir.path(), 60000);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(fs.lock_folder(dir.path(), 0).error, EWOULDBLOCK);
  holder.kill();
  OsResult<FileHandle> got = fs.lock_folder(dir.path(), 0);
  EXPECT_TRUE(got.ok()) << got.error;
  fs.unlock_folder(got.value);
}

// A folder its user may write but not read cannot be opened to lock it: a
// lock file in it stands in, and still keeps a second taker out.
TEST_F(PosixFiles, FolderLockWhereTheFolderCannotBeRead) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  const std::string folder = dir / "drop";
  dir.make_folder("drop");
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  // Write and search but no read for the owner. No lock file exists yet, and
  // some_writer_cannot_list sees the missing read bit, so lock_folder goes to lock_by_file.
  ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
  if (const std::string why = why_cannot_reach({}, folder); !why.empty()) GTEST_SKIP() << why;
  const StepAsUser step = run_as_user({}, [&] {
    PosixFileSystem own;
    OsResult<FileHandle> first = own.lock_folder(folder, 0);
    // The same process is refused too, because each call opens the lock file anew and so has a
    // description of its own.
    OsResult<FileHandle> second = own.lock_folder(folder, 20);
    // 1 means the first lock failed, 2 that the second was not refused as busy, 0 that both went
    // as expected.
    return !first.ok() ? 1 : second.error != EWOULDBLOCK ? 2 : 0;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  EXPECT_EQ(step.answer, 0);
  struct stat st {};
  // lstat, so that a link at the name would not pass for a regular file. The lock file is still
  // there because it is never deleted.
  ASSERT_EQ(::lstat((folder + "/.kelvor.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(PosixFiles, FolderLockOnWhatIsNoFolder) {
  dir.write("f", "x");
  // The lock file, the folder's stat and the open of the folder all fail with ENOENT; only EACCES
  // or EBADF from the last would lead on to making a lock file.
  EXPECT_EQ(fs.lock_folder(dir / "none", 0).error, ENOENT);
  // Already the open of the lock file below a plain file gives ENOTDIR, which is passed on
  // unchanged.
  EXPECT_EQ(fs.lock_folder(dir / "f", 0).error, ENOTDIR);
}

// A lock file that is planted or not ours: a link, a FIFO or a folder at its
// name is no lock (and nothing is created through the link); another
// user's lock file, which may only be read, serves as well.
TEST_F(PosixFiles, LockFileStandInsThatAreNoLock) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  // One entry planted at the lock file's name: a label for failure messages, the function that
  // makes it, and whether the lock should then succeed.
  struct Case {
    const char* what;
    void (*plant)(const std::string& at);
    bool works;
  };
  const Case cases[] = {
      {"link", [](const std::string& at) { (void)::symlink("target", at.c_str()); }, false},
      {"dangling link to a new name", [](const std::string& at) { (void)::symlink("/nonexistent/x", at.c_str()); },
       false},
      {"fifo", [](const std::string& at) { (void)::mkfifo(at.c_str(), 0666); }, false},
      {"folder", [](const std::string& at) { (void)::mkdir(at.c_str(), 0777); }, false},
      {"another user's file, read-only",
       [](const std::string& at) {
         // The mode applies to later opens, so this one may still write. Afterwards the runner can
         // only read the file, which is all flock needs.
         int fd = ::open(at.c_str(), O_CREAT | O_WRONLY, 0444);
         ::close(fd);
         (void)::chown(at.c_str(), 1, 1);
       },
       true},
  };
  // The links fail at the open with ELOOP, reported as EEXIST. The FIFO and the folder can be
  // opened, and are refused because fstat finds no regular file.
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const std::string folder = scratch / "drop";
    scratch.make_folder("drop");
    // Gives the first link a target that exists, so its refusal is due to being a link and not to
    // a missing file.
    scratch.write("drop/target", "");
    c.plant(folder + "/.kelvor.lock");
    // Writable, not readable, by the runner: only the lock file can be locked.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01333), 0);
    if (const std::string why = why_cannot_reach({}, folder); !why.empty()) GTEST_SKIP() << why;
    const StepAsUser step = run_as_user({}, [&] {
      PosixFileSystem own;
      OsResult<FileHandle> got = own.lock_folder(folder, 0);
      // EEXIST is told apart from other errors, since it is the answer promised for an entry that
      // is no lock.
      return got.ok() ? 0 : got.error == EEXIST ? 1 : 2;
    });
    if (!step.ran) GTEST_SKIP() << step.why_not;
    EXPECT_EQ(step.answer, c.works ? 0 : 1) << c.what;
    EXPECT_EQ(scratch.read("drop/target"), "") << c.what;
    EXPECT_FALSE(scratch.exists("nonexistent")) << c.what;
  }
}

TEST_F(PosixFiles, HardLinkGivesTheEntryASecondName) {
  dir.write("MENU.ANS", "content");
  ASSERT_EQ(fs.hard_link(dir / "MENU.ANS", dir / "MENU.BAK"), 0);
  // The same inode shows a second name for one file rather than a copy.
  EXPECT_EQ(fs.status(dir / "MENU.BAK").value.inode, fs.status(dir / "MENU.ANS").value.inode);
  EXPECT_EQ(fs.hard_link(dir / "MENU.ANS", dir / "MENU.BAK"), EEXIST);
  // A link gets a second name itself; what it points to is not touched.
  ASSERT_EQ(::symlink("MENU.ANS", (dir / "LINK.ANS").c_str()), 0);
  // linkat without AT_SYMLINK_FOLLOW links the link; following it would give LINK.BAK the kind
  // Regular.
  ASSERT_EQ(fs.hard_link(dir / "LINK.ANS", dir / "LINK.BAK"), 0);
  EXPECT_EQ(fs.entry_status(dir / "LINK.BAK").value.kind, FileKind::SymbolicLink);
  EXPECT_EQ(fs.hard_link(dir / "none", dir / "other"), ENOENT);
}

TEST_F(PosixFiles, RenameReplaceSwitchesTheNameInOneStep) {
  dir.write("new", "new");
  dir.write("MENU.ANS", "old");
  ASSERT_EQ(::symlink("elsewhere", (dir / "LINK").c_str()), 0);
  EXPECT_EQ(fs.rename_replace(dir / "new", dir / "MENU.ANS"), 0);
  EXPECT_EQ(dir.read("MENU.ANS"), "new");
  EXPECT_FALSE(dir.exists("new"));
  dir.write("new", "over a link");
  // rename replaces the link as an entry, so the file lands at LINK and not at the place the link
  // names.
  EXPECT_EQ(fs.rename_replace(dir / "new", dir / "LINK"), 0);
  EXPECT_EQ(fs.entry_status(dir / "LINK").value.kind, FileKind::Regular);
  EXPECT_FALSE(dir.exists("elsewhere"));
}

// A temporary file is made new at its name, for its owner alone, never over
// a file and never through a link.
TEST_F(PosixFiles, TemporaryFilesArePrivateAndNew) {
  OsResult<FileHandle> made = fs.create_temporary(dir / ".kelvor-1-1.tmp");
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(dir.permissions(".kelvor-1-1.tmp"), 0600u);
  EXPECT_EQ(fs.close(made.value), 0);
  EXPECT_EQ(fs.create_temporary(dir / ".kelvor-1-1.tmp").error, EEXIST);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / ".kelvor-2-1.tmp").c_str()), 0);
  // Even a dangling link counts as an existing name under O_EXCL.
  EXPECT_EQ(fs.create_temporary(dir / ".kelvor-2-1.tmp").error, EEXIST);
  EXPECT_FALSE(dir.exists("elsewhere"));
  // The accepted cases have digits or lower-case hex after the dash, with or without a second
  // number.
  for (const char* own : {".kelvor-123.tmp", ".kelvor-123-1.tmp", ".kelvor-0123456789abcdef-2.tmp"}) {
    EXPECT_TRUE(is_temporary_name(own)) << own;
  }
  // Refused are an empty id, an upper-case or non-hex letter, a missing leading dot, and the lock
  // file, which must not be taken for a leftover temporary file.
  for (const char* other : {".kelvor-.tmp", ".kelvor--1.tmp", ".kelvor-12A.tmp", ".kelvor-12g.tmp", "kelvor-12.tmp",
                            ".kelvor.lock"}) {
    EXPECT_FALSE(is_temporary_name(other)) << other;
  }
}

// The process id is asked once; a child forked after the parent asked
// answers its own, so two processes never make one name.
TEST_F(PosixFiles, AForkedChildAnswersItsOwnProcessId) {
  // Fills the cache before the fork. Otherwise the child would start with an empty one and get the
  // right answer even if nothing cleared it.
  ASSERT_EQ(fs.process_id(), static_cast<unsigned long long>(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, because a failed expectation in it would not reach
  // the parent's test results.
  if (child == 0) ::_exit(fs.process_id() == static_cast<unsigned long long>(::getpid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PosixFiles, ExtendedAttributesAreCopied) {
  dir.write("from", "x");
  dir.write("to", "y");
  if (::setxattr((dir / "from").c_str(), "user.kelvor", "value", 5, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  OsResult<FileHandle> from = fs.open(dir / "from", {FileAccess::Read});
  OsResult<FileHandle> to = fs.open(dir / "to", {FileAccess::Write});
  ASSERT_TRUE(from.ok() && to.ok());
  EXPECT_EQ(fs.copy_extended_attributes(from.value, to.value, false), 0);
  char got[16] = {};
  // The call returns the value's length, 5: the terminating NUL was not stored and none is added
  // by the copy.
  EXPECT_EQ(::getxattr((dir / "to").c_str(), "user.kelvor", got, sizeof got), 5);
  EXPECT_STREQ(got, "value");
  fs.close(from.value);
  fs.close(to.value);
}

// What a new file may take from its folder (a default access control list,
// a label) shows on the folder: one without attributes passes none on, and
// the copy need not look at what the new file holds. A file that is not
// known to hold none loses what the source lacks.
TEST_F(PosixFiles, AFolderWithoutAttributesPassesNoneOn) {
  dir.make_folder("bare");
  dir.make_folder("marked");
  if (::setxattr((dir / "marked").c_str(), "user.kelvor", "v", 1, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  EXPECT_TRUE(fs.passes_on_attributes(dir / "marked"));
  // listxattr fails with ENOENT here. Only an empty list or a file system without attributes
  // counts as no, so that a doubtful case does not skip work that may be needed.
  EXPECT_TRUE(fs.passes_on_attributes(dir / "missing"));  // cannot be told
  if (::listxattr((dir / "bare").c_str(), nullptr, 0) != 0) GTEST_SKIP() << "this system labels every folder";
  EXPECT_FALSE(fs.passes_on_attributes(dir / "bare"));

  dir.write("from", "x");
  dir.write("to", "y");
  ASSERT_EQ(::setxattr((dir / "to").c_str(), "user.stray", "s", 1, 0), 0);
  OsResult<FileHandle> from = fs.open(dir / "from", {FileAccess::Read});
  OsResult<FileHandle> to = fs.open(dir / "to", {FileAccess::Write});
  ASSERT_TRUE(from.ok() && to.ok());
  // The source may have no attributes at all, but with to_holds_none false the early return is not
  // taken and the target's own list is still compared and cleared.
  EXPECT_EQ(fs.copy_extended_attributes(from.value, to.value, false), 0);
  EXPECT_LT(::getxattr((dir / "to").c_str(), "user.stray", nullptr, 0), 0);
  fs.close(from.value);
  fs.close(to.value);
}

TEST_F(PosixFiles, StickyBitAndCaller) {
  dir.make_folder("shared");
  // Set with chmod, whose mode is not reduced by the umask.
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
  EXPECT_TRUE(fs.status(dir / "shared").value.sticky);
  EXPECT_FALSE(fs.status(dir.path()).value.sticky);
  EXPECT_EQ(fs.caller_id(), static_cast<std::uint32_t>(::geteuid()));
}

// The atomic rename and the link-and-remove one behave alike.
class RenameNoReplace : public ::testing::TestWithParam<bool> {
 protected:
  // True takes the system's own no-replace rename, which falls back to rename_by_link where the
  // flag is not supported; false calls rename_by_link directly, so that path is tested even where
  // the system call works.
  OsError rename(const std::string& from, const std::string& to) {
    return GetParam() ? fs.rename_no_replace(from, to) : rename_by_link(from, to);
  }
  ScratchFolder dir;
  PosixFileSystem fs;
};

TEST_P(RenameNoReplace, MovesTheFileItself) {
  dir.write("MENU.ANS", "content");
  std::uint64_t inode = fs.status(dir / "MENU.ANS").value.inode;
  EXPECT_EQ(rename(dir / "MENU.ANS", dir / "MENU.BAK"), 0);
  EXPECT_FALSE(dir.exists("MENU.ANS"));
  EXPECT_EQ(dir.read("MENU.BAK"), "content");
  // An unchanged inode rules out a copy followed by a delete.
  EXPECT_EQ(fs.status(dir / "MENU.BAK").value.inode, inode);
}

TEST_P(RenameNoReplace, NeverReplaces) {
  dir.write("MENU.ANS", "new");
  dir.write("MENU.BAK", "old");
  // Both ways give EEXIST: the rename from its no-replace flag, the other from link, which refuses
  // an existing name before the old one is removed.
  EXPECT_EQ(rename(dir / "MENU.ANS", dir / "MENU.BAK"), EEXIST);
  EXPECT_EQ(dir.read("MENU.ANS"), "new");
  EXPECT_EQ(dir.read("MENU.BAK"), "old");
}

TEST_P(RenameNoReplace, MissingSource) {
  EXPECT_EQ(rename(dir / "none", dir / "other"), ENOENT);
  EXPECT_FALSE(dir.exists("other"));
}

// Bool() runs every test above with false and with true. The suffixes use underscores because
// GoogleTest allows only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Both, RenameNoReplace, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "system_call" : "link_and_remove");
});

}  // namespace
}  // namespace kelvor

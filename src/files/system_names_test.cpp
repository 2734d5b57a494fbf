#include "files/system_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "files/folder_lock.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

// The raised error, or none. (The machine's own /dev is never named here:
// the tests that need it run in a private mount namespace, in tests/.)
std::optional<ErrorNumber> refusal_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunError& error) {
    EXPECT_EQ(error.cause() == ErrorCause::SystemName, error.number() == ErrorNumber::DeviceUnavailable);
    return error.number();
  }
  return std::nullopt;
}

class SystemNames : public FilesTest {
 protected:
  void SetUp() override {
    dir.write("screen.ans", "the screen");
    dir.make_folder("sub");
    held = ::open((dir / "screen.ans").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
  }
  void TearDown() override { ::close(held); }
  void link(const std::string& to, const std::string& name) const {
    ASSERT_EQ(::symlink(to.c_str(), (dir / name).c_str()), 0) << name;
  }
  // A descriptor of this process on the screen: its /proc names lead there.
  int held = -1;
};

// A link that stands for a process's descriptor leads to the file that
// descriptor has open, whatever it is: the screen itself here. Refused
// however many links stand before it, and wherever they count from.
TEST_F(SystemNames, ALinkToAProcesssOwnStreamIsRefused) {
  const std::string fd = std::to_string(held);
  link("/proc/self/fd/" + fd, "self.ans");
  link("/proc/" + std::to_string(::getpid()) + "/fd/" + fd, "pid.ans");
  link("/proc/thread-self/fd/" + fd, "thread.ans");
  link("self.ans", "chain.ans");
  link("../chain.ans", "sub/up.ans");
  link("/proc/self/fd", "fds");
  link("fds/" + fd, "through_a_folder.ans");
  for (const char* name : {"self.ans", "pid.ans", "thread.ans", "chain.ans", "sub/up.ans", "through_a_folder.ans"}) {
    EXPECT_EQ(refusal_of([&] { refuse_link_to_system_name(fs, dir / name); }), ErrorNumber::DeviceUnavailable)
        << name;
  }
  EXPECT_EQ(dir.read("screen.ans"), "the screen");
}

TEST_F(SystemNames, OtherLinksAndFilesPass) {
  link("screen.ans", "plain.ans");
  link("../screen.ans", "sub/up.ans");
  link(dir / "sub/../screen.ans", "absolute.ans");
  link("loop2.ans", "loop1.ans");
  link("loop1.ans", "loop2.ans");
  for (const char* name : {"screen.ans", "plain.ans", "sub/up.ans", "absolute.ans", "loop1.ans"}) {
    EXPECT_EQ(refusal_of([&] { refuse_link_to_system_name(fs, dir / name); }), std::nullopt) << name;
  }
  // A name that is no link costs the one look that says so.
  const int before = fs.total_calls();
  refuse_link_to_system_name(fs, dir / "screen.ans");
  EXPECT_EQ(fs.total_calls() - before, 1);
}

// Where a link leads is never guessed: a link or folder of its chain that
// cannot be looked at stops the run with the error of that failure.
TEST_F(SystemNames, ALinkThatCannotBeFollowedIsRefusedWithItsError) {
  link("/proc/self/fd/" + std::to_string(held), "self.ans");
  link("self.ans", "chain.ans");
  link("missing.ans", "dangling.ans");
  EXPECT_EQ(refusal_of([&] { refuse_link_to_system_name(fs, dir / "dangling.ans"); }), ErrorNumber::FileNotFound);
  link("nowhere/missing.ans", "dangling_folder.ans");
  EXPECT_EQ(refusal_of([&] { refuse_link_to_system_name(fs, dir / "dangling_folder.ans"); }),
            ErrorNumber::PathNotFound);
  for (int error : {EIO, ENOENT, EACCES}) {
    FaultyFileSystem faulty(real);
    faulty.fail(FsOp::Status, 1, error);
    EXPECT_TRUE(refusal_of([&] { refuse_link_to_system_name(faulty, dir / "chain.ans"); }).has_value()) << error;
  }
  const struct {
    int error;
    ErrorNumber number;
  } cases[] = {{EACCES, ErrorNumber::PathFileAccessError},
               {EIO, ErrorNumber::DeviceIoError},
               {ENOMEM, ErrorNumber::OutOfMemory},
               {EINVAL, ErrorNumber::IllegalFunctionCall}};
  for (const auto& c : cases) {
    for (const FsOp op : {FsOp::EntryStatus, FsOp::ReadLink}) {
      for (int nth : {1, 2}) {
        FaultyFileSystem faulty(real);
        faulty.fail(op, nth, c.error);
        EXPECT_EQ(refusal_of([&] { refuse_link_to_system_name(faulty, dir / "chain.ans"); }), c.number)
            << c.error << " at " << fs_op_name(op) << " " << nth;
      }
    }
  }
}

// The folder a run would work in, found as its lock's folder is: /proc and
// /sys anywhere (their own file systems), never an ordinary folder. The
// name need not exist.
TEST_F(SystemNames, ANameInTheSystemsOwnFoldersIsRefused) {
  const auto refuse_system_folder = [this](FileSystem& fs, const std::string& name) {
    refuse_if_system_folder(fs, find_folder(files, typed_folder_of(FileName{name, name}, fs.native_names())).status);
  };
  const std::string fd = std::to_string(held);
  link("/proc/self", "proc_self");
  const std::vector<std::string> refused = {"/proc/self/fd/" + fd, "/proc/version", "/proc/self/NEW.ANS",
                                            "/sys/kernel/NEW.ANS", dir / "proc_self/fd/" + fd};
  for (const std::string& name : refused) {
    EXPECT_EQ(refusal_of([&] { refuse_system_folder(fs, name); }), ErrorNumber::DeviceUnavailable) << name;
  }
  const std::vector<std::string> passed = {dir / "screen.ans", dir / "sub/NEW.ANS", "/NEW.ANS", "screen.ans",
                                           dir / "proc_self/cwd/NEW.ANS"};
  for (const std::string& name : passed) {
    EXPECT_EQ(refusal_of([&] { refuse_system_folder(fs, name); }), std::nullopt) << name;
  }
}

TEST(SystemFolders, OnlyFoldersOfTheSystemsOwnAre) {
  PosixFileSystem fs;
  const auto is_system = [&](const std::string& path) {
    const OsResult<FileStatus> found = fs.status(path);
    return found.ok() && fs.is_system_folder(found.value);
  };
  EXPECT_TRUE(is_system("/proc"));
  EXPECT_TRUE(is_system("/proc/self/fd"));
  EXPECT_TRUE(is_system("/sys"));
  EXPECT_FALSE(is_system("/proc/version")) << "a file, not a folder";
  EXPECT_FALSE(is_system("/"));
  ScratchFolder dir;
  EXPECT_FALSE(is_system(dir.path()));
  // Reached through a link, a folder is what it leads to.
  EXPECT_FALSE(is_system("/proc/self/cwd"));
}

}  // namespace
}  // namespace kelvor

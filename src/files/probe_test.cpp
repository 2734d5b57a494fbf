/*
 * Runs probe_file on real files in a scratch folder, through a file system that counts its calls
 * and can be told to fail the nth call of a kind. A name goes through name_of and target_of first,
 * so an error may come from the look-up as well as from the probe. The tests then compare the
 * result or error number, the calls made, and what is left in the folder, the channel table and
 * the store. Refusals that depend on permission bits run in a child process under another user,
 * and injected faults run from a table.
 */
#include "files/probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "files/opening.h"
#include "filter/framing.h"
#include "testing/as_another_user.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

class Probe : public FilesTest {
 protected:
  // Looks the name up afresh on each call, so the target matches the folder at that moment. A test
  // that needs an outdated look-up calls target_of itself.
  ProbeResult probe(const std::string& typed) { return probe_file(files, target_of(files.fs, name_of(dir / typed))); }
  ErrorNumber probe_error(const std::string& typed) {
    return error_of([&] { probe(typed); });
  }
};

TEST_F(Probe, MissingFileIsAbsentAndLeavesNothing) {
  dir.write("other", "x");
  EXPECT_EQ(probe("SCREEN.ANS"), ProbeResult::Absent);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"other"});
  // The look-up's ENOENT ends the probe before a channel is charged or an open tried.
  EXPECT_EQ(fs.calls(FsOp::Open) + fs.calls(FsOp::Remove), 0);  // nothing created
}

// An empty file holds no screen, so it is absent; but nothing the run
// cannot vouch for is deleted, so it stays as it is, whatever its bits.
TEST_F(Probe, EmptyFileIsAbsentAndStaysAsItIs) {
  // Mode 0000 still gives Absent because root passes the access check, which comes before the
  // length is considered. A user bound by the bits would be refused instead.
  for (unsigned mode : {0644u, 0444u, 0400u, 0000u}) {
    dir.write("SCREEN.ANS", "", mode);
    EXPECT_EQ(probe("SCREEN.ANS"), ProbeResult::Absent) << std::oct << mode;
    EXPECT_EQ(dir.read("SCREEN.ANS"), "") << std::oct << mode;
    EXPECT_EQ(dir.permissions("SCREEN.ANS"), mode) << std::oct << mode;
    EXPECT_EQ(files.table.open_count(), 0u);
    EXPECT_EQ(store.used(), 0u);
  }
  EXPECT_EQ(fs.calls(FsOp::Remove), 0);
}

TEST_F(Probe, FileWithBytesIsPresentAndUntouched) {
  for (unsigned mode : {0644u, 0444u, 0600u}) {
    // A fresh file each time: a read-only one cannot be written again by its owner.
    std::filesystem::remove(dir / "SCREEN.ANS");
    dir.write("SCREEN.ANS", "\x1b[0mA", mode);
    // Taken after the write, so a probe that wrote to the file or cut it short would show as a
    // later time even if the bytes came out the same.
    auto written = std::filesystem::last_write_time(dir / "SCREEN.ANS");
    EXPECT_EQ(probe("SCREEN.ANS"), ProbeResult::Present) << mode;
    EXPECT_EQ(dir.read("SCREEN.ANS"), "\x1b[0mA");
    EXPECT_EQ(dir.permissions("SCREEN.ANS"), mode);
    EXPECT_EQ(std::filesystem::last_write_time(dir / "SCREEN.ANS"), written);
  }
}

TEST_F(Probe, UmaskWithoutWriteBitsLeavesNoFileOfItsOwn) {
  // A file created as 0666 under these masks would come out 0444 or 0400, with no write bit for
  // anyone. A probe that created its file would leave such a one behind.
  for (mode_t mask : {0222, 0277}) {
    ScopedUmask scoped(mask);
    EXPECT_EQ(probe("NEW.ANS"), ProbeResult::Absent) << std::oct << mask;
    EXPECT_TRUE(dir.names().empty()) << std::oct << mask;
  }
}

TEST_F(Probe, AnySpellingFindsTheFile) {
  dir.write("SCREEN.ANS", "x");
  dir.write("menu.ans", "");
  EXPECT_EQ(probe("screen.ans"), ProbeResult::Present);
  EXPECT_EQ(probe("Menu.ANS"), ProbeResult::Absent);
  // Both entries keep the spelling they were written with, and no second spelling appears beside
  // them.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "menu.ans"}));
}

TEST_F(Probe, NamesRefusedBeforeTheDiskIsTouched) {
  struct {
    std::string name;
    ErrorNumber expected;
  } cases[] = {
      {"SCRN:", ErrorNumber::DeviceUnavailable},    {"COM1:", ErrorNumber::DeviceUnavailable},
      {"C:SCREEN", ErrorNumber::DeviceUnavailable}, {dir / "SCREEN[1].ANS", ErrorNumber::BadFileName},
      {dir / "A+B.ANS", ErrorNumber::BadFileName},  {dir / "A;B", ErrorNumber::BadFileName},
  };
  for (const auto& c : cases) {
    // name_of runs inside the lambda because it may be what raises the error; outside, the
    // exception would escape error_of.
    EXPECT_EQ(error_of([&] { probe_file(files, target_of(files.fs, name_of(c.name))); }), c.expected) << c.name;
  }
  // One check after the loop covers the six names together, since the count runs over the whole
  // test.
  EXPECT_EQ(fs.total_calls(), 0);
}

TEST_F(Probe, MissingFolderAndOverlongName) {
  EXPECT_EQ(probe_error("NOWHERE/SCREEN.ANS"), ErrorNumber::PathNotFound);
  // 300 characters is past the 255 bytes that common Linux file systems allow in one name.
  EXPECT_EQ(probe_error(std::string(300, 'S')), ErrorNumber::BadFileName);
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(Probe, WhatIsNotARegularFileIsNeverOpenedNorChanged) {
  dir.make_folder("FOLDER");
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = dir / "SOCK";
  // The address was zeroed and one byte is held back, so the path stays terminated. A longer path
  // would be cut, and the socket would be bound at another name than the one probed.
  std::strncpy(address.sun_path, sock_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(probe_error("FOLDER"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(probe_error("FOLDER/"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(probe_error("FIFO"), ErrorNumber::DeviceUnavailable);
  EXPECT_EQ(probe_error("SOCK"), ErrorNumber::DeviceUnavailable);
  EXPECT_EQ(error_of([&] { probe_file(files, target_of(files.fs, name_of("/dev/null"))); }),
            ErrorNumber::DeviceUnavailable);
  // The kind comes from the look-up's status, so each of these is refused before any open is
  // tried.
  EXPECT_EQ(fs.calls(FsOp::Open), 0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"FIFO", "FOLDER", "SOCK"}));
  ::close(sock);
}

TEST_F(Probe, LinksAreFollowedForReadingButNeverDeletedOrCreatedThrough) {
  dir.write("real.ans", "");
  ASSERT_EQ(::symlink("real.ans", (dir / "LINK.ANS").c_str()), 0);
  ASSERT_EQ(::symlink("gone.ans", (dir / "DANGLING.ANS").c_str()), 0);
  // The status follows the link to a regular file, but the entry itself is a link, so the probe
  // goes past the access check and opens the file to learn its length.
  EXPECT_EQ(probe("LINK.ANS"), ProbeResult::Absent);  // empty through the link
  // The target is missing, so the status gives ENOENT and the name counts as absent, although the
  // link itself exists.
  EXPECT_EQ(probe("DANGLING.ANS"), ProbeResult::Absent);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"DANGLING.ANS", "LINK.ANS", "real.ans"}));
  dir.write("real.ans", "x");
  EXPECT_EQ(probe("LINK.ANS"), ProbeResult::Present);
}

TEST_F(Probe, GivesItsNumberBackBeforeItReturns) {
  dir.write("SCREEN.ANS", "x");
  probe("SCREEN.ANS");
  EXPECT_EQ(files.table.open_count(), 0u);
  probe("SCREEN.ANS");
  EXPECT_EQ(files.table.open_count(), 0u);
  EXPECT_EQ(store.used(), 0u);
}

// The system's access check answers whether the file would open, and the
// entry's status asked after it the length as it is now, whatever the
// look-up found before: nothing is opened.
TEST_F(Probe, TheLengthIsTheEntrysAsItIsNowAndNothingIsOpened) {
  dir.write("SCREEN.ANS", "x");
  dir.write("EMPTIED.ANS", "x");
  dir.write("FILLED.ANS", "");
  // Both targets are made before the contents are swapped, so each holds an outdated length: 1 for
  // EMPTIED.ANS and 0 for FILLED.ANS. Judged by those lengths, the two results below would be the
  // other way round.
  const Target emptied = target_of(files.fs, name_of(dir / "EMPTIED.ANS"));
  const Target filled = target_of(files.fs, name_of(dir / "FILLED.ANS"));
  dir.write("EMPTIED.ANS", "");
  dir.write("FILLED.ANS", "x");
  EXPECT_EQ(probe("SCREEN.ANS"), ProbeResult::Present);
  EXPECT_EQ(probe_file(files, emptied), ProbeResult::Absent);
  EXPECT_EQ(probe_file(files, filled), ProbeResult::Present);
  EXPECT_EQ(probe("NONE.ANS"), ProbeResult::Absent);
  // One check for each of the three files that exist; NONE.ANS is answered by its ENOENT before
  // the check is reached.
  EXPECT_EQ(fs.calls(FsOp::CheckOpens), 3);
  EXPECT_EQ(fs.calls(FsOp::Open) + fs.calls(FsOp::HandleStatus), 0);
}

// Where the probe opens the file (a link at the name, or a system that can
// only tell by opening it), its channel is charged to the store first.
TEST_F(Probe, NoRoomInTheStoreForItsChannel) {
  dir.write("SCREEN.ANS", "x");
  ASSERT_EQ(::symlink("SCREEN.ANS", (dir / "LINK.ANS").c_str()), 0);
  // One byte short: the channel costs 128 + 48 = 176 and the store holds 175. The plain file still
  // passes, as no channel is made for it.
  StringStore small(kProbeChannelCost - 1);
  FileLayer tight{fs, small, {}};
  EXPECT_EQ(probe_file(tight, target_of(tight.fs, name_of(dir / "SCREEN.ANS"))), ProbeResult::Present);
  EXPECT_EQ(error_of([&] { probe_file(tight, target_of(tight.fs, name_of(dir / "LINK.ANS"))); }),
            ErrorNumber::OutOfMemory);
  // The charge is taken before the open, so running out of room leaves no handle to close.
  EXPECT_EQ(fs.calls(FsOp::Open), 0);
}

// Opened, the file is opened with the most access it allows.
// Opened through a link: for reading and writing, else for reading alone;
// never for writing alone, which would take a screen that cannot be read.
TEST_F(Probe, ReadOnlyAccessWhenMoreIsRefused) {
  dir.write("SCREEN.ANS", "x");
  ASSERT_EQ(::symlink("SCREEN.ANS", (dir / "LINK.ANS").c_str()), 0);
  // The first open, for reading and writing, meets EROFS; that counts as an access refusal, so the
  // second asks for reading alone and succeeds.
  fs.fail(FsOp::Open, 1, EROFS);
  EXPECT_EQ(probe("LINK.ANS"), ProbeResult::Present);
  EXPECT_EQ(fs.calls(FsOp::Open), 2);
  // Calls are numbered over the whole test, so 3 and 4 are the two opens of the second probe. With
  // both refused, the last error is raised and no open for writing alone follows.
  fs.fail(FsOp::Open, 3, EACCES);
  fs.fail(FsOp::Open, 4, EACCES);
  EXPECT_EQ(probe_error("LINK.ANS"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(fs.calls(FsOp::Open), 4);
}

// The refusals of a real system, for a user that permission bits bind (the
// tests run as root, whom they do not): run in a child that gives up root.
TEST(ProbeAsAnotherUser, RefusalsOfTheSystem) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // searchable, not writable
  if (const std::string why = why_cannot_reach({}, dir.path()); !why.empty()) GTEST_SKIP() << why;
  dir.write("RO.ANS", "x", 0444);
  dir.write("WO.ANS", "x", 0222);
  // Owned by the user who runs the test, so the child's user gets neither reading nor writing.
  dir.write("PRIVATE.ANS", "x", 0600);
  dir.write("EMPTY.ANS", "", 0666);
  dir.write("RW.ANS", "x", 0666);
  dir.make_folder("locked");
  // Without search permission on the folder the child cannot even learn whether X.ANS exists, so
  // the case expects a refusal, not Absent.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0700), 0);
  struct Case {
    const char* label;
    std::function<int(FileLayer&)> step;  // what the step gave, as a number
    int expected;
  };
  auto probe_of = [&](const char* name) {
    // The name is captured by value because the parameter is gone once probe_of returns; dir
    // outlives the cases and is held by reference.
    return [&dir, name](FileLayer& files) {
      return static_cast<int>(probe_file(files, target_of(files.fs, name_of(dir / name))));
    };
  };
  const int kPresent = static_cast<int>(ProbeResult::Present);
  // Adding 1000 keeps error numbers apart from the probe's results, where Present is 0 and Absent
  // is 1, so one int can carry either.
  auto refused = [](ErrorNumber number) { return 1000 + static_cast<int>(number); };
  std::vector<Case> cases = {
      {"missing_file_in_a_folder_not_writable", probe_of("NEW.ANS"), static_cast<int>(ProbeResult::Absent)},
      {"read_only_opens_read_only", probe_of("RO.ANS"), kPresent},
      {"write_only_cannot_be_read", probe_of("WO.ANS"), refused(ErrorNumber::PathFileAccessError)},
      {"unreadable", probe_of("PRIVATE.ANS"), refused(ErrorNumber::PathFileAccessError)},
      {"folder_not_searchable", probe_of("locked/X.ANS"), refused(ErrorNumber::PathFileAccessError)},
      {"empty_in_a_folder_not_writable", probe_of("EMPTY.ANS"), static_cast<int>(ProbeResult::Absent)},
      {"rotation_cannot_create_the_backup",
       [&dir](FileLayer& files) {
         const BackupSurvey survey = survey_backup(files, target_of(files.fs, name_of(dir / "RW.ANS")));
         carry_out(files, survey, BackupPlan::MakeBackup);
         // Reached only if the backup was made without an error; 0 then differs from the expected
         // refusal and the case fails.
         return 0;
       },
       refused(ErrorNumber::PathFileAccessError)},
  };
  // The number of the first case that failed, or 0.
  const StepAsUser step = run_as_user({}, [&] {
    PosixFileSystem fs;
    StringStore store;
    FileLayer files{fs, store, {}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
      int got;
      try {
        got = cases[i].step(files);
      } catch (const RunError& error) {
        got = 1000 + static_cast<int>(error.number());
      }
      // The answer is the index plus one, so that 0 can mean that each case passed: a mismatch at
      // index 2 gives 3.
      if (got != cases[i].expected) return static_cast<int>(i) + 1;
    }
    return 0;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  const int code = step.answer;
  // Turns the answer back into a label: 3 names cases[2], "write_only_cannot_be_read". An answer
  // outside the table prints "?" and does not index past its end.
  EXPECT_EQ(code, 0) << "failed: "
                     << (code > 0 && code <= static_cast<int>(cases.size()) ? cases[code - 1].label : "?");
  // Looked at from the parent after the child has ended: neither NEW.ANS nor a backup of RW.ANS
  // was left behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"EMPTY.ANS", "PRIVATE.ANS", "RO.ANS", "RW.ANS", "WO.ANS", "locked"}));
  EXPECT_EQ(dir.read("RW.ANS"), "x");
}

// The probe's failure rows: the fault, where it strikes, and the message.
struct ProbeFault {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  const char* content;  // nullptr: no file
  FsOp op;
  // Counted from 1 over the look-up and the probe together, as the fault is set before either
  // runs.
  int nth;
  int error;
  ErrorNumber expected;
  bool file_stays;
  int times = 1;  // this many calls in a row from the nth
  bool through_link = false;  // the name is a link to the file, which the probe opens
};

// GoogleTest finds this by overload and prints the label for a failing row; without it the struct
// would be shown as raw bytes.
void PrintTo(const ProbeFault& c, std::ostream* out) { *out << c.label; }

class ProbeFaults : public ::testing::TestWithParam<ProbeFault> {};

TEST_P(ProbeFaults, Message) {
  const ProbeFault& c = GetParam();
  ScratchFolder dir;
  PosixFileSystem real;
  // Wraps the real file system, so it is declared after it and destroyed before it.
  FaultyFileSystem fs(real);
  StringStore store;
  FileLayer files{fs, store, {}};
  const std::string name = c.through_link ? "LINK.ANS" : "SCREEN.ANS";
  if (c.content) dir.write("SCREEN.ANS", c.content);
  if (c.through_link) {
    ASSERT_EQ(::symlink("SCREEN.ANS", (dir / name).c_str()), 0);
  }
  // Sets one fault per call: nth 1 with times 3 fails calls 1, 2 and 3.
  for (int i = 0; i < c.times; ++i) fs.fail(c.op, c.nth + i, c.error);
  EXPECT_EQ(error_of([&] { probe_file(files, target_of(files.fs, name_of(dir / name))); }), c.expected);
  EXPECT_EQ(dir.exists("SCREEN.ANS"), c.file_stays);
  if (c.content && c.file_stays) {
    EXPECT_EQ(dir.read("SCREEN.ANS"), c.content);
  }
  // The error must not leave a number or a charge behind, wherever it struck: after the charge but
  // before a handle (no_handle_left), with the handle still pending (length_unreadable), or once
  // the channel is in the table (close).
  EXPECT_EQ(files.table.open_count(), 0u);
  EXPECT_EQ(store.used(), 0u);
}

// Rows for Open, HandleStatus and Close go through a link, since a plain file is answered by the
// access check and is not opened. Three refusals cover both open attempts. EMFILE strikes once
// because it is no access refusal: the loop must stop there, as a second try would succeed and
// hide the error.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeFaults,
    ::testing::Values(
        ProbeFault{"would_not_open", "x", FsOp::CheckOpens, 1, EACCES, ErrorNumber::PathFileAccessError, true},
        ProbeFault{"would_be_busy", "x", FsOp::CheckOpens, 1, ETXTBSY, ErrorNumber::PermissionDenied, true},
        ProbeFault{"access_unknown", "x", FsOp::CheckOpens, 1, EIO, ErrorNumber::DeviceIoError, true},
        ProbeFault{"all_opens_refused", "x", FsOp::Open, 1, EACCES, ErrorNumber::PathFileAccessError, true, 3, true},
        ProbeFault{"open_busy", "x", FsOp::Open, 1, ETXTBSY, ErrorNumber::PermissionDenied, true, 3, true},
        ProbeFault{"open_locked", "x", FsOp::Open, 1, EAGAIN, ErrorNumber::PermissionDenied, true, 3, true},
        ProbeFault{"no_handle_left", "x", FsOp::Open, 1, EMFILE, ErrorNumber::PathFileAccessError, true, 1, true},
        ProbeFault{"disk_fault", "x", FsOp::Status, 1, EIO, ErrorNumber::DeviceIoError, true},
        ProbeFault{"length_unreadable", "x", FsOp::HandleStatus, 1, EIO, ErrorNumber::DeviceIoError, true, 1, true},
        ProbeFault{"close", "x", FsOp::Close, 1, EIO, ErrorNumber::DeviceIoError, true, 1, true}),
    [](const ::testing::TestParamInfo<ProbeFault>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelvor

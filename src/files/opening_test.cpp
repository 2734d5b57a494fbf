#include "files/opening.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>

#include "filter/framing.h"
#include "testing/as_another_user.h"
#include "testing/files_fixture.h"
#include "testing/play_run.h"

namespace kelvor {
namespace {

// What the rotation would hand over for an input and an output.
RotatedFiles names_of(const std::string& input, const std::string& output) {
  RotatedFiles rotated;
  rotated.names.shown = upper_case(output);
  rotated.names.shown_backup = upper_case(input);
  rotated.input_path = input;
  rotated.output_path = output;
  return rotated;
}

// A target with no backup yet, given one as the rotation does.
RotatedFiles make_backup(FileLayer& layer, const Target& target) {
  return carry_out(layer, survey_backup(layer, target), BackupPlan::MakeBackup);
}

struct Opened {
  InputChannel* input;
  OutputChannel* output;
};

// The channel steps in a run's order: the backup's last probe, the input,
// the output.
std::optional<Opened> open_channels(FileLayer& layer, RotatedFiles& names) {
  if (probe_backup(layer, names) == ProbeResult::Absent) return std::nullopt;
  InputChannel& input = open_input_channel(layer, names);
  return Opened{&input, &open_output_channel(layer, names, input)};
}

void close_channels(const Opened& opened) {
  opened.input->close();
  opened.output->close();
}

class Channels : public FilesTest {
 protected:
  // The target rotated as a run would have done it.
  RotatedFiles rotated(const std::string& typed, const std::string& content, unsigned mode = 0644) {
    dir.write(typed, content, mode);
    return make_backup(files, target_of(files.fs, name_of(dir / typed)));
  }
};

TEST_F(Channels, OpenInputAndOutput) {
  RotatedFiles names = rotated("SCREEN.ANS", "abc");
  std::optional<Opened> opened = open_channels(files, names);
  ASSERT_TRUE(opened);
  EXPECT_EQ(files.table.open_count(), 2u);
  EXPECT_EQ(store.used(), 2 * StringStore::kChannelCost);
  // The target holds the old screen until the new one replaces it.
  EXPECT_EQ(dir.read("SCREEN.ANS"), "abc");

  close_channels(*opened);
  EXPECT_EQ(dir.read("SCREEN.ANS"), "");
  EXPECT_EQ(dir.read("SCREEN.BAK"), "abc");
  EXPECT_EQ(store.used(), 0u);
  EXPECT_EQ(files.table.open_count(), 0u);
  EXPECT_TRUE(close_every_channel(files).empty());
}

TEST_F(Channels, BackupGoneOrEmptySinceTheRotation) {
  for (const char* left : {"gone", ""}) {
    RotatedFiles names = rotated("SCREEN.ANS", "abc");
    if (std::string(left) == "gone") {
      ::unlink((dir / "SCREEN.BAK").c_str());
    } else {
      dir.write("SCREEN.BAK", "");
    }
    EXPECT_FALSE(open_channels(files, names));
    // The backup was a second name of the target: emptied, it emptied both,
    // and nothing is deleted.
    const bool gone = std::string(left) == "gone";
    const std::vector<std::string> left_there =
        gone ? std::vector<std::string>{"SCREEN.ANS"} : std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"};
    EXPECT_EQ(dir.names(), left_there) << left;
    std::remove((dir / "SCREEN.BAK").c_str());
    std::remove((dir / "SCREEN.ANS").c_str());
    EXPECT_EQ(files.table.open_count(), 0u);
    EXPECT_EQ(store.used(), 0u);
  }
}

TEST_F(Channels, OutputKeepsTheTargetsPermissionsAndIsNeverReadOnly) {
  ::umask(022);
  struct {
    unsigned target;
    unsigned output;
  } cases[] = {{0644, 0644}, {0600, 0600}, {0640, 0640}, {0664, 0664}, {0444, 0644}, {0400, 0600}, {0777, 0777}};
  for (const auto& c : cases) {
    ScratchFolder here;
    FileLayer layer{fs, store, {}};
    here.write("SCREEN.ANS", "abc", c.target);
    RotatedFiles names = make_backup(layer, target_of(layer.fs, name_of(here / "SCREEN.ANS")));
    std::optional<Opened> opened = open_channels(layer, names);
    ASSERT_TRUE(opened);
    close_channels(*opened);
    EXPECT_EQ(here.permissions("SCREEN.ANS"), c.output) << std::oct << c.target;
    EXPECT_EQ(here.permissions("SCREEN.BAK"), c.target);
  }
}

struct Owner {
  unsigned user;
  unsigned group;
  bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& owner) { return out << owner.user << ":" << owner.group; }

Owner owner_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid};
}

// Run as root on a screen of the board's user: the new file is the board's
// again. Where the system refuses the change (EPERM for a user who may not
// give files away, EINVAL for an id it cannot map) the run goes on and the
// file stays the runner's; any other failure is the output's.
TEST_F(Channels, OutputTakesTheScreensOwnerAndGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const Owner kBoard{65534, 65534};
  const Owner kRoot{0, 0};
  struct {
    const char* label;
    std::vector<int> errors;  // of the calls of change_owner in turn
    std::optional<ErrorNumber> expected;
    Owner output;
    int calls;
  } cases[] = {{"given_back", {}, std::nullopt, kBoard, 1},
               // Not allowed to give the file away: the group alone, then.
               {"group_alone", {EPERM}, std::nullopt, {0, kBoard.group}, 2},
               {"neither", {EPERM, EPERM}, std::nullopt, kRoot, 2},
               {"id_not_mapped", {EINVAL}, std::nullopt, kRoot, 1},
               {"disk_fault", {EIO}, ErrorNumber::DeviceIoError, kRoot, 1},
               {"disk_fault_giving_the_group", {EPERM, EIO}, ErrorNumber::DeviceIoError, kRoot, 2}};
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      faulty.fail(FsOp::ChangeOwner, static_cast<int>(i) + 1, c.errors[i]);
    }
    here.write("u.ans", "abc", 0640);
    ASSERT_EQ(::chown((here / "u.ans").c_str(), kBoard.user, kBoard.group), 0);
    RotatedFiles names = make_backup(layer, target_of(layer.fs, name_of(here / "u.ans")));
    if (c.expected) {
      EXPECT_EQ(error_of([&] { open_channels(layer, names); }), *c.expected) << c.label;
      close_every_channel(layer);
    } else {
      std::optional<Opened> opened = open_channels(layer, names);
      ASSERT_TRUE(opened) << c.label;
      EXPECT_EQ(opened->output->status().owner, c.output.user) << c.label;
      EXPECT_EQ(opened->output->status().group, c.output.group) << c.label;
      close_channels(*opened);
    }
    EXPECT_EQ(faulty.calls(FsOp::ChangeOwner), c.calls) << c.label;
    // A failed output never takes the name: the screen stays the board's.
    EXPECT_EQ(owner_of(here / "u.ans"), c.expected ? kBoard : c.output) << c.label;
    EXPECT_EQ(owner_of(here / "u.BAK"), kBoard) << c.label;
    EXPECT_EQ(here.permissions("u.ans"), 0640u) << c.label;
    EXPECT_EQ(here.read("u.BAK"), "abc") << c.label;
  }
}

// A user who may not give files away converts root's screen in a folder
// open to all: the refusal is silent and the new file is that user's.
TEST(ChannelsAsAnotherUser, OwnerThatCannotBeGivenIsLeft) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  if (const std::string why = why_cannot_reach({}, dir.path()); !why.empty()) GTEST_SKIP() << why;
  dir.write("ROOTS.ANS", "abc", 0666);
  ASSERT_EQ(::chown((dir / "ROOTS.ANS").c_str(), 0, 0), 0);
  const StepAsUser step = run_as_user({}, [&] {
    PosixFileSystem fs;
    RunOutcome run = play_run(fs, dir / "ROOTS.ANS");
    return run.finished && run.errors.empty() ? 0 : 1;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  EXPECT_EQ(step.answer, 0);
  EXPECT_EQ(owner_of(dir / "ROOTS.ANS"), (Owner{65534, 65534}));
  EXPECT_EQ(owner_of(dir / "ROOTS.BAK"), (Owner{0, 0}));
  EXPECT_EQ(dir.read("ROOTS.ANS"), std::string("\x02") + "abc");
  EXPECT_EQ(dir.permissions("ROOTS.ANS"), 0666u);
}

// A member of the board's group, not root, converts a screen the board
// shares through that group: the new file is the member's, in that group.
TEST(ChannelsAsAnotherUser, TheScreensGroupIsKeptWhereTheOwnerCannotBe) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  constexpr gid_t kBoardGroup = 4242;
  ScratchFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  if (const std::string why = why_cannot_reach({}, dir.path()); !why.empty()) GTEST_SKIP() << why;
  dir.write("SHARED.ANS", "abc", 0664);
  ASSERT_EQ(::chown((dir / "SHARED.ANS").c_str(), 0, kBoardGroup), 0);
  const StepAsUser step = run_as_user({65534, 65534, {kBoardGroup}}, [&] {
    PosixFileSystem fs;
    RunOutcome run = play_run(fs, dir / "SHARED.ANS");
    return run.finished && run.errors.empty() ? 0 : 1;
  });
  if (!step.ran) GTEST_SKIP() << step.why_not;
  EXPECT_EQ(step.answer, 0);
  EXPECT_EQ(owner_of(dir / "SHARED.ANS"), (Owner{65534, kBoardGroup}));
  EXPECT_EQ(dir.permissions("SHARED.ANS"), 0664u);
  EXPECT_EQ(dir.read("SHARED.ANS"), std::string("\x02") + "abc");
}

// An output is never written into the file at its name, so a name that is
// another name of the input's file is replaced, and the input stays whole.
TEST_F(Channels, OutputThatIsAnotherNameOfTheInputsFileIsReplacedNotWritten) {
  dir.write("IN.ANS", "data");
  ASSERT_EQ(::link((dir / "IN.ANS").c_str(), (dir / "SAME.ANS").c_str()), 0);
  RotatedFiles names = names_of(dir / "IN.ANS", dir / "SAME.ANS");
  std::optional<Opened> opened = open_channels(files, names);
  ASSERT_TRUE(opened);
  opened->output->write_bytes("new");
  close_channels(*opened);
  EXPECT_EQ(dir.read("IN.ANS"), "data");
  EXPECT_EQ(dir.read("SAME.ANS"), "new");
}

TEST_F(Channels, ExistingOutputsThatMustNotBeWritten) {
  dir.write("IN.ANS", "data");
  dir.make_folder("FOLDER.ANS");
  ASSERT_EQ(::mkfifo((dir / "FIFO.ANS").c_str(), 0644), 0);
  struct {
    const char* name;
    ErrorNumber expected;
  } cases[] = {{"FOLDER.ANS", ErrorNumber::PathFileAccessError},
               {"FIFO.ANS", ErrorNumber::DeviceUnavailable}};
  for (const auto& c : cases) {
    RotatedFiles names = names_of(dir / "IN.ANS", dir / c.name);
    EXPECT_EQ(error_of([&] { open_channels(files, names); }), c.expected) << c.name;
    EXPECT_TRUE(close_every_channel(files).empty());
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"FIFO.ANS", "FOLDER.ANS", "IN.ANS"}));
}

// A link planted at the output's name, before the output is looked at or
// after that look, is refused (at the open or at the close): nothing is
// written through it, and it is not replaced.
TEST_F(Channels, LinkPlantedAtTheOutputsNameIsNeverWrittenThrough) {
  ScratchFolder elsewhere;
  elsewhere.write("victim", "not ours");
  struct {
    const char* label;
    std::string points_to;
    bool between_look_and_open;
  } cases[] = {{"to_a_file", elsewhere / "victim", false},
               {"to_nothing", elsewhere / "new", false},
               {"swapped_in_after_the_look", elsewhere / "victim", true}};
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem watched(real);
    StringStore own_store;
    FileLayer layer{watched, own_store, {}};
    here.write("SCREEN.ANS", "abc");
    RotatedFiles names = make_backup(layer, target_of(layer.fs, name_of(here / "SCREEN.ANS")));
    const std::string output = here / "SCREEN.ANS";
    std::remove(output.c_str());
    if (c.between_look_and_open) {
      watched.after_each([&](FsOp op, int) {
        if (op != FsOp::EntryStatus || watched.log().back().path != output) return;
        std::remove(output.c_str());
        ::symlink(c.points_to.c_str(), output.c_str());
      });
      std::optional<Opened> opened = open_channels(layer, names);
      ASSERT_TRUE(opened) << c.label;
      opened->output->write_bytes("new");
      EXPECT_EQ(error_of([&] { close_channels(*opened); }), ErrorNumber::PathFileAccessError) << c.label;
    } else {
      ASSERT_EQ(::symlink(c.points_to.c_str(), output.c_str()), 0);
      EXPECT_EQ(error_of([&] { open_channels(layer, names); }), ErrorNumber::PathFileAccessError) << c.label;
    }
    EXPECT_TRUE(close_every_channel(layer).empty());
    EXPECT_EQ(here.read("SCREEN.BAK"), "abc") << c.label;
    EXPECT_EQ(here.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"})) << c.label;
  }
  EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"victim"});
  EXPECT_EQ(elsewhere.read("victim"), "not ours");
}

TEST_F(Channels, NamesAsTheRotationGaveThemAreNotLookedUpInOtherCase) {
  // On a disk that tells letter case apart, MENU.ANS is some other file.
  dir.write("MENU.ANS", "someone else's");
  RotatedFiles names = rotated("menu.ans", "mine");
  std::optional<Opened> opened = open_channels(files, names);
  ASSERT_TRUE(opened);
  close_channels(*opened);
  EXPECT_EQ(dir.read("MENU.ANS"), "someone else's");
  EXPECT_EQ(dir.read("menu.ans"), "");
  EXPECT_EQ(dir.read("menu.BAK"), "mine");
}

TEST_F(Channels, NoRoomInTheStoreForTheOutput) {
  RotatedFiles names = rotated("SCREEN.ANS", "abc");
  StringStore tight(StringStore::kChannelCost * 2 - 1);
  FileLayer layer{fs, tight, {}};
  EXPECT_EQ(error_of([&] { open_channels(layer, names); }), ErrorNumber::OutOfMemory);
  EXPECT_EQ(layer.table.open_count(), 1u);  // the input stays open for the ending
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));  // refused before the create
  EXPECT_TRUE(close_every_channel(layer).empty());
  EXPECT_EQ(tight.used(), 0u);
}

// Where the target was renamed (no hard links), the name is free until the
// close; a file someone else creates there meanwhile is replaced, never
// written into.
TEST_F(Channels, AFileCreatedAtTheFreedNameIsReplacedNeverWritten) {
  dir.write("SCREEN.ANS", "abc");
  fs.fail(FsOp::HardLink, 1, EPERM);
  RotatedFiles names = make_backup(files, target_of(files.fs, name_of(dir / "SCREEN.ANS")));
  ASSERT_EQ(names.original, OriginalLives::UnderBackupName);
  std::optional<Opened> opened = open_channels(files, names);
  ASSERT_TRUE(opened);
  dir.write("SCREEN.ANS", "theirs");
  ASSERT_EQ(::link((dir / "SCREEN.ANS").c_str(), (dir / "THEIRS").c_str()), 0);
  opened->output->write_bytes("new");
  close_channels(*opened);
  EXPECT_EQ(dir.read("SCREEN.ANS"), "new");
  EXPECT_EQ(dir.read("THEIRS"), "theirs");
  EXPECT_EQ(dir.read("SCREEN.BAK"), "abc");
}

// A run that fails after its output opened leaves the target as it was.
TEST_F(Channels, ClosingTheInputFailsAndTheEndingDropsTheOutput) {
  RotatedFiles names = rotated("SCREEN.ANS", "abc");
  std::optional<Opened> opened = open_channels(files, names);
  ASSERT_TRUE(opened);
  opened->output->write_bytes("new");
  fs.fail(FsOp::Close, fs.calls(FsOp::Close) + 1, EIO);
  EXPECT_EQ(error_of([&] { close_channels(*opened); }), ErrorNumber::DeviceIoError);
  EXPECT_EQ(dir.read("SCREEN.ANS"), "abc");
  EXPECT_TRUE(close_every_channel(files).empty());
  EXPECT_EQ(dir.read("SCREEN.ANS"), "abc");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
}

TEST_F(Channels, EndingClosesEachChannelOnceAndCollectsTheFailures) {
  RotatedFiles names = rotated("SCREEN.ANS", "abc");
  std::optional<Opened> opened = open_channels(files, names);
  ASSERT_TRUE(opened);
  opened->output->write_bytes("buffered");
  int closes = fs.calls(FsOp::Close);
  fs.fail(FsOp::Close, closes + 1, EIO);  // the input's
  std::vector<RunError> errors = close_every_channel(files);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number(), ErrorNumber::DeviceIoError);
  EXPECT_EQ(fs.calls(FsOp::Close), closes + 2);
  EXPECT_EQ(fs.calls(FsOp::Write), 0);  // the output is dropped, not written
  EXPECT_TRUE(close_every_channel(files).empty());
  EXPECT_EQ(fs.calls(FsOp::Close), closes + 2);
  EXPECT_EQ(store.used(), 0u);
  EXPECT_EQ(dir.read("SCREEN.ANS"), "abc");
}

}  // namespace
}  // namespace kelvor

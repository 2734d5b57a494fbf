// The rotation of a target and its backup over a real folder: what each
// row of the decision does on disk.

#include "run/rotation_decision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "files/error_map.h"
#include "files/opening.h"
#include "filter/framing.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

// The rotation, then its last step as the output's close makes it once the
// new screen is complete: a new file holding the target's bytes again takes
// the target's name, so each name's bytes show where the original went.
RotatedFiles rotate_and_switch(FileLayer& layer, const Target& target) {
  RotatedFiles rotated = rotate_backup(layer, target);
  if (!rotated.pending_backup.empty()) {
    const std::string new_file = rotated.names.folder + "/new-screen";
    {
      std::ifstream in(rotated.output_path, std::ios::binary);
      std::ofstream(new_file, std::ios::binary) << in.rdbuf();
    }
    const OsError error = take_target_name(layer.fs, &rotated, new_file, rotated.output_path);
    if (error != 0) {
      layer.fs.remove(new_file);
      drop_pending_backup(layer.fs, rotated);
      raise_os_error(FileOperation::Rename, error);
    }
    rotated.input_path = rotated.names.backup_path;
  }
  return rotated;
}

class Rotation : public FilesTest {
 protected:
  RotatedFiles rotate(const std::string& typed) { return rotate_and_switch(files, target_of(files.fs, name_of(dir / typed))); }
  ErrorNumber rotate_error(const std::string& typed) {
    return error_of([&] { rotate(typed); });
  }
  // Every name in the folder with its content, to show nothing changed.
  std::vector<std::string> snapshot() {
    std::vector<std::string> all;
    for (const std::string& name : dir.names()) all.push_back(name + "=" + dir.read(name).value_or("?"));
    return all;
  }
};

TEST_F(Rotation, GivesTheFileItselfTheBackupNameAndGivesTheNames) {
  dir.write("SCREEN.ANS", "old screen");
  std::uint64_t inode = inode_of(dir / "SCREEN.ANS");
  RotatedFiles rotated = rotate("SCREEN.ANS");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
  EXPECT_EQ(inode_of(dir / "SCREEN.BAK"), inode);
  EXPECT_EQ(inode_of(dir / "SCREEN.ANS"), inode);
  EXPECT_EQ(rotated.original, OriginalLives::UnderBothNames);
  EXPECT_EQ(rotated.names.shown_backup, upper_case(dir / "SCREEN.BAK"));
  EXPECT_EQ(rotated.input_path, dir / "SCREEN.BAK");
  EXPECT_EQ(rotated.names.shown, upper_case(dir / "SCREEN.ANS"));
  EXPECT_EQ(rotated.output_path, dir / "SCREEN.ANS");
}

// A new original replaces an old backup of any length in one rename over
// it: the old backup is never removed on its own, only the second name it
// kept until the new screen had its name.
TEST_F(Rotation, OldBackupOfAnyLengthIsReplacedByARenameOverIt) {
  for (const char* old : {"", "b", "older backup"}) {
    dir.write("SCREEN.ANS", "new");
    dir.write("SCREEN.BAK", old);
    const std::uint64_t inode = inode_of(dir / "SCREEN.ANS");
    EXPECT_EQ(rotate("SCREEN.ANS").original, OriginalLives::UnderBothNames);
    EXPECT_EQ(snapshot(), (std::vector<std::string>{"SCREEN.ANS=new", "SCREEN.BAK=new"}))
        << "old backup \"" << old << "\"";
    EXPECT_EQ(inode_of(dir / "SCREEN.BAK"), inode);
    std::remove((dir / "SCREEN.ANS").c_str());
  }
  for (const FsCall& call : fs.log()) {
    if (call.op != FsOp::Remove) continue;
    EXPECT_TRUE(is_temporary_name(final_component(call.path))) << call.path;
  }
}

// Where a rename cannot move a file another program has open (Windows), the
// old backup keeps a second name while its name goes to the target, and a
// refused link gives it back; it is never without a name.
TEST_F(Rotation, WhereOpenFilesCannotBeRenamedTheOldBackupKeepsASecondNameMeanwhile) {
  NativeNames windows_like;
  windows_like.renames_open_files = false;
  struct {
    const char* label;
    FsOp op;
    int nth;
    int error;
    ErrorNumber expected;  // IllegalFunctionCall: none
  } cases[] = {
      {"replaced", FsOp::Open, 1000, 0, ErrorNumber::IllegalFunctionCall},
      {"second_name_of_the_old_backup_refused", FsOp::HardLink, 1, EACCES, ErrorNumber::PathFileAccessError},
      {"old_name_not_freed", FsOp::Remove, 1, EIO, ErrorNumber::DeviceIoError},
      {"link_refused", FsOp::HardLink, 2, EACCES, ErrorNumber::PathFileAccessError},
      {"link_taken", FsOp::HardLink, 2, EEXIST, ErrorNumber::FileAlreadyExists},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    faulty.native_override = windows_like;
    FileLayer layer{faulty, store, {}};
    here.write("SCREEN.ANS", "new");
    here.write("SCREEN.BAK", "the only copy of the old screen");
    if (c.error != 0) faulty.fail(c.op, c.nth, c.error);
    const Target target = target_of(layer.fs, name_of(here / "SCREEN.ANS"));
    if (c.error == 0) {
      EXPECT_EQ(rotate_and_switch(layer, target).original, OriginalLives::UnderBothNames);
      EXPECT_EQ(here.read("SCREEN.BAK"), "new");
    } else {
      EXPECT_EQ(error_of([&] { rotate_and_switch(layer, target); }), c.expected) << c.label;
      EXPECT_EQ(here.read("SCREEN.BAK"), "the only copy of the old screen") << c.label;
    }
    EXPECT_EQ(here.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"})) << c.label;
    EXPECT_EQ(here.read("SCREEN.ANS"), "new") << c.label;
  }
}

// Whatever fails on the way, the old backup stands as it was and the target
// too, and the second name made for the switch is gone.
TEST_F(Rotation, AFailedReplacementLeavesTheOldBackup) {
  struct {
    const char* label;
    FsOp op;
    int nth;
    int error;
    ErrorNumber expected;
  } cases[] = {
      {"second_name_refused", FsOp::HardLink, 1, EACCES, ErrorNumber::PathFileAccessError},
      {"second_name_no_room", FsOp::HardLink, 1, ENOSPC, ErrorNumber::TooManyFiles},
      {"old_backups_own_second_name_refused", FsOp::HardLink, 2, EACCES, ErrorNumber::PathFileAccessError},
      {"rename_over_refused", FsOp::RenameReplace, 1, EACCES, ErrorNumber::FileAlreadyExists},
      {"rename_over_fault", FsOp::RenameReplace, 1, EIO, ErrorNumber::DeviceIoError},
      // The backup has made way; the new screen cannot take its name.
      {"new_screen_not_renamed", FsOp::RenameReplace, 2, EIO, ErrorNumber::DeviceIoError},
      {"new_screen_no_room", FsOp::RenameReplace, 2, ENOSPC, ErrorNumber::IllegalFunctionCall},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    here.write("SCREEN.ANS", "new");
    here.write("SCREEN.BAK", "the only copy of the old screen");
    faulty.fail(c.op, c.nth, c.error);
    EXPECT_EQ(error_of([&] { rotate_and_switch(layer, target_of(layer.fs, name_of(here / "SCREEN.ANS"))); }), c.expected)
        << c.label;
    EXPECT_EQ(here.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"})) << c.label;
    EXPECT_EQ(here.read("SCREEN.BAK"), "the only copy of the old screen") << c.label;
    EXPECT_EQ(here.read("SCREEN.ANS"), "new") << c.label;
  }
}

// A new backup takes the target's spelling with an upper-case suffix; an
// old one in other letter case is the same backup and keeps its spelling.
TEST_F(Rotation, KeepsTheSpellingOnDiskWithAnUpperCaseSuffix) {
  dir.write("menu.ans", "menu");
  RotatedFiles rotated = rotate("MENU.ANS");
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"menu.BAK=menu", "menu.ans=menu"}));
  EXPECT_EQ(rotated.input_path, dir / "menu.BAK");
  EXPECT_EQ(rotated.output_path, dir / "menu.ans");
  EXPECT_EQ(rotated.names.shown_backup, upper_case(dir / "MENU.BAK"));
  EXPECT_EQ(rotated.names.shown, upper_case(dir / "MENU.ANS"));

  ScratchFolder here;
  here.write("menu.ans", "menu");
  here.write("menu.bak", "old");
  rotated = rotate_and_switch(files, target_of(files.fs, name_of(here / "MENU.ANS")));
  EXPECT_EQ(rotated.input_path, here / "menu.bak");
  EXPECT_EQ(here.read("menu.bak"), "menu");
  EXPECT_EQ(here.names(), (std::vector<std::string>{"menu.ans", "menu.bak"}));
}

TEST_F(Rotation, BackupInOtherCaseThatAnotherFileWouldMakeIsThatFilesOwn) {
  struct {
    const char* label;
    std::vector<std::pair<const char*, const char*>> files;
    const char* typed;
    std::vector<std::string> after;
    const char* backup = "MENU.BAK";
  } cases[] = {
      {"twin_keeps_its_backup",
       {{"menu.ans", "A"}, {"MENU.ANS", "B"}, {"menu.BAK", "old A"}},
       "MENU.ANS",
       {"MENU.ANS=B", "MENU.BAK=B", "menu.BAK=old A", "menu.ans=A"}},
      {"exact_spelling_is_ours",
       {{"menu.ans", "A"}, {"MENU.ANS", "B"}, {"menu.BAK", "old A"}, {"MENU.BAK", "old B"}},
       "MENU.ANS",
       {"MENU.ANS=B", "MENU.BAK=B", "menu.BAK=old A", "menu.ans=A"}},
      {"claimed_by_a_name_without_a_dot",
       {{"MENU.ANS", "B"}, {"menu", "A"}, {"menu.BAK", "old A"}},
       "MENU.ANS",
       {"MENU.ANS=B", "MENU.BAK=B", "menu=A", "menu.BAK=old A"}},
      // MENU.ANS would make MENU.BAK: menu.ans's backup is menu.BAK.
      {"upper_case_claimed_by_its_screen",
       {{"menu.ans", "A"}, {"MENU.ANS", "B"}, {"MENU.BAK", "old B"}},
       "menu.ans",
       {"MENU.ANS=B", "MENU.BAK=old B", "menu.BAK=A", "menu.ans=A"},
       "menu.BAK"},
      // Nothing else would make MENU.BAK: it is menu.ans's old backup.
      {"upper_case_unclaimed_is_the_same_backup",
       {{"menu.ans", "A"}, {"Menu.txt", "C"}, {"MENU.BAK", "old A"}},
       "menu.ans",
       {"MENU.BAK=A", "Menu.txt=C", "menu.ans=A"}},
      {"lower_case_is_the_same_backup",
       {{"MENU.ANS", "B"}, {"menu.bak", "old B"}},
       "MENU.ANS",
       {"MENU.ANS=B", "menu.bak=B"},
       "menu.bak"},
      // Looked for under the exact spelling and all in lower or upper case
      // alone: any other spelling is some other file.
      {"mixed_case_is_another_file",
       {{"MENU.ANS", "B"}, {"Menu.ans", "C"}, {"menu.BAK", "old B"}},
       "MENU.ANS",
       {"MENU.ANS=B", "MENU.BAK=B", "Menu.ans=C", "menu.BAK=old B"}},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    FileLayer layer{fs, store, {}};
    for (const auto& [name, content] : c.files) here.write(name, content);
    RotatedFiles rotated = rotate_and_switch(layer, target_of(layer.fs, name_of(here / c.typed)));
    std::vector<std::string> all;
    for (const std::string& name : here.names()) all.push_back(name + "=" + here.read(name).value_or("?"));
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected = c.after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected) << c.label;
    EXPECT_EQ(rotated.input_path, here / c.backup) << c.label;
  }
}

TEST_F(Rotation, BackupStaysInTheTargetsFolder) {
  dir.make_folder("bbs.dir");
  dir.write("bbs.dir/MENU", "m");
  RotatedFiles rotated = rotate("BBS.DIR/menu");
  EXPECT_EQ(dir.names("bbs.dir"), (std::vector<std::string>{"MENU", "MENU.BAK"}));
  EXPECT_EQ(rotated.input_path, dir / "bbs.dir/MENU.BAK");
}

TEST_F(Rotation, ReadOnlyOldBackupStopsBeforeTheRename) {
  dir.write("SCREEN.ANS", "new");
  dir.write("SCREEN.BAK", "old", 0444);
  auto before = snapshot();
  EXPECT_EQ(rotate_error("SCREEN.ANS"), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(fs.calls(FsOp::Rename) + fs.calls(FsOp::HardLink), 0);
}

TEST_F(Rotation, OldBackupThatIsNoFile) {
  dir.write("SCREEN.ANS", "new");
  dir.make_folder("SCREEN.BAK");
  EXPECT_EQ(rotate_error("SCREEN.ANS"), ErrorNumber::PathFileAccessError);
  EXPECT_TRUE(dir.exists("SCREEN.BAK"));
  EXPECT_EQ(dir.read("SCREEN.ANS"), "new");
}

TEST_F(Rotation, TargetThatIsItsOwnBackupIsLeftExactlyAsItIs) {
  dir.write("SCREEN.BAK", "the only copy");
  dir.write("Menu.Bak", "another");
  dir.write("real.BAK", "fourth");
  ASSERT_EQ(::symlink("real.BAK", (dir / "real.ans").c_str()), 0);
  auto before = snapshot();
  for (const char* typed : {"SCREEN.BAK", "screen.bak", "Menu.Bak", "MENU.bAk", "real.ans"}) {
    EXPECT_EQ(rotate_error(typed), ErrorNumber::FileAlreadyExists) << typed;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(fs.calls(FsOp::Open) + fs.calls(FsOp::Remove) + fs.calls(FsOp::Rename) + fs.calls(FsOp::HardLink), 0);
}

// A run that stopped between its backup and its switch leaves the backup as
// a second name of the target: the next run keeps it and goes on.
TEST_F(Rotation, BackupThatIsASecondNameOfTheTargetIsKept) {
  dir.write("long.bakery", "third");
  ASSERT_EQ(::link((dir / "long.bakery").c_str(), (dir / "long.BAK").c_str()), 0);
  EXPECT_EQ(rotate("long.bakery").original, OriginalLives::UnderBothNames);
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"long.BAK=third", "long.bakery=third"}));
  EXPECT_EQ(fs.calls(FsOp::Remove) + fs.calls(FsOp::Rename) + fs.calls(FsOp::HardLink), 0);
}

// Where the file system has no hard links, the target itself moves to the
// backup name, as a rename.
TEST_F(Rotation, WithoutHardLinksTheTargetIsRenamed) {
  for (int error : {EPERM, EOPNOTSUPP, ENOSYS, EMLINK}) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    here.write("SCREEN.ANS", "x");
    faulty.fail(FsOp::HardLink, 1, error);
    RotatedFiles rotated = rotate_and_switch(layer, target_of(layer.fs, name_of(here / "SCREEN.ANS")));
    EXPECT_EQ(rotated.original, OriginalLives::UnderBackupName) << error;
    EXPECT_EQ(here.names(), std::vector<std::string>{"SCREEN.BAK"}) << error;
  }
}

// Screens whose names differ only after their last dot share a backup name;
// an old backup holding the other one's screen is the other one's.
TEST_F(Rotation, OldBackupHoldingAnotherScreensScreenIsKept) {
  const std::string asc = "ascii menu\r\n\x1aSAUCE";
  struct {
    const char* label;
    std::string backup;
    bool refused;
  } cases[] = {
      {"the_other_ones_original", asc, true},
      {"the_other_ones_screen_in_other_bytes", "\x02" "ascii menu \x1b[D", true},
      {"the_targets_own", "ansi menu", false},
      {"the_targets_own_and_the_others", "same", false},
      {"neither", "an older screen", false},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    FileLayer layer{fs, store, {}};
    const bool same = std::string(c.label) == "the_targets_own_and_the_others";
    here.write("MENU.ANS", same ? "same" : "ansi menu");
    here.write("MENU.ASC", same ? "same" : "\x1b[0m\x0c\x02" "ascii menu");  // converted already
    here.write("MENU.BAK", c.backup);
    std::vector<std::string> before;
    for (const std::string& name : here.names()) before.push_back(name + "=" + here.read(name).value_or("?"));
    if (c.refused) {
      const Target menu = target_of(layer.fs, name_of(here / "MENU.ANS"));
      EXPECT_EQ(error_of([&] { rotate_and_switch(layer, menu); }),
                ErrorNumber::FileAlreadyExists)
          << c.label;
      std::vector<std::string> after;
      for (const std::string& name : here.names()) after.push_back(name + "=" + here.read(name).value_or("?"));
      EXPECT_EQ(after, before) << c.label;
    } else {
      rotate_and_switch(layer, target_of(layer.fs, name_of(here / "MENU.ANS")));
      EXPECT_EQ(here.read("MENU.BAK"), here.read("MENU.ANS")) << c.label;
    }
  }
}

// A backup that another program put at the name since the survey looked is
// not the one decided on: the link fails, nothing is replaced on that
// decision, and the disk is asked again, so the run ends as it would have
// had the backup been there from the start.
TEST_F(Rotation, BackupAppearingSinceTheSurveyIsLookedAtAgain) {
  struct {
    const char* label;
    bool second_name;  // the target's own file, else a copy of an older screen
  } cases[] = {
      {"a_second_name_of_the_screen_is_kept", true},
      {"an_older_screen_makes_way", false},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    here.write("SCREEN.ANS", "new");
    bool planted = false;
    faulty.before_each([&](FsOp op, int) {
      if (op != FsOp::HardLink || planted) return;
      std::filesystem::remove(here / "SCREEN.BAK");
      if (c.second_name) {
        std::filesystem::create_hard_link(here / "SCREEN.ANS", here / "SCREEN.BAK");
      } else {
        here.write("SCREEN.BAK", "older");
      }
      planted = true;
    });
    rotate_and_switch(layer, target_of(layer.fs, name_of(here / "SCREEN.ANS")));
    EXPECT_TRUE(planted) << c.label;
    EXPECT_EQ(here.read("SCREEN.ANS"), "new") << c.label;
    EXPECT_EQ(here.read("SCREEN.BAK"), "new") << c.label;
    EXPECT_EQ(here.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"})) << c.label;
  }
}

// The rename settles on the exact spelling; a file spelt in
// other letter case beside it is some other file, now and on every later run.
TEST_F(Rotation, WithTwoSpellingsTheExactOneIsTheBackup) {
  dir.write("MENU.ANS", "first");
  dir.write("MENU.BAK", "old");
  dir.write("menu.bak", "someone else's");
  EXPECT_EQ(rotate("MENU.ANS").input_path, dir / "MENU.BAK");
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"MENU.ANS=first", "MENU.BAK=first", "menu.bak=someone else's"}));

  std::remove((dir / "MENU.ANS").c_str());
  dir.write("MENU.ANS", "second");
  rotate("MENU.ANS");
  EXPECT_EQ(snapshot(),
            (std::vector<std::string>{"MENU.ANS=second", "MENU.BAK=second", "menu.bak=someone else's"}));

  // Another spelling turning up on the way changes nothing.
  std::remove((dir / "MENU.ANS").c_str());
  dir.write("MENU.ANS", "third");
  bool done = false;
  fs.after_each([&](FsOp op, int) {
    if (op != FsOp::HardLink || done) return;
    dir.write("Menu.Bak", "a third file");
    done = true;
  });
  rotate("MENU.ANS");
  EXPECT_TRUE(done);
  EXPECT_EQ(snapshot(),
            (std::vector<std::string>{"MENU.ANS=third", "MENU.BAK=third", "Menu.Bak=a third file",
                                      "menu.bak=someone else's"}));
}

// Replacing a link replaces only the link: what it points to is never
// changed or deleted, wherever it is and whether or not it exists (the
// runner's own link, in a folder of the runner's, may be read through).
TEST_F(Rotation, OldBackupThatIsASymbolicLinkIsReplacedNotFollowed) {
  ScratchFolder elsewhere;
  elsewhere.write("precious", "not ours");
  elsewhere.write("empty", "");
  for (const std::string& points_to : {elsewhere / "precious", elsewhere / "empty", elsewhere / "missing"}) {
    std::remove((dir / "SCREEN.BAK").c_str());
    std::remove((dir / "SCREEN.ANS").c_str());
    dir.write("SCREEN.ANS", "new");
    ASSERT_EQ(::symlink(points_to.c_str(), (dir / "SCREEN.BAK").c_str()), 0);
    rotate("SCREEN.ANS");
    EXPECT_EQ(snapshot(), (std::vector<std::string>{"SCREEN.ANS=new", "SCREEN.BAK=new"})) << points_to;
  }
  EXPECT_EQ(elsewhere.names(), (std::vector<std::string>{"empty", "precious"}));
  EXPECT_EQ(elsewhere.read("precious"), "not ours");
}

TEST_F(Rotation, TargetOrFolderGoneBeforeTheRename) {
  dir.write("SCREEN.ANS", "x");
  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::HardLink) std::remove((dir / "SCREEN.ANS").c_str());
  });
  EXPECT_EQ(rotate_error("SCREEN.ANS"), ErrorNumber::FileNotFound);

  dir.make_folder("art");
  dir.write("art/MENU.ANS", "x");
  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::HardLink) std::rename((dir / "art").c_str(), (dir / "moved").c_str());
  });
  EXPECT_EQ(rotate_error("art/MENU.ANS"), ErrorNumber::PathNotFound);
  EXPECT_EQ(dir.read("moved/MENU.ANS"), "x");
}

TEST_F(Rotation, TargetHeldByAChannel) {
  dir.write("SCREEN.ANS", "x");
  open_input_file(files, dir / "SCREEN.ANS");
  EXPECT_EQ(rotate_error("SCREEN.ANS"), ErrorNumber::FileAlreadyOpen);
  close_every_channel(files);
  EXPECT_EQ(dir.read("SCREEN.ANS"), "x");
}

// The folder cannot be listed when an old backup is to make way: whose
// original it is cannot be told, and the run stops before any change with
// the listing's own error, not as if the backup name were taken.
TEST_F(Rotation, AFolderThatCannotBeListedStopsAReplacementWithItsOwnError) {
  for (const auto& [error, expected] : {std::pair{EIO, ErrorNumber::DeviceIoError},
                                        std::pair{EACCES, ErrorNumber::PathFileAccessError}}) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    here.write("SCREEN.ANS", "new");
    here.write("SCREEN.BAK", "old");
    faulty.fail(FsOp::ListDirectory, 1, error);
    std::optional<RotationRefusal> why;
    EXPECT_EQ(error_of([&] { rotate_backup(layer, target_of(layer.fs, name_of(here / "SCREEN.ANS")), &why); }),
              expected);
    EXPECT_EQ(why, RotationRefusal::Other);
    EXPECT_EQ(here.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
    EXPECT_EQ(here.read("SCREEN.BAK"), "old");
  }
}

// Another program made the backup a second name of the original before the
// last step: the rename of the waiting name over it, between two names of
// one file, does nothing, and that name goes all the same.
TEST_F(Rotation, ARenameBetweenTwoNamesOfOneFileLeavesNoStrayName) {
  dir.write("SCREEN.ANS", "new");
  dir.write("SCREEN.BAK", "old");
  RotatedFiles rotated = rotate_backup(files, target_of(files.fs, name_of(dir / "SCREEN.ANS")));
  ASSERT_FALSE(rotated.pending_backup.empty());
  std::filesystem::remove(dir / "SCREEN.BAK");
  std::filesystem::create_hard_link(dir / "SCREEN.ANS", dir / "SCREEN.BAK");
  dir.write("new-screen", "display");
  EXPECT_EQ(take_target_name(files.fs, &rotated, dir / "new-screen", dir / "SCREEN.ANS"), 0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));
  EXPECT_EQ(dir.read("SCREEN.ANS"), "display");
  EXPECT_EQ(dir.read("SCREEN.BAK"), "new");
}

struct RenameFault {
  const char* label;
  int error;
  ErrorNumber expected;
};

void PrintTo(const RenameFault& c, std::ostream* out) { *out << c.label; }

class RenameFaults : public ::testing::TestWithParam<RenameFault> {};

TEST_P(RenameFaults, TargetStaysUnderItsName) {
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  StringStore store;
  FileLayer files{fs, store, {}};
  dir.write("SCREEN.ANS", "x");
  // Twice: a name found taken is looked at again once.
  fs.fail(FsOp::HardLink, 1, GetParam().error);
  fs.fail(FsOp::HardLink, 2, GetParam().error);
  EXPECT_EQ(error_of([&] { rotate_and_switch(files, target_of(files.fs, name_of(dir / "SCREEN.ANS"))); }),
            GetParam().expected);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SCREEN.ANS"});
}

INSTANTIATE_TEST_SUITE_P(Table, RenameFaults,
                         ::testing::Values(RenameFault{"taken", EEXIST, ErrorNumber::FileAlreadyExists},
                                           RenameFault{"refused", EACCES, ErrorNumber::PathFileAccessError},
                                           RenameFault{"across_disks", EXDEV, ErrorNumber::RenameAcrossDisks},
                                           RenameFault{"busy", EBUSY, ErrorNumber::PermissionDenied},
                                           RenameFault{"write_protected", EROFS, ErrorNumber::PermissionDenied},
                                           RenameFault{"too_long", ENAMETOOLONG, ErrorNumber::BadFileName},
                                           RenameFault{"other", EINVAL, ErrorNumber::PathFileAccessError},
                                           RenameFault{"hardware", EIO, ErrorNumber::DeviceIoError}),
                         [](const ::testing::TestParamInfo<RenameFault>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace kelvor

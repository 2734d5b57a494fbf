/*
 * Checks the backup rotation from its naming rule to its last look before a change. The name tests
 * are pure text and touch no disk. The others build a scratch folder for each case, find the
 * target with target_of, pass it to survey_backup and, for the last test, pass that survey to
 * carry_out once the folder has been altered. They go through a FaultyFileSystem laid over the
 * real one, which counts calls and can make a chosen one fail. That lets a case prove what was not
 * done as well as what was.
 */
#include "files/backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "testing/files_fixture.h"

namespace kelvor {
namespace {

// The last dot decides even when nothing follows it: A.B. gives A.B.BAK, not A.BAK. A final
// component without a dot has .BAK added to it.
TEST(BackupName, Rule) {
  struct {
    const char* target;
    const char* backup;
  } cases[] = {
      {"SCREEN", "SCREEN.BAK"},
      {"SCREEN.", "SCREEN.BAK"},
      {"SCREEN.ANS", "SCREEN.BAK"},
      {"MENU.ANSI", "MENU.BAK"},
      {"C:SCREEN", "C:SCREEN.BAK"},
      {"C:\\BBS.DIR\\MENU.ANS", "C:\\BBS.DIR\\MENU.BAK"},
      {"C:\\BBS.DIR\\MENU", "C:\\BBS.DIR\\MENU.BAK"},
      {"..\\ART\\MENU", "..\\ART\\MENU.BAK"},
      {"bbs.dir/menu.ans", "bbs.dir/menu.BAK"},
      {"A.B.C", "A.B.BAK"},
      {"as-ini.cp437.ans", "as-ini.cp437.BAK"},
      {"art/X.CP437.ANS", "art/X.CP437.BAK"},
      {"A.B.", "A.B.BAK"},
      {"art/a.b.", "art/a.b.BAK"},
      {"x.y/A.", "x.y/A.BAK"},
      {"menu.ans", "menu.BAK"},
      {"/tmp/x.y/menu", "/tmp/x.y/menu.BAK"},
  };
  // With these names a backslash ends a folder, so the dot in BBS.DIR is not taken for an
  // extension: C:\BBS.DIR\MENU becomes C:\BBS.DIR\MENU.BAK, not C:\BBS.BAK.
  const NativeNames windows{true, true, true, true};
  for (const auto& c : cases) EXPECT_EQ(make_backup_name(c.target, windows), c.backup) << c.target;
  // Where a backslash is a character of the name, only "/" ends a folder.
  EXPECT_EQ(make_backup_name("art/x\\y.ans"), "art/x\\y.BAK");
  EXPECT_EQ(make_backup_name("bbs.dir/menu.ans"), "bbs.dir/menu.BAK");
  EXPECT_EQ(make_backup_name("a\\b"), "a\\b.BAK");
}

TEST(TargetNames, WorkedOutOnceFromTheNameAsFound) {
  const NativeNames posix;
  // The first pair is the name as shown and as given, the second the entry on disk with an empty
  // status. The status can stay empty because name_target works from the names.
  Target target{{"ART/MENU.ANS", "art/menu.ans"}, {"art/menu.ans", {}}};
  TargetNames names = name_target(target, posix);
  EXPECT_EQ(names.shown, "ART/MENU.ANS");
  EXPECT_EQ(names.shown_backup, "ART/MENU.BAK");
  EXPECT_EQ(names.given, "art/menu.ans");
  EXPECT_EQ(names.given_backup, "art/menu.BAK");
  EXPECT_EQ(names.path, "art/menu.ans");
  EXPECT_EQ(names.backup_path, "art/menu.BAK");
  // A folder keeps its closing slash, while a name without a folder gives "." as below.
  EXPECT_EQ(names.folder, "art/");
  EXPECT_FALSE(names.own_backup_name);

  // Reached under another name on disk: the lines show that one.
  target = {{"MENU", "menu"}, {"Menu.Ans", {}}};
  // The extension comes from the disk: MENU was typed, Menu.Ans was found, and the console shows
  // that entry in capitals as MENU.ANS.
  names = name_target(target, posix);
  EXPECT_EQ(names.shown, "MENU.ANS");
  EXPECT_EQ(names.shown_backup, "MENU.BAK");
  EXPECT_EQ(names.folder, ".");

  // The backup of old.bak is spelt old.BAK, so the two differ in case. It still counts as its own
  // backup name, even where the system tells the cases apart.
  target = {{"OLD.BAK", "old.bak"}, {"old.bak", {}}};
  EXPECT_TRUE(name_target(target, posix).own_backup_name);
}

// Whether a name is its own backup name, read as the system reads it:
// Windows drops the dots and blanks at the end, so MENU.BAK. is MENU.BAK.
TEST(TargetNames, OwnBackupNameAsTheSystemReadsIt) {
  NativeNames windows{true, true, true, true, "kelvor.lock"};
  // This flag makes MENU.BAK. end in BAK. Without it the last dot is the final one, and the backup
  // would be another name, MENU.BAK.BAK. A.B. read as A.B still has the extension B, so it is not
  // its own backup.
  windows.trailing_dots_dropped = true;
  struct {
    const char* name;
    NativeNames native;
    bool own;
  } cases[] = {
      {"MENU.BAK.", windows, true},  {"MENU.BAK. .", windows, true}, {"menu.bak", NativeNames{}, true},
      {"MENU.BAK.", NativeNames{}, false}, {"A.B.", windows, false},       {"MENU.BAKE", NativeNames{}, false},
  };
  for (const auto& c : cases) {
    const Target target{{c.name, c.name}, {c.name, {}}};
    EXPECT_EQ(name_target(target, c.native).own_backup_name, c.own) << c.name;
  }
}

class Survey : public FilesTest {
 protected:
  Target target(const std::string& typed) { return target_of(files.fs, name_of(dir / typed)); }
  BackupSurvey survey(const std::string& typed) { return survey_backup(files, target(typed)); }
};

// What the survey finds, and that it changes nothing and reads only the
// bytes the decision compares.
TEST_F(Survey, FindsTheBackupsKindAndReadsOnlyWhatIsCompared) {
  struct {
    const char* label;
    std::function<void(const ScratchFolder&)> set_up;
    BackupEntry backup;
    // Whether the target's bytes are read, not the backup's. A dangling link has no bytes of its
    // own to open, yet the target is still read, which makes one open against two for a plain
    // file.
    bool bytes_read;
  } cases[] = {
      {"no_backup", [](const ScratchFolder&) {}, BackupEntry::Absent, false},
      {"second_name",
       [](const ScratchFolder& d) { ASSERT_EQ(::link((d / "S.ANS").c_str(), (d / "S.BAK").c_str()), 0); },
       BackupEntry::SecondName, false},
      {"file", [](const ScratchFolder& d) { d.write("S.BAK", "old"); }, BackupEntry::File, true},
      {"link_to_the_target",
       [](const ScratchFolder& d) { ASSERT_EQ(::symlink("S.ANS", (d / "S.BAK").c_str()), 0); },
       BackupEntry::ReachesTarget, false},
      {"dangling_link",
       [](const ScratchFolder& d) { ASSERT_EQ(::symlink("gone", (d / "S.BAK").c_str()), 0); },
       BackupEntry::Link, true},
      {"folder", [](const ScratchFolder& d) { d.make_folder("S.BAK"); }, BackupEntry::OtherKind, false},
  };
  for (const auto& c : cases) {
    // A new folder and a new wrapper for each case, so that neither entries nor call counts carry
    // over from the one before.
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    // The literal is split because a hex escape takes in every hex digit after it: "\x02art" would
    // be read as \x02a followed by "rt".
    here.write("S.ANS", "\x02" "art");
    c.set_up(here);
    // Taken after set_up, so that the entries the case itself made belong to the state that must
    // not change.
    const std::vector<std::string> before = here.names();
    // The lookup of the target goes through the counted layer too, so the counts below cover it
    // along with the survey.
    const BackupSurvey found = survey_backup(layer, target_of(layer.fs, name_of(here / "S.ANS")));
    EXPECT_EQ(found.backup, c.backup) << c.label;
    EXPECT_FALSE(found.target_refusal) << c.label;
    EXPECT_EQ(found.target_bytes.has_value(), c.bytes_read) << c.label;
    if (c.bytes_read) {
      EXPECT_EQ(found.target_bytes->bytes, "\x02" "art") << c.label;
    }
    EXPECT_EQ(here.names(), before) << c.label;
    EXPECT_EQ(here.read("S.ANS"), "\x02" "art") << c.label;
    // Counts cannot be negative, so a sum of 0 proves that none of the five changing operations
    // was called.
    EXPECT_EQ(faulty.calls(FsOp::Remove) + faulty.calls(FsOp::Rename) + faulty.calls(FsOp::RenameReplace) +
                  faulty.calls(FsOp::HardLink) + faulty.calls(FsOp::CreateTemporary),
              0)
        << c.label;
    // Nothing is opened unless its bytes are compared: the target's and the
    // backup's.
    EXPECT_EQ(faulty.calls(FsOp::Open), c.backup == BackupEntry::File ? 2 : c.bytes_read ? 1 : 0) << c.label;
  }
}

// Each read of the target or the backup that fails is the survey's answer
// for that file, never bytes that are not there.
TEST_F(Survey, AFailedReadIsTheStepsErrorNeverBytes) {
  struct {
    FsOp op;
    // The target is read before the backup, so 1 strikes the target and 2 the backup. For Read
    // this also needs the target to take a single call; a second read to find its end would move
    // number 2 onto it.
    int nth;
    int error;
    // IllegalFunctionCall can stand for success because no case expects it as a real error. One
    // file failing must leave the other's answer as it was.
    ErrorNumber target, backup;  // IllegalFunctionCall: read well
  } cases[] = {
      {FsOp::Open, 1, EACCES, ErrorNumber::PathFileAccessError, ErrorNumber::IllegalFunctionCall},
      {FsOp::Read, 1, EIO, ErrorNumber::DeviceIoError, ErrorNumber::IllegalFunctionCall},
      {FsOp::Read, 1, EAGAIN, ErrorNumber::PermissionDenied, ErrorNumber::IllegalFunctionCall},
      {FsOp::Close, 1, EIO, ErrorNumber::DeviceIoError, ErrorNumber::IllegalFunctionCall},
      {FsOp::Open, 2, EACCES, ErrorNumber::IllegalFunctionCall, ErrorNumber::PathFileAccessError},
      {FsOp::Read, 2, EIO, ErrorNumber::IllegalFunctionCall, ErrorNumber::DeviceIoError},
      {FsOp::Close, 2, EIO, ErrorNumber::IllegalFunctionCall, ErrorNumber::DeviceIoError},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    FaultyFileSystem faulty(real);
    FileLayer layer{faulty, store, {}};
    here.write("S.ANS", "\x02" "art");
    here.write("S.BAK", "art");
    // The target is found before the fault is armed, so that the fault strikes the survey and not
    // this lookup.
    const Target found = target_of(layer.fs, name_of(here / "S.ANS"));
    faulty.fail(c.op, c.nth, c.error);
    const BackupSurvey s = survey_backup(layer, found);
    const std::string label = std::string(fs_op_name(c.op)) + " #" + std::to_string(c.nth);
    // An assertion that stops the test, since the lines below dereference both optionals.
    ASSERT_TRUE(s.target_bytes && s.backup_bytes) << label;
    EXPECT_EQ(s.target_bytes->error.value_or(ErrorNumber::IllegalFunctionCall), c.target) << label;
    EXPECT_EQ(s.backup_bytes->error.value_or(ErrorNumber::IllegalFunctionCall), c.backup) << label;
    // A failed close comes after the bytes have been read; they must be dropped all the same.
    if (s.target_bytes->error) {
      EXPECT_TRUE(s.target_bytes->bytes.empty()) << label;
    }
  }
}

class CarryOut : public FilesTest {};

// What could change between the survey and the change is looked at again:
// a link planted at the target's name in a folder others may write, the
// target's entry replaced, a backup rewritten in its place.
TEST_F(CarryOut, WhatChangedSinceTheSurveyStopsItBeforeAnyChange) {
  // Giving a link to another user with lchown takes root's rights.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  ScratchFolder elsewhere;
  elsewhere.write("secret", "someone's private bytes");
  struct {
    const char* label;
    const char* backup;  // nullptr: none
    BackupPlan plan;
    std::function<void(const ScratchFolder&)> change;
    ErrorNumber expected;
  } cases[] = {
      {"link_planted_at_the_target", nullptr, BackupPlan::MakeBackup,
       [&](const ScratchFolder& d) {
         // The target goes first, because symlink fails on a name that exists.
         std::remove((d / "S.ANS").c_str());
         ASSERT_EQ(::symlink((elsewhere / "secret").c_str(), (d / "S.ANS").c_str()), 0);
         // lchown changes the owner of the link itself; chown would follow it and change the file
         // it leads to.
         ASSERT_EQ(::lchown((d / "S.ANS").c_str(), 65534, 65534), 0);
       },
       ErrorNumber::PathFileAccessError},
      {"target_replaced", "old", BackupPlan::ReplaceOldBackup,
       [](const ScratchFolder& d) {
         // Written under another name and renamed over the target, so the name stays the same
         // while the file behind it is a different one.
         d.write("other", "another file");
         ASSERT_EQ(std::rename((d / "other").c_str(), (d / "S.ANS").c_str()), 0);
       },
       ErrorNumber::FileAlreadyExists},
      {"backup_rewritten_in_place", "old", BackupPlan::ReplaceOldBackup,
       [](const ScratchFolder& d) { d.write("S.BAK", "mended meanwhile"); }, ErrorNumber::FileAlreadyExists},
      {"backup_replaced", "old", BackupPlan::ReplaceOldBackup,
       [](const ScratchFolder& d) {
         // "new" is as long as "old", 3 bytes, so the size cannot give this change away and the
         // entry's identity has to. The case above is the reverse: the rewritten backup grows from
         // 3 bytes to 16.
         d.write("other", "new");
         ASSERT_EQ(std::rename((d / "other").c_str(), (d / "S.BAK").c_str()), 0);
       },
       ErrorNumber::FileAlreadyExists},
  };
  for (const auto& c : cases) {
    ScratchFolder here;
    // Writable by all and sticky, the kind of folder where another user could plant a link.
    ASSERT_EQ(::chmod(here.path().c_str(), 01777), 0);
    FaultyFileSystem faulty(real);
    StringStore own_store;
    FileLayer layer{faulty, own_store, {}};
    here.write("S.ANS", "art");
    if (c.backup != nullptr) here.write("S.BAK", c.backup);
    const BackupSurvey surveyed = survey_backup(layer, target_of(layer.fs, name_of(here / "S.ANS")));
    // The survey has to accept the target first, or a later refusal would say nothing about the
    // change.
    ASSERT_FALSE(surveyed.target_refusal) << c.label;
    // An ASSERT that fails inside the lambda leaves the lambda alone; the loop carries on from
    // here.
    c.change(here);
    std::vector<std::string> before;
    // Names and contents are recorded after the change and before carry_out, so a leftover
    // temporary name, a rename or a rewrite would all show. A name that cannot be read counts as
    // "?" in both lists.
    for (const std::string& name : here.names()) before.push_back(name + "=" + here.read(name).value_or("?"));
    EXPECT_EQ(error_of([&] { carry_out(layer, surveyed, c.plan); }), c.expected) << c.label;
    std::vector<std::string> after;
    for (const std::string& name : here.names()) after.push_back(name + "=" + here.read(name).value_or("?"));
    EXPECT_EQ(after, before) << c.label;
  }
  // The file the planted link leads to lies outside the compared folder, so it is checked on its
  // own.
  EXPECT_EQ(elsewhere.read("secret"), "someone's private bytes");
}

}  // namespace
}  // namespace kelvor

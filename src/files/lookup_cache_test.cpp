#include "files/lookup_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "testing/files_fixture.h"

namespace kelvor {
namespace {

class Lookups : public ::testing::Test {
 protected:
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  LookupCache cache{fs};

  std::vector<std::string> listed() {
    std::vector<std::string> names = cache.list_directory(dir.path()).value;
    std::sort(names.begin(), names.end());
    return names;
  }
  // Looks at a name on the disk, of the file or of the entry.
  int looks() const { return fs.calls(FsOp::Status) + fs.calls(FsOp::EntryStatus); }
  void create(const std::string& name) {
    OsResult<FileHandle> made = cache.open(dir / name, {FileAccess::Write, true, 0644});
    ASSERT_TRUE(made.ok()) << name;
    cache.close(made.value);
  }
};

TEST_F(Lookups, AStatusIsAskedOnceFoundOrMissing) {
  dir.write("SCREEN.ANS", "x");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cache.status(dir / "SCREEN.ANS").ok());
    EXPECT_EQ(cache.status(dir / "SCREEN.BAK").error, ENOENT);
  }
  EXPECT_EQ(looks(), 2);
}

TEST_F(Lookups, OtherFailuresAreAskedAgain) {
  dir.write("SCREEN.ANS", "x");
  fs.fail(FsOp::EntryStatus, 1, EIO);
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").error, EIO);
  EXPECT_TRUE(cache.status(dir / "SCREEN.ANS").ok());
  EXPECT_EQ(looks(), 2);
}

TEST_F(Lookups, TheRunsOwnChangesKeepStatusesAndListingsTrue) {
  dir.write("SCREEN.ANS", "screen");
  ASSERT_EQ(listed(), (std::vector<std::string>{"SCREEN.ANS"}));
  const FileStatus screen = cache.status(dir / "SCREEN.ANS").value;
  EXPECT_EQ(cache.status(dir / "SCREEN.BAK").error, ENOENT);

  // A create: its status is asked afresh, the listing gains it.
  create("SCREEN.BAK");
  EXPECT_EQ(cache.status(dir / "SCREEN.BAK").value.size, 0);
  EXPECT_EQ(listed(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"}));

  // A delete: missing without asking, gone from the listing.
  ASSERT_EQ(cache.remove(dir / "SCREEN.BAK"), 0);
  const int asked = looks();
  EXPECT_EQ(cache.status(dir / "SCREEN.BAK").error, ENOENT);
  EXPECT_EQ(listed(), (std::vector<std::string>{"SCREEN.ANS"}));

  // The rename within a folder: the new name leads to the same file.
  ASSERT_EQ(cache.rename_no_replace(dir / "SCREEN.ANS", dir / "SCREEN.BAK"), 0);
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").error, ENOENT);
  const FileStatus moved = cache.status(dir / "SCREEN.BAK").value;
  EXPECT_EQ(moved.inode, screen.inode);
  EXPECT_EQ(looks(), asked);
  EXPECT_EQ(listed(), (std::vector<std::string>{"SCREEN.BAK"}));
  EXPECT_EQ(listed(), dir.names());
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 1);
}

// A folder the run makes is in the remembered listing at once, and its
// status is asked afresh; a change of the time through a handle forgets
// what was known of that file.
TEST_F(Lookups, AFolderMadeAndATimeSetKeepTheListingsAndStatusesTrue) {
  ASSERT_TRUE(listed().empty());
  EXPECT_EQ(cache.status(dir / "SUB").error, ENOENT);
  EXPECT_EQ(cache.make_folder(dir / "SUB"), 0);
  EXPECT_EQ(listed(), std::vector<std::string>{"SUB"});
  EXPECT_EQ(cache.status(dir / "SUB").value.kind, FileKind::Directory);
  EXPECT_EQ(cache.make_folder(dir / "SUB"), EEXIST);
  EXPECT_EQ(listed(), std::vector<std::string>{"SUB"});

  dir.write("S.ANS", "x");
  OsResult<FileHandle> file = cache.open(dir / "S.ANS", {FileAccess::Write, false, 0});
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(cache.handle_status(file.value).ok());
  EXPECT_NE(cache.status(dir / "S.ANS").value.modified, 1000);
  EXPECT_EQ(cache.set_modification_time(file.value, 1000), 0);
  EXPECT_EQ(cache.status(dir / "S.ANS").value.modified, 1000);
  cache.close(file.value);
}

TEST_F(Lookups, OneListingPerFolderHoweverItIsWritten) {
  dir.make_folder("art");
  dir.write("art/MENU.ANS", "x");
  for (const std::string& folder : {dir / "art", dir / "art/", dir / "art//"}) {
    EXPECT_EQ(cache.list_directory(folder).value, std::vector<std::string>{"MENU.ANS"}) << folder;
  }
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 1);
  // A create through the other spelling reaches the same listing.
  OsResult<FileHandle> made = cache.open(dir / "art/MENU.BAK", {FileAccess::Write, true, 0644});
  ASSERT_TRUE(made.ok());
  cache.close(made.value);
  std::vector<std::string> names = cache.list_directory(dir / "art").value;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MENU.ANS", "MENU.BAK"}));
}

TEST_F(Lookups, ACreateThatFindsTheNameTakenLearnsThatItExists) {
  ASSERT_TRUE(listed().empty());
  EXPECT_EQ(cache.status(dir / "SCREEN.BAK").error, ENOENT);
  dir.write("SCREEN.BAK", "someone else's");
  EXPECT_EQ(cache.open(dir / "SCREEN.BAK", {FileAccess::Write, true, 0644}).error, EEXIST);
  EXPECT_TRUE(cache.status(dir / "SCREEN.BAK").ok());
  EXPECT_EQ(listed(), std::vector<std::string>{"SCREEN.BAK"});
}

TEST_F(Lookups, AFileThatOpensIsNoLongerMissing) {
  ASSERT_TRUE(listed().empty());
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").error, ENOENT);
  dir.write("SCREEN.ANS", "x");
  OsResult<FileHandle> opened = cache.open(dir / "SCREEN.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(opened.ok());
  cache.close(opened.value);
  EXPECT_TRUE(cache.status(dir / "SCREEN.ANS").ok());
  EXPECT_EQ(listed(), std::vector<std::string>{"SCREEN.ANS"});
  // A status that was found stays remembered through an open.
  const int asked = looks();
  opened = cache.open(dir / "SCREEN.ANS", {FileAccess::Read, false, 0});
  cache.close(opened.value);
  EXPECT_TRUE(cache.status(dir / "SCREEN.ANS").ok());
  EXPECT_EQ(looks(), asked);
}

TEST_F(Lookups, WritesAndFailedChangesForgetWhatWasKnown) {
  dir.write("SCREEN.ANS", "x");
  dir.write("OTHER.ANS", "y");
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").value.size, 1);
  OsResult<FileHandle> out = cache.open(dir / "SCREEN.ANS", {FileAccess::Write, false, 0});
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(cache.write(out.value, "longer", 6).ok());
  cache.close(out.value);
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").value.size, 6);

  // A refused rename or delete: both names are asked again.
  EXPECT_TRUE(cache.status(dir / "OTHER.ANS").ok());
  EXPECT_EQ(cache.rename_no_replace(dir / "SCREEN.ANS", dir / "OTHER.ANS"), EEXIST);
  fs.fail(FsOp::Remove, 1, EACCES);
  EXPECT_EQ(cache.remove(dir / "SCREEN.ANS"), EACCES);
  const int asked = looks();
  EXPECT_TRUE(cache.status(dir / "SCREEN.ANS").ok());
  EXPECT_TRUE(cache.status(dir / "OTHER.ANS").ok());
  EXPECT_EQ(looks(), asked + 2);
}

// A batch looks up a backup that is not there yet on every screen: the
// folder's listing answers that, where the system finds names only as
// spelt. Another spelling of a listed name, a name outside ASCII, and a
// system that finds names in other letter case are asked of the system.
TEST_F(Lookups, ANameTheListingLacksIsMissingWithoutAsking) {
  dir.write("SCREEN.ANS", "x");
  dir.write("caf\xc3\xa9.ans", "x");
  ASSERT_EQ(listed().size(), 2u);
  struct {
    const char* name;
    bool asked;
    OsError error;
  } cases[] = {{"SCREEN.BAK", false, ENOENT},
               {"screen.ans", true, ENOENT},        // the system may find it in another case
               {"CAF\xc3\x89.ANS", true, ENOENT},  // outside ASCII
               {"SCREEN.ANS", true, 0},
               {".", true, 0},
               {"..", true, 0}};
  for (const auto& c : cases) {
    const int before = looks();
    EXPECT_EQ(cache.status(dir / c.name).error, c.error) << c.name;
    EXPECT_EQ(looks() - before, c.asked ? 1 : 0) << c.name;
  }
  // A folder that was not listed, or could not be, is asked.
  dir.make_folder("art");
  EXPECT_EQ(cache.status(dir / "art/MENU.BAK").error, ENOENT);
  fs.fail(FsOp::ListDirectory, 2, EACCES);
  EXPECT_EQ(cache.list_directory(dir / "art").error, EACCES);
  const int before = looks();
  EXPECT_EQ(cache.status(dir / "art/MENU.ANS").error, ENOENT);
  EXPECT_EQ(looks(), before + 1);

  // Where the system folds letter case, no listing can say a name is missing.
  ScratchFolder other;
  FaultyFileSystem folding(real);
  folding.native_override = NativeNames{false, true};
  LookupCache folded(folding);
  ASSERT_TRUE(folded.list_directory(other.path()).ok());
  EXPECT_EQ(folded.status(other / "SCREEN.BAK").error, ENOENT);
  EXPECT_EQ(folding.calls(FsOp::Status) + folding.calls(FsOp::EntryStatus), 1);

  // What the run makes itself is in the listing from then on.
  create("SCREEN.BAK");
  EXPECT_TRUE(cache.status(dir / "SCREEN.BAK").ok());
}

// A write through a handle whose file the cache knows (its status was asked
// through the handle) forgets that file's statuses, under every name that
// leads to it, and nothing else.
TEST_F(Lookups, AChangeThroughAKnownHandleForgetsOnlyThatFile) {
  dir.write("SCREEN.ANS", "x");
  dir.write("OTHER.ANS", "y");
  ASSERT_EQ(::symlink("SCREEN.ANS", (dir / "LINK.ANS").c_str()), 0);
  for (const char* name : {"SCREEN.ANS", "OTHER.ANS", "LINK.ANS"}) EXPECT_EQ(cache.status(dir / name).value.size, 1);
  OsResult<FileHandle> out = cache.open(dir / "SCREEN.ANS", {FileAccess::Write, false, 0});
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(cache.handle_status(out.value).ok());
  ASSERT_TRUE(cache.write(out.value, "longer", 6).ok());
  ASSERT_EQ(cache.change_permissions(out.value, 0600), 0);
  const int before = looks();
  EXPECT_EQ(cache.status(dir / "OTHER.ANS").value.size, 1);
  EXPECT_EQ(looks(), before);
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").value.size, 6);
  EXPECT_EQ(cache.status(dir / "LINK.ANS").value.permissions, 0600u);
  EXPECT_EQ(looks(), before + 3);  // the link's entry, then its file
  cache.close(out.value);

  // Closed, the number may stand for another file: a change through it
  // forgets everything again.
  OsResult<FileHandle> again = cache.open(dir / "OTHER.ANS", {FileAccess::Write, false, 0});
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(cache.write(again.value, "other bytes", 11).ok());
  EXPECT_EQ(cache.status(dir / "OTHER.ANS").value.size, 11);
  cache.close(again.value);
}

// The entry at a name the listing lacks is missing without asking (what the
// run makes there fails where one appeared); a name the run took away itself
// is looked at on the disk, where something may have been put since, and
// which a rename may replace.
TEST_F(Lookups, AnEntryTheListingLacksIsMissingUnlessTheRunTookItAway) {
  dir.write("SCREEN.ANS", "x");
  dir.write("OLD.TMP", "x");
  ASSERT_EQ(listed().size(), 2u);
  EXPECT_EQ(cache.entry_status(dir / "SCREEN.BAK").error, ENOENT);
  EXPECT_EQ(fs.calls(FsOp::EntryStatus), 0);
  EXPECT_EQ(cache.entry_status(dir / "SCREEN.ANS").value.kind, FileKind::Regular);
  EXPECT_EQ(fs.calls(FsOp::EntryStatus), 1);

  ASSERT_EQ(cache.rename_no_replace(dir / "SCREEN.ANS", dir / "SCREEN.BAK"), 0);
  ASSERT_EQ(cache.remove(dir / "OLD.TMP"), 0);
  for (const char* name : {"SCREEN.ANS", "OLD.TMP"}) {
    ASSERT_EQ(::symlink("elsewhere", (dir / name).c_str()), 0);
    const int before = fs.calls(FsOp::EntryStatus);
    EXPECT_EQ(cache.entry_status(dir / name).value.kind, FileKind::SymbolicLink) << name;
    EXPECT_EQ(fs.calls(FsOp::EntryStatus), before + 1) << name;
  }
}

// A status is asked as the entry's (the file's too where the entry is no
// link), and that answer is the look at the entry that follows at once;
// after any other call on the disk, or where the entry is a link, the
// entry is asked again.
TEST_F(Lookups, TheLookAtTheEntryRightAfterAStatusIsThatStatus) {
  dir.write("SCREEN.ANS", "x");
  dir.write("OTHER.ANS", "y");
  ASSERT_EQ(::symlink("SCREEN.ANS", (dir / "LINK.ANS").c_str()), 0);
  EXPECT_EQ(cache.status(dir / "SCREEN.ANS").value.size, 1);
  EXPECT_EQ(cache.entry_status(dir / "SCREEN.ANS").value.kind, FileKind::Regular);
  EXPECT_EQ(looks(), 1);
  // Once only: asked again, the entry is looked at again.
  EXPECT_EQ(cache.entry_status(dir / "SCREEN.ANS").value.kind, FileKind::Regular);
  EXPECT_EQ(looks(), 2);

  EXPECT_TRUE(cache.status(dir / "OTHER.ANS").ok());
  OsResult<FileHandle> opened = cache.open(dir / "SCREEN.ANS", {FileAccess::Read, false, 0});
  ASSERT_TRUE(opened.ok());
  cache.close(opened.value);
  const int before = looks();
  EXPECT_EQ(cache.entry_status(dir / "OTHER.ANS").value.kind, FileKind::Regular);
  EXPECT_EQ(looks(), before + 1);

  // A link: the entry, then the file it leads to; the entry is asked again.
  EXPECT_EQ(cache.status(dir / "LINK.ANS").value.kind, FileKind::Regular);
  EXPECT_EQ(cache.entry_status(dir / "LINK.ANS").value.kind, FileKind::SymbolicLink);
  EXPECT_EQ(fs.calls(FsOp::Status), 1);
  EXPECT_EQ(looks(), before + 4);
}

TEST_F(Lookups, TheLookBeforeADeleteIsAlwaysFresh) {
  dir.write("SCREEN.BAK", "");
  EXPECT_TRUE(cache.entry_status(dir / "SCREEN.BAK").ok());
  EXPECT_TRUE(cache.entry_status(dir / "SCREEN.BAK").ok());
  EXPECT_EQ(fs.calls(FsOp::EntryStatus), 2);
}


std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Lookups, OtherSpellingsComeFromTheOneListingAndFollowTheRunsOwnChanges) {
  dir.write("Menu.Ans", "x");
  dir.write("MENU.ANS", "x");
  dir.write("other", "x");
  EXPECT_EQ(sorted(cache.entries_spelt_like(dir.path(), "menu.ans").value),
            (std::vector<std::string>{"MENU.ANS", "Menu.Ans"}));
  create("menu.ANS");
  EXPECT_EQ(sorted(cache.entries_spelt_like(dir.path(), "MENU.ans").value),
            (std::vector<std::string>{"MENU.ANS", "Menu.Ans", "menu.ANS"}));
  ASSERT_EQ(cache.remove(dir / "MENU.ANS"), 0);
  EXPECT_EQ(sorted(cache.entries_spelt_like(dir.path(), "menu.ans").value),
            (std::vector<std::string>{"Menu.Ans", "menu.ANS"}));
  EXPECT_TRUE(cache.entries_spelt_like(dir.path(), "nothing").value.empty());
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 1);
  // Forgotten, the folder is asked again.
  cache.forget();
  EXPECT_EQ(sorted(cache.entries_spelt_like(dir.path(), "MENU.ANS").value),
            (std::vector<std::string>{"Menu.Ans", "menu.ANS"}));
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 2);
}

TEST_F(Lookups, NamesBeginningLikeAPrefixComeFromTheSameIndex) {
  for (const char* name : {"MENU", "menu.ans", "Menu.ASC", "MENUS.ANS", "MEN", "other.ans"}) dir.write(name, "x");
  EXPECT_EQ(sorted(cache.entries_beginning_like(dir.path(), "menu").value),
            (std::vector<std::string>{"MENU", "MENUS.ANS", "Menu.ASC", "menu.ans"}));
  create("menu.");
  ASSERT_EQ(cache.remove(dir / "MENUS.ANS"), 0);
  EXPECT_EQ(sorted(cache.entries_beginning_like(dir.path(), "MENU.").value),
            (std::vector<std::string>{"Menu.ASC", "menu.", "menu.ans"}));
  EXPECT_EQ(cache.entries_beginning_like(dir.path(), "").value.size(), 6u);
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 1);
  // Without the cache, the listing filtered gives the same.
  EXPECT_EQ(sorted(fs.entries_beginning_like(dir.path(), "MENU.").value),
            (std::vector<std::string>{"Menu.ASC", "menu.", "menu.ans"}));
}

// The first lookups of a folder scan its listing, later ones use the index
// built then; both give what the disk, listed afresh, gives, through the
// run's own changes.
TEST_F(Lookups, ScansAndTheIndexAgreeWithTheDisk) {
  for (const char* name : {"MENU.ANS", "menu.bak", "Menu.Asc", "other", "MENUS"}) dir.write(name, "x");
  const std::vector<std::string> asked = {"menu.ans", "MENU.BAK", "menu.", "nothing", "MENU"};
  ASSERT_EQ(listed().size(), 5u);
  for (int round = 0; round < 12; ++round) {
    // Changes while the listing is scanned, then while it is indexed.
    if (round == 0) {
      create("menu.asc");
      ASSERT_EQ(cache.remove(dir / "other"), 0);
    }
    if (round == 3) create("MENU.BAK");
    if (round == 7) {
      ASSERT_EQ(cache.remove(dir / "menu.bak"), 0);
    }
    if (round == 9) {
      ASSERT_EQ(cache.rename_no_replace(dir / "MENUS", dir / "menu.ANS"), 0);
    }
    for (const std::string& name : asked) {
      EXPECT_EQ(sorted(cache.entries_spelt_like(dir.path(), name).value),
                sorted(fs.entries_spelt_like(dir.path(), name).value))
          << name << " in round " << round;
      EXPECT_EQ(sorted(cache.entries_beginning_like(dir.path(), name).value),
                sorted(fs.entries_beginning_like(dir.path(), name).value))
          << name << " in round " << round;
    }
    EXPECT_EQ(listed(), dir.names()) << round;
  }
  EXPECT_EQ(fs.calls(FsOp::ListDirectory), 1 + 12 * 10);  // the cache's one, and the disk's own
}

TEST_F(Lookups, AFolderThatCannotBeListedHasNoOtherSpelling) {
  fs.fail(FsOp::ListDirectory, 1, EACCES);
  const OsResult<std::vector<std::string>> found = cache.entries_spelt_like(dir.path(), "x");
  EXPECT_EQ(found.error, EACCES);
  EXPECT_TRUE(found.value.empty());
}

}  // namespace
}  // namespace kelvor

#include "files/own_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "testing/files_fixture.h"

namespace kelvor {
namespace {

// A screen's names are its own: the same on every run, one per kind, apart
// from every other screen's, and of the program's own form.
TEST(OwnNames, MadeFromTheScreensNameAlone) {
  std::set<std::string> seen;
  for (const char* screen : {"MENU.ANS", "menu.ans", "MENU.ANSI", "a", "caf\xc3\xa9.ans"}) {
    for (OwnFile kind : {OwnFile::First, OwnFile::Original, OwnFile::Second}) {
      const std::string name = own_file_name(screen, kind);
      EXPECT_EQ(name, own_file_name(screen, kind));
      EXPECT_TRUE(is_temporary_name(name)) << name;
      EXPECT_TRUE(seen.insert(name).second) << name;
      EXPECT_TRUE(is_temporary_name(own_file_name(screen, kind, 3)));
      EXPECT_TRUE(seen.insert(own_file_name(screen, kind, 3)).second);
    }
  }
  EXPECT_EQ(process_file_name(123, OwnFile::First), ".kelvor-123-1.tmp");
  EXPECT_EQ(process_file_name(123, OwnFile::Second, 2), ".kelvor-123-3-2.tmp");
}

class OwnFiles : public FilesTest {
 protected:
  FolderFacts facts;
  void SetUp() override {
    facts.path = dir.path() + "/";
    facts.prefix = facts.path;
    facts.status = real.status(dir.path());
    facts.locked = true;
    files.folder = &facts;
  }
};

// Under the lock, a regular file a killed run left at the name is removed
// and the name made again; a link there is left as it is, and the next name
// taken.
TEST_F(OwnFiles, ALeftoverAtTheNameIsAKilledRunsAndGoes) {
  dir.write("MENU.ANS", "art");
  const std::string own = own_file_name("MENU.ANS", OwnFile::First);
  dir.write(own, "left by a killed run");
  OsResult<OwnFileMade> made = make_own_file(files, dir / "MENU.ANS", OwnFile::First);
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(made.value.path, dir / own);
  EXPECT_EQ(dir.read(own), "");
  fs.close(made.value.handle);

  const std::string original = own_file_name("MENU.ANS", OwnFile::Original);
  ASSERT_EQ(::symlink("elsewhere", (dir / original).c_str()), 0);
  OsResult<OwnFileMade> linked = make_own_file(files, dir / "MENU.ANS", OwnFile::Original, dir / "MENU.ANS");
  ASSERT_TRUE(linked.ok()) << linked.error;
  EXPECT_EQ(linked.value.path, dir / own_file_name("MENU.ANS", OwnFile::Original, 1));
  EXPECT_EQ(inode_of(linked.value.path), inode_of(dir / "MENU.ANS"));
  EXPECT_EQ(real.entry_status(dir / original).value.kind, FileKind::SymbolicLink);
}

// Without the lock another run may be at work on the same screen: names of
// this process alone, and nothing found at a name is removed.
TEST_F(OwnFiles, WithoutTheLockNothingFoundIsRemoved) {
  facts.locked = false;
  dir.write("MENU.ANS", "art");
  const std::string theirs = process_file_name(real.process_id(), OwnFile::First);
  dir.write(theirs, "another run's");
  OsResult<OwnFileMade> made = make_own_file(files, dir / "MENU.ANS", OwnFile::First);
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(made.value.path, dir / process_file_name(real.process_id(), OwnFile::First, 1));
  EXPECT_EQ(dir.read(theirs), "another run's");
  fs.close(made.value.handle);
  remove_own_leftover(files, dir / "MENU.ANS", OwnFile::First);
  EXPECT_EQ(dir.names().size(), 3u);
}

}  // namespace
}  // namespace kelvor

#include "files/folder_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "testing/files_fixture.h"

namespace kelvor {
namespace {

using Names = std::vector<std::string>;

// Every kind of entry a board's art folder may hold.
class Trees : public FilesTest {
 protected:
  void SetUp() override {
    for (const char* name : {"ART/a.ans", "ART/B.ANS", "ART/c.Ans", "ART/notes.txt", "ART/MENU.BAK", "ART/menu.bak",
                             "ART/.hidden.ANS", "ART/.kelvor-12.tmp", "ART/Ab/y.ans", "ART/SUB/x.ans",
                             "ART/SUB/.git/y.ans", "ART/.hid/z.ans", "ART/NOEXT"}) {
      dir.make_folder(std::filesystem::path(name).parent_path().string());
      dir.write(name, "screen");
    }
    std::filesystem::create_directory_symlink(dir / "ART/SUB", dir / "ART/LINKED");
    std::filesystem::create_symlink(dir / "ART/a.ans", dir / "ART/link.ans");
    std::filesystem::create_symlink(dir / "ART/gone", dir / "ART/dangling.ans");
    ASSERT_EQ(::mkfifo((dir / "ART/fifo.ans").c_str(), 0644), 0);
  }

  TreeWalk walk(const std::string& name, const TreeRules& rules = {}) { return walk_tree(fs, name_of(name), rules); }

  static Names typed(const TreeWalk& walk) {
    Names names;
    for (const TreeScreen& screen : walk.screens) names.push_back(screen.name.typed);
    return names;
  }

  FileIdentity identity(const std::string& name) {
    const OsResult<FileStatus> found = real.status(dir / name);
    EXPECT_TRUE(found.ok()) << name;
    return identity_of(found.value);
  }
};

// Each folder's screens in name order without regard to case, a folder's
// where its name falls; hidden entries, backups, other extensions, the
// program's own files, links to folders and anything but regular files
// left out; a link to a file taken.
TEST_F(Trees, TheScreensOfAFolderAndItsFolders) {
  const TreeWalk found = walk(dir / "ART");
  const std::string top = dir / "ART/";
  EXPECT_EQ(typed(found), (Names{top + "a.ans", top + "Ab/y.ans", top + "B.ANS", top + "c.Ans", top + "link.ans",
                                 top + "SUB/x.ans"}));
  EXPECT_EQ(found.top_name, "ART");
  ASSERT_EQ(found.screens.size(), 6u);
  EXPECT_EQ(found.screens[1].below, Names{"Ab"});
  EXPECT_EQ(found.screens[5].below, Names{"SUB"});
  EXPECT_TRUE(found.screens[0].below.empty());
  EXPECT_EQ(found.screens[0].name.shown, upper_case(top + "a.ans"));
}

// The tree as typed: a trailing separator, another letter case (the top
// keeps its name on disk for a copy), a pattern applied in every folder,
// the current folder.
TEST_F(Trees, TheTopAsTypedAndPatterns) {
  EXPECT_EQ(typed(walk(dir / "ART/")).front(), dir / "ART/a.ans");
  EXPECT_EQ(walk(dir / "art").top_name, "ART");
  EXPECT_EQ(typed(walk(dir / "art")).front(), dir / "art/a.ans");

  const TreeWalk pattern = walk(dir / "ART/*.?ns");
  EXPECT_EQ(pattern.top_name, "") << "a pattern's files lie at the top of a copy";
  EXPECT_EQ(typed(pattern), (Names{dir / "ART/a.ans", dir / "ART/Ab/y.ans", dir / "ART/B.ANS", dir / "ART/c.Ans",
                                   dir / "ART/link.ans", dir / "ART/SUB/x.ans"}));
  EXPECT_EQ(typed(walk(dir / "ART/*.txt")), Names{dir / "ART/notes.txt"});
  EXPECT_EQ(typed(walk(dir / "ART/*")),
            (Names{dir / "ART/a.ans", dir / "ART/Ab/y.ans", dir / "ART/B.ANS", dir / "ART/c.Ans", dir / "ART/link.ans",
                   dir / "ART/NOEXT", dir / "ART/notes.txt", dir / "ART/SUB/x.ans"}))
      << "never a backup";

  ASSERT_EQ(::chdir((dir / "ART/SUB").c_str()), 0);
  const TreeWalk here = walk(".");
  EXPECT_EQ(here.top_name, "");
  EXPECT_EQ(typed(here), Names{"./x.ans"});
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(Trees, WhatTheRulesLeaveOut) {
  TreeRules rules;
  rules.folders_left_out.push_back(identity("ART/SUB"));
  rules.files_left_out.push_back(identity("ART/B.ANS"));
  EXPECT_EQ(typed(walk(dir / "ART", rules)),
            (Names{dir / "ART/a.ans", dir / "ART/Ab/y.ans", dir / "ART/c.Ans", dir / "ART/link.ans"}));
}

// A folder below the top that cannot be listed is one entry that says so;
// the top itself raises.
TEST_F(Trees, FoldersThatCannotBeListed) {
  fs.fail(FsOp::ListDirectory, 2, EACCES);  // ART/Ab, the first folder below
  const TreeWalk found = walk(dir / "ART");
  ASSERT_GE(found.screens.size(), 2u);
  EXPECT_EQ(found.screens[1].name.typed, dir / "ART/Ab");
  EXPECT_EQ(found.screens[1].error, ErrorNumber::PathFileAccessError);
  EXPECT_EQ(typed(found).back(), dir / "ART/SUB/x.ans") << "the rest is walked";

  EXPECT_EQ(error_of([&] { walk(dir / "NOPE"); }), ErrorNumber::PathNotFound);
  FaultyFileSystem failing(real);
  failing.fail(FsOp::ListDirectory, 1, EIO);
  EXPECT_EQ(error_of([&] { walk_tree(failing, name_of(dir / "ART"), {}); }), ErrorNumber::DeviceIoError);
}

// Where programs expand patterns (Windows) a leading dot hides nothing, the
// hidden and system attributes do, and "*.*" matches as dir matches.
class HiddenByAttribute : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  OsResult<FileStatus> entry_status(const std::string& path) override {
    OsResult<FileStatus> found = FaultyFileSystem::entry_status(path);
    const std::string_view name = final_component(path);
    if (found.ok() && name.substr(0, 4) == "attr") found.value.hidden = true;
    return found;
  }
};

TEST_F(Trees, WhereTheSystemHidesByAttribute) {
  dir.write("ART/attr.ans", "hidden by its attribute");
  dir.make_folder("ART/attrib");
  dir.write("ART/attrib/in.ans", "");  // never reached: its folder is hidden
  HiddenByAttribute windows(real);
  NativeNames native;
  native.program_expands_wildcards = true;
  windows.native_override = native;
  const TreeWalk found = walk_tree(windows, name_of(dir / "ART"), {});
  const std::string top = dir / "ART/";
  EXPECT_EQ(typed(found), (Names{top + ".hid/z.ans", top + ".hidden.ANS", top + "a.ans", top + "Ab/y.ans",
                                 top + "B.ANS", top + "c.Ans", top + "link.ans", top + "SUB/.git/y.ans",
                                 top + "SUB/x.ans"}));
  EXPECT_EQ(typed(walk_tree(windows, name_of(dir / "ART/*."), {})), Names{top + "NOEXT"});
}

TEST_F(Trees, FoldersAreMadeBelowTheTopWhereMissing) {
  dir.make_folder("OUT/art");
  EXPECT_EQ(make_folders_below(fs, dir / "OUT", {"ART", "SUB", "DEEP"}), dir / "OUT/art/SUB/DEEP");
  EXPECT_EQ(dir.names("OUT/art/SUB"), Names{"DEEP"});
  EXPECT_EQ(fs.calls(FsOp::MakeFolder), 2) << "the one there in other letter case is taken";
  EXPECT_EQ(make_folders_below(fs, dir / "OUT", {"ART", "SUB"}), dir / "OUT/art/SUB");
  EXPECT_EQ(fs.calls(FsOp::MakeFolder), 2);
}

// Nothing is made through a link, nor where a file stands; a folder made
// by another run meanwhile is taken as it is.
TEST_F(Trees, NoFolderIsMadeThroughALink) {
  dir.make_folder("OUT");
  dir.make_folder("ELSEWHERE");
  std::filesystem::create_directory_symlink(dir / "ELSEWHERE", dir / "OUT/ART");
  bool through_link = false;
  EXPECT_EQ(error_of([&] { make_folders_below(fs, dir / "OUT", {"ART", "SUB"}, &through_link); }),
            ErrorNumber::PathFileAccessError);
  EXPECT_TRUE(through_link);
  EXPECT_TRUE(dir.names("ELSEWHERE").empty());

  dir.write("OUT/FILE", "a file");
  through_link = false;
  EXPECT_EQ(error_of([&] { make_folders_below(fs, dir / "OUT", {"FILE", "SUB"}, &through_link); }),
            ErrorNumber::PathFileAccessError);
  EXPECT_FALSE(through_link);

  fs.before_each([&](FsOp op, int) {
    if (op == FsOp::MakeFolder) std::filesystem::create_directory(dir / "OUT/RACE");
  });
  EXPECT_EQ(make_folders_below(fs, dir / "OUT", {"RACE"}), dir / "OUT/RACE");
}

}  // namespace
}  // namespace kelvor

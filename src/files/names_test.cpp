/*
 * Exercises the name code in three layers: the rules as a table of names with expected errors, the
 * splitting and letter comparison as plain calls on strings, and the look-up against real files in
 * a scratch folder. The look-up tests share a fixture that offers the same disk twice, once as it
 * is and once with a backslash as separator, so one name can be resolved under both readings.
 * Errors reach the tests in two ways: a bad folder or refused name is thrown, while trouble with
 * the last component comes back in the result's status. Tests that change the current folder
 * restore it before they check results.
 */
#include "files/names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "testing/faulty_file_system.h"
#include "testing/files_fixture.h"

namespace kelvor {
namespace {

struct RuleCase {
  const char* name;
  std::optional<ErrorNumber> expected;  // nullopt: the name passes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase; without it a failing case would print as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class NameRules : public ::testing::TestWithParam<RuleCase> {};

// The optional stays empty when nothing is thrown, so one comparison catches a name wrongly
// refused, a name wrongly passed and a wrong error number.
TEST_P(NameRules, RefusedOrPassed) {
  const RuleCase& c = GetParam();
  std::optional<ErrorNumber> got;
  try {
    check_name_rules(c.name);
  } catch (const RunError& error) {
    got = error.number();
  }
  EXPECT_EQ(got, c.expected) << "name \"" << c.name << "\"";
}

// The rows run under the default NativeNames. Test names are built from the row's index because
// GoogleTest allows neither dots nor slashes in them; a row inserted in the middle therefore
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, NameRules,
    ::testing::Values(
        RuleCase{"SCREEN.ANS", std::nullopt}, RuleCase{"dir/sub\\MENU.ANS", std::nullopt},
        RuleCase{"../art/menu", std::nullopt}, RuleCase{"\xe4x.ans", std::nullopt},
        RuleCase{"a*b/menu.ans", std::nullopt},  // a wildcard only counts in the last part
        RuleCase{"SCRN:", ErrorNumber::DeviceUnavailable}, RuleCase{"com1:", ErrorNumber::DeviceUnavailable},
        RuleCase{"Lpt3:X", ErrorNumber::DeviceUnavailable}, RuleCase{"PIPE:", ErrorNumber::DeviceUnavailable},
        RuleCase{"C:SCREEN", ErrorNumber::DeviceUnavailable},
        RuleCase{"c:\\BBS\\MENU.ANS", ErrorNumber::DeviceUnavailable},
        RuleCase{"C:/GAMES/X.ANS", ErrorNumber::DeviceUnavailable},
        RuleCase{"COM3:", ErrorNumber::BadFileName},  // not a device: a colon
        RuleCase{"SCRN", std::nullopt},               // no colon, an ordinary name
        RuleCase{"", ErrorNumber::BadFileName}, RuleCase{"A+B.ANS", ErrorNumber::BadFileName},
        RuleCase{"A;B", ErrorNumber::BadFileName}, RuleCase{"A,B", ErrorNumber::BadFileName},
        RuleCase{"x<y", ErrorNumber::BadFileName}, RuleCase{"x=y", ErrorNumber::BadFileName},
        RuleCase{"x>y", ErrorNumber::BadFileName}, RuleCase{"x[1]", ErrorNumber::BadFileName},
        RuleCase{"x|y", ErrorNumber::BadFileName}, RuleCase{"dir/a:b", ErrorNumber::BadFileName},
        RuleCase{"say\"hi\"", ErrorNumber::BadFileName}, RuleCase{"tab\there", ErrorNumber::BadFileName},
        // Where the shell expands patterns, "*" and "?" are characters of a
        // name: a file really named so is that file.
        RuleCase{"SCREEN?.ANS", std::nullopt}, RuleCase{"dir/*.ANS", std::nullopt}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return "case_" + std::to_string(info.index); });

TEST(NameParts, FinalComponentAndFolder) {
  const NativeNames windows{true, true, true, true};
  EXPECT_EQ(final_component("C:\\BBS.DIR\\MENU.ANS", windows), "MENU.ANS");
  EXPECT_EQ(final_component("a/b\\c", windows), "c");
  // The folder part keeps its separator, so the two parts joined give the whole name again: "a/b\"
  // and "c".
  EXPECT_EQ(folder_part("a/b\\c", windows), "a/b\\");
  // Elsewhere a backslash is a character of the name.
  EXPECT_EQ(final_component("a/b\\c"), "b\\c");
  EXPECT_EQ(folder_part("a/b\\c"), "a/");
  EXPECT_EQ(final_component("x\\y.ans"), "x\\y.ans");
  EXPECT_EQ(final_component("plain"), "plain");
  // A name that ends in a separator has an empty final component, which is how a folder's name can
  // be told from a file's.
  EXPECT_EQ(final_component("dir/"), "");
  EXPECT_EQ(folder_part("plain"), "");
}

class Resolve : public ::testing::Test {
 protected:
  ScratchFolder dir;
  // Has to stay declared before the wrapper below, which is built from it: members are initialised
  // in order of declaration.
  PosixFileSystem fs;
  // This disk with the names of a system where "\\" separates folders.
  FaultyFileSystem backslashes{fs};
  Resolve() { backslashes.native_override = NativeNames{false, false, true, false}; }
  std::string at(const std::string& name) { return dir / name; }
};

// Needs a disk that tells letter case apart; elsewhere the three spellings of the menu file would
// be one file.
TEST_F(Resolve, ExactSpellingFirstThenAnyCase) {
  dir.write("SCREEN.ANS", "x");
  dir.write("menu.ans", "x");
  dir.write("Menu.Ans", "x");
  dir.write("MENU.ANS", "x");
  dir.write("b.ans", "x");
  dir.write("B.ANS", "x");
  struct {
    const char* typed;
    const char* found;
  } cases[] = {
      {"screen.ans", "SCREEN.ANS"},                                  // the only spelling
      {"Menu.Ans", "Menu.Ans"},                                      // spelt as typed wins
      {"mEnU.aNs", "MENU.ANS"},                                      // else the first in byte order
      {"b.Ans", "B.ANS"},           {"missing.ans", "missing.ans"},  // nothing found: as typed
  };
  // Byte order puts capitals first: for "mEnU.aNs" the entries starting with "M" (0x4D) beat
  // "menu.ans" (0x6D), and then "E" (0x45) beats "e" (0x65), which leaves "MENU.ANS".
  for (const auto& c : cases) {
    ResolvedName got = resolve_name(fs, at(c.typed), LastComponent::FoldCase);
    EXPECT_EQ(got.path, at(c.found)) << c.typed;
  }
  EXPECT_EQ(resolve_name(fs, at("missing.ans"), LastComponent::FoldCase).status.error, ENOENT);
  EXPECT_TRUE(resolve_name(fs, at("screen.ans"), LastComponent::FoldCase).status.ok());
}

TEST_F(Resolve, FoldersInAnyCaseAndBothSeparators) {
  dir.make_folder("Art/Old");
  dir.write("Art/Old/menu.ans", "x");
  // The name mixes both separators and the wrong case; the path that comes back has "/" throughout
  // and the spelling on disk.
  ResolvedName got = resolve_name(backslashes, dir.path() + "\\ART\\old/MENU.ANS", LastComponent::FoldCase);
  EXPECT_EQ(got.path, at("Art/Old/menu.ans"));
  EXPECT_TRUE(got.status.ok());
  EXPECT_EQ(got.status.value.kind, FileKind::Regular);
  // On the plain disk "ART\old" is a single folder name, and no entry matches it in any case.
  EXPECT_EQ(error_of([&] { resolve_name(fs, dir.path() + "/ART\\old/MENU.ANS", LastComponent::FoldCase); }),
            ErrorNumber::PathNotFound);
}

TEST_F(Resolve, WhereBackslashIsNoSeparatorItIsACharacterOfTheName) {
  dir.make_folder("x");
  dir.write("x/y.ans", "in the folder");
  dir.write("x\\y.ans", "one name");
  ResolvedName got = resolve_name(fs, at("X\\Y.ANS"), LastComponent::FoldCase);
  EXPECT_EQ(got.path, at("x\\y.ans"));
  EXPECT_TRUE(got.status.ok());
  EXPECT_EQ(resolve_name(backslashes, at("X\\Y.ANS"), LastComponent::FoldCase).path, at("x/y.ans"));
}

TEST_F(Resolve, AsGivenKeepsTheLastComponent) {
  dir.make_folder("Art");
  dir.write("Art/MENU.ANS", "x");
  // "ART" is still matched to "Art", but the last component is not matched to the existing
  // "MENU.ANS", hence the ENOENT.
  ResolvedName got = resolve_name(fs, at("ART/menu.ans"), LastComponent::AsGiven);
  EXPECT_EQ(got.path, at("Art/menu.ans"));
  EXPECT_EQ(got.status.error, ENOENT);
}

TEST_F(Resolve, FolderThatIsMissingOrAFile) {
  dir.write("plain", "x");
  EXPECT_EQ(error_of([&] { resolve_name(fs, at("nowhere/menu.ans"), LastComponent::FoldCase); }),
            ErrorNumber::PathNotFound);
  EXPECT_EQ(error_of([&] { resolve_name(fs, at("plain/menu.ans"), LastComponent::FoldCase); }),
            ErrorNumber::PathNotFound);
  // With the separator at the end "nowhere" counts as a folder, so it throws instead of returning
  // a status with ENOENT.
  EXPECT_EQ(error_of([&] { resolve_name(fs, at("nowhere/"), LastComponent::FoldCase); }), ErrorNumber::PathNotFound);
}

// The drive is looked at as the first folder, whatever the system answers
// for the name on it. (No folder "Q:" where the tests run.)
TEST_F(Resolve, DriveThatIsNotThereIsAMissingFolder) {
  FaultyFileSystem drives{fs};
  drives.native_override = NativeNames{true, true, true, true};
  for (const char* name : {"Q:\\MENU.ANS", "Q:MENU.ANS", "Q:\\", "\\\\?\\Q:\\MENU.ANS"}) {
    EXPECT_EQ(error_of([&] { resolve_name(drives, name, LastComponent::FoldCase); }), ErrorNumber::PathNotFound)
        << name;
  }
}

TEST_F(Resolve, NameTooLongForTheSystem) {
  // Common file systems limit a component to 255 bytes, so 300 is refused by the system itself.
  std::string long_part(300, 'a');
  // As the last component, the status carries the refusal for the step to map.
  EXPECT_EQ(resolve_name(fs, at(long_part), LastComponent::FoldCase).status.error, ENAMETOOLONG);
  EXPECT_EQ(error_of([&] { resolve_name(fs, at(long_part + "/x"), LastComponent::FoldCase); }),
            ErrorNumber::BadFileName);
}

TEST_F(Resolve, RelativeNamesWithDotsAndTrailingSeparator) {
  dir.make_folder("art");
  dir.make_folder("work");
  dir.write("art/MENU", "x");
  char saved[4096];
  // The current folder belongs to the whole process. An ASSERT leaves the test at once, so the
  // results are gathered first and checked only after the old folder is back.
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(at("work").c_str()), 0);
  ResolvedName got = resolve_name(backslashes, "..\\ART\\menu", LastComponent::FoldCase);
  ResolvedName folder = resolve_name(fs, "../art/", LastComponent::FoldCase);
  ResolvedName here = resolve_name(fs, "./", LastComponent::FoldCase);
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(got.path, "../art/MENU");
  EXPECT_TRUE(got.status.ok());
  EXPECT_EQ(folder.status.value.kind, FileKind::Directory);
  EXPECT_EQ(here.status.value.kind, FileKind::Directory);
}

// The system stays at the root on "..", so such a name would quietly mean a
// file the user did not name.
TEST_F(Resolve, ClimbingAboveTheRootIsABadFileName) {
  std::string down_from_root = dir.path().substr(1);  // the scratch folder without its leading "/"
  // An absolute path has one "/" per component, so "/tmp/abc" gives 2 and "../../" leads from
  // there exactly to the root.
  const int depth = static_cast<int>(std::count(dir.path().begin(), dir.path().end(), '/'));
  std::string to_root;
  for (int i = 0; i < depth; ++i) to_root += "../";
  dir.write("x", "here");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::vector<ErrorNumber> refused;
  // Each name goes one step too far: from a depth of 2, "../../../x" climbs three, and
  // "/tmp/../../x" goes down one and up two. The last one climbs by a backslash, so it needs the
  // file system that separates on it.
  const std::vector<std::string> climbing = {"../" + to_root + "x", "/../x", "/..", "/tmp/../../x", to_root + "..\\x"};
  for (const std::string& name : climbing) {
    try {
      resolve_name(backslashes, name, LastComponent::FoldCase);
      // Marks a name that was not refused, which keeps the list in step with the names, so a
      // mismatch shows which one got through.
      refused.push_back(ErrorNumber::IllegalFunctionCall);
    } catch (const RunError& error) {
      refused.push_back(error.number());
    }
  }
  // Down to the root and no further is fine, and so is climbing back.
  ResolvedName at_root = resolve_name(fs, to_root + down_from_root + "/x", LastComponent::FoldCase);
  ResolvedName back = resolve_name(fs, "/tmp/../" + down_from_root + "/x", LastComponent::FoldCase);
  ASSERT_EQ(::chdir(saved), 0);
  // The count has to match the number of climbing names above.
  EXPECT_EQ(refused, std::vector<ErrorNumber>(5, ErrorNumber::BadFileName));
  EXPECT_TRUE(at_root.status.ok());
  EXPECT_TRUE(back.status.ok());
}

TEST(SameLetters, OnlyAsciiLettersFold) {
  EXPECT_TRUE(same_letters("menu.ANS", "MENU.ans"));
  EXPECT_FALSE(same_letters("menu", "menu "));
  // These two bytes differ by 0x20, just as "a" and "A" do, and so do "[" and "{" below; folding
  // by that bit alone, without checking for a letter, would make both pairs equal.
  EXPECT_FALSE(same_letters("\xe4", "\xc4"));
  EXPECT_FALSE(same_letters("[", "{"));
}

}  // namespace
}  // namespace kelvor

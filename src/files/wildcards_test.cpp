#include "files/wildcards.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/run_error.h"
#include "platform/real_platform.h"
#include "testing/faulty_file_system.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

// The two-star rows exercise the retry. For "a*b*c" against "abcb", "c" first matches the third
// letter, but a "b" is left over; the second star then swallows the rest and "c" finds nothing, so
// the answer is false.
TEST(Wildcards, MatchStarAndQuestionMarkWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.ANS", "menu.ans", true},   {"*.ANS", "MENU.ANSI", false}, {"*.ANS", ".ANS", true},
      {"*", "anything", true},       {"*", "", true},               {"M?NU.*", "menu.txt", true},
      {"M?NU.*", "mnu.txt", false},  {"*A*B*", "xAyyBz", true},     {"*A*B*", "xByA", false},
      {"a*b*c", "abbbbc", true},     {"a*b*c", "abcb", false},      {"???", "abc", true},
      {"???", "ab", false},          {"*.?", "x.y", true},          {"**.ans", "a.ans", true},
      {"exact.ans", "EXACT.ANS", true},
  };
  // All rows share this line, so a failure prints its pattern and name.
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(Wildcards, WindowsRuleAsTheCommandPromptMatches) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      // "*.*" is every name, with or without a dot.
      {"*.*", "README", true},
      {"*.*", "menu.ans", true},
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      // "*." the names without an extension.
      {"*.", "README", true},
      {"*.", "menu.ans", false},
      {"*.", "a.", true},  // (a name only a \\?\ path can make)
      {"M*.", "MENU", true},
      {"M*.", "LOGOFF", false},
      // NAME.* every extension of NAME, and NAME alone.
      {"WELCOME.*", "welcome.ans", true},
      {"WELCOME.*", "WELCOME", true},
      {"WELCOME.*", "welcome.old.ans", true},
      {"WELCOME.*", "WELCOMEX.ANS", false},
      {"WELCOME.*", "WELCOMEX", false},
      // "?" one character, or none before a dot or at the end; never a dot.
      {"MENU?.ANS", "MENU1.ANS", true},
      {"MENU?.ANS", "MENU.ANS", true},
      {"MENU?.ANS", "MENU12.ANS", false},
      {"MENU??.ANS", "MENU.ANS", true},
      {"MENU??.ANS", "MENU1.ANS", true},
      {"MENU.AN?", "MENU.AN", true},
      {"MENU.AN?", "MENU.ANS", true},
      {"MENU.AN?", "MENU.ANSI", false},
      {"???", "ab", true},
      {"???", "abcd", false},
      {"M?NU.ANS", "MNU.ANS", false},
      {"A?B", "A.B", false},
      {"M?NU.*", "MANU", true},
      // A dot before "?" matches the end of the name too.
      {"MENU.???", "MENU", true},
      {"MENU.???", "MENU.A", true},
      {"MENU.???", "MENUX", false},
      // A "*" before a dot stops at the last dot, a plain one does not.
      {"*.ANS", "a.b.ans", true},
      {"*.", "a.b", false},
      {"*.*B", "a.b.cb", true},
      // A long extension is not the short name's: "*.ANS" keeps MENU.ANSI out.
      {"*.ANS", "MENU.ANSI", false},
      {"*.ANS", "menu.ans", true},
      {"*.ANS", "menu.ans.bak", false},
      {"*", "anything.at.all", true},
      // "?" is one character, however many bytes UTF-8 gives it.
      {"M?NU.ANS", "M\xc3\xa9NU.ANS", true},
      {"M??NU.ANS", "M\xc3\xa9NU.ANS", false},
      {"?.ANS", "\xe2\x99\xa5.ANS", true},
      {"CAF\xc3\xa9.*", "caf\xc3\xa9.ans", true},
      {"CAF?.*", "CAF\xff.ANS", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windows_wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

// A folder on this disk with Windows' names: the fake marks some entries
// hidden (or system), as desktop.ini and Thumbs.db are.
class WindowsFolder : public ::testing::Test {
 protected:
  class HiddenEntries : public FaultyFileSystem {
   public:
    using FaultyFileSystem::FaultyFileSystem;
    std::set<std::string> hidden;
    OsResult<FileStatus> status(const std::string& path) override {
      OsResult<FileStatus> found = FaultyFileSystem::status(path);
      if (found.ok() && hidden.count(std::string(final_component(path))) > 0) found.value.hidden = true;
      return found;
    }
  };

  WindowsFolder() {
    fs.native_override = NativeNames{true, true, true, true, "kelvor.lock", true, false};
    for (const char* name : {"MENU.ANS", "MENU1.ANS", "MENU12.ANS", "MENU.ANSI", "MENU", "README", "WELCOME.ANS",
                             "desktop.ini", "SECRET.ANS", "kelvor.lock"}) {
      dir.write(name, "x");
    }
    dir.make_folder("SUB.ANS");
    fs.hidden = {"desktop.ini", "SECRET.ANS"};
  }

  std::string matches(const std::string& pattern) {
    std::string out;
    for (const FileName& name : expand_wildcard(fs, FileName{pattern, pattern})) {
      if (!out.empty()) out += ' ';
      out += final_component(name.typed, *fs.native_override);
    }
    return out;
  }

  ScratchFolder dir;
  RealFileSystem real;
  HiddenEntries fs{real};
};

TEST_F(WindowsFolder, PatternsTakeWhatDirTakesButHiddenAndSystemFiles) {
  struct Case {
    const char* pattern;
    const char* taken;
  } cases[] = {
      {"*.*", "MENU MENU.ANS MENU.ANSI MENU1.ANS MENU12.ANS README WELCOME.ANS"},
      {"*", "MENU MENU.ANS MENU.ANSI MENU1.ANS MENU12.ANS README WELCOME.ANS"},
      {"*.ANS", "MENU.ANS MENU1.ANS MENU12.ANS WELCOME.ANS"},
      {"MENU?.ANS", "MENU.ANS MENU1.ANS"},
      {"MENU.AN?", "MENU.ANS"},
      {"MENU.*", "MENU MENU.ANS MENU.ANSI"},
      {"*.", "MENU README"},
      {"S*", ""},
      {"DESKTOP.IN?", ""},
      {"KELVOR.*", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(dir / c.pattern), c.taken) << c.pattern;
}

TEST_F(WindowsFolder, PatternOnADriveThatIsNotThereIsAPathNotFound) {
  // No drive Q here (on Linux, no folder "Q:" where the tests run).
  for (const char* pattern : {"Q:\\MENU*.ANS", "Q:*.ANS", "\\\\?\\Q:\\*.ANS"}) {
    try {
      matches(pattern);
      ADD_FAILURE() << pattern << " raised nothing";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::PathNotFound) << pattern;
    }
  }
}

TEST(Wildcards, OnlyTheLastPartCounts) {
  const NativeNames windows{true, true, true, true, "kelvor.lock"};
  EXPECT_TRUE(holds_wildcard("art\\*.ans", windows));
  EXPECT_TRUE(holds_wildcard("C:M?NU.ANS", windows));
  EXPECT_FALSE(holds_wildcard("a*b\\menu.ans", windows));
  EXPECT_FALSE(holds_wildcard("menu.ans", windows));
  EXPECT_EQ(wildcards_as_letters("\\\\?\\C:\\ART\\M?NU.*", windows), "\\\\?\\C:\\ART\\MXNU.X");
  EXPECT_EQ(wildcards_as_letters("C:*.ANS", windows), "C:X.ANS");
  EXPECT_EQ(wildcards_as_letters("a?b/*.ans", NativeNames{}), "a?b/X.ans");
}

}  // namespace
}  // namespace kelvor

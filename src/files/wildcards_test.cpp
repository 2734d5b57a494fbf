/*
 * Pins down the two pattern matchers and the check for a wildcard in a name, on plain strings
 * without a file system. The first two tests walk tables of pattern, name and expected answer; the
 * dot and UTF-8 rows of the second show where windows_wildcard_match parts from wildcard_match.
 * The third gives holds_wildcard whole paths.
 */
#include "files/wildcards.h"

#include <gtest/gtest.h>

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

// "M?NU.*" takes MANU because the pattern is first tried without its ".*". The stray byte ff
// begins no UTF-8 character and counts as one by itself, so "?" takes it.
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
      {"*.", "a.", false},
      {"M*.", "MENU", true},
      {"M*.", "LOGOFF", false},
      // NAME.* every extension of NAME, and NAME alone.
      {"WELCOME.*", "welcome.ans", true},
      {"WELCOME.*", "WELCOME", true},
      {"WELCOME.*", "welcome.old.ans", true},
      {"WELCOME.*", "WELCOMEX.ANS", false},
      {"WELCOME.*", "WELCOMEX", false},
      // "?" one character, never none.
      {"MENU?.ANS", "MENU1.ANS", true},
      {"MENU?.ANS", "MENU.ANS", false},
      {"M?NU.*", "MANU", true},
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

TEST(Wildcards, OnlyTheLastPartCounts) {
  const NativeNames windows{true, true, true, true, "kelvor.lock"};
  EXPECT_TRUE(holds_wildcard("art\\*.ans", windows));
  EXPECT_TRUE(holds_wildcard("C:M?NU.ANS", windows));
  // The star lies in the folder part; the last part is menu.ans alone.
  EXPECT_FALSE(holds_wildcard("a*b\\menu.ans", windows));
  EXPECT_FALSE(holds_wildcard("menu.ans", windows));
}

}  // namespace
}  // namespace kelvor

#include "files/wildcards.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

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
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(Wildcards, OnlyTheLastPartCounts) {
  const NativeNames windows{true, true, true, true, "kelvor.lock"};
  EXPECT_TRUE(holds_wildcard("art\\*.ans", windows));
  EXPECT_TRUE(holds_wildcard("C:M?NU.ANS", windows));
  EXPECT_FALSE(holds_wildcard("a*b\\menu.ans", windows));
  EXPECT_FALSE(holds_wildcard("menu.ans", windows));
}

}  // namespace
}  // namespace kelvor

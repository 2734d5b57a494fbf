#include "platform/windows_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

TEST(WindowsText, NamesGoThereAndBackUnchanged) {
  for (const std::wstring& name : {std::wstring(L"MENU.ANS"), std::wstring(L"caf\u00e9 \u2550.ans"),
                                   std::wstring(L"\U0001F600.ANS")}) {
    const std::optional<std::wstring> back = utf16_of(utf8_of(name));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, name);
  }
}

// A lone surrogate has no UTF-8 form; replaced by U+FFFD it would name some
// other file, so it stays a text that is refused on the way back.
TEST(WindowsText, ALoneSurrogateNeverBecomesAnotherName) {
  for (const std::wstring& name : {std::wstring(L"A") + wchar_t(0xD800) + L".ANS",
                                   std::wstring(L"A") + wchar_t(0xDC00) + L".ANS"}) {
    const std::string narrow = utf8_of(name);
    EXPECT_EQ(narrow.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_FALSE(utf16_of(narrow).has_value());
  }
}

}  // namespace
}  // namespace kelvor

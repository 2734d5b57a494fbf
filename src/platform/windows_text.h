#pragma once

// The program holds text as UTF-8; Windows' wide calls take UTF-16.

#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Empty when `text` is not valid UTF-8 (or holds a NUL, which no Windows
// name may).
std::optional<std::wstring> utf16_of(std::string_view text);
// An unpaired surrogate keeps three bytes of its own, which utf16_of
// refuses, so such a name can never stand for another.
std::string utf8_of(std::wstring_view text);

}  // namespace kelvor

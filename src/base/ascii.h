#pragma once

// Upper and lower case as the program means them: the letters a to z alone.
// Any other byte, UTF-8 included, is left as it is, whatever the locale.

#include <string>
#include <string_view>

namespace kelvor {

constexpr char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower_case(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper_case(c);
  return result;
}

}  // namespace kelvor

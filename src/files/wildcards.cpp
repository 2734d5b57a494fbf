#include "files/wildcards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/run_error.h"

namespace kelvor {
namespace {

// Case folded first, the bytes second, so the order is the same every time.
bool comes_before(const std::string& a, const std::string& b) {
  const std::string fa = upper_case(a);
  const std::string fb = upper_case(b);
  return fa != fb ? fa < fb : a < b;
}

// As a shell sorts the matches of a pattern: by the collation of the
// locale, bytes breaking a tie.
bool shell_order(const std::string& a, const std::string& b) {
  const int collated = std::strcoll(a.c_str(), b.c_str());
  return collated != 0 ? collated < 0 : a < b;
}

}  // namespace

bool program_expands(FileSystem& fs, const FileName& name) {
  const NativeNames native = fs.native_names();
  const std::string& text = lookup_text(name);
  if (!holds_wildcard(text, native)) return false;
  if (native.program_expands_wildcards) return true;
  try {
    const ResolvedName found = resolve_name(fs, text, LastComponent::FoldCase);
    return !found.status.ok() && found.status.error == ENOENT;
  } catch (const RunError&) {
    return false;
  }
}

bool holds_wildcard(std::string_view name, const NativeNames& native) {
  return final_component(name, native).find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // The classic two-pointer match: on a mismatch, the last "*" takes one
  // character more. Linear in practice, never worse than their product.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || (pattern[p] != '*' && upper_case(pattern[p]) == upper_case(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The characters of a UTF-8 name, ASCII letters upper-cased; a byte that
// begins no character of UTF-8 stands for itself.
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                                        : (lead & 0xF8) == 0xF0 ? 4 : 0;
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!whole) {
      out.push_back(0xDC00 + lead);  // one byte alone, never a character
      ++i;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    i += length;
  }
  return out;
}

// wildcard_match over characters, so that "?" is one character of any
// length in UTF-8, as it is one character for Windows.
bool match_characters(const std::vector<char32_t>& pattern, std::size_t pattern_end,
                      const std::vector<char32_t>& name) {
  std::size_t p = 0, n = 0;
  std::size_t star = pattern_end, resume = 0;
  while (n < name.size()) {
    if (p < pattern_end && (pattern[p] == U'?' || (pattern[p] != U'*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern_end && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (star != pattern_end) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern_end && pattern[p] == U'*') ++p;
  return p == pattern_end;
}

}  // namespace

bool windows_wildcard_match(std::string_view pattern, std::string_view name) {
  const std::vector<char32_t> wanted = characters(pattern);
  const std::vector<char32_t> letters = characters(name);
  const std::size_t size = wanted.size();
  if (size >= 2 && wanted[size - 2] == U'.' && wanted[size - 1] == U'*' && match_characters(wanted, size - 2, letters)) {
    return true;
  }
  if (size > 0 && wanted.back() == U'.') {
    std::size_t stem = size;
    while (stem > 0 && wanted[stem - 1] == U'.') --stem;
    return std::find(letters.begin(), letters.end(), U'.') == letters.end() && match_characters(wanted, stem, letters);
  }
  return match_characters(wanted, size, letters);
}

std::vector<FileName> expand_wildcard(FileSystem& fs, const FileName& pattern) {
  const NativeNames native = fs.native_names();
  const std::string& text = lookup_text(pattern);
  // The name rules with the wildcards taken for letters.
  std::string checked = text;
  std::replace_if(checked.begin(), checked.end(), [](char c) { return c == '*' || c == '?'; }, 'X');
  check_name_rules(checked, native);

  const std::string_view folder_text = folder_part(text, native);
  const std::string_view last = final_component(text, native);
  std::string folder = resolve_name(fs, folder_text, LastComponent::FoldCase).path;
  // "C:" is the current folder of drive C; "C:/" would be its root.
  if (!folder.empty() && folder.back() != '/' && folder.back() != ':' && folder != ".") folder.push_back('/');
  const std::string prefix = folder == "." ? std::string() : folder;
  OsResult<std::vector<std::string>> listing = fs.list_directory(folder.empty() ? "." : folder);

  // Where programs expand patterns, they match as the system's own
  // commands do.
  const bool windows_rule = native.program_expands_wildcards;
  std::vector<std::string> found;
  for (const std::string& entry : listing.value) {
    if (entry.empty() || is_temporary_name(entry)) continue;
    if (!windows_rule && entry.front() == '.' && last.front() != '.') continue;
    if (native.lock_file_name != nullptr && same_letters(entry, native.lock_file_name)) continue;
    if (!(windows_rule ? windows_wildcard_match(last, entry) : wildcard_match(last, entry))) continue;
    const OsResult<FileStatus> status = fs.status(prefix + entry);
    if (!status.ok() || status.value.kind != FileKind::Regular) continue;
    if (windows_rule && status.value.hidden) continue;
    found.push_back(entry);
  }
  std::sort(found.begin(), found.end(), native.program_expands_wildcards ? comes_before : shell_order);

  std::vector<FileName> names;
  names.reserve(found.size());
  const std::string typed_folder(folder_part(pattern.typed.empty() ? pattern.shown : pattern.typed, native));
  for (const std::string& entry : found) {
    FileName name;
    name.typed = typed_folder + entry;
    name.shown = upper_case(name.typed);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kelvor

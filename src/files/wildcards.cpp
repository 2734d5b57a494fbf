#include "files/wildcards.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/run_error.h"

namespace kelvor {

bool comes_before(const std::string& a, const std::string& b) {
  const std::string fa = upper_case(a);
  const std::string fb = upper_case(b);
  return fa != fb ? fa < fb : a < b;
}

namespace {

// As a shell sorts the matches of a pattern: by the collation of the
// locale, bytes breaking a tie.
bool shell_order(const std::string& a, const std::string& b) {
  const int collated = std::strcoll(a.c_str(), b.c_str());
  return collated != 0 ? collated < 0 : a < b;
}

// The folder part of a pattern, with its last separator; on a system with
// drives a drive alone ("C:*.ANS": the current folder of drive C) too.
std::string_view pattern_folder(std::string_view text, const NativeNames& native) {
  const std::string_view folder = folder_part(text, native);
  const bool drive_alone = native.drive_prefixes && folder.empty() && text.size() >= 2 && text[1] == ':' &&
                           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return drive_alone ? text.substr(0, 2) : folder;
}

}  // namespace

std::string wildcards_as_letters(std::string_view pattern, const NativeNames& native) {
  std::string name(pattern);
  const std::size_t last = pattern_folder(pattern, native).size();
  std::replace_if(name.begin() + static_cast<std::ptrdiff_t>(last), name.end(),
                  [](char c) { return c == '*' || c == '?'; }, 'X');
  return name;
}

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

// The pattern as the system's commands read it: "?" is one character, or
// none at a dot or at the end of the name; a dot before "?", "*" or the
// pattern's end is a dot, or nothing at the end of the name; a "*" before a
// dot never takes the name's last dot; any other "*" is any run of
// characters.
enum class Token { Letter, Star, StarBeforeDot, OneOrNone, DotOrEnd };

struct PatternToken {
  Token token;
  char32_t letter;
};

std::vector<PatternToken> tokens_of(const std::vector<char32_t>& pattern) {
  std::vector<PatternToken> tokens;
  tokens.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char32_t c = pattern[i];
    const char32_t next = i + 1 < pattern.size() ? pattern[i + 1] : U'\0';
    Token token = Token::Letter;
    if (c == U'?') {
      token = Token::OneOrNone;
    } else if (c == U'*') {
      token = next == U'.' ? Token::StarBeforeDot : Token::Star;
    } else if (c == U'.' && (next == U'?' || next == U'*' || i + 1 == pattern.size())) {
      token = Token::DotOrEnd;
    }
    tokens.push_back({token, c});
  }
  return tokens;
}

// The tokens as a set of positions reached, one character of the name at a
// time: the tokens that may match nothing pass on what they reach.
bool match_tokens(const std::vector<PatternToken>& tokens, const std::vector<char32_t>& name) {
  const std::size_t last_dot = [&] {
    for (std::size_t i = name.size(); i > 0; --i) {
      if (name[i - 1] == U'.') return i - 1;
    }
    return name.size();
  }();
  std::vector<bool> reached(tokens.size() + 1, false);
  std::vector<bool> next(tokens.size() + 1, false);
  reached[0] = true;
  for (std::size_t n = 0;; ++n) {
    const bool at_end = n == name.size();
    const char32_t c = at_end ? U'\0' : name[n];
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      if (!reached[t]) continue;
      const Token token = tokens[t].token;
      const bool takes_nothing = token == Token::Star || token == Token::StarBeforeDot ||
                                 (token == Token::OneOrNone && (at_end || c == U'.')) ||
                                 (token == Token::DotOrEnd && at_end);
      if (takes_nothing) reached[t + 1] = true;
    }
    if (at_end) return reached[tokens.size()];
    std::fill(next.begin(), next.end(), false);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      if (!reached[t]) continue;
      switch (tokens[t].token) {
        case Token::Letter: next[t + 1] = next[t + 1] || tokens[t].letter == c; break;
        case Token::Star: next[t] = true; break;
        case Token::StarBeforeDot: next[t] = next[t] || n != last_dot; break;
        case Token::OneOrNone: next[t + 1] = next[t + 1] || c != U'.'; break;
        case Token::DotOrEnd: next[t + 1] = next[t + 1] || c == U'.'; break;
      }
    }
    reached.swap(next);
  }
}

}  // namespace

bool windows_wildcard_match(std::string_view pattern, std::string_view name) {
  return match_tokens(tokens_of(characters(pattern)), characters(name));
}

std::vector<FileName> expand_wildcard(FileSystem& fs, const FileName& pattern) {
  const NativeNames native = fs.native_names();
  const std::string& text = lookup_text(pattern);
  const std::string_view folder_text = pattern_folder(text, native);
  const std::string_view last = std::string_view(text).substr(folder_text.size());
  check_name_rules(wildcards_as_letters(text, native), native);

  // "C:" is the current folder of drive C; "C:/" would be its root. A
  // folder the system looks up itself (\\?\, a share) keeps its own
  // separator.
  const std::string prefix = folder_prefix(resolve_name(fs, folder_text, LastComponent::FoldCase).path, native);
  OsResult<std::vector<std::string>> listing = fs.list_directory(prefix.empty() ? "." : prefix);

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
  const std::string typed_folder(pattern_folder(pattern.typed.empty() ? pattern.shown : pattern.typed, native));
  for (const std::string& entry : found) {
    FileName name;
    name.typed = typed_folder + entry;
    name.shown = upper_case(name.typed);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace kelvor

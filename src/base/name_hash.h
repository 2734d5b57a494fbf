#pragma once

// A 64-bit hash of a name's bytes (FNV-1a): the same name gives the same
// number on every run and every system.

#include <cstdint>
#include <string_view>

namespace kelvor {

constexpr std::uint64_t name_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace kelvor

#pragma once

// Tests only: a fresh folder under /tmp, removed again with everything in it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor {

class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/kelvor-files-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes, unsigned permissions = 0644) const {
    std::string full = *this / name;
    {
      std::ofstream out(full, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + full);
    }
    ::chmod(full.c_str(), permissions);
  }
  void make_folder(const std::string& name) const { std::filesystem::create_directories(*this / name); }

  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const {
    struct stat st {};
    return ::lstat((*this / name).c_str(), &st) == 0;
  }
  unsigned permissions(const std::string& name) const {
    struct stat st {};
    ::stat((*this / name).c_str(), &st);
    return st.st_mode & 07777;
  }
  // The names in the folder (or a folder inside it), sorted.
  std::vector<std::string> names(const std::string& inside = "") const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(inside.empty() ? path_ : *this / inside)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

}  // namespace kelvor

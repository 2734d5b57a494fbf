/*
 * Makes a randomly named folder on construction and deletes the whole tree on destruction, so
 * tests can run side by side without sharing files. The helpers take names relative to that folder
 * and turn them into full paths with operator/. Failures to create or write throw, while the
 * lookups report a missing file in their result.
 */
#pragma once

// Tests only: a fresh folder in the system's temporary folder, removed
// again with everything in it. std::filesystem alone, so it serves the
// Windows build too.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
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
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    // An empty `path_` means no folder has been made yet. A taken name leads to another try, up to
    // 100; other failures throw from create_directory itself.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path candidate = base / ("kelvor-files-" + std::to_string(random() % 1000000000));
      // create_directory answers false when the name is taken.
      if (std::filesystem::create_directory(candidate)) path_ = candidate.generic_string();
    }
    if (path_.empty()) throw std::runtime_error("cannot make a scratch folder");
  }
  ~ScratchFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the folder while the first object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes, unsigned permissions = 0644) const {
    std::string full = *this / name;
    {
      // The inner block closes the stream, so the bytes are handed over before the permissions
      // change.
      std::ofstream out(full, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + full);
    }
    // Set last and explicitly: the umask does not cut these bits, and a file can be made read-only
    // after it is filled.
    std::filesystem::permissions(full, static_cast<std::filesystem::perms>(permissions));
  }
  void make_folder(const std::string& name) const { std::filesystem::create_directories(*this / name); }

  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    // A file that cannot be opened gives nullopt, which differs from the empty string of an empty
    // file.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const {
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(*this / name, ignored));
  }
  unsigned permissions(const std::string& name) const {
    std::error_code error;
    std::filesystem::file_status found = std::filesystem::status(*this / name, error);
    // A failed lookup gives 0, the same as a file without any permission bits. Unlike exists, this
    // follows links. The mask keeps set-user, set-group and sticky bits as well as the nine access
    // bits.
    return error ? 0u : static_cast<unsigned>(found.permissions()) & 07777;
  }
  // The names in the folder (or a folder inside it), sorted.
  std::vector<std::string> names(const std::string& inside = "") const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(inside.empty() ? path_ : *this / inside)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, and tests compare the list as a whole.
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

}  // namespace kelvor

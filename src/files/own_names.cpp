#include "files/own_names.h"

#include <cerrno>
#include <cstdint>

#include "base/name_hash.h"
#include "files/names.h"

namespace kelvor {
namespace {

// Tries at most this many names before giving up with EEXIST: each one
// taken by something that is not a leftover of this program.
constexpr int kAttempts = 100;

void add_attempt(std::string& name, int attempt) {
  if (attempt <= 0) return;
  name += '-';
  name += std::to_string(attempt);
}

// The facts of the screen's folder where the run holds its lock there.
const FolderFacts* locked_folder(FileLayer& files, const std::string& screen_path) {
  const FolderFacts* facts = facts_of_folder(files, screen_path);
  return facts != nullptr && facts->locked ? facts : nullptr;
}

// A leftover the run may remove: a regular file (never a link, whatever it
// points to), in a sticky folder the runner's own, as the kernel would let
// no other user's runs remove another's.
bool removable_leftover(FileSystem& fs, const FolderFacts& folder, const std::string& path) {
  const OsResult<FileStatus> there = fs.entry_status(path);
  if (!there.ok() || there.value.kind != FileKind::Regular) return false;
  const bool sticky = !folder.status.ok() || folder.status.value.sticky;
  return !sticky || there.value.owner == fs.caller_id();
}

}  // namespace

std::string own_file_name(std::string_view screen, OwnFile kind, int attempt) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kTemporaryPrefix);
  const std::uint64_t hash = name_hash(screen);
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xf];
  name += '-';
  name += static_cast<char>('0' + static_cast<int>(kind));
  add_attempt(name, attempt);
  name += kTemporarySuffix;
  return name;
}

std::string process_file_name(unsigned long long process_id, OwnFile kind, int attempt) {
  std::string name(kTemporaryPrefix);
  name += std::to_string(process_id);
  name += '-';
  name += static_cast<char>('1' + static_cast<int>(kind));
  add_attempt(name, attempt);
  name += kTemporarySuffix;
  return name;
}

OsResult<OwnFileMade> make_own_file(FileLayer& files, const std::string& screen_path, OwnFile kind,
                                    const std::string& existing) {
  FileSystem& fs = files.fs;
  const NativeNames native = fs.native_names();
  const std::string prefix(folder_part(screen_path, native));
  const std::string_view screen = final_component(screen_path, native);
  const FolderFacts* locked = locked_folder(files, screen_path);
  OwnFileMade made;
  const auto make = [&]() -> OsError {
    if (!existing.empty()) return fs.hard_link(existing, made.path);
    const OsResult<FileHandle> created = fs.create_temporary(made.path);
    made.handle = created.value;
    return created.error;
  };
  OsError error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    made.path = prefix + (locked != nullptr ? own_file_name(screen, kind, attempt)
                                            : process_file_name(fs.process_id(), kind, attempt));
    error = make();
    if (error == EEXIST && locked != nullptr && removable_leftover(fs, *locked, made.path) &&
        fs.remove(made.path) == 0) {
      error = make();
    }
  }
  if (error != 0) return {{}, error};
  return {std::move(made), 0};
}

void remove_own_leftover(FileLayer& files, const std::string& screen_path, OwnFile kind) {
  const FolderFacts* locked = locked_folder(files, screen_path);
  if (locked == nullptr) return;
  const NativeNames native = files.fs.native_names();
  const std::string path =
      std::string(folder_part(screen_path, native)) + own_file_name(final_component(screen_path, native), kind);
  if (removable_leftover(files.fs, *locked, path)) files.fs.remove(path);
}

}  // namespace kelvor

#include "view/screen_file.h"

#include <cerrno>

#include "base/run_error.h"
#include "files/backup.h"
#include "files/channel.h"
#include "files/error_map.h"
#include "files/names.h"
#include "files/shared_folder.h"
#include "files/wildcards.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "view/sauce.h"

namespace kelvor {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr char kCtrlZ = '\x1a';

// Closes the handle on every way out of the scope, exceptions included. It cannot be copied, so
// one handle is not closed twice.
class OpenFile {
 public:
  OpenFile(FileSystem& fs, FileHandle handle) : fs_(fs), handle_(handle) {}
  ~OpenFile() { fs_.close(handle_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  FileHandle handle() const { return handle_; }

 private:
  FileSystem& fs_;
  FileHandle handle_;
};

// Reads to the end, `expected` bytes likely (the file's length, or 0 where
// it cannot be told), keeping the bytes from the start up to the bound and
// the last ones past it.
template <typename Read>
ScreenFile read_all(std::uint64_t expected, Read read) {
  ScreenFile screen;
  screen.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected + 1, kScreenKeptBytes)));
  // Only for a file longer than the bytes kept.
  std::string block;
  for (;;) {
    // Straight into the kept bytes while there is room for them.
    const bool keeping = screen.bytes.size() < kScreenKeptBytes;
    const std::size_t kept = screen.bytes.size();
    if (!keeping && block.empty()) block.resize(kReadBlock);
    char* into = block.data();
    std::size_t room = block.size();
    if (keeping) {
      room = std::min(kReadBlock, kScreenKeptBytes - kept);
      // Within the room the file's size asked for, so the bytes never move;
      // the last byte of it finds the end (or a file that grew).
      if (screen.bytes.capacity() > kept) room = std::min(room, screen.bytes.capacity() - kept);
      screen.bytes.resize(kept + room);
      into = screen.bytes.data() + kept;
    }
    const OsResult<std::size_t> got = read(into, room);
    if (keeping) screen.bytes.resize(kept + (got.ok() ? got.value : 0));
    if (!got.ok()) {
      if (got.error == EINTR) continue;
      raise_os_error(FileOperation::Read, got.error);
    }
    if (got.value == 0) break;
    screen.size += got.value;
    if (!keeping) {
      screen.tail.append(block.data(), got.value);
      if (screen.tail.size() > 2 * kSauceLargest) screen.tail.erase(0, screen.tail.size() - kSauceLargest);
    }
  }
  if (!screen.whole()) {
    // The tail holds what came after the kept bytes; the end may reach back
    // into them.
    std::string end = screen.bytes.substr(screen.bytes.size() - std::min(screen.bytes.size(), kSauceLargest));
    end += screen.tail;
    screen.tail = end.substr(end.size() - std::min(end.size(), kSauceLargest));
  }
  return screen;
}

}  // namespace

std::optional<std::size_t> ScreenFile::first_ctrl_z() const {
  const std::size_t at = bytes.find(kCtrlZ);
  if (at == std::string::npos) return std::nullopt;
  return at;
}

std::string failure_line(std::string_view name, std::string_view why) {
  std::string line = "kelvor: ";
  // Without the cast, bytes above 127 could be negative and pass for controls.
  for (const char c : name) line += (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
  line += ": ";
  line += why;
  line += '\n';
  return line;
}

std::string_view ScreenFile::screen() const {
  return std::string_view(bytes).substr(0, first_ctrl_z().value_or(bytes.size()));
}

namespace {

// The regular file at `resolved`, read whole.
std::optional<ScreenFile> read_resolved(FileSystem& fs, const ResolvedName& resolved) {
  if (!resolved.status.ok()) {
    if (resolved.status.error == ENOENT) return std::nullopt;
    raise_os_error(FileOperation::ProbeOpen, resolved.status.error);
  }
  // A device could change just by being opened: nothing but a regular file.
  if (resolved.status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(resolved.status.value.kind));

  const OsResult<FileHandle> opened = fs.open(resolved.path, OpenRequest{FileAccess::Read, false, 0, false});
  if (!opened.ok()) {
    if (opened.error == ENOENT) return std::nullopt;
    raise_os_error(FileOperation::InputOpen, opened.error);
  }
  const OpenFile file(fs, opened.value);
  const OsResult<FileStatus> status = fs.handle_status(file.handle());
  if (!status.ok()) raise_os_error(FileOperation::InputOpen, status.error);
  if (status.value.kind != FileKind::Regular) throw RunError(refusal_of_kind(status.value.kind));

  return read_all(status.value.size > 0 ? static_cast<std::uint64_t>(status.value.size) : 0,
                  [&](char* into, std::size_t room) { return fs.read(file.handle(), into, room); });
}


}  // namespace

std::optional<ScreenFile> read_screen_file(FileSystem& fs, const std::string& name, ResolvedName* found) {
  check_name_rules(name, fs.native_names());
  ResolvedName resolved = resolve_name(fs, name, LastComponent::FoldCase);
  std::optional<ScreenFile> file = read_resolved(fs, resolved);
  if (found != nullptr) *found = std::move(resolved);
  return file;
}

std::optional<FoundBackup> find_backup(FileSystem& fs, const std::string& name, const ResolvedName& found) {
  const NativeNames native = fs.native_names();
  if (!found.status.ok() || found.status.value.kind != FileKind::Regular) return std::nullopt;
  const TargetNames names = name_target(Target{FileName{name, name}, found}, native);
  if (names.own_backup_name) return std::nullopt;
  FoundBackup backup{make_backup_name(name, native), std::nullopt, {}};
  const auto unreadable = [&backup](ErrorNumber error) {
    backup.unreadable = std::string(RunError(error).message());
    return backup;
  };
  const FoundEntry found_backup = find_backup_entry(fs, names);
  const ResolvedName entry{found_backup.path, found_backup.status};
  if (!found_backup.entry.ok() && found_backup.entry.error != ENOENT) {
    return unreadable(map_os_error(FileOperation::ProbeOpen, found_backup.entry.error));
  }
  // The screen's own file under a second name: a conversion reads the screen.
  if (entry.status.ok() && identity_of(entry.status.value) == identity_of(found.status.value)) return std::nullopt;
  const OsResult<FileStatus>& link = found_backup.entry;
  // Missing: no backup (any other failed look was said above).
  if (!link.ok()) return std::nullopt;
  if (link.value.kind == FileKind::SymbolicLink) {
    const bool followed = entry.status.ok() && entry.status.value.kind == FileKind::Regular &&
                          is_trusted_link(fs, entry.path, link.value);
    if (!followed) return backup;
  } else if (link.value.kind != FileKind::Regular) {
    return unreadable(refusal_of_kind(link.value.kind));
  }
  try {
    backup.file = read_resolved(fs, entry);
  } catch (const RunError& error) {
    backup.unreadable = std::string(error.message());
  }
  // Gone since it was looked at: no backup.
  if (!backup.file && backup.unreadable.empty()) return std::nullopt;
  return backup;
}

ScreenFile read_standard_input(Terminal& terminal) {
  return read_all(kReadBlock, [&](char* into, std::size_t room) { return terminal.read_stdin(into, room); });
}

std::optional<ScreenFile> read_named_screen(FileSystem& fs, Terminal& terminal, const std::string& name,
                                            ResolvedName* found) {
  if (name == "-") return read_standard_input(terminal);
  return read_screen_file(fs, name, found);
}

std::vector<NamedScreen> screens_named(FileSystem& fs, const std::vector<std::string>& names) {
  std::vector<NamedScreen> screens;
  for (const std::string& name : names) {
    // A plain name is listed without a look at whether it exists; read_screen_file finds that out.
    if (!program_expands(fs, FileName{name, name})) {
      screens.push_back({name});
      continue;
    }
    std::vector<FileName> matches;
    try {
      matches = expand_wildcard(fs, FileName{name, name});
    } catch (const RunError&) {
    }
    // An expansion that raised RunError also ends up here, with no matches, so one bad pattern
    // does not stop the other names.
    if (matches.empty()) screens.push_back({name, true});
    for (const FileName& match : matches) screens.push_back({match.typed});
  }
  return screens;
}

}  // namespace kelvor

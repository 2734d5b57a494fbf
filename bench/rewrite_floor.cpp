// The least a safe in-place rewrite costs: for each file named, its bytes
// are read, written to a new file beside it, and the new file renamed over
// the name, so that the name holds the old bytes or the new ones, never
// neither. Seven system calls a file (open, read, close, open of the new
// file, write, close, rename) and nothing else: no status, no lock, no
// backup, no owner, bits or attributes kept, no change to the bytes. The
// benchmarks (bench/run) time KELVOR against it.
//
// With --keep-backup, each file's old bytes are first given a second name,
// the file's name with its extension replaced by .BAK (one call more), as
// KELVOR keeps them: the least a rewrite that keeps a backup costs. With
// --read-backup, NAME.BAK is read whole first (three calls more), as a
// re-run must read the backup beside the display file it replaces: the
// least a re-run costs.
//
//   rewrite_floor [--keep-backup | --read-backup] FILE...   exit 0, or 1 at the first file that fails

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Larger than any screen the benchmarks use: one read takes a whole file.
constexpr size_t kMostBytes = 1u << 20;
char bytes[kMostBytes];
char temporary[4096];
char backup[4096];

// NAME.BAK for NAME or NAME.EXT, beside it.
bool backup_name(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(slash != nullptr ? slash : path, '.');
  const size_t stem = dot != nullptr ? static_cast<size_t>(dot - path) : strlen(path);
  return snprintf(backup, sizeof backup, "%.*s.BAK", static_cast<int>(stem), path) < static_cast<int>(sizeof backup);
}

// Every byte of NAME.BAK, read and dropped.
bool read_backup(const char* path) {
  if (!backup_name(path)) return false;
  const int kept = open(backup, O_RDONLY | O_CLOEXEC);
  if (kept < 0) return false;
  const ssize_t got = read(kept, bytes, sizeof bytes);
  close(kept);
  return got >= 0;
}

bool rewrite(const char* path, bool keep_backup, bool read_backup_too) {
  if (keep_backup && (!backup_name(path) || link(path, backup) != 0)) return false;
  if (read_backup_too && !read_backup(path)) return false;
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const ssize_t got = read(in, bytes, sizeof bytes);
  close(in);
  if (got < 0) return false;
  if (snprintf(temporary, sizeof temporary, "%s.floor-tmp", path) >= static_cast<int>(sizeof temporary)) return false;
  const int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return false;
  const bool written = write(out, bytes, static_cast<size_t>(got)) == got;
  if (close(out) != 0 || !written) {
    unlink(temporary);
    return false;
  }
  if (rename(temporary, path) != 0) {
    unlink(temporary);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool keep_backup = argc > 1 && strcmp(argv[1], "--keep-backup") == 0;
  const bool read_backup_too = argc > 1 && strcmp(argv[1], "--read-backup") == 0;
  if (keep_backup || read_backup_too) ++first;
  for (int i = first; i < argc; ++i) {
    if (!rewrite(argv[i], keep_backup, read_backup_too)) {
      perror(argv[i]);
      return 1;
    }
  }
  return 0;
}

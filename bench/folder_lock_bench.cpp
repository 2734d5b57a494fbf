// What the folder's lock adds to a run when no other run holds it: the
// folder's lookup, its open, the lock and the close.

#include <benchmark/benchmark.h>

#include "files/file_layer.h"
#include "files/folder_lock.h"
#include "files/names.h"
#include "platform/posix_file_system.h"
#include "testing/scratch_folder.h"

namespace {

void BM_FolderLockUncontended(benchmark::State& state) {
  kelvor::ScratchFolder dir;
  dir.make_folder("board");
  kelvor::PosixFileSystem fs;
  kelvor::StringStore store;
  kelvor::FileLayer files{fs, store, {}};
  const kelvor::FileName target{"", dir / "board/MENU.ANS"};
  for (auto _ : state) {
    kelvor::check_name_rules(kelvor::lookup_text(target), fs.native_names());
    kelvor::FolderLock lock = kelvor::lock_folder_at(files, kelvor::folder_to_lock(files, target));
    benchmark::DoNotOptimize(lock.held());
  }
}
BENCHMARK(BM_FolderLockUncontended)->Unit(benchmark::kMicrosecond);

}  // namespace

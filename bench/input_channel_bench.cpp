// The input channel's per-byte cost over a file on disk, taken a view at a
// time, as the body scan takes it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "files/opening.h"
#include "files/file_layer.h"
#include "platform/posix_file_system.h"
#include "testing/scratch_folder.h"

namespace {

// A file without a byte 26, so every byte is handed out.
void write_screen(const kelvor::ScratchFolder& dir, std::int64_t bytes) {
  std::string content(static_cast<std::size_t>(bytes), '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(i * 131 % 256);
    content[i] = static_cast<char>(b == 26 ? 27 : b);
  }
  dir.write("SCREEN.BAK", content);
}

void count_per_byte(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_InputChannelViews(benchmark::State& state) {
  kelvor::ScratchFolder dir;
  write_screen(dir, state.range(0));
  kelvor::PosixFileSystem fs;
  kelvor::StringStore store;
  kelvor::FileLayer files{fs, store, {}};
  for (auto _ : state) {
    kelvor::InputChannel& in = kelvor::open_input_file(files, dir / "SCREEN.BAK");
    std::size_t seen = 0;
    for (std::string_view view; !(view = in.buffered()).empty();) {
      benchmark::DoNotOptimize(view.data());
      seen += view.size();
      in.consume(view.size());
    }
    benchmark::DoNotOptimize(seen);
    in.close();
  }
  count_per_byte(state);
}
BENCHMARK(BM_InputChannelViews)->Arg(25000)->Arg(1 << 20);

}  // namespace

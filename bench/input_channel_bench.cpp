// The input channel's per-byte cost as the body scan sees it: one end test
// and one read per byte, over a file on disk.

#include <benchmark/benchmark.h>

#include "files/opening.h"
#include "files/file_layer.h"
#include "platform/posix_file_system.h"
#include "testing/scratch_folder.h"

namespace {

void BM_InputChannelBytes(benchmark::State& state) {
  kelvor::ScratchFolder dir;
  std::string content(static_cast<std::size_t>(state.range(0)), '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(i * 131 % 256);
    content[i] = static_cast<char>(b == 26 ? 27 : b);
  }
  dir.write("SCREEN.BAK", content);
  kelvor::PosixFileSystem fs;
  kelvor::StringStore store;
  kelvor::FileLayer files{fs, store, {}};
  for (auto _ : state) {
    kelvor::InputChannel& in = kelvor::open_input_file(files, dir / "SCREEN.BAK");
    unsigned sum = 0;
    while (!in.at_end()) sum += in.read_byte();
    benchmark::DoNotOptimize(sum);
    in.close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InputChannelBytes)->Arg(25000)->Arg(1 << 20);

}  // namespace

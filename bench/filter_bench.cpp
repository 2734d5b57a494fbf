// The whole filter on one screen file: scan, trim and write, into a sink that
// throws the bytes away. The figure that matters is the cost per input byte,
// which must stay flat as the screen grows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "filter/body_scan.h"
#include "filter/framing.h"
#include "testing/memory_input.h"

namespace kelvor {
namespace {

class DiscardingSink : public ByteSink {
 public:
  void write_bytes(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    written += bytes.size();
  }
  std::size_t written = 0;
};

// A screen such as a drawing program saves: colour changes, runs of text and
// block characters, the odd blank stepped back over, CR LF every 80 columns
// or so, framing from an earlier run, and a byte 26 at the very end.
std::string make_screen(std::size_t bytes) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  std::string s = "\x03\x1b[0m\x0c\x02";
  std::size_t column = 0;
  while (s.size() + 1 < bytes) {
    switch (next(8)) {
      case 0:
        s += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + "m";
        break;
      case 1:
        s += " \x1b[D";
        break;
      case 2:
        s.append(1 + next(6), static_cast<char>(0xB0 + next(4)));
        column += 3;
        break;
      default:
        for (std::uint32_t n = 2 + next(8); n > 0; --n) s.push_back(static_cast<char>('a' + next(26)));
        s.push_back(' ');
        column += 8;
    }
    if (column >= 80) {
      s += "\r\n";
      column = 0;
    }
  }
  s.resize(bytes - 1);
  s.push_back('\x1a');
  return s;
}

void BM_FilterScreen(benchmark::State& state) {
  const std::string screen = make_screen(static_cast<std::size_t>(state.range(0)));
  const SwitchSet switches = switch_set({Switch::AbortOff, Switch::Beep, Switch::Pause});
  for (auto _ : state) {
    // The store as the run has it: both channels open, a few short texts.
    StringStore store;
    store.take(2 * StringStore::kChannelCost + 100, ErrorNumber::OutOfStringSpace);
    // Blocks as the input channel reads them.
    MemoryInput in(screen, 4096);
    BodyBuffer body = scan_body(in, store);
    trim_body(body);
    DiscardingSink sink;
    write_framed(sink, switches, body);
    benchmark::DoNotOptimize(sink.written);
  }
  const auto total = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(screen.size());
  state.SetBytesProcessed(total);
  // Time per input byte: shown in ns by the console report, in seconds in JSON.
  state.counters["time_per_byte"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FilterScreen)->Arg(1024)->Arg(8 * 1024)->Arg(24 * 1024);

}  // namespace
}  // namespace kelvor

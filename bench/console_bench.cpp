// Bytes a complete run's screens send to the terminal on the display route,
// and the time the console takes to make them. Budget: 8 KB per run.

#include <benchmark/benchmark.h>

#include "console/console.h"
#include "console/screens.h"
#include "testing/recording_terminal.h"

namespace {

using namespace kelvor;

constexpr std::size_t kBudget = 8 * 1024;

std::size_t complete_run_bytes(int rows, int columns, bool truecolor) {
  RecordingTerminal terminal;
  terminal.terminal_size = TerminalSize{rows, columns};
  if (truecolor) terminal.variables["COLORTERM"] = "truecolor";
  Console console(terminal);
  clear_screen(console);
  show_banner(console);
  show_opening_input(console, "SCREEN.BAK");
  show_opening_output(console, "SCREEN.ANS");
  show_filtering(console);
  show_closing_file(console, "SCREEN.BAK");
  show_closing_file(console, "SCREEN.ANS");
  show_done(console);
  restore_console(console);
  return terminal.stdout_bytes.size();
}

// Arguments: rows, columns, 24-bit colour.
void BM_CompleteRunOnDisplay(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const bool truecolor = state.range(2) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = complete_run_bytes(rows, columns, truecolor);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
  state.counters["budget"] = static_cast<double>(kBudget);
  if (bytes > kBudget) state.SkipWithError("the complete run sends more than 8 KB to the terminal");
}
BENCHMARK(BM_CompleteRunOnDisplay)
    ->ArgNames({"rows", "cols", "truecolor"})
    ->Args({25, 80, 0})
    ->Args({25, 80, 1})
    ->Args({30, 100, 0})
    ->Args({20, 60, 0})
    ->Args({20, 80, 0})
    ->Args({10, 40, 0});

void BM_UsageOnDisplay(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    RecordingTerminal terminal;
    Console console(terminal);
    clear_screen(console);
    show_usage(console);
    restore_console(console);
    bytes = terminal.stdout_bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UsageOnDisplay);

}  // namespace

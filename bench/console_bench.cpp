// Bytes a complete run's screens send to the terminal on the display route,
// and the time the console takes to make them. Budget: 8 KB per run at any
// size, and at 80x25 no more than the 2,094 bytes a run sent before the
// clear reached the whole terminal. On the standard-output route: the number
// of writes, one per screen operation.

#include <benchmark/benchmark.h>

#include "console/console.h"
#include "console/screens.h"
#include "testing/recording_terminal.h"

namespace {

using namespace kelvor;

constexpr std::size_t kBudget = 8 * 1024;
constexpr std::size_t kBudget80x25 = 2094;

void complete_run(RecordingTerminal& terminal) {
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
}

// Colour: 0 the 16 colours, 1 24-bit, 2 none (NO_COLOR).
std::size_t complete_run_bytes(int rows, int columns, int colour) {
  RecordingTerminal terminal;
  terminal.terminal_size = TerminalSize{rows, columns};
  if (colour == 1) terminal.variables.emplace("COLORTERM", "truecolor");
  if (colour == 2) terminal.variables.emplace("NO_COLOR", "1");
  complete_run(terminal);
  return terminal.stdout_bytes.size();
}

// Arguments: rows, columns, colour.
void BM_CompleteRunOnDisplay(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const int colour = static_cast<int>(state.range(2));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = complete_run_bytes(rows, columns, colour);
    benchmark::DoNotOptimize(bytes);
  }
  const std::size_t budget = rows == 25 && columns == 80 && colour == 0 ? kBudget80x25 : kBudget;
  state.counters["bytes_sent"] = static_cast<double>(bytes);
  state.counters["budget"] = static_cast<double>(budget);
  if (bytes > budget) state.SkipWithError("the complete run sends more to the terminal than its budget");
}
BENCHMARK(BM_CompleteRunOnDisplay)
    ->ArgNames({"rows", "cols", "colour"})
    ->Args({25, 80, 0})
    ->Args({25, 80, 1})
    ->Args({25, 80, 2})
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

void BM_CompleteRunTranscript(benchmark::State& state) {
  int writes = 0;
  for (auto _ : state) {
    RecordingTerminal terminal;
    terminal.stdout_tty = false;
    writes = 0;
    terminal.on_stdout = [&writes](std::string_view) { ++writes; };
    complete_run(terminal);
    benchmark::DoNotOptimize(writes);
  }
  state.counters["writes"] = writes;
}
BENCHMARK(BM_CompleteRunTranscript);

}  // namespace

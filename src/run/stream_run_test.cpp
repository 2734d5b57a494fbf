// kelvor - : standard input to standard output, and nothing else.

#include "run/stream_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "base/string_store.h"
#include "platform/posix_file_system.h"
#include "run/run.h"
#include "testing/faulty_file_system.h"
#include "testing/fake_process.h"
#include "testing/recording_terminal.h"

namespace kelvor {
namespace {

using ::testing::HasSubstr;

struct Streams : ::testing::Test {
  PosixFileSystem real;
  FaultyFileSystem fs{real};
  RecordingTerminal terminal;
  FakeProcess process{{}};

  void SetUp() override {
    terminal.stdin_tty = false;
    terminal.stdout_tty = false;
  }
  int run(std::vector<std::string> arguments) {
    FakeProcess given(std::move(arguments));
    Platform platform{fs, terminal, given};
    const int status = run_conversion(platform);
    process.events = given.events;
    return status;
  }
};

// The display file, and nothing else: no console text, no file looked at,
// no lock, no signal or terminal held.
TEST_F(Streams, TheDisplayFileOfStandardInputOnStandardOutput) {
  terminal.stdin_bytes = "\x1b[1mart \x1b[D\r\n\x1a" "SAUCE00";
  terminal.stdin_block = 3;  // a pipe hands over what it has
  EXPECT_EQ(run({"-", "/G"}), 0);
  EXPECT_EQ(terminal.stdout_data, "\x1b[0m\x0c\x02\x07\x1b[1mart");
  EXPECT_EQ(terminal.stdout_bytes, "");
  EXPECT_EQ(terminal.stderr_bytes, "");
  EXPECT_EQ(fs.total_calls(), 0);
  EXPECT_EQ(process.events, "");
  EXPECT_EQ(terminal.takes, 0);
  // Nothing past the first Ctrl-Z is read.
  EXPECT_LT(terminal.stdin_read, terminal.stdin_bytes.size());
}

TEST_F(Streams, TheSwitchesAndMendedLineEnds) {
  terminal.stdin_bytes = "one\ntwo\n\n";
  EXPECT_EQ(run({"/C", "--crlf", "/M", "-"}), 0);
  EXPECT_EQ(terminal.stdout_data, "\x02" "one\r\ntwo\r\n\r\n\x13\x10");
}

// What cannot be converted is one line on standard error, and then nothing
// at all has reached standard output.
TEST_F(Streams, FailuresAreOneLineAndNoOutput) {
  struct Case {
    const char* label;
    std::string input;
    OsError read_error = 0;
    std::size_t room = std::string::npos;
    const char* line;
  };
  const Case cases[] = {
      {"empty", "", 0, std::string::npos, "kelvor: -: standard input is empty: no screen to convert\n"},
      // As large a screen as a file of that size, refused as that file is.
      {"too_large", std::string(9u << 20, 'x'), 0, std::string::npos,
       "kelvor: -: Out of string space (at reading the screen); the screen is too large (over about 8 MB once "
       "filtered)\n"},
      {"read_error", "part of a screen", EIO, std::string::npos, "kelvor: -: Device I/O error (at reading the screen)\n"},
      {"output_full", "a screen", 0, 0,
       "kelvor: -: standard output: Disk full (the display file is incomplete)\n"},
  };
  for (const Case& c : cases) {
    RecordingTerminal fresh;
    fresh.stdin_tty = false;
    fresh.stdout_tty = false;
    fresh.stdin_bytes = c.input;
    fresh.stdin_error = c.read_error;
    fresh.stdout_data_room = c.room;
    terminal = fresh;
    EXPECT_EQ(run({"-"}), 1) << c.label;
    EXPECT_EQ(terminal.stderr_bytes, c.line) << c.label;
    EXPECT_EQ(terminal.stdout_data, "") << c.label;
    EXPECT_EQ(terminal.stdout_bytes, "") << c.label;
  }
  EXPECT_EQ(fs.total_calls(), 0);
}

// The limit is a file's: the store holds the command line and two
// channels' charge beside the body, which grows while two copies fit.
TEST_F(Streams, AScreenAsLargeAsAFileMayBeConverts) {
  const std::size_t free = StringStore::kDefaultCapacity - 1 - 2 * StringStore::kChannelCost;
  const std::size_t longest = (free + 1) / 2;
  terminal.stdin_bytes = std::string(longest, 'x');
  EXPECT_EQ(run({"-"}), 0);
  EXPECT_EQ(terminal.stdout_data.size(), longest + 6);
  RecordingTerminal larger;
  larger.stdout_tty = false;
  larger.stdin_bytes = std::string(longest + 1, 'x');
  terminal = larger;
  EXPECT_EQ(run({"-"}), 1);
  EXPECT_EQ(terminal.stdout_data, "");
}

// --check - and --view - read standard input as a file.
TEST_F(Streams, TheCheckAndTheViewReadStandardInput) {
  terminal.stdin_bytes = "art\r\n";
  EXPECT_EQ(run({"--check", "-"}), 0);
  EXPECT_THAT(terminal.stdout_bytes, HasSubstr("-: 5 bytes; 9 once converted without switches"));
  RecordingTerminal viewing;
  viewing.stdout_tty = false;
  viewing.stdin_tty = false;
  viewing.stdin_bytes = "PICTURE";
  terminal = viewing;
  EXPECT_EQ(run({"--view", "-"}), 0);
  EXPECT_THAT(terminal.stdout_bytes, HasSubstr("PICTURE"));
  EXPECT_EQ(fs.total_calls(), 0);
}

}  // namespace
}  // namespace kelvor

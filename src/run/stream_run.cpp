/*
 * Converts one screen held in memory: scan_screen pulls blocks through StandardInput into a body,
 * which is trimmed and then framed into StandardOutput. The output object is made only once the
 * scan has succeeded, so a read error or a screen too large for the store leaves standard output
 * untouched. Read failures travel as exceptions, while write failures are remembered and asked for
 * after the last flush.
 */
#include "run/stream_run.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/byte_sink.h"
#include "base/run_error.h"
#include "base/string_store.h"
#include "files/error_map.h"
#include "filter/body_scan.h"
#include "filter/framing.h"
#include "platform/terminal.h"
#include "run/fatal_report.h"

namespace kelvor {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr char kCtrlZ = '\x1a';

// Standard input as the scan reads it: blocks up to the first Ctrl-Z, which
// ends it; nothing past it is read.
class StandardInput {
 public:
  explicit StandardInput(Terminal& terminal)
      : terminal_(terminal), buffer_(std::make_unique_for_overwrite<char[]>(kBlock)) {}

  // An empty view means the end of the input, since a refill is tried whenever the block is used
  // up. The view points into buffer_, so the next refill overwrites what it shows.
  std::string_view buffered() {
    if (next_ == filled_ && !ended_) refill();
    return {buffer_.get() + next_, filled_ - next_};
  }
  // Clamped to what is left: with 3 bytes unread, consume(5) moves on by 3, so next_ never passes
  // filled_ and the subtraction cannot wrap.
  void consume(std::size_t n) { next_ += n < filled_ - next_ ? n : filled_ - next_; }

  // Whether the input held no byte at all.
  bool held_nothing() const { return read_ == 0; }

 private:
  void refill() {
    OsResult<std::size_t> got{};
    // A read interrupted by a signal took nothing, so it is simply asked again.
    do {
      got = terminal_.read_stdin(buffer_.get(), kBlock);
    } while (!got.ok() && got.error == EINTR);
    if (!got.ok()) raise_os_error(FileOperation::Read, got.error);
    // Counted before the cut at Ctrl-Z, so a lone Ctrl-Z is not empty input: read_ becomes 1 while
    // filled_ stays 0.
    read_ += got.value;
    next_ = 0;
    const void* stop = std::memchr(buffer_.get(), kCtrlZ, got.value);
    // For "ab", Ctrl-Z, "cd" filled_ is 2, and the bytes behind the mark are dropped with the
    // block.
    filled_ = stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.get()) : got.value;
    ended_ = got.value == 0 || stop != nullptr;
  }

  Terminal& terminal_;
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::size_t read_ = 0;
  bool ended_ = false;
};

// The display file, collected and written in blocks; the first failure is
// kept, and nothing is written after it.
class StandardOutput : public ByteSink {
 public:
  explicit StandardOutput(Terminal& terminal) : terminal_(terminal) { held_.reserve(kBlock); }

  void write_bytes(std::string_view bytes) override {
    if (bytes.size() >= kBlock) {
      // Held bytes go out first, or the large piece would overtake them.
      flush();
      send(bytes);
      return;
    }
    held_.append(bytes);
    if (held_.size() >= kBlock) flush();
  }
  void flush() {
    send(held_);
    held_.clear();
  }
  OsError error() const { return error_; }

 private:
  void send(std::string_view bytes) {
    // Later bytes are dropped silently after a failure, so the caller must ask error() once it is
    // done.
    if (error_ == 0 && !bytes.empty()) error_ = terminal_.write_stdout_data(bytes);
  }

  Terminal& terminal_;
  std::string held_;
  OsError error_ = 0;
};

std::string failure(std::string_view what) { return "kelvor: -: " + std::string(what) + "\n"; }

}  // namespace

int convert_standard_streams(Terminal& terminal, const CommandLine& line) {
  RunStep step = RunStep::BodyScan;
  try {
    // The store is charged as a run on a file is, so the same screens fit.
    StringStore store;
    store.take(screen_command_text(line, line.names.front()).size(), ErrorNumber::OutOfStringSpace);
    store.take(2 * StringStore::kChannelCost, ErrorNumber::OutOfMemory);
    StandardInput input(terminal);
    BodyBuffer body = scan_screen(input, store, line.switches);
    // Only known after the scan, which does the reading, and tested before framing, which would
    // write bytes even for an empty body.
    if (input.held_nothing()) {
      terminal.write_stderr(failure("standard input is empty: no screen to convert"));
      return 1;
    }
    step = RunStep::WritingDisplayFile;
    trim_body(body);
    StandardOutput output(terminal);
    write_framed(output, line.switches, body);
    // A screen smaller than a block is still held here; without this it would never be sent, and
    // error() would miss its failure.
    output.flush();
    if (output.error() != 0) {
      terminal.write_stderr(failure("standard output: " + std::string(message_text(map_os_error(
                                        FileOperation::Write, output.error()))) +
                                    " (the display file is incomplete)"));
      return 1;
    }
    return 0;
  } catch (const RunError& error) {
    std::string text = std::string(error.message()) + " (at " + std::string(step_words(step)) + ")";
    if (error.number() == ErrorNumber::OutOfStringSpace) {
      text += "; the screen is too large (over about 8 MB once filtered)";
    }
    terminal.write_stderr(failure(text));
  } catch (const std::bad_alloc&) {
    terminal.write_stderr(failure("Out of memory"));
  }
  return 1;
}

}  // namespace kelvor

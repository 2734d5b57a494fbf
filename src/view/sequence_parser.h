#pragma once

// Splits a stream of terminal bytes into what a terminal acts on: single
// bytes (text and C0 controls) and ESC [ control sequences with their
// numeric parameters. Other escape sequences (ESC followed by anything but
// [, with any intermediate bytes) are consumed whole and only reported. A
// control sequence broken off by a control byte or a byte above 126 yields
// nothing, and that byte is handed on as it stands. One byte at a time, so
// a sequence may be split across reads; no memory grows with the input.

#include <array>
#include <cstdint>

namespace kelvor {

struct ControlSequence {
  static constexpr int kMaxParams = 16;
  // Larger counts are all the same to any screen.
  static constexpr int kLargestParam = 99'999;

  std::uint8_t final_byte = 0;
  // '<', '=', '>' or '?' right after the [, else 0.
  char marker = 0;
  // Intermediate bytes (0x20-0x2F), or a marker byte after the first.
  bool unusual = false;
  // Parameters as given; an empty one is 0. Beyond kMaxParams they are
  // dropped.
  std::array<int, kMaxParams> params{};
  int count = 0;

  // The parameter at `index`, or `fallback` when it is missing or 0.
  int param(int index, int fallback) const {
    if (index >= count) return fallback;
    return params[static_cast<std::size_t>(index)] == 0 ? fallback : params[static_cast<std::size_t>(index)];
  }
};

class SequenceParser {
 public:
  enum class Event {
    None,      // the byte belongs to an escape sequence that goes on
    Dropped,   // the byte ended an escape sequence other than ESC [
    Byte,      // the byte stands alone: text or a control to act on
    Sequence,  // the byte ended the control sequence in sequence()
  };

  Event take(std::uint8_t byte);
  const ControlSequence& sequence() const { return sequence_; }
  // The last Byte broke off a control sequence.
  bool broke_off() const { return broke_off_; }
  // Inside an escape or control sequence.
  bool in_sequence() const { return state_ != State::Ground; }
  // Inside an ESC [ control sequence.
  bool in_control_sequence() const { return state_ == State::Sequence; }

 private:
  enum class State { Ground, Escape, Sequence };
  State state_ = State::Ground;
  ControlSequence sequence_;
  bool broke_off_ = false;
};

}  // namespace kelvor

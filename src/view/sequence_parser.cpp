#include "view/sequence_parser.h"

#include <algorithm>

namespace kelvor {

namespace {
constexpr std::uint8_t kEscape = 27;
}  // namespace

SequenceParser::Event SequenceParser::take(std::uint8_t byte) {
  broke_off_ = false;
  switch (state_) {
    case State::Ground:
      if (byte != kEscape) return Event::Byte;
      state_ = State::Escape;
      return Event::None;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Sequence;
        sequence_ = ControlSequence{};
        return Event::None;
      }
      // A second ESC drops the first and may still start a sequence;
      // intermediate bytes (ESC ( B) run on to the final byte.
      if (byte == kEscape) return Event::Dropped;
      if (byte >= 0x20 && byte <= 0x2F) return Event::None;
      state_ = State::Ground;
      if (byte >= 0x30 && byte < 0x7F) return Event::Dropped;
      broke_off_ = true;
      return Event::Byte;
    case State::Sequence:
      break;
  }
  ControlSequence& s = sequence_;
  // An ESC breaks the sequence off and starts the next one, so a broken
  // sequence never turns the one after it into text.
  if (byte == kEscape) {
    state_ = State::Escape;
    return Event::Dropped;
  }
  if (byte >= '0' && byte <= '9') {
    if (s.count == 0) s.count = 1;
    if (s.count <= ControlSequence::kMaxParams) {
      int& value = s.params[static_cast<std::size_t>(s.count - 1)];
      value = std::min(value * 10 + (byte - '0'), ControlSequence::kLargestParam);
    }
    return Event::None;
  }
  if (byte == ';') {
    if (s.count == 0) s.count = 1;
    if (s.count <= ControlSequence::kMaxParams) ++s.count;
    return Event::None;
  }
  if (byte >= 0x3C && byte <= 0x3F) {
    if (s.count == 0 && s.marker == 0 && !s.unusual) {
      s.marker = static_cast<char>(byte);
    } else {
      s.unusual = true;
    }
    return Event::None;
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    s.unusual = true;
    return Event::None;
  }
  state_ = State::Ground;
  if (byte >= 0x40 && byte <= 0x7E) {
    s.count = std::min(s.count, ControlSequence::kMaxParams);
    s.final_byte = byte;
    return Event::Sequence;
  }
  broke_off_ = true;
  return Event::Byte;
}

}  // namespace kelvor

#include "view/sequence_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kelvor {
namespace {

// What the parser makes of some bytes: "b<byte>" for a byte on its own
// ("x<byte>" when it broke a sequence off), "d" for a dropped escape
// sequence, "s<marker><final>(params)" for a control sequence, in order.
std::string events(std::string_view bytes) {
  SequenceParser parser;
  std::string out;
  for (const char c : bytes) {
    switch (parser.take(static_cast<std::uint8_t>(c))) {
      case SequenceParser::Event::None: break;
      case SequenceParser::Event::Dropped: out += "d "; break;
      case SequenceParser::Event::Byte:
        out += parser.broke_off() ? 'x' : 'b';
        out += c;
        out += ' ';
        break;
      case SequenceParser::Event::Sequence: {
        const ControlSequence& s = parser.sequence();
        out += 's';
        if (s.marker != 0) out += s.marker;
        if (s.unusual) out += '!';
        out += static_cast<char>(s.final_byte);
        out += '(';
        for (int i = 0; i < s.count; ++i) {
          if (i > 0) out += ',';
          out += std::to_string(s.params[static_cast<std::size_t>(i)]);
        }
        out += ") ";
        break;
      }
    }
  }
  return out;
}

TEST(SequenceParser, BytesAndSequences) {
  const struct {
    const char* bytes;
    const char* events;
  } cases[] = {
      {"A\r", "bA b\r "},
      {"\x1b[m", "sm() "},
      {"\x1b[1;31m", "sm(1,31) "},
      {"\x1b[;5H", "sH(0,5) "},
      {"\x1b[?7;25h", "s?h(7,25) "},
      {"\x1b[1?h\x1b[2 q", "s!h(1) s!q(2) "},
      {"\x1b[99999999999C", "sC(99999) "},
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m", "sm(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16) "},
      {"\x1b(BX\x1b" "7Y\x1b\x1b[A", "d bX d bY d sA() "},
      {"\x1b[12\rZ", "x\r bZ "},
      {"ab\x1b[\x1b[31mX", "ba bb d sm(31) bX "},
      {"\x1b\n", "x\n "},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.bytes), c.events) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace kelvor

#include "filter/framing.h"

#include <string>

#include <cstddef>

namespace kelvor {

namespace {

bool ends_with(const BodyBuffer& body, std::string_view code) {
  return body.size() >= code.size() && std::string_view(body).substr(body.size() - code.size()) == code;
}

// Whether the body, less the `from` bytes already stripped off its front,
// begins with the code.
bool begins_with_at(std::string_view body, std::size_t from, std::string_view code) {
  return body.size() - from >= code.size() && body.substr(from, code.size()) == code;
}

}  // namespace

std::string frame_part(FramePlace place, const SwitchSet& switches) {
  std::string part;
  for (const FrameCode& code : kFrame) {
    if (code.place == place && is_written(code, switches)) part += code.bytes;
  }
  return part;
}

void trim_body(BodyBuffer& body) {
  if (ends_with(body, PauseTail.substr(2))) body.resize(body.size() - 2);
  if (ends_with(body, PauseTail.substr(0, 2))) body.resize(body.size() - 2);

  // The header strips are counted first and cut in one move, so a long body
  // is shifted once rather than once per code.
  body.erase(0, framing_head_length(body));
}

std::size_t framing_head_length(std::string_view body) {
  std::size_t front = 0;
  for (const FrameCode& code : kFrame) {
    if (code.place == FramePlace::Head && begins_with_at(body, front, code.bytes)) front += code.bytes.size();
  }
  return front;
}

void write_framed(ByteSink& out, const SwitchSet& switches, const BodyBuffer& body) {
  for (const FrameCode& code : kFrame) {
    if (code.place == FramePlace::Head && is_written(code, switches)) out.write_bytes(code.bytes);
  }
  if (!body.empty()) out.write_bytes(body);
  for (const FrameCode& code : kFrame) {
    if (code.place == FramePlace::Tail && is_written(code, switches)) out.write_bytes(code.bytes);
  }
}

namespace {

// The whole text as a scan input, ending at its first Ctrl-Z.
struct TextInput {
  std::string_view rest;
  std::string_view buffered() const { return rest.substr(0, rest.find('\x1a')); }
  void consume(std::size_t n) { rest.remove_prefix(n < rest.size() ? n : rest.size()); }
};

// The switches of a set that act on the screen itself.
SwitchSet screen_switches_of(const SwitchSet& switches) {
  SwitchSet kept;
  for (const SwitchRow& row : kSwitches) {
    if (row.acts == SwitchActs::OnScreen && switches.has(row.which)) kept.set(row.which);
  }
  return kept;
}

}  // namespace

BodyBuffer screen_of_file(std::string_view file, const SwitchSet& switches) {
  return scan_screen_of_file(file, switches).screen;
}

ScannedScreen scan_screen_of_file(std::string_view file, const SwitchSet& switches) {
  // Room for the whole body: this compares files, it converts none. A
  // mended screen holds at most twice the bytes.
  StringStore roomy(4 * file.size() + 2);
  TextInput in{file};
  ScannedScreen scanned;
  std::string_view read = file.substr(0, file.find('\x1a'));
  scanned.read = read.size();
  if (switches.has(Switch::MendLineEnds)) {
    // The scan reads the mended bytes: each bare LF one more.
    for (std::size_t at = 0; (at = read.find('\n', at)) != std::string_view::npos; ++at) {
      if (at == 0 || read[at - 1] != '\r') ++scanned.read;
    }
  }
  scanned.screen = scan_screen(in, roomy, switches);
  scanned.scanned = scanned.screen.size();
  trim_body(scanned.screen);
  return scanned;
}

bool is_display_file_of(std::string_view file, std::string_view original, const BodyBuffer* plain_screen) {
  // The screens the original gives, one for each set of the switches that
  // act on the screen, each made once, and only where the switches change
  // the original at all (--crlf, where it has an LF without a CR before it).
  const std::string_view read = original.substr(0, original.find('\x1a'));
  bool bare_lf = false;
  for (std::size_t at = 0; !bare_lf && (at = read.find('\n', at)) != std::string_view::npos; ++at) {
    bare_lf = at == 0 || read[at - 1] != '\r';
  }
  BodyBuffer made[kSwitchSets];
  const BodyBuffer* screens[kSwitchSets] = {};
  screens[0] = plain_screen;
  for (unsigned bits = 0; bits < kSwitchSets; ++bits) {
    const SwitchSet switches{bits};
    unsigned screen_bits = screen_switches_of(switches).bits;
    if (!bare_lf) screen_bits = 0;
    if (screens[screen_bits] == nullptr) {
      made[screen_bits] = screen_of_file(original, SwitchSet{screen_bits});
      screens[screen_bits] = &made[screen_bits];
    }
    const std::string_view screen = *screens[screen_bits];
    const std::string head = frame_part(FramePlace::Head, switches);
    const std::string tail = frame_part(FramePlace::Tail, switches);
    if (file.size() != head.size() + screen.size() + tail.size()) continue;
    if (file.substr(0, head.size()) == head && file.substr(head.size(), screen.size()) == screen &&
        file.substr(head.size() + screen.size()) == tail) {
      return true;
    }
  }
  return false;
}

bool begins_as_display_file(std::string_view file) {
  for (const FrameCode& code : kFrame) {
    if (code.place != FramePlace::Head) continue;
    if (!code.decided_by) return file.substr(0, code.bytes.size()) == code.bytes;
    if (file.substr(0, code.bytes.size()) == code.bytes) file.remove_prefix(code.bytes.size());
  }
  return false;
}

}  // namespace kelvor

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

void trim_body(BodyBuffer& body) {
  if (ends_with(body, PauseTail.substr(2))) body.resize(body.size() - 2);
  if (ends_with(body, PauseTail.substr(0, 2))) body.resize(body.size() - 2);

  // The header strips are counted first and cut in one move, so a long body
  // is shifted once rather than once per code.
  body.erase(0, framing_head_length(body));
}

std::size_t framing_head_length(std::string_view body) {
  std::size_t front = 0;
  for (std::string_view code : {AbortOffCode, ClearCode, CtrlBCode, BeepCode}) {
    if (begins_with_at(body, front, code)) front += code.size();
  }
  return front;
}

void write_framed(ByteSink& out, const SwitchSet& switches, const BodyBuffer& body) {
  if (switches.abort_off) out.write_bytes(AbortOffCode);
  if (!switches.no_clear) out.write_bytes(ClearCode);
  out.write_bytes(CtrlBCode);
  if (switches.beep) out.write_bytes(BeepCode);
  if (!body.empty()) out.write_bytes(body);
  if (switches.pause) out.write_bytes(PauseTail);
}

namespace {

// The whole text as a scan input, ending at its first Ctrl-Z.
struct TextInput {
  std::string_view rest;
  std::string_view buffered() const { return rest.substr(0, rest.find('\x1a')); }
  void consume(std::size_t n) { rest.remove_prefix(n < rest.size() ? n : rest.size()); }
};

}  // namespace

BodyBuffer screen_of_file(std::string_view file) { return scan_screen_of_file(file).screen; }

ScannedScreen scan_screen_of_file(std::string_view file) {
  // Room for the whole body: this compares files, it converts none.
  StringStore roomy(2 * file.size() + 2);
  TextInput in{file};
  ScannedScreen scanned;
  scanned.read = file.find('\x1a');
  if (scanned.read == std::string_view::npos) scanned.read = file.size();
  scanned.screen = scan_body(in, roomy);
  scanned.scanned = scanned.screen.size();
  trim_body(scanned.screen);
  return scanned;
}

bool is_display_file_of(std::string_view file, std::string_view screen) {
  for (int set = 0; set < 16; ++set) {
    const SwitchSet switches{(set & 1) != 0, (set & 2) != 0, (set & 4) != 0, (set & 8) != 0};
    std::string head;
    if (switches.abort_off) head += AbortOffCode;
    if (!switches.no_clear) head += ClearCode;
    head += CtrlBCode;
    if (switches.beep) head += BeepCode;
    const std::string_view tail = switches.pause ? PauseTail : std::string_view();
    if (file.size() != head.size() + screen.size() + tail.size()) continue;
    if (file.substr(0, head.size()) == head && file.substr(head.size(), screen.size()) == screen &&
        file.substr(head.size() + screen.size()) == tail) {
      return true;
    }
  }
  return false;
}

bool begins_as_display_file(std::string_view file) {
  if (file.substr(0, AbortOffCode.size()) == AbortOffCode) file.remove_prefix(AbortOffCode.size());
  if (file.substr(0, ClearCode.size()) == ClearCode) file.remove_prefix(ClearCode.size());
  return file.substr(0, CtrlBCode.size()) == CtrlBCode;
}

}  // namespace kelvor

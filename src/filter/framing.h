#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "filter/body_scan.h"
#include "base/byte_sink.h"

namespace kelvor {

// The board's control codes that frame a display file.
inline constexpr std::string_view AbortOffCode{"\x03", 1};
inline constexpr std::string_view ClearCode{"\x1b[0m\x0c", 5};
inline constexpr std::string_view CtrlBCode{"\x02", 1};
inline constexpr std::string_view BeepCode{"\x07", 1};
inline constexpr std::string_view PauseTail{"\r\n\x13\x10", 4};

// The switches: what a command line may ask of a display file. Each has one
// row in kSwitches, in the order of this list.
enum class Switch { AbortOff, NoClear, Beep, Pause, MendLineEnds };

// What a switch acts on: the codes around the screen, or the screen itself
// before it is filtered.
enum class SwitchActs { OnFrame, OnScreen };

struct SwitchRow {
  Switch which;
  // As typed and as the help shows it: a slash and a letter, or a word
  // that begins with "--".
  std::string_view word;
  SwitchActs acts;
  std::string_view help;  // the help's line, at most 58 columns
};

// The one table of switches: the command line, the help, the framing and the
// re-run's knowledge of display files read it. A new switch is one row here
// (and, when it writes a code, one row of kFrame).
inline constexpr SwitchRow kSwitches[] = {
    {Switch::AbortOff, "/A", SwitchActs::OnFrame, "callers cannot abort the screen with the spacebar"},
    {Switch::NoClear, "/C", SwitchActs::OnFrame, "no clear screen at the start of the display file"},
    {Switch::Beep, "/G", SwitchActs::OnFrame, "a beep at the start of the display file"},
    {Switch::Pause, "/M", SwitchActs::OnFrame, "a pause at the end of the display file"},
    {Switch::MendLineEnds, "--crlf", SwitchActs::OnScreen, "first each LF without a CR before it becomes CR LF"},
};
inline constexpr std::size_t kSwitchCount = std::size(kSwitches);

constexpr bool switches_in_order() {
  for (std::size_t i = 0; i < kSwitchCount; ++i) {
    if (static_cast<std::size_t>(kSwitches[i].which) != i) return false;
  }
  return true;
}
static_assert(switches_in_order(), "kSwitches holds one row per Switch, in the order of the enum");

// The switches a command line gave: a bit per row of kSwitches.
struct SwitchSet {
  unsigned bits = 0;

  constexpr bool has(Switch s) const { return ((bits >> static_cast<unsigned>(s)) & 1u) != 0; }
  constexpr SwitchSet& set(Switch s) {
    bits |= 1u << static_cast<unsigned>(s);
    return *this;
  }
  bool operator==(const SwitchSet&) const = default;
};

constexpr SwitchSet switch_set(std::initializer_list<Switch> given) {
  SwitchSet set;
  for (Switch s : given) set.set(s);
  return set;
}

// Whether the set holds a switch that acts on the screen itself (--crlf).
constexpr bool acts_on_screen(const SwitchSet& switches);

// How many sets of switches there are: every one is a set of bits below
// this.
inline constexpr unsigned kSwitchSets = 1u << kSwitchCount;

constexpr bool acts_on_screen(const SwitchSet& switches) {
  for (const SwitchRow& row : kSwitches) {
    if (row.acts == SwitchActs::OnScreen && switches.has(row.which)) return true;
  }
  return false;
}

// Where a code of the frame stands.
enum class FramePlace { Head, Tail };

// One code of the frame a display file has around its screen.
struct FrameCode {
  std::string_view name;  // as the check names it
  std::string_view bytes;
  FramePlace place;
  // The switch that decides it; none: every display file has it.
  std::optional<Switch> decided_by;
  // Written when that switch is given (true), or when it is not (false).
  bool when_given = true;
};

// The frame, in the order it is written: a display file is the head codes
// its switches ask for, the screen, and the tail codes.
inline constexpr FrameCode kFrame[] = {
    {"abort-off", AbortOffCode, FramePlace::Head, Switch::AbortOff, true},
    {"clear", ClearCode, FramePlace::Head, Switch::NoClear, false},
    {"Ctrl-B", CtrlBCode, FramePlace::Head, std::nullopt, true},
    {"beep", BeepCode, FramePlace::Head, Switch::Beep, true},
    {"pause", PauseTail, FramePlace::Tail, Switch::Pause, true},
};

// Whether a display file made with these switches holds the code.
constexpr bool is_written(const FrameCode& code, const SwitchSet& switches) {
  return !code.decided_by || switches.has(*code.decided_by) == code.when_given;
}

// The codes of one place of the frame that the switches ask for, joined.
std::string frame_part(FramePlace place, const SwitchSet& switches);

// Removes the framing an earlier run may have left: at the end 19 16, then
// CR LF; at the start each head code of the frame in its order, each tested
// once on what the one before left. The switches play no part.
void trim_body(BodyBuffer& body);

// How many bytes at the start of a screen the strips at its head take for an
// earlier run's framing: each head code of the frame in its order, each
// tested on what the one before left (as trim_body tests them).
std::size_t framing_head_length(std::string_view body);

// Writes the display file of a trimmed body: the head codes the switches
// ask for (abort-off with /A, the clear code unless /C, byte 2 always, the
// beep with /G), the body in one piece, and the tail codes (the pause with
// /M). Nothing else, not even a closing byte 26.
void write_framed(ByteSink& out, const SwitchSet& switches, const BodyBuffer& body);

// An input as the scan takes it, over another, with each LF that has no CR
// before it given as CR LF (--crlf): the screen as a caller's terminal
// needs its line ends. A CR at the end of one block counts for an LF at
// the start of the next.
template <ScanInput Inner>
class LineEndsMended {
 public:
  explicit LineEndsMended(Inner& inner) : inner_(inner) {}

  std::string_view buffered() {
    if (next_ < mended_.size()) return std::string_view(mended_).substr(next_);
    const std::string_view run = inner_.buffered();
    mended_.clear();
    next_ = 0;
    if (run.empty()) return {};
    mended_.reserve(run.size() + run.size() / 8 + 16);
    std::size_t from = 0;
    for (std::size_t at; (at = run.find('\n', from)) != std::string_view::npos; from = at + 1) {
      const char before = at > 0 ? run[at - 1] : last_;
      mended_.append(run.data() + from, at - from);
      if (before != '\r') mended_.push_back('\r');
      mended_.push_back('\n');
    }
    mended_.append(run.data() + from, run.size() - from);
    last_ = run.back();
    inner_.consume(run.size());
    return mended_;
  }

  void consume(std::size_t n) { next_ += n < mended_.size() - next_ ? n : mended_.size() - next_; }

  // The inner input's size, where it tells one: the body grows past it only
  // by the CRs put in.
  std::size_t size_hint() const
    requires requires(const Inner& in) { in.size_hint(); }
  {
    return inner_.size_hint();
  }

 private:
  Inner& inner_;
  std::string mended_;
  std::size_t next_ = 0;
  char last_ = '\0';
};

// The body scan of an input with the switches that act on the screen
// itself applied first.
template <ScanInput Input>
BodyBuffer scan_screen(Input& in, StringStore& store, const SwitchSet& switches) {
  if (!switches.has(Switch::MendLineEnds)) return scan_body(in, store);
  LineEndsMended<Input> mended(in);
  return scan_body(mended, store);
}

// The screen a whole file holds, as a run with those switches would convert
// it: its bytes up to the first Ctrl-Z (the switches that act on the screen
// applied), erase pairs dropped, old framing trimmed. Two files hold the
// same screen when a run would give them the same display file.
BodyBuffer screen_of_file(std::string_view file, const SwitchSet& switches = {});

// The same, with what a run's scan of that file would have done: the body it
// built (before the trims, which is what the store is charged), and the
// bytes it read (up to the first Ctrl-Z), which bound every length the body
// had while it grew. A run handed this need not read and scan the file again.
struct ScannedScreen {
  BodyBuffer screen;
  std::size_t scanned = 0;
  std::size_t read = 0;
};
ScannedScreen scan_screen_of_file(std::string_view file, const SwitchSet& switches = {});

// Whether `file` is, byte for byte, the display file a run with some set of
// switches makes of `original` (a screen file as an artist saved it): its
// head codes, the screen, maybe the tail codes. (Converting a display file
// again need not give the same screen: a screen that ends with two CR LF
// loses one more on each run without /M.) `plain_screen`: the original's
// screen without the switches that act on the screen, where the caller has
// it already.
bool is_display_file_of(std::string_view file, std::string_view original, const BodyBuffer* plain_screen = nullptr);

// Whether a file begins as every display file does: the head codes before
// the first that every display file has, each maybe, then that one
// (abort-off maybe, the clear code maybe, then byte 2).
bool begins_as_display_file(std::string_view file);

}  // namespace kelvor

#include "view/picture.h"

#include <algorithm>

namespace kelvor {

namespace {

// Dark grey on black: our own lines, set apart from the art.
constexpr Attribute kDim = 0x08;
constexpr Attribute kDefault = 0x07;

class PictureWriter {
 public:
  explicit PictureWriter(const PictureStyle& style) : style_(style) {}

  void row(const CallerRow& cells) {
    const int shown = std::clamp(style_.columns, 0, kCallerColumns);
    for (int c = 0; c < shown; ++c) {
      const Cell& cell = cells[static_cast<std::size_t>(c)];
      if (cell.byte == ' ' || cell.byte == 0) {
        // A blank shows only its background.
        if (!set_ || attribute_background(current_) != attribute_background(cell.attribute)) use(cell.attribute);
        out_ += ' ';
      } else {
        use(cell.attribute);
        append_glyph(out_, cell.byte, style_.render.utf8);
      }
    }
    line_break();
  }

  // One of our own lines, clipped like the rows.
  void own_line(std::string_view text) {
    use(kDim);
    out_ += text.substr(0, static_cast<std::size_t>(std::max(style_.columns, 0)));
    line_break();
  }

  std::string finish() {
    // However the last line ended, the terminal's own colours come back.
    if (!style_.plain && drawn_) out_ += "\x1b[0m";
    return std::move(out_);
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void use(Attribute attribute) {
    if (style_.plain) return;
    drawn_ = true;
    const Attribute visible = visible_attribute(attribute, style_.render.colour);
    if (set_ && visible == current_) return;
    out_ += sgr_for(visible, style_.render.colour);
    current_ = visible;
    set_ = true;
  }

  void line_break() {
    if (!style_.plain && set_ && current_ != visible_attribute(kDefault, style_.render.colour)) {
      out_ += "\x1b[0m";
      set_ = false;
    }
    out_ += "\r\n";
  }

  const PictureStyle& style_;
  std::string out_;
  Attribute current_ = kDefault;
  bool set_ = false;
  bool drawn_ = false;
};

}  // namespace

std::string_view pause_line_text() { return "-- here the board waits for a key --"; }

std::string cut_line_text(CutReason reason) {
  switch (reason) {
    case CutReason::Rows: return "-- the picture was cut here: it goes on past 10,000 rows --";
    case CutReason::Work: return "-- the picture was cut here: too much drawing for one screen --";
    case CutReason::Input: return "-- the picture was cut here: the file goes on past 16 MB --";
    case CutReason::None: break;
  }
  return {};
}

std::string picture_bytes(const CallerTerminal& terminal, const PictureStyle& style) {
  PictureWriter writer(style);
  // About two bytes a cell for most art, and the colour changes.
  writer.reserve(static_cast<std::size_t>(terminal.rows()) * (kCallerColumns * 2 + 16) + 128);
  for (int r = 1; r <= terminal.rows(); ++r) writer.row(terminal.row(r));
  if (terminal.cut() != CutReason::None) {
    writer.own_line(cut_line_text(terminal.cut()));
  } else if (terminal.pauses_at_end()) {
    writer.own_line(pause_line_text());
  }
  return writer.finish();
}

}  // namespace kelvor

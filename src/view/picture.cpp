#include "view/picture.h"

#include <algorithm>

namespace kelvor {

namespace {

// Dark grey on black: our own lines, set apart from the art.
constexpr Attribute kDim = 0x08;
constexpr Attribute kDefault = 0x07;

// UTF-8 glyphs in a text, and where the n-th begins.
std::size_t glyph_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t byte_offset_of_glyph(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == n) return i;
    ++seen;
  }
  return text.size();
}

// What a cell looks like on the terminal: the colours it is drawn in.
struct Look {
  int foreground = 7;
  int background = 0;  // 8 to 15 only as iCE colours
  bool blink = false;
  TrueColour foreground_rgb = 0;
  TrueColour background_rgb = 0;

  bool same_background(const Look& other) const {
    return background == other.background && background_rgb == other.background_rgb && blink == other.blink;
  }
  friend bool operator==(const Look&, const Look&) = default;
};

void append_rgb(std::string& out, const char* lead, TrueColour rgb) {
  out += lead;
  out += std::to_string((rgb >> 16) & 0xFF);
  out += ';';
  out += std::to_string((rgb >> 8) & 0xFF);
  out += ';';
  out += std::to_string(rgb & 0xFF);
}

class PictureWriter {
 public:
  explicit PictureWriter(const PictureStyle& style) : style_(style), default_(look_of(CallerCell{{' ', kDefault}})) {}

  void row(const CallerRow& cells, const CallerRowColours* colours) {
    const int shown = std::clamp(style_.columns, 0, kCallerColumns);
    for (int c = 0; c < shown; ++c) {
      const auto at = static_cast<std::size_t>(c);
      const Cell& cell = cells[at];
      // Palette cells of one attribute look the same: worked out once.
      if (colours != nullptr) {
        look_ = look_of(CallerCell{cell, colours->foreground[at], colours->background[at]});
        looked_ = false;
      } else if (!looked_ || cell.attribute != looked_attribute_) {
        look_ = look_of(CallerCell{cell, 0, 0});
        looked_attribute_ = cell.attribute;
        looked_ = true;
      }
      const Look& look = look_;
      if (cell.byte == ' ' || cell.byte == 0) {
        // A blank shows only its background.
        if (!set_ || !current_.same_background(look)) use(look);
        out_ += ' ';
      } else {
        use(look);
        append_glyph(out_, cell.byte, style_.render.utf8);
      }
    }
    line_break();
  }

  // One of our own lines, clipped like the rows.
  void own_line(std::string_view text) {
    use(look_of(CallerCell{{' ', kDim}}));
    out_ += text.substr(0, byte_offset_of_glyph(text, static_cast<std::size_t>(std::max(style_.columns, 0))));
    line_break();
  }

  std::string finish() {
    // However the last line ended, the terminal's own colours come back.
    if (!style_.plain && drawn_) out_ += "\x1b[0m";
    return std::move(out_);
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  Look look_of(const CallerCell& cell) const {
    const ColourMode mode = style_.render.colour;
    const Attribute visible = visible_attribute(cell.attribute, mode);
    Look look{attribute_foreground(visible), attribute_background(visible), attribute_blinks(visible), 0, 0};
    if (style_.ice && look.blink) {
      look.blink = false;
      if (mode != ColourMode::None) look.background |= 8;
    }
    if (mode == ColourMode::TrueColor) {
      look.foreground_rgb = cell.foreground_rgb;
      look.background_rgb = cell.background_rgb;
    }
    return look;
  }

  void use(const Look& look) {
    if (style_.plain) return;
    drawn_ = true;
    if (set_ && look == current_) return;
    const ColourMode mode = style_.render.colour;
    if (mode == ColourMode::None) {
      out_ += look.blink ? "\x1b[0;5m" : "\x1b[0m";
    } else {
      out_ += "\x1b[0;";
      if (look.foreground_rgb != 0) {
        append_rgb(out_, "38;2;", look.foreground_rgb);
      } else {
        append_foreground(out_, look.foreground, mode);
      }
      out_ += ';';
      if (look.background_rgb != 0) {
        append_rgb(out_, "48;2;", look.background_rgb);
      } else {
        append_background(out_, look.background, mode);
      }
      if (look.blink) out_ += ";5";
      out_ += 'm';
    }
    current_ = look;
    set_ = true;
  }

  void line_break() {
    if (!style_.plain && set_ && !(current_ == default_)) {
      out_ += "\x1b[0m";
      set_ = false;
    }
    out_ += "\r\n";
  }

  const PictureStyle& style_;
  const Look default_;
  Look look_;
  Attribute looked_attribute_ = 0;
  bool looked_ = false;
  std::string out_;
  Look current_;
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
  // Room for three bytes a cell and the colour changes of dense art: what is
  // not written is never touched, so it costs no memory.
  writer.reserve(static_cast<std::size_t>(terminal.rows()) * (kCallerColumns * 3 + 32) + 128);
  for (int r = 1; r <= terminal.rows(); ++r) writer.row(terminal.row(r), terminal.colours(r));
  if (terminal.cut() != CutReason::None) {
    writer.own_line(cut_line_text(terminal.cut()));
  } else if (terminal.pauses_at_end()) {
    writer.own_line(pause_line_text());
  }
  return writer.finish();
}

std::string own_line_bytes(std::string_view text, const PictureStyle& style) {
  PictureWriter writer(style);
  // Broken at blanks to the shown width, so that little of it is clipped;
  // the lines after the first indented. A word too long for a line is
  // clipped there.
  const std::size_t width = static_cast<std::size_t>(std::max(style.columns, 1));
  const std::string_view indent = "   ";
  bool first = true;
  while (!text.empty()) {
    const std::size_t room = first || width <= indent.size() ? width : width - indent.size();
    std::size_t cut = text.size();
    if (glyph_count(text) > room) {
      const std::size_t end = byte_offset_of_glyph(text, room);
      cut = text.rfind(' ', end);
      if (cut == std::string_view::npos || cut == 0) cut = std::min(text.find(' ', end), text.size());
    }
    std::string line = first ? std::string() : std::string(indent);
    line += text.substr(0, cut);
    writer.own_line(line);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    first = false;
  }
  return writer.finish();
}

}  // namespace kelvor

// A text layer laid out: the positioned glyphs with the font faces they use, the underline
// and strikethrough rectangles, one record per line and one per character cluster.
//
// Units: character sizes are points; every length in the result is pixels (points times
// resolution / 72, or times 1 when the resolution is not above 0). Offsets in lines and
// clusters are byte offsets into the layer's UTF-8 text. Coordinates are text-layer space
// before the layer's transform: x along the line, y downward, glyph y on the baseline.
//
// The layout is ours over three libraries: HarfBuzz shapes each run (shape.hpp), ICU gives
// the line-break opportunities and the visual runs of each line (paragraphs.hpp); the
// choice of face within a style's family list, alignment, tabs, tracking and kerning
// extras and the baselines are done here. Lines break greedily at the break opportunities:
// a line takes clusters while its visible width (without trailing white space) fits.
//
// Vertical text is laid out as horizontal lines and then turned: a point (x, y) of the
// horizontal layout is shown at (−y, x), so lines become columns from right to left.
// Lines and clusters keep the unturned values; glyphs and decorations hold the turned ones
// (orientation 1 upright at its vertical origin, 2 turned sideways).
//
// Layout never fails: missing families fall back through the family list, a face without
// the metrics for the first baseline uses the fallbacks, text that does not fit a box is
// left out. A layouter is used by one thread at a time (its owner's lock).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/text/text_model.hpp"
#include "text/fonts/blob.hpp"

namespace brevanto {
struct TextLayer;
}

namespace brevanto::text::fonts {
class FontDb;
}

namespace brevanto::text::layout {

struct GlyphFace {
  std::vector<std::int16_t> coords;  // normalised variation coordinates, 2.14
  fonts::BlobRef font;
  std::uint32_t index = 0;
  float size = 0;
  float skew = 0;
  bool embolden = false;
};

struct PlacedGlyph {
  std::uint32_t face = 0;
  std::uint32_t glyph_id = 0;
  float x = 0, y = 0;
  std::uint32_t style = 0;
  std::uint8_t orientation = 0;
  bool operator==(const PlacedGlyph&) const = default;
};

struct DecorationRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint32_t style = 0;
  bool operator==(const DecorationRect&) const = default;
};

struct LineInfo {
  std::size_t start = 0, end = 0;  // never including the paragraph's terminator
  std::size_t paragraph = 0;
  float baseline = 0;
  float x = 0;      // left edge
  float end_x = 0;  // caret after the last visible character
  float ascent = 0, descent = 0;
  bool operator==(const LineInfo&) const = default;
};

struct ClusterInfo {
  std::size_t start = 0, end = 0;
  std::size_t line = 0;
  float x = 0;
  float advance = 0;  // with its kerning, tracking or tab extra
  bool rtl = false;
  bool operator==(const ClusterInfo&) const = default;
};

struct TextLayout {
  std::vector<GlyphFace> faces;
  std::vector<PlacedGlyph> glyphs;
  std::vector<DecorationRect> decorations;
  std::vector<LineInfo> lines;
  std::vector<ClusterInfo> clusters;
  std::vector<CharStyle> styles;
  float scale = 1;
  bool vertical = false;

  // Editing questions (caret.cpp), answered from `lines` and `clusters` alone. Offsets
  // are bytes of the layer's text; points are layout coordinates (unturned) unless said.
  struct Caret {
    float x = 0, top = 0, bottom = 0;
    bool operator==(const Caret&) const = default;
  };
  // The caret before byte `offset`: at the start of the cluster that begins there (its
  // right edge when right to left), else after the cluster of its line that ends there,
  // else at the line's end; (0, 0, 0) without lines.
  Caret caret(std::size_t offset) const;
  // The caret as a segment (x0, y0, x1, y1) in text-layer coordinates: vertical for
  // horizontal text, across the column for vertical text; zeros without lines.
  std::array<float, 4> caret_segment(std::size_t offset) const;
  // The byte offset a point hits: the nearest line (the upper on a tie), then the nearest
  // cluster edge on it.
  std::size_t hit_test_line(float x, float y) const;
  // The union of the line boxes (x0, y0, x1, y1) in text-layer coordinates; none without
  // lines. Advance boxes, not ink.
  std::optional<std::array<float, 4>> bounds() const;
};

// Character-offset editing moves over a layout and its layer's text (caret.cpp). Offsets
// past the text are clamped; offsets inside a character move back to its start.
// The character offset and line index a text-layer point hits (vertical layouts test the
// layer point (x, y) as the layout point (y, −x)).
std::pair<std::size_t, std::size_t> hit_char(const TextLayout& layout, std::string_view text, float x, float y);
// The start or end (`end`) of the line holding character `c`, as a character offset.
std::size_t line_edge(const TextLayout& layout, std::string_view text, std::size_t c, bool end);
// The character one line up (`direction` < 0) or down nearest to the caret x: 0 above the
// first line, the character count below the last.
std::size_t line_step(const TextLayout& layout, std::string_view text, std::size_t c, int direction,
                      float caret_x);
// The end of the current or next word (`forward`), or the start of the current or
// previous word; words are runs of letters and digits (Unicode Alphabetic or Numeric).
std::size_t word_boundary(std::string_view text, std::size_t c, bool forward);

class Layouter {
 public:
  Layouter();
  ~Layouter();
  Layouter(Layouter&&) noexcept;
  Layouter& operator=(Layouter&&) noexcept;

  TextLayout layout(fonts::FontDb& db, const TextLayer& layer, float resolution);

  // The faces opened so far and the optical kerning cache, kept across layouts.
  struct Cache;

 private:
  std::unique_ptr<Cache> cache_;
};

}  // namespace brevanto::text::layout

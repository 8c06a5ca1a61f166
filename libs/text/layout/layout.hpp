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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
};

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

// One run of text shaped by HarfBuzz: glyph ids, their clusters (byte offsets into the
// run's text) and advances and offsets in pixels, for a face at a size and normalised
// variation coordinates, with feature settings, a direction, a script and a language.
//
// The run is shaped in font units (the font's scale is its units per em) and the results
// are scaled to the pixel size afterwards, so they equal HarfBuzz's own at the default
// size multiplied by size / units-per-em. Vertical text is shaped as horizontal runs with
// the `vert` feature set; the layout turns the lines afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct hb_buffer_t;

namespace brevanto::text::parser {
class Face;
}

namespace brevanto::text::layout {

// One OpenType feature setting: a four-letter tag and its value (0 off, 1 on, higher
// values choose an alternate). Later settings of one tag win.
struct FeatureSetting {
  std::string tag;
  std::uint32_t value = 0;
  bool operator==(const FeatureSetting&) const = default;
};

// The settings as the engine's property text: each tag between double quotation marks,
// one space and the value in decimal, comma-and-space separated.
std::string settings_text(std::span<const FeatureSetting> settings);

enum class RunDirection : std::uint8_t { Ltr, Rtl };

struct ShapedGlyph {
  std::uint32_t id = 0;
  std::uint32_t cluster = 0;  // byte offset of the glyph's cluster in the run's text
  float advance = 0;          // pixels, along the line
  float x_offset = 0, y_offset = 0;  // pixels; y grows upward as in the font
  bool operator==(const ShapedGlyph&) const = default;
};

struct ShapeRequest {
  std::string_view text;  // UTF-8; ill-formed bytes shape as U+FFFD
  float size = 0;         // pixels per em; not finite or not above 0 gives 0 advances
  std::span<const std::int32_t> coords;  // normalised variation coordinates, 2.14
  std::span<const FeatureSetting> features;
  RunDirection direction = RunDirection::Ltr;
  std::string_view script;    // ISO 15924 tag ("Latn", "Arab"); empty: guessed from the text
  std::string_view language;  // BCP 47 tag; empty: none
};

// The glyphs in visual order (right-to-left runs come out reversed, as HarfBuzz gives
// them). A tag that is not four ASCII characters is left out of the features.
std::vector<ShapedGlyph> shape(const parser::Face& face, const ShapeRequest& request);

// The same shaping into a buffer the caller keeps from one run to the next: `buffer` is
// reset to its newly created state first (so nothing of the previous run carries over) and
// keeps its storage, and `out` is overwritten, keeping its capacity. The glyphs equal
// those of the form above.
void shape(const parser::Face& face, const ShapeRequest& request, hb_buffer_t* buffer,
           std::vector<ShapedGlyph>& out);

}  // namespace brevanto::text::layout

// The Glyphs panel's cell image: one character drawn in a character style as a square of
// coverage bytes. The caller holds the text engine.
#pragma once

#include <cstdint>
#include <vector>

#include "doc/text/text_model.hpp"

namespace brevanto::text {
struct TextEngine;
}

namespace brevanto::text::glyphs {

struct Preview {
  std::uint32_t size = 0;           // the side of the square, 4..512
  std::vector<std::uint8_t> alpha;  // size × size bytes, rows from the top, 255 fully inked
  bool operator==(const Preview&) const = default;
};

// The character laid out alone at 0.72 × size pixels (the style's tracking, baseline shift,
// underline and strike-through dropped), its line centred across and its baseline 0.78 ×
// size below the top; ink outside the square is cut off. The coverage includes the style
// colour's alpha. `size` is clamped to 4..512.
Preview preview(TextEngine& engine, const CharStyle& style, char32_t c, std::uint32_t size);

}  // namespace brevanto::text::glyphs

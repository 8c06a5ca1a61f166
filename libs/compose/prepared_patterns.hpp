// The pattern tiles of one render: built by every render entry point over the document's
// pattern list, shared read-only by the render's tiles through the render context, and
// dropped with the render. The pattern code gives it its tile cache and sampling; the
// renderer only creates it with the list, the byte budget and the colour mode patterns
// are shown in.
#pragma once

#include <cstdint>
#include <vector>

#include "color/color.hpp"
#include "doc/pattern.hpp"

namespace brevanto {

struct PreparedPatterns {
  std::vector<pattern::Pattern> patterns;  // the document's patterns (tiles shared)
  std::uint64_t budget = 0;                // bytes the prepared tiles may take
  ColorMode mode = ColorMode::Rgb;         // the mode the patterns are shown in
};

// The budget every render entry point gives its pattern tiles: 64 MiB.
inline constexpr std::uint64_t kPatternBudget = 67'108'864;

// The mode patterns are shown in for a document mode: Bitmap and Duotone as Grayscale,
// Indexed and Multichannel as RGB, the others as themselves.
constexpr ColorMode pattern_mode(ColorMode document_mode) {
  switch (document_mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
      return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
      return ColorMode::Rgb;
    default:
      return document_mode;
  }
}

}  // namespace brevanto

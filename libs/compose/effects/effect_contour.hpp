// Contour tables that reshape effect maps, and the gradients that colour effects.
//
// A lookup table is a list of n >= 2 floats, entry j standing for the input j / (n - 1);
// where a table is optional, its absence stands for the identity. Both compositors use
// these functions, so effects look the same on the processor and the graphics card.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compose/effects/effect_map.hpp"
#include "doc/effects/fx_contour.hpp"
#include "doc/effects/fx_gradient.hpp"
#include "doc/effects/gradient_style.hpp"

namespace brevanto {
struct Rect;
}

namespace brevanto::effects {

using Lut = std::vector<float>;

// The table value at x: x clamped to 0..1 (NaN reads as 0), p = x * (n - 1), and the
// entries at floor(p) and the next one (or the last) interpolated as a + (p - j) * (b - a).
// An empty table is the identity. Inline: it runs once per map value.
inline float lut_lookup(std::span<const float> table, float x) {
  const std::size_t n = table.size();
  const float c = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  if (n == 0) return c;
  const float p = c * static_cast<float>(n - 1);
  const std::size_t j = static_cast<std::size_t>(p);  // p >= 0: truncation is the floor
  const std::size_t j2 = j + 1 < n ? j + 1 : n - 1;
  return table[j] + (p - static_cast<float>(j)) * (table[j2] - table[j]);
}

// The table of a contour whose input 0..1 is stretched over 0..range, as glows use it:
// nothing for a Linear contour unless the range shortens it; the contour's own table when
// range is not finite or at least 0.999 (a range below 0.01 counts as 0.01); otherwise
// 4096 entries, entry i being the contour at min(i / 4095 / range, 1), so every input
// beyond the range maps to the contour's end value.
std::optional<Lut> ranged_lut(const Contour& contour, float range);

// The map with every value looked up in the table; unchanged without one.
Map apply_lut(Map map, const std::optional<Lut>& table);

// The map with every value looked up in the contour's table (built once per call);
// unchanged for a Linear contour.
Map apply_contour(Map map, const Contour& contour);

// An effect gradient ready to sample: colours converted to RGB once, stops kept in their
// stored order (effect gradients have no midpoints and are never sorted).
struct PreparedGradient {
  struct Stop {
    float location = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    bool operator==(const Stop&) const = default;
  };
  struct OpacityStop {
    float location = 0.0f;
    float opacity = 0.0f;
    bool operator==(const OpacityStop&) const = default;
  };

  std::vector<Stop> stops;
  std::vector<OpacityStop> opacity_stops;

  static PreparedGradient create(const Gradient& gradient);

  // Straight (r, g, b, a) at position t. Colour: grey (t, t, t) without stops; the first
  // stop's colour with one stop or at or before the first location; else interpolated
  // between the stop before and the first stop (in list order) whose location is not
  // below t; past every stop the last colour. Alpha walks the opacity stops the same
  // way, 1 without any.
  std::array<float, 4> sample(float t) const;

  bool operator==(const PreparedGradient&) const = default;
};

// The position 0..1 of the point (px, py) in a gradient of the given style laid over
// `frame` (an empty frame counts as one pixel wide and high), turned by `angle` degrees,
// stretched by `scale` and with its centre shifted by the offsets (fractions of the
// frame's width and height); reversed when `reverse` is set. The painter passes pixel
// centres; Linear and Reflected then measure from the pixel's corner. A position that
// comes out NaN (NaN inputs) counts as 0.
float gradient_t(GradientStyle style, bool reverse, const Rect& frame, float angle, float scale,
                 float offset_x, float offset_y, float px, float py);

}  // namespace brevanto::effects

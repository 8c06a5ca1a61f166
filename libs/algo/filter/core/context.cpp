/*
 * Gives a failed run its text and blends a filtered tile with the unfiltered pixels through a
 * selection. The blend works in place on interleaved floats in row order, and the driver runs it
 * on a tile's samples before writing them to the surface.
 */
#include "algo/filter/core/context.hpp"

#include <algorithm>

#include "algo/filter/core/image.hpp"
#include "raster/surface.hpp"

namespace brevanto {

std::string FilterError::message() const {
  switch (kind) {
    case Kind::Cancelled: return "cancelled";
    case Kind::Refused:
    case Kind::OutOfMemory: return reason;
  }
  return reason;
}

void mix_selection(std::span<float> samples, const Rect& tile, const Surface& selection,
                   const image::Image& unfiltered) {
  const std::size_t c = std::max<std::size_t>(unfiltered.channels, 1);
  const std::size_t w = static_cast<std::size_t>(tile.width());
  // A zero width would divide by zero in n % w below.
  if (w == 0) return;
  // The selection's first channel for the whole tile: the same values read_pixel gives.
  const std::vector<float> sel = selection.read_region(tile);
  const std::size_t sc = std::max<std::size_t>(selection.channels(), 1);
  const std::size_t iw = unfiltered.width();
  for (std::size_t n = 0; n * c < samples.size(); ++n) {
    const std::int64_t x = tile.x0 + static_cast<std::int64_t>(n % w);
    const std::int64_t y = tile.y0 + static_cast<std::int64_t>(n / w);
    // Pixels beyond the selection's samples count as unselected.
    float s = n * sc < sel.size() ? sel[n * sc] : 0.0f;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    // Skipping also keeps the filtered value exact, where o + (v - o) could round.
    if (s >= 1.0f) continue;
    float* v = samples.data() + n * c;
    const std::size_t len = std::min(c, samples.size() - n * c);
    const Rect& r = unfiltered.rect;
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) {
      // The unfiltered image may be larger than the tile, so the index counts from its own corner:
      // width 10, 3 right and 1 down is pixel 13.
      const float* o = unfiltered.samples.data() +
                       (static_cast<std::size_t>(y - r.y0) * iw + static_cast<std::size_t>(x - r.x0)) *
                           unfiltered.channels;
      for (std::size_t k = 0; k < len; ++k) v[k] = o[k] + s * (v[k] - o[k]);
    } else {
      for (std::size_t k = 0; k < len; ++k) v[k] = s * v[k];
    }
  }
}

}  // namespace brevanto

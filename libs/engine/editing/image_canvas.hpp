// The canvas rules that Canvas Size, Crop and the painting and path commands share: canvas
// sides and rectangles, the Background layer, and the composite read piece by piece.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <span>

#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Document;
struct Layer;

namespace image_cmds {

// A canvas side from a requested size: rounded half away from zero and held in
// 1..300000 (NaN counts as the low end).
inline std::uint32_t clamp_side(double v) {
  const double r = std::round(v);
  if (!(r >= 1.0)) return 1;
  return static_cast<std::uint32_t>(std::min(r, 300000.0));
}

inline bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// The canvas (0, 0, width, height) of a w x h document, sides held in 32 bits.
inline Rect canvas_rect(std::uint32_t w, std::uint32_t h) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  return {0, 0, static_cast<std::int32_t>(std::min(w, kMax)), static_cast<std::int32_t>(std::min(h, kMax))};
}

// The document's canvas rectangle, as canvas_rect(width, height).
Rect canvas_rect(const Document& doc);

// The document's Background layer: the bottom layer of the top-level list when it holds
// pixels and is named exactly "Background"; null otherwise.
Layer* background_layer(Document& doc);

// Paints `color` into every pixel of `canvas` that lies outside `old_canvas` and holds
// nothing (reads as the layer's default pixel). Pixels the layer holds are kept, inside
// the old canvas and outside it alike (pixels kept outside a smaller canvas reappear when
// the canvas grows back).
void fill_added_area(Layer& layer, const Rect& canvas, const Rect& old_canvas,
                     const std::array<float, 4>& color);

// The composite of the document over `area`, handed to `f` piece by piece (bands of 256
// rows, at most 4096 columns wide, rows then columns in reading order) with one render
// context, so that no more than one piece of 16 MiB is held however large the canvas is.
// A render refusal ends the walk with Failed and its text.
std::expected<void, EngineError> for_each_composite_piece(
    const std::shared_ptr<const Document>& doc, const Rect& area,
    const std::function<void(const Rect&, std::span<const std::array<float, 4>>)>& f);

// The old w x h canvas after a move by (dx, dy), its edges saturated to 32 bits.
Rect moved_canvas(std::int64_t dx, std::int64_t dy, std::uint32_t w, std::uint32_t h);

}  // namespace image_cmds
}  // namespace brevanto

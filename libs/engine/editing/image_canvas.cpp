/*
 * Works out canvas rectangles, finds the bottom layer that counts as the background, colours the
 * area a grown canvas adds, and renders the composite in bounded pieces. Coordinates are computed
 * in 64 bits and narrowed to 32 only once they are known to fit or have been clamped.
 */
#include "engine/editing/image_canvas.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "color/pixel.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::image_cmds {

Rect canvas_rect(const Document& doc) { return canvas_rect(doc.width, doc.height); }

Layer* background_layer(Document& doc) {
  // The front of the list is the bottom of the stack. The pointer returned leads into that list,
  // so it holds only while the list is not changed.
  if (doc.layers.empty()) return nullptr;
  Layer& bottom = doc.layers.front();
  if (bottom.name != "Background" || bottom.content.kind() != LayerContent::Kind::Raster) return nullptr;
  return &bottom;
}

// The layer must hold raster content, as its surface is taken without a check. Existing pixels are
// read first, the bands are then painted whole, and the pixels are put back last.
void fill_added_area(Layer& layer, const Rect& canvas, const Rect& old_canvas, const std::array<float, 4>& color) {
  Surface& s = layer.content.get<Surface>();
  const std::vector<float> fill = from_rgba(s.format, color);
  const std::vector<float> def = s.default_pixel();
  const std::size_t n = s.channels();
  // The added area: the canvas around the old canvas, as up to four bands.
  const Rect inner = Rect::intersect(old_canvas, canvas);
  std::vector<Rect> bands;
  if (inner.is_empty()) {
    bands.push_back(canvas);
  } else {
    // Top and bottom bands span the full width, the side bands only the rows between, so none
    // overlap. Canvas 0,0..100,100 around old canvas 10,10..60,60 gives rows 0..10 and 60..100 in
    // full, then columns 0..10 and 60..100 of rows 10..60. A side that did not grow gives an empty
    // band, skipped below.
    bands = {Rect{canvas.x0, canvas.y0, canvas.x1, inner.y0}, Rect{canvas.x0, inner.y1, canvas.x1, canvas.y1},
             Rect{canvas.x0, inner.y0, inner.x0, inner.y1}, Rect{inner.x1, inner.y0, canvas.x1, inner.y1}};
  }
  // What the layer holds there before the fill: the stored tiles the bands meet.
  std::vector<std::pair<Rect, std::vector<float>>> held;
  // This must finish before the first fill, which overwrites the very pixels saved here.
  for (const Rect& band : bands) {
    if (band.is_empty()) continue;
    for (const auto& [coord, tile] : s.tiles) {
      const Rect r = Rect::intersect(coord.rect(), band);
      if (!r.is_empty()) held.emplace_back(r, s.read_region(r));
    }
  }
  // One fill per band (whole tiles share one solid block), then every pixel the layer
  // held goes back: only pixels that read as the default pixel keep the colour.
  for (const Rect& band : bands)
    if (!band.is_empty()) s.fill_rect(band, fill);
  for (auto& [r, px] : held) {
    bool any = false;
    for (std::size_t i = 0; i < px.size(); i += n) {
      if (std::equal(px.begin() + static_cast<std::ptrdiff_t>(i), px.begin() + static_cast<std::ptrdiff_t>(i + n),
                     def.begin())) {
        // The region goes back as a whole, so its default pixels must take the colour first or
        // they would erase the fill.
        std::copy(fill.begin(), fill.begin() + static_cast<std::ptrdiff_t>(n), px.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        any = true;
      }
    }
    // With nothing but default pixels the fill already stands, and skipping the write leaves its
    // tiles alone.
    if (any) s.write_region(r, px);
  }
}

Rect moved_canvas(std::int64_t dx, std::int64_t dy, std::uint32_t w, std::uint32_t h) {
  const auto sat = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  // The sums are made in 64 bits before clamping: dx = 2147483000 with w = 1000 gives a right edge
  // of 2147484000, held at 2147483647.
  return {sat(dx), sat(dy), sat(dx + std::int64_t{w}), sat(dy + std::int64_t{h})};
}

std::expected<void, EngineError> for_each_composite_piece(
    const std::shared_ptr<const Document>& doc, const Rect& area,
    const std::function<void(const Rect&, std::span<const std::array<float, 4>>)>& f) {
  constexpr std::int32_t kRows = 256, kColumns = 4096;
  if (area.is_empty()) return {};
  const std::unique_ptr<Ctx> ctx = render_context_for(doc);
  // The 64-bit counters can step past an edge near the 32-bit limit without wrapping. An area of
  // 5000 x 300 at the origin comes as 4096 x 256, 904 x 256, 4096 x 44 and 904 x 44.
  for (std::int64_t y = area.y0; y < area.y1; y += kRows)
    for (std::int64_t x = area.x0; x < area.x1; x += kColumns) {
      const Rect piece{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                       static_cast<std::int32_t>(std::min<std::int64_t>(x + kColumns, area.x1)),
                       static_cast<std::int32_t>(std::min<std::int64_t>(y + kRows, area.y1))};
      auto out = render_tiled_with(*doc, piece, 256, *ctx);
      if (!out) return std::unexpected(EngineError::failed(out.error().message()));
      // The pixels belong to this turn of the loop, so f must copy what it wants to keep. Pieces
      // handed over before a later refusal are not taken back.
      f(piece, out->pixels);
    }
  return {};
}

}  // namespace brevanto::image_cmds

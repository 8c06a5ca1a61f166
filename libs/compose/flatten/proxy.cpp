#include "compose/flatten/proxy.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "base/assert.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "raster/surface.hpp"

namespace brevanto::proxy {

namespace {

// Division by a positive divisor, rounded toward -infinity and toward +infinity.
std::int64_t floor_div(std::int64_t a, std::int64_t d) {
  const std::int64_t q = a / d;
  return (a % d != 0 && a < 0) ? q - 1 : q;
}
std::int64_t ceil_div(std::int64_t a, std::int64_t d) {
  const std::int64_t q = a / d;
  return (a % d != 0 && a > 0) ? q + 1 : q;
}

// The remainder of a division by a positive divisor, in [0, d).
std::int64_t floor_mod(std::int64_t a, std::int64_t d) { return a - floor_div(a, d) * d; }

std::uint32_t reduced_side(std::uint32_t side, std::uint32_t factor) {
  return static_cast<std::uint32_t>((std::uint64_t{side} + factor - 1) / factor);
}

void downsample_in_place(Surface& s, std::uint32_t factor) { s = downsample(s, factor); }

template <class Content>
void downsample_cache(Content& c, std::uint32_t factor) {
  if (c.cache) downsample_in_place(*c.cache, factor);
}

}  // namespace

Surface downsample(const Surface& surface, std::uint32_t factor) {
  if (factor <= 1) return surface;
  Surface out = Surface::with_default(surface.format, surface.default_pixel());
  const Rect bounds = surface.content_bounds();
  if (bounds.is_empty()) return out;

  const std::int64_t t = std::min(factor, kMaxSampleStep);
  // The reduced pixels whose sample positions can fall on content.
  const std::int64_t rx0 = floor_div(bounds.x0, t), ry0 = floor_div(bounds.y0, t);
  const std::int64_t rx1 = ceil_div(bounds.x1, t), ry1 = ceil_div(bounds.y1, t);

  // Reduced pixel (X, Y) samples source pixel (t*X, t*Y). Sample positions outside the
  // stored tiles read the default pixel, which the new surface already holds there, so
  // only the reduced pixels sampling a stored tile are written: each stored source tile
  // gives the block of reduced pixels whose samples fall inside it. This keeps the work
  // and the memory proportional to the stored tiles, however far apart they lie.
  const std::size_t bpp = surface.bytes_per_pixel();
  // The blocks go straight into the reduced tiles. Reduced tile m starts at source pixel
  // 256 * m * t, the corner of a source tile, so the block of one source tile never spans
  // two reduced tiles. The tile the last block went to is kept with its bytes: the stored
  // tiles come column by column, and the blocks of up to t of them in a row fall in one
  // reduced tile, each of which would otherwise look it up again. Its span stays good: the
  // new surface's blocks are its own, and nothing else writes it meanwhile.
  std::optional<TileCoord> held;
  std::span<std::uint8_t> held_bytes;
  for (const auto& [coord, tile] : surface.tiles) {
    const std::int64_t sx0 = std::int64_t{coord.x} * kTileSize;
    const std::int64_t sy0 = std::int64_t{coord.y} * kTileSize;
    const std::int64_t X0 = std::max(ceil_div(sx0, t), rx0);
    const std::int64_t X1 = std::min(ceil_div(sx0 + kTileSize, t), rx1);
    const std::int64_t Y0 = std::max(ceil_div(sy0, t), ry0);
    const std::int64_t Y1 = std::min(ceil_div(sy0 + kTileSize, t), ry1);
    if (X0 >= X1 || Y0 >= Y1) continue;
    const TileCoord to = TileCoord::of_pixel(static_cast<std::int32_t>(X0), static_cast<std::int32_t>(Y0));
    BREVANTO_ASSERT(to == TileCoord::of_pixel(static_cast<std::int32_t>(X1 - 1), static_cast<std::int32_t>(Y1 - 1)),
                    "a source tile's reduced block spans two reduced tiles");
    if (held != to) {
      held = to;
      held_bytes = out.tile_mut(to.x, to.y);
    }
    const std::span<const std::uint8_t> src = tile.data();
    for (std::int64_t Y = Y0; Y < Y1; ++Y) {
      const std::size_t row = static_cast<std::size_t>(t * Y - sy0) * kTileSize;
      // A tile's pixels lie row by row, kTileSize to a row.
      std::uint8_t* dst = held_bytes.data() + static_cast<std::size_t>(floor_mod(Y, kTileSize) * kTileSize +
                                                                       floor_mod(X0, kTileSize)) * bpp;
      for (std::int64_t X = X0; X < X1; ++X) {
        const std::size_t at = (row + static_cast<std::size_t>(t * X - sx0)) * bpp;
        std::memcpy(dst, src.data() + at, bpp);
        dst += bpp;
      }
    }
  }
  return out;
}

void shrink_layer(Layer& layer, std::uint32_t factor) {
  if (factor <= 1) return;
  if (layer.mask) downsample_in_place(layer.mask->surface, factor);
  if (layer.fill_cache) downsample_in_place(layer.fill_cache->surface, factor);
  if (auto* r = layer.content.get_if<LayerContent::Raster>()) {
    downsample_in_place(*r, factor);
  } else if (auto* g = layer.content.get_if<LayerContent::Group>()) {
    if (g->artboard) {
      // ceil(c / f) is the smallest X with f*X >= c, so a reduced pixel lies in the
      // reduced artboard exactly when its sample position lies in the full one.
      Rect& r = g->artboard->rect;
      for (std::int32_t* v : {&r.x0, &r.y0, &r.x1, &r.y1})
        *v = static_cast<std::int32_t>(ceil_div(*v, factor));
    }
    for (Layer& child : g->children) shrink_layer(child, factor);
  } else if (auto* t = layer.content.get_if<LayerContent::Text>()) {
    downsample_cache(*t, factor);
  } else if (auto* s = layer.content.get_if<LayerContent::Shape>()) {
    downsample_cache(*s, factor);
  } else if (auto* m = layer.content.get_if<LayerContent::Smart>()) {
    downsample_cache(*m, factor);
  }
  // Adjustment and fill contents hold no pixels of their own.
}

Document proxy_document(const Document& doc, std::uint32_t factor) {
  Document p = doc;
  if (factor <= 1) return p;
  p.width = reduced_side(doc.width, factor);
  p.height = reduced_side(doc.height, factor);
  for (Layer& layer : p.layers) shrink_layer(layer, factor);
  for (AlphaChannel& channel : p.channels) downsample_in_place(channel.surface, factor);
  if (p.selection) downsample_in_place(*p.selection, factor);
  return p;
}

bool proxy_faithful(const Document& doc) {
  for (const Document::WalkEntry& e : doc.walk()) {
    const Layer& l = *e.layer;
    if (l.effects->enabled &&
        std::any_of(l.effects->items.begin(), l.effects->items.end(),
                    [](const effects::Effect& fx) { return fx.enabled(); }))
      return false;
    if (l.vector_mask && l.vector_mask->enabled) return false;
  }
  return true;
}

}  // namespace brevanto::proxy

#include "engine/editing/paste_place.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "algo/resample/resample.hpp"
#include "algo/selection/mask.hpp"
#include "base/parallel.hpp"
#include "doc/model/mask.hpp"
#include "engine/editing/clip.hpp"
#include "raster/tile.hpp"

namespace brevanto::edit_cmds {

namespace {

std::int32_t paste_place_round(double v) {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(r);
}

}  // namespace

std::array<std::int32_t, 2> paste_offset(const Clip& clip, const Rect& canvas,
                                         const std::optional<std::array<double, 2>>& center,
                                         bool in_place) {
  const Rect& c = clip.bounds;
  if (in_place) return {0, 0};
  const bool inside = c.x0 >= canvas.x0 && c.y0 >= canvas.y0 && c.x1 <= canvas.x1 && c.y1 <= canvas.y1;
  if (inside && !center) return {0, 0};
  const double tx = center ? (*center)[0] : (double(canvas.x0) + double(canvas.x1)) / 2.0;
  const double ty = center ? (*center)[1] : (double(canvas.y0) + double(canvas.y1)) / 2.0;
  return {paste_place_round(tx - (double(c.x0) + double(c.x1)) / 2.0),
          paste_place_round(ty - (double(c.y0) + double(c.y1)) / 2.0)};
}

std::optional<std::array<double, 2>> paste_center(const std::optional<json::Value>& center, const Rect& canvas) {
  if (!center) return std::nullopt;
  if (const json::Array* a = center->if_array(); a != nullptr && a->size() >= 2) {
    auto num = [](const json::Value& v) { return v.if_number() != nullptr ? v.if_number()->as_f64() : 0.0; };
    return std::array<double, 2>{num((*a)[0]), num((*a)[1])};
  }
  return std::array<double, 2>{(double(canvas.x0) + double(canvas.x1)) / 2.0,
                               (double(canvas.y0) + double(canvas.y1)) / 2.0};
}

Surface shifted(const Surface& surface, std::int32_t dx, std::int32_t dy) {
  return resample::translate_surface(surface, dx, dy);
}

namespace {

// The reveal-all mask holding 1 - v over `clip`, v being the selection's coverage there,
// computed as values: one float a pixel over the whole clip, written back as the mask's
// bytes. Any selection format.
Surface outside_mask_by_values(const Surface& selection, const Rect& clip) {
  std::vector<float> v = selection::mask_from_surface(&selection, clip);
  for (float& x : v) x = 1 - x;
  Surface mask = LayerMask::reveal_all().surface;
  if (!clip.is_empty()) mask.write_region(clip, v);
  return mask;
}

}  // namespace

Surface outside_mask(const Surface& selection, const Rect& canvas) {
  Rect clip = Rect::intersect(selection.content_bounds(), canvas);
  if (clip.is_empty()) clip = Rect{};
  Surface mask = LayerMask::reveal_all().surface;
  if (clip.is_empty() || selection.format != selection::kSelectionFormat || mask.format != selection.format ||
      selection.default_.size() != 1 || mask.default_.size() != 1)
    return outside_mask_by_values(selection, clip);
  // A selection byte gives one mask byte whatever its place, so the mask is made tile by
  // tile on the pool through the table of the 256 inverted bytes (the float route's own,
  // as the mask shares the selection's format): no float for every pixel of the clip.
  const std::array<std::uint8_t, 256> inverse = selection::inverse_bytes();
  const std::uint8_t missing = inverse[selection.default_[0]];
  std::vector<TileCoord> coords;
  for (TileCoord c : clip.tiles()) coords.push_back(c);
  std::vector<std::optional<TileRef>> made(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t i) {
    const TileCoord c = coords[i];
    const Rect part = Rect::intersect(c.rect(), clip);
    // Outside the clip the tile keeps the mask's default, as a region write leaves it.
    TileRef block = TileRef::filled(mask.tiles.tile_bytes(), std::span<const std::uint8_t>(mask.default_));
    std::span<std::uint8_t> out = block.make_mut();
    const TileRef* src = selection.tiles.find(c);
    const std::size_t x0 = static_cast<std::size_t>(part.x0 - c.rect().x0);
    const std::size_t n = static_cast<std::size_t>(part.width());
    for (std::int32_t y = part.y0; y < part.y1; ++y) {
      const std::size_t at = (static_cast<std::size_t>(y - c.rect().y0) * static_cast<std::size_t>(kTileSize)) + x0;
      if (src == nullptr) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), n, missing);
      } else {
        const std::uint8_t* in = src->data().data() + at;
        for (std::size_t k = 0; k < n; ++k) out[at + k] = inverse[in[k]];
      }
    }
    made[i] = std::move(block);
  });
  for (std::size_t i = 0; i < coords.size(); ++i) mask.put_tile(coords[i], std::move(*made[i]));
  return mask;
}

}  // namespace brevanto::edit_cmds

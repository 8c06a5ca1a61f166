/*
 * Draws a shape's coverage into a square texture on a cache miss and otherwise answers from the
 * shared cache by key, so callers deal only with a texture id.
 */
#include "interface/kit/thumbnails/shape_texture.hpp"

#include "color/pixel.hpp"
#include "engine/presets/shapes.hpp"

namespace brevanto::interface::preset_panels {

std::string shape_key(const presets::shapes::ShapePreset& shape) {
  std::size_t anchors = 0;
  for (const vector::Subpath& sp : shape.path.subpaths) anchors += sp.knots.size();
  // A shape named Star with 10 anchors gives preset-shape-4:Star/10; the length marks where the
  // name ends, even when the name holds a slash.
  return "preset-shape-" + std::to_string(shape.name.size()) + ":" + shape.name + "/" + std::to_string(anchors);
}

std::optional<texture_cache::Image> shape_thumbnail(const presets::shapes::ShapePreset& shape) {
  const std::vector<float> coverage = presets::shapes::thumbnail(shape.path, kShapeThumbSide);
  // Returning nothing leaves the key without an entry, so the next request tries again.
  if (coverage.size() != std::size_t{kShapeThumbSide} * kShapeThumbSide) return std::nullopt;
  texture_cache::Image out{kShapeThumbSide, kShapeThumbSide, {}};
  out.rgba.reserve(coverage.size() * 4);
  for (const float c : coverage) out.rgba.insert(out.rgba.end(), 4, encode_sample_u8(c));
  return out;
}

std::uint64_t shape_texture(ui::Context& ctx, const presets::shapes::ShapePreset& shape) {
  const texture_cache::Handle t = texture_cache::get(ctx, shape_key(shape), [&] { return shape_thumbnail(shape); });
  return t ? t->id : 0;
}

}  // namespace brevanto::interface::preset_panels

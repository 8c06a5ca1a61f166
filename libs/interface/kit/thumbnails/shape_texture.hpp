// Thumbnails of custom shapes as GUI textures, shared by the Shapes panel and the shape
// picker: the shape's coverage at 64 x 64 as premultiplied white (painted tinted), in the
// interface's texture cache under a key of the shape's name and its number of anchor
// points, so a shape redefined under the same name with another number of points gets a
// new picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "interface/kit/thumbnails/texture_cache.hpp"

namespace brevanto::presets::shapes {
struct ShapePreset;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::preset_panels {

inline constexpr std::uint32_t kShapeThumbSide = 64;

// "preset-shape-", the name's length, ":", the name, "/" and the anchors of every subpath.
std::string shape_key(const presets::shapes::ShapePreset& shape);
// Each coverage value clamped to 0..1 (NaN as 0) times 255, rounded, in all four channels.
std::optional<texture_cache::Image> shape_thumbnail(const presets::shapes::ShapePreset& shape);
// The thumbnail's texture; 0 when it could not be made.
std::uint64_t shape_texture(ui::Context& ctx, const presets::shapes::ShapePreset& shape);

}  // namespace brevanto::interface::preset_panels

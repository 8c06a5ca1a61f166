// Thumbnails of layer-style presets as GUI textures, shared by the Layer Style dialog's
// Styles page and the Styles panel: the engine's picture of the style (64 x 64) in the
// interface's texture cache, keyed by the preset's name, its number of effects and its
// blend and fill opacity settings, so a preset changed in a way that leaves those alone
// keeps its picture until the cache lets it go.
#pragma once

#include <cstdint>
#include <string>

namespace brevanto {
class Session;
namespace presets::styles {
struct StylePreset;
}
}  // namespace brevanto

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::preset_panels {

inline constexpr std::uint32_t kStyleThumbSide = 64;

// The cache key: "preset-style-" and the name's length, the name, the effect count and the
// blend and fill opacity settings ("-" when absent).
std::string style_key(const presets::styles::StylePreset& preset);
// The texture of the preset's thumbnail; 0 when the texture manager refused it.
std::uint64_t style_texture(Session& session, ui::Context& ctx, const presets::styles::StylePreset& preset);

}  // namespace brevanto::interface::preset_panels

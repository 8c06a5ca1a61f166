/*
 * Fetches an engine-rendered picture of a layer style through the shared texture cache, converting
 * it to premultiplied pixels on a miss. The key is built on every request, while the session is
 * used only when the picture has to be rendered.
 */
#include "interface/kit/thumbnails/style_texture.hpp"

#include <cstdio>

#include "color/blend.hpp"
#include "engine/commands/pattern/style_thumbnail.hpp"
#include "engine/presets/styles.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"

namespace brevanto::interface::preset_panels {

std::string style_key(const presets::styles::StylePreset& preset) {
  std::string key = "preset-style-" + std::to_string(preset.name.size()) + ":" + preset.name + "/" +
                    std::to_string(preset.effects.size()) + "/" +
                    (preset.blend ? std::string(label(*preset.blend)) : std::string("-")) + "/";
  if (preset.fill_opacity) {
    char buf[32];
    // Nine significant digits tell any two floats apart, so a slight change of opacity gives a new
    // key. Glow with two effects, no blend and 0.5 gives preset-style-4:Glow/2/-/0.5.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(*preset.fill_opacity));
    key += buf;
  } else {
    key += "-";
  }
  return key;
}

std::uint64_t style_texture(Session& session, ui::Context& ctx, const presets::styles::StylePreset& preset) {
  const texture_cache::Handle t = texture_cache::get(ctx, style_key(preset), [&]() -> std::optional<texture_cache::Image> {
    std::vector<std::uint8_t> rgba = presets::styles::thumbnail(session, preset, kStyleThumbSide);
    // The size is checked first because the loop below steps four bytes at a time and reads the
    // alpha at i + 3.
    if (rgba.size() != std::size_t{kStyleThumbSide} * kStyleThumbSide * 4) return std::nullopt;
    // The picture is unmultiplied; the toolkit takes premultiplied pixels.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      for (std::size_t k = 0; k < 3; ++k) rgba[i + k] = thumbs::premultiply(rgba[i + k], rgba[i + 3]);
    return texture_cache::Image{kStyleThumbSide, kStyleThumbSide, std::move(rgba)};
  });
  return t ? t->id : 0;
}

}  // namespace brevanto::interface::preset_panels

/*
 * Draws a rounded square as one raster layer of a throwaway document, puts the preset's effects,
 * blend and fill opacity on that layer, and has the ordinary renderer compose it. The session is
 * needed to resolve pattern effects; the patterns found are copied into the temporary document.
 */
#include "engine/commands/pattern/style_thumbnail.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/presets/styles.hpp"
#include "raster/surface.hpp"

namespace brevanto::presets::styles {

std::vector<std::uint8_t> thumbnail(Session& s, const StylePreset& preset, std::uint32_t size) {
  const std::uint32_t side = std::clamp<std::uint32_t>(size, 8, 256);
  const auto si = static_cast<std::int32_t>(side);
  Document doc = Document::create("style", side, side, ColorMode::Rgb, SampleType::U8);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  Layer layer = Layer::raster("swatch", format);
  // A light grey rounded square, anti-aliased, from o to s - o on both axes.
  const double sd = side, o = std::round(sd * 0.2), e = sd - o, r = sd * 0.12;
  const double half = (e - o) / 2.0 - r, c = (o + e) / 2.0;
  std::vector<float> samples(static_cast<std::size_t>(side) * side * 4);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      const double qx = std::abs(x + 0.5 - c) - half, qy = std::abs(y + 0.5 - c) - half;
      // Distance from the square's inner core, which is the square shrunk by r. Comparing it with
      // r rounds the corners.
      const double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
      float* px = &samples[(static_cast<std::size_t>(y) * side + x) * 4];
      px[0] = px[1] = px[2] = 0.86f;
      // Coverage falls from 1 to 0 across one pixel. With side 100, on the middle row, x = 20
      // gives d = 11.5 and alpha 1, while x = 19 gives d = 12.5 and alpha 0.
      px[3] = static_cast<float>(std::clamp(r - d + 0.5, 0.0, 1.0));
    }
  layer.content.get<Surface>().write_region(Rect{0, 0, si, si}, samples);
  for (const effects::Effect& fx : preset.effects) {
    auto resolved = pattern_cmds::resolve_effect(s, fx);
    if (!resolved) continue;
    if (resolved->second) pattern_cmds::ensure_in_doc(doc, *resolved->second);
    layer.effects->items.push_back(std::move(resolved->first));
  }
  layer.effects->enabled = true;
  if (preset.blend) layer.blend = *preset.blend;
  if (preset.fill_opacity) layer.fill_opacity = *preset.fill_opacity;
  doc.layers.push_back(std::move(layer));
  auto rendered = render_tiled(std::make_shared<const Document>(std::move(doc)), Rect{0, 0, si, si}, 256);
  // A failed render still yields a buffer of the promised size, fully transparent.
  if (!rendered) return std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 0);
  return rendered->to_rgba8().bytes;
}

}  // namespace brevanto::presets::styles

/*
 * Samples a pattern down to a small square of premultiplied bytes and draws it through the shared
 * texture cache. Painting asks for the texture first, and the cache runs the sampling only when
 * the pattern's key has no entry. An id of 0 stands for no picture, so a pattern that cannot be
 * read draws nothing.
 */
#include "interface/kit/thumbnails/pattern_texture.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <span>

#include "color/pixel.hpp"
#include "doc/model/pattern.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::preset_panels {

std::optional<texture_cache::Image> pattern_thumbnail(const pattern::Pattern& p) {
  const std::uint32_t w = std::max<std::uint32_t>(p.width, 1), h = std::max<std::uint32_t>(p.height, 1);
  // The region below takes signed 32-bit sides, so a larger size is refused before the casts could
  // turn it negative.
  if (w > static_cast<std::uint32_t>(INT32_MAX) || h > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  const auto samples = p.surface.try_read_region(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  if (!samples) return std::nullopt;
  const PixelFormat format = p.surface.format;
  const std::size_t n = format.channels();
  const float step = std::max(static_cast<float>(std::max(w, h)) / 64.0f, 1.0f);
  texture_cache::Image out{kPatternThumbSide, kPatternThumbSide, {}};
  out.rgba.resize(std::size_t{kPatternThumbSide} * kPatternThumbSide * 4);
  for (std::uint32_t i = 0; i < kPatternThumbSide; ++i) {
    // The modulo wraps the shorter side: a 256 x 128 pattern has step 4, so row 40 reads 160 mod
    // 128 = 32 and the pattern repeats downwards.
    const std::uint32_t sy = static_cast<std::uint32_t>(static_cast<float>(i) * step) % h;
    for (std::uint32_t j = 0; j < kPatternThumbSide; ++j) {
      const std::uint32_t sx = static_cast<std::uint32_t>(static_cast<float>(j) * step) % w;
      // Samples lie row by row with the n channels of a pixel side by side, hence the factor n on
      // the whole pixel index.
      const std::size_t at = (std::size_t{sy} * w + sx) * n;
      const std::array<float, 4> rgba = to_rgba(format, std::span<const float>(samples->data() + at, n));
      // The toolkit's premultiplied bytes; a transparent pixel is all zero.
      const std::uint8_t a = encode_sample_u8(rgba[3]);
      std::uint8_t* o = out.rgba.data() + (std::size_t{i} * kPatternThumbSide + j) * 4;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint8_t v = encode_sample_u8(rgba[k]);
        o[k] = a == 0 ? 0 : a == 255 ? v : thumbs::premultiply(v, a);
      }
      o[3] = a;
    }
  }
  return out;
}

std::string pattern_key(const pattern::Pattern& p) { return "preset-pattern-" + p.id; }

std::uint64_t pattern_texture(ui::Context& ctx, const pattern::Pattern& p) {
  // Nearest keeps the pattern's pixels hard-edged when a cell scales the picture.
  const texture_cache::Handle t = texture_cache::get(ctx, pattern_key(p), [&] { return pattern_thumbnail(p); },
                                                     ui::TextureFilter::Nearest);
  return t ? t->id : 0;
}

void paint_pattern(ui::Painter& painter, ui::Context& ctx, const pattern::Pattern& p, ui::Rect r) {
  if (const std::uint64_t t = pattern_texture(ctx, p); t != 0)
    painter.image_rounded(t, r, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
}

}  // namespace brevanto::interface::preset_panels

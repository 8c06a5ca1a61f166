// FlareLens Flare: its halo, its routine (render::lens_flare: a core with glow, rays, the lens's
// halo ring or streak and a chain of ghost rings, screened over the pixels), its descriptor
// and the settings its record gives.
#include "algo/filter/render/lens_flare.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/render/pixel_rgba.hpp"
#include "algo/filter/render/render_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo lens_flare_halo(const fk::LensFlare&) {
  return margin(0);
}

struct FlareGhost {
  float pos, radius, r, g, b, intensity;
};

// Per lens: core width G, glow length Hl, ray strength C, halo ring radius D and width Iw
// (D 0: no ring), the anamorphic streak and the ghost elements along the axis.
struct FlareLens {
  float g, hl, c, d, iw;
  bool streak;
  std::span<const FlareGhost> ghosts;
};

constexpr FlareGhost kZoomGhosts[] = {{0.35f, 10, 0.6f, 0.8f, 1.0f, 0.18f}, {0.6f, 26, 0.5f, 1.0f, 0.6f, 0.1f},
                                 {0.85f, 6, 1.0f, 0.7f, 0.4f, 0.25f},  {1.25f, 40, 0.7f, 0.5f, 1.0f, 0.08f},
                                 {1.5f, 16, 1.0f, 0.6f, 0.5f, 0.15f},  {1.9f, 70, 0.5f, 0.7f, 1.0f, 0.06f}};
constexpr FlareGhost kPrime35Ghosts[] = {{0.7f, 18, 0.6f, 1.0f, 0.7f, 0.12f}, {1.4f, 30, 1.0f, 0.7f, 0.5f, 0.09f}};
constexpr FlareGhost kPrime105Ghosts[] = {{0.5f, 14, 1.0f, 0.8f, 0.5f, 0.12f}, {1.6f, 50, 0.6f, 0.7f, 1.0f, 0.07f}};
constexpr FlareGhost kMovieGhosts[] = {{0.4f, 8, 0.5f, 0.7f, 1.0f, 0.2f}, {1.0f, 20, 0.4f, 0.6f, 1.0f, 0.12f},
                                  {1.6f, 12, 0.5f, 0.8f, 1.0f, 0.16f}};

FlareLens flare_lens_of(LensType t) {
  switch (t) {
    case LensType::Zoom: return {14, 90, 0.5f, 0, 0, false, kZoomGhosts};
    case LensType::Prime35: return {12, 70, 0.3f, 90, 6, false, kPrime35Ghosts};
    case LensType::Prime105: return {22, 130, 0.8f, 0, 0, false, kPrime105Ghosts};
    case LensType::MoviePrime: break;
  }
  return {10, 60, 0.2f, 0, 0, true, kMovieGhosts};
}

float flare_sq(float v) { return v * v; }

std::vector<float> lens_flare_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                   const KernelContext& cx) {
  const auto& k = *p.get<fk::LensFlare>();
  return render::lens_flare(in, tile, cx, k.lens, k.brightness, k.centerX, k.centerY);
}

}  // namespace

std::vector<float> render::lens_flare(const image::Image& in, const Rect& tile, const KernelContext& cx,
                                      LensType lens, float brightness, float center_x, float center_y) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return out;
  const FlareLens l = flare_lens_of(lens);
  const Rect& b = cx.bounds;
  const float cw = static_cast<float>(std::max<std::int64_t>(b.width(), 0)), ch = static_cast<float>(std::max<std::int64_t>(b.height(), 0));
  // The diagonal of integer sides, rounded once.
  const float diag = static_cast<float>(std::sqrt(static_cast<double>(cw) * cw + static_cast<double>(ch) * ch));
  const float s = std::max(diag, 1.0f) / 1000.0f;
  const float beta = std::clamp(brightness, 10.0f, 300.0f) / 100.0f;
  const float ox = static_cast<float>(b.x0) + center_x * cw, oy = static_cast<float>(b.y0) + center_y * ch;
  const float mx = static_cast<float>(b.x0) + 0.5f * cw, my = static_cast<float>(b.y0) + 0.5f * ch;
  const float ax = mx - ox, ay = my - oy;
  const float sg = s * l.g, shl = s * l.hl, sd = s * l.d, siw = s * l.iw;
  const PixelFormat f{cx.mode, SampleType::F32, cx.alpha};
  const bool rgb = cx.mode == ColorMode::Rgb && c == f.channels();
  const std::size_t w = static_cast<std::size_t>(tile.width());
  for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * w + static_cast<std::size_t>(x - tile.x0));
      const float pxx = static_cast<float>(x) + 0.5f, pyy = static_cast<float>(y) + 0.5f;
      const float dx = pxx - ox, dy = pyy - oy;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Past an exponent of 88 the core's Gaussian is below the smallest normal float and the
      // glow term (above 1e-16 for any centre the settings allow) swallows it: zero it rather than
      // take the maths library's slow underflow path, which most pixels away from the core hit.
      const float ce = flare_sq(d / sg);
      const float core = (ce < 88.0f ? std::exp(-ce) : 0.0f) + 0.35f * std::exp(-d / shl);
      float fr = core, fg = 0.95f * core, fb = 0.85f * core;
      const float th = std::atan2(dy, dx);
      const float ra = std::pow(0.5f + 0.5f * std::sin(12.0f * th), 8.0f);
      const float rb = std::pow(0.5f + 0.5f * std::sin(7.0f * th + 1.3f), 12.0f);
      const float rays = 0.6f * l.c * (ra + 0.6f * rb) * std::exp(-d / (1.6f * shl));
      fr += rays;
      fg += rays;
      fb += rays;
      if (l.streak) {
        const float st = std::exp(-std::fabs(dx) / (450.0f * s)) * std::exp(-std::fabs(dy) / (2.5f * s));
        fr += 0.5f * st;
        fg += 0.7f * st;
        fb += st;
      }
      if (sd > 0) {
        fr += 0.18f * std::exp(-flare_sq((d - 1.04f * sd) / siw));
        fg += 0.18f * std::exp(-flare_sq((d - sd) / siw));
        fb += 0.18f * std::exp(-flare_sq((d - 0.96f * sd) / siw));
      }
      for (const FlareGhost& g : l.ghosts) {
        const float gx = ox + 2.0f * g.pos * ax, gy = oy + 2.0f * g.pos * ay;
        const float qx = pxx - gx, qy = pyy - gy;
        const float q = std::sqrt(qx * qx + qy * qy) / (s * g.radius);
        if (q >= 0.85f && q < 1.2f) {
          const float v = (0.4f * q + 0.6f) * g.intensity;
          fr += g.r * v;
          fg += g.g * v;
          fb += g.b * v;
        }
      }
      const float flare[3] = {fr, fg, fb};
      if (rgb) {
        // RGB samples are the pixel's RGBA as they stand: screened in place, alpha kept.
        for (int i = 0; i < 3; ++i)
          px[i] = 1.0f - (1.0f - px[i]) * (1.0f - std::clamp(beta * flare[i], 0.0f, 1.0f));
        continue;
      }
      std::array<float, 4> rgba = render::pixel_rgba(f, px, c);
      for (int i = 0; i < 3; ++i)
        rgba[i] = 1.0f - (1.0f - rgba[i]) * (1.0f - std::clamp(beta * flare[i], 0.0f, 1.0f));
      render::store_rgba(f, px, c, rgba, true);
    }
  }
  return out;
}

constinit const FilterDescriptor filter_descriptors::LensFlare =
    describe<fk::LensFlare, lens_flare_halo>("render::lens_flare", lens_flare_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::LensFlare LensFlareCmd::settings() const {
  const LensFlareCmd& p = *this;
  return fk::LensFlare{clamped(p.brightness, 10, 300), clamped(p.centerX, -0.5f, 1.5f), clamped(p.centerY, -0.5f, 1.5f),
                       word(p.lens, LensType::Zoom)};
}

}  // namespace filters::ext_records

}  // namespace brevanto

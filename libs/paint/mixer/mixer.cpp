/*
 * Replays a stroke's dabs in order on a working copy of the pixels they cover. Three things run on
 * from dab to dab: the working pixels, the pickup colour and the amount of load left. Each dab
 * first reads what lies under it and then deposits, so the next one sees the paint already laid,
 * unless a separate sample source is given. The surface is changed only by the final mix_back, and
 * the reservoir only by write_back, which runs on both ways out.
 */
#include "paint/mixer/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "color/pixel.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::mixer {

namespace {

using paint::retouch::Region;

// Clamped to 0..1, NaN as 0.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// A reservoir colour in the target's layout with its alpha sample set to 1.
std::vector<float> in_layout(PixelFormat f, const std::array<float, 4>& rgba) {
  std::vector<float> v = from_rgba(f, rgba);
  if (f.alpha) v[channels(f.mode)] = 1.0f;
  return v;
}

}  // namespace

Rect apply_mixer_stroke(Surface& surface, const Surface* sample_source, const paint::Stroke& stroke,
                        const MixerSettings& settings, MixerReservoir& reservoir, const Surface* mask,
                        bool lock_alpha) {
  const float wet = clamp01(settings.wet), load = clamp01(settings.load);
  const float mix = clamp01(settings.mix), flow = clamp01(settings.flow);
  const PixelFormat f = surface.format;
  const std::size_t C = f.channels();
  const std::size_t colors = channels(f.mode);
  const bool alpha = f.alpha;
  const std::size_t A = colors;

  std::optional<std::vector<float>> load_paint;
  if (reservoir.loaded) load_paint = in_layout(f, reservoir.load_color);
  std::optional<std::vector<float>> pickup;
  if (reservoir.picked) pickup = in_layout(f, reservoir.pick_color);
  // Without loaded paint the amount starts at 0 and stays there, so write_back then stores 0
  // whatever the reservoir held.
  float a = load_paint ? clamp01(reservoir.amount) : 0.0f;

  // load_color is left alone: a stroke uses up the amount but does not change the loaded colour.
  auto write_back = [&] {
    reservoir.amount = a;
    reservoir.picked = pickup.has_value();
    if (pickup) reservoir.pick_color = to_rgba(f, *pickup);
  };

  paint::Stroke s = stroke;
  s.brush.opacity = 1.0f;
  const std::vector<paint::Dab> dabs = paint::dabs(s);
  if (dabs.empty()) {
    write_back();
    return {};
  }
  const paint::render::BrushContext context = paint::render::BrushContext::create(s.brush);
  const bool sampled = context.tip_mips != nullptr;
  Rect all{};
  for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));

  // base stays as read, so mix_back gets the pixels from before and after the dabs; only work is
  // painted on.
  const Region base = Region::read(surface, all);
  Region work = base;
  // The sample source over the same rectangle, in the target's layout.
  std::optional<Region> sample;
  if (sample_source != nullptr) {
    Region src = Region::read(*sample_source, all);
    if (sample_source->format == f) {
      sample = std::move(src);
    } else {
      Region conv;
      conv.rect = src.rect;
      conv.channels = C;
      conv.data.assign(static_cast<std::size_t>(all.width() * all.height()) * C, 0.0f);
      const std::size_t sc = src.channels;
      for (std::size_t i = 0, n = conv.data.size() / C; i < n; ++i) {
        const std::array<float, 4> rgba = to_rgba(sample_source->format, std::span<const float>(&src.data[i * sc], sc));
        from_rgba_into(f, rgba, std::span<float>(&conv.data[i * C], C));
      }
      sample = std::move(conv);
    }
  }

  // The part of the load that outlasts one dab: 1 at load 1, so the paint never runs out, and 0.92
  // at load 0, which leaves about 0.43 after ten dabs.
  const float q = 1.0f - 0.08f * (1.0f - load);
  std::vector<float> cov, sums(C, 0.0f), paint_px(C, 0.0f), avg(C, 0.0f);
  for (const paint::Dab& d : dabs) {
    const Rect dr = paint::retouch::dab_rect(d, sampled);
    paint::render::rasterize_into(context, d, false, dr, cov, nullptr);
    const float wd = wet * clamp01(d.wetness);
    const float md = clamp01(d.mix);
    const Rect area = Rect::intersect(dr, work.rect);
    const std::int64_t w = dr.width();
    // cov is laid out over dr, so x and y must lie inside it; the loops keep to area, which does.
    auto k_at = [&](std::int32_t x, std::int32_t y) {
      return cov[static_cast<std::size_t>((std::int64_t{y} - dr.y0) * w + (std::int64_t{x} - dr.x0))];
    };

    // Pick up what lies under the dab.
    std::fill(sums.begin(), sums.end(), 0.0f);
    float sw = 0.0f, swa = 0.0f;
    if (!area.is_empty())
      for (std::int32_t y = area.y0; y < area.y1; ++y)
        for (std::int32_t x = area.x0; x < area.x1; ++x) {
          const float k = k_at(x, y);
          if (!(k > 0.0f)) continue;
          const float* px = sample ? sample->pixel(x, y) : work.pixel(x, y);
          const float al = alpha ? px[A] : 1.0f;
          sw += k;
          swa += k * al;
          // Weighting by alpha keeps the colour stored in transparent pixels out of the average.
          for (std::size_t c = 0; c < colors; ++c) sums[c] += k * al * px[c];
        }
    // A dry dab, or one over fully transparent pixels, leaves the pickup as it was.
    if (wd > 0.0f && swa > 1e-6f) {
      for (std::size_t c = 0; c < C; ++c) avg[c] = c < colors ? sums[c] / swa : 1.0f;
      const float abar = swa / std::max(sw, 1e-6f);
      // The first pickup takes the average whole. Later ones move at most a quarter of the way: a
      // fully wet dab over half-transparent pixels (abar 0.5) moves it by 0.125.
      if (!pickup) {
        pickup = avg;
      } else {
        for (std::size_t c = 0; c < C; ++c) (*pickup)[c] += (avg[c] - (*pickup)[c]) * 0.25f * wd * abar;
      }
    }

    // Mix the paint and deposit it.
    const float m = mix * md * wd;
    // With m = 0.5 and a = 0.8 the load weighs 0.4 and the pickup 0.5, so W is 0.9. Without a
    // pickup m still cuts the load's weight.
    const float wr = load_paint ? (1.0f - m) * a : 0.0f;
    const float wp = pickup ? m : 0.0f;
    const float W = wr + wp;
    if (W > 1e-6f && !area.is_empty()) {
      for (std::size_t c = 0; c < C; ++c)
        paint_px[c] = (wr * (load_paint ? (*load_paint)[c] : 0.0f) + wp * (pickup ? (*pickup)[c] : 0.0f)) / W;
      const float dd = std::min(W, 1.0f) * flow;
      for (std::int32_t y = area.y0; y < area.y1; ++y)
        for (std::int32_t x = area.x0; x < area.x1; ++x) {
          const float k = dd * k_at(x, y);
          if (!(k > 0.0f)) continue;
          float* P = work.pixel(x, y);
          if (alpha) {
            const float sa = k * paint_px[A];
            // Source-over on colours that are not premultiplied: sa = 0.5 over alpha 0.5 gives N =
            // 0.75, with two thirds of the colour from the paint. At N = 0 the division is
            // skipped.
            const float N = sa + P[A] * (1.0f - sa);
            if (N > 0.0f)
              for (std::size_t c = 0; c < colors; ++c) P[c] = (sa * paint_px[c] + (1.0f - sa) * P[A] * P[c]) / N;
            if (!lock_alpha) P[A] = N;
          } else {
            for (std::size_t c = 0; c < C; ++c) P[c] = P[c] + k * (paint_px[c] - P[c]);
          }
        }
    }
    // Also runs for dabs that laid nothing down, so the load falls with the number of dabs, not
    // with the paint used.
    a *= q;
  }
  paint::retouch::mix_back(surface, base, work, all, mask, lock_alpha, 1.0f);
  write_back();
  return all;
}

}  // namespace brevanto::mixer

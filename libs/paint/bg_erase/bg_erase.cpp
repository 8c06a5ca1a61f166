/*
 * Erases along a brush stroke by lowering alpha where a pixel's colour matches a chosen sample.
 * The area under the stroke's dabs is read into a base copy and a working copy, and the dabs run
 * in order on the working one: each picks its sample, rasterizes its coverage, fills a match map,
 * may trim that map to its connected part, and then lowers alpha. Later dabs therefore see what
 * earlier ones erased. The surface is written at the end, when both copies are mixed back through
 * the mask.
 */
#include "paint/bg_erase/bg_erase.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "color/pixel.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/replace/replace.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::bg_erase {

namespace {

using paint::retouch::Region;
using Samples = std::array<float, 4>;  // the first n colour samples of the target's mode

// The largest absolute difference over the first n samples (0 without colour channels).
float distance(const float* p, const Samples& s, std::size_t n) {
  float d = 0.0f;
  // std::max keeps d when the difference is NaN, so the argument order matters. Samples 0.2, 0.5,
  // 0.9 against 0.3, 0.5, 0.5 give 0.4.
  for (std::size_t c = 0; c < n; ++c) d = std::max(d, std::abs(p[c] - s[c]));
  return d;
}

}  // namespace

Rect apply_background_eraser(Surface& surface, const paint::Stroke& stroke, const BackgroundEraserOptions& options,
                             const Surface* mask) {
  const PixelFormat format = surface.format;
  if (!format.alpha) return {};
  // NaN is tested first because std::clamp would hand it back unchanged.
  const float t = std::isnan(options.tolerance) ? 0.0f : std::clamp(options.tolerance, 0.0f, 1.0f);
  const bool soft = t > 0.0f && options.limits != replace::Limits::FindEdges;
  const bool connected = options.limits != replace::Limits::Discontiguous;
  const std::size_t n = channels(format.mode), alpha = n;
  auto converted = [&](const std::array<float, 4>& rgba) {
    const std::vector<float> v = from_rgba(format, {rgba[0], rgba[1], rgba[2], 1.0f});
    Samples out{};
    std::copy_n(v.begin(), std::min(n, v.size()), out.begin());
    return out;
  };
  const Samples fg = converted(options.foreground), bg = converted(options.background);

  paint::Stroke laid = stroke;
  laid.brush.opacity = 1.0f;
  laid.brush.erase = false;
  const std::vector<paint::Dab> dabs = paint::dabs(laid);
  if (dabs.empty()) return {};
  const paint::render::BrushContext context = paint::render::BrushContext::create(laid.brush);
  const bool sampled = context.tip_mips != nullptr;
  Rect all{};
  for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));
  // base keeps the pixels from before the stroke for mix_back; the dabs change only work.
  const Region base = Region::read(surface, all);
  Region work = base;

  // The working pixel's colour at the dab centre, when it lies in the region and is not
  // transparent.
  auto sample_at = [&](double x, double y) -> std::optional<Samples> {
    const std::int32_t px = replace::floor_sat(x), py = replace::floor_sat(y);
    if (!work.rect.contains(px, py)) return std::nullopt;
    const float* p = work.pixel(px, py);
    // The negated test makes a NaN alpha count as transparent too.
    if (!(p[alpha] > 0.0f)) return std::nullopt;
    Samples s{};
    std::copy_n(p, n, s.begin());
    return s;
  };
  // "once": the first dab's sample, kept for the whole stroke (none: nothing is erased).
  const std::optional<Samples> once = sample_at(dabs.front().x, dabs.front().y);
  std::vector<float> cov, match;
  for (const paint::Dab& d : dabs) {
    const Rect dr = paint::retouch::dab_rect(d, sampled);
    const Rect area = Rect::intersect(dr, work.rect);
    if (area.is_empty()) continue;
    std::optional<Samples> s;
    switch (options.sampling) {
      case replace::Sampling::BackgroundSwatch: s = bg; break;
      case replace::Sampling::Continuous: s = sample_at(d.x, d.y); break;
      case replace::Sampling::Once: s = once; break;
    }
    if (!s) continue;
    paint::render::rasterize_into(context, d, false, dr, cov, nullptr);
    const std::int64_t aw = area.width(), cw = dr.width();
    // cov spans the whole dab rectangle but match only its part inside the region, so each has its
    // own origin and row width.
    auto cov_at = [&](std::int32_t x, std::int32_t y) {
      return cov[static_cast<std::size_t>((std::int64_t{y} - dr.y0) * cw + (std::int64_t{x} - dr.x0))];
    };
    auto at = [&](std::int32_t x, std::int32_t y) {
      return static_cast<std::size_t>((std::int64_t{y} - area.y0) * aw + (std::int64_t{x} - area.x0));
    };
    // The map is completed before any alpha changes, because keep_connected works on the whole of
    // it.
    match.assign(static_cast<std::size_t>(aw * area.height()), 0.0f);
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        const float* p = work.pixel(x, y);
        if (!(cov_at(x, y) > 0.0f) || !(p[alpha] > 0.0f)) continue;
        // The limit itself is protected: at tolerance 0.25 a pixel exactly 0.25 from the
        // foreground stays.
        if (options.protect_foreground && distance(p, fg, n) <= t) continue;
        match[at(x, y)] = replace::match_of(distance(p, *s, n), t, soft);
      }
    if (connected) replace::keep_connected(match, area, d.x, d.y);
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        const float e = cov_at(x, y) * match[at(x, y)];
        if (!(e > 0.0f)) continue;
        float* p = work.pixel(x, y);
        // Overlapping dabs multiply: two with e = 0.5 take alpha from 1 to 0.5, then to 0.25.
        p[alpha] *= 1.0f - std::min(e, 1.0f);
        if (!(p[alpha] > 0.0f)) std::fill_n(p, work.channels, 0.0f);
      }
  }
  paint::retouch::mix_back(surface, base, work, all, mask, false, 1.0f);
  return all;
}

}  // namespace brevanto::bg_erase

/*
 * Recolours pixels under brush dabs whose snapshot colour lies near a sampled colour. Each dab
 * picks its sample, builds a match map from the snapshot, may reduce it to the part connected to
 * the dab centre, then blends the brush colour into a working region by coverage times match. The
 * whole-stroke function runs this over all its dabs and writes back at the end, while the live
 * effect handles one dab per call and leaves the write-back to its caller. Both keep a single
 * Replacer for the stroke, because the once-sample must outlive the dab that took it.
 */
#include "paint/replace/replace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "raster/surface.hpp"

namespace brevanto::replace {

namespace {

using paint::retouch::Region;
using blend::Rgb;

// The state one stroke's dabs share: the options as used, the snapshot and the once-sample.
struct Replacer {
  float tolerance = 0.0f;
  bool soft = false;
  bool connected = false;
  Sampling sampling = Sampling::Continuous;
  BlendMode blend = BlendMode::Color;
  Rgb color{};
  Rgb background{};
  PixelFormat format;
  std::shared_ptr<const Surface> snapshot;
  // Set by the first dab that reaches sampling; a dab with an empty area returns earlier and does
  // not fix the sample.
  bool have_once = false;
  Rgb once{};
  std::vector<float> match;  // one dab's match map over its area

  Replacer(const ReplacementOptions& o, PixelFormat f, std::shared_ptr<const Surface> snap)
      : format(f), snapshot(std::move(snap)) {
    // NaN is tested first because std::clamp would pass it through; it then counts as tolerance 0,
    // which matches exact colours only.
    tolerance = std::isnan(o.tolerance) ? 0.0f : std::clamp(o.tolerance, 0.0f, 1.0f);
    // Soft matching divides by a quarter of the tolerance, so tolerance 0 has to use the hard test
    // or an exact match would compute 0/0.
    soft = o.anti_alias && o.limits != Limits::FindEdges && tolerance > 0.0f;
    connected = o.limits != Limits::Discontiguous;
    sampling = o.sampling;
    blend = blend_mode_of(o.mode);
    color = {o.color[0], o.color[1], o.color[2]};
    background = {o.background[0], o.background[1], o.background[2]};
  }

  // Reads the full snapshot rather than the dab's cut-out, since a clipped dab can have its centre
  // outside `area`. Alpha is dropped, so a transparent pixel still supplies its stored colour as
  // the sample.
  Rgb sample_at(double x, double y) const {
    const std::array<float, 4> p = snapshot->rgba(floor_sat(x), floor_sat(y));
    return {p[0], p[1], p[2]};
  }

  // One dab over `area` (inside both the region and the coverage's rectangle); `snap`
  // holds the snapshot over at least `area` in the target's layout.
  void dab(Region& region, const Region& snap, const Rect& area, const Rect& cov_rect, const std::vector<float>& cov,
           double dx, double dy) {
    if (area.is_empty()) return;
    Rgb s{};
    switch (sampling) {
      case Sampling::BackgroundSwatch: s = background; break;
      case Sampling::Continuous: s = sample_at(dx, dy); break;
      case Sampling::Once:
        if (!have_once) {
          once = sample_at(dx, dy);
          have_once = true;
        }
        s = once;
        break;
    }
    const std::size_t C = region.channels;
    const std::int64_t aw = area.width(), ah = area.height();
    const std::int64_t cw = cov_rect.width();
    // Coverage is laid out over the dab's whole rectangle, while the match map covers only `area`,
    // hence the two different index origins and row widths.
    auto cov_at = [&](std::int32_t x, std::int32_t y) {
      return cov[static_cast<std::size_t>((std::int64_t{y} - cov_rect.y0) * cw + (std::int64_t{x} - cov_rect.x0))];
    };
    // Every pixel starts unmatched. Those skipped below, for lack of coverage or alpha, stay 0 and
    // so also act as walls for the connected search.
    match.assign(static_cast<std::size_t>(aw * ah), 0.0f);
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        if (!(cov_at(x, y) > 0.0f)) continue;
        const std::array<float, 4> p = to_rgba(format, std::span<const float>(snap.pixel(x, y), snap.channels));
        if (!(p[3] > 0.0f)) continue;
        const float d = std::max({std::abs(p[0] - s[0]), std::abs(p[1] - s[1]), std::abs(p[2] - s[2])});
        match[static_cast<std::size_t>((std::int64_t{y} - area.y0) * aw + (x - area.x0))] = match_of(d, tolerance, soft);
      }
    // Must run between the two loops: the search needs the complete map, and the blend must see
    // only what it kept.
    if (connected) keep_connected(match, area, dx, dy);
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        const float w = cov_at(x, y) * match[static_cast<std::size_t>((std::int64_t{y} - area.y0) * aw + (x - area.x0))];
        if (!(w > 0.0f)) continue;
        float* P = region.pixel(x, y);
        // Colour is taken from the working region, not the snapshot, so overlapping dabs build up.
        // With channel 0.2, blended value 0.6 and w 0.5, one dab gives 0.4 and a second with the
        // same blended value gives 0.5.
        std::array<float, 4> p = to_rgba(format, std::span<const float>(P, C));
        const Rgb b = blend::blend_rgb_within(blend, {p[0], p[1], p[2]}, color, 1.0f);
        for (std::size_t c = 0; c < 3; ++c) p[c] = p[c] + (b[c] - p[c]) * w;
        std::array<float, 8> out{};
        const std::size_t n = from_rgba_into(format, p, out);
        // Copies no more samples than the pixel has or the conversion produced; further channels
        // of the region keep their values.
        std::copy_n(out.begin(), std::min(n, C), P);
      }
  }
};

}  // namespace

BlendMode blend_mode_of(ReplaceMode m) {
  switch (m) {
    case ReplaceMode::Hue: return BlendMode::Hue;
    case ReplaceMode::Saturation: return BlendMode::Saturation;
    case ReplaceMode::Color: return BlendMode::Color;
    case ReplaceMode::Luminosity: return BlendMode::Luminosity;
  }
  // Reached only by a value outside the enumerators, which is treated as Color.
  return BlendMode::Color;
}

// The range is checked before the cast because converting NaN or an out-of-range double to an
// integer is undefined. Rounding goes down, not toward zero: -0.5 belongs to pixel -1.
std::int32_t floor_sat(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// Flood fill with an explicit stack, so a large dab cannot exhaust the call stack. `match` must
// hold width times height values of `area`, as indices are not checked against its size.
void keep_connected(std::vector<float>& match, const Rect& area, double dx, double dy) {
  const std::int64_t aw = area.width(), ah = area.height();
  if (aw <= 0 || ah <= 0) return;
  const std::int64_t sx = std::clamp<std::int64_t>(floor_sat(dx), area.x0, std::int64_t{area.x1} - 1) - area.x0;
  const std::int64_t sy = std::clamp<std::int64_t>(floor_sat(dy), area.y0, std::int64_t{area.y1} - 1) - area.y0;
  const std::size_t seed = static_cast<std::size_t>(sy * aw + sx);
  std::vector<bool> reached(match.size(), false);
  if (match[seed] > 0.0f) {
    std::vector<std::size_t> todo{seed};
    reached[seed] = true;
    while (!todo.empty()) {
      const std::size_t i = todo.back();
      todo.pop_back();
      // Turns the index back into a position: with a width of 5, index 7 is x 2, y 1.
      const std::int64_t x = static_cast<std::int64_t>(i) % aw, y = static_cast<std::int64_t>(i) / aw;
      auto visit = [&](std::int64_t nx, std::int64_t ny) {
        // The column test has to precede the index: without it, stepping right from the last
        // column would land on the first pixel of the next row.
        if (nx < 0 || ny < 0 || nx >= aw || ny >= ah) return;
        const std::size_t j = static_cast<std::size_t>(ny * aw + nx);
        if (reached[j] || !(match[j] > 0.0f)) return;
        // Marked when pushed, not when popped, so a pixel enters the stack at most once.
        reached[j] = true;
        todo.push_back(j);
      };
      visit(x - 1, y);
      visit(x + 1, y);
      visit(x, y - 1);
      visit(x, y + 1);
    }
  }
  for (std::size_t i = 0; i < match.size(); ++i)
    if (!reached[i]) match[i] = 0.0f;
}

float match_of(float d, float t, bool soft) {
  // Written as a negated comparison so that a NaN distance counts as no match.
  if (!(d <= t)) return 0.0f;
  if (!soft) return 1.0f;
  // With t 0.4 the ramp is 0.1 wide: d 0.35 gives 0.5, and d 0.3 or less is clamped to 1.
  return std::clamp((t - d) / (0.25f * t), 0.0f, 1.0f);
}

Rect apply_color_replacement(Surface& surface, const paint::Stroke& stroke, const ReplacementOptions& options,
                             const Surface* mask, bool lock_alpha) {
  auto snapshot = std::make_shared<const Surface>(surface);
  const std::vector<paint::Dab> dabs = paint::dabs(stroke);
  if (dabs.empty()) return {};
  const paint::render::BrushContext context = paint::render::BrushContext::create(stroke.brush);
  const bool sampled = context.tip_mips != nullptr;
  Rect all{};
  for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));
  const Region base = Region::read(surface, all);
  Region work = base;
  Replacer r(options, surface.format, std::move(snapshot));
  std::vector<float> cov;
  for (const paint::Dab& d : dabs) {
    const Rect dr = paint::retouch::dab_rect(d, sampled);
    const Rect area = Rect::intersect(dr, work.rect);
    if (area.is_empty()) continue;
    // Rasterized over the dab's full rectangle `dr`, which is also passed on as the coverage
    // rectangle; the two must agree for the lookups to hit the right values.
    paint::render::rasterize_into(context, d, false, dr, cov, nullptr);
    // The region as read is the snapshot over the stroke rectangle.
    r.dab(work, base, area, dr, cov, d.x, d.y);
  }
  // Opacity and mask scale the stroke's total change from `base` once, instead of being applied
  // again for each overlapping dab.
  paint::retouch::mix_back(surface, base, work, all, mask, lock_alpha, stroke.brush.opacity);
  return all;
}

paint::retouch::DabEffect color_replacement_effect(Surface snapshot, const ReplacementOptions& options,
                                                   PixelFormat format) {
  // Held by shared pointer, so copies of the returned function share the once-sample and the match
  // buffer. Calls must therefore not overlap in time, and a new stroke needs a new effect to take
  // a new sample.
  auto state = std::make_shared<Replacer>(options, format, std::make_shared<const Surface>(std::move(snapshot)));
  return [state](Region& region, const paint::retouch::Footprint& fp) {
    const Rect area = Rect::intersect(fp.rect, region.rect);
    if (area.is_empty()) return;
    // A coverage list of the wrong size would be indexed out of bounds, so such a dab is ignored.
    if (fp.coverage.size() != static_cast<std::size_t>(fp.rect.width() * fp.rect.height())) return;
    const Region snap = Region::read(*state->snapshot, area);
    state->dab(region, snap, area, fp.rect, fp.coverage, fp.dab.x, fp.dab.y);
  };
}

}  // namespace brevanto::replace

/*
 * Paints a pattern along a brush stroke and commits it as one edit. run reads and checks the
 * parameters first, turning them into a tile, a placement and a seed, and touches the document
 * only inside the commit_stroke callback. There the normal form renders the pattern once over the
 * stroke's coverage, while the impressionist form renders it anew for each dab into a working copy
 * that is mixed into the target at the end. Both start from the same phase, which is also returned
 * to the caller.
 */
#include "engine/commands/retouch/pattern_stamp/pattern_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/fnv1a.hpp"
#include "base/splitmix.hpp"
#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/session/session.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds {

namespace pattern_stamp {

namespace {

constexpr std::string_view kStamp = "paint.patternStamp";

// The SplitMix64 output function: one advance of the state, then the mix.
std::uint64_t out_of(std::uint64_t z) {
  SplitMix64 g{z};
  return g.next();
}

// A pseudo-random number in [0, 1) that depends only on seed, dab index and salt, so no generator
// state is kept between dabs. The multiplier is odd, which keeps different k apart, and the salt
// gives x and y separate draws. The shift leaves the top 24 bits, so 0x800000 there gives exactly
// 0.5.
double draw(std::uint64_t seed, std::uint64_t k, std::uint64_t salt) {
  const std::uint64_t m = k * 0xd1b54a32d192ed03ULL;
  return static_cast<double>(out_of(seed ^ out_of(m ^ salt)) >> 40) / 16777216.0;
}

// The pattern over `r` as the target's samples.
std::expected<std::vector<float>, EngineError> pattern_samples(const pattern::PatternTile& tile,
                                                               const pattern::Placement& placement, const Rect& r,
                                                               PixelFormat format) {
  auto rgba = pattern::render(tile, placement, r);
  if (!rgba) return std::unexpected(EngineError::failed(std::string(rgba.error().message())));
  const std::size_t C = format.channels();
  std::vector<float> out(rgba->size() * C);
  for (std::size_t i = 0; i < rgba->size(); ++i) from_rgba_into(format, (*rgba)[i], std::span<float>(out.data() + i * C, C));
  return out;
}

Rect meet(const Rect& a, const Rect& b) {
  const Rect r = Rect::intersect(a, b);
  return r.is_empty() ? Rect{} : r;
}

}  // namespace

std::optional<std::string> enabled(const Session& s) {
  if (auto reason = has_pixel_layer(s)) return reason;
  // A session whose library was never made holds the built-ins.
  if (s.patterns && s.patterns->patterns.empty()) return std::string("no pattern selected");
  return std::nullopt;
}

// A given phase wins over aligned; only a null one falls back to the canvas origin or the first
// point. That point is returned unchecked, so run relies on reject_huge_stroke afterwards to
// refuse infinite coordinates.
std::expected<std::array<float, 2>, EngineError> stamp_phase(const json::Value& phase, bool aligned,
                                                             const paint::StrokePoint& first) {
  if (phase.is_null()) {
    if (aligned) return std::array<float, 2>{0.0f, 0.0f};
    return std::array<float, 2>{static_cast<float>(first.x), static_cast<float>(first.y)};
  }
  const json::Array* a = phase.if_array();
  if (a == nullptr || a->size() < 2 || (*a)[0].if_number() == nullptr || (*a)[1].if_number() == nullptr)
    return std::unexpected(bad(kStamp, "`phase` must be [px, py]"));
  const float px = static_cast<float>((*a)[0].if_number()->as_f64());
  const float py = static_cast<float>((*a)[1].if_number()->as_f64());
  // Tested after narrowing to float, so a value such as 1e39, finite as a double but infinite as a
  // float, is refused too.
  if (!std::isfinite(px) || !std::isfinite(py)) return std::unexpected(bad(kStamp, "`phase` coordinates must be finite"));
  return std::array<float, 2>{px, py};
}

std::expected<void, EngineError> reject_huge_stroke(const paint::Stroke& stroke) {
  // The box starts inside out, so a stroke without points keeps its infinities and fails the
  // finiteness test below.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const paint::StrokePoint& p : stroke.points) {
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return std::unexpected(bad(kStamp, "point coordinates must be finite"));
  // Half the brush plus 4 px on either side: size 20 gives (10 + 4) * 2 = 28, so a single point
  // measures 28 by 28. A brush below 1 px counts as 1 and gives 9.
  const double margin = (std::fmax(static_cast<double>(stroke.brush.size), 1.0) * 0.5 + 4.0) * 2.0;
  const double w = std::fmax(std::ceil(x1 - x0 + margin), 1.0), h = std::fmax(std::ceil(y1 - y0 + margin), 1.0);
  // Sides are bounded while still doubles, which keeps the casts to integers in range; the negated
  // comparison also refuses NaN.
  if (!(w <= 1e9) || !(h <= 1e9)) return std::unexpected(bad(kStamp, "stroke too large (at most 67108864 px)"));
  const auto wi = static_cast<std::uint64_t>(w), hi = static_cast<std::uint64_t>(h);
  std::uint64_t area = 0;
  // The limit itself passes: 8192 by 8192 is exactly 67108864, and one more column is refused.
  if (__builtin_mul_overflow(wi, hi, &area) || area > 67108864u)
    return std::unexpected(bad(kStamp, "stroke too large (" + std::to_string(wi) + "×" + std::to_string(hi) +
                                           " px, at most 67108864)"));
  return {};
}

std::uint64_t derived_seed(const json::Value* points) {
  const std::string text = points != nullptr ? json::write_compact(*points) : std::string();
  return out_of(fnv1a::hash64(text));
}

std::expected<json::Value, EngineError> run(Session& s, const json::Value& params) {
  auto p = read_record<PatternStampRecord>(params, kStamp);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, kStamp);
  if (!req) return std::unexpected(std::move(req.error()));
  auto mode = blend_of(p->mode, kStamp);
  if (!mode) return std::unexpected(std::move(mode.error()));
  const bool aligned = bool_or(p->aligned, true), impressionist = bool_or(p->impressionist, false);
  auto pat = pattern_cmds::resolve_param(s, kStamp, params.is_object() ? params : json::Value(json::Object{}));
  if (!pat) return std::unexpected(std::move(pat.error()));
  if (pat->width == 0 || pat->height == 0) return std::unexpected(bad(kStamp, "the pattern is empty"));
  float scale = 1.0f, angle = 0.0f;
  if (!p->scale.is_null()) {
    const json::Number* n = p->scale.if_number();
    if (n == nullptr) return std::unexpected(bad(kStamp, "`scale` must be a number (1..1000 %)"));
    const double v = n->as_f64();
    // Percent becomes a factor, 250 giving 2.5. The range is negated so that NaN is refused.
    if (!(v >= 1.0 && v <= 1000.0)) return std::unexpected(bad(kStamp, "scale must be 1..1000 %"));
    scale = static_cast<float>(v / 100.0);
  }
  if (!p->angle.is_null()) {
    const json::Number* n = p->angle.if_number();
    if (n == nullptr) return std::unexpected(bad(kStamp, "`angle` must be a number (degrees)"));
    if (!std::isfinite(n->as_f64())) return std::unexpected(bad(kStamp, "`angle` must be finite"));
    angle = static_cast<float>(n->as_f64());
  }
  const paint::StrokePoint first = req->stroke.points.front();
  auto phase = stamp_phase(p->phase, aligned, first);
  if (!phase) return std::unexpected(std::move(phase.error()));
  auto tile = pattern::PatternTile::create(*pat);
  if (!tile || tile->pixels.empty()) return std::unexpected(bad(kStamp, "the pattern is empty"));
  if (auto ok = reject_huge_stroke(req->stroke); !ok) return std::unexpected(std::move(ok.error()));
  const json::Number* seed_number = p->seed.if_number();
  // A seed that is not a number, or has no unsigned 64-bit form, is not refused but replaced by
  // the one derived from the points. Only the impressionist form uses it.
  const std::optional<std::uint64_t> given_seed = seed_number != nullptr ? seed_number->as_u64() : std::nullopt;
  const std::uint64_t seed =
      given_seed ? *given_seed : derived_seed(p->points.is_null() ? nullptr : &p->points);
  pattern::Placement placement;
  placement.origin_x = (*phase)[0];
  placement.origin_y = (*phase)[1];
  // Only the origin varies between dabs, so rotation and scale are worked out once here.
  const double radians = static_cast<double>(angle) * 0.017453292519943295;
  placement.cos = std::cos(radians);
  placement.sin = std::sin(radians);
  placement.inv_scale = pattern::inverse_scale(scale);

  auto damage = commit_stroke(s, "Pattern Stamp", [&](Document& doc, const Document&) -> std::expected<Rect, EngineError> {
    pattern_cmds::ensure_in_doc(doc, *pat);
    auto surface = channel_cmds::target_surface(doc, req->layer, req->plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    Surface& target = **surface;
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    const bool locked = transparency_locked(doc, *req);
    const PixelFormat format = target.format;
    // One coverage and one pattern rendering serve the whole stroke, so where dabs overlap they
    // uncover the same pattern pixels instead of stacking shifted copies.
    if (!impressionist) {
      auto cov = clipped_coverage(req->stroke, doc, kStamp);
      if (!cov) return std::unexpected(std::move(cov.error()));
      if (cov->rect.is_empty()) return Rect{};
      auto samples = pattern_samples(*tile, placement, cov->rect, format);
      if (!samples) return std::unexpected(std::move(samples.error()));
      paint::retouch::Region source;
      source.rect = cov->rect;
      source.channels = format.channels();
      source.data = std::move(*samples);
      return paint::retouch::apply_coverage(target, cov->rect, cov->coverage, selection, locked, source, *mode,
                                            req->stroke.brush.opacity);
    }
    const std::vector<paint::Dab> dabs = paint::dabs(req->stroke);
    if (dabs.empty()) return Rect{};
    const paint::render::BrushContext context = paint::render::BrushContext::create(req->stroke.brush);
    const bool sampled = context.tip_mips != nullptr;
    Rect all{};
    // The union of the dabs' boxes is cut to the stroke area before any pixel is read, so memory
    // and work follow what can change.
    for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));
    const Rect rect = meet(all, stroke_area(doc, req->stroke.brush));
    if (rect.is_empty()) return Rect{};
    if (auto refusal = refuse_huge(rect, kStamp)) return std::unexpected(std::move(*refusal));
    // base keeps the pixels as they were while work collects the dabs. Selection, transparency
    // lock and brush opacity are left to mix_back, so they act once on the finished stroke;
    // applied per dab, overlaps would build up past the brush opacity.
    const paint::retouch::Region base = paint::retouch::Region::read(target, rect);
    paint::retouch::Region work = base;
    const double ex = static_cast<double>(pat->width) * scale, ey = static_cast<double>(pat->height) * scale;
    // C counts all samples of a pixel, A only the colour channels, so in a format with alpha the
    // alpha sample sits at index A.
    const std::size_t C = format.channels(), A = channels(format.mode);
    std::vector<float> cov;
    for (std::size_t k = 0; k < dabs.size(); ++k) {
      const Rect box = paint::retouch::dab_rect(dabs[k], sampled);
      if (box.is_empty()) continue;
      const Rect part = meet(box, rect);
      if (part.is_empty()) continue;
      paint::render::rasterize_into(context, dabs[k], false, part, cov, nullptr);
      pattern::Placement at = placement;
      // The shift reaches up to one scaled tile either way. A 64 px wide pattern at 200 % has ex =
      // 128, and a draw of 0.75 gives 128 * (1.5 - 1) = +64 px. k is the index in the full dab
      // list, so dabs skipped above do not change the offsets of the others.
      at.origin_x = (*phase)[0] + ex * (2.0 * draw(seed, k, 0x850e38f5a348f5d3ULL) - 1.0);
      at.origin_y = (*phase)[1] + ey * (2.0 * draw(seed, k, 0x11c7649cd28683aaULL) - 1.0);
      auto samples = pattern_samples(*tile, at, part, format);
      if (!samples) return std::unexpected(std::move(samples.error()));
      std::size_t i = 0;
      for (std::int32_t y = part.y0; y < part.y1; ++y)
        for (std::int32_t x = part.x0; x < part.x1; ++x, ++i) {
          const float c = cov[i];
          // Coverage and samples stay in step after a skip because i advances in the loop header.
          if (!(c > 0.0f)) continue;
          const float* P = samples->data() + i * C;
          float* D = work.pixel(x, y);
          if (*mode == BlendMode::Normal && format.alpha) {
            // Source-over on colours stored unmultiplied by alpha, hence the division by the new
            // alpha X. Over a transparent pixel (Aw = 0) the result is the pattern's colour
            // unmixed, with alpha a; over an opaque one a = 0.5 gives an even mix. When X is 0 the
            // old colour stays and the division is avoided.
            const float a = c * P[A], Aw = D[A];
            const float X = a + Aw * (1.0f - a);
            if (X > 0.0f)
              for (std::size_t ch = 0; ch < A; ++ch) D[ch] = (a * P[ch] + (1.0f - a) * Aw * D[ch]) / X;
            D[A] = X;
          } else if (*mode == BlendMode::Normal) {
            // Without an alpha sample the coverage alone is the weight: 0.25 moves 0.2 towards 0.6
            // as far as 0.3.
            for (std::size_t ch = 0; ch < C; ++ch) D[ch] = D[ch] + c * (P[ch] - D[ch]);
          } else {
            const std::array<float, 4> w = to_rgba(format, std::span<const float>(D, C));
            const std::array<float, 4> pr = to_rgba(format, std::span<const float>(P, C));
            const float a = c * pr[3];
            if (!(a > 0.0f)) continue;
            const float Aw = w[3];
            const blend::Rgb B = blend::blend_rgb_within(*mode, {w[0], w[1], w[2]}, {pr[0], pr[1], pr[2]}, 1.0f);
            const float na = a + (1.0f - a) * Aw;
            std::array<float, 4> o{0, 0, 0, 0};
            if (na > 0.0f) {
              const blend::Rgb& b3 = B;
              // Three shares: the pattern alone where the layer is transparent, the old pixel
              // alone where the pattern is, and the blended colour where both are present. The
              // weights add up to na, so dividing by it gives a true average: with a = Aw = 0.5
              // each share is 0.25 of 0.75, one third.
              for (int ch = 0; ch < 3; ++ch)
                o[ch] = (pr[ch] * a * (1.0f - Aw) + w[ch] * (1.0f - a) * Aw + b3[ch] * a * Aw) / na;
              o[3] = na;
            }
            from_rgba_into(format, o, std::span<float>(D, C));
          }
        }
    }
    paint::retouch::mix_back(target, base, work, rect, selection, locked, req->stroke.brush.opacity);
    return rect;
  });
  if (!damage) return std::unexpected(std::move(damage.error()));
  // JSON has no infinity or NaN, so such a coordinate becomes null.
  const auto coordinate = [](float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(); };
  return json::Value(json::Object{{"aligned", aligned},
                                  {"damage", damage_json(*damage)},
                                  {"pattern", pat->id},
                                  {"phase", json::Array{coordinate((*phase)[0]), coordinate((*phase)[1])}}});
}

}  // namespace pattern_stamp

std::expected<json::Value, EngineError> pattern_stamp_run(Session& s, const json::Value& params) {
  return pattern_stamp::run(s, params);
}
std::optional<std::string> pattern_stamp_enabled(const Session& s) { return pattern_stamp::enabled(s); }

}  // namespace brevanto::retouch_cmds

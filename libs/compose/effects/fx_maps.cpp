/*
 * Turns a layer's effect shape and its enabled effects into one FxMaps value. build_maps first
 * fixes the shape's length to the area, then runs one job per enabled effect plus two or three
 * distance jobs when there is a stroke, and last works out a frame for each distinct reach among
 * the gradient strokes. The jobs share the finished shape read-only and write to separate slots
 * that are sized before they start. has_effects, margin and maps_are_local answer questions from
 * the effect settings alone, and crop_vec later cuts a finished list to a target rectangle.
 */
#include "compose/effects/fx_maps.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "compose/effects/effect_strength.hpp"
#include "compose/effects/inout_distance.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::effects {

namespace {

// How far one effect can draw beyond the shape.
float effect_reach(const Effect& e) {
  // This is an upper bound taken from the settings: a stroke counts its whole size whatever its
  // position, and inner effects count like outer ones. Kinds without a branch add nothing.
  return std::visit(
      [](const auto& s) -> float {
        using T = std::remove_cvref_t<decltype(s)>;
        if constexpr (std::is_same_v<T, DropShadow> || std::is_same_v<T, InnerShadow>)
          return s.distance + s.size;
        else if constexpr (std::is_same_v<T, OuterGlow> || std::is_same_v<T, InnerGlow>)
          return s.size;
        else if constexpr (std::is_same_v<T, Stroke>)
          return s.size;
        else if constexpr (std::is_same_v<T, Satin>)
          return s.distance + s.size;
        else if constexpr (std::is_same_v<T, BevelEmboss>)
          return s.size + s.soften;
        else
          return 0.0f;
      },
      e.value);
}

// The negated test makes a NaN amount count as noisy, so maps_are_local then gives the cautious
// answer.
bool noisy(float noise) { return !(noise <= 0.0f); }

bool gradient_paint(const FxPaint& paint) {
  return std::holds_alternative<Gradient>(paint.value);
}

// The stroke's reach from the shape's edge: its whole size outside, none inside, half of
// it for a centred stroke.
float stroke_reach(const StrokeFx& s) {
  switch (s.position) {
    case StrokePosition::Outside:
      return s.size;
    case StrokePosition::Inside:
      return 0.0f;
    case StrokePosition::Center:
      return s.size / 2.0f;
  }
  // Reached only for a value outside the three enumerators, which is treated like an outside
  // stroke.
  return s.size;
}

// The columns and rows holding covered shape pixels: [c0, c1] x [r0, r1], or c0 = max
// when nothing is covered.
struct CoveredBox {
  // The start values are neutral for the min and max that join the rows, so the first covered row
  // replaces them. Test c0 before using the other fields, since an empty box still has zeros in c1
  // and r1.
  std::size_t c0 = std::numeric_limits<std::size_t>::max(), c1 = 0;
  std::size_t r0 = std::numeric_limits<std::size_t>::max(), r1 = 0;
};

// The covered box, each row scanned by its own task and the rows' extents joined in order.
CoveredBox covered_box_of(const Map& shape) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> first(shape.height, kNone), last(shape.height, 0);
  // Each task writes only first[y] and last[y] of its own row, so the rows need no lock.
  par_rows(shape.width, shape.height, [&](std::size_t y) {
    const float* row = shape.values.data() + y * shape.width;
    for (std::size_t x = 0; x < shape.width; ++x) {
      // Written as a negated comparison so that a NaN value is skipped as uncovered.
      if (!(row[x] > kCovered)) continue;
      first[y] = std::min(first[y], x);
      last[y] = x;
    }
  });
  CoveredBox b;
  for (std::size_t y = 0; y < shape.height; ++y) {
    if (first[y] == kNone) continue;
    b.c0 = std::min(b.c0, first[y]);
    b.c1 = std::max(b.c1, last[y]);
    b.r0 = std::min(b.r0, y);
    // Rows are visited in ascending order, so the latest covered one is the maximum.
    b.r1 = y;
  }
  return b;
}

// The frame of a gradient stroke of this reach: the covered box grown by the reach less
// one pixel, or the whole area when nothing is covered.
Rect stroke_frame_of(const CoveredBox& box, const Rect& area, float reach) {
  const auto [c0, c1, r0, r1] = box;
  if (c0 == std::numeric_limits<std::size_t>::max()) return area;
  std::int64_t e = 0;
  // A reach that is not finite leaves the growth at 0, because casting a NaN to an integer is
  // undefined.
  if (std::isfinite(reach))
    e = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(std::min(reach, 512.0f))) - 1, 0);
  const std::int64_t x0 = area.x0, y0 = area.y0;
  // The box's ends are inclusive and the rectangle's are exclusive, hence the + 1. With area.x0 =
  // 100, columns 10 to 19 and reach 2.5, e is ceil(2.5) - 1 = 2, so the frame spans x from 108 to
  // 122. The sums are made in 64 bits and clamped afterwards, so they cannot overflow on the way.
  return Rect{clamp_i32(x0 + static_cast<std::int64_t>(c0) - e),
              clamp_i32(y0 + static_cast<std::int64_t>(r0) - e),
              clamp_i32(x0 + static_cast<std::int64_t>(c1) + 1 + e),
              clamp_i32(y0 + static_cast<std::int64_t>(r1) + 1 + e)};
}

}  // namespace

// The list's own switch is checked only here; margin, maps_are_local and build_maps look just at
// each item's flag.
bool has_effects(const brevanto::Effects& effects) {
  if (!effects.enabled) return false;
  return std::any_of(effects.items.begin(), effects.items.end(),
                     [](const Effect& e) { return e.enabled(); });
}

std::int32_t margin(const brevanto::Effects& effects) {
  float m = 0.0f;
  for (const Effect& e : effects.items) {
    if (!e.enabled()) continue;
    const float r = effect_reach(e);
    // A NaN or infinite reach is ignored rather than pushing the margin to its cap.
    if (std::isfinite(r)) m = std::max(m, r);
  }
  m = std::min(std::max(m, 0.0f), 512.0f);
  // A largest reach of 12.5 gives 13 + 2 = 15; with nothing enabled the result is 2, and it is
  // never above 514.
  return static_cast<std::int32_t>(std::ceil(m)) + 2;
}

// One non-local effect decides the answer for the whole list. A gradient stroke is non-local
// because its frame comes from the covered box of the entire shape, so a distant pixel can move
// it.
bool maps_are_local(std::span<const Effect> items) {
  for (const Effect& e : items) {
    if (!e.enabled()) continue;
    const bool local = std::visit(
        [](const auto& s) -> bool {
          using T = std::remove_cvref_t<decltype(s)>;
          if constexpr (std::is_same_v<T, DropShadow> || std::is_same_v<T, InnerShadow>)
            return !noisy(s.noise);
          else if constexpr (std::is_same_v<T, OuterGlow> || std::is_same_v<T, InnerGlow>)
            return !noisy(s.noise) && s.technique != GlowTechnique::Precise;
          else if constexpr (std::is_same_v<T, Stroke>)
            return !gradient_paint(s.paint);
          else if constexpr (std::is_same_v<T, BevelEmboss>)
            return s.technique != BevelTechnique::ChiselHard &&
                   s.technique != BevelTechnique::ChiselSoft;
          else
            return true;
        },
        e.value);
    if (!local) return false;
  }
  return true;
}

FxMaps build_maps_prepared(const Layer& layer, std::vector<float> shape, const Rect& area,
                           double origin_x, double origin_y, const PreparedPatterns& patterns,
                           float light_angle, float light_altitude) {
  // The list is copied element by element here, unlike a direct call to build_maps with a moved
  // FloatVector.
  return build_maps(layer, FloatVector(shape.begin(), shape.end()), area, origin_x, origin_y,
                    patterns, light_angle, light_altitude);
}

// layer.effects is dereferenced unchecked, so the layer must have an effects list.
FxMaps build_maps(const Layer& layer, FloatVector shape, const Rect& area, double origin_x,
                  double origin_y, const PreparedPatterns& patterns, float light_angle,
                  float light_altitude) {
  FxMaps out;
  out.rect = area;
  const std::size_t w = static_cast<std::size_t>(area.width());
  const std::size_t h = static_cast<std::size_t>(area.height());
  // Every map below indexes the shape by the area's size; a list of another length is
  // cut or padded with uncovered pixels rather than read past its end. resize(n, 0) writes
  // the padding it adds.
  shape.resize(w * h, 0.0f);
  out.shape = Map{std::move(shape), w, h};
  // Bound after the move, so it refers to the stored shape, which must stay unchanged while the
  // jobs below read it.
  const Map& s = out.shape;
  const std::int32_t x0 = area.x0, y0 = area.y0;

  // Disabled items take no slot: index k in maps and bevel_kind means the k-th enabled effect, not
  // the k-th item of the layer's list.
  std::vector<const Effect*> enabled;
  for (const Effect& e : layer.effects->items)
    if (e.enabled()) enabled.push_back(&e);
  const bool has_stroke = std::any_of(enabled.begin(), enabled.end(), [](const Effect* e) {
    return std::holds_alternative<Stroke>(e->value);
  });
  out.outline = effect_outline(layer) != nullptr;
  // Both lists get their final size before the jobs start, so the references handed to the jobs
  // stay valid and no two jobs touch the same element.
  out.maps.resize(enabled.size());
  out.bevel_kind.assign(enabled.size(), 0);

  // Each effect's maps and each stroke distance list depend on the shape alone, so they
  // are computed side by side, every one into its own slot.
  auto effect_job = [&](const Effect& e, std::vector<Map>& maps, std::uint8_t& kind) {
    // Strokes and overlays match no branch, which leaves their slot an empty list and keeps the
    // later indices aligned.
    std::visit(
        [&](const auto& fx) {
          using T = std::remove_cvref_t<decltype(fx)>;
          if constexpr (std::is_same_v<T, DropShadow>) {
            maps.push_back(shadow_map(s, fx, false, x0, y0, light_angle));
          } else if constexpr (std::is_same_v<T, InnerShadow>) {
            maps.push_back(shadow_map(s, fx, true, x0, y0, light_angle));
          } else if constexpr (std::is_same_v<T, OuterGlow>) {
            maps.push_back(glow_map(s, fx, false, x0, y0));
          } else if constexpr (std::is_same_v<T, InnerGlow>) {
            maps.push_back(glow_map(s, fx, true, x0, y0));
          } else if constexpr (std::is_same_v<T, Satin>) {
            maps.push_back(satin_map(s, fx));
          } else if constexpr (std::is_same_v<T, BevelEmboss>) {
            BevelMaps b = bevel_maps(s, fx, x0, y0, origin_x, origin_y, patterns, light_angle,
                                     light_altitude);
            maps.push_back(std::move(b.highlight));
            maps.push_back(std::move(b.shadow));
            kind = bevel_kind(fx.style);
          }
        },
        e.value);
  };
  const std::size_t effect_jobs = enabled.size();
  // The outline flag must be set by now. Four enabled effects including a stroke, without an
  // outline, make 4 + 3 = 7 jobs: k = 4 fills inside, 5 outside and 6 outside_local. With an
  // outline the count stops at 2, so the default case below is not reached.
  const std::size_t distance_jobs = has_stroke ? (out.outline ? 2 : 3) : 0;
  parallel::for_each_index(effect_jobs + distance_jobs, 1, [&](std::size_t k) {
    if (k < effect_jobs) {
      effect_job(*enabled[k], out.maps[k], out.bevel_kind[k]);
      return;
    }
    switch (k - effect_jobs) {
      case 0:
        out.inside = dist_inside_by(s, true);
        break;
      case 1:
        out.outside = dist_outside_by(s, true);
        break;
      default:
        out.outside_local = dist_outside_by(local_coverage(s), true);
        break;
    }
  });

  std::optional<CoveredBox> box;  // scanned once, for the first gradient stroke
  for (const Effect& e : layer.effects->items) {
    if (!e.enabled()) continue;
    const auto* stroke = std::get_if<Stroke>(&e.value);
    if (stroke == nullptr || !gradient_paint(stroke->paint)) continue;
    const float r = stroke_reach(*stroke);
    // Strokes of equal reach share one frame: a centred stroke of size 10 and an outside one of
    // size 5 both have reach 5. Comparing bits lets a NaN reach match itself, which == would not.
    const bool known = std::any_of(
        out.stroke_frames.begin(), out.stroke_frames.end(), [&](const StrokeFrame& f) {
          return std::bit_cast<std::uint32_t>(f.reach) == std::bit_cast<std::uint32_t>(r);
        });
    if (known) continue;
    if (!box) box = covered_box_of(s);
    out.stroke_frames.push_back(StrokeFrame{r, stroke_frame_of(*box, area, r)});
  }
  return out;
}

std::vector<float> FxMaps::crop_vec(std::span<const float> list, const Rect& target,
                                    float fill) const {
  if (target.is_empty()) return {};
  const std::size_t tw = static_cast<std::size_t>(target.width());
  // Everything starts as the fill value, so only the overlap needs copying.
  std::vector<float> out(tw * static_cast<std::size_t>(target.height()), fill);
  const Rect common = Rect::intersect(target, rect);
  if (common.is_empty()) return out;
  const std::size_t sw = static_cast<std::size_t>(rect.width());
  const std::size_t run = static_cast<std::size_t>(common.width());
  for (std::int64_t y = common.y0; y < common.y1; ++y) {
    // The source index steps by the maps' width and the destination by the target's. With rect at
    // (0, 0) and 10 wide, and a target 10 wide at (4, 2), row y = 2 copies 6 values from index 24
    // to index 0, and the last 4 columns keep the fill. Source offsets grow with y, so once one
    // lies past the list's end, later rows do too.
    const std::size_t src = static_cast<std::size_t>(y - rect.y0) * sw +
                            static_cast<std::size_t>(common.x0 - rect.x0);
    const std::size_t dst = static_cast<std::size_t>(y - target.y0) * tw +
                            static_cast<std::size_t>(common.x0 - target.x0);
    // A list shorter than the area (a missing or empty map) contributes what it has.
    if (src >= list.size()) break;
    // Shortens the run in the row where the list ends, so the copy does not read past it.
    const std::size_t n = std::min(run, list.size() - src);
    std::memcpy(out.data() + dst, list.data() + src, n * sizeof(float));
  }
  return out;
}

}  // namespace brevanto::effects

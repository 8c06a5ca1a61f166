/*
 * Works out the layout of splits and the outcome of drops from plain rectangles, keeping no state
 * between calls. A split is laid out first, and the resulting layout then carries the lengths a
 * handle drag needs to produce a new size. A drop walks the targets from last to first, finds the
 * zone under the pointer and turns it into a preview rectangle. Input that is not finite or out of
 * range gives an empty result, except in the clamping of floating windows, which hands the
 * rectangle back when the bounds are unusable.
 */
#include "ui/docking/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::ui::docking {

// The sides are measured in double so that the limits are checked against the difference before it
// is rounded to float.
bool well_formed(const Rect& r) {
  if (!r.is_finite()) return false;
  const double w = double(r.max.x) - r.min.x, h = double(r.max.y) - r.min.y;
  return w > 0.0 && h > 0.0 && w <= kMaxExtent && h <= kMaxExtent;
}

bool contains_closed(const Rect& r, Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

namespace {
bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

// Lengths are computed in double and narrowed at the end. For a horizontal split of 0..100 with
// gap 4, ratio 0.25 and minimum 10, the span is 96, the first pane ends at 24, the handle covers
// 24..28 and the second pane runs from 28 to 100.
std::optional<SplitLayout> split_rect(const Rect& rect, SplitAxis axis, SplitSize size, float gap,
                                      float minimum) {
  if (!rect.is_finite() || rect.max.x < rect.min.x || rect.max.y < rect.min.y) return std::nullopt;
  if (!std::isfinite(rect.width()) || !std::isfinite(rect.height())) return std::nullopt;
  if (!std::isfinite(gap) || gap < 0.0f || !std::isfinite(minimum) || minimum < 0.0f)
    return std::nullopt;
  if (!std::isfinite(size.value)) return std::nullopt;
  const bool h = axis == SplitAxis::Horizontal;
  const double lo_edge = h ? rect.min.x : rect.min.y;
  const double hi_edge = h ? rect.max.x : rect.max.y;
  const double extent = h ? rect.width() : rect.height();
  // A gap wider than the rectangle is cut to its extent, so the span never goes below 0; both
  // panes are then empty and the handle takes everything.
  const double used_gap = std::min<double>(gap, extent);
  const double span = extent - used_gap;
  double want = 0.0;
  switch (size.kind) {
    case SplitSize::Kind::Ratio: want = double(size.value) * span; break;
    case SplitSize::Kind::FixedFirst: want = size.value; break;
    case SplitSize::Kind::FixedSecond: want = span - double(size.value); break;
  }
  // When two minimums do not fit, each pane gets half the span: with span 96 and minimum 60, both
  // bounds of the clamp become 48.
  const double lo = std::min<double>(minimum, span / 2.0);
  const double first = std::clamp(want, lo, std::max(lo, span - lo));
  const float line = float(std::min(lo_edge + first, hi_edge));
  const float start = float(std::min(double(line) + used_gap, hi_edge));
  SplitLayout out;
  out.first_extent = float(first);
  out.span = float(span);
  // All three start as the whole rectangle, so only the edges along the axis need changing below.
  out.first = out.handle = out.second = rect;
  if (h) {
    out.first.max.x = line;
    out.handle.min.x = line;
    out.handle.max.x = start;
    out.second.min.x = start;
  } else {
    out.first.max.y = line;
    out.handle.min.y = line;
    out.handle.max.y = start;
    out.second.min.y = start;
  }
  return out;
}

// The drag starts from the laid-out length, already clamped, and `size` supplies just the kind.
// With span 96 and first_extent 24, a delta of 12 gives 36: ratio 0.375, fixed first 36 or fixed
// second 60. A span of 0 is refused because the ratio divides by it.
std::optional<SplitSize> SplitLayout::resized(SplitSize size, float delta, float minimum) const {
  if (!std::isfinite(size.value) || !std::isfinite(delta) || !std::isfinite(minimum) ||
      minimum < 0.0f || !(span > 0.0f))
    return std::nullopt;
  const double s = span;
  const double lo = std::min<double>(minimum, s / 2.0);
  const double len = std::clamp(double(first_extent) + delta, lo, std::max(lo, s - lo));
  switch (size.kind) {
    case SplitSize::Kind::Ratio: return SplitSize::ratio(float(len / s));
    case SplitSize::Kind::FixedFirst: return SplitSize::fixed_first(float(len));
    case SplitSize::Kind::FixedSecond: return SplitSize::fixed_second(float(s - len));
  }
  return std::nullopt;
}

Rect clamp_float(const Rect& rect, const Rect& bounds) {
  if (!well_formed(bounds)) return rect;
  auto axis = [](float min, float max, float bmin, float bmax, float& out_min, float& out_max) {
    float size = std::max(max - min, 1.0f);
    // The size is cut to the bounds before the position is limited, so that bmax - size cannot
    // fall below bmin. A window 300 wide at 900 in bounds 0..1000 moves to 700..1000.
    size = std::min(size, bmax - bmin);
    float m = std::max(min, bmin);
    m = std::min(m, bmax - size);
    out_min = m;
    out_max = m + size;
  };
  Rect out;
  axis(rect.min.x, rect.max.x, bounds.min.x, bounds.max.x, out.min.x, out.max.x);
  axis(rect.min.y, rect.max.y, bounds.min.y, bounds.max.y, out.min.y, out.max.y);
  return out;
}

std::optional<Zone> drop_zone(const Rect& rect, float band, Vec2 pointer) {
  if (!well_formed(rect) || !finite(pointer) || !contains_closed(rect, pointer)) return std::nullopt;
  if (!std::isfinite(band) || band < 0.0f) return std::nullopt;
  const float w = rect.width(), h = rect.height();
  if (pointer.y < rect.min.y + std::min(band, h)) return Zone::Center;
  const double fx = (double(pointer.x) - rect.min.x) / w;
  const double fy = (double(pointer.y) - rect.min.y) / h;
  // Distances are fractions of the width or height, so in a 200 x 100 rectangle a pointer at (30,
  // 50) is 0.15 from the left and gets Left. The strict comparison below lets the earlier entry
  // win a tie, and a distance of exactly 0.25 still counts as an edge.
  const std::pair<double, Zone> edges[] = {
      {fx, Zone::Left}, {1.0 - fx, Zone::Right}, {fy, Zone::Top}, {1.0 - fy, Zone::Bottom}};
  auto best = edges[0];
  for (const auto& e : edges)
    if (e.first < best.first) best = e;
  return best.first > 0.25 ? Zone::Center : best.second;
}

std::optional<Rect> zone_rect(const Rect& rect, Zone zone) {
  if (!well_formed(rect)) return std::nullopt;
  Rect r = rect;
  const float cx = rect.min.x + rect.width() * 0.5f, cy = rect.min.y + rect.height() * 0.5f;
  switch (zone) {
    case Zone::Center: break;
    case Zone::Left: r.max.x = cx; break;
    case Zone::Right: r.min.x = cx; break;
    case Zone::Top: r.max.y = cy; break;
    case Zone::Bottom: r.min.y = cy; break;
  }
  return r;
}

// The topmost well-formed target holding the pointer decides alone: if it refuses the drop, the
// targets beneath it are not tried.
std::optional<DropProposal> resolve_drop(std::string_view panel,
                                         std::span<const DropTarget> targets, Vec2 pointer) {
  if (!finite(pointer) || targets.empty() || targets.size() > kMaxPanels) return std::nullopt;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    const DropTarget& t = *it;
    if (!well_formed(t.rect) || !contains_closed(t.rect, pointer)) continue;
    if (t.tabs.size() > kMaxGroupPanels) return std::nullopt;
    const bool only_self = std::all_of(t.tabs.begin(), t.tabs.end(),
                                       [panel](const auto& tab) { return tab.first == panel; });
    // A panel alone in its group has nowhere to go within that group. An empty tab list also
    // passes the all_of test, so the anchor alone then decides.
    if (t.anchor == panel && only_self) return std::nullopt;
    if (t.tab_strip && well_formed(*t.tab_strip) && contains_closed(*t.tab_strip, pointer)) {
      if (!t.accepts_tabs) return std::nullopt;
      const Rect& strip = *t.tab_strip;
      TabPlacement tab;
      std::optional<float> position;
      float right = -INFINITY;
      for (const auto& [id, r] : t.tabs) {
        if (!well_formed(r)) continue;
        right = std::max(right, r.max.x);
        // The first tab whose middle lies right of the pointer is the one to insert before, with
        // the marker at its left edge.
        if (!position && pointer.x < (r.min.x + r.max.x) / 2.0f) {
          tab.before = id;
          position = r.min.x;
        }
      }
      // Past the last middle the marker goes to the rightmost tab edge, kept inside the strip;
      // with no usable tab, `right` is still minus infinity and the strip's left edge is used.
      if (!position) position = std::min(std::max(right, strip.min.x), strip.max.x);
      Rect marker{{std::max(*position - 1.0f, strip.min.x), strip.min.y},
                  {std::min(*position + 1.0f, strip.max.x), strip.max.y}};
      return DropProposal{t.anchor, tab, t.rect, marker};
    }
    Zone zone = Zone::Center;
    if (t.zones) {
      // The band is 0 because the tab strip was handled above, so the top edge can yield Top here.
      auto z = drop_zone(t.rect, 0.0f, pointer);
      if (!z) return std::nullopt;
      zone = *z;
    }
    if (zone == Zone::Center) {
      const bool has_panel = std::any_of(t.tabs.begin(), t.tabs.end(),
                                         [panel](const auto& tab) { return tab.first == panel; });
      if (!t.accepts_tabs || has_panel) return std::nullopt;
    }
    auto preview = zone_rect(t.rect, zone);
    if (!preview) return std::nullopt;
    return DropProposal{t.anchor, zone, *preview, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace brevanto::ui::docking

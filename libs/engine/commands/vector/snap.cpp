/*
 * Collects the lines a drag can snap to in one document and finds which of them a coordinate, a
 * point or a rectangle meets. from_document fills the x and y target lists once; snap_point and
 * snap_rect then ask nearest about one coordinate at a time and turn the winners into feedback
 * lines. Grid lines are not stored as targets: the closest one is computed from the spacing at
 * query time. The order of the lists matters, because it settles ties between targets that are
 * equally near.
 */
#include "engine/commands/vector/snap.hpp"

#include <algorithm>
#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/transform_bounds.hpp"

namespace brevanto::snap {

namespace {

constexpr double kSnapTie = 1e-9;
// Wider than the tie tolerance because snap_rect recomputes a shifted edge as ref + (pos - ref),
// which can miss pos by a rounding error.
constexpr double kSnapOnLine = 1e-6;

// The grid line nearest to v (halves away from zero).
double snap_grid_line(double v, double spacing) { return spacing * std::round(v / spacing); }

}  // namespace

SnapTargets SnapTargets::from_document(const Document& doc, const SnapOptions& o,
                                       const std::vector<LayerId>& excluded) {
  SnapTargets t;
  const double w = double(doc.width), h = double(doc.height);
  // Filled whatever the options say, since nearest takes the extent of a grid line from it.
  t.canvas = {0.0, 0.0, w, h};
  if (o.document_bounds) t.add_rect(0.0, 0.0, w, h, Kind::CanvasEdge, Kind::CanvasCentre);
  if (o.guides) {
    for (const double gx : doc.guides.vertical) t.x.push_back({gx, 0.0, h, Kind::Guide});
    for (const double gy : doc.guides.horizontal) t.y.push_back({gy, 0.0, w, Kind::Guide});
  }
  // snap_grid_line divides by the spacing, so the grid stays off unless both spacings are positive
  // and finite.
  if (o.grid && o.sx > 0.0 && o.sy > 0.0 && std::isfinite(o.sx) && std::isfinite(o.sy)) {
    t.grid = true;
    t.sx = o.sx;
    t.sy = o.sy;
  }
  if (o.layers)
    for (const auto& e : doc.walk()) {
      const Layer& l = *e.layer;
      const auto kind = l.content.kind();
      if (!l.visible || kind == LayerContent::Kind::Group) continue;
      if (kind == LayerContent::Kind::Adjustment && !l.mask) continue;
      if (std::find(excluded.begin(), excluded.end(), l.id) != excluded.end()) continue;
      const Rect b = transform_cmds::transform_bounds(doc, l);
      if (!b.is_empty()) t.add_rect(b.x0, b.y0, b.x1, b.y1, Kind::LayerEdge, Kind::LayerCentre);
    }
  if (o.selection && doc.selection) {
    const Rect b = doc.selection->content_bounds();
    if (!b.is_empty()) {
      t.x.push_back({double(b.x0), double(b.y0), double(b.y1), Kind::SelectionEdge});
      t.x.push_back({double(b.x1), double(b.y0), double(b.y1), Kind::SelectionEdge});
      t.y.push_back({double(b.y0), double(b.x0), double(b.x1), Kind::SelectionEdge});
      t.y.push_back({double(b.y1), double(b.x0), double(b.x1), Kind::SelectionEdge});
    }
  }
  return t;
}

void SnapTargets::add_rect(double x0, double y0, double x1, double y1, Kind edge, Kind centre) {
  x.push_back({x0, y0, y1, edge});
  x.push_back({x1, y0, y1, edge});
  x.push_back({(x0 + x1) / 2.0, y0, y1, centre});
  y.push_back({y0, x0, x1, edge});
  y.push_back({y1, x0, x1, edge});
  y.push_back({(y0 + y1) / 2.0, x0, x1, centre});
}

std::optional<Target> SnapTargets::nearest(Axis axis, double v, double d) const {
  const std::vector<Target>& list = axis == Axis::X ? x : y;
  std::optional<Target> best;
  double best_d = 0.0;
  for (const Target& t : list) {
    const double dist = std::fabs(t.pos - v);
    // The negated comparison also drops a NaN distance, which a plain dist > d would let through.
    if (!(dist <= d)) continue;
    const bool nearer = dist < best_d - kSnapTie;
    // With a canvas edge and a guide both at 100 and v = 103, both distances are 3; the edge was
    // added first, yet the guide replaces it.
    const bool guide_tie = std::fabs(dist - best_d) <= kSnapTie && t.kind == Kind::Guide && best &&
                           best->kind != Kind::Guide;
    if (!best || nearer || guide_tie) {
      best = t;
      best_d = dist;
    }
  }
  if (grid) {
    const double g = snap_grid_line(v, axis == Axis::X ? sx : sy);
    const double gd = std::fabs(g - v);
    if (gd <= d && (!best || gd < best_d - kSnapTie))
      best = Target{g, 0.0, axis == Axis::X ? canvas[3] : canvas[2], Kind::Grid};
  }
  return best;
}

PointSnap SnapTargets::snap_point(double px, double py, double d) const {
  PointSnap out{{px, py}, {}};
  if (const auto t = nearest(Axis::X, px, d)) {
    out.point[0] = t->pos;
    out.lines.push_back({t->pos, std::min(t->lo, py), std::max(t->hi, py), t->kind, true});
  }
  if (const auto t = nearest(Axis::Y, py, d)) {
    out.point[1] = t->pos;
    // The horizontal line has to reach the point after its x snap, so the x axis must be resolved
    // before this one.
    const double sxd = out.point[0];
    out.lines.push_back({t->pos, std::min(t->lo, sxd), std::max(t->hi, sxd), t->kind, false});
  }
  return out;
}

RectSnap SnapTargets::snap_rect(const std::array<double, 4>& r, double d) const {
  RectSnap out;
  for (const Axis axis : {Axis::X, Axis::Y}) {
    const bool is_x = axis == Axis::X;
    const double lo = is_x ? r[0] : r[1], hi = is_x ? r[2] : r[3];
    const double o0 = is_x ? r[1] : r[0], o1 = is_x ? r[3] : r[2];
    const std::array<double, 3> refs{lo, (lo + hi) / 2.0, hi};
    std::optional<double> shift;
    for (const double ref : refs)
      if (const auto t = nearest(axis, ref, d)) {
        const double c = t->pos - ref;
        // The strict comparison keeps the earlier reference on a tie. For x from 12 to 52, targets
        // at 10 and 50 and d = 5, both edges ask for -2 and the centre at 32 finds nothing, so the
        // shift is -2.
        if (!shift || std::fabs(c) < std::fabs(*shift)) shift = c;
      }
    if (!shift) continue;
    (is_x ? out.dx : out.dy) = *shift;
    const std::vector<Target>& list = is_x ? x : y;
    for (const double ref0 : refs) {
      const double ref = ref0 + *shift;
      const Target* hit = nullptr;
      // Looks again at every target with the shift applied, because references other than the
      // winning one may now lie on a target too; in the example above both edges get a line. A
      // guide is preferred among targets at the same place, and the grid is tried only when no
      // target matches.
      for (const Target& t : list)
        if (std::fabs(t.pos - ref) < kSnapOnLine &&
            (hit == nullptr || (t.kind == Kind::Guide && hit->kind != Kind::Guide)))
          hit = &t;
      if (hit != nullptr) {
        out.lines.push_back({hit->pos, std::min({hit->lo, o0, o1}), std::max({hit->hi, o0, o1}), hit->kind, is_x});
      } else if (grid && std::fabs(snap_grid_line(ref, is_x ? sx : sy) - ref) < kSnapOnLine) {
        out.lines.push_back({ref, o0, o1, Kind::Grid, is_x});
      }
    }
  }
  return out;
}

}  // namespace brevanto::snap

/*
 * Edits a list of planes, each a source and a destination quad, from pointer events and automation
 * requests. pointer() keeps the gesture in s.drag: a press picks Corners or Drawing, later events
 * carry it on, and a release returns it to Idle. The grid is stored, not computed on demand, so a
 * change of planes or mode must be followed by update_grid().
 */
#include "interface/workspaces/perspective/perspective_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/record.hpp"

namespace brevanto::interface::perspective_ui {

namespace {

bool excluded_has(std::span<const perspective::CornerRef> excluded, perspective::CornerRef c) {
  return std::find(excluded.begin(), excluded.end(), c) != excluded.end();
}

std::array<double, 2> arr(Point p) { return {p.x, p.y}; }

// Every dragged corner that exists set to `target`: the destination in Warp, both corners
// in Layout.
void move_corners(PerspSession& s, const drag::Corners& c, Point target) {
  for (const auto& [p, k] : c.corners) {
    // Skips references that no longer fit the plane list, which would otherwise index out of
    // range.
    if (p >= s.planes.size() || k >= 4) continue;
    s.planes[p].dst[k] = arr(target);
    if (s.mode == Mode::Layout) s.planes[p].src[k] = arr(target);
  }
}

}  // namespace

void PerspSession::update_grid() {
  grid.assign(kGridSide * kGridSide, Point{});
  const double x0 = bounds.x0, y0 = bounds.y0;
  // Inverted bounds collapse to zero size, so the grid never runs backwards.
  const double w = std::max(0.0, double(bounds.x1) - bounds.x0), h = std::max(0.0, double(bounds.y1) - bounds.y0);
  // 41 vertices make 40 intervals, which puts the last one exactly on the far edge; bounds 800
  // wide give steps of 20.
  const double n = double(kGridSide - 1);
  for (std::size_t i = 0; i < kGridSide; ++i)
    for (std::size_t k = 0; k < kGridSide; ++k) grid[i * kGridSide + k] = Point{x0 + w * double(k) / n, y0 + h * double(i) / n};
  if (mode != Mode::Warp) return;
  const auto map = perspective::PerspectiveMap::create(planes);
  // When no map can be built from the planes, the regular grid stays as the preview.
  if (!map) return;
  for (Point& p : grid) p = map->map(p.x, p.y);
}

Point PerspSession::snap(std::span<const perspective::Plane> planes, Point p,
                         std::span<const perspective::CornerRef> excluded, double radius) {
  // The first match wins, even over a nearer one: with radius 10, a corner 9 away in plane 0 beats
  // one 1 away in plane 1.
  for (std::size_t i = 0; i < planes.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      if (excluded_has(excluded, {i, k})) continue;
      const auto& c = planes[i].src[k];
      if (std::hypot(c[0] - p.x, c[1] - p.y) <= radius) return Point{c[0], c[1]};
    }
  return p;
}

json::Value PerspSession::describe() const {
  return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(layer.value))},
                                  {"mode", json::Value(mode == Mode::Warp ? "warp" : "layout")},
                                  {"planes", record::to_value(planes)}});
}

// The refusal comes before anything changes, so the mode stays as it was. unify() must precede
// update_grid(), which builds its map from the planes.
bool PerspSession::enter_warp() {
  if (planes.empty()) return false;
  mode = Mode::Warp;
  perspective::unify(planes);
  update_grid();
  return true;
}

// Leaves the destinations alone, so the warp is still there on entering Warp again.
void PerspSession::enter_layout() {
  mode = Mode::Layout;
  update_grid();
}

bool PerspSession::changed() const {
  // The comparison is negated so that a NaN coordinate counts as a change. Without planes the
  // result is false.
  for (const perspective::Plane& p : planes)
    for (std::size_t k = 0; k < 4; ++k)
      for (int c = 0; c < 2; ++c)
        if (!(std::fabs(p.dst[k][c] - p.src[k][c]) < 1e-9)) return true;
  return false;
}

json::Value PerspSession::commit_params() const {
  return json::Value(json::Object{{"planes", record::to_value(planes)},
                                  {"layer", json::Value(static_cast<unsigned long long>(layer.value))}});
}

double snap_radius(double zoom, double pixels_per_point) {
  // isnormal rejects zero, NaN, infinity and subnormal values, which would make the quotient below
  // useless.
  const double ppp = std::isnormal(pixels_per_point) && pixels_per_point > 0 ? pixels_per_point : 1.0;
  const double z = std::isfinite(zoom) ? zoom : 1.0;
  // Zoom 4 at one pixel per point gives 2 document pixels. The floor of 0.01 caps the radius at
  // 800, also for a zoom of zero or less.
  return 8.0 / std::max(z / ppp, 0.01);
}

void pointer(PerspSession& s, const PointerEvent& e, double radius) {
  const Point at{e.x, e.y};
  switch (e.kind) {
    case PointerEvent::Kind::Press: {
      // The nearest corner within the radius; a later one at an equal distance wins.
      std::optional<perspective::CornerRef> hit;
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i < s.planes.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k) {
          // Warp picks among the destinations, because those are the corners that move there.
          const auto& c = s.mode == Mode::Warp ? s.planes[i].dst[k] : s.planes[i].src[k];
          const double d = std::hypot(c[0] - e.x, c[1] - e.y);
          if (d <= radius && d <= best) {
            best = d;
            hit = perspective::CornerRef{i, k};
          }
        }
      if (hit) {
        drag::Corners c;
        // Takes the whole group that contains the hit, so that linked corners move together and
        // stay joined.
        for (const perspective::CornerGroup& g : perspective::linked_corners(s.planes))
          if (std::find(g.begin(), g.end(), *hit) != g.end()) c.corners = g;
        if (c.corners.empty()) c.corners = {*hit};
        const auto& corner = s.mode == Mode::Warp ? s.planes[hit->first].dst[hit->second] : s.planes[hit->first].src[hit->second];
        // Keeps the corner from jumping to the pointer: a corner at 100 pressed at 103 has offset
        // -3, so dragging to 120 puts it at 117.
        c.offset = Point{corner[0] - e.x, corner[1] - e.y};
        s.drag = std::move(c);
        return;
      }
      if (s.mode == Mode::Warp) return;
      s.drag = drag::Drawing{PerspSession::snap(s.planes, at, {}, radius), at};
      return;
    }
    case PointerEvent::Kind::Drag:
    case PointerEvent::Kind::Release: {
      const bool release = e.kind == PointerEvent::Kind::Release;
      // A copy, because a release sets s.drag to Idle before the gesture is finished below.
      Drag was = s.drag;
      if (release) s.drag = drag::Idle{};
      if (auto* c = std::get_if<drag::Corners>(&was)) {
        Point target{e.x + c->offset.x, e.y + c->offset.y};
        // The moving corners are excluded, or each would snap back to its own position and small
        // moves would be impossible.
        if (s.mode == Mode::Layout) target = PerspSession::snap(s.planes, target, c->corners, radius);
        move_corners(s, *c, target);
        // The Layout grid does not depend on the planes, so there it can wait for the release.
        if (s.mode == Mode::Warp || release) s.update_grid();
      } else if (auto* d = std::get_if<drag::Drawing>(&was)) {
        if (!release) {
          std::get<drag::Drawing>(s.drag).current = at;
          return;
        }
        const Point end = PerspSession::snap(s.planes, at, {}, radius);
        // Sorting the two ends lets the band be drawn in any direction.
        const double x0 = std::min(d->start.x, end.x), x1 = std::max(d->start.x, end.x);
        const double y0 = std::min(d->start.y, end.y), y1 = std::max(d->start.y, end.y);
        // Both sides must exceed 4, so a click or a band exactly 4 wide adds nothing.
        if (x1 - x0 > 4.0 && y1 - y0 > 4.0) {
          Quad q{};
          const Point corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
          // Each corner snaps on its own, so the new quad need not be a rectangle. Source and
          // destination start equal, which means no warp yet.
          for (std::size_t k = 0; k < 4; ++k) q[k] = arr(PerspSession::snap(s.planes, corners[k], {}, radius));
          s.planes.push_back(perspective::Plane{q, q});
        }
        s.update_grid();
      } else if (release) {
        s.update_grid();
      }
      return;
    }
  }
}

// Verbs run in the order mode, planes, straighten, each applied before the next is read, so those
// ahead of a refused one stay in effect.
std::expected<json::Value, std::string> control_verbs(PerspSession& s, const json::Value& u) {
  if (const json::Value* m = u.find("mode"); m != nullptr && m->if_string() != nullptr) {
    if (*m->if_string() == "warp") {
      s.mode = Mode::Warp;
      perspective::unify(s.planes);
    } else {
      s.mode = Mode::Layout;
    }
    s.update_grid();
  }
  if (const json::Value* p = u.find("planes"); p != nullptr) {
    // Read into a local first, so a bad value leaves the current planes untouched.
    auto read = record::read_value<std::vector<perspective::Plane>>(*p);
    if (!read) return std::unexpected("bad planes: " + read.error().message());
    s.planes = std::move(*read);
    // A gesture in progress refers to corners of the old list by index, so it ends here.
    s.drag = drag::Idle{};
    s.update_grid();
  }
  if (const json::Value* st = u.find("straighten"); st != nullptr && st->if_string() != nullptr) {
    const auto mode = perspective::Straighten::parse(*st->if_string());
    if (!mode) return std::unexpected(std::string("straighten: horizontal|vertical|auto"));
    perspective::straighten(s.planes, *mode);
    s.update_grid();
  }
  return s.describe();
}

}  // namespace brevanto::interface::perspective_ui

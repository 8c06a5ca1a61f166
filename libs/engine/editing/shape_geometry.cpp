/*
 * Renders a shape layer again and carries its geometry through an affine map. transform_shape maps
 * the path in every case, then either updates the live parameters to match or drops them, which
 * leaves the bare path. It does not touch the rendered pixels: a caller follows it with
 * refresh_shape, or moves the cache itself as shift_layer does.
 */
#include "engine/editing/shape_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "doc/model/document.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/editing/image_canvas.hpp"
#include "vector/shape_render.hpp"
#include "vector/shapes.hpp"

namespace brevanto::vector_cmds {

void refresh_shape(const Document& doc, vector::ShapeLayer& shape) {
  shape.cache = render_shape(shape, canvas_geom::render_format(doc), image_cmds::canvas_rect(doc.width, doc.height));
}

void transform_shape(vector::ShapeLayer& shape, const Affine& t) {
  const auto [a, b, c, d, e, f] = t.m;
  shape.path = shape.path.transform(t);
  shape.psd_raw = nullptr;
  if (!shape.live) return;
  auto& v = shape.live->value;
  const bool axis = std::abs(b) < 1e-12 && std::abs(c) < 1e-12;
  if (axis && a > 0.0 && d > 0.0) {
    auto scale_rect = [&](std::array<double, 4>& r) { r = {e + a * r[0], f + d * r[1], a * r[2], d * r[3]}; };
    if (auto* r = std::get_if<LiveShape::Rect>(&v)) {
      scale_rect(r->rect);
      for (double& x : r->radii) x *= std::min(a, d);
    } else if (auto* el = std::get_if<LiveShape::Ellipse>(&v)) {
      scale_rect(el->rect);
    } else if (auto* p = std::get_if<LiveShape::Polygon>(&v)) {
      scale_rect(p->rect);
    } else if (auto* l = std::get_if<LiveShape::Line>(&v)) {
      const double len = std::hypot(l->to[0] - l->from[0], l->to[1] - l->from[1]);
      const double len2 = std::hypot(a * (l->to[0] - l->from[0]), d * (l->to[1] - l->from[1]));
      const Point p0 = t.apply({l->from[0], l->from[1]}), p1 = t.apply({l->to[0], l->to[1]});
      l->from = {p0.x, p0.y}, l->to = {p1.x, p1.y};
      // The weight follows the thickness across the line: the area grows by a * d and the length
      // by len2 / len, so the thickness grows by the quotient. With a = 2 and d = 1, a horizontal
      // line of length 10 gets factor 2 * 10 / 20 = 1 and a vertical one 2 * 10 / 10 = 2. A line
      // of no length takes the smaller scale.
      l->weight *= len > 0.0 && len2 > 0.0 ? a * d * len / len2 : std::min(a, d);
    }
    return;
  }
  const bool quarter = std::abs(a) < 1e-12 && std::abs(d) < 1e-12;
  if (axis || quarter) {
    // One term of each sum is about zero here, so this is the smaller axis scale: a = -2, d = 3
    // gives 2.
    const double sc = std::min(std::abs(a) + std::abs(b), std::abs(c) + std::abs(d));
    // A mirror or quarter turn can swap the corners, so the box is rebuilt from their minimum and
    // distance: x 10, width 20 under a = -1 becomes x -30, width 20.
    auto box = [&](std::array<double, 4>& r) {
      const Point p0 = t.apply({r[0], r[1]}), p1 = t.apply({r[0] + r[2], r[1] + r[3]});
      r = {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::abs(p1.x - p0.x), std::abs(p1.y - p0.y)};
    };
    if (auto* el = std::get_if<LiveShape::Ellipse>(&v)) {
      box(el->rect);
      return;
    }
    if (auto* r = std::get_if<LiveShape::Rect>(&v)) {
      // Unequal radii would have to change corners, so such a rectangle falls through to the
      // reset, as polygons do.
      if (std::ranges::all_of(r->radii, [&](double x) { return std::abs(x - r->radii[0]) <= 1e-9; })) {
        box(r->rect);
        for (double& x : r->radii) x *= sc;
        return;
      }
    } else if (auto* l = std::get_if<LiveShape::Line>(&v)) {
      const Point p0 = t.apply({l->from[0], l->from[1]}), p1 = t.apply({l->to[0], l->to[1]});
      l->from = {p0.x, p0.y}, l->to = {p1.x, p1.y};
      l->weight *= sc;
      return;
    }
  }
  shape.live.reset();
}

}  // namespace brevanto::vector_cmds

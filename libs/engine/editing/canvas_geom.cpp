#include "engine/editing/canvas_geom.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <cmath>
#include <numbers>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/smart_place.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::canvas_geom {

namespace {

constexpr double kAxisTolerance = 1e-9;

bool near_zero(double v) { return std::fabs(v) < kAxisTolerance; }

std::int32_t rounded_coord(double v) {
  const double r = std::round(v);  // half away from zero
  if (!(r > -1073741824.0)) return -1073741824;  // NaN too
  if (r > 1073741823.0) return 1073741823;
  return static_cast<std::int32_t>(r);
}

// A box of doubles (left, top, right, bottom): the bounding box of its four mapped corners,
// not rounded.
std::array<double, 4> map_box(const Affine& t, const std::array<double, 4>& b) {
  const std::array<Point, 4> c{t.apply(Point{b[0], b[1]}), t.apply(Point{b[2], b[1]}),
                               t.apply(Point{b[2], b[3]}), t.apply(Point{b[0], b[3]})};
  std::array<double, 4> out{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const Point& p : c) {
    out[0] = std::min(out[0], p.x), out[1] = std::min(out[1], p.y);
    out[2] = std::max(out[2], p.x), out[3] = std::max(out[3], p.y);
  }
  return out;
}

// A gradient's direction (cos θ, -sin θ) through the linear part; its offset through the
// linear part only.
void remap_gradient(Fill& fill, const Affine& t) {
  auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (g == nullptr) return;
  const auto& m = t.m;
  const double theta = g->angle * std::numbers::pi / 180.0;
  const double u = m[0] * std::cos(theta) - m[2] * std::sin(theta);
  const double v = m[1] * std::cos(theta) - m[3] * std::sin(theta);
  if (!(near_zero(u) && near_zero(v))) {
    double a = std::atan2(-v, u) * 180.0 / std::numbers::pi;
    if (const double whole = std::round(a); std::fabs(a - whole) <= 1e-6) a = whole;
    if (a <= -180.0) a += 360.0;
    g->angle = static_cast<float>(a);
  }
  const auto [x, y] = g->offset;
  g->offset = {static_cast<float>(m[0] * x + m[2] * y), static_cast<float>(m[1] * x + m[3] * y)};
}

// The live shape's parameters follow where an axis-aligned transform keeps them
// meaningful: boxes become the mapped box (corner radii follow their corners), a line's
// ends are mapped. Under a rotation or shear the parameters no longer describe the path,
// which stays the only outline.
void transform_live(std::optional<LiveShape>& live, const Affine& t) {
  if (!live) return;
  const auto& m = t.m;
  const bool axis = (near_zero(m[1]) && near_zero(m[2])) || (near_zero(m[0]) && near_zero(m[3]));
  if (auto* line = std::get_if<LiveShape::Line>(&live->value)) {
    const Point a = t.apply(Point{line->from[0], line->from[1]});
    const Point b = t.apply(Point{line->to[0], line->to[1]});
    line->from = {a.x, a.y};
    line->to = {b.x, b.y};
    return;
  }
  if (!axis) {
    live.reset();
    return;
  }
  const auto map_box = [&](std::array<double, 4>& rect, std::array<double, 4>* radii) {
    const auto [x, y, w, h] = rect;
    const std::array<Point, 4> corners{t.apply(Point{x, y}), t.apply(Point{x + w, y}),
                                       t.apply(Point{x + w, y + h}), t.apply(Point{x, y + h})};
    double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const Point& p : corners) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    rect = {x0, y0, x1 - x0, y1 - y0};
    if (radii == nullptr) return;
    // Corner order top-left, top-right, bottom-right, bottom-left.
    std::array<double, 4> out = *radii;
    for (std::size_t i = 0; i < 4; ++i) {
      const bool left = std::fabs(corners[i].x - x0) <= std::fabs(corners[i].x - x1);
      const bool top = std::fabs(corners[i].y - y0) <= std::fabs(corners[i].y - y1);
      const std::size_t at = top ? (left ? 0 : 1) : (left ? 3 : 2);
      out[at] = (*radii)[i];
    }
    *radii = out;
  };
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, LiveShape::Rect>)
          map_box(s.rect, &s.radii);
        else if constexpr (!std::is_same_v<S, LiveShape::Line>)
          map_box(s.rect, nullptr);
      },
      live->value);
}

void map_guides(Guides& g, const Affine& t) {
  const auto& m = t.m;
  if (near_zero(m[1]) && near_zero(m[2])) {
    for (double& y : g.horizontal) y = m[3] * y + m[5];
    for (double& x : g.vertical) x = m[0] * x + m[4];
  } else if (near_zero(m[0]) && near_zero(m[3])) {
    Guides out;
    for (double y : g.horizontal) out.vertical.push_back(m[2] * y + m[4]);
    for (double x : g.vertical) out.horizontal.push_back(m[1] * x + m[5]);
    g = std::move(out);
  } else {
    g = Guides{};
  }
}

}  // namespace

Rect map_rect(const Affine& t, const Rect& r) {
  if (r.is_empty()) return r;
  const std::array<Point, 4> c{t.apply(Point{double(r.x0), double(r.y0)}),
                               t.apply(Point{double(r.x1), double(r.y0)}),
                               t.apply(Point{double(r.x1), double(r.y1)}),
                               t.apply(Point{double(r.x0), double(r.y1)})};
  double x0 = c[0].x, y0 = c[0].y, x1 = x0, y1 = y0;
  for (const Point& p : c) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return Rect{rounded_coord(x0), rounded_coord(y0), rounded_coord(x1), rounded_coord(y1)};
}

void transform_doc_marks(Document& doc, const Affine& t) {
  for (NamedPath& p : doc.paths) p.path = p.path.transform(t);
  if (doc.work_path) doc.work_path = doc.work_path->transform(t);
  for (Note& n : doc.notes) {
    n.position = t.apply(n.position);
    n.popup = map_box(t, n.popup);
  }
  for (CountGroup& g : doc.measurement.count_groups)
    for (Point& p : g.points) p = t.apply(p);
  if (auto& r = doc.measurement.ruler) {
    r->start = t.apply(r->start);
    r->end = t.apply(r->end);
    if (r->protractor) r->protractor = t.apply(*r->protractor);
  }
  for (slices::Slice& s : doc.slices.list) s.rect = map_rect(t, s.rect);
  map_guides(doc.guides, t);
}

namespace {

// One layer's own geometry; a group's children are left to the caller's walk.
void transform_own_geometry(Layer& layer, const Affine& t, bool content) {
  if (layer.vector_mask && (content || !std::as_const(layer).vector_mask->linked))
    layer.vector_mask->path = std::as_const(layer).vector_mask->path.transform(t);
  if (const auto& ref = std::as_const(layer).effects->reference) {
    const Point p = t.apply(Point{ref->first, ref->second});
    layer.effects->reference = std::pair<double, double>{p.x, p.y};
  }
  if (layer.fill_cache) {
    if (!content)
      layer.fill_cache.reset();
    else if (std::holds_alternative<Fill::Gradient>(std::as_const(layer).fill_cache->fill.value))
      remap_gradient(layer.fill_cache->fill, t);
  }
  switch (layer.content.kind()) {
    case LayerContent::Kind::Group: {
      auto& g = layer.content.get<LayerContent::Group>();
      if (g.artboard) g.artboard->rect = map_rect(t, std::as_const(g).artboard->rect);
      break;
    }
    case LayerContent::Kind::Fill:
      if (std::holds_alternative<Fill::Gradient>(std::as_const(layer).content.get<Fill>().value))
        remap_gradient(layer.content.get<Fill>(), t);
      break;
    case LayerContent::Kind::Text:
      // The text space's placement follows the canvas; its rendered pixels were moved
      // with the other surfaces.
      if (content) {
        TextLayer& text = layer.content.get<TextLayer>();
        text.transform = text.transform.then(t);
      }
      break;
    case LayerContent::Kind::Shape: {
      const ShapeLayer& before = std::as_const(layer).content.get<ShapeLayer>();
      const bool gradient = before.fill && std::holds_alternative<Fill::Gradient>(before.fill->value);
      if (!gradient && !content) break;
      ShapeLayer& shape = layer.content.get<ShapeLayer>();
      if (gradient) remap_gradient(*shape.fill, t);
      if (content) {
        shape.path = shape.path.transform(t);
        transform_live(shape.live, t);
      }
      break;
    }
    case LayerContent::Kind::Smart:
      if (content) smart_cmds::transform_placement(layer.content.get<SmartObject>(), t);
      break;
    case LayerContent::Kind::Raster:
    case LayerContent::Kind::Adjustment:
      break;
  }
}

}  // namespace

void transform_layer_geometry(Layer& layer, const Affine& t, bool content, float /*resolution*/) {
  // The tree is walked from an explicit work list, so its depth is not limited by the
  // call stack.
  std::vector<Layer*> work{&layer};
  while (!work.empty()) {
    Layer* l = work.back();
    work.pop_back();
    transform_own_geometry(*l, t, content);
    if (l->content.kind() == LayerContent::Kind::Group)
      for (Layer& child : l->content.get<LayerContent::Group>().children) work.push_back(&child);
  }
}

bool remap_pixels(LayerList& root, const pixels::PixelMap& map, const Interrupt& interrupt) {
  // The tree is walked first and each surface's move kept as one step, so that the cancel
  // is read and the progress reported between surfaces: a cancelled walk leaves the rest
  // of the tree as it was, and the caller drops the half-moved copy.
  std::vector<std::function<void()>> steps;
  const auto apply = [&map](const Surface& s) { return pixels::remap_surface(s, map); };
  // Layer lists still to remap; a group's children are queued rather than recursed into,
  // so the tree's depth is not limited by the call stack.
  std::vector<LayerList*> lists{&root};
  while (!lists.empty()) {
    LayerList& layers = *lists.back();
    lists.pop_back();
    for (Layer& l : layers) {
      const Layer& c = l;
      if (c.mask) steps.push_back([&l, &apply] { l.mask->surface = apply(std::as_const(l).mask->surface); });
      if (c.fill_cache)
        steps.push_back([&l, &apply] { l.fill_cache->surface = apply(std::as_const(l).fill_cache->surface); });
      switch (c.content.kind()) {
        case LayerContent::Kind::Raster:
          steps.push_back([&l, &apply] { l.content.get<Surface>() = apply(std::as_const(l).content.get<Surface>()); });
          break;
        case LayerContent::Kind::Group:
          lists.push_back(&l.content.get<LayerContent::Group>().children);
          break;
        case LayerContent::Kind::Text:
          if (c.content.get<TextLayer>().cache)
            steps.push_back([&l, &apply] {
              l.content.get<TextLayer>().cache = apply(*std::as_const(l).content.get<TextLayer>().cache);
            });
          break;
        case LayerContent::Kind::Shape:
          if (c.content.get<ShapeLayer>().cache)
            steps.push_back([&l, &apply] {
              l.content.get<ShapeLayer>().cache = apply(*std::as_const(l).content.get<ShapeLayer>().cache);
            });
          break;
        case LayerContent::Kind::Smart: {
          const SmartObject& so = c.content.get<SmartObject>();
          if (!so.cache && !so.filter_mask) break;
          steps.push_back([&l, &apply] {
            SmartObject& out = l.content.get<SmartObject>();
            if (out.cache) out.cache = apply(*out.cache);
            if (out.filter_mask) out.filter_mask->surface = apply(out.filter_mask->surface);
          });
          break;
        }
        case LayerContent::Kind::Adjustment:
        case LayerContent::Kind::Fill:
          break;
      }
    }
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (interrupt.stop_requested()) return false;
    steps[i]();
    interrupt.report(static_cast<float>(i + 1) / static_cast<float>(steps.size()));
  }
  return true;
}

PixelFormat render_format(const Document& doc) {
  ColorMode mode = doc.mode;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Duotone) mode = ColorMode::Grayscale;
  if (mode == ColorMode::Indexed || mode == ColorMode::Multichannel) mode = ColorMode::Rgb;
  return PixelFormat{mode, doc.depth, true};
}

void refresh(const Document& doc, LayerList& layers, bool full) {
  const commands::FamilyServices& services = commands::family_services();
  const PixelFormat format = render_format(doc);
  const Rect canvas = image_cmds::canvas_rect(doc);
  // An explicit work list, so the depth of the tree is not limited by the call stack.
  std::vector<LayerList*> lists{&layers};
  while (!lists.empty()) {
    LayerList& list = *lists.back();
    lists.pop_back();
    for (Layer& l : list) {
      switch (l.content.kind()) {
        case LayerContent::Kind::Group:
          lists.push_back(&l.content.get<LayerContent::Group>().children);
          break;
        case LayerContent::Kind::Shape: {
          LayerContent::Shape& shape = l.content.get<LayerContent::Shape>();
          shape.cache = render_shape(shape, format, canvas);
          break;
        }
        case LayerContent::Kind::Text:
          if (full && services.refresh_text != nullptr) services.refresh_text(doc, l);
          break;
        case LayerContent::Kind::Smart:
          // The render works on a whole document: a scratch copy of the snapshot holding
          // this layer, whose rendered content is taken back. A failed render is ignored
          // (the layer keeps the pixels it has).
          if (full && services.refresh_smart != nullptr) {
            Document scratch = doc;
            scratch.layers = {l};
            if (services.refresh_smart(scratch, l.id) && !scratch.layers.empty())
              l.content = scratch.layers.front().content;
          }
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace brevanto::canvas_geom

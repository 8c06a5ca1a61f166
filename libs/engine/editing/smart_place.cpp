/*
 * Keeps a smart object's placement, moves layers by whole pixels and measures what they cover.
 * set_placement sorts a matrix into an affine or a perspective placement, and transform_placement
 * composes a further map onto the stored one. shift_smart passes a translation through that and
 * moves the rendered pixels along, so a move needs no new rendering. shift_layer applies the same
 * shift to a layer and its descendants, while subtree_bounds only reads.
 */
#include "engine/editing/smart_place.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "compose/core/bounds.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/shape_geometry.hpp"

namespace brevanto::smart_cmds {

namespace {

// 11.9999999996 becomes 12, while 12.001 is too far from an integer and stays.
double snapped(double v) {
  // std::round rounds halves away from zero.
  const double r = std::round(v);
  return std::fabs(v - r) <= kPlacementSnap ? r : v;
}

Surface moved(const Surface& s, std::int32_t dx, std::int32_t dy) {
  return s.translated(dx, dy, bounds::content_bounds(s));
}

}  // namespace

void set_placement(SmartObject& smart, const Homography& given) {
  Homography m = given;
  // Scaling all nine numbers by the same factor leaves the mapping as it is; with m8 at 1 the
  // terms m6 and m7 can be compared with a fixed limit below.
  if (std::fabs(m.m[8]) > kProjectiveZero) {
    const double w = m.m[8];
    for (double& v : m.m) v /= w;
  }
  if (std::fabs(m.m[6]) < kProjectiveZero && std::fabs(m.m[7]) < kProjectiveZero) {
    // The homography is stored by rows and the affine by columns, hence the order 0, 3, 1, 4, 2,
    // 5.
    Affine a{{m.m[0], m.m[3], m.m[1], m.m[4], m.m[2], m.m[5]}};
    for (double& v : a.m) v = snapped(v);
    smart.transform = a;
    smart.perspective.reset();
    return;
  }
  smart.perspective = m;
  // The approximation comes from three mapped points: (e, f) is the image of (0, 0), p that of (1,
  // 0) and q that of (0, 1), and the differences from (e, f) are the columns. With m0 = 3, m2 = 9,
  // m6 = 0.2 and m8 = 1, e is 9 and px is 12 / 1.2 = 10, so a becomes 1 and not 3.
  const double e = m.m[2] / m.m[8], f = m.m[5] / m.m[8];
  const double px = (m.m[0] + m.m[2]) / (m.m[6] + m.m[8]), py = (m.m[3] + m.m[5]) / (m.m[6] + m.m[8]);
  const double qx = (m.m[1] + m.m[2]) / (m.m[7] + m.m[8]), qy = (m.m[4] + m.m[5]) / (m.m[7] + m.m[8]);
  smart.transform = Affine{{px - e, py - f, qx - e, qy - f, e, f}};
}

void transform_placement(SmartObject& smart, const Affine& t) {
  const auto& T = t.m;
  if (smart.perspective) {
    // The bottom row 0, 0, 1 means that the product keeps the bottom row of the old perspective.
    const Homography tm{{T[0], T[2], T[4], T[1], T[3], T[5], 0.0, 0.0, 1.0}};
    set_placement(smart, Homography::mul(tm, *smart.perspective));
    return;
  }
  const auto& A = smart.transform.m;  // a, b, c, d, e, f
  // The old placement acts first and `t` second: an old e of 10 under a scale of 2 with
  // translation 5 becomes 2 * 10 + 5 = 25.
  Affine out{{T[0] * A[0] + T[2] * A[1], T[1] * A[0] + T[3] * A[1], T[0] * A[2] + T[2] * A[3],
              T[1] * A[2] + T[3] * A[3], T[0] * A[4] + T[2] * A[5] + T[4], T[1] * A[4] + T[3] * A[5] + T[5]}};
  for (double& v : out.m) v = snapped(v);
  smart.transform = out;
}

void shift_smart(SmartObject& smart, std::int32_t dx, std::int32_t dy) {
  transform_placement(smart, Affine{{1.0, 0.0, 0.0, 1.0, static_cast<double>(dx), static_cast<double>(dy)}});
  if (smart.cache) smart.cache = moved(*smart.cache, dx, dy);
  if (smart.filter_mask) smart.filter_mask->surface = moved(smart.filter_mask->surface, dx, dy);
}

void shift_layer(Layer& layer, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  const Affine by{{1.0, 0.0, 0.0, 1.0, static_cast<double>(dx), static_cast<double>(dy)}};
  // An explicit work list: groups of any depth are walked without recursion.
  std::vector<Layer*> work{&layer};
  while (!work.empty()) {
    Layer& l = *work.back();
    work.pop_back();
    // Masks and fill pixels move for every kind of layer, without asking whether a mask is linked.
    if (l.mask) l.mask->surface = moved(std::as_const(l).mask->surface, dx, dy);
    if (std::as_const(l).vector_mask) l.vector_mask->path = std::as_const(l).vector_mask->path.transform(by);
    if (std::as_const(l).fill_cache) l.fill_cache->surface = moved(std::as_const(l).fill_cache->surface, dx, dy);
    switch (l.content.kind()) {
      case LayerContent::Kind::Raster: {
        Surface& px = l.content.get<Surface>();
        px = moved(px, dx, dy);
        break;
      }
      case LayerContent::Kind::Group: {
        auto& children = l.content.get<LayerContent::Group>().children;
        // Pushed back to front, so that the first child is popped first. The stored pointers stay
        // good because the walk changes no list of children.
        for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(&*it);
        break;
      }
      case LayerContent::Kind::Text: {
        TextLayer& t = l.content.get<TextLayer>();
        t.transform.m[4] += dx;
        t.transform.m[5] += dy;
        if (t.cache) t.cache = moved(*t.cache, dx, dy);
        break;
      }
      case LayerContent::Kind::Shape: {
        ShapeLayer& shape = l.content.get<ShapeLayer>();
        // A pure translation has a = d = 1, so a live shape stays live; the cache is left to the
        // next line.
        vector_cmds::transform_shape(shape, by);
        if (shape.cache) shape.cache = moved(*shape.cache, dx, dy);
        break;
      }
      case LayerContent::Kind::Smart:
        shift_smart(l.content.get<SmartObject>(), dx, dy);
        break;
      case LayerContent::Kind::Adjustment:
      case LayerContent::Kind::Fill:
        break;
    }
  }
}

Rect subtree_bounds(const Layer& layer, const Rect& canvas) {
  switch (layer.content.kind()) {
    case LayerContent::Kind::Raster:
      return bounds::content_bounds(layer.content.get<Surface>());
    case LayerContent::Kind::Group: {
      // Depth-first over an explicit list, uniting the leaves' bounds.
      Rect out{0, 0, 0, 0};
      bool any = false;
      std::vector<const Layer*> work;
      for (const Layer& c : layer.content.get<LayerContent::Group>().children) work.push_back(&c);
      while (!work.empty()) {
        const Layer& l = *work.back();
        work.pop_back();
        if (l.content.kind() == LayerContent::Kind::Group) {
          for (const Layer& c : l.content.get<LayerContent::Group>().children) work.push_back(&c);
          continue;
        }
        // Only leaves get here, so this call goes no deeper than one level.
        const Rect b = subtree_bounds(l, canvas);
        if (b.is_empty()) continue;
        // The first non-empty bounds replace the start rectangle, which lies at the origin and
        // must not count as content.
        out = any ? Rect::union_(out, b) : b;
        any = true;
      }
      return out;
    }
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill:
      return canvas;
    case LayerContent::Kind::Text: {
      const auto& c = layer.content.get<TextLayer>().cache;
      return c ? bounds::content_bounds(*c) : Rect{0, 0, 0, 0};
    }
    case LayerContent::Kind::Shape: {
      const auto& c = layer.content.get<ShapeLayer>().cache;
      return c ? bounds::content_bounds(*c) : Rect{0, 0, 0, 0};
    }
    case LayerContent::Kind::Smart: {
      const auto& c = layer.content.get<SmartObject>().cache;
      return c ? bounds::content_bounds(*c) : Rect{0, 0, 0, 0};
    }
  }
  return Rect{0, 0, 0, 0};
}

}  // namespace brevanto::smart_cmds

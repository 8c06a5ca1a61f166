// Builders shared by the mask tests: vector paths, vector masks and pixel masks.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "doc/model/layer.hpp"

namespace brevanto::test {

inline constexpr PixelFormat kMaskFormat{ColorMode::Grayscale, SampleType::U8, false};

// A closed axis-aligned rectangle of corner knots.
inline Path box_path(double x0, double y0, double x1, double y1, bool inverted = false) {
  Subpath s;
  s.closed = true;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})
    s.knots.push_back(Knot{p, p, p, false});
  Path path;
  path.subpaths.push_back(s);
  path.inverted = inverted;
  return path;
}

inline VectorMask vmask(Path p, float feather = 0.0f, float density = 1.0f) {
  VectorMask m;
  m.path = std::move(p);
  m.feather = feather;
  m.density = density;
  return m;
}

// A pixel mask: `outside` everywhere, a block of `inside` over r.
inline LayerMask pmask(float outside, const Rect& r, float inside, float feather = 0.0f) {
  LayerMask m;
  const float d = outside;
  m.surface = Surface::with_default(kMaskFormat, std::span<const float>(&d, 1));
  std::vector<float> v(static_cast<std::size_t>(r.width() * r.height()), inside);
  m.surface.write_region(r, v);
  m.feather = feather;
  return m;
}

}  // namespace brevanto::test

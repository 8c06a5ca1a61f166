// What the Sketch group's arms (sketch_1.cpp, sketch_2.cpp) share: a pixel's document
// position and the two-colour mix they draw with. Only the red, green and blue of the
// effect's colours take part; their alpha is never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/core/gallery_effect.hpp"

namespace brevanto::artistic::sketch {

inline std::int32_t doc_x(const artistic_fx::Win& w, std::size_t i) {
  return static_cast<std::int32_t>(w.x0 + static_cast<std::int64_t>(i % w.width));
}
inline std::int32_t doc_y(const artistic_fx::Win& w, std::size_t i) {
  return static_cast<std::int32_t>(w.y0 + static_cast<std::int64_t>(i / w.width));
}

// The red, green and blue of a colour.
inline artistic_fx::Rgb rgb(const GalleryColour& c) { return {c[0], c[1], c[2]}; }

// p + (q - p) x t per channel.
inline artistic_fx::Rgb mix(const artistic_fx::Rgb& p, const artistic_fx::Rgb& q, float t) {
  return {p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, p[2] + (q[2] - p[2]) * t};
}

inline void put(float* c, const artistic_fx::Rgb& v) {
  c[0] = v[0];
  c[1] = v[1];
  c[2] = v[2];
}

}  // namespace brevanto::artistic::sketch

// The loop every inverse-mapping distortion shares: for each pixel of the tile, the source
// position a mapping gives for its centre, read bilinearly from the source window under an
// edge rule inside the filter's bounds, with colour alpha-weighted under the alpha flag.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/image_sample.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto::distort {

// The edge rule a distortion's "undefined areas" setting names: wrap, repeat (the nearest
// edge pixel) or transparent.
inline image::EdgeMode edge_of(UndefinedAreas u) {
  switch (u) {
    case UndefinedAreas::Wrap: return image::EdgeMode::Wrap;
    case UndefinedAreas::Repeat: return image::EdgeMode::Clamp;
    case UndefinedAreas::Transparent: return image::EdgeMode::Zero;
  }
  return image::EdgeMode::Zero;
}

// The geometry frame of the bounds: width and height as floats (0 when empty), the centre
// and the radius of the largest centred circle.
struct Frame {
  float w = 0, h = 0, cx = 0, cy = 0, r = 0;
};

inline Frame frame_of(const Rect& b) {
  Frame f;
  if (!b.is_empty()) {
    f.w = static_cast<float>(b.width());
    f.h = static_cast<float>(b.height());
  }
  f.cx = static_cast<float>(b.x0) + f.w / 2;
  f.cy = static_cast<float>(b.y0) + f.h / 2;
  f.r = (f.w < f.h ? f.w : f.h) / 2;
  return f;
}

// `map(x, y, sx, sy)` sets the source position of the pixel centred at (x, y) (document
// coordinates); the result holds the tile's pixels, rows from the top.
template <class Map>
std::vector<float> warp(const image::Image& in, const Rect& tile, const KernelContext& cx,
                        image::EdgeMode edge, Map&& map) {
  if (tile.is_empty() || in.channels == 0) return {};
  const std::size_t ch = in.channels;
  std::vector<float> out(static_cast<std::size_t>(tile.width()) *
                         static_cast<std::size_t>(tile.height()) * ch);
  float* p = out.data();
  const image::InsideSampler<4> inside4(in, cx.bounds);
  for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    for (std::int32_t x = tile.x0; x < tile.x1; ++x, p += ch) {
      const float px = static_cast<float>(x) + 0.5f;
      float sx = px, sy = py;
      map(px, py, sx, sy);
      if (cx.bounds.is_empty()) continue;  // no bounds: every read is 0
      // Four channels (RGB and alpha, the common case) try the inline inside case first.
      if (ch == 4 && inside4.sample(cx.alpha, sx, sy, p)) continue;
      in.sample(edge, cx.bounds, cx.alpha, std::span<float>(p, ch), sx, sy);
    }
  }
  return out;
}

}  // namespace brevanto::distort

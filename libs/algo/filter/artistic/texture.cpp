// The Texture group of the Filter Gallery: Craquelure, Grain, Mosaic Tiles, Patchwork,
// Stained Glass and Texturizer, one arm each. Craquelure and Stained Glass are built on the
// jittered cell field, Mosaic Tiles and Patchwork on square grids anchored to document
// coordinates, Grain on the lattice hash and value noise, Texturizer on the relief shader.
// Arms that read other pixels than their own read them from a copy of the window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "algo/filter/artistic/artistic_fx.hpp"
#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/artistic/group_fx.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "base/numeric.hpp"

namespace brevanto::artistic::arms {

namespace fx = artistic_fx;
namespace gfx = group_fx;

namespace texture_detail {
namespace {

// The floating remainder of t by p, plus |p| when negative.
float wrap(float t, float p) {
  // fmod keeps the sign of t, so without the correction the grid would break at negative document
  // coordinates: with p = 12, a t of -1 becomes 11.
  const float r = std::fmod(t, p);
  return r < 0.0f ? r + std::fabs(p) : r;
}

// A float position toward zero as a 32-bit document coordinate (saturating, NaN gives 0).
std::int32_t trunc_index(float v) { return sat_i32(std::trunc(static_cast<double>(v))); }

// The distance from (x, y) to the nearest grout line of Mosaic Tiles' wavy grid of pitch T.
float tile_dist(float T, float x, float y) {
  const float u = x / T * 0.7f, v = y / T * 0.7f;
  // Bends the grid by at most 0.15 T each way, so neighbouring lines cannot meet. The noise
  // lattice is T / 0.7 wide, about 1.4 tiles, which makes the lines wander slowly. T must not be
  // 0.
  const float wx = x + T * (noise::value_noise(u, v, 221) - 0.5f) * 0.3f;
  const float wy = y + T * (noise::value_noise(u, v, 222) - 0.5f) * 0.3f;
  const float bx = wrap(wx, T), by = wrap(wy, T);
  // The nearest line may lie on either side, hence both bx and T - bx. The result is 0 on a line
  // and at most T / 2.
  return std::min(std::min(bx, T - bx), std::min(by, T - by));
}

}  // namespace
}  // namespace texture_detail

void craquelure(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  const float cell = e.get("crackSpacing") * 1.3f + 1.0f;
  const float d = e.get("crackDepth") / 10.0f;
  const float width = d * 0.8f + 0.8f, k = d * -2.0f;
  const float b = e.get("crackBrightness") / 10.0f * 0.5f + 0.55f;
  const auto crack = [&](float x, float y) {
    const fx::Voronoi v = fx::voronoi(201, x, y, cell);
    // The two nearest sites are equally far on a cell border, so the gap is 0 there and the crack
    // value 1. It falls to 0 once the gap reaches width.
    return 1.0f - fx::smoothstep(0.0f, width, v.second - v.best);
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float px = static_cast<float>(gfx::pos_x(w, i)) + 0.5f, py = static_cast<float>(gfx::pos_y(w, i)) + 0.5f;
    // The crack field depends on position alone, so the slope can be taken from the pixels to the
    // right and below without a copy of the window.
    const float c0 = crack(px, py), cr = crack(px + 1.0f, py), cd = crack(px, py + 1.0f);
    const float nx = k * (cr - c0), ny = k * (cd - c0);
    const float shade = fx::relief_shade(-nx, -ny, -0.70710677f, -0.70710677f);
    const float a = 1.0f + c0 * d * -0.6f;
    float* c = w.at_index(i);
    // The factor b acts on the whole surface, from 0.55 to 1.05, while a darkens just the cracks,
    // down to 0.4 at crackDepth 10.
    for (int ch = 0; ch < 3; ++ch) c[ch] = shade * (c[ch] * b * a);
  }
}

void grain(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  enum class Type { Regular, Soft, Sprinkles, Clumped, Contrasty, Enlarged, Stippled, Horizontal, Vertical, Speckle };
  const std::string_view word = e.choice("grainType");
  constexpr std::pair<std::string_view, Type> kTypes[] = {
      {"soft", Type::Soft},           {"sprinkles", Type::Sprinkles}, {"clumped", Type::Clumped},
      {"contrasty", Type::Contrasty}, {"enlarged", Type::Enlarged},   {"stippled", Type::Stippled},
      {"horizontal", Type::Horizontal}, {"vertical", Type::Vertical}, {"speckle", Type::Speckle}};
  Type type = Type::Regular;  // "regular" and any text not listed
  for (const auto& [name, t] : kTypes)
    if (word == name) type = t;
  const float I = e.get("intensity") / 100.0f;
  const float k = e.get("contrast") / 100.0f + 0.5f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::int32_t X = gfx::pos_x(w, i), Y = gfx::pos_y(w, i);
    const auto Xf = static_cast<float>(X), Yf = static_cast<float>(Y);
    // Each value of z gives a separate random number for the same pixel. The types use 0 to 2 for
    // the channels and 3 to 6 for their single draws; a new type needs a z of its own to stay
    // independent of them.
    const auto h = [&](std::uint32_t z) { return noise::cell_hash(X, Y, 211, z); };
    float* c = w.at_index(i);
    switch (type) {
      case Type::Regular:
      case Type::Soft: {
        const float f = type == Type::Regular ? 0.8f : 0.4f;
        // A separate draw per channel makes the grain coloured. At intensity 100 it reaches 0.4
        // either way, or 0.2 for the soft type.
        for (std::uint32_t ch = 0; ch < 3; ++ch) c[ch] += (h(ch) - 0.5f) * I * f;
        break;
      }
      case Type::Sprinkles:
        // The hash serves as a probability: at intensity 100 about 15 pixels in 100 are replaced.
        if (h(3) < I * 0.15f)
          for (int ch = 0; ch < 3; ++ch) c[ch] = e.background[ch];
        break;
      case Type::Clumped: {
        const float n = (noise::value_noise(Xf / 2.0f, Yf / 2.0f, 212) - 0.5f) * I * 1.2f;
        for (int ch = 0; ch < 3; ++ch) c[ch] += n;
        break;
      }
      case Type::Contrasty: {
        const float n = I * (h(4) - 0.5f) * 0.5f;
        // The gain about mid-grey runs from 1 to 3 with the intensity; the general contrast step
        // after the switch comes on top of it.
        for (int ch = 0; ch < 3; ++ch) c[ch] = (c[ch] - 0.5f) * (2.0f * I + 1.0f) + 0.5f + n;
        break;
      }
      case Type::Enlarged:
        // The channels take seeds 213 to 215, just short of the 216 and 217 of the two streak
        // types.
        for (std::uint32_t ch = 0; ch < 3; ++ch)
          c[ch] += I * (noise::value_noise(Xf / 3.0f, Yf / 3.0f, 213 + ch) - 0.5f);
        break;
      case Type::Stippled: {
        // A pixel of luminance 0.7 beats the random value about 7 times in 10 and then moves
        // toward the background, so the mix of dots follows the brightness of the picture.
        const GalleryColour& target = gfx::lum_of(c) > h(5) ? e.background : e.foreground;
        const float t = I * 0.7f + 0.3f;
        for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + (target[ch] - c[ch]) * t;
        break;
      }
      case Type::Horizontal: {
        // Dividing only the column by 25 stretches the noise into streaks along the row; the
        // vertical type does the same with the rows.
        const float n = (noise::value_noise(Xf / 25.0f, Yf, 216) - 0.5f) * I;
        for (int ch = 0; ch < 3; ++ch) c[ch] += n;
        break;
      }
      case Type::Vertical: {
        const float n = I * (noise::value_noise(Xf, Yf / 25.0f, 217) - 0.5f);
        for (int ch = 0; ch < 3; ++ch) c[ch] += n;
        break;
      }
      case Type::Speckle:
        if (h(6) < I * 0.1f)
          for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + (e.foreground[ch] - c[ch]) * 0.85f;
        break;
    }
    // Applies to all grain types, after the grain, so it scales the grain as well. Contrast 50
    // gives k = 1 and changes nothing.
    for (int ch = 0; ch < 3; ++ch) c[ch] = (c[ch] - 0.5f) * k + 0.5f;
  }
}

void mosaic_tiles(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  using texture_detail::tile_dist;
  const float T = e.get("tileSize");
  // Half the width, because the distance is measured from the middle of the grout line.
  const float g = e.get("groutWidth") * 0.5f;
  const float lg = e.get("lightenGrout") / 10.0f * 0.45f;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float px = static_cast<float>(gfx::pos_x(w, i)) + 0.5f, py = static_cast<float>(gfx::pos_y(w, i)) + 0.5f;
    const float m = fx::smoothstep(g + 0.7f, g - 0.3f, tile_dist(T, px, py));
    const float sA = fx::smoothstep(g, g + 2.5f, tile_dist(T, px - 1.0f, py - 1.0f));
    const float sB = fx::smoothstep(g, g + 2.5f, tile_dist(T, px + 1.0f, py + 1.0f));
    // Compares the distance one pixel up and left with the one down and right. Inside a tile both
    // are 1 and cancel; along its top and left edges the value is negative and darkens, along the
    // other two it lightens, by at most 0.35.
    const float bevel = 0.35f * (sA - sB);
    float* c = w.at_index(i);
    // Taken before the channel loop, which overwrites the colour it is computed from. Grout is a
    // grey: luminance 0.8 with lightenGrout 10 gives 0.4 + 0.45 = 0.85.
    const float grout = fx::clamp01(0.5f * gfx::lum_of(c) + lg);
    for (int ch = 0; ch < 3; ++ch) {
      const float tile = c[ch] * (bevel + 1.0f);
      c[ch] = tile + (grout - tile) * m;
    }
  }
}

void patchwork(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  using texture_detail::trunc_index;
  using texture_detail::wrap;
  const float S = e.get("squareSize") * 1.5f + 3.0f;
  const float rel = e.get("relief") / 25.0f;
  // Needed because a square takes the colour of its centre pixel, which the loop may already have
  // overwritten by the time later rows read it.
  const fx::Win C = w;
  // The bevel height of the square under (x, y): its random height where the edge distance
  // exceeds 1.5, falling to 0 on the square's border.
  const auto raised = [&](float x, float y) {
    const float wx = wrap(x, S), wy = wrap(y, S);
    const float edge = std::min(std::min(wx, S - wx), std::min(wy, S - wy));
    const float r = noise::cell_hash(gfx::floor_index(x / S), gfx::floor_index(y / S), 231);
    return fx::smoothstep(0.0f, 1.5f, edge) * r;
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float px = static_cast<float>(gfx::pos_x(w, i)) + 0.5f, py = static_cast<float>(gfx::pos_y(w, i)) + 0.5f;
    // With S = 9, px = 10.5 lies in square 1, whose centre is 9 x 1.5 = 13.5, read at column 13.
    // Flooring keeps the squares the same size across coordinate 0.
    const fx::Rgb square = C.at(trunc_index(S * (std::floor(px / S) + 0.5f)), trunc_index(S * (std::floor(py / S) + 0.5f)));
    // On the flat face both probes return the same height, so f is 1 and the centre colour passes
    // unchanged; only pixels near a border are shaded.
    const float f = (raised(px - 1.0f, py - 1.0f) - raised(px + 1.0f, py + 1.0f)) * rel * 1.5f + 1.0f;
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) c[ch] = square[ch] * f;
  }
}

void stained_glass(const GalleryEffect& e, fx::Win& w, const KernelContext& cx) {
  using texture_detail::trunc_index;
  const float cell = e.get("cellSize") * 1.6f + 1.0f;
  const float b = e.get("borderThickness") * 0.5f;
  const float li = e.get("lightIntensity") / 10.0f * 0.6f;
  const Rect& r = cx.bounds;
  const float ccx = static_cast<float>(static_cast<std::int64_t>(r.x0) + r.x1) / 2.0f;
  const float ccy = static_cast<float>(static_cast<std::int64_t>(r.y0) + r.y1) / 2.0f;
  std::int64_t R = std::max<std::int64_t>(static_cast<std::int64_t>(r.x1) - r.x0, 0);
  if (static_cast<std::int64_t>(r.y1) - r.y0 > R) R = static_cast<std::int64_t>(r.y1) - r.y0;
  // Half of the longer side, held to at least 1 so that empty bounds do not cause a division by
  // zero.
  const float rad = std::max(static_cast<float>(R) / 2.0f, 1.0f);
  const fx::Win C = w;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const float px = static_cast<float>(gfx::pos_x(w, i)) + 0.5f, py = static_cast<float>(gfx::pos_y(w, i)) + 0.5f;
    const fx::Voronoi v = fx::voronoi(241, px, py, cell);
    // Half the gap between the two nearest sites stands in for the distance to the cell border.
    // With borderThickness 4 b is 2: the border is solid up to 1.6 and gone from 2.6.
    const float m = fx::smoothstep(b + 0.6f, b - 0.4f, 0.5f * (v.second - v.best));
    const float ddx = px - ccx, ddy = py - ccy;
    // Brightest in the middle of the bounds, 1.6 at lightIntensity 10, and falling to 1 at rad.
    // The min holds it at 1 beyond that, as in the corners of a 200 x 100 area, which lie about
    // 112 from the centre with rad = 100.
    const float light = 1.0f + (1.0f - std::min(std::sqrt(ddx * ddx + ddy * ddy) / rad, 1.0f)) * li;
    const fx::Rgb glass = C.at(trunc_index(v.site_x), trunc_index(v.site_y));
    float* c = w.at_index(i);
    for (int ch = 0; ch < 3; ++ch) {
      const float g = glass[ch] * light;
      // The light is applied before the mix, so the border keeps the plain foreground colour.
      c[ch] = g + (e.foreground[ch] - g) * m;
    }
  }
}

void texturizer(const GalleryEffect& e, fx::Win& w, const KernelContext&) {
  fx::texturize(w, e.choice("texture"), e.choice("light"), e.get("invert") != 0.0f, e.get("scaling"), e.get("relief"));
}

}  // namespace brevanto::artistic::arms

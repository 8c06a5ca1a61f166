// Lighting Effects: its halo, its routine (render::lighting: spot, point and infinite lights
// with diffuse and Blinn-Phong shading over an optional bump map), its descriptor and the
// settings its record gives.
#include "algo/filter/render/lighting_effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/render/pixel_rgba.hpp"
#include "algo/filter/render/render_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

// The bump slopes read the height one pixel beyond the tile on each side, which this margin has to
// cover.
Halo lighting_effects_halo(const fk::LightingEffects&) {
  return margin(2);
}

struct LitVec {
  float x, y, z;
};

float lit_dot(const LitVec& a, const LitVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The floor on the length turns a zero vector into zeros instead of NaN, for example when a light
// at z 0 sits exactly over the pixel.
LitVec lit_normalize(const LitVec& v) {
  const float l = std::max(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.000000001f);
  return {v.x / l, v.y / l, v.z / l};
}

// A NaN setting acts as the lower end of its range.
float lit_clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

constexpr float kLitDeg = 0.017453292f;

// The bump map's height at (x, y), read clamped into the bounds (zeros outside the image).
struct LitBump {
  // Held by reference, so the functor must not outlive the image.
  const image::Image& in;
  PixelFormat format;
  TextureChannel channel;
  bool white_is_high;
  Rect b;

  float operator()(std::int32_t x, std::int32_t y) const {
    // The clamp needs non-empty bounds, or its upper limit would fall below its lower one; the
    // routine checks that before it reads any height. Repeating the border pixel makes the slope
    // at an edge half the one-sided difference.
    x = std::clamp(x, b.x0, b.x1 - 1);
    y = std::clamp(y, b.y0, b.y1 - 1);
    const std::size_t c = in.channels;
    std::array<float, render::kPixelMax> px{};
    if (in.rect.contains(x, y)) {
      const float* p = in.samples.data() +
                       c * (static_cast<std::size_t>(y - in.rect.y0) * in.width() + static_cast<std::size_t>(x - in.rect.x0));
      std::copy_n(p, std::min(c, render::kPixelMax), px.begin());
    }
    float v = 0.0f;
    switch (channel) {
      case TextureChannel::Red:
      case TextureChannel::Green:
      case TextureChannel::Blue: {
        // The index relies on Red, Green and Blue being numbered 1, 2 and 3 in the enumeration.
        const std::size_t i = static_cast<std::size_t>(channel) - 1;
        if (format.mode == ColorMode::Rgb) v = i < c ? px[i] : 0.0f;
        else v = to_rgba(format, px)[i];
        break;
      }
      // Without an alpha channel each pixel inside or outside the image reads 1, so the surface
      // stays flat.
      case TextureChannel::Alpha: v = format.alpha && c > 0 ? px[c - 1] : 1.0f; break;
      case TextureChannel::Luminance: v = fxutil::luma(format.mode, format.alpha, std::span<const float>(px.data(), c)); break;
      case TextureChannel::None: break;
    }
    return white_is_high ? v : 1.0f - v;
  }
};

std::vector<float> lighting_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  const auto& k = *p.get<fk::LightingEffects>();
  return render::lighting(in, tile, cx,
                          render::LightingSettings{k.lights, k.gloss, k.metallic, k.exposure, k.ambience, k.texture,
                                                   k.height, k.whiteIsHigh});
}

}  // namespace

// Each pixel gets a normal from the bump heights, then the lights add up a diffuse sum, which
// multiplies the pixel's colour, and a specular sum, which is added on top. Lights are placed
// relative to the bounds and not to the tile, so neighbouring tiles agree on them.
std::vector<float> render::lighting(const image::Image& in, const Rect& tile, const KernelContext& cx,
                                    const LightingSettings& st) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return out;
  const std::vector<Light> lights = st.lights;
  // Gloss sets both the sharpness and the strength of the highlight: -100 gives exponent 2 and
  // strength 0 (no highlight), 0 gives about 22.6 and 0.35, 100 gives 256 and 0.7.
  const float g = (lit_clamp(st.gloss, -100, 100) + 100.0f) / 200.0f;
  const float e = std::exp2(1.0f + 7.0f * g);
  const float ks = 0.7f * g;
  const float mu = (lit_clamp(st.metallic, -100, 100) + 100.0f) / 200.0f;
  // Exposure spans two stops each way: 100 multiplies by 4, -100 by 0.25.
  const float E = std::exp2(lit_clamp(st.exposure, -100, 100) / 50.0f);
  // Ranges over -0.5 to 0.5; a negative value takes light away from the diffuse sum.
  const float A = lit_clamp(st.ambience, -100, 100) / 200.0f;
  const Rect& b = cx.bounds;
  const float x0 = static_cast<float>(b.x0), y0 = static_cast<float>(b.y0);
  const float cw = static_cast<float>(std::max<std::int64_t>(b.width(), 0)), ch = static_cast<float>(std::max<std::int64_t>(b.height(), 0));
  const float m = std::max(std::min(cw, ch), 1.0f);
  // The relief scales with the shorter side of the bounds: height 50 on a side of 1000 gives 0.5 *
  // 0.06 * 1000 = 30.
  const float bump = lit_clamp(st.height, 0, 100) / 100.0f * 0.06f * m;
  const PixelFormat f{cx.mode, SampleType::F32, cx.alpha};
  const bool bumped = bump > 0 && st.texture != TextureChannel::None && !b.is_empty();
  const LitBump bump_at{in, f, st.texture, st.white_is_high, b};
  const std::size_t w = static_cast<std::size_t>(tile.width());
  // The heights of the tile and a one-pixel ring around it, each computed once.
  const std::size_t hw = w + 2;
  std::vector<float> heights;
  if (bumped) {
    // A 4 x 3 tile stores 6 x 5 heights, and its first pixel lies at index 1 * 6 + 1 = 7. The
    // loops include y1 and x1 for the far side of the ring.
    heights.resize(hw * (static_cast<std::size_t>(tile.height()) + 2));
    for (std::int32_t y = tile.y0 - 1; y <= tile.y1; ++y)
      for (std::int32_t x = tile.x0 - 1; x <= tile.x1; ++x)
        heights[static_cast<std::size_t>(y - tile.y0 + 1) * hw + static_cast<std::size_t>(x - tile.x0 + 1)] = bump_at(x, y);
  }
  // Valid only when bumped is set, since the heights are empty otherwise, and at most one pixel
  // outside the tile.
  const auto h = [&](std::int32_t x, std::int32_t y) {
    return heights[static_cast<std::size_t>(y - tile.y0 + 1) * hw + static_cast<std::size_t>(x - tile.x0 + 1)];
  };
  for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * w + static_cast<std::size_t>(x - tile.x0));
      const float pxx = static_cast<float>(x) + 0.5f, pyy = static_cast<float>(y) + 0.5f;
      LitVec n{0, 0, 1};
      if (bumped) {
        // Central differences; the minus sign leans the normal away from rising height, so a slope
        // climbing to the right faces left.
        const float dx = -bump * (h(x + 1, y) - h(x - 1, y)) / 2.0f;
        const float dy = -bump * (h(x, y + 1) - h(x, y - 1)) / 2.0f;
        const float l = std::max(std::sqrt(1.0f + dx * dx + dy * dy), 0.000000001f);
        n = {dx / l, dy / l, 1.0f / l};
      }
      std::array<float, 4> col = render::pixel_rgba(f, px, c);
      float dr = A, dg = A, db = A, sr = 0, sg = 0, sb = 0;
      for (const Light& li : lights) {
        const float lx = x0 + li.x * cw, ly = y0 + li.y * ch, lz = li.z * m;
        float fac = 1.0f;
        LitVec ld{0, 0, 1};
        switch (li.kind) {
          case LightKind::Spot: {
            ld = lit_normalize({lx - pxx, ly - pyy, lz});
            const LitVec axis = lit_normalize({x0 + li.targetX * cw - lx, y0 + li.targetY * ch - ly, -lz});
            // The cosine of the angle between the spot's axis and the ray to the pixel; negated
            // because ld points towards the light and the axis away from it.
            const float cs = -lit_dot(ld, axis);
            const float cone = lit_clamp(li.cone, 1, 89);
            const float co = std::cos(cone * kLitDeg);
            // The inner cosine stays above the outer one, so a hotspot of 100 cannot divide by
            // zero. With cone 60 and hotspot 50, co is 0.5 and ci about 0.866; a cosine of 0.683
            // gives t 0.5 and a factor of 0.5.
            const float ci = std::max(std::cos(cone * kLitDeg * lit_clamp(li.hotspot, 0, 100) / 100.0f), co + 0.0001f);
            const float t = std::clamp((cs - co) / (ci - co), 0.0f, 1.0f);
            fac = t * t * (3.0f - 2.0f * t);
            break;
          }
          case LightKind::Point: {
            const float rx = lx - pxx, ry = ly - pyy;
            const float r = std::sqrt(rx * rx + ry * ry);
            // The falloff uses the distance within the image plane and ignores the light's height.
            // Radius 0.5 on a shorter side of 1000 reaches 500 pixels; at 250 pixels q is 0.5 and
            // the factor 0.25.
            const float q = std::clamp(1.0f - r / std::max(li.radius * m, 1.0f), 0.0f, 1.0f);
            fac = q * q;
            ld = lit_normalize({rx, ry, lz});
            break;
          }
          case LightKind::Infinite: {
            // The y component is negated because rows run downwards: angle 90 at elevation 0
            // shines from the top edge.
            const float al = li.angle * kLitDeg, el = lit_clamp(li.elevation, 0, 90) * kLitDeg;
            ld = lit_normalize({std::cos(al) * std::cos(el), -std::sin(al) * std::cos(el), std::sin(el)});
            break;
          }
        }
        // Written as a negation so that a NaN factor is skipped too and cannot spoil the sums.
        if (!(fac > 0.0f)) continue;
        // Intensity 50 is a gain of 1. A negative intensity darkens the diffuse sum but adds no
        // highlight, as the specular term floors v at 0.
        const float v = fac * lit_clamp(li.intensity, -100, 100) / 50.0f;
        const float nl = std::max(lit_dot(n, ld), 0.0f);
        dr += li.color[0] * v * nl;
        dg += li.color[1] * v * nl;
        db += li.color[2] * v * nl;
        // The half vector between the light and a viewer looking straight down, the same view
        // direction for every pixel.
        const LitVec hv = lit_normalize({ld.x, ld.y, ld.z + 1.0f});
        const float s = std::pow(std::max(lit_dot(n, hv), 0.0f), e) * ks * std::max(v, 0.0f);
        // Metallic moves the highlight from the light's colour (mu 0) to the pixel's own (mu 1).
        sr += s * (li.color[0] * (1.0f - mu) + col[0] * mu);
        sg += s * (li.color[1] * (1.0f - mu) + col[1] * mu);
        sb += s * (li.color[2] * (1.0f - mu) + col[2] * mu);
      }
      // Negative ambience or lights can push the sums below zero, hence the floor; there is no
      // upper limit here, and alpha passes through.
      const std::array<float, 4> lit{std::max(E * (col[0] * dr + sr), 0.0f), std::max(E * (col[1] * dg + sg), 0.0f),
                                     std::max(E * (col[2] * db + sb), 0.0f), col[3]};
      render::store_rgba(f, px, c, lit, true);
    }
  }
  return out;
}

constinit const FilterDescriptor filter_descriptors::LightingEffects =
    describe<fk::LightingEffects, lighting_effects_halo>("render::lighting", lighting_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::LightingEffects LightingEffectsCmd::settings() const {
  const LightingEffectsCmd& p = *this;
  fk::LightingEffects l;
  // A list of lights takes precedence; the single-light parameters are read only when there is
  // none.
  if (auto lights = list_of<Light>(p.lights)) {
    l.lights = std::move(*lights);
  } else {
    Light one;
    one.kind = word(p.lightType, LightKind::Spot);
    one.x = num(p.lightX);
    one.y = num(p.lightY);
    one.z = clamped(p.lightZ, 0, 10);
    one.targetX = num(p.targetX);
    one.targetY = num(p.targetY);
    one.angle = num(p.angle);
    one.elevation = clamped(p.elevation, 0, 90);
    const Colour c = colour_of(p.color, kWhite);
    // A light has no alpha, so the colour's fourth component is dropped.
    one.color = {c[0], c[1], c[2]};
    one.intensity = clamped(p.intensity, -100, 100);
    one.cone = clamped(p.cone, 1, 89);
    one.hotspot = clamped(p.hotspot, 0, 100);
    one.radius = clamped(p.radius, 0.01f, 10);
    l.lights = {one};
  }
  // The routine clamps these to the same ranges again, so a changed range has to be changed in
  // both places.
  l.gloss = clamped(p.gloss, -100, 100);
  l.metallic = clamped(p.metallic, -100, 100);
  l.exposure = clamped(p.exposure, -100, 100);
  l.ambience = clamped(p.ambience, -100, 100);
  l.texture = word(p.texture, TextureChannel::None);
  l.height = clamped(p.height, 0, 100);
  l.whiteIsHigh = p.whiteIsHigh;
  return l;
}

}  // namespace filters::ext_records

}  // namespace brevanto

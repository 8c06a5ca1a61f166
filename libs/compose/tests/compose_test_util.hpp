// Small builders shared by the compositor tests: surfaces filled from a function,
// layers and documents.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "color/pixel.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::test {

using PixelFn = std::function<Px(std::int32_t x, std::int32_t y)>;

// A surface of the format holding f(x, y) (straight sRGB RGBA) over r; elsewhere the
// default pixel (transparent when the format has alpha). Each pixel is written straight
// into the one sample buffer: the documents of the render tests hold millions.
inline Surface surface_of(PixelFormat format, const Rect& r, const PixelFn& f) {
  Surface s(format);
  std::vector<float> samples(static_cast<std::size_t>(r.width() * r.height()) * format.channels());
  std::size_t n = 0;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x)
      n += from_rgba_into(format, f(x, y), std::span(samples).subspan(n));
  samples.resize(n);
  s.write_region(r, samples);
  return s;
}

inline PixelFormat rgba_format(SampleType st = SampleType::F32) {
  return PixelFormat{ColorMode::Rgb, st, true};
}

inline Layer raster(const std::string& name, Surface s) {
  return Layer::create(name, LayerContent(std::move(s)));
}

inline Layer group(const std::string& name, LayerList children,
                   BlendMode mode = BlendMode::PassThrough) {
  LayerContent::Group g;
  g.children = std::move(children);
  Layer l = Layer::create(name, LayerContent(std::move(g)));
  l.blend = mode;
  return l;
}

// Deterministic pseudo-random pixels: colour 0..1, alpha in [amin, 1].
inline PixelFn noise(std::uint32_t seed, float amin = 0.0f) {
  return [seed, amin](std::int32_t x, std::int32_t y) {
    std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                      (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
    auto next = [&h] {
      h ^= h >> 13;
      h *= 0xC2B2AE35u;
      h ^= h >> 16;
      return static_cast<float>(h & 0xFFFFu) / 65535.0f;
    };
    const float r = next(), g = next(), b = next(), a = next();
    return Px{r, g, b, amin + (1.0f - amin) * a};
  };
}

inline PixelFn solid(Px p) {
  return [p](std::int32_t, std::int32_t) { return p; };
}

inline bool same_bits(const Buffer& a, const Buffer& b) {
  if (a.rect != b.rect || a.pixels.size() != b.pixels.size()) return false;
  return std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Px)) == 0;
}

// The pixels of `full` inside r.
inline Buffer crop(const Buffer& full, const Rect& r) {
  Buffer out(r);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) out.at(x, y) = full.at(x, y);
  return out;
}

}  // namespace brevanto::test

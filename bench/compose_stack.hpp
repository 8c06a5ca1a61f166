// The compositor benches' document: 4000 x 3000 RGB 8-bit, ten layers in mixed blend modes,
// each covering most of the canvas. One definition, so the figures of the benches compare.
// BREVANTO_BENCH_SCALE shrinks its sides (bench_scale.hpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_scale.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::bench_stack {

inline const std::int32_t kW = bench_scale::scaled<std::int32_t>(4000);
inline const std::int32_t kH = bench_scale::scaled<std::int32_t>(3000);
inline constexpr int kLayers = 10;

// Pixels of one layer, band by band: a hash of the position gives colour and alpha.
inline Surface layer_pixels(std::uint32_t seed, const Rect& r) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<std::uint8_t> band;
  for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += 256) {
    const Rect b{r.x0, y0, r.x1, std::min(y0 + 256, r.y1)};
    band.resize(static_cast<std::size_t>(b.width() * b.height()) * 4);
    std::size_t k = 0;
    for (std::int32_t y = b.y0; y < b.y1; ++y)
      for (std::int32_t x = b.x0; x < b.x1; ++x) {
        std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                          (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        band[k++] = static_cast<std::uint8_t>(h);
        band[k++] = static_cast<std::uint8_t>(h >> 8);
        band[k++] = static_cast<std::uint8_t>(h >> 16);
        band[k++] = static_cast<std::uint8_t>(128 + ((h >> 24) & 127));  // alpha 0.5..1
      }
    s.write_interleaved(b, band);
  }
  return s;
}

// The document, built once per process.
inline std::shared_ptr<const Document> document() {
  static const std::shared_ptr<const Document> doc = [] {
    auto d = std::make_shared<Document>(
        Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8));
    const BlendMode modes[kLayers] = {BlendMode::Normal,     BlendMode::Multiply,
                                      BlendMode::Screen,     BlendMode::Overlay,
                                      BlendMode::SoftLight,  BlendMode::Difference,
                                      BlendMode::ColorDodge, BlendMode::Hue,
                                      BlendMode::LinearDodge, BlendMode::Normal};
    for (int i = 0; i < kLayers; ++i) {
      // The offsets are those of the full 4000 x 3000 picture, shrunk with its sides.
      const Rect r{i * 37 * kW / 4000, i * 23 * kH / 3000, kW - (kLayers - i) * 29 * kW / 4000,
                   kH - (kLayers - i) * 17 * kH / 3000};
      Layer l = Layer::create("layer",
                              LayerContent(layer_pixels(static_cast<std::uint32_t>(i + 1), r)));
      l.blend = modes[i];
      l.opacity = i % 3 == 2 ? 0.7f : 1.0f;
      d->layers.push_back(std::move(l));
    }
    return std::shared_ptr<const Document>(std::move(d));
  }();
  return doc;
}

}  // namespace brevanto::bench_stack

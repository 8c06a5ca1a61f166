// Tone histograms of the open document for the adjustment editors: the histograms of a
// layer on its own (isolate) or of the image without a layer, measured on the composite
// reduced to at most 384 pixels on its longer side in 8-bit RGBA (fully transparent pixels
// not counted), one 256-bin channel each with the composite first:
//
//   space 0 RGB   composite (R + G + B) / 3, red, green, blue
//   space 1 CMYK  composite 1 - (C + M + Y + K) / 4, 1 - C, 1 - M, 1 - Y, 1 - K
//   space 2 Lab   L / 100, (a + 128) / 255, (b + 128) / 255
//
// histograms() computes on the calling thread and keeps one result, reused while the
// document, layer, parameters and revision stay (or the last change touched no pixels).
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "doc/model/ids.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Document;
struct Layer;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::tone {

struct Histograms {
  std::vector<std::array<std::uint32_t, 256>> channels;
  std::uint64_t key = 0;
};

struct HistogramCache {
  std::uint64_t doc = 0;
  std::uint64_t layer = 0;
  std::uint64_t revision = 0;
  std::shared_ptr<const Histograms> histograms;
};

// The key of the parameters: (isolate ? 2^61 : 2^60) ^ (layer * 0x9E3779B97F4A7C15) ^
// (space * 2^56), wrapping.
std::uint64_t key_of(bool isolate, std::uint64_t layer, std::uint8_t space);

// Every layer of the list becomes visible exactly when it is `layer` or a group holding it;
// every other one hidden (the layer's own children keep theirs). True when the list holds it.
bool isolate(LayerList& layers, LayerId layer);

// The histograms of a copy of `doc` with `layer` isolated (or, without `isolate`, hidden).
Histograms compute_histograms(const Document& doc, bool isolate, std::uint64_t layer, std::uint8_t space);

// The cached histograms of the active document; an empty set without one.
std::shared_ptr<const Histograms> histograms(BrevantoApp& app, bool isolate, std::uint64_t layer, std::uint8_t space);

}  // namespace brevanto::interface::tone

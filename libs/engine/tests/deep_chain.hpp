// Deep layer trees for the tests of walks that must not recurse.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "doc/model/layer.hpp"

namespace brevanto::deep_chain_util {

// A group nested `depth` levels deep whose innermost layer holds one red pixel at
// (1, 2); deep enough to overflow the call stack of a recursive walk.
inline Layer deep_chain(std::size_t depth) {
  Layer inner = Layer::raster("leaf", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  inner.content.get<Surface>().write_pixel(1, 2, std::array<float, 4>{1, 0, 0, 1});
  for (std::size_t i = 0; i < depth; ++i) {
    Layer g = Layer::create("g", LayerContent::Group{});
    g.content.get<LayerContent::Group>().children.push_back(std::move(inner));
    inner = std::move(g);
  }
  return inner;
}

// The innermost layer of a chain.
inline Layer& innermost(Layer& l) {
  Layer* at = &l;
  while (at->content.kind() == LayerContent::Kind::Group)
    at = &at->content.get<LayerContent::Group>().children.front();
  return *at;
}

}  // namespace brevanto::deep_chain_util

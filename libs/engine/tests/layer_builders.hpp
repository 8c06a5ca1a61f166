// Small layers for the tests of repaint damage and of the layer commands: painted pixel
// layers in any layer format, groups, an Invert adjustment layer and the effects that reach
// far outside a layer.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "color/pixel.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::layer_builders {

inline constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

using Colour = std::array<float, 4>;

inline Surface& pixels_of(Layer& l) {
  return l.content.get<LayerContent::Raster>();
}

// A pixel layer of `format` holding the straight sRGB colour `c` over `r`.
inline Layer pixels(std::string_view name, const Rect& r, const Colour& c = {1, 0, 0, 1},
                    const PixelFormat& format = kRgba8) {
  Layer l = Layer::raster(name, format);
  pixels_of(l).fill_rect(r, from_rgba(format, c));
  return l;
}

inline Layer group(std::string_view name, LayerList children,
                   BlendMode mode = BlendMode::Normal, bool expanded = false) {
  LayerContent::Group g;
  g.children = std::move(children);
  g.expanded = expanded;
  Layer l = Layer::create(name, LayerContent(std::move(g)));
  l.blend = mode;
  return l;
}

inline Layer invert_layer() {
  return Layer::create("Invert", LayerContent(Adjustment(adjust::Invert{})));
}

// A black drop shadow with the light from 135 degrees: it falls right of and below the
// layer, `distance` pixels away.
inline effects::Effect drop_shadow(float distance, float size) {
  effects::DropShadow d;
  d.common.enabled = true;
  d.angle = 135.0f;
  d.distance = distance;
  d.size = size;
  return effects::Effect(d);
}

inline effects::Effect outer_glow(float size) {
  effects::OuterGlow g;
  g.common.enabled = true;
  g.size = size;
  return effects::Effect(g);
}

inline effects::Effect outside_stroke(float size) {
  effects::Stroke s;
  s.common.enabled = true;
  s.size = size;
  s.position = effects::StrokePosition::Outside;
  return effects::Effect(s);
}

}  // namespace brevanto::layer_builders

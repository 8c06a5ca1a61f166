// The strength maps of the individual layer effects, computed from the effect shape:
// drop and inner shadows, outer and inner glows, satin, and bevel and emboss with its
// height field, contour, texture and lighting. Every map has the shape's size; values
// are strengths 0..1. (x0, y0) is the area's top-left document pixel, which places the
// noise and the bevel texture.
#pragma once

#include <cstdint>

#include "compose/effects/effect_map.hpp"
#include "doc/effects/fx_bevel.hpp"
#include "doc/effects/fx_glow.hpp"
#include "doc/effects/fx_shadow.hpp"
#include "doc/effects/fx_stroke.hpp"

namespace brevanto {
struct PreparedPatterns;
}

namespace brevanto::effects {

// Drop shadow (inner false) or inner shadow (inner true); `global_angle` replaces the
// shadow's angle when it uses the global light.
Map shadow_map(const Map& shape, const Shadow& shadow, bool inner, std::int32_t x0,
               std::int32_t y0, float global_angle);

// Outer glow (inner false) or inner glow (inner true).
Map glow_map(const Map& shape, const Glow& glow, bool inner, std::int32_t x0, std::int32_t y0);

// Satin.
Map satin_map(const Map& shape, const Satin& satin);

// The bevel's kind for the painter: 0 inner (InnerBevel, StrokeEmboss), 1 outer
// (OuterBevel), 2 emboss (Emboss, PillowEmboss).
std::uint8_t bevel_kind(BevelStyle style);

struct BevelMaps {
  Map highlight;
  Map shadow;
};

// Bevel and emboss: the highlight and shadow strengths. (origin_x, origin_y) is the maps'
// origin that a linked texture is placed from; the texture's pattern comes from
// `patterns`; the light is the global one when the bevel uses it.
BevelMaps bevel_maps(const Map& shape, const Bevel& bevel, std::int32_t x0, std::int32_t y0,
                     double origin_x, double origin_y, const PreparedPatterns& patterns,
                     float light_angle, float light_altitude);

}  // namespace brevanto::effects

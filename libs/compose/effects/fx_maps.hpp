// The effect maps of one layer over one area: the effect shape and, per enabled effect,
// the strength maps the effect painter colours, with the distance lists strokes need.
// Built once per layer, area and global light, then shared read-only by the tiles of a
// render, the render context and the process-wide effect map cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "compose/effects/effect_map.hpp"
#include "geom/geom.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

struct Ctx;
struct Effects;
struct Layer;
struct PreparedPatterns;
namespace vector {
struct Path;
}
namespace effects {
struct Effect;
}

namespace effects {

// The frame a gradient-painted stroke is laid out over, keyed by the stroke's reach
// (compared by bit pattern).
struct StrokeFrame {
  float reach = 0.0f;
  Rect frame;
};

struct FxMaps {
  Rect rect;  // the area the maps cover, document pixels; every map has its size
  Map shape;  // effect shape over rect, coverage 0..1
  // One inner list per enabled effect in the order of the layer's effect list:
  // [strength] for shadows, glows and satin, [highlight, shadow] for a bevel, empty
  // for strokes and overlays.
  std::vector<std::vector<Map>> maps;
  // One per enabled effect: for a bevel 0 inner, 1 outer, 2 emboss; 0 for the others.
  std::vector<std::uint8_t> bevel_kind;
  std::vector<StrokeFrame> stroke_frames;
  // Chamfer distances inside and outside the shape, and outside its local coverage;
  // present only when the layer has an enabled stroke (outside_local only when the
  // effects do not follow a vector outline).
  std::optional<std::vector<float>> inside;
  std::optional<std::vector<float>> outside;
  std::optional<std::vector<float>> outside_local;
  bool outline = false;  // a shape layer whose effects follow its vector outline

  // `list` laid out over `rect` cut to `target`, `fill` where it does not reach.
  std::vector<float> crop_vec(std::span<const float> list, const Rect& target,
                              float fill) const;
};

// The layer's effects switch is on and at least one item is enabled.
bool has_effects(const Effects& effects);
// How far the enabled effects reach beyond the layer's pixels: ceil(max reach, clamped
// to 0..512) + 2.
std::int32_t margin(const Effects& effects);
// Whether every enabled effect's maps depend only on the shape near each pixel.
bool maps_are_local(std::span<const Effect> items);

// The uncached builder: the maps of the layer's enabled effects from its effect shape
// over `area` (row-major; a list of another length is cut or padded with uncovered
// pixels), `origin` placing the bevel texture. A list of the area's size becomes the
// maps' shape as it is, without a copy.
FxMaps build_maps(const Layer& layer, FloatVector shape, const Rect& area, double origin_x,
                  double origin_y, const PreparedPatterns& patterns, float light_angle,
                  float light_altitude);
// The same from a plain list.
FxMaps build_maps_prepared(const Layer& layer, std::vector<float> shape, const Rect& area,
                           double origin_x, double origin_y, const PreparedPatterns& patterns,
                           float light_angle, float light_altitude);

// The shape grown by `amount` pixels with an anti-aliased rim; covered pixels gain it.
Map dilate(const Map& map, float amount);

}  // namespace effects

// The layer's effect maps for the current render (cached in the context and the
// process-wide effect map cache unless BREVANTO_FX_NOCACHE is set).
std::shared_ptr<const effects::FxMaps> effect_maps(const Layer& layer, const Rect& tile,
                                                   const Ctx& ctx);
// The effect shape over `area`, row-major: every value written by the tasks that compute
// it, in storage no thread zero-filled first.
FloatVector effect_shape_map(const Layer& layer, const Rect& area, const Ctx& ctx);
// The same values as a plain list.
std::vector<float> effect_shape(const Layer& layer, const Rect& area, const Ctx& ctx);
// The shape layer's path when its effects follow its vector outline.
const vector::Path* effect_outline(const Layer& layer);
// Appends the layers (at any group depth) whose effects must be prepared for `region`:
// each the layer itself (not owned) or the copy its effects are drawn from.
void effect_layers(LayerSpan layers, const Rect& region, std::uint32_t depth,
                   std::vector<std::shared_ptr<const Layer>>& out);

}  // namespace brevanto

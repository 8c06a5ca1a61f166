// Layer effect painting: one layer composited with all its enabled effects onto the
// backdrop of one tile, from the effect maps prepared for it. The maps say how strongly
// each effect shows per pixel; the painter stacks the ten effects around the layer's own
// pixels (the body), colours each map with a colour, gradient or pattern, applies the
// fill opacity, transparency shapes, drop-shadow knockout and the option to blend
// interior effects as a group, and blends the result with the layer's mode and opacity.
//
// Stacking, bottom to top: backdrop; drop shadows; outer glows; outer parts of strokes;
// outer bevels; the body carrying its pattern, gradient and colour overlays, satin, inner
// glow, inner shadow, a shape's own stroke, inner parts of strokes and inner bevels;
// emboss bevels. Within one kind the first effect of the list lies on top.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "color/blend.hpp"
#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Layer;
struct PreparedPatterns;

namespace pattern {
struct Placement;
}

namespace effects {

struct FxMaps;
struct FxPaint;
struct Glow;

// The separately rendered stroke of a shape layer over the working rectangle, with the
// layer's mask values there (null when the layer has no mask). Neither is owned.
struct StrokePart {
  const Buffer& pixels;
  const std::vector<float>* mask = nullptr;
};

// Paints `layer` with its enabled effects into `backdrop` over content.rect (the working
// rectangle W). `content` is the layer's own pixels over W (for a shape layer with a
// stroke part, its fill only); `layout` is the frame gradient paints are laid out over;
// `stroke` the shape layer's own stroke when it was rendered apart, else null. Backdrop
// pixels outside W keep their colour.
void composite_with_effects_prepared(const Layer& layer, const Buffer& content, Buffer& backdrop,
                                     const FxMaps& maps, const Rect& layout,
                                     const PreparedPatterns& patterns,
                                     const StrokePart* stroke = nullptr);

// Composites `paint` with per-pixel coverage into `pixels`, laid out row-major over
// `region`: a colour directly, a gradient laid out over `frame` and sampled at each pixel
// centre, a pattern placed at (origin_x, origin_y) unrotated. Pixels whose opacity times
// coverage is not positive are left alone.
void paint_fx(std::span<Px> pixels, std::span<const float> coverage, const FxPaint& paint,
              const Rect& frame, const Rect& region, BlendMode mode, double origin_x,
              double origin_y, float opacity, const PreparedPatterns& patterns);

// A glow's paint with per-pixel strength: as paint_fx for a colour or pattern; a gradient
// is coloured by strength (position 1 - strength), its coverage the strength stretched
// by 1 / range^2.
void paint_glow(std::span<Px> pixels, std::span<const float> strength, const Glow& glow,
                const Rect& frame, const Rect& region, const PreparedPatterns& patterns,
                double origin_x, double origin_y);

// A document pattern (found by id, then name) with per-pixel coverage, sampled through
// `placement`; nothing is painted when the pattern cannot be found.
void paint_pattern(std::span<Px> pixels, std::span<const float> coverage,
                   const PreparedPatterns& patterns, std::string_view id, std::string_view name,
                   float opacity, const pattern::Placement& placement, const Rect& region,
                   BlendMode mode);

}  // namespace effects
}  // namespace brevanto

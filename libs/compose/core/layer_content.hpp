// A layer's own pixels over a rectangle, and the cheap questions about a layer that let
// the compositors skip work: does it draw anything in a rectangle, does it draw nothing
// beyond its stored content, does it hide everything beneath it.
#pragma once

#include <optional>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"

namespace brevanto {

struct Ctx;
struct Layer;
class Surface;

// The layer's pixels over rect with its masks applied (alpha times mask value): raster
// pixels; a group rendered isolated; a fill from its matching fill cache or rendered;
// the cached render of a text, shape or smart-object layer (transparent without one).
// None for an adjustment layer.
std::optional<Buffer> render_content(const Layer& layer, const Rect& rect, const Ctx& ctx);
// The same into `out` (its storage reused); false, with `out` untouched, for an
// adjustment layer.
bool render_content_into(const Layer& layer, const Rect& rect, const Ctx& ctx, Buffer& out);

// The surface render_content reads the layer's pixels from: a raster layer's own, the
// cached render of a text, shape or smart-object layer; null for any other layer and for
// a missing render.
const Surface* content_surface(const Layer& layer);

// True when the layer draws nothing in rect. Looks only at tile maps and default pixels.
bool empty_in(const Layer& layer, const Rect& rect);

// True when the layer draws nothing outside its stored tiles.
bool transparent_outside(const Layer& layer);

// True when the layer hides everything beneath it in a document of this mode.
bool occludes_below(const Layer& layer, ColorMode mode);

// The surface has an alpha channel and its default pixel's alpha is 0 or less.
bool transparent_default(const Surface& surface);

// The layer's effects switch is on and at least one of its effects is enabled.
bool has_enabled_effect(const Layer& layer);

}  // namespace brevanto

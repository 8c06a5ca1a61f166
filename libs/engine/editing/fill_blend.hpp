// Blending a solid fill into a surface: the last step of the pixel-writing Edit commands
// (Clear on a channel, and later Fill and Stroke). The rectangle's tiles are taken out of
// the surface, blended on the shared pool one tile per task and put back.
#pragma once

#include <array>
#include <expected>

#include "color/blend.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Surface;
struct Rect;

namespace fill_cmds {

struct BlendOptions {
  float opacity = 1.0f;  // 0..1, multiplied into the mask coverage
  BlendMode mode = BlendMode::Normal;
  bool preserve_transparency = false;  // every pixel keeps its alpha
  // Replace instead of laying over (history fills): a transparent fill brings its
  // transparency along where it covers.
  bool replace = false;
};

// Blends the solid fill (straight RGBA, alpha last) into `rect` of the surface through
// `mask` (coverage in its first sample; none: everywhere) with the options:
//  - a pixel whose coverage (mask x opacity) is 0 or less stays as it was;
//  - Dissolve paints a fixed pattern of the pixels, chosen by position only, fully;
//  - with the replace flag and the Normal mode the result's alpha is
//    fill alpha x c + (1 - c) x pixel alpha, else the fill is laid over with its mode;
//  - preserved transparency, or a surface without alpha, keeps each pixel's alpha.
// Tiles wholly inside `rect` of an opaque Normal fill at full opacity (without preserved
// transparency on a surface with alpha) and full coverage all share one tile.
// Failures (Failed): "not enough memory while preparing pixel tiles ({error}); the
// document was not changed" when the rectangle's tiles cannot be taken out (the surface
// is then unchanged), "not enough memory while blending a pixel tile ({error}); the
// document was not changed" when a tile cannot be written (the surface then holds the
// tiles blended so far: callers work on an edit's copy, which is dropped).
std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect,
                                            const std::array<float, 4>& fill, const Surface* mask,
                                            const BlendOptions& options);

}  // namespace fill_cmds
}  // namespace brevanto

// Masked fill blending: the last step of the pixel-writing Edit commands (Fill, Stroke,
// Clear on a channel, pastes onto a target plane). The rectangle's tiles are taken out of
// the surface, blended on the shared pool one tile per task and put back; an opaque Normal
// colour at full opacity without a mask gives every whole tile the one shared tile on the
// calling thread and sends only the tiles the rectangle's edge cuts to the pool.
//
// Memory: nothing here is sized by the whole rectangle but the tile list. A source that
// is not one colour is produced tile by tile inside the tile's task (FillSource::Tiled),
// into a buffer of at most one tile, allocated fallibly; so is the mask's coverage.
//
// Failure texts (Failed):
//   "not enough memory for blending pixels (requested size overflowed); the document was not changed"
//   "not enough memory for blending pixels (not enough memory for {n} bytes); the document was not changed"
//   "not enough memory while preparing pixel tiles ({reason}); the document was not changed"
//   "not enough memory while blending a pixel tile ({reason}); the document was not changed"
//   "not enough memory for {purpose} (requested size overflowed); the document was not changed"
//   "not enough memory for {purpose} (not enough memory for {n} bytes); the document was not changed"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/interrupt.hpp"
#include "color/blend.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Surface;

namespace fill_cmds {

using Rgba = std::array<float, 4>;

// What a fill lays down, straight RGBA (alpha last), 0..1.
struct FillSource {
  // One colour everywhere.
  struct Solid {
    Rgba color;
  };
  // A buffer of pixels, row-major over `rect`; a position outside the rectangle, or
  // whose index falls past the end of the vector, reads as (0, 0, 0, 0).
  struct Pixels {
    std::vector<Rgba> rgba;
    Rect rect;
  };
  // Pixels produced on demand: `produce(area, out)` writes the pixels of `area` (at most
  // one tile, row-major, area width x height entries) into `out`. It is called from the
  // pool's threads at once, so it only reads shared data; its error stops the fill.
  struct Tiled {
    std::function<std::expected<void, EngineError>(const Rect& area, std::span<Rgba> out)> produce;
  };
  std::variant<Solid, Pixels, Tiled> value;
};

struct BlendOptions {
  float opacity = 1.0f;  // 0..1, multiplied into the mask coverage
  BlendMode mode = BlendMode::Normal;
  bool preserve_transparency = false;  // every pixel keeps its alpha
  // Replace instead of laying over (history fills): a transparent fill brings its
  // transparency along where it covers.
  bool replace = false;
};
using FillBlend = BlendOptions;

// Blends the source into `rect` of the surface through `mask` (coverage in its first
// sample; none: everywhere) with the options:
//  - a pixel whose coverage (mask x opacity) is 0 or less stays as it was;
//  - Dissolve paints a fixed pattern of the pixels, chosen by position only, fully;
//  - with the replace flag and the Normal mode the result's alpha is
//    fill alpha x c + (1 - c) x pixel alpha, else the fill is laid over with its mode;
//  - preserved transparency, or a surface without alpha, keeps each pixel's alpha.
// Tiles wholly inside `rect` of an opaque Normal solid fill at full opacity (without
// preserved transparency on a surface with alpha) and full coverage all share one tile.
// Conversions to and from CMYK use the calling thread's CMYK space, installed in every
// tile task. Failures: the texts above; after one the surface holds the tiles blended
// so far (callers work on an edit's copy, which is dropped).
std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect, const FillSource& source,
                                            const Surface* mask, const BlendOptions& options);
// The same in bands of tile rows: the cancel read before each band (a cancel answers
// EngineError::cancelled, the tiles blended so far kept), the share of tiles done reported
// after each.
std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect, const FillSource& source,
                                            const Surface* mask, const BlendOptions& options,
                                            const Interrupt& interrupt);
// The same for one colour.
std::expected<void, EngineError> blend_into(Surface& surface, const Rect& rect, const Rgba& fill,
                                            const Surface* mask, const BlendOptions& options);

// Lays `source`'s pixels over `rect` of `target` (Normal, opacity 1) through the mask,
// reading the source tile by tile; memory failures name "pasting pixels".
std::expected<void, EngineError> composite_over(Surface& target, const Surface& source, const Rect& rect,
                                                const Surface* mask);

// The RGBA pixels of `rect` (width x height entries, row-major), allocated fallibly;
// memory failures name `purpose`.
std::expected<std::vector<Rgba>, EngineError> read_rgba(const Surface& surface, const Rect& rect,
                                                        std::string_view purpose);

// A source that reads `surface` (which must outlive the fill) tile by tile as RGBA.
FillSource surface_source(const Surface& surface);

}  // namespace fill_cmds
}  // namespace brevanto

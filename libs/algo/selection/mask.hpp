// Selections in their two forms, the conversions between them and the merge of a new
// shape into the current selection.
//
// - A coverage mask is the working form: one 32-bit float per pixel of a Rect, row-major
//   (pixel (x, y) at index (y - y0) * width + (x - x0)), 0 not selected, 1 fully selected.
//   It has no type of its own: the values travel together with their Rect.
// - A selection surface is the stored form, the document's `selection`: a one-channel
//   Surface of kSelectionFormat (grey, 8-bit, no alpha) whose default byte is 0 and which
//   stores only tiles holding a selected pixel; a tile the building rectangle covers
//   completely and whose bytes are all 255 is one shared solid tile, held by every such
//   position. Byte b means coverage b / 255.
//
// Coverage becomes a byte by one rule everywhere (quantize_coverage): below 0 or NaN gives
// 0, above 1 gives 255, otherwise floor(v * 255 + 0.5) in 32-bit float.
//
// Nothing here modifies a surface it is given: each operation builds a new one, so undo
// states that share the old selection's tiles are never written through. The per-row and
// per-tile work runs on the shared data-parallel pool; the calling thread waits for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::selection {

inline constexpr PixelFormat kSelectionFormat{ColorMode::Grayscale, SampleType::U8, false};

// How a new shape merges with the current selection; the values are the stored modes.
// Rule on (o, n), o the current coverage and n the new one: replace n, add max(o, n),
// subtract max(o - n, 0), intersect min(o, n).
enum class Mode : std::uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

// The mode a "mode" parameter names: "add", "subtract", "intersect"; every other text
// (also "replace") replaces.
Mode mode_named(std::string_view text);

// The byte stored for coverage v.
std::uint8_t quantize_coverage(float v);

// A new selection surface: no tiles, default byte 0.
inline Surface empty_selection() { return Surface(kSelectionFormat); }

// The coordinates of every tile `rect` touches, row by row: the work list of the per-tile
// loops that build selection surfaces.
std::vector<TileCoord> tiles_of(const Rect& rect);

// The coverage mask of `rect` read from the first channel of `surface` (zeros without a
// surface; an empty sequence for an empty rect). A selection-format surface is read
// through a byte table, one tile lookup per tile span of a row; any other format through
// its normalised samples, so an RGB surface gives its red channel.
std::vector<float> mask_from_surface(const Surface* surface, const Rect& rect);

// The tile builder behind combine: a new selection surface over `rect` whose pixel i is
// rule(o, n) quantised, with n the new mask's value quantised and read back as a byte,
// o the old mask's value, and the rule that of `mode`. Values past the end of a mask read
// 0; without an old mask every o is 0. Tiles with no selected pixel are left out; full
// tiles of 255 are the one shared solid tile. An empty rect gives a surface without tiles.
Surface surface_from_masks(const Rect& rect, std::span<const float> new_mask,
                           std::optional<std::span<const float>> old_mask, Mode mode);

// inverse_bytes()[b]: the selection-format byte of 1 - v for the stored byte b, through the
// format's own decoding and encoding (the float route's byte, without a float per pixel).
std::array<std::uint8_t, 256> inverse_bytes();

// The inverse of a selection-format surface over `canvas`: each pixel of the canvas gets
// the byte the float route gives (read the coverage, take 1 - v, encode it again), every
// pixel outside the canvas 0, and tiles with no selected pixel are not stored. Tile by
// tile on the pool: a stored tile is inverted into a block of its own, tiles not stored
// inside the canvas all share one block of the inverted default byte. Precondition:
// current.format == kSelectionFormat.
Surface inverse_surface(const Surface& current, const Rect& canvas);

// Merges a coverage mask over `rect` into `current` by `mode` and returns the new
// selection, or nothing when it selects no pixel (no tile stored) or the rect is empty.
// Replace does not read `current`; the other modes read it over the rect. Whatever
// `current` holds outside the rect is dropped in every mode.
std::optional<Surface> combine(const Surface* current, std::span<const float> mask,
                               const Rect& rect, Mode mode);

}  // namespace brevanto::selection

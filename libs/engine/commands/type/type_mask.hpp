// "type.createSelection" (the Type Mask tools' command): the glyphs of a type layer, or of
// text described by "type.create"'s keys that never enters the document, become the
// selection, replacing it or added to, subtracted from or intersected with it. The glyphs
// are rendered through the shared text engine as the layer would be (fonts, layout, warp,
// anti-aliasing), at full opacity; their coverage is clamped to the canvas. With
// "removeLayer" the source layer is deleted in the same undo step "Type Mask".
//
// Memory: only the rendered text's ink rectangle T (every drawn pixel and a transparent
// margin of one pixel, clamped to the canvas) is read. A new selection ("new" or
// "replace") from 8-bit glyphs is built from their alpha bytes tile by tile, straight into
// the selection's tiles, with no buffer between. Otherwise T's alpha is read, band by band,
// into the one-channel coverage buffer of the working rectangle R (T, or the union with
// the current selection's bounds for add and subtract). Both give the same bytes. The
// buffer and the selection's tiles are the only allocations sized by the canvas; when
// they cannot be had the command is refused with Failed "requested size overflowed" and
// the selection stays as it was.
//
// Messages (invalid parameters of "type.createSelection" unless noted): "operation must
// be new, add, subtract or intersect", "antialias must be none, sharp, crisp, strong or
// smooth", "removeLayer must be true or false", "layer must be a layer id", "removeLayer
// needs a layer", "layer {id} is not a type layer"; "no active document"; NoSuchLayer;
// Failed "a document must keep at least one layer"; those of type.create's keys.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Surface;
struct CommandSpec;

namespace type_mask_cmds {

// The rows read at most this many pixels of the rendered text at once.
inline constexpr std::uint64_t kBandPixels = std::uint64_t{1} << 18;

// A zero-filled coverage buffer of r's pixels; Failed "requested size overflowed" when
// its size cannot be represented or allocated.
std::expected<std::vector<float>, EngineError> coverage_buffer(const Rect& r);

// The alpha of `surface` over `t`, written into `out`, the coverage buffer of `r` (t inside
// r), at t's offset: the alpha samples a row at a time; a surface without alpha (opaque, as
// its colour reading gives it) read in bands of at most kBandPixels pixels (one row at
// least).
void read_alpha_into(const Surface& surface, const Rect& t, const Rect& r, std::span<float> out);

// The selection byte stored for each 8-bit alpha sample: the byte the coverage route
// (read_alpha_into, then selection::combine replacing) stores for it.
const std::array<std::uint8_t, 256>& alpha8_selection_bytes();

// The selection that selection::combine(nullptr, m, r, Replace) makes from m, the alpha of
// `glyphs` over r as read_alpha_into reads it, built from the alpha bytes of each of
// glyphs' tiles straight into the selection's tile at the same place (the two surfaces
// share the tile grid): the same tiles and bytes, without the float coverage. Nothing when
// no pixel is selected; Failed "requested size overflowed" when a tile's memory cannot be
// had. Precondition: glyphs has 8-bit samples and alpha ("glyph surface not 8-bit with
// alpha").
std::expected<std::optional<Surface>, EngineError> selection_from_alpha8(const Surface& glyphs, const Rect& r);

// The family's one row.
std::vector<CommandSpec> specs();

}  // namespace type_mask_cmds
}  // namespace brevanto

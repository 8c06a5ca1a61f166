// "type.createSelection" (the Type Mask tools' command): the glyphs of a type layer, or of
// text described by "type.create"'s keys that never enters the document, become the
// selection, replacing it or added to, subtracted from or intersected with it. The glyphs
// are rendered through the shared text engine as the layer would be (fonts, layout, warp,
// anti-aliasing), at full opacity; their coverage is clamped to the canvas. With
// "removeLayer" the source layer is deleted in the same undo step "Type Mask".
//
// Memory: only the rendered text's ink rectangle T (every drawn pixel and a transparent
// margin of one pixel, clamped to the canvas) is read, band by band, and its
// alpha goes straight into the one-channel coverage buffer of the working rectangle R
// (T, or the union with the current selection's bounds for add and subtract). That buffer
// is the only allocation sized by the canvas; when it cannot be had the command is
// refused with Failed "requested size overflowed" and the selection stays as it was.
//
// Messages (invalid parameters of "type.createSelection" unless noted): "operation must
// be new, add, subtract or intersect", "antialias must be none, sharp, crisp, strong or
// smooth", "removeLayer must be true or false", "layer must be a layer id", "removeLayer
// needs a layer", "layer {id} is not a type layer"; "no active document"; NoSuchLayer;
// Failed "a document must keep at least one layer"; those of type.create's keys.
#pragma once

#include <cstdint>
#include <expected>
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

// The family's one row.
std::vector<CommandSpec> specs();

}  // namespace type_mask_cmds
}  // namespace brevanto

// The Warp commands: "edit.transform.warp" (what the Free Transform tool's Warp mode
// commits) and "layer.smartObjects.warp" apply a Warp (a named style or a custom Bezier
// mesh over a box) to a layer in one undo step "Warp"; on a type layer a style becomes the
// layer's Warp Text and the type stays editable. The split commands and "Warp Grid" edit a
// warp's mesh: the one passed in the call (the reply carries the edited warp and the
// document is untouched) or, without one, the active smart object's stored warp.
//
// The warp of command parameters is read by warp_from_params (commands/params/
// warp_params.hpp), the one reader for layers, selections and paths alike.
//
// Refusal texts:
//   InvalidParams  "nothing to warp", "rect too large for warp: {w} x {h} (max 100000 per
//                  side)", "pass `style` (arc, flag, …, custom), `mesh` or `warp`",
//                  "bad `warp`: {error}", "malformed warp mesh", unknown warp style "{s}",
//                  "bad `mesh`: {error}", "malformed mesh (need (3·cols+1)×(3·rows+1)
//                  points and knots 0..1)", "type can only take a warp style (arc, flag,
//                  …); a custom mesh needs rasterized type", "nothing to split or remove
//                  there", "pass the warp being edited (`warp`), or select a warped smart
//                  object", "pass the warp being edited (`warp`), or select a smart
//                  object", the five grid-size texts
//   Failed         "no active layer", layer "{name}" is locked, "Warp needs rasterized
//                  type (or use Type › Warp Text)", "the smart object's transform is
//                  degenerate", "not enough memory for this operation ({detail}); the
//                  document was not changed"
//   and NoActiveDocument, NoSuchLayer.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_model.hpp"
#include "engine/commands/params/warp_params.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "geom/warp.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
struct Document;
struct Layer;

namespace transform {
enum class Interp : std::uint8_t;  // algo/transform/warp.hpp
}

namespace warp_cmds {

// How a split command edits the mesh.
enum class SplitMode : std::uint8_t { Crosswise, Horizontally, Vertically, Remove };

// The seven rows, in registry order.
std::vector<CommandSpec> specs();

// The enable test of "layer.smartObjects.warp": "no document" or "the active layer is not
// a smart object".
std::optional<std::string> active_smart(const Session& s);

// The InvalidParams error of command `id`.
EngineError bad(std::string_view id, std::string_view message);

// The warp's one-patch mesh split (or a split removed) at the point, as a custom warp;
// nothing when nothing was split or removed. A single-patch custom mesh is divided at
// the thirds first (the guides of the default grid).
std::optional<Warp> split_warp(const Warp& w, std::optional<Point> at, SplitMode mode);

// The Warp Text a warp gives a type layer (none for no style or an identity mesh), or the
// refusal of a custom mesh, as command `id` words it.
std::expected<std::optional<text::TextWarp>, EngineError> text_warp_of(std::string_view id, const Warp& w);

// A custom warp of n x n patches (n within 1..64) with the same surface.
Warp resize_warp(const Warp& w, std::uint32_t n);

// A smart object's stored warp in document coordinates; nothing for other layers and for
// a smart object without a warp.
std::optional<Warp> smart_warp_doc_space(const Layer& layer);

// The box a warp acts on by default: a warped smart object's warp box under its placement
// (rounded), else the layer's transform bounds.
Rect warp_bounds(const Document& doc, const Layer& layer);

// Applies a document-space warp to a layer by kind (pixels resampled over the box, shapes
// and vector masks mapped, a smart object's warp stored in its content space), then its
// linked mask and linked vector mask; a group's children with the inherited locks. The
// interrupt is read before each layer and between the bands of each pixel surface (a
// cancel ends the walk with EngineError::cancelled), and told the share of the walk done.
std::expected<void, EngineError> warp_layer(const Surface* selection, const Locks& inherited, Layer& layer,
                                            const Warp& warp, const Rect& box, transform::Interp interp,
                                            const Interrupt& interrupt = interrupt::never());

}  // namespace warp_cmds
}  // namespace brevanto

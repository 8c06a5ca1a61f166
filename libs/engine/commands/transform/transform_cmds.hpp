// Free Transform as an engine command: "edit.transform" maps one layer (a group with
// everything inside it, with its linked masks) or a lone one-channel surface (an unlinked
// layer mask, an alpha channel, the Quick Mask) through one projective or affine mapping,
// as one undo step "Free Transform"; the selection moves with the same mapping. Beside it
// the pieces other commands share: the lock rule, the per-kind layer transform, the lifting
// of selected pixels and the one-channel warps that keep a mask's background value.
//
// Refusal texts:
//   Failed         "no active layer", "layer has no mask", "no alpha channel {i} (document
//                  has {n})", "not in Quick Mask mode", "nothing to transform",
//                  layer "{name}" is locked, "Distort and Perspective need rasterized type
//                  (Type › Rasterize Type Layer)", "not enough memory for … the document
//                  was not changed"
//   InvalidParams  "degenerate quad", "the transform collapses the layer", "matrix must be
//                  [a, b, c, d, e, f]", "pass `quad` (where the rect's corners go) or
//                  `matrix`", and the resampling budget's text for a result too large
//   and NoActiveDocument, NoSuchLayer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/mask.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
struct Document;
namespace commands {
struct FamilyServices;
}
namespace channel_cmds {
struct Target;
}
struct Layer;

namespace transform {
enum class Interp : std::uint8_t;  // algo/transform/warp.hpp
}

namespace transform_cmds {

// The registry row of "edit.transform".
std::vector<CommandSpec> specs();

// The services this family gives the others: `transform_layer` (transform_layer, then
// refresh_text).
void provide(commands::FamilyServices& services);

// The enable test: a document with an active layer, else "no active layer".
std::optional<std::string> has_layer(const Session& s);

// The surface a transform with these parameters moves alone: an unlinked layer mask, an
// alpha channel or the Quick Mask; nothing when the layer itself is the target.
std::expected<const Surface*, EngineError> lone_target(const Document& doc, std::optional<LayerId> layer,
                                                       const json::Value& params);

// The OR of the locks of every group enclosing the layer; all clear at the top level.
Locks group_locks(const Document& doc, LayerId layer);
// Whether the layer, or any layer inside it, is locked against transforming.
bool locked_for_transform(const Document& doc, LayerId layer);
// The lock rule for one layer with these inherited locks (the Background layer's own
// position lock does not count), and the locks its children inherit.
bool refuses_transform(const Layer& layer, const Locks& inherited);
Locks locks_for_children(const Layer& layer, const Locks& inherited);
// The walk of a transform over a layer and, for a group, everything inside it (children in
// stored order, before the group's later siblings): a Background that keeps its position
// lock becomes "Layer 0" without its locks; a layer the lock rule refuses ends the walk with
// layer "{name}" is locked; every other layer goes to `each` with whether it is the layer
// the walk started from, and the first failure ends the walk.
std::expected<void, EngineError> walk_transformed(
    Layer& layer, const Locks& inherited, const std::function<std::expected<void, EngineError>(Layer&, bool top)>& each);

// The affine form [a, b, c, d, e, f] of a homography without projective terms (below
// 1e-12), divided by h8.
std::optional<Affine> affine_form(const Homography& h);

// Transforms a layer's content by kind, then its linked mask and linked vector mask; a
// group's children with the inherited locks. `selection` applies to pixel, adjustment
// and fill layers only. The Background layer becomes "Layer 0" first. The interrupt is
// read before each layer surface and between the bands of tile rows its pixels and masks
// are warped in (a cancel ends the walk with EngineError::cancelled), and told the share of
// the walk done after each band and each layer, each report above the one before. With
// `kept`, the moved pixels of pixel layers are resampled only inside it and stored with its
// corner at (0, 0) (for a caller that cuts the canvas to it next, as the rotated Crop does,
// so the cut moves none of them); every other surface moves whole.
std::expected<void, EngineError> transform_layer(const Surface* selection, const Locks& inherited, Layer& layer,
                                                 const Homography& h, const std::optional<Affine>& affine,
                                                 transform::Interp interp,
                                                 const Interrupt& interrupt = interrupt::never(),
                                                 const std::optional<Rect>& kept = std::nullopt);

// The number of layers a walk over `layer` visits: the layer and everything inside it.
std::size_t walked_layers(const Layer& layer);

// Renders again what text, shape and smart-object layers derive from their models.
void refresh_text(const Document& doc, Layer& layer);

// The selected part of a pixel surface lifted into a float (alpha times coverage, an
// all-zero default) and the rest left behind (alpha times 1 - coverage, fully lifted
// pixels cleared).
std::expected<std::pair<Surface, Surface>, EngineError> split_selected(const Surface& surface,
                                                                       const Surface& selection);
// The same for a one-channel surface: the float holds (value, coverage), the rest
// d·k + v·(1 - k); nothing for a surface that is not one-channel.
std::expected<std::optional<std::pair<Surface, Surface>>, EngineError> split_gray_selected(
    const Surface& surface, const Surface& selection);
// The warp of `source` within `rect` that every route of this family takes: without an
// interrupt in one parallel loop; with one in bands of tile rows, the cancel read between
// bands (EngineError::cancelled, nothing kept) and the share of tiles done reported after
// each. Both give the same pixels; a failed allocation is "not enough memory for …". With
// `clip`, nothing outside it is resampled, and with `clip_at_origin` as well the result is
// stored with the clip's corner at (0, 0).
std::expected<Surface, EngineError> warp_surface(const Surface& source, const Rect& rect, const Homography& h,
                                                 transform::Interp interp, const Interrupt* interrupt,
                                                 const std::optional<Rect>& clip = std::nullopt,
                                                 bool clip_at_origin = false);
// A one-channel surface warped and flattened over its own default value; with an
// interrupt, through warp_surface's bands (the interrupt sees only the warp's reports).
std::expected<Surface, EngineError> warp_gray(const Surface& surface, const Homography& h,
                                              transform::Interp interp);
std::expected<Surface, EngineError> warp_gray(const Surface& surface, const Homography& h,
                                              transform::Interp interp, const Interrupt& interrupt);
// warp_gray after the check that the destination stays within the warp's reach and the
// resampling budget, refused as invalid parameters of the command `id`.
std::expected<Surface, EngineError> warp_gray_within_budget(const Surface& surface, const Homography& h,
                                                            transform::Interp interp, std::string_view id);
// That check alone, for a warp made later (by a job, through warp_gray with an interrupt).
std::expected<void, EngineError> gray_within_budget(const Surface& surface, const Homography& h, std::string_view id);
// Only the selected part of a one-channel surface moved.
std::expected<Surface, EngineError> warp_gray_selected(const Surface& surface, const Surface& selection,
                                                       const Homography& h, transform::Interp interp);
std::expected<Surface, EngineError> warp_gray_selected(const Surface& surface, const Surface& selection,
                                                       const Homography& h, transform::Interp interp,
                                                       const Interrupt& interrupt);
// Free Transform of a lone plane of `doc`, as `target` names it (the unlinked mask of
// `layer`, an alpha channel or the Quick Mask): warped over its default value, only its
// selected part under `selection`, after the reach and budget check. The interrupt is read
// between the bands of tile rows the warp runs in and told the share of tiles done after
// each; a cancel answers EngineError::cancelled and leaves `doc` as it was, since the plane
// is replaced only once the warp is whole.
std::expected<void, EngineError> transform_plane(Document& doc, std::optional<LayerId> layer,
                                                 const channel_cmds::Target& target, const Surface* selection,
                                                 const Homography& h, transform::Interp interp,
                                                 const Interrupt& interrupt = interrupt::never());
// Straight-alpha "over" of `source` onto `dest` within the source's content (the union
// of coverages for one-channel surfaces).
void composite_over(Surface& dest, const Surface& source);

// "edit.transform".
std::expected<json::Value, EngineError> transform(Session& s, const json::Value& params);

}  // namespace transform_cmds
}  // namespace brevanto

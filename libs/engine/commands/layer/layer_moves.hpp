// The layer commands that rearrange, link, move, align, merge, lock and rename the
// selected layers of the active document, and the move machinery they share.
//
// A move list is an ordered list of (layer, dx, dy) in whole pixels; link partners follow
// their layer (with_links); dedup_moves keeps the first move of each layer and only the
// top-level ones; move_layers applies them with the position-lock check.
//
// Refusal texts:
//   layer.moveTo            InvalidParams "missing `target`", "position must be above, below,
//                           or into", "give either `layer` or `layers`, not both",
//                           "`layers` must be a nonempty array of ids", "every layer id must
//                           be an unsigned integer", "duplicate layer id", "target cannot be
//                           one of the moved layers or its descendant", "target is not a
//                           group", "target's parent is not a group"; Failed "Reorder Layer
//                           would nest layers deeper than 100 groups", kBackgroundStays
//   layer.arrange.reverse   Failed "select two or more layers to reverse", "layer tree
//                           changed", kBackgroundStays
//   layer.linkLayers        InvalidParams "no free link group id is left"
//   move_layers             Failed "layer "{name}" is position-locked"
//   layer.translate         InvalidParams "`dx` = {v} is outside the 32-bit coordinate range"
//   align                   InvalidParams "unknown edge", "`to` must be
//                           auto|layers|selection|canvas, not `{to}`"; Failed "the selected
//                           layers have no content to align", "there is no selection to
//                           align to", "nothing to align to"
//   distribute              InvalidParams "unknown kind `{name}`"; Failed "distributing
//                           needs three or more layers with content"
//   layer.mergeLayers       Failed "Merge Layers needs two or more layers", "the selected
//                           layers are all hidden"
//   layer.renameLayer       InvalidParams "missing `name`"
//   enable tests            "no document open", "no layer selected", "the selected layers
//                           are not linked", "select two or more layers to link", "select
//                           three or more layers to distribute"
//   and NoActiveDocument, NoSuchLayer (with the id) where a document or layer is missing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;
struct Layer;

namespace layer_multi_cmds {

inline constexpr std::string_view kBackgroundStays =
    "the Background layer stays at the bottom of the stack (Layer › New › Layer from "
    "Background makes it a normal layer)";

// ---- Reordering ----------------------------------------------------------------------

// The parameters of "layer.moveTo": one layer (whether "layer" is there at all matters) or
// a list of them (layers of the active document, by their field kind; the handler refuses an
// empty or repeating list), the layer to move to (needed), where, and whether to copy.
struct MoveToParams {
  commands::Given<std::optional<LayerId>> layer;
  commands::LayersKey layers;
  std::optional<LayerId> target;
  std::string position = "above";
  bool copy = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(commands::Param{.key = "layers",
                          .shown = "[id,…]",
                          .refusal = "`layers` must be a nonempty array of ids",
                          .unknown = "every layer id must be an unsigned integer"},
          self.layers);
    v("target", self.target);
    v.opt(commands::Param{.key = "position", .words = "above|below|into"}, self.position);
    v.opt("copy", self.copy);
  }
};
// Handler of "layer.moveTo": moves (or with "copy" copies) "layer" or "layers" above,
// below or into "target".
std::expected<json::Value, EngineError> move_to(Session& s, const MoveToParams& params);
// Handler of "layer.arrange.reverse": the selected top-level layers trade places in
// reverse order.
std::expected<json::Value, EngineError> reverse(Session& s, const commands::NoParams&);

// ---- Links -----------------------------------------------------------------------------

// The distinct link groups of the layers `ids` (looked up anywhere in `layers`), ascending.
std::vector<std::uint64_t> link_groups(const LayerList& layers,
                                       const std::vector<LayerId>& ids);
// `ids` in their order, then every other layer (walk order) sharing a link group with one.
std::vector<LayerId> with_links(const Document& doc, const std::vector<LayerId>& ids);
std::optional<std::string> has_linked(const Session& s);
std::optional<std::string> can_link(const Session& s);
// Handlers of "layer.linkLayers" and "layer.selectLinkedLayers".
std::expected<json::Value, EngineError> link_layers(Session& s, const commands::NoParams&);
std::expected<json::Value, EngineError> select_linked(Session& s, const commands::NoParams&);

// ---- Moving ----------------------------------------------------------------------------

struct Move {
  LayerId layer;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Move&) const = default;
};

// The first move of each layer, then only those whose layer is top-level among them.
std::vector<Move> dedup_moves(const Document& doc, const std::vector<Move>& moves);
// Applies the moves in order (zero moves skipped); stops at the first missing or
// position-locked layer, leaving `doc` partly moved (callers discard it).
std::expected<void, EngineError> move_layers(Document& doc, const std::vector<Move>& moves);
// The display-only shift of a move-tool drag: like the full move, but a text layer's
// rendering is shifted rather than laid out again, and a shape's raster is shifted when it
// lies inside the canvas with a margin, else rendered again.
void shift_shown(const Document& context, Layer& layer, std::int32_t dx, std::int32_t dy);
// A copy of `doc` with the layers shifted by shift_shown (no links, no de-duplication).
std::expected<Document, EngineError> moved(const Document& doc, const std::vector<LayerId>& ids,
                                           std::int32_t dx, std::int32_t dy);
// The parameters of "layer.translate": the layer to move (every selected layer when left
// out) and the whole-pixel offset; an offset left out is 0.
struct TranslateParams {
  static constexpr std::string_view kNote =
      "(no layer: every selected layer; linked layers follow)";
  std::optional<LayerId> layer;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v("dx", self.dx);
    v("dy", self.dy);
  }
};
// Handler of "layer.translate".
std::expected<json::Value, EngineError> translate(Session& s, const TranslateParams& params);

// ---- Align and distribute ----------------------------------------------------------------

enum class Edge : std::uint8_t {
  TopEdges,
  VerticalCenters,
  BottomEdges,
  LeftEdges,
  HorizontalCenters,
  RightEdges
};
std::optional<Edge> parse_edge(std::string_view text);
// Content bounds of a layer (pixels, rendered rasters, a group's children); none when
// empty or for adjustment and fill layers.
std::optional<Rect> layer_bounds(const Layer& layer);
// (id, bounds) of the top-level members of `ids` that have content, in walk order.
std::vector<std::pair<LayerId, Rect>> bounded_selection(const Document& doc,
                                                        const std::vector<LayerId>& ids);
std::optional<std::string> can_align(const Session& s);
std::optional<std::string> can_distribute(const Session& s);
// The parameters of the align rows: what the layers align to.
struct AlignParams {
  std::string to = "auto";
  static constexpr std::string_view kTargets = "auto|layers|selection|canvas";
  static constexpr std::string_view kNote =
      "(auto: the selection bounds with one layer and an active selection, else the selected "
      "layers' bounds)";
  template <class Self, class V>
  static void fields(Self& self, V& v);
};
std::expected<json::Value, EngineError> align(Session& s, const AlignParams& params,
                                              std::string_view edge);
std::expected<json::Value, EngineError> distribute(Session& s, std::string_view edge);

// ---- Merge, locks, names, visibility ---------------------------------------------------

// Handler of "layer.mergeLayers", an edit job; with one layer selected it does the work of
// "layer.mergeDown" and journals it as that command run from this one.
std::expected<json::Value, EngineError> merge_layers(Session& s, const commands::NoParams&);
// The parameters of "layer.lockLayers": each lock to set or clear, in this order; none
// given toggles the all lock.
struct LockLayersParams {
  static constexpr std::string_view kNote = "(none given: toggle lock all)";
  std::optional<bool> transparency, pixels, position, artboard, all;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("transparency", self.transparency)
        .opt("pixels", self.pixels)
        .opt("position", self.position)
        .opt("artboard", self.artboard)
        .opt("all", self.all);
  }
};
std::expected<json::Value, EngineError> lock_layers(Session& s, const LockLayersParams& params);
// The parameters of "layer.renameLayer": the layer (the active one when left out) and its
// new name, refused when missing or blank.
struct RenameParams {
  std::optional<LayerId> layer;
  std::string name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    // Left out, or a blank text: "missing `name`", the command's own refusal; a value of
    // another type gets the record reader's.
    v("name", self.name);
  }
};
std::expected<json::Value, EngineError> rename_layer(Session& s, const RenameParams& params);
// Shows or hides every selected layer in one edit ("Show Layers" / "Hide Layers").
std::expected<json::Value, EngineError> set_visible_selected(Session& s, bool visible);

}  // namespace layer_multi_cmds

namespace background_cmds {

// The id of the bottom layer of a root list when it is the Background layer.
std::optional<LayerId> background_id(const LayerList& layers);
// Enable test of "layer.new.backgroundFromLayer".
std::optional<std::string> can_convert(const Session& s);
// The parameters of "layer.new.backgroundFromLayer": the layer (the active one when left
// out or null; a value that is no layer id is refused).
struct BackgroundParams {
  static constexpr std::string_view kNote =
      "(the active layer by default; transparent pixels take the background colour and the "
      "layer drops to the bottom as the locked Background)";
  commands::Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .refusal = "`layer` must be a layer id"}, self.layer);
  }
};
// Handler of "layer.new.backgroundFromLayer".
std::expected<json::Value, EngineError> background_from_layer(Session& s,
                                                              const BackgroundParams& params);
// The family's one registry entry.
std::vector<CommandSpec> specs();

}  // namespace background_cmds
}  // namespace brevanto

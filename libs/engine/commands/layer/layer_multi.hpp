// The layer commands that act on the selected layers of the active document: changing
// the layer selection, deleting, duplicating and grouping layers, and the operations every
// layer command uses to find its targets and to leave a selection behind.
//
// "The selected layers" are DocState::selected_layers: in walk order (depth first, each
// list bottom to top, a group before its children), existing layers only. Panel order is
// the Layers panel's rows from the top of the root list down, a group's children (top
// first) right after the group when it is shown open.
//
// Selection changes are no document edits: they record no undo step, raise the revision
// without making a clean document dirty, and leave nothing to repaint.
//
// Refusal texts:
//   layer.select       InvalidParams "missing `layer`", "unknown mode `{mode}`"
//   select.findLayers  InvalidParams "missing `name`"; Failed "no layer name contains "{name}""
//   select.allLayers   Failed "there are no layers to select"
//   targets            Failed "no active layer"
//   group_layers       Failed "no layer selected",
//                      "Group Layers would nest layers deeper than 100 groups"
//   delete_selected    Failed "a document must keep at least one layer"
//   enable tests       "no document open", "no layer selected", "select two or more layers"
//   and NoActiveDocument, NoSuchLayer (with the id) where a document or layer is missing.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;
struct Layer;

namespace layer_multi_cmds {

// The deepest nesting an edit may leave: a layer inside at most 100 non-empty groups.
inline constexpr std::size_t kMaxGroupDepth = 100;

// ---- Targets and selection ----------------------------------------------------------

// The effective selection of the active document; empty without one.
std::vector<LayerId> selected(const Session& s);

// The layers a command acts on: with a "layer" key (whatever its value) that layer, or the
// active layer when it is no id; else the selected layers; else the active layer.
// Explicit ids are not checked for existence.
std::expected<std::vector<LayerId>, EngineError> targets(
    const Session& s, const commands::Given<std::optional<LayerId>>& layer);

// The members of `ids` that lie inside no other member group, in walk order; ids not in
// the tree are left out.
std::vector<LayerId> top_level(const Document& doc, const std::vector<LayerId>& ids);

// Appends the ids of `layers` and their descendants in panel order: every group opened
// when `all`, else only the expanded ones.
void range_order(const LayerList& layers, bool all, std::vector<LayerId>& out);

// Sets the active document's selection to `ids` (the active layer added when missing) with
// the given active layer (default: the last id) and anchor (default: the active layer).
// Every id must exist. No undo step; a clean document stays clean; nothing to repaint.
std::expected<void, EngineError> set_selection(Session& s, std::vector<LayerId> ids,
                                               std::optional<LayerId> active,
                                               std::optional<LayerId> anchor = std::nullopt);

// After an edit: the selection becomes `ids` (and `active`, when given, the active layer
// and anchor), also as the selection undo and redo return to for the current state.
// Nothing without an active document.
void reselect(Session& s, std::vector<LayerId> ids, std::optional<LayerId> active);

// Enable tests: at least one, or at least two, selected layers.
std::optional<std::string> has_layer(const Session& s);
std::optional<std::string> two_plus(const Session& s);

// Fails with "{label} would nest layers deeper than 100 groups" when the document nests
// deeper than kMaxGroupDepth.
std::expected<void, EngineError> check_group_depth(const Document& doc, std::string_view label);

// ---- Commands and operations ----------------------------------------------------------

// The group layer that New Group and Group Layers make: a new layer (fresh id, visible,
// opacities 1, no locks, masks or effects) holding no children, shown open, that passes
// its children's blending through.
Layer new_group(std::string_view name);

// Deletes the selected layers in one edit labelled "Delete Layers"; {"deleted": n}.
std::expected<json::Value, EngineError> delete_selected(Session& s);

// Copies `source` of `d` (commands::layer_copy: fresh ids, a copy's name) directly above
// itself in its own list and, unless `in_place`, moves a copied artboard beside the
// boards (artboard_cmds::place_copy). The copy's id, or the error of either step.
std::expected<LayerId, EngineError> copy_above(Document& d, LayerId source, bool in_place);

// Copies the selected layers in one edit labelled `label`; {"layers": [...], "layer": id
// or null}.
std::expected<json::Value, EngineError> duplicate_selected(Session& s, bool in_place,
                                                           std::string_view label);

// The other layers in the order they are tried as the next active layer once `target`
// is gone: those below it (nearest first), then those above it (nearest first).
std::vector<LayerId> deletion_neighbours(const LayerList& layers, LayerId target);

// The parameters of "layer.select": the layer (needed) and how it joins the selection.
struct SelectParams {
  static constexpr std::string_view kNote = "(toggle = ⌘-click, range = ⇧-click)";
  std::optional<LayerId> layer;
  std::string mode = "replace";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("layer", self.layer);
    v.opt(commands::Param{.key = "mode", .words = "replace|toggle|range|add"}, self.mode);
  }
};
// The parameters of "layer.groupLayers" (and "layer.new.groupFromLayers"): the layer to
// group (every selected layer when left out) and the group's name.
struct GroupParams {
  static constexpr std::string_view kNote = "(no layer: every selected layer)";
  std::optional<LayerId> layer;
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt("name", self.name);
  }
};
// The parameters of "select.findLayers": the text to look for (needed).
struct FindParams {
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "name", .note = "case-insensitive substring"}, self.name);
  }
};

// Handlers of "layer.select", "layer.groupLayers" (and "layer.new.groupFromLayers") and
// "select.findLayers".
std::expected<json::Value, EngineError> select(Session& s, const SelectParams& params);
std::expected<json::Value, EngineError> group_layers(Session& s, const GroupParams& params);
std::expected<json::Value, EngineError> find_layers(Session& s, const FindParams& params);

// The family's registry entries, in its own order.
std::vector<CommandSpec> specs();

}  // namespace layer_multi_cmds
}  // namespace brevanto

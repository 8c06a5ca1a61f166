// The Layers panel's row commands: colour labels, open and closed groups, collapsed and
// expanded effect rows, and showing or hiding effects.
//
// A label change and an effect's visibility are document edits, one undo step each. A
// group's open state is stored in the document (and saved with it) but changes without
// an undo step: the document value is replaced and the revision counts the change, so a
// save or an autosave picks it up; while a background job works on the document it is
// refused like any other change of the document's value. Collapsed effect rows are view
// state of the open document (DocState::fx_collapsed): not saved, not undone.
//
// Refusal texts (invalid parameters of the command named):
//   layer.setLabelColor       "expected an object", "`color` must be a layer colour id
//                             (none, red, orange, yellow, green, seafoam, blue, indigo,
//                             magenta, fuchsia, violet, gray)", "`layer` must be an unsigned
//                             integer", "no layer selected"
//   layer.setExpanded         "`expanded` must be true or false", "`all` must be true or
//                             false", "`layer` must be a layer id", "no layer given and no
//                             active layer", "layer {id} is not a group"
//   layer.setEffectsExpanded  "`expanded` must be true or false", "`all` must be true or
//                             false", "`layer` must be a layer id", "no layer given and no
//                             active layer", "layer {id} has no effects"
//   layer.setEffectsVisible   "`visible` must be true or false", "`index` must be an effect
//                             position (0, 1, …)", "`layer` must be a layer id", "no layer
//                             given and no active layer", "layer {id} has no effects",
//                             "layer {id} has no effect at index {index}"
//   enable tests              "no document open", "no layer selected", "the document has no
//                             layer groups", "no layer has effects"
//   and NoActiveDocument, NoSuchLayer (with the id).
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
struct Layer;

namespace layer_view {
inline constexpr std::string_view kLayerRefusal = "`layer` must be a layer id";

// The parameters of the expand commands: `expanded` (none: toggle), `all`, and the row the
// "layer" names. A value of another type than the field's (null counts as left out) is
// refused with the field's text, in the order expand_request checks them.
struct ExpandFields {
  commands::Given<std::optional<LayerId>> layer;
  commands::Given<std::optional<bool>> expanded;
  commands::Given<std::optional<bool>> all;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .refusal = kLayerRefusal}, self.layer);
    v.opt(commands::Param{.key = "expanded", .refusal = "`expanded` must be true or false"},
          self.expanded);
    v.opt(commands::Param{.key = "all", .refusal = "`all` must be true or false"}, self.all);
  }
};
// An expand command's record with the note of its summary.
template <const std::string_view& Note>
struct ExpandParams : ExpandFields {
  static constexpr std::string_view kNote = Note;
};

// What an expand command acts on: the new state (none: toggle), `all`, and the row it
// names — the "layer" given, else the active layer — unless `all` is set without a layer
// (then `chosen` is none: every row).
struct ExpandRequest {
  std::optional<bool> expanded;
  bool every = false;
  std::optional<LayerId> chosen;
};
// The request of command `id` checked in the order its refusals come: `expanded`, `all`,
// the active document (NoActiveDocument), `layer`, then "no layer given and no active
// layer".
std::expected<ExpandRequest, EngineError> expand_request(std::string_view id, const Session& s,
                                                         const ExpandFields& params);
}  // namespace layer_view

namespace layer_label_cmds {
std::optional<std::string> enabled(const Session& s);
std::vector<CommandSpec> specs();
}  // namespace layer_label_cmds

namespace group_view_cmds {
std::optional<std::string> has_group(const Session& s);
// Sets `expanded` of every group in `layers` and their descendants; the number set.
std::size_t set_all(LayerList& layers, bool expanded);
std::vector<CommandSpec> specs();
}  // namespace group_view_cmds

namespace fx_view_cmds {
// Some layer of the active document has at least one effect, enabled or not.
std::optional<std::string> has_effects(const Session& s);
std::vector<CommandSpec> specs();
}  // namespace fx_view_cmds

namespace fx_visibility_cmds {
std::vector<CommandSpec> specs();
}  // namespace fx_visibility_cmds

}  // namespace brevanto

/*
 * Puts one colour label on a set of layers and answers with the ids it covered. The run function
 * resolves the colour, then the document, then the targets, and turns these into index paths
 * through one walk of the document. A walked layer at or below a target path counts as affected,
 * and an edit is opened only when one of them has another label. The enable test asks for a
 * selection, while the command itself also works without one when a layer is named.
 */
#include <algorithm>
#include <string_view>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_view/layer_view.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_label_cmds {

namespace layer_label_impl {

constexpr std::string_view kLabelId = "layer.setLabelColor";

// The parameters: the colour id (needed; refused with the list when missing or unknown)
// and the layer, which must be a layer id when given; left out, the selected layers.
struct LabelParams {
  static constexpr std::string_view kNote =
      "(no layer: selected layers; groups include descendants)";
  static constexpr std::string_view kNotAnObject = "expected an object";
  std::string color;
  commands::Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "color",
                      .words = "none|red|orange|yellow|green|seafoam|blue|indigo|magenta|"
                               "fuchsia|violet|gray"},
      self.color);
    v.opt("layer", self.layer);
  }
};

// True when `outer` is a prefix of `inner`, so a layer is within itself: [1,0] is within [1] and
// within [1,0], but not within [0]. The size test must come first, because std::equal reads as
// many elements of `inner` as `outer` has.
bool path_within(const Document::IndexPath& inner, const Document::IndexPath& outer) {
  return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace layer_label_impl

std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->selected_layers().empty()) return std::string("no layer selected");
  return std::nullopt;
}

std::expected<json::Value, EngineError> set_label(Session& s,
                                                  const layer_label_impl::LabelParams& params) {
  using namespace layer_label_impl;
  const std::string* text = &params.color;
  // Resolved before the document is asked for, so an unknown colour is refused even with no
  // document open.
  const std::optional<LabelColor> color = label_color_from_id(*text);
  if (!color)
    return std::unexpected(bad(kLabelId,
                               "`color` must be a layer colour id (none, red, orange, yellow, "
                               "green, seafoam, blue, indigo, magenta, fuchsia, violet, gray)"));
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> targets;
  // A layer that counts as given but holds no id is refused; it does not fall back on the
  // selection.
  if (params.layer.given) {
    if (!params.layer.value)
      return std::unexpected(bad(kLabelId, "`layer` must be an unsigned integer"));
    targets.push_back(*params.layer.value);
  } else {
    targets = st->selected_layers();
    if (targets.empty()) return std::unexpected(bad(kLabelId, "no layer selected"));
  }
  const std::vector<Document::WalkEntry> walk = st->doc->walk();
  std::vector<Document::IndexPath> target_paths;
  // All paths are found before anything is edited, so one unknown id refuses the command with no
  // label changed.
  for (LayerId t : targets) {
    auto at = std::find_if(walk.begin(), walk.end(),
                           [&](const Document::WalkEntry& e) { return e.layer->id == t; });
    if (at == walk.end()) return std::unexpected(EngineError::no_such_layer(t));
    target_paths.push_back(at->path);
  }
  std::vector<std::pair<LayerId, Document::IndexPath>> affected;
  bool changed = false;
  // Loops over the walk and not over the targets, so a layer selected together with its group is
  // listed once.
  for (const auto& e : walk) {
    const bool inside = std::any_of(target_paths.begin(), target_paths.end(),
                                    [&](const auto& p) { return path_within(e.path, p); });
    if (!inside) continue;
    affected.emplace_back(e.layer->id, e.path);
    changed = changed || e.layer->label != *color;
  }
  if (changed) {
    auto done = s.edit("Layer Color", [&](Document& d, std::optional<LayerId>&)
                                          -> std::expected<bool, EngineError> {
      // The paths were taken from the document before the edit. They still fit here because the
      // loop writes labels only and adds, moves or removes no layer.
      for (const auto& [id, path] : affected) {
        Layer* l = d.layer_at_mut(path);
        if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        l->label = *color;
      }
      return true;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // A label is drawn in the Layers panel only: nothing on the canvas to repaint.
    s.active_state()->damage = Damage::nothing();
  }
  json::Array ids;
  for (const auto& a : affected) ids.push_back(json::Value(a.first.value));
  return json::Value(json::Object{{"color", json::Value(*text)},
                                  {"layers", json::Value(std::move(ids))},
                                  {"changed", json::Value(changed)}});
}

std::vector<CommandSpec> specs() {
  return {
      commands::command<layer_label_impl::LabelParams, set_label>(
          layer_label_impl::kLabelId, "Layer Color", {}, enabled),
  };
}

}  // namespace brevanto::layer_label_cmds

#include <algorithm>
#include <string_view>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_view/layer_view.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_label_cmds {

namespace layer_label_impl {

constexpr std::string_view kLabelId = "layer.setLabelColor";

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

std::expected<json::Value, EngineError> set_label(Session& s, const json::Value& params) {
  using namespace layer_label_impl;
  if (!params.is_object()) return std::unexpected(bad(kLabelId, "expected an object"));
  const json::Value* c = params.find("color");
  const std::string* text = c ? c->if_string() : nullptr;
  const std::optional<LabelColor> color = text ? label_color_from_id(*text) : std::nullopt;
  if (!color)
    return std::unexpected(bad(kLabelId,
                               "`color` must be a layer colour id (none, red, orange, yellow, "
                               "green, seafoam, blue, indigo, magenta, fuchsia, violet, gray)"));
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<LayerId> targets;
  if (const json::Value* l = params.find("layer")) {
    const json::Number* n = l->if_number();
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
      return std::unexpected(bad(kLabelId, "`layer` must be an unsigned integer"));
    targets.push_back(LayerId{*n->as_u64()});
  } else {
    targets = st->selected_layers();
    if (targets.empty()) return std::unexpected(bad(kLabelId, "no layer selected"));
  }
  const std::vector<Document::WalkEntry> walk = st->doc->walk();
  std::vector<Document::IndexPath> target_paths;
  for (LayerId t : targets) {
    auto at = std::find_if(walk.begin(), walk.end(),
                           [&](const Document::WalkEntry& e) { return e.layer->id == t; });
    if (at == walk.end()) return std::unexpected(EngineError::no_such_layer(t));
    target_paths.push_back(at->path);
  }
  std::vector<std::pair<LayerId, Document::IndexPath>> affected;
  bool changed = false;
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
      {layer_label_impl::kLabelId, "Layer Color", {},
       R"({"color":"none|red|orange|yellow|green|seafoam|blue|indigo|magenta|fuchsia|violet|gray","layer":id?} (no layer: selected layers; groups include descendants))",
       enabled, set_label, std::nullopt, true},
  };
}

}  // namespace brevanto::layer_label_cmds

#include <cmath>
#include <string>
#include <string_view>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_mask_props_cmds {

namespace mask_props_impl {

constexpr std::string_view kEditId = "layer.layerMask.edit";
constexpr std::string_view kNoMask = "the target layer has no pixel mask";

// params[key] within 0..max: nothing when absent; -0.0 counts as 0.
std::expected<std::optional<float>, EngineError> bounded(const json::Value& params,
                                                         std::string_view key, double max,
                                                         std::string_view max_text) {
  const json::Value* v = params.find(key);
  if (v == nullptr) return std::optional<float>();
  const json::Number* n = v->if_number();
  const double x = n ? n->as_f64() : std::nan("");
  if (!std::isfinite(x) || x < 0.0 || x > max)
    return std::unexpected(bad(kEditId, "`" + std::string(key) +
                                            "` must be a finite number within 0.." +
                                            std::string(max_text)));
  return std::optional<float>(static_cast<float>(x));
}

json::Value finite_or_null(float v) {
  return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value();
}

}  // namespace mask_props_impl

std::expected<json::Value, EngineError> edit(Session& s, const json::Value& params) {
  using namespace mask_props_impl;
  if (!params.is_object()) return std::unexpected(bad(kEditId, "params must be an object"));
  auto density = bounded(params, "density", 100.0, "100");
  if (!density) return std::unexpected(std::move(density.error()));
  auto feather = bounded(params, "feather", 1000.0, "1000");
  if (!feather) return std::unexpected(std::move(feather.error()));
  if (!*density && !*feather) return std::unexpected(bad(kEditId, "density or feather is required"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (const json::Value* d = params.find("document")) {
    const json::Number* n = d->if_number();
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt || *n->as_u64() != st->doc->id.value)
      return std::unexpected(bad(kEditId, "the target document is no longer active"));
  }
  LayerId id;
  if (params.find("layer") != nullptr) {
    auto l = commands::layer_in(params);
    if (!l) return std::unexpected(bad(kEditId, "`layer` must be an unsigned layer id"));
    id = *l;
  } else if (st->active_layer) {
    id = *st->active_layer;
  } else {
    return std::unexpected(bad(kEditId, "no layer given and no active layer"));
  }
  const Layer* layer = st->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  if (!layer->mask) return std::unexpected(bad(kEditId, kNoMask));
  const float new_density = *density ? **density / 100.0f : layer->mask->density;
  const float new_feather = *feather ? **feather : layer->mask->feather;
  // Compared bit for bit as floats: an equal value records nothing.
  if (new_density != layer->mask->density || new_feather != layer->mask->feather) {
    auto done = s.edit("Edit Layer Mask", [&](Document& d, std::optional<LayerId>&)
                                              -> std::expected<bool, EngineError> {
      Layer* l = d.layer_mut(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      if (!l->mask) return std::unexpected(bad(kEditId, kNoMask));
      LayerMask& m = *l->mask;
      m.density = new_density;
      m.feather = new_feather;
      return true;
    });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  const float percent = new_density * 100.0f;
  return json::Value(json::Object{{"layer", json::Value(id.value)},
                                  {"density", finite_or_null(percent)},
                                  {"feather", finite_or_null(new_feather)}});
}

std::vector<CommandSpec> specs() {
  using namespace mask_props_impl;
  return {
      {kEditId, "Edit Layer Mask", {},
       R"({"layer":id? (default active),"document":id? (reject a stale dialog),"density":0..100?,"feather":0..1000? (pixels)} → {layer,density,feather}; at least one property required; mask pixels are preserved)",
       color_cmds::has_doc, edit, std::nullopt, true},
  };
}

}  // namespace brevanto::layer_mask_props_cmds

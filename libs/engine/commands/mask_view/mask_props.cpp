/*
 * Changes the density and feather of a layer's pixel mask as one undoable edit. Callers give
 * density as a percentage, while the mask stores a fraction; feather passes through unscaled. The
 * handler first validates the numbers, then resolves the document and layer, and fills a property
 * left out from the stored mask. It opens an edit only if something differs, and either way
 * answers with the values now in effect.
 */
#include <cmath>
#include <string>
#include <string_view>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/mask_view/mask_view.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_mask_props_cmds {

namespace mask_props_impl {

constexpr std::string_view kEditId = "layer.layerMask.edit";
constexpr std::string_view kNoMask = "the target layer has no pixel mask";

// The parameters. Every field may be left out, but at least one of density and feather
// must be given; a given density or feather must be a finite number in its range, and a
// given layer or document an unsigned id: the handler refuses any other value with its own
// texts.
struct EditParams {
  static constexpr std::string_view kNote =
      "→ {layer,density,feather}; at least one property required; mask pixels are preserved";
  static constexpr std::string_view kNotAnObject = "params must be an object";
  static constexpr commands::Param kDensity{.key = "density", .min = 0, .max = 100, .own_type_rule = true};
  static constexpr commands::Param kFeather{
      .key = "feather", .min = 0, .max = 1000, .note = "pixels", .own_type_rule = true};
  // Two levels are kept apart: whether the key was given, and whether its value could be read as
  // the wanted type. Given without a value means a wrong type, which the handler refuses in its
  // own words.
  commands::Given<std::optional<LayerId>> layer;
  commands::Given<std::optional<std::uint64_t>> document;
  commands::Given<std::optional<double>> density;
  commands::Given<std::optional<double>> feather;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .note = "default active", .own_type_rule = true}, self.layer);
    v.opt(commands::Param{.key = "document", .shown = "id", .note = "reject a stale dialog", .own_type_rule = true},
          self.document);
    // The same constants serve bounded, so the declared range and the enforced one cannot drift
    // apart. Only the upper limit's text is passed separately.
    v.opt(kDensity, self.density);
    v.opt(kFeather, self.feather);
  }
};

// A given value within its key's range: nothing when left out; -0.0 counts as 0.
std::expected<std::optional<float>, EngineError> bounded(const commands::Given<std::optional<double>>& v,
                                                         const commands::Param& key,
                                                         std::string_view max_text) {
  // Leaving a property out is not an error here; the empty result later means "keep the stored
  // value".
  if (!v.given) return std::optional<float>();
  // A given value that was not a number turns into NaN, so the single finite test below refuses it
  // together with real non-finite numbers.
  const double x = v.value.value_or(std::nan(""));
  if (!std::isfinite(x) || x < key.min || x > key.max)
    return std::unexpected(bad(kEditId, "`" + std::string(key.key) +
                                            "` must be a finite number within 0.." +
                                            std::string(max_text)));
  return std::optional<float>(static_cast<float>(x));
}

// JSON has no NaN or infinity. The bounded inputs are finite, but a property left out is reported
// from the mask as stored, which this function does not assume to be finite.
json::Value finite_or_null(float v) {
  return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value();
}

}  // namespace mask_props_impl

namespace {

// Refusals come in a fixed order: density, feather, neither given, no document, wrong document,
// layer, mask. Nothing is modified until all of them have passed.
std::expected<json::Value, EngineError> edit(Session& s, const mask_props_impl::EditParams& params) {
  using namespace mask_props_impl;
  auto density = bounded(params.density, EditParams::kDensity, "100");
  if (!density) return std::unexpected(std::move(density.error()));
  auto feather = bounded(params.feather, EditParams::kFeather, "1000");
  if (!feather) return std::unexpected(std::move(feather.error()));
  if (!*density && !*feather) return std::unexpected(bad(kEditId, "density or feather is required"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // An empty optional also compares unequal to the id, so a "document" of the wrong type is
  // refused with this same message.
  if (params.document.given && params.document.value != st->doc->id.value)
    return std::unexpected(bad(kEditId, "the target document is no longer active"));
  LayerId id;
  if (params.layer.given) {
    // A given but unusable layer is refused instead of falling back to the active one, which could
    // edit a mask the caller did not mean.
    if (!params.layer.value) return std::unexpected(bad(kEditId, "`layer` must be an unsigned layer id"));
    id = *params.layer.value;
  } else if (st->active_layer) {
    id = *st->active_layer;
  } else {
    return std::unexpected(bad(kEditId, "no layer given and no active layer"));
  }
  const Layer* layer = st->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  if (!layer->mask) return std::unexpected(bad(kEditId, kNoMask));
  // A density of 50 is stored as 0.5. A missing one copies the stored float untouched, so it
  // cannot look like a change through rounding.
  const float new_density = *density ? **density / 100.0f : layer->mask->density;
  const float new_feather = *feather ? **feather : layer->mask->feather;
  // Compared bit for bit as floats: an equal value records nothing.
  if (new_density != layer->mask->density || new_feather != layer->mask->feather) {
    auto done = s.edit("Edit Layer Mask", [&](Document& d, std::optional<LayerId>&)
                                              -> std::expected<bool, EngineError> {
      // The layer found above is read-only, so the edit looks it up again in the document it is
      // handed and repeats the checks there before writing.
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
  // Scales back to the caller's unit, 0.5 to 50. The answer uses only local values, so nothing is
  // read through `layer` after the edit.
  const float percent = new_density * 100.0f;
  return json::Value(json::Object{{"layer", json::Value(id.value)},
                                  {"density", finite_or_null(percent)},
                                  {"feather", finite_or_null(new_feather)}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  using namespace mask_props_impl;
  return {
      commands::command<EditParams, edit>(kEditId, "Edit Layer Mask", {}, color_cmds::has_doc),
  };
}

}  // namespace brevanto::layer_mask_props_cmds

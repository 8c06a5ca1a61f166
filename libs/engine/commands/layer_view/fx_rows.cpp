/*
 * Runs two commands on layers' effect lists: one folds or unfolds the effect rows, the other turns
 * effects on or off. Folding changes just the fx_collapsed list of layer ids in the document's
 * session state, so it makes no edit, while visibility goes through Session::edit and is recorded
 * in the history. Both validate their parameters, work out the present state, and read a missing
 * new state as a toggle of it. They share has_effects as their enable test.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_view/layer_view.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace fx_view_cmds {

namespace fx_view_impl {

constexpr std::string_view kFxExpandId = "layer.setEffectsExpanded";
constexpr std::string_view kFxExpandNote =
    "(no expanded: toggle; all: every layer with effects; view state, not an undo step)";
using FxExpandParams = layer_view::ExpandParams<kFxExpandNote>;

// Counts effects that are switched off too, so a layer with hidden effects still has rows to fold.
bool has_items(const Layer& l) { return !l.effects->items.empty(); }

std::string no_effects(LayerId id) {
  return "layer " + std::to_string(id.value) + " has no effects";
}

}  // namespace fx_view_impl

std::optional<std::string> has_effects(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  for (const auto& e : st->doc->walk())
    if (fx_view_impl::has_items(*e.layer)) return std::nullopt;
  return std::string("no layer has effects");
}

namespace {

std::expected<json::Value, EngineError> set_expanded(Session& s,
                                                     const fx_view_impl::FxExpandParams& params) {
  using namespace fx_view_impl;
  // Success guarantees an active document, and a chosen layer unless all were asked for; the uses
  // of st and *chosen below rely on it.
  auto request = layer_view::expand_request(kFxExpandId, s, params);
  if (!request) return std::unexpected(std::move(request.error()));
  const std::optional<bool> expanded = request->expanded;
  const bool every = request->every;
  const std::optional<LayerId> chosen = request->chosen;
  DocState* st = s.active_state();
  std::vector<LayerId> with_effects;
  std::unordered_set<LayerId> present;
  for (const auto& e : st->doc->walk()) {
    present.insert(e.layer->id);
    if (has_items(*e.layer)) with_effects.push_back(e.layer->id);
  }
  // A reference into the session's state, assigned once at the end, so is_collapsed sees the old
  // list until then.
  std::vector<LayerId>& collapsed_list = st->fx_collapsed;
  auto is_collapsed = [&](LayerId id) {
    return std::find(collapsed_list.begin(), collapsed_list.end(), id) != collapsed_list.end();
  };
  bool collapsed = false;
  // A layer given along with `all` is still checked, and its state decides the toggle, though the
  // targets are then all layers with effects.
  if (chosen) {
    const Layer* l = st->doc->layer(*chosen);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*chosen));
    if (!has_items(*l)) return std::unexpected(bad(kFxExpandId, no_effects(*chosen)));
    collapsed = is_collapsed(*chosen);
  } else {
    // A toggle of all opens them when all are collapsed; with even one open it collapses them. An
    // empty list counts as all collapsed, so a toggle then answers expanded true and 0 layers.
    collapsed = std::all_of(with_effects.begin(), with_effects.end(), is_collapsed);
  }
  const std::vector<LayerId> targets = every ? with_effects : std::vector<LayerId>{*chosen};
  const bool open = expanded.value_or(collapsed);
  std::vector<LayerId> kept;
  // The list is rebuilt without the targets, which avoids duplicates, and without ids no longer in
  // the document. With 3, 5 and 9 listed, 9 deleted and 5 the target, opening leaves 3 and
  // collapsing leaves 3 and 5.
  for (LayerId id : collapsed_list)
    if (present.contains(id) && std::find(targets.begin(), targets.end(), id) == targets.end())
      kept.push_back(id);
  if (!open) kept.insert(kept.end(), targets.begin(), targets.end());
  collapsed_list = std::move(kept);
  return json::Value(json::Object{{"expanded", json::Value(open)},
                                  {"layers", json::Value(targets.size())}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  return {
      commands::command<fx_view_impl::FxExpandParams, set_expanded>(
          fx_view_impl::kFxExpandId, "Expand/Collapse Effects", {}, has_effects, std::nullopt,
          false),
  };
}

}  // namespace fx_view_cmds

namespace fx_visibility_cmds {

namespace fx_visibility_impl {

constexpr std::string_view kFxVisibleId = "layer.setEffectsVisible";

// The parameters of Show/Hide Effects: the layer, the effect's position (none: every
// effect) and the new state (none: toggle). Values of another type are refused with the
// fields' texts, "visible" first, then "index", then "layer".
struct VisibleParams {
  static constexpr std::string_view kNote =
      "(no index: all of the layer's effects, the \"Effects\" row; index: the effect at that "
      "position in the layer's list; no visible: toggle)";
  commands::Given<std::optional<LayerId>> layer;
  commands::Given<std::optional<std::uint64_t>> index;
  commands::Given<std::optional<bool>> visible;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .refusal = layer_view::kLayerRefusal}, self.layer);
    v.opt(commands::Param{.key = "index",
                          .shown = "n",
                          .refusal = "`index` must be an effect position (0, 1, …)"},
          self.index);
    v.opt(commands::Param{.key = "visible", .refusal = "`visible` must be true or false"},
          self.visible);
  }
};

// The history labels of the ten kinds, in the effect variant's order.
constexpr std::array<std::string_view, 10> kEffectLabels{
    "Drop Shadow", "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
    "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};
// Catches a kind added or removed without a label, but not a changed order: the variant's index
// picks the label, so both must be reordered together.
static_assert(std::variant_size_v<effects::Effect::Kind> == kEffectLabels.size());

// Settings keep their switch either in a `common` part or directly, and the branch is picked at
// compile time for each kind. A kind with neither would still compile and be left unchanged, so a
// new one needs one of the two.
void set_effect_enabled(effects::Effect& e, bool on) {
  std::visit(
      [on](auto& settings) {
        if constexpr (requires { settings.common.enabled; })
          settings.common.enabled = on;
        else if constexpr (requires { settings.enabled; })
          settings.enabled = on;
      },
      e.value);
}

std::string no_index(LayerId id, std::uint64_t index) {
  return "layer " + std::to_string(id.value) + " has no effect at index " + std::to_string(index);
}

}  // namespace fx_visibility_impl

namespace {

std::expected<json::Value, EngineError> set_visible(Session& s,
                                                    const fx_visibility_impl::VisibleParams& params) {
  using namespace fx_visibility_impl;
  if (!params.visible.refused.empty())
    return std::unexpected(bad(kFxVisibleId, params.visible.refused));
  const std::optional<bool>* visible = &params.visible.value;
  if (!params.index.refused.empty())
    return std::unexpected(bad(kFxVisibleId, params.index.refused));
  const std::optional<std::uint64_t> index = params.index.value;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Checked after the document, so with none open a bad `layer` value is answered by
  // NoActiveDocument.
  if (!params.layer.refused.empty())
    return std::unexpected(bad(kFxVisibleId, params.layer.refused));
  const std::optional<LayerId> given = params.layer.value;
  LayerId id;
  if (given)
    id = *given;
  else if (st->active_layer)
    id = *st->active_layer;
  else
    return std::unexpected(bad(kFxVisibleId, "no layer given and no active layer"));
  const Layer* l = st->doc->layer(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const Effects& fx = *l->effects;
  if (fx.items.empty())
    return std::unexpected(bad(kFxVisibleId, "layer " + std::to_string(id.value) + " has no effects"));
  // Without an index the state is the list's own switch; with one it is that effect's, and the
  // list's switch is not consulted.
  bool shown = fx.enabled;
  std::string_view label = "Layer Effects";
  if (index) {
    if (*index >= fx.items.size()) return std::unexpected(bad(kFxVisibleId, no_index(id, *index)));
    const effects::Effect& e = fx.items[*index];
    shown = e.enabled();
    label = kEffectLabels[e.value.index()];
  }
  const bool want = visible->value_or(!shown);
  // A state that already holds makes no edit and no undo step, yet gets the same answer as a
  // change.
  if (want != shown) {
    // Hiding a stroke by its index gives "Hide Stroke", and showing the whole list gives "Show
    // Layer Effects".
    const std::string history = (want ? "Show " : "Hide ") + std::string(label);
    auto done = s.edit(history, [&](Document& d, std::optional<LayerId>&)
                                    -> std::expected<bool, EngineError> {
      // The layer and index are looked up again because the edit works on the Document it is
      // handed, not through the const l and fx.
      Layer* target = d.layer_mut(id);
      if (target == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      Effects& edited = *target->effects;
      if (!index) {
        edited.enabled = want;
      } else {
        if (*index >= edited.items.size())
          return std::unexpected(bad(kFxVisibleId, no_index(id, *index)));
        set_effect_enabled(edited.items[*index], want);
      }
      return true;
    });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return json::Value(json::Object{{"layer", json::Value(id.value)},
                                  {"index", index ? json::Value(*index) : json::Value()},
                                  {"visible", json::Value(want)}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  // The enable test is met by effects on any walked layer, so set_visible must itself refuse a
  // target that has none.
  return {
      commands::command<fx_visibility_impl::VisibleParams, set_visible>(
          fx_visibility_impl::kFxVisibleId, "Show/Hide Effects", {}, fx_view_cmds::has_effects),
  };
}

}  // namespace fx_visibility_cmds
}  // namespace brevanto

// The style preset commands: list the style groups, apply a style to layers (one undo
// step), save a new style from a layer or from explicit effects, edit the groups and
// restore the built-in styles.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/styles_records.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets::styles {

namespace {

using Result = std::expected<json::Value, EngineError>;

// All handlers here work on the style groups that groups_of(s) returns. Applying is the one that
// edits the document: it copies a style, resolves its patterns, then writes effects and blending
// to every target inside a single s.edit call. Saving goes the other way, reading a layer or
// explicit effects into a new preset. Saving, editing and resetting report their change through
// changed(s), the last two only when the groups really differ.
constexpr std::string_view kApply = "style.presets.apply";
constexpr std::string_view kNew = "style.presets.new";
constexpr std::string_view kEdit = "style.presets.edit";

// Keeps "not given" apart from false, so each caller sets its own default. A value that is no
// boolean counts as not given.
std::optional<bool> flag(const std::optional<json::Value>& v) {
  const bool* b = v ? v->if_bool() : nullptr;
  return b != nullptr ? std::optional<bool>(*b) : std::nullopt;
}
Result list(Session& s, const commands::NoParams&) {
  json::Array groups;
  for (const Group<StylePreset>& g : groups_of(s)) {
    json::Array items;
    for (const StylePreset& p : g.items) items.push_back(p.to_json());
    groups.push_back(json::Value(json::Object{{"name", json::Value(g.name)}, {"presets", json::Value(std::move(items))}}));
  }
  return json::Value(json::Object{{"groups", json::Value(std::move(groups))}});
}

Result apply(Session& s, const ApplyParams& p) {
  auto found = find_style(s, p.preset, p.group, kApply);
  if (!found) return std::unexpected(std::move(found.error()));
  // A copy, because the loop below replaces its effects with resolved ones and the stored preset
  // must stay as it was.
  StylePreset style = **found;
  const bool add = flag(p.add).value_or(false);
  // "layers" wins over "layer", and the selection is used only when neither is given. An empty
  // "layers" list does not fall back to the selection; it is refused as having no targets.
  std::vector<LayerId> targets;
  // A "layers" or "layer" that names no layer was refused by its field kind.
  if (p.layers) {
    targets = *p.layers;
  } else if (p.layer) {
    targets.push_back(*p.layer);
  } else if (const DocState* st = s.active_state()) {
    targets = st->selected_layers();
  }
  if (targets.empty()) return std::unexpected(bad(kApply, "no target layers"));
  std::vector<pattern::Pattern> patterns;
  for (effects::Effect& fx : style.effects) {
    // Resolving can yield a pattern beside the effect. These are collected now and put into the
    // document inside the edit, so a pattern that can't be resolved stops the command before an
    // undo step is begun.
    auto resolved = pattern_cmds::resolve_effect(s, fx);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    fx = std::move(resolved->first);
    if (resolved->second) patterns.push_back(std::move(*resolved->second));
  }
  // Targets given by id get this far with no document open, so the test is still needed after the
  // target check.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto r = s.edit("Apply Style: " + style.name, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The patterns go in before the layers receive the effects that use them.
    for (const pattern::Pattern& pat : patterns) pattern_cmds::ensure_in_doc(d, pat);
    std::vector<effects::Effect> converted;
    // Converted once for all targets, since the colour mode belongs to the document and not to the
    // layer.
    for (const effects::Effect& fx : style.effects) converted.push_back(fx.in_mode(d.mode));
    for (const LayerId id : targets) {
      Layer* l = d.layer_mut(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      // A background layer becomes an ordinary one first: it is renamed and loses its transparency
      // and position locks.
      if (edit_cmds::is_background_layer(*l)) {
        l->name = "Layer 0";
        l->locks.transparency = l->locks.position = false;
      }
      Effects& fx = *l->effects;
      // Without "add" the old effects go; with it, the style's effects follow the existing ones in
      // the list.
      if (!add) fx.items.clear();
      fx.items.insert(fx.items.end(), converted.begin(), converted.end());
      fx.psd_raw = {};
      // Switched on so that the style shows even on a layer whose effects were turned off.
      fx.enabled = true;
      // Replacing always sets the fill opacity, to full when the style has none, but keeps the
      // layer's blend mode if the style names none. Adding touches either value only when the
      // style has a blend mode. So a style with fill 0.5 and no blend sets the fill when replacing
      // and changes neither when adding.
      if (!add) {
        if (style.blend) l->blend = *style.blend;
        l->fill_opacity = style.fill_opacity.value_or(1.0f);
      } else if (style.blend) {
        l->blend = *style.blend;
        if (style.fill_opacity) l->fill_opacity = *style.fill_opacity;
      }
    }
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  json::Array ids;
  for (const LayerId id : targets) ids.push_back(json::Value(id.value));
  return json::Value(json::Object{{"layers", json::Value(std::move(ids))}, {"style", json::Value(style.name)}});
}

Result new_preset(Session& s, const NewParams& p) {
  auto name = opt_name(p.name, "name", kNew);
  if (!name) return std::unexpected(std::move(name.error()));
  auto group = opt_name(p.group, "group", kNew);
  if (!group) return std::unexpected(std::move(group.error()));
  // A layer is needed even when the effects are given explicitly, as blend mode and fill opacity
  // may still be taken from it.
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* layer = st->doc->layer(*id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  const bool include_effects = flag(p.include_effects).value_or(true);
  const bool include_blending = flag(p.include_blending).value_or(true);
  // Blending is included by default, so "includeEffects":false alone still saves a style with
  // blending only. Both must be false to be refused, and explicit "effects" don't lift this.
  if (flag(p.include_blending) && !include_effects && !include_blending)
    return std::unexpected(bad(kNew, "include effects and/or blending options"));
  std::optional<std::vector<effects::Effect>> explicit_list;
  if (const json::Array* a = p.effects ? p.effects->if_array() : nullptr) {
    // Created before the loop so that an empty array counts as given: the style then has no
    // effects, whatever the layer holds.
    explicit_list.emplace();
    for (const json::Value& e : *a) {
      const json::Array* spec = e.if_array();
      // `kind` stays null for an entry that is no array, is empty or doesn't start with a text, so
      // one test covers all three. The parameters may be left out, as in ["x"].
      const std::string* kind = spec != nullptr && !spec->empty() ? (*spec)[0].if_string() : nullptr;
      if (kind == nullptr) return std::unexpected(bad(kNew, "each effect is [kind, params]"));
      auto fx = layer_style::effect_from_params(*kind, spec->size() > 1 ? (*spec)[1] : json::Value());
      if (!fx) return std::unexpected(bad(kNew, "unknown effect " + *kind));
      explicit_list->push_back(std::move(*fx));
    }
  }
  Groups<StylePreset>& groups = groups_of(s);
  // Blend mode and fill opacity start unset, which apply() reads as the style having no say in
  // them.
  StylePreset style{unique_name(groups, name->value_or("Style")), {}, std::nullopt, std::nullopt};
  if (explicit_list) style.effects = std::move(*explicit_list);
  else if (include_effects) style.effects = layer->effects->items;
  const std::string* blend = p.blend ? p.blend->if_string() : nullptr;
  // A recognised "blend" wins even when blending is not included. An unknown name is passed over,
  // and the layer's mode is used if blending is included.
  if (auto mode = blend != nullptr ? commands::blend_from_str(*blend) : std::nullopt) style.blend = *mode;
  else if (include_blending) style.blend = layer->blend;
  // The parameter is a percentage and the stored value a fraction: 45 becomes 0.45, and 150 is
  // held at 1.
  if (const json::Number* n = p.fill_opacity ? p.fill_opacity->if_number() : nullptr)
    style.fill_opacity = std::clamp(static_cast<float>(n->as_f64() / 100.0), 0.0f, 1.0f);
  else if (include_blending) style.fill_opacity = layer->fill_opacity;
  Group<StylePreset>& into = groups[group_index(groups, *group)];
  const auto count = static_cast<std::uint64_t>(style.effects.size());
  // The reply is built before push_back because the style is moved into the group there.
  json::Value out(json::Object{{"effects", json::Value(count)}, {"group", json::Value(into.name)}, {"name", json::Value(style.name)}});
  into.items.push_back(std::move(style));
  changed(s);
  return out;
}

Result edit(Session& s, const EditParams& p) {
  auto action = req_text(p.action, "action", kEdit);
  if (!action) return std::unexpected(std::move(action.error()));
  if (auto why = index_refusal(p, kEdit)) return std::unexpected(std::move(*why));
  Groups<StylePreset>& groups = groups_of(s);
  // An action that leaves the groups as they were moves no revision.
  const Groups<StylePreset> before = groups;
  // `groups` refers to the live set and is edited in place, hence the full copy taken beforehand
  // for the comparison.
  Result r = edit_groups(groups, kEdit, *action, p);
  if (r && groups != before) changed(s);
  return r;
}

Result reset(Session& s, const ResetParams& p) {
  Groups<StylePreset>& groups = groups_of(s);
  if (auto refused = flag_refusal(p.append, "append", commands::running_id(s))) return std::unexpected(std::move(*refused));
  Groups<StylePreset> fresh = builtin();
  // Restoring the built-in set where it is held already changes nothing; appending it
  // always adds its groups.
  bool same = false;
  if (flag(p.append).value_or(false)) {
    // The count is fixed before the first push_back, so a restored group is checked against the
    // groups that were there, not against those added in this same run.
    const std::size_t before = groups.size();
    auto taken = [&](const std::string& n) {
      return std::any_of(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(before),
                         [&](const Group<StylePreset>& g) { return g.name == n; });
    };
    for (Group<StylePreset>& g : fresh) {
      g.name = free_name(g.name, 1, taken);
      groups.push_back(std::move(g));
    }
  } else {
    // Compared first, since the move on the next line leaves nothing in `fresh` to compare.
    same = groups == fresh;
    groups = std::move(fresh);
  }
  if (!same) changed(s);
  return json::Value(json::Object{{"groups", json::Value(static_cast<std::uint64_t>(groups.size()))}});
}

constexpr std::string_view kListSummary = "{} → {groups:[{name,presets:[{name,effects,blend,fillOpacity}]}]}";
constexpr std::string_view kApplySummary =
    R"({"preset":name,"group":name?,"layers":[ids]?|"layer":id? (default: the selected layers),"add":bool=false (⇧-click: add to the existing effects)} → {layers,style})";
constexpr std::string_view kNewSummary =
    R"({"name":str="Style","group":name?,"layer":id?,"includeEffects":bool=true,"includeBlending":bool=true,"effects":[[kind, params]]? (explicit list, e.g. the Layer Style dialog's pending state; overrides includeEffects),"blend":str?,"fillOpacity":0..100? (override the layer's blending options)})";
constexpr std::string_view kEditSummary = kGroupEditSummary;
constexpr std::string_view kResetSummary = R"({"append":bool=false})";

}  // namespace

// Applying and saving need a layer and are enabled by that test; editing and restoring work on the
// library alone and are always enabled. Listing is the only row not recorded.
std::vector<CommandSpec> specs() {
  return {
      row<commands::NoParams, list>("style.presets.list", "Style Presets", kListSummary, false),
      row<ApplyParams, apply>(kApply, "Apply Style", kApplySummary, true, layer_style::has_layer),
      row<NewParams, new_preset>(kNew, "New Style…", kNewSummary, true, layer_style::has_layer),
      row<EditParams, edit>(kEdit, "Edit Style Presets", kEditSummary),
      row<ResetParams, reset>("style.presets.reset", "Restore Default Styles", kResetSummary),
  };
}

}  // namespace brevanto::presets::styles

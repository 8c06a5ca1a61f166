// The pattern preset commands: list the pattern groups, select the current pattern
// (re-pointing an active Pattern Fill layer), make a Pattern Fill layer from a preset,
// define a pattern into a group and edit the groups. The groups hold library ids only;
// sync keeps them in step with the pattern library, whose commands do the renaming,
// deleting and defining.
#include <algorithm>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets {

std::expected<json::Value, EngineError> call(Session& s, std::string_view id, const json::Value& params) {
  const CommandSpec* spec = brevanto::find(id);
  if (spec == nullptr || spec->run == nullptr) return std::unexpected(EngineError::unknown_command(id));
  if (spec->enabled != nullptr)
    if (auto reason = spec->enabled(s)) return std::unexpected(EngineError::not_available(id, *reason));
  return spec->run(s, params);
}

}  // namespace brevanto::presets

namespace brevanto::presets::patterns {

namespace {

using Result = std::expected<json::Value, EngineError>;

// What Define Pattern answers: the new pattern's id.
struct DefinedForm {
  commands::forms::Member pattern = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("pattern", self.pattern, commands::forms::member);
  }
};
using Ids = Groups<std::string>;

constexpr std::string_view kSelect = "pattern.presets.select";
constexpr std::string_view kApply = "pattern.presets.apply";
constexpr std::string_view kNew = "pattern.presets.new";
constexpr std::string_view kEdit = "pattern.presets.edit";

// What the pattern commands change: the groups and the library's patterns. Copying shares
// the patterns' tiles, and patterns compare by their storage, so a copy and a comparison
// cost no pixels.
struct Held {
  Ids groups;
  std::vector<pattern::Pattern> patterns;
  bool operator==(const Held&) const = default;
};
Held held_now(Session& s) { return Held{groups_of(s), pattern_library(s).patterns}; }

const pattern::Pattern* in_library(Session& s, std::string_view id) {
  const auto& list = pattern_library(s).patterns;
  auto at = std::ranges::find(list, id, &pattern::Pattern::id);
  return at != list.end() ? &*at : nullptr;
}


Result list(Session& s, const commands::NoParams&) {
  sync(s);
  json::Array groups;
  for (const Group<std::string>& g : groups_of(s)) {
    json::Array items;
    for (const std::string& id : g.items)
      if (const pattern::Pattern* p = in_library(s, id))
        items.push_back(json::Value(json::Object{{"height", json::Value(std::uint64_t{p->height})},
                                                 {"id", json::Value(p->id)},
                                                 {"name", json::Value(std::string(pattern::display_name(p->name)))},
                                                 {"width", json::Value(std::uint64_t{p->width})}}));
    groups.push_back(json::Value(json::Object{{"name", json::Value(g.name)}, {"patterns", json::Value(std::move(items))}}));
  }
  const pattern::Pattern* cur = current(s);
  return json::Value(json::Object{{"current", cur != nullptr ? json::Value(cur->id) : json::Value()},
                                  {"groups", json::Value(std::move(groups))}});
}

Result select(Session& s, const SelectParams& p) {
  if (auto refused = flag_refusal(p.apply_to_layer, "applyToLayer", kSelect)) return std::unexpected(std::move(*refused));
  auto pat = pattern_key(s, p.pattern, kSelect);
  if (!pat) return std::unexpected(std::move(pat.error()));
  // Selecting the pattern that is current already changes nothing.
  if (pattern_library(s).current != pat->id) {
    pattern_library(s).current = pat->id;
    ++s.preset_revision;
  }
  json::Object out{{"name", json::Value(std::string(pattern::display_name(pat->name)))}, {"pattern", json::Value(pat->id)}};
  const bool apply = !(p.apply_to_layer && p.apply_to_layer->if_bool() != nullptr && !*p.apply_to_layer->if_bool());
  const DocState* st = s.active_state();
  if (!apply || st == nullptr || !st->active_layer) return json::Value(std::move(out));
  const LayerId id = *st->active_layer;
  const Layer* l = st->doc->layer(id);
  const Fill* fill = l != nullptr ? l->content.get_if<Fill>() : nullptr;
  if (fill == nullptr || !std::holds_alternative<Fill::Pattern>(fill->value)) return json::Value(std::move(out));
  auto r = s.edit("Change Pattern Fill", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    pattern_cmds::ensure_in_doc(d, *pat);
    Layer* target = d.layer_mut(id);
    Fill* f = target != nullptr ? target->content.get_if<Fill>() : nullptr;
    auto* fp = f != nullptr ? std::get_if<Fill::Pattern>(&f->value) : nullptr;
    if (fp == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    fp->name = pat->name;
    fp->id = pat->id;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  out.emplace("layer", json::Value(id.value));
  return json::Value(std::move(out));
}

Result apply(Session& s, const ApplyParams& p) {
  auto pat = pattern_key(s, p.pattern, kApply);
  if (!pat) return std::unexpected(std::move(pat.error()));
  json::Object params{{"pattern", json::Value(pat->id)}};
  if (p.scale) params.emplace("scale", *p.scale);
  if (p.angle) params.emplace("angle", *p.angle);
  return call(s, "layer.newFillLayer.pattern", json::Value(std::move(params)));
}

Result new_preset(Session& s, const NewParams& p) {
  auto name = opt_name(p.name, "name", kNew);
  if (!name) return std::unexpected(std::move(name.error()));
  auto group = opt_name(p.group, "group", kNew);
  if (!group) return std::unexpected(std::move(group.error()));
  sync(s);
  // Defining a pattern the library holds already, into the group that holds it, changes
  // nothing.
  const Held before = held_now(s);
  json::Object params;
  if (p.name) params.emplace("name", *p.name);
  if (p.rect) params.emplace("rect", *p.rect);
  auto made = call(s, "edit.definePattern", json::Value(std::move(params)));
  if (!made) return std::unexpected(std::move(made.error()));
  const json::Value* idv = commands::forms::read<DefinedForm>(*made, "defined pattern").pattern;
  const std::string id = idv != nullptr && idv->is_string() ? *idv->if_string() : std::string();
  sync(s);
  if (*group) {
    Ids& groups = groups_of(s);
    for (Group<std::string>& g : groups) std::erase(g.items, id);
    groups[group_index(groups, *group)].items.push_back(id);
  }
  if (held_now(s) != before) changed(s);
  return json::Value(json::Object{{"pattern", json::Value(id)}});
}

Result edit(Session& s, const EditParams& p) {
  sync(s);
  const Held before = held_now(s);
  auto action = req_text(p.action, "action", kEdit);
  if (!action) return std::unexpected(std::move(action.error()));
  if (auto why = index_refusal(p, kEdit)) return std::unexpected(std::move(*why));
  // A pattern or group named by a value that is no text names none, whichever branch below
  // reads it: refused before anything is renamed or deleted.
  if (auto why = target_refusal(p.group, "no group", kEdit)) return std::unexpected(std::move(*why));
  Result r;
  if (*action == "rename") {
    auto preset = req_target(p.preset, "preset", "no pattern", kEdit);
    if (!preset) return std::unexpected(std::move(preset.error()));
    auto name = req_name(p.name, "name", kEdit);
    if (!name) return std::unexpected(std::move(name.error()));
    r = call(s, "pattern.rename", json::Value(json::Object{{"name", json::Value(*name)}, {"pattern", json::Value(*preset)}}));
  } else if (*action == "delete") {
    auto names = groups_detail::delete_names(p, kEdit, "no pattern");
    if (!names) return std::unexpected(std::move(names.error()));
    for (const std::string& n : *names) {
      r = call(s, "pattern.delete", json::Value(json::Object{{"pattern", json::Value(n)}}));
      if (!r) break;
    }
    if (r) r = json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(names->size()))}});
  } else if (*action == "move") {
    auto preset = req_target(p.preset, "preset", "no pattern", kEdit);
    if (!preset) return std::unexpected(std::move(preset.error()));
    auto pat = pattern_cmds::resolve(s, *preset);
    if (!pat) return std::unexpected(bad(kEdit, "no pattern \"" + *preset + "\""));
    EditParams by_id = p;
    by_id.preset = json::Value(pat->id);
    r = edit_groups(groups_of(s), kEdit, *action, by_id);
  } else if (*action == "deleteGroup") {
    Ids& groups = groups_of(s);
    auto group = req_str(p.group, "group", kEdit);
    if (!group) return std::unexpected(std::move(group.error()));
    auto at = std::ranges::find(groups, *group, &Group<std::string>::name);
    if (at == groups.end()) return std::unexpected(bad(kEdit, "no group \"" + *group + "\""));
    const std::vector<std::string> ids = std::move(at->items);
    groups.erase(at);
    std::erase_if(pattern_library(s).patterns,
                  [&](const pattern::Pattern& q) { return std::ranges::find(ids, q.id) != ids.end(); });
    r = json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(ids.size()))},
                                 {"group", json::Value(*group)}});
  } else {
    r = edit_groups(groups_of(s), kEdit, *action, p);
  }
  // Deletions made before a failing one stay, so the groups follow the library either way,
  // and the revisions move whenever the groups or the library changed, success or not: an
  // action that leaves both as they were (a rename to the name held, an empty delete list)
  // moves none.
  sync(s);
  if (held_now(s) != before) changed(s);
  return r;
}

constexpr std::string_view kListSummary = "{} → {groups:[{name,patterns:[{id,name,width,height}]}],current}";
constexpr std::string_view kSelectSummary =
    R"({"pattern":id|name,"applyToLayer":bool=true (also changes a selected Pattern Fill layer)} (Fill and new Pattern Fill layers default to it))";
constexpr std::string_view kApplySummary = R"({"pattern":id|name?=selected,"scale":1..1000=100,"angle":deg=0} → {layer})";
constexpr std::string_view kNewSummary =
    R"({"name":str?,"group":name?,"rect":[x0,y0,x1,y1]?} (Define Pattern from the selection/canvas into a group))";
constexpr std::string_view kEditSummary = kGroupEditSummary;

// Unlike most gradient presets' rows these wait for a running job like the pattern
// commands they run do: they go to the library and the document without dispatch.
}  // namespace

Ids builtin_groups() {
  const std::vector<pattern::Pattern> made = pattern_cmds::builtin();
  auto group = [&](std::string name, std::initializer_list<std::string_view> names) {
    Group<std::string> g{std::move(name), {}};
    for (std::string_view n : names)
      if (auto at = std::ranges::find(made, n, &pattern::Pattern::name); at != made.end()) g.items.push_back(at->id);
    return g;
  };
  return {group("Geometric", {"Checkerboard", "Diagonal Lines", "Dots", "Grid"}),
          group("Textures", {"Bricks", "Weave", "Paper Noise"})};
}

Ids& groups_of(Session& s) {
  std::optional<Ids>& held = state_of(s).pattern_groups;
  if (!held) held = builtin_groups();
  return *held;
}

void sync(Session& s) {
  const auto& lib = pattern_library(s).patterns;
  Ids& groups = groups_of(s);
  auto known = [&](const std::string& id) { return std::ranges::find(lib, id, &pattern::Pattern::id) != lib.end(); };
  for (Group<std::string>& g : groups) std::erase_if(g.items, [&](const std::string& id) { return !known(id); });
  std::vector<std::string> loose;
  for (const pattern::Pattern& q : lib)
    if (!find(groups, q.id) && std::ranges::find(loose, q.id) == loose.end()) loose.push_back(q.id);
  if (loose.empty()) return;
  std::vector<std::string>& into = groups[group_index(groups, std::optional<std::string>("Patterns"))].items;
  into.insert(into.end(), loose.begin(), loose.end());
}

std::expected<pattern::Pattern, EngineError> pattern_key(Session& s, const std::optional<json::Value>& key,
                                                         std::string_view id) {
  // A pattern named by a value that is no text names none: refused, never read as the
  // current or first pattern (which a key left out, or null, stands for).
  if (key && !key->is_null() && !key->is_string())
    return std::unexpected(bad(id, "no pattern " + json::write_compact(*key) + " (see pattern.presets.list)"));
  const std::string text = opt_str(key).value_or("");
  auto found = pattern_cmds::resolve(s, text);
  if (!found) return std::unexpected(bad(id, "no pattern \"" + text + "\" (see pattern.presets.list)"));
  return std::move(*found);
}

const pattern::Pattern* current(Session& s) {
  const std::optional<std::string>& id = pattern_library(s).current;
  return id ? in_library(s, *id) : nullptr;
}

std::vector<CommandSpec> specs() {
  return {
      row<commands::NoParams, list>("pattern.presets.list", "Pattern Presets", kListSummary, false),
      row<SelectParams, select>(kSelect, "Select Pattern", kSelectSummary),
      row<ApplyParams, apply>(kApply, "New Pattern Fill Layer from Preset", kApplySummary, true, color_cmds::has_doc),
      row<NewParams, new_preset>(kNew, "New Pattern Preset", kNewSummary, true, color_cmds::has_doc),
      row<EditParams, edit>(kEdit, "Edit Pattern Presets", kEditSummary),
  };
}

}  // namespace brevanto::presets::patterns

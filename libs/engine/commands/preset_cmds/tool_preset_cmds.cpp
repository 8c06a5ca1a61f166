// The tool preset commands: list (optionally for one tool), save the current tool's
// options under a name, select a preset (its brush and foreground colour applied here,
// the tool and its other options by the interface), rename or delete, and reset.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/record.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/tool_presets_records.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets::tools {

namespace {

using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kNew = "tool.presets.new";
constexpr std::string_view kSelect = "tool.presets.select";
constexpr std::string_view kEdit = "tool.presets.edit";

// new_preset looks these up with the result of norm, so a new entry must be spelled the way norm
// gives it or it will not match. A tool missing here still gets its preset, only without the
// current brush filled in.
constexpr std::array<std::string_view, 15> kPaintingTools{
    "blur",  "burn",    "brush",   "dodge",       "pencil",       "eraser",      "smudge",           "sponge",
    "healing", "sharpen", "clonestamp", "mixerbrush", "spothealing", "historybrush", "colorreplacement"};

// Hands out the session's own vector, so a write through it takes effect at once. Nothing here
// raises a revision: a caller that alters the list has to call changed itself.
std::vector<ToolPreset>& list_of(Session& s) { return state_of(s).tool_presets; }

// With options false the stored options are left out, which keeps the answer of list short; select
// passes true because the interface applies the rest of them.
json::Value shown(const ToolPreset& p, bool options) {
  json::Object o{{"name", json::Value(p.name)}, {"tool", json::Value(p.tool)}};
  if (options) o.emplace("options", p.options);
  return json::Value(std::move(o));
}

Result list(Session& s, const ListParams& p) {
  // A filter of another type names no tool: refused rather than read as no filter.
  if (p.tool && !p.tool->is_null() && p.tool->if_string() == nullptr)
    return std::unexpected(bad("tool.presets.list", "`tool` must be a string"));
  // Without a filter every preset is listed. Both sides of the comparison go through norm, so the
  // filter need not be spelled exactly as the preset stores its tool.
  const std::optional<std::string> tool = opt_str(p.tool);
  json::Array out;
  for (const ToolPreset& t : list_of(s))
    if (!tool || norm(t.tool) == norm(*tool)) out.push_back(shown(t, false));
  return json::Value(json::Object{{"presets", json::Value(std::move(out))}});
}

// All checks come before the push_back, so a refused call leaves the list and its revision as they
// were.
Result new_preset(Session& s, const NewParams& p) {
  if (auto refused = flag_refusal(p.include_color, "includeColor", kNew)) return std::unexpected(std::move(*refused));
  auto tool = req_str(p.tool, "tool", kNew);
  if (!tool) return std::unexpected(std::move(tool.error()));
  json::Value options{json::Object{}};
  if (p.options) {
    if (!p.options->is_object()) return std::unexpected(bad(kNew, "`options` must be an object"));
    options = *p.options;
  }
  json::Object& opts = *options.if_object();
  // A "brush" key in the given options, whatever its value, keeps the current brush out; only a
  // painting tool without that key gets a copy of it.
  if (!opts.contains("brush") && std::ranges::find(kPaintingTools, norm(*tool)) != kPaintingTools.end())
    opts.emplace("brush", brush::to_value(brush_state(s).brush));
  // Here insert_or_assign is used, not emplace: with includeColor true the session's foreground
  // replaces a "foreground" that came with the options.
  if (p.include_color && p.include_color->if_bool() != nullptr && *p.include_color->if_bool()) {
    json::Array fg;
    for (const float c : s.tool.foreground) fg.push_back(record::to_value(c));
    opts.insert_or_assign("foreground", json::Value(std::move(fg)));
  }
  std::vector<ToolPreset>& presets = list_of(s);
  // The number in the message is fixed text and does not follow kMaxToolPresets; change the two
  // together.
  if (presets.size() >= kMaxToolPresets)
    return std::unexpected(bad(kNew, "at most 1000 tool presets can be saved; delete some first"));
  // The tool's name stands in when "name" is missing, null or text for which opt_str gives
  // nothing. Other text must pass checked_name, and a value that is no text is refused.
  std::string name = *tool;
  if (p.name && !p.name->is_null()) {
    const std::string* text = p.name->if_string();
    if (text == nullptr) return std::unexpected(bad(kNew, "`name` must be a string"));
    if (opt_str(p.name)) {
      auto checked = checked_name(*text, kNew);
      if (!checked) return std::unexpected(std::move(checked.error()));
      name = std::move(*checked);
    }
  }
  // Taken names are found by exact comparison, so "Brush" and "brush" can stand side by side. With
  // "brush" taken the next one becomes "brush 2", then "brush 3"; the answer carries the name
  // really stored, which callers should use from then on.
  name = free_name(name, 2, [&](const std::string& n) { return std::ranges::find(presets, n, &ToolPreset::name) != presets.end(); });
  presets.push_back({name, *tool, std::move(options)});
  changed(s);
  return json::Value(json::Object{{"name", json::Value(name)}, {"tool", json::Value(*tool)}});
}

// Applies the brush first and the foreground second. If tools.setBrush fails, its error is
// returned before the foreground is touched.
Result select(Session& s, const SelectParams& p) {
  // A preset named by a value that is no text names none: refused as not found.
  if (p.preset && !p.preset->is_null() && !p.preset->is_string())
    return std::unexpected(bad(kSelect, "no tool preset " + json::write_compact(*p.preset) + " (see tool.presets.list)"));
  auto name = req_str(p.preset, "preset", kSelect);
  if (!name) return std::unexpected(std::move(name.error()));
  const std::vector<ToolPreset>& presets = list_of(s);
  const auto at = std::ranges::find(presets, *name, &ToolPreset::name);
  if (at == presets.end()) return std::unexpected(bad(kSelect, "no tool preset \"" + *name + "\" (see tool.presets.list)"));
  // A copy, because tools.setBrush runs on the same session below, while the pointers into the
  // options and the final answer must stay valid whatever happens to the list.
  const ToolPreset preset = *at;
  const json::Object* options = preset.options.if_object();
  const json::Value* brush = options != nullptr && options->contains("brush") ? &options->at("brush") : nullptr;
  if (brush != nullptr && brush->is_object())
    if (auto r = call(s, "tools.setBrush", json::Value(json::Object{{"brush", *brush}})); !r) return r;
  const json::Value* fg = options != nullptr && options->contains("foreground") ? &options->at("foreground") : nullptr;
  // An array of fewer than three entries leaves the foreground alone. An entry that is no number
  // counts as 0 and a missing fourth as 1: [0.2, "x", 0.4] gives 0.2, 0, 0.4, 1.
  if (const json::Array* a = fg != nullptr ? fg->if_array() : nullptr; a != nullptr && a->size() >= 3) {
    auto part = [&](std::size_t i) {
      const json::Number* n = (*a)[i].if_number();
      return n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
    };
    s.tool.foreground = {part(0), part(1), part(2), a->size() > 3 ? part(3) : 1.0f};
  }
  return shown(preset, true);
}

// Lets edit_groups do the work by presenting the flat list as a single group, then puts the result
// back. Only rename and delete are let through.
Result edit(Session& s, const EditParams& p) {
  auto action = req_text(p.action, "action", kEdit);
  if (!action) return std::unexpected(std::move(action.error()));
  if (auto why = index_refusal(p, kEdit)) return std::unexpected(std::move(*why));
  if (*action != "rename" && *action != "delete") return std::unexpected(bad(kEdit, "tool presets support rename and delete"));
  // The list is one group with an empty name: a "group" filter that is not blank matches
  // no preset, and one of another type is refused (edit_groups).
  EditParams q = p;
  if (*action == "rename") {
    // A given name of another type is refused with the record reader's text; left out, it
    // is missing.
    if (p.name)
      if (auto why = commands::type_refusal(commands::ParamField::Kind::Text, "name", *p.name))
        return std::unexpected(bad(kEdit, *why));
    const std::string* text = p.name ? p.name->if_string() : nullptr;
    if (text == nullptr) return std::unexpected(bad(kEdit, "missing `name`"));
    auto checked = checked_name(*text, kEdit);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // edit_groups gets the name as checked_name returned it, not as the caller typed it; that is
    // why a copy of the parameters is passed on.
    q.name = json::Value(*checked);
  }
  // An action that leaves the list as it was (a rename to the name held, an empty delete
  // list) moves no revision.
  const std::vector<ToolPreset> before = list_of(s);
  // The presets are moved out, so the session's list must not be read until they are moved back
  // two lines below. That has to happen on a refusal too, or the presets would be lost: let no
  // return come in between.
  Groups<ToolPreset> one{Group<ToolPreset>{"", std::move(list_of(s))}};
  Result r = edit_groups(one, kEdit, *action, q);
  list_of(s) = std::move(one.front().items);
  if (r && list_of(s) != before) changed(s);
  return r;
}

Result reset(Session& s, const commands::NoParams&) {
  // Restoring the built-in list where it is held already changes nothing.
  std::vector<ToolPreset> fresh = builtin();
  // builtin gives a fresh list each time, so comparing contents is what tells a real reset from
  // one that has nothing to restore.
  if (list_of(s) != fresh) {
    list_of(s) = std::move(fresh);
    changed(s);
  }
  // Counted from the session's list, since fresh may have been moved from by now.
  return json::Value(json::Object{{"presets", json::Value(static_cast<std::uint64_t>(list_of(s).size()))}});
}

constexpr std::string_view kListSummary = R"({"tool":name? (Current Tool Only)} → {presets:[{name,tool}]})";
// This text only describes the rules; new_preset carries them out, so a change to a default or a
// limit has to be made in both places.
constexpr std::string_view kNewSummary =
    R"({"name":str?=tool (at most 255 characters; a taken name gets " 2", " 3"…),"tool":name ("crop" for Crop presets),"options":{…}? (opaque; "brush" defaults to the current brush for painting tools),"includeColor":bool=false})";
constexpr std::string_view kSelectSummary =
    R"({"preset":name} → {name,tool,options} (applies "brush" and "foreground"; the shell switches tool and options))";
constexpr std::string_view kEditSummary = R"({"action":"rename|delete","preset":name|[names],"name":str (rename)})";

}  // namespace

// Each row ties a parameter record to its handler through template arguments. The ids shared with
// the handlers come from the constants above, so that a refusal names the same command as its row.
std::vector<CommandSpec> specs() {
  return {
      row<ListParams, list>("tool.presets.list", "Tool Presets", kListSummary, false),
      row<NewParams, new_preset>(kNew, "New Tool Preset…", kNewSummary),
      row<SelectParams, select>(kSelect, "Select Tool Preset", kSelectSummary),
      row<EditParams, edit>(kEdit, "Edit Tool Presets", kEditSummary),
      row<commands::NoParams, reset>("tool.presets.reset", "Reset Tool Presets", "{}"),
  };
}

}  // namespace brevanto::presets::tools

// The custom shape commands: list the merged shape groups, place a preset as a shape layer
// through "shape.create", define a preset from a document path, a path object or an
// outline text, edit the groups (and rename or delete the custom shapes made by Define
// Custom Shape), and restore the built-in groups.
#include "engine/commands/preset_cmds/shapes_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/editing/paths.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/shapes_records.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets::shapes {

namespace {

using Result = std::expected<json::Value, EngineError>;
using Err = std::unexpected<EngineError>;

constexpr std::string_view kPlace = "shape.presets.place";
constexpr std::string_view kNew = "shape.presets.new";
constexpr std::string_view kEdit = "shape.presets.edit";
// As the "group" of an edit, this name still lets a rename or delete reach the stored custom
// shapes; another group name keeps them out of reach.
constexpr std::string_view kCustomGroup = "Custom Shapes";

json::Value count(std::size_t n) { return json::Value(static_cast<std::uint64_t>(n)); }

// Reports the number of subpaths per shape instead of the outline itself. A group without shapes
// is still listed, with an empty array.
Result list(Session& s, const commands::NoParams&) {
  json::Array groups;
  for (const Group<ShapePreset>& g : all_groups(s)) {
    json::Array items;
    for (const ShapePreset& p : g.items)
      items.push_back(json::Value(json::Object{{"name", json::Value(p.name)}, {"subpaths", count(p.path.subpaths.size())}}));
    groups.push_back(json::Value(json::Object{{"name", json::Value(g.name)}, {"shapes", json::Value(std::move(items))}}));
  }
  return json::Value(json::Object{{"groups", json::Value(std::move(groups))}});
}

// The outline "shape.presets.new" takes: an outline text, a path object, or a path of the
// active document (by name, or the default one).
std::expected<vector::Path, EngineError> source_path(const Session& s, const std::optional<json::Value>& given) {
  const std::string* text = given ? given->if_string() : nullptr;
  if (text != nullptr) {
    const std::string_view t = utf8::trim_white_space(*text);
    // The first non-blank character alone decides: "M 0 0 L 9 9" is parsed as an outline, while
    // "work" or "Logo" goes on to the lookup by name. Once taken for an outline, a text that fails
    // to parse is refused and is not tried as a path name.
    if (!t.empty() && (t.front() == 'M' || t.front() == 'O' || t.front() == '!')) {
      auto p = parse(*text);
      if (!p) return Err(bad(kNew, p.error()));
      return std::move(*p);
    }
  } else if (given && given->is_object()) {
    auto p = vector_cmds::parse_path(*given);
    if (!p) return Err(bad(kNew, p.error()));
    return std::move(*p);
  }
  // The document is asked for only here, so an outline text or a path object works with no
  // document open.
  const DocState* st = s.active_state();
  if (st == nullptr) return Err(bad(kNew, "no document (pass `path`)"));
  const Document& doc = *st->doc;
  // `found` points either into the document or into `layer`. `layer` is declared out here, not in
  // the branch that fills it, because the pointer must stay valid until the copy at the return.
  const vector::Path* found = nullptr;
  std::optional<vector::Path> layer;
  // "work" is reserved for the work path. Without a work path the request is refused, even if a
  // saved path has that name.
  if (text != nullptr && *text == "work") {
    found = doc.work_path ? &*doc.work_path : nullptr;
  } else if (text != nullptr) {
    for (const NamedPath& p : doc.paths)
      if (p.name == *text && found == nullptr) found = &p.path;
  } else if (doc.work_path) {
    // With no path named, the order is work path, then the path resolved for "layer", then the
    // last saved path.
    found = &*doc.work_path;
  } else if (auto l = vector_cmds::resolve_path(s, "layer")) {
    layer = std::move(*l);
    found = &*layer;
  } else if (!doc.paths.empty()) {
    found = &doc.paths.back().path;
  }
  if (found == nullptr) return Err(bad(kNew, "select a path or shape layer first"));
  return *found;
}

// Name, group and path are all settled before the groups are touched, so a refused request adds
// nothing.
Result new_preset(Session& s, const NewParams& p) {
  auto name = opt_name(p.name, "name", kNew);
  if (!name) return std::unexpected(std::move(name.error()));
  auto group = opt_name(p.group, "group", kNew);
  if (!group) return std::unexpected(std::move(group.error()));
  auto path = source_path(s, p.path);
  if (!path) return Err(std::move(path.error()));
  // all_of is true for an empty list, so a path with no subpaths is refused as well as one whose
  // subpaths have no knots. A single knot anywhere is enough to pass.
  if (std::ranges::all_of(path->subpaths, [](const vector::Subpath& sp) { return sp.knots.empty(); }))
    return Err(bad(kNew, "the path is empty"));
  Groups<ShapePreset>& groups = state_of(s).shapes;
  // The outline is fitted into a 100 by 100 box with its aspect kept, whatever its size in the
  // document; place() fits it again to the rect wanted there.
  ShapePreset preset{unique_name(groups, name->value_or("Shape")), fit(*path, {0, 0, 100, 100}, true)};
  Group<ShapePreset>& g = groups[group_index(groups, *group)];
  // Copied, not moved, because the reply below still reads the preset's name.
  g.items.push_back(preset);
  changed(s);
  return json::Value(json::Object{{"group", json::Value(g.name)}, {"name", json::Value(preset.name)}});
}

// The stored custom shapes whose name is exactly `name` (readable ones only).
std::vector<std::size_t> custom_named(const PresetState& st, const std::string& name) {
  // The indexes come out in ascending order, which the delete branch of edit() relies on. They are
  // positions in st.custom_shapes and no longer hold once an entry is erased.
  std::vector<std::size_t> out;
  if (!st.custom_shapes) return out;
  for (std::size_t i = 0; i < st.custom_shapes->size(); ++i)
    if (auto c = read_stored((*st.custom_shapes)[i]); c && c->name == name) out.push_back(i);
  return out;
}

// A request takes one of two routes: a rename or delete that only a custom shape can answer is
// done here on the stored records, and everything else goes to edit_groups.
Result edit(Session& s, const EditParams& p) {
  auto action = req_text(p.action, "action", kEdit);
  if (!action) return Err(std::move(action.error()));
  if (auto why = index_refusal(p, kEdit)) return Err(std::move(*why));
  // A "group" of another type is refused before it can count as no filter below.
  if (auto why = target_refusal(p.group, "no group", kEdit)) return Err(std::move(*why));
  PresetState& st = state_of(s);
  // "rename" and "delete" of a name no group preset has act on the custom shapes, unless
  // "group" names a group other than "Custom Shapes".
  const std::optional<std::string> filter = opt_str(p.group);
  const std::optional<std::string> name = opt_str(p.preset);
  // The group presets come first: if "Leaf" is both a group preset and a custom shape, find()
  // succeeds and the custom one is left alone. The last test also guarantees that st.custom_shapes
  // exists and has a match, so the branches below can dereference it and take front().
  const bool custom = (*action == "rename" || (*action == "delete" && p.preset && p.preset->is_string())) && name &&
                      (!filter || *filter == kCustomGroup) && !find(st.shapes, *name) &&
                      !custom_named(st, *name).empty();
  if (custom && *action == "rename") {
    auto to = req_text(p.name, "name", kEdit);
    if (!to) return Err(std::move(to.error()));
    json::Value& shape = (*st.custom_shapes)[custom_named(st, *name).front()];
    // The shape's own name again changes nothing.
    const json::Value before = shape;
    // The record keeps its own form: an object holds the name under "name", an array at position
    // 0. The second line relies on every readable record that is no object being a non-empty
    // array.
    if (json::Object* o = shape.if_object()) (*o)["name"] = json::Value(*to);
    else (*shape.if_array())[0] = json::Value(*to);
    if (shape != before) changed(s);
    return json::Value(json::Object{{"name", json::Value(*to)}});
  }
  if (custom) {
    const std::vector<std::size_t> gone = custom_named(st, *name);
    // Erased from the back so that the remaining indexes stay right: for {1, 4}, entry 4 goes
    // first, whereas erasing 1 first would shift it to 3. The test `k-- > 0` ends the unsigned
    // count at zero without wrapping.
    for (std::size_t k = gone.size(); k-- > 0;) st.custom_shapes->erase(st.custom_shapes->begin() + static_cast<std::ptrdiff_t>(gone[k]));
    changed(s);
    return json::Value(json::Object{{"deleted", count(1)}});
  }
  // An action that leaves the groups as they were moves no revision.
  const Groups<ShapePreset> before = st.shapes;
  // edit_groups works on the live groups, so the copy it is compared with has to be taken before
  // this call.
  auto r = edit_groups(st.shapes, kEdit, *action, p);
  if (r && st.shapes != before) changed(s);
  return r;
}

Result place(Session& s, const PlaceParams& p) {
  // A preset named by a value that is no text names none: refused as not found.
  if (auto why = target_refusal(p.preset, "no shape", kPlace, " (see shape.presets.list)")) return Err(std::move(*why));
  auto name = req_str(p.preset, "preset", kPlace);
  if (!name) return Err(std::move(name.error()));
  // A "group" that is no text names no group: refused rather than read as every group.
  if (p.group && !p.group->is_null() && !p.group->is_string())
    return Err(bad(kPlace, "no shape group " + json::write_compact(*p.group) + " (see shape.presets.list)"));
  // This local copy has to outlive the "shape.create" call, since `preset` refers into it and is
  // read again for the reply.
  const Groups<ShapePreset> groups = all_groups(s);
  const auto at = find(groups, *name, opt_str(p.group));
  if (!at) return Err(bad(kPlace, "no shape \"" + *name + "\" (see shape.presets.list)"));
  const DocState* st = s.active_state();
  if (st == nullptr) return Err(EngineError::no_active_document());
  // Only an explicit false turns the aspect lock off; a missing value or one of another type
  // leaves it on.
  const bool keep = !(p.keep_aspect && p.keep_aspect->if_bool() != nullptr && !*p.keep_aspect->if_bool());
  std::array<double, 4> rect{};
  // A rect that is no array of four entries counts as left out and gives the default placement.
  if (const json::Array* r = p.rect ? p.rect->if_array() : nullptr; r != nullptr && r->size() == 4) {
    for (std::size_t i = 0; i < 4; ++i)
      rect[i] = (*r)[i].if_number() != nullptr ? (*r)[i].if_number()->as_f64() : 0.0;
    // Written as a negated >= so that NaN is refused too. An entry that is no number was read as
    // 0, so such a width or height also ends here.
    if (!(std::fabs(rect[2]) >= 1.0) || !(std::fabs(rect[3]) >= 1.0)) return Err(bad(kPlace, "the shape rect is empty"));
    // A negative size means the rect was given from its far edge, and is turned round: x 100 with
    // width -40 becomes x 60 with width 40.
    for (std::size_t i = 0; i < 2; ++i)
      if (rect[i + 2] < 0) {
        rect[i] += rect[i + 2];
        rect[i + 2] = -rect[i + 2];
      }
  } else {
    // A centred square with half the shorter side: on an 800 by 600 canvas t is 300 and the rect
    // is {250, 150, 300, 300}.
    const double w = st->doc->width, h = st->doc->height, t = std::min(w, h) / 2;
    rect = {(w - t) / 2, (h - t) / 2, t, t};
  }
  const ShapePreset& preset = groups[at->first].items[at->second];
  json::Object params{{"kind", json::Value("path")},
                      {"name", json::Value(opt_str(p.name).value_or(preset.name))},
                      {"path", vector_cmds::path_json(fit(preset.path, rect, keep))}};
  // These values are handed on as they came, with no check here. One that was not given is left
  // out of the parameters, not sent as null.
  for (const auto& [key, value] : {std::pair{"fill", &p.fill}, std::pair{"stroke", &p.stroke},
                                   std::pair{"addTo", &p.add_to}, std::pair{"op", &p.op}})
    if (*value) params.emplace(key, **value);
  auto made = call(s, "shape.create", json::Value(std::move(params)));
  if (!made) return Err(std::move(made.error()));
  // The layer may carry a name of its own, so the reply also says which preset it came from.
  if (json::Object* o = made->if_object()) (*o)["preset"] = json::Value(preset.name);
  return made;
}

Result reset(Session& s, const ResetParams& p) {
  Groups<ShapePreset>& groups = state_of(s).shapes;
  // The flag is checked before the groups change. The id comes from running_id because this
  // command has no constant of its own.
  if (auto refused = flag_refusal(p.append, "append", commands::running_id(s))) return std::unexpected(std::move(*refused));
  Groups<ShapePreset> fresh = builtin();
  // Restoring the built-in set where it is held already changes nothing; appending it
  // always adds its groups.
  bool same = false;
  if (!(p.append && p.append->if_bool() != nullptr && *p.append->if_bool())) {
    // The comparison has to come before the move, which empties `fresh`.
    same = groups == fresh;
    groups = std::move(fresh);
  } else {
    // Only the groups present before the append count as taken. The name test calls begin() afresh
    // each time, since push_back may move the vector's storage.
    const std::size_t existing = groups.size();
    for (Group<ShapePreset>& g : fresh) {
      g.name = free_name(g.name, 1, [&](const std::string& n) {
        return std::any_of(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(existing),
                           [&](const auto& e) { return e.name == n; });
      });
      groups.push_back(std::move(g));
    }
  }
  if (!same) changed(s);
  return json::Value(json::Object{{"groups", count(groups.size())}});
}

constexpr std::string_view kListSummary = "{} → {groups:[{name,shapes:[{name,subpaths}]}]}";
constexpr std::string_view kPlaceSummary =
    R"({"preset":name,"group":name?,"rect":[x,y,w,h]? (default: centred, half the canvas),"keepAspect":bool=true,"fill":…?=foreground,"stroke":…?,"name":str?,"addTo":layerId?,"op":"combine|subtract|intersect|exclude"?} → shape.info (Custom Shape tool / Shapes panel; fill and stroke as in shape.create))";
constexpr std::string_view kNewSummary =
    R"({"name":str="Shape","group":name?,"path":{…path}|"M x y L …" (preset path language)|"work"|saved path name? (default: work path, active shape layer or vector mask)})";
constexpr std::string_view kEditSummary = kGroupEditSummary;
constexpr std::string_view kResetSummary = R"({"append":bool=false})";

}  // namespace

// Only listing is kept out of recordings, and only placing needs a document. Defining a preset
// stays enabled without one because its outline can be given in the parameters.
std::vector<CommandSpec> specs() {
  return {
      row<commands::NoParams, list>("shape.presets.list", "Shape Presets", kListSummary, false),
      row<PlaceParams, place>(kPlace, "Place Custom Shape", kPlaceSummary, true, color_cmds::has_doc),
      row<NewParams, new_preset>(kNew, "New Shape Preset", kNewSummary),
      row<EditParams, edit>(kEdit, "Edit Shape Presets", kEditSummary),
      row<ResetParams, reset>("shape.presets.reset", "Restore Default Shapes", kResetSummary),
  };
}

}  // namespace brevanto::presets::shapes

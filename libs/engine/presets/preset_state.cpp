/*
 * Turns a session's preset collections into JSON and back, and reads the arguments of the preset
 * commands. A load parses the whole value into a Persisted first and changes the collections after
 * that has succeeded, so one bad member leaves them all as they were. A value that can't be parsed
 * is kept and written back unchanged until the session's preset_revision moves, which is why an
 * edit has to be followed by changed. The argument readers share opt_str's view that a blank text
 * is missing, and report failures as EngineError under the calling command's id.
 */
#include "engine/presets/preset_state.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/name_bound.hpp"
#include "base/utf8.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/presets/swatches.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets {

namespace {

using gradients::GradientPreset;
// The error is plain text, since the reading of stored presets has no command id to attach; the
// argument readers further down use EngineError instead.
template <class T>
using Read = std::expected<T, std::string>;

// The order is part of the format: an index here is both the element's place in the array form and
// the case number in read_member, so "pattern_groups" is element 4 and case 4. A new key needs its
// own case, or it falls into the default and is read as swatches; the "expected 10 elements"
// message needs the new count too.
constexpr std::array<std::string_view, 10> kKeys = {"gradients",    "gradient",     "styles",        "shapes",
                                                    "pattern_groups", "tool_presets", "documents",   "custom_shapes",
                                                    "layer_defaults", "swatches"};

Read<std::string> text_item(const json::Value& v) {
  if (const std::string* s = v.if_string()) return *s;
  return std::unexpected(std::string("invalid type: a pattern id is not a string"));
}

// A list of groups: each an object {"name", "items"} (both required, other members
// ignored) or an array [name, items]; each item read by `item`.
template <class T, class Item>
Read<Groups<T>> read_groups(const json::Value& v, std::string_view key, Item item) {
  const json::Array* list = v.if_array();
  if (list == nullptr) return std::unexpected("`" + std::string(key) + "`: invalid type: not an array of groups");
  Groups<T> out;
  for (std::size_t g = 0; g < list->size(); ++g) {
    const json::Value& e = (*list)[g];
    // Prefix for the errors of this group, counted from 0: a fault in the second group of styles
    // begins with "`styles` group 1: ".
    const std::string where = "`" + std::string(key) + "` group " + std::to_string(g) + ": ";
    const json::Value *name = nullptr, *items = nullptr;
    if (e.is_object()) {
      name = e.find("name");
      items = e.find("items");
      if (name == nullptr) return std::unexpected(where + "missing field `name`");
      if (items == nullptr) return std::unexpected(where + "missing field `items`");
    } else if (const json::Array* pair = e.if_array(); pair != nullptr && pair->size() == 2) {
      // Reached with exactly two elements, so both accesses are in range; a longer or shorter
      // array gets the refusal below.
      name = &(*pair)[0];
      items = &(*pair)[1];
    } else {
      return std::unexpected(where + "a group is {\"name\", \"items\"} or [name, items]");
    }
    const std::string* n = name->if_string();
    const json::Array* a = items->if_array();
    if (n == nullptr) return std::unexpected(where + "invalid type: `name` is not a string");
    if (a == nullptr) return std::unexpected(where + "invalid type: `items` is not an array");
    Group<T> group{*n, {}};
    // The first item that fails ends the whole read, so a caller gets the full list or an error,
    // not a shortened list. An empty items array is valid and gives an empty group.
    for (const json::Value& it : *a) {
      auto read = item(it);
      if (!read) return std::unexpected(where + read.error());
      group.items.push_back(std::move(*read));
    }
    out.push_back(std::move(group));
  }
  return out;
}

// Member `index` of the table (key kKeys[index]) read into the record.
std::optional<std::string> read_member(Persisted& p, std::size_t index, const json::Value& v) {
  // Moves a good result into its slot and leaves the slot alone on error. Assigning engages the
  // optional even for an empty list, which is how [] (replace with nothing) stays distinct from an
  // absent member (leave as it is).
  auto take = [](auto& slot, auto read) -> std::optional<std::string> {
    if (!read) return read.error();
    slot = std::move(*read);
    return std::nullopt;
  };
  const std::string_view key = kKeys[index];
  switch (index) {
    case 0: return take(p.gradients, read_groups<GradientPreset>(v, key, gradients::read_stored));
    case 1: {
      auto g = gradients::read_stored(v);
      // The key is added by hand because this case bypasses read_groups, which puts it in front of
      // its own errors.
      if (!g) return "`gradient`: " + g.error();
      p.gradient = std::move(*g);
      return std::nullopt;
    }
    case 2: return take(p.styles, read_groups<styles::StylePreset>(v, key, styles::read_stored));
    case 3: return take(p.shapes, read_groups<shapes::ShapePreset>(v, key, shapes::read_stored));
    case 4: return take(p.pattern_groups, read_groups<std::string>(v, key, text_item));
    // Tool presets and documents are kept as raw JSON and not checked here, so their contents
    // can't make Persisted::read fail. load_presets_json hands them to their own readers later.
    case 5: p.tool_presets = v; return std::nullopt;
    case 6: p.documents = v; return std::nullopt;
    case 7:
      if (const json::Array* a = v.if_array()) {
        p.custom_shapes = *a;
        return std::nullopt;
      }
      return std::string("`custom_shapes`: invalid type: not an array");
    case 8:
      if (const json::Object* o = v.if_object()) {
        p.layer_defaults = *o;
        return std::nullopt;
      }
      return std::string("`layer_defaults`: invalid type: not an object");
    default: return take(p.swatches, read_groups<swatches::Swatch>(v, key, swatches::read_swatch));
  }
}

// The counterpart of read_groups. It writes the object form whichever form was read: ["Warm",[]]
// comes back as {"items":[],"name":"Warm"}.
template <class T, class Write>
json::Value groups_json(const Groups<T>& groups, Write write) {
  json::Array out;
  for (const Group<T>& g : groups) {
    json::Array items;
    for (const T& it : g.items) items.push_back(write(it));
    // Emplaced rather than listed in braces: the elements of a braced list are const, so
    // the group's items would be copied whole into the object.
    json::Object group;
    group.emplace("items", json::Value(std::move(items)));
    group.emplace("name", json::Value(g.name));
    out.push_back(json::Value(std::move(group)));
  }
  return json::Value(std::move(out));
}

// Keeps unset apart from empty: nullopt becomes null, an empty list becomes []. On reading, null
// is skipped, so it doesn't overwrite anything.
template <class T>
json::Value held(const std::optional<Groups<T>>& groups) {
  if (!groups) return json::Value();
  return groups_json(*groups, [](const T& v) { return json::Value(v); });
}

}  // namespace

// Accepts an object with any subset of the keys, or an array with one element for each key in
// table order. Null counts as absent in both forms. Unknown object members are passed over here;
// load_presets_json collects them.
std::expected<Persisted, std::string> Persisted::read(const json::Value& v) {
  Persisted p;
  if (v.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const json::Value* m = v.find(kKeys[i]);
      if (m == nullptr || m->is_null()) continue;
      if (auto err = read_member(p, i, *m)) return std::unexpected(std::move(*err));
    }
    return p;
  }
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::unexpected(std::string("invalid type: the presets are an object or an array"));
  // The array form has no keys to go by, so its length must match exactly: nine elements are
  // refused, and a member with no value has to be given as null.
  if (a->size() != kKeys.size())
    return std::unexpected("invalid length " + std::to_string(a->size()) + ", expected 10 elements");
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (!(*a)[i].is_null())
      if (auto err = read_member(p, i, (*a)[i])) return std::unexpected(std::move(*err));
  return p;
}

// Creates the state on first use, so the reference is valid for a session that had none. state_if
// is the variant for a const session; it creates nothing and its result has to be tested for null.
PresetState& state_of(Session& s) {
  if (!s.presets) s.presets.emplace();
  return *s.presets;
}

const PresetState* state_if(const Session& s) { return s.presets.get(); }

json::Value to_json(const Session& s) {
  // A const session without a state is written as a freshly constructed one, which spares creating
  // a state just to read it.
  static const PresetState kDefaults;
  const PresetState& st = s.presets ? *s.presets : kDefaults;
  // While no revision has passed since the failed load, the kept value goes out as it came in.
  // With both revisions at 5 it is returned whole; once an edit makes preset_revision 6, the
  // collections below are written instead.
  if (st.unread && st.unread_revision == s.preset_revision) return *st.unread;
  // Starting from the unknown members preserves them across a load and a save; the known keys are
  // assigned afterwards and would win over an equal key.
  json::Object o = st.unknown_members;
  o["gradients"] = groups_json(st.gradients, gradients::stored);
  o["gradient"] = gradients::stored(st.gradient);
  o["styles"] = groups_json(st.styles, styles::stored);
  o["shapes"] = groups_json(st.shapes, [](const shapes::ShapePreset& p) { return shapes::stored(p); });
  o["pattern_groups"] = held(st.pattern_groups);
  json::Array tools;
  for (const tools::ToolPreset& t : st.tool_presets) tools.push_back(tools::stored(t));
  o["tool_presets"] = json::Value(std::move(tools));
  // Document presets live on the session itself, not in PresetState, so they are fetched from
  // there, with an empty array when there are none.
  o["documents"] = s.document_presets ? document_preset_cmds::to_json(*s.document_presets) : json::Value(json::Array{});
  o["custom_shapes"] = st.custom_shapes ? json::Value(*st.custom_shapes) : json::Value();
  o["layer_defaults"] = json::Value(st.layer_defaults);
  o["swatches"] = groups_json(st.swatches, [](const swatches::Swatch& w) { return swatches::stored(w); });
  return json::Value(std::move(o));
}

void load_presets_json(Session& s, const json::Value& value) {
  auto read = Persisted::read(value);
  PresetState& st = state_of(s);
  if (!read) {
    st.unread = value;
    // Ties the kept value to the present revision. The collections and the revision itself are
    // left untouched on this path.
    st.unread_revision = s.preset_revision;
    return;
  }
  // The stored form before, so that a value that brings nothing new (the file written
  // from these very collections, read back) moves no revision.
  const json::Value before = to_json(s);
  // Must come after the snapshot and before the comparison at the end: with the kept value still
  // in place, to_json would return it both times and the change would go unnoticed.
  st.unread.reset();
  // Replaced rather than merged, so unknown members of an earlier load don't linger. The array
  // form has no keys and leaves this empty.
  st.unknown_members.clear();
  if (const json::Object* o = value.if_object())
    for (const auto& [key, member] : *o)
      if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) st.unknown_members.emplace(key, member);
  // From here on, just the members that were given replace anything: {"styles":[]} empties the
  // styles and leaves the gradients alone.
  if (read->gradients) st.gradients = std::move(*read->gradients);
  if (read->gradient) st.gradient = std::move(*read->gradient);
  if (read->styles) st.styles = std::move(*read->styles);
  if (read->shapes) st.shapes = std::move(*read->shapes);
  // The optional itself is moved, not its content, because the state keeps this field optional
  // too; custom_shapes below is the same.
  if (read->pattern_groups) st.pattern_groups = std::move(read->pattern_groups);
  if (read->tool_presets) st.tool_presets = tools::read_list(*read->tool_presets);
  if (read->documents) document_preset_cmds::load(s, *read->documents);
  if (read->custom_shapes) st.custom_shapes = std::move(read->custom_shapes);
  if (read->layer_defaults) st.layer_defaults = std::move(*read->layer_defaults);
  if (read->swatches) {
    // Has to run before the move, while the list still holds the swatches that are about to be
    // stored.
    swatches::cap_library(*read->swatches);
    st.swatches = std::move(*read->swatches);
  }
  if (to_json(s) != before) ++s.preset_revision;
}

// To be called after an edit to the collections. Besides signalling the change through both
// counters, the new preset_revision ends the hold of a kept unreadable value, so that the next
// to_json writes the edited collections.
void changed(Session& s) {
  ++s.preset_revision;
  ++s.prefs_revision;
}

// ---- Groups ---------------------------------------------------------------------------------

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// Gives the trimmed text, or nullopt for absent, blank and non-text values alike: "  Warm " gives
// "Warm", while "   " and 5 give nothing. A caller that wants to refuse a wrong type must check it
// before calling this.
std::optional<std::string> opt_str(const std::optional<json::Value>& value) {
  const std::string* t = value ? value->if_string() : nullptr;
  const std::string_view trimmed = t != nullptr ? utf8::trim_white_space(*t) : std::string_view();
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::expected<std::string, EngineError> req_str(const std::optional<json::Value>& value, std::string_view key,
                                                std::string_view id) {
  if (auto t = opt_str(value)) return std::move(*t);
  return std::unexpected(bad(id, "missing `" + std::string(key) + "`"));
}

// The type is checked first because opt_str would pass a number off as missing. The length check
// comes last and so applies to the trimmed name, not to surrounding blanks.
std::expected<std::optional<std::string>, EngineError> opt_name(const std::optional<json::Value>& value,
                                                                std::string_view key, std::string_view id) {
  if (value)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Text, key, *value))
      return std::unexpected(bad(id, *why));
  std::optional<std::string> name = opt_str(value);
  if (name)
    if (auto too_long = long_name_error(key, *name)) return std::unexpected(bad(id, *too_long));
  return name;
}

std::expected<std::string, EngineError> req_name(const std::optional<json::Value>& value, std::string_view key,
                                                 std::string_view id) {
  auto name = opt_name(value, key, id);
  if (!name) return std::unexpected(std::move(name.error()));
  // Two layers are told apart: the expected carries a refusal, handled above, and an empty
  // optional inside it means that no name was given, which is an error just in this variant.
  if (!*name) return std::unexpected(bad(id, "missing `" + std::string(key) + "`"));
  return std::move(**name);
}

// Like req_name in refusing a wrong type, but without the bound on the length.
std::expected<std::string, EngineError> req_text(const std::optional<json::Value>& value, std::string_view key,
                                                 std::string_view id) {
  if (value)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Text, key, *value))
      return std::unexpected(bad(id, *why));
  return req_str(value, key, id);
}

// Builds the "not found" answer for a target that could not name anything: with not_found "no
// preset" and the value 7 it reads "no preset 7", then the suffix. Absent, null and text values
// pass, even a blank text, which is left for req_str to call missing.
std::optional<EngineError> target_refusal(const std::optional<json::Value>& value, std::string_view not_found,
                                          std::string_view id, std::string_view suffix) {
  if (!value || value->is_null() || value->is_string()) return std::nullopt;
  return bad(id, std::string(not_found) + " " + json::write_compact(*value) + std::string(suffix));
}

std::expected<std::string, EngineError> req_target(const std::optional<json::Value>& value, std::string_view key,
                                                   std::string_view not_found, std::string_view id) {
  if (auto why = target_refusal(value, not_found, id)) return std::unexpected(std::move(*why));
  return req_str(value, key, id);
}

std::optional<EngineError> flag_refusal(const std::optional<json::Value>& value, std::string_view key, std::string_view id) {
  if (!value) return std::nullopt;
  auto why = commands::type_refusal(commands::ParamField::Kind::Bool, key, *value);
  if (!why) return std::nullopt;
  return bad(id, *why);
}

namespace groups_detail {

// A list is taken entry by entry as written, with blanks and duplicates kept, and an empty list
// gives no names. A lone name goes through req_target, so it is trimmed and must not be blank.
std::expected<std::vector<std::string>, EngineError> delete_names(const EditParams& p, std::string_view id,
                                                                  std::string_view not_found) {
  if (const json::Array* a = p.preset ? p.preset->if_array() : nullptr) {
    // An entry that is no text names nothing: the whole list is refused, naming it, before
    // anything is deleted.
    std::vector<std::string> names;
    for (const json::Value& e : *a) {
      const std::string* t = e.if_string();
      if (t == nullptr) return std::unexpected(bad(id, std::string(not_found) + " " + json::write_compact(e)));
      names.push_back(*t);
    }
    return names;
  }
  auto one = req_target(p.preset, "preset", not_found, id);
  if (!one) return std::unexpected(std::move(one.error()));
  return std::vector<std::string>{std::move(*one)};
}

// Absent, non-number, negative and fractional values all give nullopt, so the result alone can't
// tell a missing index from a wrong one; index_refusal makes that distinction.
std::optional<std::uint64_t> index_of(const EditParams& p) {
  const json::Number* n = p.index ? p.index->if_number() : nullptr;
  return n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
}

}  // namespace groups_detail

std::optional<EngineError> index_refusal(const EditParams& p, std::string_view id) {
  if (!p.index) return std::nullopt;
  auto why = commands::type_refusal(commands::ParamField::Kind::U64, "index", *p.index);
  if (!why) return std::nullopt;
  return EngineError::invalid_params(id, std::move(*why));
}

}  // namespace brevanto::presets

/*
 * Serves two preset commands over the session's brush presets, custom shapes and patterns: one
 * lists, renames, deletes and moves entries, the other writes brushes and shapes to a JSON preset
 * file and reads one back. Parameters are judged before an entry is changed, and a refusal carries
 * the id of the command that gave it. The manager reaches the three lists through one adapter,
 * which copies the brushes or shapes before an edit so that the change can be judged afterwards.
 * Patterns take no part in the exchange. The rows built at the end tie each id to its handler and
 * parameter record.
 */
#include "engine/commands/preset_cmds/exchange_cmds.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/fields.hpp"
#include "base/record.hpp"
#include "base/utf8.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using Err = std::unexpected<EngineError>;

constexpr std::string_view kManager = "edit.presets.presetManager";
constexpr std::string_view kExchange = "edit.presets.exportImportPresets";
// The order here is the order in which a listing without a kind adds its lists. Target tests the
// first two by text and takes anything else for patterns, so a kind added here alone would show
// the patterns under its name.
constexpr std::string_view kKinds[] = {"brushes", "customShapes", "patterns"};
// The folder path of an imported brush preset is cut to this many levels, keeping the first ones.
constexpr std::size_t kMaxFolderDepth = 32;
// The rows keep a view of their menu path: it lives as long as the program.
constexpr std::array<std::string_view, 2> kMenu{"Edit", "Presets"};

Err bad(std::string_view id, std::string message) { return Err(EngineError::invalid_params(id, std::move(message))); }
const std::string* text(const std::optional<json::Value>& v) { return v ? v->if_string() : nullptr; }
// A missing value and one that is no number both give nothing, so a caller can tell them from
// position 0.
std::optional<std::uint64_t> position(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr ? n->as_u64() : std::nullopt;
}

// A stored custom shape's name: "name" of the object form, the first element of the array
// form, else the empty text.
std::string shape_name(const json::Value& v) {
  constexpr std::string_view kName = "name";
  const json::Value* n = v.is_object() ? v.find(kName) : nullptr;
  if (const json::Array* a = v.if_array(); a != nullptr && !a->empty()) n = &a->front();
  // A shape without a readable name still has its place in the list: it can be picked by index,
  // while a search by name meets it only under the empty text.
  return n != nullptr && n->if_string() != nullptr ? *n->if_string() : std::string();
}
// The list is optional in the state and made on first use, so even asking for its size turns an
// absent list into an empty one. A caller that changes it has to announce the change itself.
json::Array& custom_shapes(Session& s) {
  PresetState& st = presets::state_of(s);
  if (!st.custom_shapes) st.custom_shapes.emplace();
  return *st.custom_shapes;
}

// The three lists seen through one interface: their length, names and the edits.
struct Target {
  // The session is held by reference and the kind as a view, so a Target must not outlive either;
  // it is meant for the length of one call.
  Session& s;
  std::string_view kind;
  std::size_t size() const {
    if (kind == "brushes") return brush_state(s).brush_presets.size();
    if (kind == "customShapes") return custom_shapes(s).size();
    return pattern_library(s).patterns.size();
  }
  // There is no bounds check here: callers keep i below size().
  std::string name(std::size_t i) const {
    if (kind == "brushes") return brush_state(s).brush_presets[i].name;
    if (kind == "customShapes") return shape_name(custom_shapes(s)[i]);
    return pattern_library(s).patterns[i].name;
  }
  // The callback gets the list itself, and the element type differs by kind, so callers pass a
  // generic lambda that compiles for all three.
  template <class F>
  void edit(F&& f) {
    // A rename to the name held or a move to the place held changes nothing.
    if (kind == "brushes") {
      // A full copy is needed because f works in place: after a rename, an erase or a move the old
      // contents could not be recovered for the comparison.
      const std::vector<brush::BrushPreset> before = brush_state(s).brush_presets;
      f(brush_state(s).brush_presets);
      brush_presets_changed(s, before);
    } else if (kind == "customShapes") {
      const json::Array before = custom_shapes(s);
      f(custom_shapes(s));
      if (custom_shapes(s) != before) presets::changed(s);
    } else {
      f(pattern_library(s).patterns);
    }
  }
};

// The target counts positions after the removal. Moving item 0 of A, B, C to 2 leaves B, C,
// inserts at min(2, 2) and gives B, C, A; a larger target ends there too. The index from must be
// valid.
template <class T>
void move_item(std::vector<T>& list, std::size_t from, std::size_t to) {
  T item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(to, list.size())), std::move(item));
}

// The kind must be one of kKinds, since the optional is read without a test; manage checks the
// text before it calls this.
json::Value names_of(Session& s, std::string_view kind) {
  json::Array out;
  std::optional<std::vector<std::string>> names = preset_names(s, kind);
  for (std::string& n : *names) out.emplace_back(std::move(n));
  return json::Value(std::move(out));
}

// The order of judgement is fixed: types of the keys, kind, entry, action. An unknown action is
// therefore reported only once the kind and the entry have been found.
Result manage(Session& s, const PresetManagerParams& p) {
  // Every key is judged whatever the action and whichever key names the preset: a value of
  // another type is refused, never passed over for the name, the default action or the list.
  using Kind = commands::ParamField::Kind;
  struct Typed {
    std::string_view key;
    const std::optional<json::Value>& value;
    Kind kind;
  };
  for (const Typed& t : {Typed{"action", p.action, Kind::Text}, Typed{"kind", p.kind, Kind::Text},
                         Typed{"index", p.index, Kind::U64}, Typed{"name", p.name, Kind::Text},
                         Typed{"newName", p.new_name, Kind::Text}, Typed{"to", p.to, Kind::U64}})
    if (t.value)
      if (auto why = commands::type_refusal(t.kind, t.key, *t.value)) return bad(kManager, *why);
  const std::string* action = text(p.action);
  const std::string* kind = text(p.kind);
  const auto known = [](const std::string& k) { return std::ranges::find(kKinds, k) != std::end(kKinds); };
  // No action means a listing. Without a kind the answer has one key for each list, with a kind
  // just that one.
  if (action == nullptr || *action == "list") {
    json::Object out;
    if (kind != nullptr && !known(*kind)) return bad(kManager, "unknown preset kind `" + *kind + "`");
    for (std::string_view k : kKinds)
      if (kind == nullptr || *kind == k) out.emplace(std::string(k), names_of(s, k));
    return json::Value(std::move(out));
  }
  if (kind == nullptr) return bad(kManager, "missing `kind`");
  if (!known(*kind)) return bad(kManager, "unknown preset kind `" + *kind + "` (brushes|customShapes|patterns)");
  Target t{s, *kind};
  std::size_t at = 0;
  // The index wins where both are given. A name picks the first equal entry, so a later duplicate
  // can be reached by index only.
  if (const auto i = position(p.index)) {
    if (*i >= t.size()) return bad(kManager, "no preset " + std::to_string(*i));
    // The value is below size() at this point, so the narrowing loses nothing.
    at = static_cast<std::size_t>(*i);
  } else if (const std::string* name = text(p.name)) {
    while (at < t.size() && t.name(at) != *name) ++at;
    if (at == t.size()) return bad(kManager, "no preset named `" + *name + "`");
  } else {
    return bad(kManager, "give `index` or `name`");
  }
  if (*action == "rename") {
    const std::string* typed = text(p.new_name);
    // Trimming comes before the empty test, so a name of nothing but white space is refused like a
    // missing one.
    const std::string trimmed(typed != nullptr ? utf8::trim_white_space(*typed) : std::string_view());
    if (trimmed.empty()) return bad(kManager, "missing `newName`");
    // Custom shapes are raw JSON and keep the name in one of the two places that shape_name reads;
    // brushes and patterns have a name field. An empty array has no place for a name and stays as
    // it is.
    t.edit([&]<class T>(std::vector<T>& list) {
      if constexpr (std::is_same_v<T, json::Value>) {
        if (json::Array* a = list[at].if_array(); a != nullptr && !a->empty())
          a->front() = json::Value(trimmed);
        else if (json::Object* o = list[at].if_object())
          o->insert_or_assign("name", json::Value(trimmed));
      } else if (list[at].name != trimmed) {
        // Only a new name takes a brush preset's built-in flag.
        list[at].name = trimmed;
        // The test is made at compile time because patterns pass through this branch too.
        if constexpr (std::is_same_v<T, brush::BrushPreset>) list[at].builtin = false;
      }
    });
  } else if (*action == "delete") {
    t.edit([&](auto& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(at)); });
  } else if (*action == "move") {
    const auto to = position(p.to);
    if (!to) return bad(kManager, "missing `to`");
    // The limit keeps a huge target from wrapping to a small position where size_t is narrower
    // than 64 bits; move_item then brings it down to the end of the list.
    t.edit([&](auto& list) { move_item(list, at, static_cast<std::size_t>(std::min<std::uint64_t>(*to, SIZE_MAX))); });
  } else {
    return bad(kManager, "unknown action `" + *action + "` (list|rename|delete|move)");
  }
  return json::Value(json::Object{{*kind, names_of(s, *kind)}});
}

// ---- The preset file ------------------------------------------------------------------------

struct CustomShape {
  // The path stays plain JSON in this record; import_presets hands it to read_stored, which
  // decides whether it is a shape.
  std::string name;
  json::Value path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("name", self.name);
    v("path", self.path);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<CustomShape> deserialize(const json::Value& v, const record::ReadOptions& o) {
    return record::read_fields<CustomShape>(v, "CustomShape", o);
  }
};

// This is the reading side only. export_presets builds the same keys by hand, so a key renamed in
// one place has to be renamed in the other.
struct PresetFile {
  std::string format;
  std::uint32_t version = 0;
  std::vector<brush::BrushPreset> brushes;
  std::vector<CustomShape> custom_shapes;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("format", self.format);
    v.opt("version", self.version);
    v.opt("brushes", self.brushes);
    v.opt("customShapes", self.custom_shapes);
  }
};

struct Kinds {
  bool brushes = true, shapes = true;
};
// A missing value, or one that is no array, selects both kinds. An array selects just what it
// names, so an empty one selects neither.
Kinds kinds_of(const std::optional<json::Value>& v) {
  const json::Array* a = v ? v->if_array() : nullptr;
  if (a == nullptr) return {};
  const auto has = [&](std::string_view k) { return std::ranges::find(*a, json::Value(k)) != a->end(); };
  return {has("brushes"), has("customShapes")};
}
json::Value count(std::size_t n) { return json::Value(static_cast<std::uint64_t>(n)); }

Result export_presets(Session& s, const ExchangeParams& p, Kinds k) {
  // Only the JSON value true includes the built-ins; a 1 or the text "true" leaves them out.
  const bool builtins = p.include_builtins && *p.include_builtins == json::Value(true);
  std::vector<brush::BrushPreset> brushes;
  if (k.brushes)
    for (const brush::BrushPreset& b : brush_state(s).brush_presets) {
      if (b.builtin && !builtins) continue;
      // The tips are loaded for the copy in the export list, not for the session's own entry. One
      // preset whose tips fail to load ends the whole export.
      brushes.push_back(b);
      if (auto loaded = brush_cmds::load_brush_tips(s, brushes.back().brush); !loaded)
        return bad(kExchange, "brush preset `" + b.name + "`: " + loaded.error());
    }
  // This runs for an empty selection as well, so the file has its brushes key even when only
  // shapes were asked for.
  auto written = brush::store_preset_list(brushes);
  if (!written) return bad(kExchange, "brush presets: " + written.error().message());
  json::Array shapes;
  // Each shape is read and stored anew, which brings both stored forms to the one that stored()
  // writes. An entry that cannot be read is left out and not counted.
  if (k.shapes)
    for (const json::Value& v : custom_shapes(s))
      if (auto shape = presets::shapes::read_stored(v)) shapes.push_back(presets::shapes::stored(*shape));
  // The count is taken here because the array is moved into the file value next.
  const std::size_t n_shapes = shapes.size();
  json::Value file(json::Object{{"format", json::Value("brevanto-presets")},
                                {"version", json::Value(1)},
                                {"brushes", std::move(*written)},
                                {"customShapes", json::Value(std::move(shapes))}});
  return json::Value(json::Object{{"data", std::move(file)}, {"brushes", count(brushes.size())}, {"customShapes", count(n_shapes)}});
}

Result import_presets(Session& s, const ExchangeParams& p, Kinds k) {
  if (!p.data) return bad(kExchange, "missing `data` (an exported preset file)");
  // Declared outside the branch because value may point at it until the fields have been read.
  json::Value parsed;
  const json::Value* value = &*p.data;
  if (const std::string* t = p.data->if_string()) {
    auto r = json::parse(*t);
    if (!r) return bad(kExchange, "not a preset file: " + r.error().message());
    parsed = std::move(*r);
    value = &parsed;
  }
  // The whole file is read before the chosen kinds matter, so a malformed brush entry also refuses
  // an import of shapes only.
  auto file = record::read_fields<PresetFile>(*value, "PresetFile", {});
  if (!file) return bad(kExchange, "not a preset file: " + file.error().message());
  if (file->format != "brevanto-presets") return bad(kExchange, "not a preset file (format `" + file->format + "`)");
  std::vector<presets::shapes::ShapePreset> shapes;
  if (k.shapes)
    for (const CustomShape& c : file->custom_shapes) {
      // The shapes are gathered in a list of their own, so a refusal at a later one leaves the
      // session's list untouched.
      auto shape = presets::shapes::read_stored(json::Value(json::Object{{"name", json::Value(c.name)}, {"path", c.path}}));
      if (!shape) return bad(kExchange, "not a preset file: custom shape `" + c.name + "`: " + shape.error());
      shapes.push_back(std::move(*shape));
    }
  // Every check is done: the changes.
  std::size_t brushes = 0;
  if (k.brushes && !file->brushes.empty()) {
    std::vector<brush::BrushPreset>& list = brush_state(s).brush_presets;
    // Presets that replace equal ones of their names bring nothing new.
    const std::vector<brush::BrushPreset> before = list;
    for (brush::BrushPreset& b : file->brushes) {
      // Blank folder names go before the depth is measured, so they use up no level: 40 names with
      // 10 blank ones leave 30, and nothing is cut.
      std::erase_if(b.folder, [](const std::string& f) { return utf8::trim_white_space(f).empty(); });
      if (b.folder.size() > kMaxFolderDepth) b.folder.resize(kMaxFolderDepth);
      // The search covers entries appended by earlier rounds, so of two file entries with one name
      // the later replaces the earlier; both are counted.
      const auto same = std::ranges::find(list, b.name, &brush::BrushPreset::name);
      if (same != list.end())
        *same = std::move(b);
      else
        list.push_back(std::move(b));
      ++brushes;
    }
    brush_presets_changed(s, before);
  }
  if (!shapes.empty()) {
    json::Array& list = custom_shapes(s);
    // Shapes that replace equal ones of their names bring nothing new.
    const json::Array before = list;
    for (const presets::shapes::ShapePreset& shape : shapes) {
      // Names are compared through shape_name, so an entry held in array form is matched as well
      // and then replaced by the form stored() gives.
      const auto same = std::ranges::find_if(list, [&](const json::Value& v) { return shape_name(v) == shape.name; });
      if (same != list.end())
        *same = presets::shapes::stored(shape);
      else
        list.push_back(presets::shapes::stored(shape));
    }
    if (list != before) presets::changed(s);
  }
  // The counts tell how many entries were taken from the file, replaced and appended alike, even
  // where nothing differed.
  return json::Value(json::Object{{"brushes", count(brushes)}, {"customShapes", count(shapes.size())}});
}

Result exchange(Session& s, const ExchangeParams& p) {
  // A preset file is its text or its object; a value of another type is none, whatever the
  // action.
  if (p.data && !p.data->is_null() && p.data->if_string() == nullptr && !p.data->is_object())
    return bad(kExchange,
               "not a preset file: " + record::invalid_type(*p.data, "a string or a map").msg);
  // An action left out means export.
  const std::string* action = text(p.action);
  if (action != nullptr && *action != "export" && *action != "import")
    return bad(kExchange, "unknown action `" + *action + "` (export|import)");
  const Kinds k = kinds_of(p.kinds);
  return action != nullptr && *action == "import" ? import_presets(s, p, k) : export_presets(s, p, k);
}

}  // namespace

// The session is not const because looking at the custom shapes may create their list.
std::optional<std::vector<std::string>> preset_names(Session& s, std::string_view kind) {
  if (std::ranges::find(kKinds, kind) == std::end(kKinds)) return std::nullopt;
  const Target t{s, kind};
  std::vector<std::string> out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) out.push_back(t.name(i));
  return out;
}

std::vector<CommandSpec> preset_rows() {
  // The handler is a template argument that the call arguments cannot supply, which is why the
  // rows below spell out operator() with its types.
  const auto row = [&]<class P, Result (*Fn)(Session&, const P&)>(std::string_view id, std::string_view label,
                                                                  std::string_view summary) {
    return commands::with_summary(
        commands::command<P, Fn>(id, label, kMenu, brush_cmds::always, std::nullopt, false, kNoJobConflict), summary);
  };
  return {
      row.operator()<PresetManagerParams, manage>(
          kManager, "Preset Manager…",
          R"({"action":"list|rename|delete|move","kind":"brushes|customShapes|patterns","index":n?,"name":str?,"newName":str?,"to":n?} → {kind:[names]})"),
      row.operator()<ExchangeParams, exchange>(
          kExchange, "Export/Import Presets…",
          R"({"action":"export|import","kinds":["brushes","customShapes"]?,"data":json (import),"includeBuiltins":bool=false} → {data?,brushes,customShapes})"),
  };
}

}  // namespace brevanto::edit_menu_cmds

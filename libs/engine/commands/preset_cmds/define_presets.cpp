// Edit › Define Brush Preset and Define Custom Shape: what the user has drawn becomes a
// preset. The brush is made by "brush.defineFromSelection" under a default name; the custom
// shape is a path of the active document kept with the preset collections.
#include <algorithm>
#include <array>
#include <string>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/preset_cmds/define_presets.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

// Turns what the user has drawn into presets. The brush command settles on a name and hands the
// work to "brush.defineFromSelection"; the shape command finds a path with current_path and stores
// it in the session's custom shapes. can_define_brush and can_define_shape decide whether the
// commands are enabled, each asking the same source its command uses later. current_path and
// can_define_shape are also open to other code through the header.
constexpr std::string_view kBrushId = "edit.defineBrushPreset";
constexpr std::string_view kShapeId = "edit.defineCustomShape";
constexpr std::string_view kDefineFrom = "brush.defineFromSelection";
constexpr std::array<std::string_view, 1> kDefineMenu{"Edit"};

// "name": any value; only a text that is not blank after trimming names the preset.
struct BrushPresetParams {
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "text", .takes = record::json_type::string},
          self.name);
  }
};
struct CustomShapeParams {
  std::optional<json::Value> name, path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "text", .takes = record::json_type::string},
          self.name);
    // This is the name of a path inside the document, looked up by current_path; no file is
    // opened.
    v.opt(commands::Param{.key = "path", .shown = R"("work|<saved path name>")", .not_a_file = true}, self.path);
  }
};

// Missing, non-text and blank names all come back empty, which is the sign for both commands to
// make up a name.
std::string trimmed(const std::optional<json::Value>& v) {
  const std::string* t = v ? v->if_string() : nullptr;
  return t != nullptr ? std::string(utf8::trim_white_space(*t)) : std::string();
}

bool drawn(const vector::Path& p) { return !p.subpaths.empty(); }

std::optional<std::string> can_define_brush(const Session& s) {
  // Asks the command that does the work whether it could run now, so the two cannot disagree.
  // Whatever its reason, the user sees this one text.
  if (s.disabled_reason_with(kDefineFrom, json::Value())) return std::string("select pixels to define a brush from");
  return std::nullopt;
}

CommandResult define_brush_preset(Session& s, const BrushPresetParams& p) {
  std::string name = trimmed(p.name);
  if (name.empty()) {
    std::size_t sampled = 0;
    // Counts by the start of the name, so "Sampled Brush 1" and "Sampled Brush copy" both count
    // and the next default is "Sampled Brush 3".
    for (const brush::BrushPreset& b : brush_state(s).brush_presets)
      if (b.name.starts_with("Sampled Brush")) ++sampled;
    name = "Sampled Brush " + std::to_string(sampled + 1);
  }
  // execute waits for a background job the command starts and gives its result.
  return s.execute(kDefineFrom, json::Value(json::Object{{"name", json::Value(name)}}));
}

CommandResult define_custom_shape(Session& s, const CustomShapeParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A `path` that is not text counts as left out, and the default search runs.
  const std::string* chosen = p.path ? p.path->if_string() : nullptr;
  // LayerId{} only fills the argument when there is no active layer; current_path does not look it
  // up while has_active is false.
  std::optional<vector::Path> path = current_path(*st->doc, st->active_layer.has_value(),
                                                  st->active_layer.value_or(LayerId{}),
                                                  chosen != nullptr ? std::optional<std::string_view>(*chosen)
                                                                    : std::nullopt);
  if (!path) return std::unexpected(EngineError::invalid_params(kShapeId, "no such path"));
  // The list is created on first use, and only after a path was found, so a failed call does not
  // leave an empty list behind.
  json::Array& shapes = [&]() -> json::Array& {
    PresetState& ps = presets::state_of(s);
    if (!ps.custom_shapes) ps.custom_shapes.emplace();
    return *ps.custom_shapes;
  }();
  std::string name = trimmed(p.name);
  if (name.empty()) name = "Shape " + std::to_string(shapes.size() + 1);
  presets::shapes::ShapePreset preset{name, std::move(*path)};
  // Shapes are matched by name. Stored entries that cannot be read never match and stay where they
  // are.
  const auto same = std::ranges::find_if(shapes, [&](const json::Value& v) {
    auto read = presets::shapes::read_stored(v);
    return read && read->name == name;
  });
  // Defining a shape again under its name with the outline it has changes nothing.
  json::Value stored = presets::shapes::stored(preset);
  // Has to be worked out before the branch below, which moves `stored` away and may append to the
  // list, after which `same` is no longer a valid iterator.
  const bool fresh = same == shapes.end() || *same != stored;
  if (same != shapes.end())
    *same = std::move(stored);
  else
    shapes.push_back(std::move(stored));
  // The change is announced only for a new name or a different outline; the answer has the same
  // form either way.
  if (fresh) presets::changed(s);
  return json::Value(json::Object{{"name", json::Value(name)},
                                  {"count", json::Value(static_cast<std::uint64_t>(shapes.size()))}});
}

}  // namespace

std::optional<vector::Path> current_path(const Document& doc, bool has_active, LayerId active,
                                         std::optional<std::string_view> name) {
  // A given name is final: if the path it names has no subpaths, the result is nothing, not a
  // fallback to the search below. "work" always means the work path, so a saved path called "work"
  // cannot be chosen by name. Among saved paths with the same name only the first is looked at.
  if (name) {
    if (*name == "work") {
      if (doc.work_path && drawn(*doc.work_path)) return *doc.work_path;
      return std::nullopt;
    }
    for (const NamedPath& p : doc.paths)
      if (p.name == *name) return drawn(p.path) ? std::optional<vector::Path>(p.path) : std::nullopt;
    return std::nullopt;
  }
  if (doc.work_path && drawn(*doc.work_path)) return *doc.work_path;
  // An active id the document has no layer for gives null and falls through to the saved paths.
  if (const Layer* l = has_active ? doc.layer(active) : nullptr) {
    if (const ShapeLayer* shape = l->content.get_if<ShapeLayer>(); shape != nullptr && drawn(shape->path))
      return shape->path;
    if (l->vector_mask && drawn(l->vector_mask->path)) return l->vector_mask->path;
  }
  // Walks backwards, so the last saved path that has an outline wins and empty ones are passed
  // over.
  for (auto it = doc.paths.rbegin(); it != doc.paths.rend(); ++it)
    if (drawn(it->path)) return it->path;
  return std::nullopt;
}

std::optional<std::string> can_define_shape(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  // The same search the command makes when no `path` is given, so an enabled command finds an
  // outline.
  if (!current_path(*st->doc, st->active_layer.has_value(), st->active_layer.value_or(LayerId{}), std::nullopt))
    return std::string("select a path or shape layer first");
  return std::nullopt;
}

std::vector<CommandSpec> define_rows() {
  using commands::command;
  using commands::with_summary;
  // Each row carries its own enabled check, and the summary is the parameter text for that record;
  // a new field in the record needs a change there too.
  return {
      with_summary(command<BrushPresetParams, define_brush_preset>(kBrushId, "Define Brush Preset…", kDefineMenu,
                                                                    can_define_brush),
                   R"({"name":text})"),
      with_summary(command<CustomShapeParams, define_custom_shape>(kShapeId, "Define Custom Shape…", kDefineMenu,
                                                                    can_define_shape),
                   R"({"name":text,"path":"work|<saved path name>"?})"),
  };
}

}  // namespace brevanto::edit_menu_cmds

// The preference commands.
#include "engine/commands/pref_cmds/prefs_cmds.hpp"

#include <array>
#include <set>
#include <string>
#include <utility>

#include "engine/commands/enable_tests.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/pref_cmds/custom_cmds.hpp"
#include "engine/commands/pref_cmds/custom_records.hpp"
#include "engine/commands/pref_cmds/pref_pages.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/session/session.hpp"

namespace brevanto::prefs {

namespace {

constexpr std::array<std::string_view, 2> kPreferencesMenu{"Edit", "Preferences"};
constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

constexpr std::string_view kShortcutsParams =
    R"({"set":{"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)}?,"reset":true|["<id>",…]?,"removeConflicts":bool=true,"filter":str?,"list":bool=false,"importKys":"<.kys XML>"?})";

constexpr std::string_view kGetId = "prefs.get";
constexpr std::string_view kSetId = "prefs.set";
constexpr std::string_view kResetId = "prefs.reset";

// The page command of kPages[I]: its section id is the text after its id's last ".".
template <std::size_t I>
std::expected<json::Value, EngineError> run_page(Session& s, const commands::NoParams&) {
  constexpr std::string_view id = kPages[I].id;
  return preferences_section(s, id.substr(id.rfind('.') + 1));
}

template <std::size_t... I>
void add_pages(std::vector<CommandSpec>& out, std::index_sequence<I...>) {
  (out.push_back(commands::command<commands::NoParams, run_page<I>>(
       kPages[I].id, kPages[I].label, kPreferencesMenu, brush_cmds::always,
       I == 0 ? std::optional<std::string_view>("Cmd+K") : std::nullopt, false)),
   ...);
}

json::Value view_at(const Session& s, std::string_view path) {
  const json::Value view = s.prefs_view();
  const json::Value* found = get_path(view, path);
  return found != nullptr ? *found : json::Value();
}

// After a change: the text gamma from the colour settings, then the record applied.
void settle(Session& s) {
  color_cmds::apply_text_gamma(s.color->settings);
  s.apply_prefs();
}

}  // namespace

// "prefs.get": the dotted path (everything when left out).
struct PrefsGetParams {
  std::optional<std::string> path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = R"~("section.key"?=everything (e.g. "performance.historyStates", "colorSettings.workingRgb"))~",
                          .bare = true,
                          .not_a_file = true},
          self.path);
  }
};

constexpr std::string_view kSetShapes = "give `path` and `value`, or `values: {path: value, …}`";

// "prefs.set": one path and its value, and/or an object of paths and values. The value
// may be any JSON, null included, so its presence is what counts.
struct PrefsSetParams {
  commands::Given<std::optional<std::string>> path;
  commands::Given<json::Value> value;
  std::optional<json::Value> values;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // A path that is no text is refused with the command's own "give `path` and `value`",
    // `values` or not; it names a preference, not a file, so a script file leaves it as
    // written.
    v.opt(commands::Param{.key = "path", .refusal = kSetShapes, .not_a_file = true}, self.path)
        .opt("value", self.value)
        .opt(
            commands::Param{
                .key = "values", .own_type_rule = true, .takes = record::json_type::map},
            self.values);
  }
};

// "prefs.reset": the section or preference ("path", else "section"; the first key given
// decides, and a value that is not a text resets everything).
struct PrefsResetParams {
  commands::Given<std::optional<std::string>> path, section;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .not_a_file = true}, self.path).opt("section", self.section);
  }
};

namespace {

std::vector<CommandSpec> prefs_rows() {
  using commands::command;
  using commands::with_summary;
  return {
      command<PrefsGetParams, prefs_get>(kGetId, "Get Preferences", {}, brush_cmds::always, std::nullopt,
                                         false, kKeepsFloating),
      // Set and Reset keep their own summaries: Set shows its two shapes as alternatives
      // (" or "), and Reset shows "path" and "section" as one key, which no field list can say.
      with_summary(command<PrefsSetParams, prefs_set>(kSetId, "Set Preferences", {}, brush_cmds::always,
                                                      std::nullopt, false, kKeepsFloating | kSetsPreferences),
                   R"({"path":"section.key","value":json} or {"values":{"section.key":json,…}} (validated; all or nothing))"),
      with_summary(command<PrefsResetParams, prefs_reset>(kResetId, "Reset Preferences", {}, brush_cmds::always,
                                                          std::nullopt, false, kKeepsFloating),
                   R"({"path":"section|section.key"?=everything})"),
  };
}

}  // namespace

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out = prefs_rows();
  add_pages(out, std::make_index_sequence<kPages.size()>{});
  // Keyboard Shortcuts keeps its own summary: it never listed the "allowUnknown" its
  // record reads, and its "set" alternatives are more than a field list can say.
  using commands::command;
  using commands::with_summary;
  out.push_back(with_summary(command<ShortcutsParams, keyboard_shortcuts>(
                                 "edit.keyboardShortcuts", "Keyboard Shortcuts…", kEditMenu, brush_cmds::always,
                                 "Cmd+Alt+Shift+K", true, kNoJobConflict),
                             kShortcutsParams));
  out.push_back(command<MenusParams, menus>("edit.menus", "Menus…", kEditMenu, brush_cmds::always,
                                            "Cmd+Alt+Shift+M", true, kNoJobConflict));
  out.push_back(command<ToolbarParams, toolbar>("edit.toolbar", "Toolbar…", kEditMenu, brush_cmds::always));
  return out;
}

json::Value preferences_section(const Session& s, std::string_view section) {
  json::Object out;
  out["section"] = json::Value(section);
  std::string_view title;
  for (const PrefsPage& p : kPages)
    if (p.section == section) title = p.title;
  out["title"] = json::Value(title);
  std::optional<json::Value> value = s.prefs->get(section);
  out["value"] = value ? std::move(*value) : json::Value();
  return out;
}

std::expected<json::Value, EngineError> prefs_get(Session& s, const PrefsGetParams& p) {
  const std::string_view path = p.path ? std::string_view(*p.path) : std::string_view();
  const json::Value view = s.prefs_view();
  const json::Value* found = get_path(view, path);
  if (found == nullptr)
    return std::unexpected(bad(kGetId, "unknown preference `" + std::string(path) + "`"));
  return *found;
}

std::expected<json::Value, EngineError> prefs_set(Session& s, const PrefsSetParams& p) {
  std::vector<std::pair<std::string, json::Value>> entries;
  if (!p.path.refused.empty()) return std::unexpected(bad(kSetId, p.path.refused));
  if (p.path.value) {
    if (!p.value.given) return std::unexpected(bad(kSetId, "missing `value`"));
    entries.emplace_back(*p.path.value, p.value.value);
  }
  if (const json::Object* o = p.values ? p.values->if_object() : nullptr)
    for (const auto& [k, v] : *o) entries.emplace_back(k, v);
  if (entries.empty())
    return std::unexpected(bad(kSetId, kSetShapes));
  // `values` of another type is refused even when `path` and `value` are given.
  if (p.values && !p.values->is_null() && p.values->if_object() == nullptr)
    return std::unexpected(bad(kSetId, "`values` must be an object {path: value, …}"));

  const Preferences kept_record = s.prefs->clone();
  const color_cmds::ColorSettings kept_colors = s.color->settings;
  const std::optional<json::Value> kept_unread = s.unread_color_settings;
  for (auto& [path, value] : entries) {
    if (auto st = s.set_pref(path, value); !st) {
      *s.prefs = kept_record;
      s.color->settings = kept_colors;
      s.unread_color_settings = kept_unread;
      ++s.prefs_revision;
      return std::unexpected(bad(kSetId, st.error()));
    }
  }
  settle(s);
  json::Object result;
  for (const auto& [path, value] : entries) result[path] = view_at(s, path);
  return json::Value(std::move(result));
}

std::expected<json::Value, EngineError> prefs_reset(Session& s, const PrefsResetParams& p) {
  const std::optional<std::string> target = p.path.given ? p.path.value : p.section.value;
  constexpr std::string_view kColors = "colorSettings";
  if (!target) {
    s.color->settings = color_cmds::ColorSettings{};
    s.unread_color_settings.reset();
    *s.prefs = Preferences::default_();
  } else if (*target == kColors) {
    s.color->settings = color_cmds::ColorSettings{};
    s.unread_color_settings.reset();
  } else if (target->starts_with("colorSettings.")) {
    const json::Value defaults = color_cmds::settings_json(color_cmds::ColorSettings{});
    const json::Value* value = get_path(defaults, std::string_view(*target).substr(kColors.size() + 1));
    if (value == nullptr)
      return std::unexpected(bad(kResetId, "unknown preference `" + *target + "`"));
    // Settings the colour settings' own check refuses are never installed (set_pref).
    if (auto st = s.set_pref(*target, *value); !st) return std::unexpected(bad(kResetId, st.error()));
  } else {
    Preferences copy = s.prefs->clone();
    if (auto st = copy.reset(*target); !st) return std::unexpected(bad(kResetId, st.error()));
    *s.prefs = std::move(copy);
  }
  ++s.prefs_revision;
  settle(s);
  const std::string path = target.value_or("");
  if (path.starts_with("shortcuts.") || path.starts_with("menus.colors.")) return json::Value();
  return prefs_get(s, PrefsGetParams{path}).value_or(json::Value());
}

bool preference_uses_ambient_filesystem(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    const std::string_view seg = path.substr(start, dot - start);
    start = dot + 1;
    if (seg.empty()) continue;
    return seg == "plugIns" || seg == "historyLog" || seg == "scriptEvents" ||
           seg == "scratchDisks" || seg == "colorSettings";
  }
  return true;
}

std::optional<EngineError> refuse_ambient_preferences(std::string_view id,
                                                      const json::Value& params) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr || !spec->has(kSetsPreferences) || !params.is_object()) return std::nullopt;
  // The fields as prefs.set reads them; the gate refuses nothing the handler would.
  auto p = commands::read_params<PrefsSetParams>(params, id);
  if (!p) return std::nullopt;
  bool refused = false;
  if (p->path.value) refused = preference_uses_ambient_filesystem(*p->path.value);
  if (const json::Object* o = p->values ? p->values->if_object() : nullptr; o != nullptr && !refused)
    for (const auto& [k, v] : *o) refused = refused || preference_uses_ambient_filesystem(k);
  if (!refused) return std::nullopt;
  return EngineError::failed("automation command `" + std::string(id) +
                             "` uses ambient filesystem paths and is disabled; use "
                             "capability-scoped document methods");
}

}  // namespace brevanto::prefs

// The preference commands.
#include "engine/commands/prefs/prefs_cmds.hpp"

#include <array>
#include <set>
#include <string>
#include <utility>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/color/color_state.hpp"
#include "engine/commands/prefs/custom_cmds.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/session/session.hpp"

namespace brevanto::prefs {

namespace {

// Builds the registry rows of the preference commands and runs them. A change goes to two places
// of the session: the record in s.prefs, and the colour settings in s.color->settings with
// s.unread_color_settings beside them, so code that saves or restores preferences has to treat
// them together. prefs_set and prefs_reset change that state, call settle to make it take effect,
// and answer with values read back through s.prefs_view(). The page commands only read, through
// preferences_section. refuse_ambient_preferences looks at the parameters before a command runs
// and changes nothing.
struct PrefsPage {
  std::string_view section;
  std::string_view id;
  std::string_view label;
  std::string_view title;
};

// The last segment of each id must equal the row's section, because run_page cuts the section out
// of the id and preferences_section then looks the title up by it. The array size must follow the
// number of rows: one too large would leave blank rows at the end that add_pages would still
// register. The first row is the one that gets Cmd+K.
constexpr std::array<PrefsPage, 18> kPages{{
    {"general", "edit.preferences.general", "General…", "General"},
    {"interface", "edit.preferences.interface", "Interface…", "Interface"},
    {"workspace", "edit.preferences.workspace", "Workspace…", "Workspace"},
    {"tools", "edit.preferences.tools", "Tools…", "Tools"},
    {"historyLog", "edit.preferences.historyLog", "History Log…", "History Log"},
    {"fileHandling", "edit.preferences.fileHandling", "File Handling…", "File Handling"},
    {"export", "edit.preferences.export", "Export…", "Export"},
    {"performance", "edit.preferences.performance", "Performance…", "Performance"},
    {"scratchDisks", "edit.preferences.scratchDisks", "Scratch Disks…", "Scratch Disks"},
    {"cursors", "edit.preferences.cursors", "Cursors…", "Cursors"},
    {"transparencyAndGamut", "edit.preferences.transparencyAndGamut",
     "Transparency & Gamut…", "Transparency & Gamut"},
    {"unitsAndRulers", "edit.preferences.unitsAndRulers", "Units & Rulers…",
     "Units & Rulers"},
    {"guidesGridAndSlices", "edit.preferences.guidesGridAndSlices",
     "Guides, Grid & Slices…", "Guides, Grid & Slices"},
    {"plugIns", "edit.preferences.plugIns", "Plug-ins…", "Plug-ins"},
    {"type", "edit.preferences.type", "Type…", "Type"},
    {"enhancedControls", "edit.preferences.enhancedControls", "Enhanced Controls…",
     "Enhanced Controls"},
    {"rawDefaults", "edit.preferences.rawDefaults", "Riveza Voz…", "Riveza Voz Defaults"},
    {"integrations", "edit.preferences.integrations", "Integrations…", "Integrations"},
}};

constexpr std::array<std::string_view, 2> kPreferencesMenu{"Edit", "Preferences"};
constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

constexpr std::string_view kShortcutsParams =
    R"({"set":{"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)}?,"reset":true|["<id>",…]?,"removeConflicts":bool=true,"filter":str?,"list":bool=false,"importKys":"<.kys XML>"?})";
constexpr std::string_view kMenusParams =
    R"({"hide":["<id>",…]?,"show":["<id>",…]?,"color":{"<id>":"red|orange|yellow|green|blue|violet|gray|none"}?,"reset":bool=false})";
constexpr std::string_view kToolbarParams =
    R"({"hidden":["<tool>",…]?,"order":["<tool>",…]?,"reset":bool=false})";

// Named once, so that a row in specs() and the errors its handler builds with bad() carry the same
// id.
constexpr std::string_view kGetId = "prefs.get";
constexpr std::string_view kSetId = "prefs.set";
constexpr std::string_view kResetId = "prefs.reset";

// The page command of kPages[I]: its section id is the text after its id's last ".".
template <std::size_t I>
std::expected<json::Value, EngineError> run_page(Session& s, const json::Value&) {
  // For "edit.preferences.general" rfind gives the dot before "general", and the text after it is
  // the section. The row number is a template argument, so each page has a plain function of its
  // own with nothing to capture.
  constexpr std::string_view id = kPages[I].id;
  return preferences_section(s, id.substr(id.rfind('.') + 1));
}

// The fold over the comma operator runs left to right, so the rows are appended in the order of
// kPages.
template <std::size_t... I>
void add_pages(std::vector<CommandSpec>& out, std::index_sequence<I...>) {
  (out.push_back(CommandSpec{kPages[I].id, kPages[I].label, kPreferencesMenu, "{}",
                             brush_cmds::always, run_page<I>,
                             I == 0 ? std::optional<std::string_view>("Cmd+K") : std::nullopt,
                             false}),
   ...);
}

// A member of another type reads like a missing one. The view returned points into `params` and
// must not outlive it.
std::optional<std::string_view> text_member(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  const std::string* s = v != nullptr ? v->if_string() : nullptr;
  if (s == nullptr) return std::nullopt;
  return std::string_view(*s);
}

// `found` points into the local `view`, so the value is copied out before the view goes away. A
// path the view does not have gives null rather than an error.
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

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out{
      CommandSpec{kGetId, "Get Preferences", {},
                  R"({"path":"section.key"?=everything (e.g. "performance.historyStates", "colorSettings.workingRgb")})",
                  brush_cmds::always, prefs_get, std::nullopt, false, nullptr, kKeepsFloating},
      CommandSpec{kSetId, "Set Preferences", {},
                  R"({"path":"section.key","value":json} or {"values":{"section.key":json,…}} (validated; all or nothing))",
                  brush_cmds::always, prefs_set, std::nullopt, false, nullptr,
                  kKeepsFloating | kSetsPreferences},
      CommandSpec{kResetId, "Reset Preferences", {},
                  R"({"path":"section|section.key"?=everything})", brush_cmds::always,
                  prefs_reset, std::nullopt, false, nullptr, kKeepsFloating},
  };
  // The page rows are appended after the three rows above and before the three customisation rows,
  // which is the registry order the header promises.
  add_pages(out, std::make_index_sequence<kPages.size()>{});
  out.push_back(CommandSpec{"edit.keyboardShortcuts", "Keyboard Shortcuts…", kEditMenu,
                            kShortcutsParams, brush_cmds::always, keyboard_shortcuts,
                            "Cmd+Alt+Shift+K", true, nullptr, kNoJobConflict});
  out.push_back(CommandSpec{"edit.menus", "Menus…", kEditMenu, kMenusParams, brush_cmds::always,
                            menus, "Cmd+Alt+Shift+M", true, nullptr, kNoJobConflict});
  out.push_back(CommandSpec{"edit.toolbar", "Toolbar…", kEditMenu, kToolbarParams,
                            brush_cmds::always, toolbar, std::nullopt, true});
  return out;
}

json::Value preferences_section(const Session& s, std::string_view section) {
  json::Object out;
  out["section"] = json::Value(section);
  std::string_view title;
  // A section without a page keeps an empty title; the command still answers.
  for (const PrefsPage& p : kPages)
    if (p.section == section) title = p.title;
  out["title"] = json::Value(title);
  // This reads the record itself, while prefs_get reads s.prefs_view(). A section the record does
  // not have is answered as null.
  std::optional<json::Value> value = s.prefs->get(section);
  out["value"] = value ? std::move(*value) : json::Value();
  return out;
}

std::expected<json::Value, EngineError> prefs_get(Session& s, const json::Value& params) {
  // Without a text `path` the empty path is looked up, which stands for the whole view.
  const std::string_view path = text_member(params, "path").value_or("");
  const json::Value view = s.prefs_view();
  const json::Value* found = get_path(view, path);
  if (found == nullptr)
    return std::unexpected(bad(kGetId, "unknown preference `" + std::string(path) + "`"));
  return *found;
}

std::expected<json::Value, EngineError> prefs_set(Session& s, const json::Value& params) {
  // Changes are collected first and applied afterwards, so a malformed call is refused before
  // anything is touched. `path` comes first and the `values` entries follow; if both name the same
  // preference, the one from `values` is applied last and stays.
  std::vector<std::pair<std::string, json::Value>> entries;
  if (params.is_object()) {
    if (auto path = text_member(params, "path")) {
      const json::Value* value = params.find("value");
      // A `path` without `value` is refused even when `values` is given too. A `value` that is
      // present but null is a given value and goes on to set_pref.
      if (value == nullptr) return std::unexpected(bad(kSetId, "missing `value`"));
      entries.emplace_back(std::string(*path), *value);
    }
    if (const json::Value* values = params.find("values"); values != nullptr)
      if (const json::Object* o = values->if_object())
        for (const auto& [k, v] : *o) entries.emplace_back(k, v);
  }
  if (entries.empty())
    return std::unexpected(
        bad(kSetId, "give `path` and `value`, or `values: {path: value, …}`"));

  // set_pref works on the live session one entry at a time, so all three parts are kept here to
  // make the call all or nothing. With three entries where the third is refused, the first two are
  // already in place and are undone from these copies.
  const Preferences kept_record = s.prefs->clone();
  const color_cmds::ColorSettings kept_colors = s.color->settings;
  const std::optional<json::Value> kept_unread = s.unread_color_settings;
  for (auto& [path, value] : entries) {
    if (auto st = s.set_pref(path, value); !st) {
      *s.prefs = kept_record;
      s.color->settings = kept_colors;
      s.unread_color_settings = kept_unread;
      // Putting the old state back changes the live record again, so the revision moves here as
      // well.
      ++s.prefs_revision;
      return std::unexpected(bad(kSetId, st.error()));
    }
  }
  // Runs once after the last entry, so a call with many values applies the preferences a single
  // time and never with only part of them set.
  settle(s);
  json::Object result;
  // The answer is what the view holds now, not the value that was sent. A path given twice appears
  // once.
  for (const auto& [path, value] : entries) result[path] = view_at(s, path);
  return json::Value(std::move(result));
}

std::expected<json::Value, EngineError> prefs_reset(Session& s, const json::Value& params) {
  std::optional<std::string> target;
  if (params.is_object()) {
    // `section` is looked at only when there is no `path` member.
    const json::Value* member = params.find("path");
    if (member == nullptr) member = params.find("section");
    if (member != nullptr && member->is_string()) target = *member->if_string();
  }
  constexpr std::string_view kColors = "colorSettings";
  // A full reset has to put back the colour settings as well as the record, since
  // Preferences::default_() replaces only *s.prefs.
  if (!target) {
    s.color->settings = color_cmds::ColorSettings{};
    s.unread_color_settings.reset();
    *s.prefs = Preferences::default_();
  } else if (*target == kColors) {
    s.color->settings = color_cmds::ColorSettings{};
    s.unread_color_settings.reset();
  } else if (target->starts_with("colorSettings.")) {
    const json::Value defaults = color_cmds::settings_json(color_cmds::ColorSettings{});
    // The prefix and its dot are cut off, because the defaults are the colour settings alone:
    // "colorSettings.workingRgb" is looked up as "workingRgb".
    const json::Value* value = get_path(defaults, std::string_view(*target).substr(kColors.size() + 1));
    if (value == nullptr)
      return std::unexpected(bad(kResetId, "unknown preference `" + *target + "`"));
    // Settings the colour settings' own check refuses are never installed (set_pref).
    if (auto st = s.set_pref(*target, *value); !st) return std::unexpected(bad(kResetId, st.error()));
  } else {
    // The reset is tried on a copy that replaces the record only on success, so a refused path
    // leaves the record, the revision and the applied state as they were.
    Preferences copy = s.prefs->clone();
    if (auto st = copy.reset(*target); !st) return std::unexpected(bad(kResetId, st.error()));
    *s.prefs = std::move(copy);
  }
  // Reached only when the reset succeeded; the refusals above return before it.
  ++s.prefs_revision;
  settle(s);
  const std::string path = target.value_or("");
  // For these entries the answer is null without a lookup in the view.
  if (path.starts_with("shortcuts.") || path.starts_with("menus.colors.")) return json::Value();
  // The reset has already happened here, so a path that cannot be read back gives null instead of
  // an error.
  return prefs_get(s, json::Value(json::Object{{"path", json::Value(path)}}))
      .value_or(json::Value());
}

bool preference_uses_ambient_filesystem(std::string_view path) {
  std::size_t start = 0;
  // Empty segments are skipped, so "..plugIns.folder" is judged by "plugIns". The first segment
  // with text decides alone: "general.plugIns" gives false. `start` may equal the size, which lets
  // an empty path or one ending in a dot finish the loop and reach the `true` below.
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
  // The flag on the registry row decides, not the id, so another command that sets preferences is
  // covered once its row has kSetsPreferences.
  if (spec == nullptr || !spec->has(kSetsPreferences) || !params.is_object()) return std::nullopt;
  bool refused = false;
  // `path` and `values` are read the same way as in prefs_set, which applies both when both are
  // given. A new way to name a preference there has to be added here too.
  if (auto path = text_member(params, "path")) refused = preference_uses_ambient_filesystem(*path);
  if (const json::Value* values = params.find("values"); values != nullptr && !refused)
    if (const json::Object* o = values->if_object())
      for (const auto& [k, v] : *o) refused = refused || preference_uses_ambient_filesystem(k);
  if (!refused) return std::nullopt;
  return EngineError::failed("automation command `" + std::string(id) +
                             "` uses ambient filesystem paths and is disabled; use "
                             "capability-scoped document methods");
}

}  // namespace brevanto::prefs

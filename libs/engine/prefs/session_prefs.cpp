// The session's side of the preferences: the view and the document written to the
// preferences file, setting by path with whole sections and the colour settings, loading
// the file's text, and applying the record to the running session.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "base/utf8.hpp"
#include "compose/effects/fx_cache.hpp"
#include "engine/model/color_state.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"

namespace brevanto {

namespace prefs {

PluginFolderMemo& plugin_folder_memo() {
  static PluginFolderMemo memo;
  return memo;
}

}  // namespace prefs

namespace {

constexpr std::string_view kColorSettings = "colorSettings";

// The family that keeps the preferences' "presets" member (the preset library), or null.
const commands::FamilyHooks* presets_keeper() {
  for (const commands::FamilyHooks* hooks : registry().hooks)
    if (hooks->preferences_key == "presets" && hooks->preferences_to_json != nullptr &&
        hooks->load_preferences != nullptr)
      return hooks;
  return nullptr;
}

bool is_section_name(std::string_view path) {
  static constexpr std::string_view kSections[] = {
      "general", "interface", "workspace", "tools", "historyLog", "fileHandling", "export",
      "performance", "scratchDisks", "cursors", "transparencyAndGamut", "unitsAndRulers",
      "guidesGridAndSlices", "plugIns", "type", "enhancedControls", "rawDefaults",
      "integrations", "menus", "toolbar", "shortcuts"};
  return std::find(std::begin(kSections), std::end(kSections), path) != std::end(kSections);
}

}  // namespace

json::Value Session::prefs_view() const {
  json::Value v = prefs->to_json();
  if (json::Object* o = v.if_object()) (*o)[std::string(kColorSettings)] = color_cmds::settings_json(color->settings);
  return v;
}

json::Value Session::prefs_value() const {
  json::Value v = prefs->to_json();
  if (json::Object* o = v.if_object()) {
    (*o)[std::string(kColorSettings)] = unread_color_settings ? *unread_color_settings
                                                              : color_cmds::settings_json(color->settings);
    (*o)["version"] = json::Value(1);
    const commands::FamilyHooks* keeper = presets_keeper();
    if (keeper != nullptr)
      (*o)["presets"] = keeper->preferences_to_json(*this);
    else
      (*o)["presets"] = unread_presets ? *unread_presets : json::Value(json::Object{});
    // The document presets are the session's own until the preset library holds them.
    if (json::Object* p = (*o)["presets"].if_object(); p != nullptr && document_presets && keeper == nullptr)
      (*p)["documents"] = document_preset_cmds::to_json(*document_presets);
  }
  return v;
}

std::expected<void, std::string> Session::set_pref(std::string_view path, json::Value value) {
  // 1. The colour settings, converted and checked before they replace the session's, so
  // settings their own check refuses are never installed.
  if (path.size() >= kColorSettings.size() && path.starts_with(kColorSettings)) {
    json::Value form = color_cmds::settings_json(color->settings);
    std::string_view rest = path.substr(kColorSettings.size());
    while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    if (rest.empty()) {
      form = std::move(value);
    } else if (auto st = prefs::set_path(form, rest, std::move(value)); !st) {
      return st;
    }
    auto converted = color_cmds::settings_from_json(form);
    if (!converted)
      return std::unexpected("invalid value for `" + std::string(path) + "`: " +
                             converted.error());
    if (auto refused = color_cmds::validate_settings(*converted, &read_roots)) return std::unexpected(*refused);
    color->settings = std::move(*converted);
    unread_color_settings.reset();
    color_cmds::apply_text_gamma(color->settings);
    ++prefs_revision;
    return {};
  }
  // 2. Every other path works on a copy of the record.
  prefs::Preferences copy = prefs->clone();
  if (path.empty() || is_section_name(path)) {
    const json::Object* members = value.if_object();
    if (members == nullptr) return std::unexpected("`" + std::string(path) + "` needs an object");
    for (const auto& [key, child] : *members) {
      const std::string child_path = path.empty() ? key : std::string(path) + "." + key;
      if (path.empty() && key == kColorSettings) {
        if (auto st = set_pref(kColorSettings, child); !st) return st;
        continue;
      }
      const json::Object* inner = child.if_object();
      const bool merge = inner != nullptr && !child_path.starts_with("shortcuts") &&
                         !child_path.ends_with(".colors") && copy.get(child_path) &&
                         copy.get(child_path)->is_object();
      if (merge) {
        for (const auto& [k, v] : *inner)
          if (auto st = copy.set(child_path + "." + k, v); !st) return st;
      } else if (auto st = copy.set(child_path, child); !st) {
        return st;
      }
    }
  } else if (auto st = copy.set(path, std::move(value)); !st) {
    return st;
  }
  // 9. The chosen theme decides the appearance and fills its slot.
  if (path == "interface.theme" || copy.interface.theme != prefs->interface.theme) {
    const prefs::Theme t = copy.interface.theme;
    const std::string_view id = record::name_of(t);
    if (prefs::is_light_theme(t)) {
      copy.interface.appearance_mode = prefs::AppearanceMode::Light;
      copy.interface.light_theme = *record::from_name<prefs::LightTheme>(id);
    } else {
      copy.interface.appearance_mode = prefs::AppearanceMode::Dark;
      copy.interface.dark_theme = *record::from_name<prefs::DarkTheme>(id);
    }
  }
  *prefs = std::move(copy);
  ++prefs_revision;
  return {};
}

std::expected<std::vector<std::string>, std::string> Session::load_prefs_json(
    std::string_view text) {
  auto parsed = prefs::parse_file_text(text);
  if (!parsed) return std::unexpected("preferences: " + parsed.error().message());
  json::Value doc = std::move(*parsed);
  std::optional<json::Value> colors;
  std::optional<json::Value> presets;
  if (json::Object* o = doc.if_object()) {
    // Files written before the appearance existed: the theme decides it.
    if (auto it = o->find("interface"); it != o->end()) {
      if (json::Object* ui = it->second.if_object(); ui != nullptr && !ui->contains("appearanceMode")) {
        const json::Value* theme = it->second.find("theme");
        const std::string* id = theme != nullptr ? theme->if_string() : nullptr;
        if (auto t = id != nullptr ? prefs::parse_theme(*id) : std::nullopt) {
          const bool light = prefs::is_light_theme(*t);
          (*ui)["appearanceMode"] = json::Value(light ? "light" : "dark");
          (*ui)[light ? "lightTheme" : "darkTheme"] = json::Value(*id);
        }
      }
    }
    if (auto it = o->find(kColorSettings); it != o->end()) {
      colors = std::move(it->second);
      o->erase(it);
    }
    if (auto it = o->find("presets"); it != o->end()) {
      presets = std::move(it->second);
      o->erase(it);
    }
  }
  auto record = prefs::Preferences::deserialize(doc);
  if (!record) return std::unexpected("preferences: " + record.error().message());

  std::vector<std::string> notices;
  if (colors) {
    auto converted = color_cmds::settings_from_json(*colors);
    if (converted) {
      color->settings = std::move(*converted);
      unread_color_settings.reset();
    } else {
      notices.push_back("The colour settings in the preferences could not be read (" +
                        converted.error() +
                        "); the default colour settings are in use, and the saved ones are "
                        "kept in the file until the colour settings are changed.");
      color->settings = color_cmds::ColorSettings{};
      unread_color_settings = std::move(*colors);
    }
    color_cmds::apply_text_gamma(color->settings);
  }
  ++prefs_revision;
  *prefs = std::move(*record);
  if (presets) {
    if (const commands::FamilyHooks* keeper = presets_keeper())
      keeper->load_preferences(*this, *presets);
    else {
      if (json::Object* p = presets->if_object())
        if (auto it = p->find(std::string_view("documents")); it != p->end()) {
          document_preset_cmds::load(*this, it->second);
          p->erase(it);
        }
      unread_presets = std::move(*presets);
    }
  }
  apply_prefs();
  return notices;
}

void Session::apply_prefs() {
  const prefs::Performance& perf = prefs->performance;
  for (DocState& st : docs) {
    st.history.max_states = std::max<std::uint32_t>(perf.history_states, 1);
    st.history.max_bytes = std::uint64_t{perf.memory_usage_mb} * 1'048'576;
    st.history.enforce_state_limit();
    if (st.doc) st.history.trim(*st.doc);
  }
  set_fx_cache_budget_mb(perf.effect_cache_mb);
  // The blocks of whole-picture operations kept for reuse: their large output and scratch
  // blocks, and the released tile blocks their result surfaces are made of, each pool a
  // sixteenth of the memory preference (512 MiB at its default). The allocator's own heaps
  // keep the freed blocks below the large-block size (a tile's window and result) within
  // the same bound, so the next tile writes into pages already there.
  set_kept_block_budgets(std::uint64_t{perf.memory_usage_mb} * 1'048'576 / 16);

  const prefs::PlugIns& plug = prefs->plug_ins;
  const std::string_view folder = utf8::trim_white_space(plug.additional_plugins_folder);
  auto* load = commands::family_services().load_plugin_folder;
  if (!plug.use_additional_plugins_folder || folder.empty() || load == nullptr) return;
  prefs::PluginFolderMemo& memo = prefs::plugin_folder_memo();
  std::lock_guard lock(memo.lock);
  if (memo.folder && *memo.folder == folder) return;
  json::Value report = load(folder);
  memo.folder = std::string(folder);
  memo.report = std::move(report);
  ++memo.loads;
}

}  // namespace brevanto

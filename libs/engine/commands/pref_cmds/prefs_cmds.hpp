// The preference commands: "prefs.get", "prefs.set", "prefs.reset", the eighteen
// "edit.preferences.{section}" page commands and the customisation commands of
// engine/commands/pref_cmds/custom_cmds.hpp, and the check that keeps automation clients
// from setting preferences that name files and folders.
//
// Failures are invalid parameters of the running command:
//   prefs.get    unknown preference `{path}`
//   prefs.set    missing `value`
//                give `path` and `value`, or `values: {path: value, …}`
//                the message of Session::set_pref (record and colour settings restored)
//   prefs.reset  unknown preference `{path}`, or the message of Preferences::reset or of
//                Session::set_pref for a colour path (nothing changed)
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::prefs {

// The entries in registry order: prefs.get, prefs.set, prefs.reset, the page commands in
// section order, then edit.keyboardShortcuts, edit.menus and edit.toolbar.
std::vector<CommandSpec> specs();

// The handlers of prefs.get, prefs.set and prefs.reset; their records are in prefs_cmds.cpp.
struct PrefsGetParams;
struct PrefsSetParams;
struct PrefsResetParams;
std::expected<json::Value, EngineError> prefs_get(Session& s, const PrefsGetParams& p);
std::expected<json::Value, EngineError> prefs_set(Session& s, const PrefsSetParams& p);
std::expected<json::Value, EngineError> prefs_reset(Session& s, const PrefsResetParams& p);
// {"section": id, "title": the page title, "value": the section's JSON or null}.
json::Value preferences_section(const Session& s, std::string_view section);

// Whether a preference path reaches the file system around the program: its first
// non-empty segment is "plugIns", "historyLog", "scriptEvents", "scratchDisks" or
// "colorSettings" (exact), or it has no non-empty segment at all.
bool preference_uses_ambient_filesystem(std::string_view path);

// The check run before a command on behalf of an automation client (a PreDispatchHook):
// a kSetsPreferences row ("prefs.set") whose "path", or any key of whose "values", uses the ambient file system is
// refused with "automation command `prefs.set` uses ambient filesystem paths and is
// disabled; use capability-scoped document methods". Every other call passes.
std::optional<EngineError> refuse_ambient_preferences(std::string_view id,
                                                      const json::Value& params);

}  // namespace brevanto::prefs

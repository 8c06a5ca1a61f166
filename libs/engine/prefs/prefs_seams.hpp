// The slots through which the preferences reach services of command families built on top
// of them: the colour settings of the colour commands, the preset library's state and the
// plug-in folder loader. Each slot is a plain function pointer, filled once at start-up by
// the family that owns the service and only read afterwards; while one is empty the
// preferences do the documented fallback below, so a family arrives by filling its slot.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {

class Session;

namespace prefs {

struct PrefsSeams {
  // The JSON form of the default colour settings. Empty: an empty object.
  json::Value (*color_defaults)() = nullptr;
  // Reads a JSON form into the colour settings and writes them back: the settings' own
  // JSON form, or the reason the form does not convert. Empty: any object is taken as it
  // is, anything else is refused.
  std::expected<json::Value, std::string> (*color_convert)(const json::Value& form) = nullptr;
  // The colour settings' own check (working spaces, intent, monitor profile): nothing, or
  // the refusal. Empty: every form passes.
  std::optional<std::string> (*color_validate)(const json::Value& form) = nullptr;

  // The preset library's state as the preferences document stores it under "presets",
  // and its loader. Empty: the "presets" value read from the file is kept and written
  // back unchanged.
  json::Value (*presets_to_json)(const Session& s) = nullptr;
  void (*load_presets)(Session& s, const json::Value& presets) = nullptr;

  // Loads every plug-in of a folder into the plug-in registry and returns the report (an
  // object with "folder" and "error" when the folder can't be read); never fails. Empty:
  // applying the preferences loads no folder.
  json::Value (*load_plugin_folder)(std::string_view folder) = nullptr;
};

// The process-wide slots.
PrefsSeams& prefs_seams();

// The default colour settings' JSON form, through the slot.
json::Value default_color_settings();

// The folder last loaded by applying the preferences (or reloaded by the plug-in commands)
// with its report, behind its own lock: applying the preferences loads a folder only when
// its text differs from the one held here.
struct PluginFolderMemo {
  std::mutex lock;
  std::optional<std::string> folder;
  json::Value report;
};
PluginFolderMemo& plugin_folder_memo();

}  // namespace prefs
}  // namespace brevanto

// The plug-in folder last loaded by the preferences.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace brevanto::prefs {

// The folder last loaded by applying the preferences (or reloaded by the plug-in commands)
// with its report, behind its own lock: applying the preferences loads a folder only when
// its text differs from the one held here.
struct PluginFolderMemo {
  std::mutex lock;
  std::optional<std::string> folder;
  json::Value report;
  // How many times a report was stored: the interface tells of each new report's failures
  // once.
  std::uint64_t loads = 0;
};
PluginFolderMemo& plugin_folder_memo();

}  // namespace brevanto::prefs

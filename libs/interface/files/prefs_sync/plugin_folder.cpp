/*
 * Tells the user about plug-in files that failed to load. The folder loader leaves its last report
 * and a load count in a shared memo; tell_plugin_folder compares that count with the one in the
 * upkeep state, copies a new report out and has folder_telling turn it into log lines and one
 * notice. The per-frame tick makes the call, so a frame without a new load ends at the comparison.
 */
#include "interface/files/prefs_sync/plugin_folder.hpp"

#include <filesystem>
#include <mutex>
#include <string_view>

#include "engine/prefs/plugin_folder.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/notices.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

// A missing member and one that is not a string both read as empty, so a malformed report still
// gives a message.
std::string text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  const std::string* s = m != nullptr ? m->if_string() : nullptr;
  return s != nullptr ? *s : std::string();
}

// A path ending in a separator has no file name part and is shown whole.
std::string file_name(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

}  // namespace

FolderTelling folder_telling(const json::Value& report) {
  FolderTelling out;
  if (!report.is_object()) return out;
  const std::string folder = text_member(report, "folder");
  // A folder error ends the telling here, so a "failed" list beside it is not looked at.
  if (const json::Value* error = report.find("error"); error != nullptr && error->is_string()) {
    out.log_lines.push_back("plug-in folder " + folder + " could not be read: " + *error->if_string());
    out.title = "Plug-in folder not read";
    out.lines.push_back(folder + ": " + *error->if_string());
    return out;
  }
  const json::Value* failed = report.find("failed");
  const json::Array* list = failed != nullptr ? failed->if_array() : nullptr;
  if (list == nullptr || list->empty()) return out;
  for (const json::Value& f : *list) {
    const std::string file = text_member(f, "file");
    const std::string error = text_member(f, "error");
    out.log_lines.push_back("plug-in file " + file + " was not loaded: " + error);
    out.lines.push_back(file_name(file) + ": " + error);
  }
  out.title = std::to_string(list->size()) + (list->size() == 1 ? " plug-in file not loaded" : " plug-in files not loaded");
  return out;
}

void tell_plugin_folder(BrevantoApp& app) {
  prefs::PluginFolderMemo& memo = prefs::plugin_folder_memo();
  json::Value report;
  {
    // The lock covers only the comparison and the copy; logging and posting run after its release.
    std::lock_guard lock(memo.lock);
    std::uint64_t& told = state(app).plugin_loads_told;
    if (memo.loads == told) return;
    // If several loads happened since the last call, only the latest report is told.
    told = memo.loads;
    report = memo.report;
  }
  const FolderTelling t = folder_telling(report);
  for (const std::string& line : t.log_lines) logging::log(logging::Level::Warn, "brevanto_ui::plugins", line);
  if (t.title.empty()) return;
  std::string body;
  for (const std::string& line : t.lines) body += (body.empty() ? "" : "\n") + line;
  (void)notices::post(app, t.title, body, 1);
}

}  // namespace brevanto::interface::prefs_ui

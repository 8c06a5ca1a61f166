// The plug-in folder's load report told to the user. Loading a folder installs every file
// it can and passes over the others; each file passed over, and a folder that cannot be
// listed, is written to the log as a warning and listed in one failure notice, so that a
// broken plug-in never just goes missing from Filter › Plug-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

// What one report tells: a log line per failure, and the notice's title and lines (no
// title when nothing failed).
struct FolderTelling {
  std::vector<std::string> log_lines;
  std::string title;
  std::vector<std::string> lines;
};
// From a folder report {"folder", "loaded", "failed": [{"file", "error"}]} or {"folder",
// "error"}: "plug-in file {path} was not loaded: {error}" for each failed file, and the
// notice "{n} plug-in file(s) not loaded" with "{file name}: {error}" lines; a folder that
// cannot be listed gives "plug-in folder {folder} could not be read: {error}" and the
// notice "Plug-in folder not read".
FolderTelling folder_telling(const json::Value& report);

// Once per folder report stored since the last call (the preference step and "plugin.reload"
// store them): logs and posts what the report tells.
void tell_plugin_folder(BrevantoApp& app);

}  // namespace brevanto::interface::prefs_ui

// What the per-frame preference upkeep keeps between frames on the application object:
// the crash-recovery queue and the entry being reopened, and the values it last applied,
// with which each frame's preferences are compared (a change by any road, dialog, command,
// automation or file, takes effect on the next frame; an unchanged value does nothing).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "interface/core/state/canvas_style.hpp"
#include "interface/files/prefs_sync/saving.hpp"
#include "interface/core/services.hpp"

namespace brevanto::interface::prefs_ui {

struct UpkeepState {
  // The first frame's recovery listing has been done (it is never repeated).
  bool recovery_listed = false;
  // Entries waiting, reopened one at a time in this order.
  std::deque<Recoverable> recovery_queue;
  // The key of the entry whose load job runs, and that job's id.
  std::optional<std::string> recovering;
  std::uint64_t recovery_job = 0;
  // The "unitsAndRulers.showRulers" value last copied into the interface state.
  bool applied_show_rulers = false;
  // The style last handed to the GPU canvas; none while there is no canvas.
  std::optional<gpu_canvas::CanvasStyle> applied_canvas_style;
  // How many command-journal entries the history log has handled, counted from the
  // session's start (entries the journal dropped included).
  std::uint64_t history_log_position = 0;
  // The number of plug-in folder reports already told (plugin_folder.hpp).
  std::uint64_t plugin_loads_told = 0;
  // The preferences file's saver: its merge ancestor and retry schedule.
  SaveState saving;
};

}  // namespace brevanto::interface::prefs_ui

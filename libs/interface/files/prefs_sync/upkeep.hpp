// The per-frame preference upkeep: run once per frame by the logic pass, it is where the
// interface follows the preferences and the background services without waiting for a
// command. In order: the saver's start (once), the first frame's crash-recovery listing,
// the next recovery load, the rulers, the interface scale, the interface font size, the
// brush-preset store's slot, the tooltip delay, the preferences file's save (saving.hpp),
// the canvas style of the GPU canvas, autosave, the linked-file slot and the history log.
// Each step compares a preference with the value it last applied and acts only on a
// difference, so a change made by any road (dialog, command, automation, file load) takes
// effect on the next frame and an unchanged value costs a comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "interface/core/state/canvas_style.hpp"

namespace brevanto {
class Session;
struct JournalEntry;
namespace prefs {
struct Preferences;
}
}  // namespace brevanto

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::prefs_ui {

struct UpkeepState;

// The upkeep's state on the application object, made on first use.
UpkeepState& state(BrevantoApp& app);

// Runs the steps in their order.
void tick(BrevantoApp& app, ui::Context& ctx);

// The zoom factor the interface scale asks for on a display of `native` physical pixels
// per point (none, or no finite value above 0, counts as 1): 1 for "auto" (the display's
// own scale), else (p / 100) / native for a percentage p, so that the interface is drawn
// at p / 100 physical pixels per point.
float wanted_zoom(std::string_view ui_scale, std::optional<float> native);

// The canvas style the preferences ask for: the checkerboard of the canvas view (cell size
// 0 for none, else 4, 8 or 16 points, and its two colours), the gamut warning colour and
// opacity.
gpu_canvas::CanvasStyle canvas_style(const BrevantoApp& app);

// The history log's text for journal entries at the preferences' detail level: detailed
// "{label}  {id} {params}\n", concise "{label}\n", sessionsOnly the concise line of new,
// open, open-as and close only. The label is the command's, or its id when it is not
// registered, without trailing ellipses.
std::string history_text(const prefs::Preferences& p, const std::vector<JournalEntry>& entries);

// The history-log step: appends the lines of the journal entries recorded since the last
// frame when the log goes to a text file and the host can append.
void history_log(BrevantoApp& app);

}  // namespace brevanto::interface::prefs_ui

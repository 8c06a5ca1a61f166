// The interface side of recorded actions: playback through the interface (so that Save,
// Save As and the view commands an action holds are carried out as the interface carries
// them out), the status line after a playback, the record buttons, the step lists the
// Batch and Create Droplet dialogs send, and the Actions panel.
//
// The panel never changes an action itself: every change is an "actions." command run
// through BrevantoApp::run, so a change made in the panel is the same as the same request
// from an automation client. It keeps only interface state (ActionsUi): the selection, the
// expanded rows, the row being renamed and the recording it last followed. The model of
// what it shows (rows, counts, drop targets) is apart from the drawing, so that tests need
// no window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "interface/core/command_result.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::ui_panels {
struct PanelDescriptor;
}

namespace brevanto::interface::actions {

// The panel's interface state (never saved).
struct ActionsUi {
  std::optional<std::size_t> selected;
  std::optional<std::size_t> selected_step;
  // The recorded action and its shown step count when the panel last followed it.
  std::optional<std::pair<std::size_t, std::size_t>> followed;
  std::vector<bool> expanded;
  // The row being renamed: the text typed so far and the action's index.
  std::optional<std::pair<std::string, std::size_t>> renaming;
  // Set when the newest recorded step should be scrolled into view on the next draw.
  bool scroll_to_newest = false;
  // The places of the buttons, rows and function-key entries last written to the log, and
  // the rows' places of this frame.
  std::string logged_places, logged_menu, row_places;
};
// The application's panel state, made on first use.
ActionsUi& ui_state(BrevantoApp& app);

// ---- Playback (the interface's twin of the engine's) ----------------------------------

// "actions.play" run through the application: the engine's plan, entry and exit, with
// "file.save", "file.saveAs", the view commands and nested plays carried out here. The
// result {action, ran, failed?}, or the text of a plan or entry refusal.
CommandResult play(BrevantoApp& app, const json::Value& params);
// The status line after a playback: "Step {n} ({id}) failed: {error}" (an error) or
// "Played {ran} steps" ("Played 1 step").
void report_play(BrevantoApp& app, const json::Value& result);
// The record buttons: nothing while recording; else "actions.record" into the selected
// action (append, when one is selected) or a new one, which the panel then selects and
// expands.
void begin_recording(BrevantoApp& app, bool append);
// The enabled steps of an action in order, each [command id, parameters].
json::Array action_steps(const actions_cmds::Action& action);
// A step's label: the command's registry label, else the interface table's, else the id;
// a trailing "…" removed.
std::string label_of(std::string_view id);

// ---- The panel's model ----------------------------------------------------------------

// One action as the panel shows it: its steps with the pending recorded ones appended.
struct Shown {
  std::string name;
  std::vector<std::pair<std::string, json::Value>> steps;
  std::vector<std::uint64_t> disabled;
  bool recording = false;
};
std::vector<Shown> display_list(const BrevantoApp& app);
// "{n} steps", and "1 step" for one.
std::string step_count(std::uint64_t n);
// The count of an action row: "{n} steps" or "{enabled}/{n} steps", after the action's
// function key and " · " when it has one.
std::string count_text(const Shown& a, std::string_view shortcut);
// A step row's text: its label, and for a played action ": " and its "action".
std::string step_text(const std::pair<std::string, json::Value>& step);
// The function key stored for an action ("actions.play:" and its name), empty for none.
std::string shortcut_of(const BrevantoApp& app, std::string_view name);
// The "edit.keyboardShortcuts" request that gives the action the key ("" for none) and
// takes that key from every other action that held it.
json::Value function_key_request(const BrevantoApp& app, std::string_view name, std::string_view key);

// What a row carries when dragged: an action, or a step of an action.
struct DragRow {
  std::size_t action = 0;
  std::optional<std::size_t> step;
  bool operator==(const DragRow&) const = default;
};
// Whether a row accepts a dragged row: an action on an action row, a step on a step row of
// the same action.
bool accepts(const DragRow& row, const DragRow& dragged);
// The final index of a dragged row dropped on `row_index` (above its middle: before it).
std::size_t drop_target(std::size_t row_index, bool below_middle, std::size_t dragged_index);

// Repairs the state against the list and follows the recording (steps 2 and 3 of a frame).
void repair(ActionsUi& st, const std::vector<Shown>& list, std::optional<std::size_t> recording);

// ---- The panel ------------------------------------------------------------------------

// The Actions panel's body.
void panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// The panel's descriptor (joined with the other folders' in interface/program/panel_rows.cpp).
std::span<const ui_panels::PanelDescriptor> panel_descriptors();

// Fills the playback seam of the command road and the recorded actions of the Batch and
// Create Droplet dialogs.
void install(Seams& seams);

}  // namespace brevanto::interface::actions

// The slots through which the interface features built on top of the application core
// join it: the interceptors on the command road, the per-document view housekeeping, the
// steps of the frame's logic pass and the pieces of its drawing pass that belong to the
// panels, dialogs, tools, automation and file handling. An empty slot means the feature
// is not there: an interceptor answers "not mine", a step does nothing, a piece draws
// nothing. The program's composition root fills the record (apps/brevanto/program/) and hands
// it to the application object it makes; nothing fills it later.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/file_slots.hpp"
#include "interface/core/state/compositor_slot.hpp"
#include "interface/core/state/font_install.hpp"
#include "ui/events.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto {
class Session;
using JobId = std::uint64_t;
struct JobEvent;
}  // namespace brevanto

namespace brevanto::video {
struct Timeline;
}

namespace brevanto::ui {
class Context;
class Ui;
struct RawInput;
}  // namespace brevanto::ui

namespace brevanto::interface {

class BrevantoApp;
struct SaveJob;
namespace font_preview {
class TextEngine;
}
namespace canvas {
class EngineStroke;
}
namespace dock {
class DockingSurface;
}

// The options prompt a save may wait in.
enum class SavePrompt : std::uint8_t { Tiff, Targa };

// A request of an automation client, handed over by the control server's thread.
struct ControlRequest {
  std::string method;
  json::Value params;
  Sender<json::Value> reply;  // carries one JSON value
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// How a served control request is answered.
namespace disposition {
struct Reply {
  json::Value value;  // sent at once
};
struct Screenshot {
  std::uint64_t request = 0;
  std::optional<std::string> path;
};
struct NextFrame {};  // answered once the next frame has settled
struct JobEnd {
  JobId job = 0;
};
}  // namespace disposition
using Disposition = std::variant<disposition::Reply, disposition::Screenshot,
                                 disposition::NextFrame, disposition::JobEnd>;

// An installed filter plug-in as the menus show it: its id, display name and number of
// parameters.
struct InstalledPlugin {
  std::string id;
  std::string name;
  std::size_t param_count = 0;
  // The parameter notation its form is built from ({"amount":0..100=50,…}).
  std::string params = "{}";
};

using Step = std::function<void(BrevantoApp&, ui::Context&)>;
using Piece = std::function<void(BrevantoApp&, ui::Ui&)>;
// What the Timeline panel's body reports after drawing.
struct TimelineReport {
  bool close = false;        // the window's close control was used
  bool toggle_play = false;  // play/pause
  std::optional<std::pair<std::string, json::Value>> command;  // one command to run
};

// The direction of an interactive resize of the main window: the edge or corner moved.
enum class ResizeEdge : std::uint8_t {
  North,
  South,
  West,
  East,
  NorthWest,
  NorthEast,
  SouthWest,
  SouthEast
};

// Where the open stroke-options editor of the shape and pen tools stores the pass number
// of each pass that draws it; the drawing pass drops an editor not drawn in its pass.
inline ui::Id stroke_editor_rendered_id(std::string_view editor) {
  return ui::Id::from_salt("shape-stroke-rendered").with(editor);
}

// Where the Stroke Options popup's button stores the pass number of each pass in which it
// found the popup open, so that the canvas knows a press of that pass closed it.
inline ui::Id stroke_editor_open_pass_id() { return ui::Id::from_salt("shape-stroke-open-frame"); }

// An edge panel of the main window: draws itself at its edge of `free` and returns the
// thickness it took from that edge.
using EdgePanel = std::function<float(BrevantoApp&, ui::Ui&, ui::Rect free)>;

struct Seams {
  // ---- The command road ------------------------------------------------------------
  // The delete-layer confirmation: asked first for every command.
  std::function<Intercepted(BrevantoApp&, std::string_view id, const json::Value& params)>
      delete_layer_prompt;
  // The docking commands of the "window.panel." family.
  std::function<Intercepted(BrevantoApp&, std::string_view id, const json::Value& params)>
      panel_docking;
  // Whether Free Transform would act on the selected path (the path tools); empty: it
  // never does.
  std::function<bool(const BrevantoApp&)> free_transform_path;
  // The Custom Shape Tool's preset (the preset panels): the chosen shape's name, and
  // placing it in the dragged rectangle {x, y, w, h} with the tools' fill and stroke.
  std::function<std::string(const BrevantoApp&)> custom_shape_name;
  std::function<void(BrevantoApp&, const std::array<double, 4>& rect, bool keep_aspect, const json::Value& fill,
                     const json::Value& stroke)>
      place_custom_shape;
  // The Custom Shape Tool's shape picker in the options bar (the preset panels): "Shape:"
  // and a box that opens every group's shapes; it chooses the shape and runs no command.
  std::function<void(BrevantoApp&, ui::Ui&)> custom_shape_picker;
  // Plays an action through the session ("actions.play").
  std::function<CommandResult(BrevantoApp&, const json::Value& params)> actions_play;
  // Why the menus refuse the command `id` in the current state by the interface's own
  // layer and transform rules (the reason beside its greyed row), or none: a played step
  // the menus would refuse is refused with that reason. Empty: no step is refused so.
  std::function<std::optional<std::string_view>(const BrevantoApp&, std::string_view id)> menu_refusal;
  // The next preset zoom level up (+1) or down (-1) for a document size and zoom factor.
  std::function<float(int direction, std::array<std::uint32_t, 2> doc_size, float zoom)>
      zoom_step;
  // Begins the engine's live stroke of a brush command on the canvas (none: refused).
  std::function<std::unique_ptr<canvas::EngineStroke>(Session&, std::string_view command,
                                                      const json::Value& params)>
      begin_engine_stroke;
  // Adds the active path name to path commands run without one.
  std::function<json::Value(BrevantoApp&, std::string_view id, json::Value params)>
      with_active_path;
  // Brings the per-document records (views, floating windows, caches, thumbnails) back in
  // line with the session's documents; BrevantoApp::sync_views repairs mask targeting
  // after it.
  std::function<void(BrevantoApp&)> sync_views;

  // The plug-in registry: the installed filter plug-ins, in ascending id order.
  std::function<std::vector<InstalledPlugin>()> plugins;

  // ---- Themes ----------------------------------------------------------------------
  // Sets the toolkit's visuals for a theme (an index into kThemes).
  std::function<void(ui::Context&, std::uint8_t theme)> apply_visuals;
  // Re-applies panel visibility to the dock layout.
  std::function<void(BrevantoApp&)> sync_panel_visibility;

  // ---- Start-up and raw input -------------------------------------------------------
  // Run once by the application object's constructor: the preferences applied to the
  // interface, the offer to import another editor's shortcut set, the file-drop guidance.
  std::function<void(BrevantoApp&)> start_up;
  // Applies the saved workspace named by the current workspace name; false when none is
  // saved by that name (the built-in arrangement of the name applies then).
  std::function<bool(BrevantoApp&)> apply_custom_workspace;
  // Run by the constructor after start_up: the offer to import another editor's keyboard
  // shortcut set (dialogs/shortcut_import/offer.hpp).
  std::function<void(BrevantoApp&)> shortcut_set_offer;
  // The native menu mirror and the clipboard keys see the frame's raw input.
  std::function<void(BrevantoApp&, ui::Context&, ui::RawInput&)> menu_raw_input;

  // ---- The logic pass --------------------------------------------------------------
  // First frame: fonts, theme and the toolkit plug-ins.
  Step setup_context;
  // Installs the interface fonts again for a language (the theme's fonts with the CJK and
  // script fallback in the language's order).
  i18n::FontInstall install_fonts;
  // The live preview of the font family hovered in the type tool's family picker on the
  // targeted type layer: takes the family the picker left this frame and keeps the
  // preview record in step with it.
  Step font_preview;
  // The shared text engine as the font previews of the family picker use it (layout,
  // coverage, rasterising, font generations); its calls wait for the engine, so callers
  // use it once text::try_shared has returned the engine.
  std::shared_ptr<const font_preview::TextEngine> text_engine;
  Step gpu_check;
  // Makes the GPU canvas on the window's device (display/gpu_canvas/install.hpp); empty, the
  // canvas stays on the CPU.
  gpu_canvas::CanvasFactory gpu_canvas;
  // Builds the GPU layer compositor for the GPU canvas; empty while that compositor is
  // not built, and the canvas composites on the CPU.
  gpu_canvas::CompositorFactory gpu_compositor;
  // Serves one control request.
  std::function<Disposition(BrevantoApp&, ui::Context&, ControlRequest&)> control_dispatch;
  // The reply to a screenshot request, from the image and the optional target path.
  std::function<json::Value(BrevantoApp&, const ui::event::Screenshot&,
                            const std::optional<std::string>& path)>
      save_screenshot;
  // The native menu's chosen commands. (The tools the user left, an open text edit, a pen
  // path, a Free Transform session and the stroke-options editor, are ended by their own
  // modules in the logic and drawing passes.)
  Step native_menu;
  // Preferences dialog tick, display profiles, window fitting, the window-close guard.
  Step frame_services;
  // The step of the per-frame preference upkeep that belongs to a feature not built yet:
  // the brush-preset store opened by its loader thread attached to the session, with its
  // warnings and pending messages on the status line.
  Step preset_store_upkeep;
  Step shortcuts;
  // Opens a file's bytes under a name; a failure text, or nothing.
  std::function<std::optional<std::string>(BrevantoApp&, const std::string& name,
                                            std::vector<std::uint8_t> bytes)>
      open_bytes;
  std::function<void(BrevantoApp&, ui::Context&, const std::vector<ui::DroppedFile>&)>
      open_dropped;
  // Opens files by their paths as one batch, in natural name order; the number of files
  // that opened.
  std::function<std::size_t(BrevantoApp&, const std::vector<std::string>& paths)> open_paths;
  // Placing dropped files: whether a transform session is open; placing a file's bytes
  // as a smart-object layer under a name; starting the free transform of the placed layer
  // (a message for the status line, or nothing); marking the open transform session as a
  // placement.
  std::function<bool(BrevantoApp&)> transform_open;
  std::function<CommandResult(BrevantoApp&, const std::string& name, std::vector<std::uint8_t> bytes)>
      place_bytes;
  std::function<std::optional<std::string>(BrevantoApp&, ui::Context&)> begin_transform;
  std::function<void(BrevantoApp&)> mark_placement;
  std::function<void(BrevantoApp&, ui::Context&)> poll_file_dialog;

  // ---- Background jobs -------------------------------------------------------------
  // A failure notice (level 1) or an ordinary one (level 0).
  std::function<void(BrevantoApp&, std::string_view title, std::string_view body, int level)> post_notice;
  // The TIFF and Targa Options prompts: whether one holds a parked save (Save and Save As
  // are refused meanwhile), and parking a save there (the path and whether it is a copy);
  // a failure text, or nothing. Empty: saves are written without asking.
  std::function<bool(BrevantoApp&)> save_prompt_open;
  std::function<std::optional<std::string>(BrevantoApp&, SavePrompt, const std::string& path, bool copy)> park_save;
  // The end of a save job: saved-state bookkeeping and the unsaved-changes flow.
  std::function<void(BrevantoApp&, const JobEvent&, const SaveJob&)> save_done;
  // Makes an opened document a tab: the tab name, path, the job's result, the position to
  // move it to and the file's contents when it was opened from them; a failure text, or
  // nothing.
  std::function<std::optional<std::string>(BrevantoApp&, const std::string& name,
                                            const std::optional<std::string>& path,
                                            const json::Value& result,
                                            std::optional<std::size_t> position,
                                            const std::shared_ptr<const std::vector<std::uint8_t>>& bytes)>
      finish_open;
  // Drops save records whose writer has returned; closes the window after the last save
  // when that was asked for.
  std::function<void(BrevantoApp&, ui::Context&)> close_after_saves;
  // The job whose card or progress is in view, if any.
  std::function<std::optional<JobId>(BrevantoApp&)> job_in_view;
  // The Preferences dialog's restore of crash-recovery entries, one job at a time. Asked
  // with every ended job: when a restore is in progress and `job` is its job, clears the
  // in-progress record and answers the entry's name; otherwise nothing.
  std::function<std::optional<std::string>(BrevantoApp&, JobId job)> take_recovery_job;
  // Completes the restore of an entry from its job's result.
  std::function<void(BrevantoApp&, const std::string& entry, const json::Value& result)>
      finish_recovery;
  // Forgets the entries not yet restored.
  std::function<void(BrevantoApp&)> drop_recovery_queue;
  // Starts the restore job of the next queued entry, if any.
  std::function<void(BrevantoApp&)> start_next_recovery;
  // Raw-file re-develop jobs: whether the raw development dialog took the ended job.
  std::function<bool(BrevantoApp&, const JobEvent&)> redevelop_event;
  // A raw file just opened as the active document with default development settings:
  // queues the raw development dialog for it (name, path, and the contents when it was
  // opened from them).
  std::function<void(BrevantoApp&, const std::string&, const std::optional<std::string>&,
                     const std::shared_ptr<const std::vector<std::uint8_t>>&)>
      queue_raw_open;

  // ---- The screen colour picker ----------------------------------------------------
  // Whether it has a request pending or a capture running, whether its own window shows,
  // cancelling it, and drawing its window.
  std::function<bool(BrevantoApp&)> screen_picker_busy;
  std::function<bool(BrevantoApp&)> screen_picker_showing;
  std::function<void(BrevantoApp&, ui::Context&)> screen_picker_cancel;
  Piece screen_picker_window;

  // ---- The drawing pass ------------------------------------------------------------
  // First in every pass, whatever the screen mode: the window's title follows the active
  // document.
  Step sync_window_title;
  EdgePanel title_bar;  // with the in-window menu bar
  // The picture of the title bar's brand mark, a PNG file's bytes kept by the program (empty:
  // the mark's square stays empty).
  std::span<const std::uint8_t> brand_mark_png;
  EdgePanel options_bar;
  EdgePanel status_bar;
  EdgePanel toolbar;
  EdgePanel right_dock;
  // The docking library's surface, drawn by the right dock in place of its fixed dock;
  // empty while that library is not built, and the fixed dock is always drawn.
  std::shared_ptr<dock::DockingSurface> docking_surface;
  // The document area's content (tabs, start screen, canvas views) inside `rect`.
  std::function<void(BrevantoApp&, ui::Ui&, ui::Rect rect)> document_area;
  // Floating panel windows of the features outside the panels (Brush Settings, Gradient
  // Editor, type and measurement windows), in drawing order, after the panels' own
  // (Properties and the windows not built, which the drawing pass draws itself).
  std::vector<Piece> floating_panels;
  // The Timeline window's body: the active document's timeline (null without one), whether
  // a document is active, and the playing flag.
  std::function<TimelineReport(BrevantoApp&, ui::Ui&, const video::Timeline*, bool has_document,
                               bool playing)>
      timeline_body;
  // The window edges the program provides while it draws its own title bar: whether the
  // main window is maximized or full screen (then it has no edges to drag); asking the
  // window system to begin an interactive resize; showing the pointer's cursor again
  // after the window system's resize gave the pointer back.
  std::function<bool(BrevantoApp&, ui::Context&)> window_fills_screen;
  std::function<void(BrevantoApp&, ui::Context&, ResizeEdge)> begin_window_resize;
  Step reshow_cursor_after_resize;
  // After the window edges: the brush picker stores its view options. The GPU health
  // check of this pass is `gpu_check`.
  Step persist_brush_picker;
  // Near the end of the pass: the menu state mirrored into the native menu bar.
  Step sync_native_menu;
  // The remembered tool options: when the current tool options differ from the copy last
  // remembered, remembers them and answers their stored form (the keys whose values differ
  // from the defaults, in key order; null when none differ or they do not serialise);
  // nothing while they are unchanged.
  std::function<std::optional<json::Value>(BrevantoApp&)> tool_options_changed;
  // The open stroke-options editor of the shape and pen tools: its identifier, or nothing
  // without one; and closing its child popups and dropping it.
  std::function<std::optional<std::string>(BrevantoApp&)> stroke_editor;
  std::function<void(BrevantoApp&, ui::Context&)> drop_stroke_editor;
  // Then, above the Timeline window: workspace dialogs, the command palette, modal
  // dialogs, the job dialog, the unsaved-changes prompt, workspaces, documents in windows
  // of their own, notices and offers, in drawing order.
  std::vector<Piece> windows;
  // The File-menu dialogs' neighbours not built yet (core/state/file_slots.hpp).
  file_ui::FileSlots file_menu;
};

}  // namespace brevanto::interface

// The application object: the single root of the interface. It owns the editing session,
// the interface state, the host services and the state of pending work (background jobs,
// control requests, screenshots, synthetic automation input), and the window shell calls
// it once per frame: the raw-input callback, the logic pass and the drawing pass. Every
// action of the interface reaches the engine through one command road, run().
//
// Everything here belongs to the main thread.
//
// This header names no feature folder: the state the features keep on the application (the
// canvas views, the channel views, the jobs' records, the pending file dialog and
// unsaved-changes question, the timings) lives in one state object the application owns
// (app_state.cpp), reached through the reference fields below; a file that uses one of
// them includes its record's header.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/events.hpp"

namespace brevanto {
class Session;
namespace preset_store {
struct Opened;
}  // namespace preset_store
}

namespace brevanto::gpu {
struct Gpu;
enum class TextureFormat : std::uint8_t;
}  // namespace brevanto::gpu

namespace brevanto::gpu_canvas {
class GpuCanvas;
}

namespace brevanto::interface::prefs_ui {
struct UpkeepState;
}
namespace brevanto::interface {
struct AppState;
struct JobsUi;
struct Perf;
struct Thumbnails;
}  // namespace brevanto::interface
namespace brevanto::interface::canvas {
struct CanvasState;
}
namespace brevanto::interface::type_tool {
struct TypeState;
}
namespace brevanto::interface::channel_view {
struct Entry;
}
namespace brevanto::interface::discard_ui {
struct Prompt;
}
namespace brevanto::interface::file_dialog {
struct Pending;
}
namespace brevanto::interface::blend_preview {
struct BlendPreview;
}
namespace brevanto::interface::font_preview {
struct TypeFontPreview;
}
namespace brevanto::interface::transform_tool {
struct TransformPreview;
}
namespace brevanto::interface::patch_preview {
struct PatchPreview;
}
namespace brevanto::interface::type_panels {
struct TypePanelsUi;
}
namespace brevanto::interface::actions {
struct ActionsUi;
}
namespace brevanto::interface::kys_import {
struct Offer;
}
namespace brevanto::interface::distort_ui {
struct Distort;
}
namespace brevanto::interface::color_range_ui {
struct State;
}
namespace brevanto::interface::gradient_ui {
struct LiveGradient;
}
namespace brevanto::interface::camera_raw_ui {
struct CameraRawUi;
}

namespace brevanto::ui {
class Context;
class Ui;
struct RawInput;
}  // namespace brevanto::ui

namespace brevanto::interface {

// A dropped file waiting to be placed: its name and its path or bytes.
struct PlaceFile {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::vector<std::uint8_t>> bytes;
};

// The document tab strip as it was last drawn: its rectangle and, in strip order, each
// tab's document index and horizontal edges.
struct TabStripLayout {
  struct Tab {
    std::size_t document = 0;
    float left = 0.0f;
    float right = 0.0f;
  };
  ui::Rect rect;
  std::vector<Tab> tabs;
};

struct ScreenshotRequest {
  std::uint64_t id = 0;
  std::optional<std::string> path;
  Sender<json::Value> reply;
};
struct ScreenshotDue {
  std::uint64_t id = 0;
  double due_ms = 0.0;
  std::uint32_t frames_waited = 0;
};

// Opaque-black backdrop colours of the document area by the "interface.canvasColor"
// preference; `custom` is the "interface.canvasCustomColor" text.
ui::Color32 backdrop_color(std::string_view canvas_color, std::string_view custom,
                           ui::Color32 theme_canvas);
// backdrop_color of the preferences' canvas colour.
ui::Color32 backdrop_color(const BrevantoApp& app, ui::Color32 theme_canvas);

// The status text of a successful run over several files whose answer lists failed files
// ({"files": [...], "errors": [{"error", "file"}, ...]}): "{failed} of {all} files failed;
// {file}: {error}" for the first; none when every file was written.
std::optional<std::string> files_not_written(const json::Value& answer);

// The status text that says what a successful command wrote or made, from its answer:
// "Wrote {n} files to {folder}" for an answer that lists the files written ({"files":
// [...]}; "Wrote {path}" for one, "Wrote no files" for none); "Wrote {pages} pages to
// {path}" for one file of pages ({"path", "pages"}); "Merged {n} exposures into {name}"
// for a document made from exposures ({"document": index, "ev": [...]}), naming that
// document; "Made the copy “{name}”" for a duplicated document ({"document", "name"});
// "Defined the pattern “{name}” ({w} × {h} px)" for a pattern added ({"info": {…}}); "Set
// the locks of {n} layers" ({"layers": n}). None for any other answer.
std::optional<std::string> written_summary(const json::Value& answer, const Session& session);

class BrevantoApp {
 public:
  BrevantoApp(std::unique_ptr<Session> session, Services services, Seams seams = {});
  ~BrevantoApp();
  BrevantoApp(const BrevantoApp&) = delete;
  BrevantoApp& operator=(const BrevantoApp&) = delete;

  // ---- The command road ------------------------------------------------------------
  // The single command entry.
  CommandResult run(std::string_view id, json::Value params);
  // The interface's command handler; called by run and by prompts that confirmed.
  CommandResult run_command(std::string_view id, json::Value params);

  // The parameters with "target": "mask" for a command that follows the channel target
  // (and "select.float") while the interface targets the active layer's layer mask;
  // unchanged otherwise, and always when they already name a target.
  json::Value with_mask_target(std::string_view id, json::Value params) const;
  // Before a paste: brings the system clipboard's image into the session clipboard unless
  // it is the image the program exchanged last; a system clipboard without a usable image
  // empties a clipboard that came from an earlier exchange. Nothing without a host reader.
  void import_os_clipboard();

  // Whether edits go to the active layer's layer mask.
  bool layer_mask_targeted() const;
  // Repairs mask targeting after document changes and keeps the session's colour pair
  // (pixel colours or mask colours) in step with it.
  void sync_mask_targets();
  // Brings what the interface keeps per document back in line with the session: the
  // housekeeping of the per-document records, then sync_mask_targets.
  void sync_views();

  // ---- Themes ----------------------------------------------------------------------
  // Applies a theme (an index into kThemes) without touching the preferences: the dock
  // group of the colour panels keeps its tab in front, the dock re-syncs, the toolkit
  // takes the theme's visuals.
  void apply_theme(ui::Context& ctx, std::uint8_t theme);
  // Stores the theme as the "interface.theme" preference through the command road (the
  // session makes it the appearance mode's theme), then shows what the appearance
  // resolves to; a refusal goes to the status line and changes nothing.
  void set_theme(ui::Context& ctx, std::uint8_t theme);

  // ---- The frame -------------------------------------------------------------------
  // Sees the frame's raw input before the toolkit does.
  void raw_input(ui::Context& ctx, ui::RawInput& raw);
  // The next step of the synthetic input queue: every event up to and including the
  // first key or pointer-button release (the whole queue when there is none).
  std::vector<ui::Event> take_synthetic_step();
  void logic_pass(ui::Context& ctx);
  void draw_pass(ui::Ui& ui);
  // Makes the language preference the calling thread's interface language.
  void apply_language();

  // ---- The GPU canvas ----------------------------------------------------------------
  // The window's GPU device: records the adapter in `perf.info` and makes the GPU canvas
  // on it through the seams' canvas factory (tile edge from the "cacheTileSize"
  // preference, the seams' compositor), replacing an earlier one; the canvas draws
  // targets of `target` format. `gpu` outlives the app.
  void set_gpu_device(gpu::Gpu& gpu, gpu::TextureFormat target);

  // ---- Fields ----------------------------------------------------------------------
  // The features' state on the application (app_state.cpp), first made and, after the
  // session, first released; the reference fields below name its parts.
  std::unique_ptr<AppState> state;
  std::unique_ptr<Session> session;
  UiState ui;
  Services services;
  Seams seams;
  // The transparency checkerboard's texture in the toolkit's texture manager, built by
  // the canvas for the theme in use; a theme change frees it so that it is built again.
  std::optional<std::uint64_t> checker_texture;
  std::optional<Receiver<ControlRequest>> control_requests;
  // The brush-preset store's opening, polled once per frame until its record arrives
  // (panels/brush/store_upkeep.hpp).
  std::shared_ptr<Receiver<preset_store::Opened>> preset_store_opening;
  std::vector<ScreenshotRequest> screenshot_requests;
  std::vector<ScreenshotDue> screenshot_schedule;
  // The number the next accepted screenshot request gets.
  std::uint64_t next_screenshot = 0;
  std::vector<Sender<json::Value>> frame_waiters;
  std::deque<ui::Event> synthetic_events;
  // Dropped files waiting to be placed, one per transform session.
  std::deque<PlaceFile> place_queue;
  // The background job placing the file taken from that queue, and the file's name: its
  // free transform begins once the job has ended.
  struct Placing {
    std::uint64_t job = 0;
    std::string name;
  };
  std::optional<Placing> placing;
  // The timings (display/gpu_canvas/perf.hpp) and the jobs' records (core/state/jobs_state.hpp).
  Perf& perf;
  JobsUi& jobs;
  // The tool options as they were when their remembered value was last computed or
  // restored; none before the start-up restore.
  std::optional<ToolOptions> tool_options_snapshot;
  // The one pending file dialog, if any (file_dialog.hpp, core/state/file_dialog_records.hpp).
  std::optional<file_dialog::Pending>& pending_dialog;
  // The unsaved-changes question waiting for its answer, if any (discard_ui.hpp,
  // core/state/discard_prompt.hpp).
  std::optional<discard_ui::Prompt>& discard_prompt;
  // The folder each open document was last saved to through a save dialog, by document
  // identifier; pruned of closed documents at every save dialog.
  std::map<std::uint64_t, std::string> save_dirs;
  // The document a Save a Copy parked behind the Targa Options prompt writes when the
  // prompt is confirmed: the document as it was when the command was chosen; none otherwise.
  std::shared_ptr<const Document> parked_copy;
  // The folder of the last export of each open document, by document identifier, for
  // this run.
  std::map<std::uint64_t, std::string> export_folders;
  // The channel and mask view images, by document identifier (channel_view::Cache).
  std::map<std::uint64_t, channel_view::Entry>& channel_views;
  // The GPU canvas, once the window's device is handed over; the canvas view (document
  // area) calls its refresh and paint for each view.
  std::unique_ptr<gpu_canvas::GpuCanvas> gpu_canvas;
  // The canvas views' state between frames (view settings, texture caches, render status,
  // the slots of the previews and overlays; display/canvas_state/canvas_state.hpp).
  canvas::CanvasState& canvas;
  // The full-window workspaces (the Filter Gallery; distort_ui.hpp).
  distort_ui::Distort& distort;
  // The type tools' edit session, layout cache and text-box transform (type_tool/).
  type_tool::TypeState& type;

  // What the per-frame preference upkeep keeps between frames (made on first use).
  std::shared_ptr<prefs_ui::UpkeepState> upkeep;
  // Layer, mask and channel thumbnails and the content-bounds cache (thumbnails/, made on
  // first use).
  std::shared_ptr<Thumbnails> thumbnails;
  // What the canvas keeps beside the running Free Transform session (transform_tool/),
  // present exactly while UiState::transform is; and the counter numbering the sessions.
  std::shared_ptr<transform_tool::TransformPreview> transform_preview;
  std::uint64_t transform_counter = 0;
  // The patch preview's cache while a Normal patch drags the selection (patch_preview/);
  // absent otherwise.
  std::shared_ptr<patch_preview::PatchPreview> patch_preview;
  // The canvas's preview of the family hovered in the type tool's family picker
  // (display/font_hover/hover.hpp); absent until the first hover.
  std::shared_ptr<font_preview::TypeFontPreview> font_hover;
  // The canvas's preview of the blend mode hovered in the Layers panel's blend-mode list
  // (blend_preview/); absent while no entry is hovered for the current target.
  std::shared_ptr<blend_preview::BlendPreview> blend_preview;
  // The type panels' windows and their state (panels/type/state.hpp), made on first use;
  // never persisted.
  std::shared_ptr<type_panels::TypePanelsUi> type_panels;
  // The Actions panel's selection and rows (panels/actions/actions.hpp), made on first use; never
  // persisted.
  std::shared_ptr<actions::ActionsUi> actions;
  // The comp selected in the Layer Comps panel (panels/comps/): the target of its update and
  // delete buttons while the document has it; never persisted.
  std::optional<std::uint32_t> selected_comp;
  // The pending offer to import another editor's shortcut set (dialogs/shortcut_import/offer.hpp), if
  // any; never persisted.
  std::shared_ptr<kys_import::Offer> kys_offer;
  // The Color Range dialog's preview slot and its textures (color_range_ui/), made on
  // first use.
  std::shared_ptr<color_range_ui::State> color_range;
  // The gradient tool's canvas gesture, the stop strips' pending edits and the gradient
  // preview (tools/gradient/live.hpp), made on first use.
  std::shared_ptr<gradient_ui::LiveGradient> gradient;
  // The raw development dialog with its pending raw opening and re-develop, and the view
  // and scope settings that outlive one opening (dialogs/camera_raw/dialog.hpp), made on first use.
  std::shared_ptr<camera_raw_ui::CameraRawUi> camera_raw;
  // Run once by the GPU health check when the window has drawn enough frames.
  std::function<void(BrevantoApp&)> first_healthy_frame;

  std::uint64_t frame_count = 0;
  // How many commands entered run_command: the menu bar keeps its item list while this
  // and the menu state hash stay as they were.
  std::uint64_t commands_run = 0;
  // The status line's text as the log last recorded it.
  std::string logged_status;
  double last_input_time = 0.0;
  float fps = 0.0f;
  ui::Rect canvas_rect{{0.0f, 0.0f}, {800.0f, 600.0f}};
  // Where dropped files land: the tab strip and the canvas area as last drawn (none before
  // they are drawn), recorded by the document area.
  std::optional<TabStripLayout> tab_strip_layout;
  std::optional<ui::Rect> canvas_area;
  bool caps_lock = false;
  bool context_ready = false;
  bool setup_done_earlier = false;
  bool title_bar_inset = false;
  // The title last handed to the window (empty at start, so the first frame sets it).
  std::string window_title;
  bool title_bar_hand_off = false;
  bool automation_input = false;
  bool skip_clipboard_import = false;
  // Fingerprint (clipboard_image_fingerprint) of the image last exchanged with the system
  // clipboard, the digest of its bytes there (which tells it from any other), and whether
  // the session clipboard came from there.
  std::optional<std::uint64_t> clipboard_fingerprint;
  std::optional<blake3::Digest> clipboard_digest;
  bool clipboard_from_system = false;
  bool background_jobs = false;
  // The display profiles are read again at the monitor status's next poll, without waiting
  // for its interval (the Color Settings dialog asks when it opens).
  bool monitor_recheck = false;
  // Closing the window was let through by the quitting flow: the next close request passes.
  bool close_confirmed = false;
  // One-shot: the program asked the window to close (discard_ui::request_close); the next
  // logic pass treats it as the window's close request.
  bool close_asked = false;
};

// The window-shell callbacks that answer fixed values.
inline constexpr double kAutoSaveSeconds = 30.0;
// The window's clear colour, red, green, blue and alpha out of 255 (not premultiplied).
inline constexpr std::array<std::uint8_t, 4> kClearRgba{8, 8, 8, 180};

}  // namespace brevanto::interface

#include "program/services.hpp"

#include <utility>

#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/plugin/plugin_cmds.hpp"
#include "engine/commands/paint/live_stroke.hpp"
#include "engine/commands/retouch/live_retouch.hpp"
#include "engine/session/session.hpp"
#include "control_server/control_server.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/dialogs/shortcut_import/offer.hpp"
#include "interface/panels/brush/picker.hpp"
#include "interface/panels/brush/store_upkeep.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/dialogs/camera_raw/raw_open.hpp"
#include "interface/workspaces/gallery/commands.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"
#include "interface/workspaces/vanishing/vp_ui.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/display/font_hover/hover.hpp"
#include "interface/kit/font_preview/shared_engine.hpp"
#include "interface/files/jobs_progress.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/display/gpu_status/install.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/workspaces/switcher/workspace_ui.hpp"
#include "interface/window/command_palette/palette.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/window/bars/options_bar.hpp"
#include "interface/window/bars/status_bar.hpp"
#include "interface/window/title_bar/title_bar.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/display/screen_picker/screen_picker.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/files/prefs_sync/install.hpp"
#include "interface/window/enable_rules.hpp"
#include "interface/window/shortcuts/key_handling.hpp"
#include "interface/tools/memory/install.hpp"
#include "interface/kit/theme/install.hpp"
#include "io/affinity/affinity_import.hpp"
#include "io/layered/psd_services.hpp"
#include "text/engine.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/gradient/editor.hpp"
#include "interface/panels/presets/shapes/shapes_panel.hpp"
#include "interface/tools/vector/paths_panel.hpp"
#include "interface/tools/vector/stroke_editor.hpp"
#include "interface/panels/presets/windows/windows.hpp"
#include "interface/panels/timeline/timeline_ui.hpp"
#include "interface/panels/type/host.hpp"
#include "shell/services/services.hpp"

namespace brevanto::program {

namespace {

// The canvas's live stroke over the engine's (a brush stroke, or the Color Replacement
// tool's dab stroke): points converted, refusals as their text, and the commit left in the
// session's slot.
template <class Stroke>
class EngineLiveStroke final : public interface::canvas::EngineStroke {
 public:
  // What the first points painted when the stroke began counts as drawn, so that a click's
  // one dab is redrawn on the canvas.
  explicit EngineLiveStroke(Stroke stroke) : stroke_(std::move(stroke)), drawn_(stroke_->begun()) {}

  std::expected<Rect, std::string> push(std::span<const interface::canvas::StrokePoint> points) override {
    if (!stroke_) return std::unexpected(std::string("the stroke has ended"));
    std::vector<paint::StrokePoint> engine;
    engine.reserve(points.size());
    for (const auto& p : points)
      engine.push_back({p.x, p.y, p.pressure, p.tilt_x, p.tilt_y, p.rotation, p.time, p.wheel});
    auto r = stroke_->push(engine);
    if (!r) return std::unexpected(r.error().message());
    drawn_ = drawn_.is_empty() ? *r : (r->is_empty() ? drawn_ : Rect::union_(drawn_, *r));
    return *r;
  }
  Rect drawn() const override { return drawn_; }
  std::uint64_t seed() const override { return stroke_ ? stroke_->seed() : 0; }
  bool into_commit(Session& s) override {
    // A retouching stroke's command computes the stroke afresh: it has no commit.
    if constexpr (!requires(Stroke&& x) { std::move(x).into_commit(); }) {
      return false;
    } else {
    if (!stroke_) return false;
    auto commit = std::move(*stroke_).into_commit();
    stroke_.reset();
    if (!commit) return false;
    s.live_commit.emplace(std::move(*commit));
    return true;
    }
  }
  std::shared_ptr<const Document> document() const override { return stroke_ ? stroke_->document() : nullptr; }

 private:
  std::optional<Stroke> stroke_;
  Rect drawn_{};
};

}  // namespace

ProgramServices build_services() {
  ProgramServices s;
  s.cmyk_engine = &cmyk_engine::engine();
  // The engine shows a linked file's folder through the desktop's opener.
  s.engine_host.show_folder = [](const std::string& folder) {
    return shell::services::open_url(folder);
  };
  // The preferences applied to the interface state; the fonts and the theme, then, until
  // the panels arrive, the basic chrome.
  interface::tool_memory::install(s.features);
  interface::theme::install(s.features);
  interface::install_basic_chrome(s.features);
  // The right dock with its icon rail, and its arrangement restored from the preferences.
  interface::panels::install(s.features);
  // The docking layout of the dock panels, its dock commands and the surface that draws it
  // in place of the fixed dock.
  interface::panel_docking::install(s.features);
  // Notices, and files opened by path (the command line's among them) as documents.
  interface::notices::install(s.features);
  // Saved workspaces, the shell dialogs and the Modifier Keys window.
  interface::workspace_ui::install(s.features);
  interface::file_open::install(s.features);
  // The GPU canvas the application makes on the window's device, and its health check
  // with the switch to CPU rendering.
  gpu_canvas::install(s.features);
  interface::gpu_status::install(s.features);
  // The per-frame preference upkeep: live preferences, autosave, crash-recovery start and
  // the history log.
  interface::prefs_ui::install(s.features);
  // The document area with its canvas views, and the views kept per document.
  interface::document_area::install(s.features);
  // The live strokes of the painting tools on the canvas, from the painting commands.
  s.features.begin_engine_stroke = [](Session& session, std::string_view command,
                                      const json::Value& params) -> std::unique_ptr<interface::canvas::EngineStroke> {
    if (command == "paint.colorReplacement") {
      auto stroke = brush_cmds::live_color_replacement(session, params);
      if (!stroke) return nullptr;
      return std::make_unique<EngineLiveStroke<retouch_cmds::LiveDab>>(std::move(*stroke));
    }
    if (command == "paint.cloneStamp" || command == "paint.healingBrush" || command == "paint.historyBrush") {
      auto stroke = retouch_cmds::LiveRetouch::begin(session, command, params);
      if (!stroke) return nullptr;
      return std::make_unique<EngineLiveStroke<retouch_cmds::LiveRetouch>>(std::move(*stroke));
    }
    if (command == "paint.blur" || command == "paint.sharpen" || command == "paint.smudge" ||
        command == "paint.dodge" || command == "paint.burn" || command == "paint.sponge") {
      auto stroke = retouch_cmds::LiveDab::begin(session, command, params);
      if (!stroke) return nullptr;
      return std::make_unique<EngineLiveStroke<retouch_cmds::LiveDab>>(std::move(*stroke));
    }
    auto stroke = brush_cmds::LiveStroke::begin_with(session, command, params);
    if (!stroke) return nullptr;
    return std::make_unique<EngineLiveStroke<brush_cmds::LiveStroke>>(std::move(*stroke));
  };
  // Keyboard shortcuts and the clipboard keys; the answers of file dialogs.
  interface::shortcuts::install(s.features);
  interface::file_dialog::install(s.features);
  // Save and Save As, the save jobs and their end.
  interface::saving::install(s.features);
  interface::save_options::install(s.features);
  // The command palette above the panels.
  interface::palette::install(s.features);
  // The modal dialogs of the dialog stack, above the palette.
  interface::dialogs::install(s.features);
  // The progress dialog of a long job, and the unsaved-changes prompt above them.
  interface::jobs_ui::install_progress(s.features);
  interface::discard_ui::install(s.features);
  interface::gallery_ui::install(s.features);
  // The raw development dialog's window, the raw opening into it and its re-develop jobs.
  interface::camera_raw_ui::install(s.features);
  interface::liquify_ui::install(s.features);
  interface::wide_angle_ui::install(s.features);
  interface::vp_ui::install(s.features);
  // Free Transform: the command intercept of a running session and its housekeeping.
  interface::transform_tool::install(s.features);
  // The options bar of the current tool (the Free Transform row inside it during a session).
  interface::panels::install_options_bar(s.features);
  // The status bar: the Pro themes' readouts or the compact row, and the jobs' progress.
  interface::panels::install_status_bar(s.features);
  // The title strip with the window's buttons and edges, and the window's own title.
  interface::titlebar::install(s.features);
  // The type panels' windows: Type Styles, Glyphs and Check Spelling.
  interface::type_panels::install(s.features);
  // Action playback through the interface, and the recorded actions Batch and Create
  // Droplet offer.
  interface::actions::install(s.features);
  // Playback refuses a step as the menus refuse its row: the interface's layer and
  // transform rules.
  s.features.menu_refusal = interface::enable_rules::why_disabled;
  // The start-up offer to import another editor's keyboard shortcut set.
  interface::kys_import::install(s.features);
  // The Gradient Editor window.
  interface::gradient_ui::install(s.features);
  // The floating preset windows (Styles).
  interface::preset_panels::install(s.features);
  // The Timeline window's body (the drawing pass draws its frame and plays it).
  interface::timeline_ui::install(s.features);
  // The Custom Shape Tool places the shape chosen in the preset panels.
  s.features.custom_shape_name = interface::preset_panels::chosen_shape;
  s.features.place_custom_shape = interface::preset_panels::finish_custom_shape;
  s.features.custom_shape_picker = interface::preset_panels::shape_picker;
  // Path commands follow the path selected in the Paths panel.
  s.features.with_active_path = interface::paths_panel::with_active_path;
  // The Stroke Options popup of the shape and pen tools, closed when its button was not drawn.
  s.features.stroke_editor = interface::shape_stroke_ui::open_key;
  s.features.drop_stroke_editor = interface::shape_stroke_ui::drop;
  // The font previews of the type tool over the shared text engine (its calls wait for
  // the engine, so the previews use it once text::try_shared has returned it).
  s.features.text_engine = std::make_shared<interface::font_preview::SharedTextEngine>(
      []() -> text::SharedEngine& { return text::shared(); });
  // The canvas's live preview of the family hovered in the type tool's family picker.
  interface::font_preview::install(s.features);
  // The screen colour picker over the X server's displays.
  interface::screen_picker::install(s.features, interface::screen_picker::x11_host());
  // The brush-preset store opened at start-up, attached to the session when it arrives.
  s.features.preset_store_upkeep = interface::brush_panels::store_upkeep;
  // The brush picker's switches and scale, restored from and written to the preferences.
  s.features.persist_brush_picker = interface::brush_picker::persist;
  // Automation requests of the control server, served on the main thread.
  interface::control::install(s.features);
  // The Filter menu's plug-ins: those installed in the engine's plug-in registry.
  s.features.plugins = [] {
    std::vector<interface::InstalledPlugin> out;
    for (plugin_cmds::MenuEntry& e : plugin_cmds::menu_entries())
      out.push_back({std::move(e.id), std::move(e.name), e.param_count, std::move(e.params)});
    return out;
  };
  return s;
}

namespace {

// The interface features' seams: name, the subsystem that fills it, whether it is filled.
void add_features(std::vector<ServiceState>& out, const interface::Seams& f) {
  struct Row {
    std::string_view name, filled_by;
    bool required;
    bool present;
  };
  const Row rows[] = {
      {"main window title band", "basic chrome, then the title bar", true, bool(f.title_bar)},
      {"status line", "basic chrome, then the status bar panel", true, bool(f.status_bar)},
      {"interface fonts", "theme", true, bool(f.setup_context)},
      {"delete-layer confirmation", "dialogs", false, bool(f.delete_layer_prompt)},
      {"panel docking commands", "panel docking", false, bool(f.panel_docking)},
      {"docking surface", "panel docking", false, bool(f.docking_surface)},
      {"Free Transform of the selected path", "transform tool", false, bool(f.free_transform_path)},
      {"playing actions", "actions", false, bool(f.actions_play)},
      {"menu refusals of played steps", "enable rules", false, bool(f.menu_refusal)},
      {"filter plug-ins in the menus", "WebAssembly plug-in host", false, bool(f.plugins)},
      {"zoom steps", "canvas view", false, bool(f.zoom_step)},
      {"live brush strokes on the canvas", "painting commands", false, bool(f.begin_engine_stroke)},
      {"active path for path commands", "paths panel", false, bool(f.with_active_path)},
      {"custom shape picker of the options bar", "preset panels", false, bool(f.custom_shape_picker)},
      {"per-document views", "canvas view", true, bool(f.sync_views)},
      {"theme visuals", "theme", true, bool(f.apply_visuals)},
      {"panel visibility", "panel docking", false, bool(f.sync_panel_visibility)},
      {"start-up offers", "preferences dialog and interface state", true, bool(f.start_up)},
      {"menu keys and native menu input", "menus", false, bool(f.menu_raw_input)},
      {"fonts per language", "theme", true, bool(f.install_fonts)},
      {"font preview", "type tool", true, bool(f.font_preview)},
      {"text engine for font previews", "fonts, text layout and text rendering", true, bool(f.text_engine)},
      {"GPU health check", "canvas display renderer", true, bool(f.gpu_check)},
      {"GPU canvas", "canvas display renderer", true, bool(f.gpu_canvas)},
      {"GPU layer compositing of the canvas", "GPU layer compositor", true, bool(f.gpu_compositor)},
      {"control requests", "control server", false, bool(f.control_dispatch)},
      {"screenshots for automation", "control server", false, bool(f.save_screenshot)},
      {"native menu commands", "native menu bar", false, bool(f.native_menu)},
      {"frame services", "preferences dialog and interface state", true, bool(f.frame_services)},
      {"brush preset store pick-up", "preset store", false, bool(f.preset_store_upkeep)},
      {"keyboard shortcuts", "menus, shortcuts and command palette", false, bool(f.shortcuts)},
      {"opening file bytes", "file handling", true, bool(f.open_bytes)},
      {"opening dropped files", "file handling", true, bool(f.open_dropped)},
      {"opening files by path", "file handling", true, bool(f.open_paths)},
      {"transform state for placing", "free transform", false, bool(f.transform_open)},
      {"placing files", "file handling", false, bool(f.place_bytes)},
      {"free transform of placed layers", "free transform", false, bool(f.begin_transform)},
      {"placement marking", "free transform", false, bool(f.mark_placement)},
      {"file dialog results", "file dialogs", true, bool(f.poll_file_dialog)},
      {"notices", "notices", true, bool(f.post_notice)},
      {"saved workspaces", "workspaces and shell dialogs", true, bool(f.apply_custom_workspace)},
      {"TIFF and Targa Options prompt state", "command forms and document dialogs", false,
       bool(f.save_prompt_open)},
      {"TIFF and Targa Options prompts", "command forms and document dialogs", false, bool(f.park_save)},
      {"end of a save", "file handling", true, bool(f.save_done)},
      {"opened documents as tabs", "file handling", true, bool(f.finish_open)},
      {"closing after saves", "file handling", true, bool(f.close_after_saves)},
      {"job in view", "file handling", true, bool(f.job_in_view)},
      {"crash-recovery restore", "preferences dialog", true, bool(f.take_recovery_job)},
      {"crash-recovery completion", "preferences dialog", true, bool(f.finish_recovery)},
      {"crash-recovery queue", "preferences dialog", true, bool(f.drop_recovery_queue)},
      {"next crash-recovery entry", "preferences dialog", true, bool(f.start_next_recovery)},
      {"raw re-develop jobs", "camera raw development", true, bool(f.redevelop_event)},
      {"raw files opened in the development dialog", "camera raw development", true, bool(f.queue_raw_open)},
      {"screen colour picker state", "screen colour picker", false, bool(f.screen_picker_busy)},
      {"screen colour picker window state", "screen colour picker", false,
       bool(f.screen_picker_showing)},
      {"screen colour picker cancel", "screen colour picker", false, bool(f.screen_picker_cancel)},
      {"screen colour picker window", "screen colour picker", false, bool(f.screen_picker_window)},
      {"options bar", "options bar", false, bool(f.options_bar)},
      {"toolbar", "toolbar", false, bool(f.toolbar)},
      {"docked panels", "panels", false, bool(f.right_dock)},
      {"document area", "canvas view", true, bool(f.document_area)},
      {"other floating panel windows", "brush settings, type and measurement windows", false,
       !f.floating_panels.empty()},
      {"timeline", "timeline", true, bool(f.timeline_body)},
      {"window size state", "application shell", false, bool(f.window_fills_screen)},
      {"window edge resizing", "application shell", false, bool(f.begin_window_resize)},
      {"cursor after resizing", "application shell", false, bool(f.reshow_cursor_after_resize)},
      {"brush picker view options", "brush picker", false, bool(f.persist_brush_picker)},
      {"native menu state", "native menu bar", false, bool(f.sync_native_menu)},
      {"remembered tool options", "tool options", true, bool(f.tool_options_changed)},
      {"stroke-options editor", "shape and pen tools", false, bool(f.stroke_editor)},
      {"closing the stroke-options editor", "shape and pen tools", false,
       bool(f.drop_stroke_editor)},
      {"dialogs, palette and notices windows", "dialogs", false, !f.windows.empty()},
      {"recorded actions for Create Droplet", "automation and Actions panel", false, bool(f.file_menu.actions)},
      {"automation gate for scripts given as parameters", "automation and Actions panel", false,
       bool(f.file_menu.scripts_allowed)},
  };
  for (const Row& r : rows)
    out.push_back({std::string(r.name), std::string(r.filled_by), r.required, r.present});
}

}  // namespace

std::vector<ServiceState> service_report(const ProgramServices& s) {
  std::vector<ServiceState> out;
  out.push_back({"CMYK conversions through colour profiles", "colour management", true,
                 s.cmyk_engine != nullptr});
  out.push_back({"revealing files in the file manager", "application shell", true,
                 bool(s.engine_host.show_folder)});
  add_features(out, s.features);
  out.push_back({"another editor's shortcuts offered for import", "shortcut-set import", false,
                 bool(s.features.shortcut_set_offer)});
  for (const commands::FamilyServiceEntry& e : commands::family_service_entries())
    out.push_back({std::string(e.name), std::string(e.family), false, e.present});
  const io::psd_services::Services psd = io::psd_services::services();
  out.push_back({"PSD text layer preparation", "psd library", false, psd.prepare_text != nullptr});
  out.push_back({"layered TIFF pages", "psd library", false, psd.map_layered_page != nullptr});
  out.push_back({"layered TIFF export", "psd library", false, psd.layered_tiff_parts != nullptr});
  out.push_back({"PAT pattern files read", "psd library", false, psd.read_pat != nullptr});
  out.push_back({"PAT pattern files written", "psd library", false, psd.write_pat != nullptr});
  out.push_back(
      {"AF documents", "affinity reader", false, io::affinity::reader() != nullptr});
  return out;
}

std::vector<std::string> absent_services(const std::vector<ServiceState>& report) {
  std::vector<std::string> out;
  for (const ServiceState& s : report)
    if (!s.present) out.push_back(s.name + " \u2014 " + s.filled_by);
  return out;
}

startup::StartupServices wire(ProgramServices services) {
  startup::StartupServices out;
  out.absent_services = absent_services(service_report(services));
  out.control_server = bool(services.features.control_dispatch);
  // The font scan runs on its own thread from the start, so fonts are ready when the type
  // tool first asks.
  out.start_font_scan = [] { (void)text::try_shared(); };
  // Colour conversions run deep inside pixel code on any thread, with no object to hand
  // the engine to; it is the one process-wide registration, made here and nowhere else.
  set_cmyk_engine(services.cmyk_engine);
  out.application = interface::application_factory(std::move(services.engine_host), std::move(services.features),
                                                   control_server::start);
  return out;
}

}  // namespace brevanto::program

// The drawing pass: the main window laid out and drawn in a fixed order, from the edge
// panels through the document area to the floating windows, then the bookkeeping that
// follows drawing: frame timings and the answers to automation requests that wait until
// their synthetic input has been consumed.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <variant>

#include "engine/jobs/jobs.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "doc/model/document.hpp"
#include "interface/core/registry/panels.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/direction.hpp"
#include "interface/core/app.hpp"
#include "interface/core/hand_off.hpp"
#include "interface/panels/properties_panel.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/text_field_menu.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

std::string_view canvas_color_id(prefs::CanvasColor c) {
  switch (c) {
    case prefs::CanvasColor::Default: return "default";
    case prefs::CanvasColor::Black: return "black";
    case prefs::CanvasColor::DarkGray: return "darkGray";
    case prefs::CanvasColor::MediumGray: return "mediumGray";
    case prefs::CanvasColor::LightGray: return "lightGray";
    case prefs::CanvasColor::Custom: return "custom";
  }
  return "default";
}

// Removes the first press of Escape made without Command or Control; whether there was one.
bool take_plain_escape(ui::InputState& in) {
  for (auto it = in.events.begin(); it != in.events.end(); ++it) {
    const auto* k = std::get_if<ui::event::KeyEv>(&*it);
    if (k != nullptr && k->pressed && k->key == ui::Key::Escape && !k->modifiers.ctrl &&
        !k->modifiers.super_) {
      in.events.erase(it);
      return true;
    }
  }
  return false;
}

// The Timeline window and playback.
void timeline(BrevantoApp& app, ui::Ui& root) {
  Session& s = *app.session;
  const DocState* st = s.active_state();
  const video::Timeline* tl = st != nullptr && st->doc->timeline ? &*st->doc->timeline : nullptr;
  const double now = root.ctx().input().time;
  constexpr float kWidth = 660.0f;
  const ui::Rect c = app.canvas_rect;
  ImGui::SetNextWindowPos(ImVec2(std::max(c.max.x - kWidth - 16.0f, c.min.x + 8.0f), c.min.y + 520.0f),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kWidth, 0.0f), ImVec2(kWidth, FLT_MAX));
  ui::AreaOptions options;
  options.frame = true;
  options.movable = !s.prefs->workspace_locked;
  TimelineReport report;
  (void)root.area(ui::Id::from_salt("timeline-window"), options, [&](ui::Ui& inner) {
    inner.label(i18n::t("Timeline"));
    if (app.seams.timeline_body)
      report = app.seams.timeline_body(app, inner, tl, st != nullptr, app.ui.timeline_playing);
  });
  if (report.close) {
    app.ui.timeline_open = false;
    app.ui.timeline_playing = false;
  }
  if (report.toggle_play) {
    app.ui.timeline_playing = !app.ui.timeline_playing;
    app.ui.timeline_last_advance = now;
  }
  if (report.command) (void)app.run(report.command->first, std::move(report.command->second));
  if (!app.ui.timeline_playing) return;
  // The command may have changed the document.
  st = s.active_state();
  tl = st != nullptr && st->doc->timeline ? &*st->doc->timeline : nullptr;
  if (tl == nullptr) {
    app.ui.timeline_playing = false;
    return;
  }
  const double rate = std::isnan(tl->fps) ? 1.0 : std::max(static_cast<double>(tl->fps), 1.0);
  if (now - app.ui.timeline_last_advance >= 1.0 / rate) {
    app.ui.timeline_last_advance = now;
    const std::uint64_t next = (tl->current + 1) % std::max<std::uint64_t>(tl->duration, 1);
    (void)app.run("timeline.setFrame", json::Object{{"frame", next}});
  }
  root.ctx().request_repaint();
}

constexpr const char* kPickerModal = "##screen-picker";

// Opens (once) and begins the modal layer the screen picker uses, over the whole window,
// with the backdrop of the given alpha; the caller ends it.
bool begin_picker_modal(std::uint8_t backdrop_alpha, bool frame) {
  if (!ImGui::IsPopupOpen(kPickerModal)) ImGui::OpenPopup(kPickerModal);
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg,
                        ImVec4(0.0f, 0.0f, 0.0f, static_cast<float>(backdrop_alpha) / 255.0f));
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
  if (!frame) flags |= ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoDecoration;
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  const bool open = ImGui::BeginPopupModal(kPickerModal, nullptr, flags);
  ImGui::PopStyleColor();
  return open;
}

// Settling: automation requests waiting for a drawn frame are answered once all their
// synthetic input has been delivered.
void settle_frame_waiters(BrevantoApp& app, ui::Context& ctx) {
  if (!app.synthetic_events.empty()) {
    ctx.request_repaint();
    return;
  }
  for (Sender<json::Value>& waiter : app.frame_waiters)
    (void)waiter.send(json::Object{{"ok", true}, {"result", nullptr}});
  app.frame_waiters.clear();
}

// The prompt while the picker waits for the user: a spinner, the instruction and Cancel.
void picker_prompt(BrevantoApp& app, ui::Ui& root) {
  if (!begin_picker_modal(100, true)) return;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float r = 8.0f, turn = static_cast<float>(ImGui::GetTime() * 6.0);
  ImGui::GetWindowDrawList()->PathArcTo(ImVec2(at.x + r, at.y + r), r, turn, turn + 4.2f, 16);
  ImGui::GetWindowDrawList()->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
  ImGui::Dummy(ImVec2(2.0f * r, 2.0f * r));
  // Our widgets draw through the area of the modal's window.
  ui::Ui modal(root.ctx(), ImGui::GetCurrentWindow());
  widgets::hairline(modal);
  modal.label(i18n::t("Pick a screen pixel or press Esc to cancel"));
  if (widgets::secondary_button(modal, "Cancel").clicked && app.seams.screen_picker_cancel)
    app.seams.screen_picker_cancel(app, root.ctx());
  ImGui::EndPopup();
  root.ctx().request_repaint();  // the spinner turns
}

// Invisible handles on the window's edges and corners that hand a drag to the window
// system's interactive resize; the corners come after the edges and so lie above them.
void resize_edges(BrevantoApp& app, ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  const bool fills = app.seams.window_fills_screen && app.seams.window_fills_screen(app, ctx);
  if (!fills) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const float l = 0.0f, t = 0.0f, r = screen.x, b = screen.y;
    constexpr float kEdge = 8.0f, kCorner = 12.0f;
    struct Handle {
      ui::Rect rect;
      ResizeEdge edge;
      ui::CursorIcon cursor;
    };
    using C = ui::CursorIcon;
    const Handle handles[] = {
        {{{l, t}, {r, t + kEdge}}, ResizeEdge::North, C::ResizeVertical},
        {{{l, b - kEdge}, {r, b}}, ResizeEdge::South, C::ResizeVertical},
        {{{l, t}, {l + kEdge, b}}, ResizeEdge::West, C::ResizeHorizontal},
        {{{r - kEdge, t}, {r, b}}, ResizeEdge::East, C::ResizeHorizontal},
        {{{l, t}, {l + kCorner, t + kCorner}}, ResizeEdge::NorthWest, C::ResizeNwSe},
        {{{r - kCorner, t}, {r, t + kCorner}}, ResizeEdge::NorthEast, C::ResizeNeSw},
        {{{l, b - kCorner}, {l + kCorner, b}}, ResizeEdge::SouthWest, C::ResizeNeSw},
        {{{r - kCorner, b - kCorner}, {r, b}}, ResizeEdge::SouthEast, C::ResizeNwSe},
    };
    const ui::Id base = ui::Id::from_salt("titlebar-resize");
    // The toolkit gives the pointer to the first widget under it, so the corners (4-7)
    // go in before the edges (0-3) to lie above them; the handles reach into the root
    // area's padding, where its clipping would hide them.
    ImGui::PushClipRect(ImVec2(l, t), ImVec2(r, b), false);
    for (const std::uint64_t i : {4u, 5u, 6u, 7u, 0u, 1u, 2u, 3u}) {
      const Handle& h = handles[i];
      const ui::Response resp = root.interact(h.rect, base.with(i), ui::Sense::drag_only());
      if (resp.hovered) ctx.set_cursor_icon(h.cursor);
      if (resp.drag_started && ctx.input().pointer_down(ui::PointerButton::Primary)) {
        if (app.seams.begin_window_resize) app.seams.begin_window_resize(app, ctx, h.edge);
        ctx.memory().insert_temp(titlebar::hand_off_id(), titlebar::HandOff{false, ctx.pass_number()});
      }
    }
    ImGui::PopClipRect();
  }
  if (app.seams.reshow_cursor_after_resize) app.seams.reshow_cursor_after_resize(app, ctx);
}

// Stores the tool options that differ from the defaults as the "toolOptions" preference
// when they changed; not while a pointer button is held, so drags cost nothing.
void remember_tool_options(BrevantoApp& app, ui::Context& ctx) {
  for (std::size_t b = 0; b < ui::pointer_button_count; ++b)
    if (ctx.input().pointer_down(static_cast<ui::PointerButton>(b))) return;
  if (!app.seams.tool_options_changed) return;
  std::optional<json::Value> stored = app.seams.tool_options_changed(app);
  if (!stored || *stored == app.session->prefs->tool_options) return;
  app.session->edit_prefs([&](prefs::Preferences& p) { p.tool_options = std::move(*stored); });
}

// Drops the stroke-options editor when it was not drawn in this pass.
void stroke_editor_liveness(BrevantoApp& app, ui::Context& ctx) {
  if (!app.seams.stroke_editor) return;
  const std::optional<std::string> editor = app.seams.stroke_editor(app);
  if (!editor) return;
  const auto* drawn = ctx.memory().get_temp<std::uint64_t>(stroke_editor_rendered_id(*editor));
  if (drawn != nullptr && *drawn == ctx.pass_number()) return;
  if (app.seams.drop_stroke_editor) app.seams.drop_stroke_editor(app, ctx);
}

}  // namespace

ui::Color32 backdrop_color(std::string_view canvas_color, std::string_view custom,
                           ui::Color32 theme_canvas) {
  if (canvas_color == "black") return ui::Color32::opaque(0, 0, 0);
  if (canvas_color == "darkGray") return ui::Color32::opaque(0x28, 0x28, 0x28);
  if (canvas_color == "mediumGray") return ui::Color32::opaque(0x53, 0x53, 0x53);
  if (canvas_color == "lightGray") return ui::Color32::opaque(0xB8, 0xB8, 0xB8);
  if (canvas_color == "custom") {
    if (auto rgb = prefs::parse_hex(custom)) return ui::Color32::opaque((*rgb)[0], (*rgb)[1], (*rgb)[2]);
    return ui::Color32::opaque(0xA0, 0xA0, 0xA0);
  }
  return ui::Color32{theme_canvas.r, theme_canvas.g, theme_canvas.b, 255};
}

ui::Color32 backdrop_color(const BrevantoApp& app, ui::Color32 theme_canvas) {
  const prefs::Interface& pi = app.session->prefs->interface;
  return backdrop_color(canvas_color_id(pi.canvas_color), pi.canvas_custom_color, theme_canvas);
}

void BrevantoApp::draw_pass(ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  // 1, 2. Nothing is drawn on the first frame, while the logic pass sets the context up.
  apply_language();
  if (!setup_done_earlier) {
    ctx.request_repaint();
    automation_input = false;
    return;
  }
  // 3.
  const double start = jobs::now_ms();
  const Tokens tk = Tokens::get(ctx);
  // 4. The text fields' right-click menu; the window's title follows the active document.
  text_field_menu::show(root);
  if (seams.sync_window_title) seams.sync_window_title(*this, ctx);
  // 6-8. The screen colour picker: its own window; while it waits for the user the frame
  //      is its prompt alone; while it captures nothing below reacts to input.
  if (seams.screen_picker_window) seams.screen_picker_window(*this, root);
  const bool picker_busy = seams.screen_picker_busy && seams.screen_picker_busy(*this);
  if (picker_busy && seams.screen_picker_showing && seams.screen_picker_showing(*this)) {
    picker_prompt(*this, root);
    automation_input = false;
    // The pick waits for the user over many frames: input sent meanwhile (a pointer moved
    // over the screen) is answered once this frame has taken it, as on any other frame.
    settle_frame_waiters(*this, ctx);
    return;
  }
  if (picker_busy) {
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::BeginDisabled();
  }
  // 10. The chrome, or in full-screen mode none of it on a black backdrop.
  // The chrome and the document area cover the whole window, the root area's padding
  // included.
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ui::Rect free{{0.0f, 0.0f}, {screen.x, screen.y}};
  ImDrawList* painter = root.painter();
  painter->PushClipRect(ImVec2(0.0f, 0.0f), screen, false);
  ui::Color32 backdrop;
  if (ui.screen_mode == "fullScreen") {
    // Escape chooses View > Screen Mode > Standard Screen Mode: the menus answer the screen
    // modes themselves (the engine has no such command).
    if (take_plain_escape(ctx.input()))
      (void)menus::invoke(*this, ctx, "view.screenMode.standard", json::Object{});
    backdrop = ui::Color32::opaque(0, 0, 0);
  } else {
    auto edge = [&](bool shown, const EdgePanel& panel, int side) {
      if (!shown || !panel) return;
      const float took = std::max(0.0f, panel(*this, root, free));
      switch (side) {
        case 0: free.min.y += took; break;   // top
        case 1: free.max.y -= took; break;   // bottom
        case 2: free.min.x += took; break;   // left
        default: free.max.x -= took; break;  // right
      }
    };
    edge(ui.panels.menu_bar, seams.title_bar, 0);
    edge(ui.panels.options_bar, seams.options_bar, 0);
    edge(ui.panels.status_bar, seams.status_bar, 1);
    // The tools bar and the right dock change sides in a right-to-left interface.
    const bool rtl = i18n::direction::current() == i18n::Dir::Rtl;
    edge(ui.panels.toolbar, seams.toolbar, rtl ? 3 : 2);
    edge(ui.panels.dock, seams.right_dock, rtl ? 2 : 3);
    const prefs::Interface& pi = session->prefs->interface;
    backdrop = backdrop_color(canvas_color_id(pi.canvas_color), pi.canvas_custom_color, tk.canvas_bg);
  }
  // 11. The document area takes what the panels left.
  painter->AddRectFilled(ImVec2(free.min.x, free.min.y), ImVec2(free.max.x, free.max.y),
                         ui::to_toolkit_color(backdrop));
  canvas_rect = free;
  if (seams.document_area) seams.document_area(*this, root, free);
  painter->PopClipRect();
  // 12. Floating panel windows: the Properties window, then the other features'.
  panels::properties_window(*this, root);
  for (const ui_panels::WindowDescriptor& w : ui_panels::floating_windows()) w.draw(*this, root);
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.windows != nullptr) m.windows(*this, root);
  for (const Piece& piece : seams.floating_panels)
    if (piece) piece(*this, root);
  // 13. The Timeline window.
  if (ui.timeline_open) timeline(*this, root);
  // 14-16. Dialogs, workspaces, documents in windows of their own, notices.
  for (const Piece& piece : seams.windows)
    if (piece) piece(*this, root);
  // 17. Window edges while the program draws its own title bar.
  if (title_bar_hand_off) resize_edges(*this, root);
  if (picker_busy) {
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
  }
  // 18. GPU health; the brush picker's view options.
  if (seams.gpu_check) seams.gpu_check(*this, ctx);
  if (seams.persist_brush_picker) seams.persist_brush_picker(*this, ctx);
  // 19, 20. Tool-option memory; the stroke-options editor lives while it is drawn.
  remember_tool_options(*this, ctx);
  automation_input = false;
  stroke_editor_liveness(*this, ctx);
  // 21. The native menu bar follows the menu state.
  if (seams.sync_native_menu) seams.sync_native_menu(*this, ctx);
  // 22. While the picker captures, an invisible modal layer takes the input.
  if (picker_busy) {
    if (begin_picker_modal(0, false)) ImGui::EndPopup();
    ctx.set_cursor_icon(ui::CursorIcon::Wait);
  }
  // 23. Timings.
  const double elapsed = jobs::now_ms() - start;
  perf.ui_ms = perf.ui_ms == 0.0 ? elapsed : 0.9 * perf.ui_ms + 0.1 * elapsed;
  perf.frames_since_peak += 1.0;
  if (perf.frames_since_peak > 60.0 || elapsed > perf.ui_max_ms) {
    perf.ui_max_ms = elapsed;
    perf.frames_since_peak = 0.0;
  }
  // 24. Settling.
  settle_frame_waiters(*this, ctx);
  // 25.
  if (seams.poll_file_dialog) seams.poll_file_dialog(*this, root.ctx());
}

}  // namespace brevanto::interface

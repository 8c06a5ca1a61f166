/*
 * Runs the Perspective Warp session held in the app's perspective slot, from opening on a layer to
 * commit or cancel. begin fills the slot, pointer and control edit its planes, draw and
 * options_bar show it, and commit or cancel empties it through discard. An empty slot means that
 * no workspace is open, which the entry points test before they use it. install hooks this into
 * the canvas by wrapping the handlers already there, so it has to run after those are set. The
 * preview grid is derived from the planes, so code that edits planes directly must call
 * update_grid.
 */
#include "interface/workspaces/perspective/perspective_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "interface/workspaces/shared/answer_buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::perspective_ui {

namespace {

constexpr std::string_view kLog = "brevanto_ui::perspective";

// Frees the workspace's texture (when a context is at hand) and ends it.
void discard(BrevantoApp& app, ui::Context* ctx) {
  auto& slot = distort_ui::perspective_slot(app);
  if (!slot) return;
  // The texture id lives in the session, so it has to be freed before the reset drops it.
  if (ctx != nullptr && slot->texture) ctx->textures().free(*slot->texture);
  slot.reset();
  if (ctx != nullptr) ctx->request_repaint();
}

// A missing key, a value that is not a boolean and false itself all read as false, so {"commit":
// 1} does not commit.
bool flag(const json::Value& u, std::string_view key) {
  const json::Value* v = u.find(key);
  return v != nullptr && v->if_bool() != nullptr && *v->if_bool();
}

// The snap distance follows the zoom of the active view. With no active document, or an index past
// the stored views, zoom counts as 1. The session pointer is dereferenced unchecked, so it must be
// set.
double radius(const BrevantoApp& app) {
  const auto& s = *app.session;
  const double zoom = s.active && *s.active < app.ui.views.size() ? app.ui.views[*s.active].zoom : 1.0;
  return snap_radius(zoom, app.canvas.ppp);
}

}  // namespace

// Everything that can refuse runs before the slot is touched, so a refusal leaves an open
// workspace as it was. The new session is built in a local and moved in at the end, after the old
// one is discarded.
std::optional<std::string> begin(BrevantoApp& app, ui::Context* ctx, std::string_view command) {
  // 1. to 4.
  if (app.ui.transform) return std::string(i18n::t("finish Free Transform first"));
  auto px = distort_ui::active_pixels(app);
  if (!px) return std::move(px.error());
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  const Layer* l = st->doc->layer(px->layer);
  if (l == nullptr) return std::string("no layer");
  PerspSession s;
  s.bounds = px->surface.content_bounds();
  if (s.bounds.is_empty()) return std::string(i18n::t("Could not use Perspective Warp: the layer is empty"));
  // 5. and 6.
  s.backdrop = distort_ui::without_layer(*st->doc, px->layer);
  // The counter value names the texture and later feeds the preview key, so consecutive sessions
  // differ in both.
  s.tex_id = distort_ui::texture_counter(app)++;
  // A null context or a failed load leaves the texture unset. The workspace still opens then: draw
  // skips the mesh and shows the planes alone.
  if (ctx != nullptr) {
    const distort_ui::PreviewImage img = distort_ui::surface_image(px->surface, s.bounds, kTextureSide);
    auto id = ctx->textures().load("persp-" + std::to_string(s.tex_id), img.width, img.height, img.rgba);
    if (id) s.texture = *id;
  }
  s.command = std::string(command);
  s.layer = px->layer;
  // Both opacities multiply into one factor, for example 0.5 x 0.5 = 0.25, which vertex_alpha
  // turns into 63.
  s.alpha = l->opacity * l->fill_opacity;
  s.update_grid();
  // This must come before the assignment below: overwriting the slot would lose the old session's
  // texture id before the texture could be freed.
  discard(app, ctx);
  distort_ui::perspective_slot(app) = std::move(s);
  // 7.
  app.ui.status = std::string(i18n::t("Perspective Warp: draw planes along the image's perspective, then switch to Warp"));
  app.ui.status_is_error = false;
  logging::log(logging::Level::Info, kLog, "opened on layer " + std::to_string(px->layer.value));
  return std::nullopt;
}

// The slot is cleared after the command has succeeded or when no plane changed, since command and
// parameters are read from it. With nothing open the call succeeds without touching the status, so
// a repeated commit does no harm.
CommandResult commit(BrevantoApp& app, ui::Context* ctx) {
  json::Value answer = json::Value(json::Object{{"committed", json::Value(true)}});
  auto& slot = distort_ui::perspective_slot(app);
  if (!slot) return answer;
  if (slot->changed()) {
    const json::Value params = slot->commit_params();
    logging::log(logging::Level::Info, kLog, "running " + slot->command + " " + json::write_compact(params));
    CommandResult r = app.run(slot->command, params);
    if (!r) {
      // The planes stay: the workspace is still open and can be committed again.
      // The workspace covers the status line: the error shows as a notice above it.
      notices::error(app, r.error());
      logging::log(logging::Level::Info, kLog, "commit refused: " + r.error());
      return r;
    }
    // The command's own answer joins "committed" in the same object, so the caller gets both from
    // one reply.
    answer.if_object()->emplace("result", std::move(*r));
  } else {
    // Nothing ran: the user hears why the workspace closed without a step.
    app.ui.status = "Perspective Warp: no plane was warped, so the layer is unchanged";
    app.ui.status_is_error = false;
  }
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "committed");
  return answer;
}

void cancel(BrevantoApp& app, ui::Context* ctx) {
  if (!distort_ui::perspective_slot(app)) return;
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "cancelled");
}

// commit and cancel are tested before the check for an open workspace, so both answer with success
// when nothing is open; other input is refused then. If both flags are true, commit wins.
CommandResult control(BrevantoApp& app, ui::Context* ctx, const json::Value& u) {
  if (flag(u, "commit")) return commit(app, ctx);
  if (flag(u, "cancel")) {
    cancel(app, ctx);
    return json::Value(json::Object{{"cancelled", json::Value(true)}});
  }
  if (!distort_ui::perspective_slot(app)) return std::unexpected(std::string(i18n::t("Perspective Warp is not active")));
  auto r = control_verbs(*distort_ui::perspective_slot(app), u);
  if (!r) return std::unexpected(std::move(r.error()));
  if (ctx != nullptr) ctx->request_repaint();
  return std::move(*r);
}

// True means that a workspace is open and the event is taken, even if it hit no plane. The install
// handler passes this result on to the canvas.
bool pointer(BrevantoApp& app, const PointerEvent& e) {
  if (!distort_ui::perspective_slot(app)) return false;
  perspective_ui::pointer(*distort_ui::perspective_slot(app), e, radius(app));
  return true;
}

std::uint8_t vertex_alpha(float alpha) {
  // std::clamp would let NaN through, and converting that to an integer is undefined, so any
  // non-finite opacity becomes 0, infinity included. In range the product is truncated: 0.5 gives
  // 127.5 and so 127.
  const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(std::min(a * 255.0f, 255.0f));
}

void options_bar(BrevantoApp& app, ui::Ui& ui, float left, float mid) {
  auto& slot = distort_ui::perspective_slot(app);
  if (!slot) return;
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushID("perspective-bar");
  // Centres a row 24 points high on mid; rounding keeps it on whole coordinates.
  ImGui::SetCursorScreenPos(ImVec2(left, std::round(mid - 12.0f)));
  // 1. and 2.
  if (widgets::pill_tab(ui, "Layout", slot->mode == Mode::Layout).clicked) slot->enter_layout();
  ImGui::SameLine(0.0f, 4.0f);
  if (widgets::pill_tab(ui, "Warp", slot->mode == Mode::Warp).clicked) (void)slot->enter_warp();
  {
    // ImGui's item rectangle belongs to the last item submitted, here the Warp tab, so it must be
    // read before another widget is added.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const std::string place = "bar warp " + std::to_string(int(a.x)) + "," + std::to_string(int(a.y)) + " " +
                              std::to_string(int(b.x - a.x)) + "x" + std::to_string(int(b.y - a.y));
    // The bar is laid out again in each frame; comparing with the last logged text writes a line
    // only when the tab moves or changes size.
    if (place != slot->logged_bar) {
      logging::log(logging::Level::Debug, kLog, place);
      slot->logged_bar = place;
    }
  }
  // 3.
  ImGui::SameLine(0.0f, 6.0f);
  widgets::vline(ui, 22.0f);
  ImGui::SameLine(0.0f, 6.0f);
  // 4. and 5.
  const auto tip = [](std::string_view text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t(text)).c_str());
  };
  // The mode is read after the two tabs, so a click that switches it already brings up the
  // matching buttons in this frame.
  if (slot->mode == Mode::Warp) {
    struct Action {
      std::string_view label, tooltip;
      perspective::Straighten::Mode mode;
    };
    static constexpr Action kActions[] = {
        {"Straighten", "Automatically straighten near-vertical line segments", perspective::Straighten::Vertical},
        {"Level", "Automatically level near-horizontal line segments", perspective::Straighten::Horizontal},
        {"Both", "Automatically straighten and level", perspective::Straighten::Both}};
    for (const Action& a : kActions) {
      if (widgets::secondary_button(ui, a.label).clicked) {
        // straighten edits the planes in place, and the grid has to be rebuilt from them or the
        // mesh would keep showing the old warp.
        perspective::straighten(slot->planes, perspective::Straighten{a.mode});
        slot->update_grid();
      }
      // Has to follow its button directly, because IsItemHovered asks about the last item.
      tip(a.tooltip);
      ImGui::SameLine(0.0f, 6.0f);
    }
  } else {
    widgets::text_item(ui, std::to_string(slot->planes.size()) + " plane(s)", 12.0f, tk.text);
    ImGui::SameLine(0.0f, 6.0f);
    if (widgets::secondary_button(ui, "Remove Planes").clicked) {
      // The drag is set to Idle together with the planes, so that a gesture under way does not
      // carry on over planes that are gone.
      slot->planes.clear();
      slot->drag = drag::Idle{};
      slot->update_grid();
    }
    ImGui::SameLine(0.0f, 6.0f);
  }
  // 6. The commit and cancel buttons.
  const std::string commit_tip =
      i18n::fmt(i18n::t("Commit Perspective Warp ({key})"), {{"key", shortcuts::pretty("Enter")}});
  const workspace_buttons::Answer answer = workspace_buttons::commit_cancel_marks(ui, commit_tip);
  ImGui::PopID();
  // Comes last, after PopID has balanced the ID stack: commit and cancel can empty the slot, and
  // nothing may read the session through it afterwards.
  if (answer == workspace_buttons::Answer::Ok) (void)commit(app, &ui.ctx());
  else if (answer == workspace_buttons::Answer::Cancel) cancel(app, &ui.ctx());
}

// Layers are painted in order, mesh first, then planes, then the rubber band, so the handles stay
// visible above the pixels. Positions are kept in document pixels and converted by the view
// transform just before drawing.
void draw(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& view) {
  const auto& slot = distort_ui::perspective_slot(app);
  if (!slot) return;
  const PerspSession& s = *slot;
  const Tokens tk = Tokens::get(ui.ctx());
  const auto screen = [&](double x, double y) {
    const auto p = view.to_screen({float(x), float(y)});
    return ui::Vec2{p[0], p[1]};
  };
  // 1. The preview mesh, textured with the layer's pixels.
  if (s.texture && s.grid.size() == kGridSide * kGridSide) {
    ImDrawList* dl = ui.painter();
    const std::uint8_t o = vertex_alpha(s.alpha);
    // The tint carries the opacity in all four channels, so colour and alpha fade together, as
    // premultiplied pixels need.
    const ImU32 colour = IM_COL32(o, o, o, o);
    dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*s.texture)));
    constexpr int kCells = int(kGridSide - 1);
    // The reserved counts must match what the loops write exactly: six indices for each cell and
    // one vertex for each grid point.
    dl->PrimReserve(kCells * kCells * 6, int(kGridSide * kGridSide));
    // Read after PrimReserve, which may restart the vertex numbering, and before PrimWriteVtx,
    // which advances this counter.
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (std::size_t i = 0; i < kGridSide; ++i)
      for (std::size_t k = 0; k < kGridSide; ++k) {
        const Point& g = s.grid[i * kGridSide + k];
        const ui::Vec2 p = screen(g.x, g.y);
        // A strong warp can send a point to infinity or NaN. Such a vertex is still written, to
        // keep the reserved count and the indices right, but at the origin and fully transparent.
        const bool finite = std::isfinite(p.x) && std::isfinite(p.y);
        dl->PrimWriteVtx(finite ? ImVec2(p.x, p.y) : ImVec2(0, 0),
                         ImVec2(float(k) / float(kCells), float(i) / float(kCells)), finite ? colour : 0);
      }
    for (int i = 0; i < kCells; ++i)
      for (int k = 0; k < kCells; ++k) {
        const int a = i * int(kGridSide) + k;
        // Two triangles share the diagonal from the cell's first corner to the opposite one. With
        // rows of 5 points, the first cell would give 0, 1, 6 and 0, 6, 5.
        for (const int v : {a, a + 1, a + int(kGridSide) + 1, a, a + int(kGridSide) + 1, a + int(kGridSide)})
          dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + v));
      }
    dl->PopTextureID();
  }
  // 2. The planes.
  ui::Painter p = ui.paint();
  const ui::Color32 grey{150, 150, 150, 150};
  for (const perspective::Plane& plane : s.planes) {
    // Layout edits the source quad and Warp the destination quad, so the handles shown are those
    // of the current mode.
    const Quad& q = s.mode == Mode::Warp ? plane.dst : plane.src;
    // Mapping the unit square through the homography puts the lines at one and two thirds in
    // perspective rather than at even screen distances. A quad without a homography still gets its
    // outline and handles.
    if (const auto h = Homography::rect_to_quad(0, 0, 1, 1, q)) {
      for (const double t : {1.0 / 3.0, 2.0 / 3.0}) {
        const auto a = h->map(t, 0), b = h->map(t, 1), c = h->map(0, t), d = h->map(1, t);
        p.line(screen(a[0], a[1]), screen(b[0], b[1]), 0.75f, grey);
        p.line(screen(c[0], c[1]), screen(d[0], d[1]), 0.75f, grey);
      }
    }
    std::array<ui::Vec2, 4> corners{};
    for (std::size_t k = 0; k < 4; ++k) corners[k] = screen(q[k][0], q[k][1]);
    p.polyline(corners, 1.5f, tk.accent, true);
    for (const ui::Vec2& c : corners) {
      p.circle_filled(c, 4.5f, ui::Color32{255, 255, 255, 255});
      p.circle_stroke(c, 4.5f, 1.25f, tk.accent);
    }
  }
  // 3. The rubber band.
  if (const auto* d = std::get_if<drag::Drawing>(&s.drag)) {
    // The drag may run in any direction, so the corners are sorted by minimum and maximum to give
    // a proper rectangle.
    const ui::Vec2 a = screen(d->start.x, d->start.y), b = screen(d->current.x, d->current.y);
    p.rect_stroke(ui::Rect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}}, 0.0f,
                  1.0f, tk.accent);
  }
}

namespace {

constexpr std::array<ui_commands::CommandRow, 2> kRows{{
    {kEditId, distort_ui::workspace_row},
    {kSmartId, distort_ui::workspace_row},
}};

}  // namespace

// The span points at a static array, so it stays valid for the life of the program.
std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

// Each hook keeps the function it replaces and calls it. A second call on the same CanvasState
// would therefore draw the overlay twice.
void install(canvas::CanvasState& cs) {
  // After the other warp workspaces' gestures (an open one of them takes the event first).
  canvas::ToolHandler& warp = cs.tools.handlers[std::size_t(canvas::Handler::WarpWorkspace)];
  warp = [before = std::move(warp)](BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
    if (before && before(app, e, m)) return true;
    using K = PointerEvent::Kind;
    // Any kind other than Press and Drag is treated as Release.
    const K kind = e.kind == canvas::ToolEvent::Kind::Press  ? K::Press
                   : e.kind == canvas::ToolEvent::Kind::Drag ? K::Drag
                                                              : K::Release;
    return pointer(app, PointerEvent{kind, e.x, e.y});
  };
  // The backdrop (the document without the edited layer) under the preview mesh.
  canvas::PreviewFn before_preview = cs.slots.previews[std::size_t(canvas::Preview::Warp)];
  cs.slots.previews[std::size_t(canvas::Preview::Warp)] = [before_preview](BrevantoApp& app,
                                                                           std::size_t slot) -> std::optional<canvas::Shown> {
    // The backdrop replaces the document just for the active slot while a session is open; other
    // cases fall through to the earlier preview. The key is built from tex_id, so it changes with
    // each session.
    const auto& s = distort_ui::perspective_slot(app);
    if (s && s->backdrop && app.session->active && *app.session->active == slot)
      return canvas::Shown{s->backdrop, canvas::keys::warp(s->tex_id + 1)};
    return before_preview ? before_preview(app, slot) : std::nullopt;
  };
  // The mesh and the planes over the canvas, after the other tools' overlays.
  canvas::OverlayFn before = cs.slots.overlays[std::size_t(canvas::Overlay::ToolOverlays)];
  cs.slots.overlays[std::size_t(canvas::Overlay::ToolOverlays)] =
      [before](BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
        if (before) before(app, ui, x, slot);
        if (app.session->active && *app.session->active == slot) draw(app, ui, x);
      };
}

}  // namespace brevanto::interface::perspective_ui

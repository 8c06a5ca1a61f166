/*
 * Runs the full-window workspace whose state is one WideAngleDialog kept in the app's slot, which
 * is empty while the workspace is closed. open() fills the slot from the active layer, and both
 * cancel() and a successful commit() empty it through discard(), which also drops the textures.
 * Each frame show() collects a finished solve, starts the next one if the settings are dirty,
 * uploads changed images and only then draws, so edits made while drawing are solved from a later
 * pass. menu() drives the same dialog from JSON parameters and solves on the calling thread. A
 * reference to the dialog must not be used once the slot may have been emptied.
 */
#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/thread.hpp"
#include "codecs/exif_camera.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "interface/workspaces/shared/answer_buttons.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::wide_angle_ui {

namespace {

constexpr std::string_view kLog = "brevanto_ui::wide_angle";
// How often a frame looks for a finished background render.
constexpr double kPollSeconds = 0.03;

// Gives false when the thread could not be created, and the body has then not run. The thread is
// detached, so nothing here waits for it when the workspace closes: the body has to keep alive
// whatever it uses.
bool start_preview_thread(std::function<void()> body) {
  auto t = spawn("awa-preview", 0, std::move(body));
  if (!t) return false;
  t->detach();
  return true;
}

// Drops the workspace's textures and empties the slot.
void discard(BrevantoApp& app, ui::Context* ctx) {
  // An already empty slot is fine, so callers need not check first.
  auto& slot = distort_ui::wide_angle_slot(app);
  if (!slot) return;
  // Without a context the slot is still emptied, but the cached textures are not dropped here.
  if (ctx != nullptr) {
    texture_cache::drop(*ctx, slot->texture_key + "/awa-src");
    texture_cache::drop(*ctx, slot->texture_key + "/awa-out");
    ctx->request_repaint();
  }
  // The reset comes last because the texture keys above are read from the dialog in the slot.
  slot.reset();
}

// A verb counts as set only when it is a JSON true. A parameter that is no object, a missing key
// and a value of another type all read as false, so {"commit": 1} does not commit.
bool flag(const json::Value& u, std::string_view key) {
  const json::Object* o = u.if_object();
  if (o == nullptr) return false;
  const auto it = o->find(key);
  return it != o->end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

}  // namespace

// Each check that can refuse stands before discard(), which is why a failed open leaves the
// current workspace and its constraints untouched. The result is the refusal text, and nullopt
// means success.
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx) {
  const CommandSpec* spec = ::brevanto::find(kWideAngleId);
  if (spec == nullptr) return std::string("unknown command");
  if (spec->enabled != nullptr)
    if (auto why = spec->enabled(*app.session)) return std::move(*why);
  // Takes the pixels of the active layer up front. The surface is moved into the inputs below,
  // while the layer id in the same result is still read afterwards.
  auto px = distort_ui::active_pixels(app);
  if (!px) return std::move(px.error());
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  // The layer lookup may give null, and the name is then left empty instead of refusing.
  const Layer* l = st->doc->layer(px->layer);
  OpenInputs in;
  in.source = std::move(px->surface);
  in.layer = px->layer;
  in.layer_name = l != nullptr ? l->name : std::string();
  in.width = static_cast<std::int64_t>(st->doc->width);
  in.height = static_cast<std::int64_t>(st->doc->height);
  // Camera data is optional: without it wide_params() gets an empty optional. If wide_params()
  // gives nothing, the settings keep the values OpenInputs starts with.
  std::optional<exif::Camera> camera;
  if (st->doc->metadata.exif) camera = exif::read(*st->doc->metadata.exif);
  // The command's defaults completed from the camera data; the table's defaults otherwise.
  if (auto w = lens_cmds::wide_params(kWideAngleId, json::Value(json::Object{}), camera)) in.settings = std::move(*w);
  WideAngleDialog d = open_dialog(std::move(in));
  // The old dialog goes first, while its own texture key is still in the slot. The new dialog then
  // gets a fresh key, so its textures cannot be mixed up with those just dropped.
  discard(app, ctx);
  d.texture_key = texture_cache::unique_key("awa");
  distort_ui::wide_angle_slot(app) = std::move(d);
  if (ctx != nullptr) upload(*distort_ui::wide_angle_slot(app), *ctx);
  logging::log(logging::Level::Info, kLog,
               "opened on " + distort_ui::wide_angle_slot(app)->title + " with proxy " + std::to_string(distort_ui::wide_angle_slot(app)->proxy_w) +
                   "x" + std::to_string(distort_ui::wide_angle_slot(app)->proxy_h));
  return std::nullopt;
}

// Order matters here: the parameters are taken from the dialog, the command runs, and the slot is
// emptied only after success. The command result is handed on unchanged in both cases, so
// automation sees the same refusal text as the notice.
CommandResult commit(BrevantoApp& app, ui::Context* ctx) {
  auto& slot = distort_ui::wide_angle_slot(app);
  if (!slot) return std::unexpected(std::string(i18n::t("Adaptive Wide Angle isn't open")));
  const json::Value params = slot->commit_params();
  logging::log(logging::Level::Info, kLog, "running " + json::write_compact(params));
  CommandResult r = app.run(kWideAngleId, params);
  if (!r) {
    // The constraints and settings stay: the workspace is still open and OK can be pressed
    // again.
    // The workspace covers the status line: the error shows as a notice above it.
    notices::error(app, r.error());
    logging::log(logging::Level::Info, kLog, "commit refused: " + r.error());
    return r;
  }
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "committed");
  return r;
}

// Does nothing, and logs nothing, when no workspace is open.
void cancel(BrevantoApp& app, ui::Context* ctx) {
  if (!distort_ui::wide_angle_slot(app)) return;
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "cancelled");
}

// Sorts the parameters into three cases. Empty or non-object parameters open the workspace and
// answer with its description; parameters without "ui" give nullopt, so the caller passes them to
// the engine; "ui" parameters act on the open dialog, opening one first if needed.
std::optional<CommandResult> menu(BrevantoApp& app, ui::Context* ctx, const json::Value& params) {
  const json::Object* o = params.if_object();
  if (o == nullptr || o->empty()) {
    if (auto why = open(app, ctx)) return CommandResult(std::unexpected(std::move(*why)));
    return CommandResult(distort_ui::wide_angle_slot(app)->describe());
  }
  const auto ui = o->find("ui");
  if (ui == o->end()) return std::nullopt;
  if (!distort_ui::wide_angle_slot(app))
    if (auto why = open(app, ctx)) return CommandResult(std::unexpected(std::move(*why)));
  WideAngleDialog& d = *distort_ui::wide_angle_slot(app);
  const json::Value& u = ui->second;
  // The verbs may change settings even when one of them is refused, so the error is held back
  // until the render below has brought the images in line with the settings.
  const std::optional<std::string> bad = d.verbs(u);
  if (d.dirty) {
    // Solved on this thread rather than in the background, so the description or commit that
    // follows is based on a finished render.
    d.render();
    if (ctx != nullptr) upload(d, *ctx);
  }
  if (bad) return CommandResult(std::unexpected(*bad));
  // Cancel is looked at before commit, so parameters holding both close without applying. Neither
  // is reached when a verb was refused.
  if (flag(u, "cancel")) {
    cancel(app, ctx);
    return CommandResult(json::Value(json::Object{{"cancelled", json::Value(true)}}));
  }
  if (flag(u, "commit")) return commit(app, ctx);
  if (ctx != nullptr) ctx->request_repaint();
  return CommandResult(distort_ui::wide_angle_slot(app) ? distort_ui::wide_angle_slot(app)->describe() : json::Value());
}

// The source image is uploaded once per dialog, since it does not change while the workspace is
// open. The corrected image is uploaded when out_changed is set or no texture exists yet.
void upload(WideAngleDialog& d, ui::Context& ctx) {
  const auto w = static_cast<std::uint32_t>(d.proxy_w), h = static_cast<std::uint32_t>(d.proxy_h);
  // An empty proxy has no pixels to make a texture from.
  if (w == 0 || h == 0) return;
  if (!d.src_tex) d.src_tex = texture_cache::replace(ctx, d.texture_key + "/awa-src", {w, h, tex_image(d.proxy, w, h)});
  if (!d.out_changed && d.out_tex) return;
  d.out_changed = false;
  std::vector<std::uint8_t> img = tex_image(d.corrected, w, h);
  // Tries to overwrite the existing texture first. The pixels are passed without moving them,
  // because replace() below still needs them if the update is refused.
  if (d.out_tex && texture_cache::update(ctx, d.out_tex, 0, 0, w, h, img)) return;
  d.out_tex = texture_cache::replace(ctx, d.texture_key + "/awa-out", {w, h, std::move(img)});
}

// The result tells the caller whether the workspace holds the keyboard, not whether a key was
// used: it is true even in the frame where Escape has just closed it.
bool keys(BrevantoApp& app, ui::Context& ctx) {
  if (!distort_ui::wide_angle_slot(app)) return false;
  // A number being typed into a field keeps Escape (it undoes the typing).
  if (ctx.text_field_focused()) return true;
  if (ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) cancel(app, &ctx);
  ctx.request_repaint();
  return true;
}

namespace {

using workspace_buttons::Answer;

// Converts between screen points and document pixels by a plain shift and scale, without the
// correction mesh. With corner.x 100, s 2, proxy_scale 0.5 and doc_rect.x0 0, screen x 300 becomes
// (300 - 100) / 2 / 0.5 = 200 in the document, and to_screen() turns 200 back into 300. The dialog
// is borrowed and must outlive the mapping.
struct Mapping {
  ui::Vec2 corner;
  double s = 1;  // screen points per proxy pixel
  const WideAngleDialog* d = nullptr;
  Point to_doc(ui::Vec2 p) const {
    // The order undoes the drawing: the corner is taken off, then screen scale and proxy scale are
    // divided out, and the origin of the document rectangle is added last. Neither scale may be
    // zero.
    return {d->doc_rect.x0 + (p.x - corner.x) / s / d->proxy_scale, d->doc_rect.y0 + (p.y - corner.y) / s / d->proxy_scale};
  }
  ui::Vec2 to_screen(const Point& q) const {
    return {static_cast<float>(corner.x + s * d->proxy_scale * (q.x - d->doc_rect.x0)),
            static_cast<float>(corner.y + s * d->proxy_scale * (q.y - d->doc_rect.y0))};
  }
};

ui::Color32 orientation_color(wideangle::Orientation o, const Tokens& tk) {
  switch (o) {
    case wideangle::Orientation::Horizontal: return ui::Color32{240, 190, 90, 255};
    case wideangle::Orientation::Vertical: return ui::Color32{240, 96, 96, 255};
    case wideangle::Orientation::Free: break;
  }
  return tk.accent;
}

// Handles the pointer before it draws, so a constraint added or removed in this frame already
// shows in the list of curves. Everything drawn over the image shares one corner and scale, which
// keeps lines and pixels aligned.
void image_well(ui::Ui& ui, WideAngleDialog& d, const ui::Rect& well, const Tokens& tk) {
  ui::Context& ctx = ui.ctx();
  ui::Painter p = ui.paint();
  p.rect_filled(well, 0, ui::Color32{14, 14, 15, 255});
  if (d.proxy_w == 0 || d.proxy_h == 0) return;
  // The smaller ratio lets the whole proxy fit. A 1600x900 proxy in an 800x600 well gives min(0.5,
  // 0.667) = 0.5, so the image is 800x450 and starts 75 points below the top of the well. Small
  // proxies are enlarged, as s may exceed 1.
  const double s = std::min(double(well.width()) / double(d.proxy_w), double(well.height()) / double(d.proxy_h));
  const auto iw = static_cast<float>(double(d.proxy_w) * s), ih = static_cast<float>(double(d.proxy_h) * s);
  const ui::Vec2 corner{well.min.x + (well.width() - iw) / 2, well.min.y + (well.height() - ih) / 2};
  const ui::Rect image{corner, {corner.x + iw, corner.y + ih}};
  const Mapping m{corner, s, &d};
  const ui::Response r = ui.interact(image, ui.make_id("awa-image"), ui::Sense::click_and_drag());
  // The response's own position is preferred, and the general pointer position is the fallback.
  // Both can be empty, hence the tests on pointer below.
  const std::optional<ui::Vec2> pointer = r.interact_pointer_pos ? r.interact_pointer_pos : ctx.input().pointer_pos();
  // Drawing and deleting.
  if (r.drag_started) {
    // The line starts where the button went down, not where the drag was first noticed.
    const ImVec2 down = ImGui::GetIO().MouseClickedPos[0];
    const Point q = m.to_doc({down.x, down.y});
    // Start and end are equal at first; the following frames move only the end.
    d.drag = Drag{q, q};
  }
  if (r.dragged && d.drag && pointer) d.drag->end = m.to_doc(*pointer);
  // The end is taken once more at release, since the pointer may have moved since the last dragged
  // frame. Shift is read at this moment too, so it counts only if held when the button comes up.
  if (r.drag_stopped && d.drag) {
    if (pointer) d.drag->end = m.to_doc(*pointer);
    const bool added = d.end_drag(s, ctx.input().modifiers.shift);
    if (added) logging::log(logging::Level::Debug, kLog, "constraint added, " + std::to_string(d.settings.constraints.size()) + " in all");
  }
  if (r.secondary_clicked && pointer)
    if (const auto i = d.remove_near(m.to_doc(*pointer), s))
      logging::log(logging::Level::Debug, kLog, "constraint " + std::to_string(*i) + " removed");
  // The image.
  const bool corrected = d.preview && !d.drag;
  widgets::checker(p, image, 8.0f);
  const texture_cache::Handle& tex = corrected ? d.out_tex : d.src_tex;
  if (tex) p.image_rounded(tex->id, image, {0, 0}, {1, 1}, ui::Color32{255, 255, 255, 255}, 0);
  // The curves, through the mesh of the corrected image shown (while a newer one is being
  // solved, the lines it does not hold yet are drawn over the older image, hollow-ended).
  const wideangle::WideMesh* mesh = corrected && d.overlay_mesh ? &*d.overlay_mesh : nullptr;
  const Rect proxy_rect{0, 0, static_cast<std::int32_t>(d.proxy_w), static_cast<std::int32_t>(d.proxy_h)};
  p.push_clip(well);
  for (std::size_t i = 0; i < d.settings.constraints.size(); ++i) {
    const wideangle::Constraint& c = d.settings.constraints[i];
    // Compared by position with the constraints the shown mesh was solved for. Deleting the first
    // of A, B, C puts B where A was, so B and C are drawn hollow until the next solve arrives,
    // unless neighbours are equal.
    const bool pending = i >= d.overlay_for.constraints.size() || d.overlay_for.constraints[i] != c;
    const std::vector<Point> pts = d.curve(c);
    if (pts.empty()) continue;
    std::vector<ui::Vec2> screen;
    screen.reserve(pts.size());
    for (const Point& q : pts) {
      // The mesh works in proxy pixels, so the document point is first brought to that scale, then
      // bent by the mesh if there is one, and only then placed on the screen.
      Point pq{(q.x - d.doc_rect.x0) * d.proxy_scale, (q.y - d.doc_rect.y0) * d.proxy_scale};
      if (mesh) pq = mesh->map(proxy_rect, pq);
      screen.push_back({static_cast<float>(corner.x + s * pq.x), static_cast<float>(corner.y + s * pq.y)});
    }
    const ui::Color32 col = orientation_color(c.orientation, tk);
    p.polyline(screen, 2, col, false);
    // An outlined end marks a line the shown image is not corrected for yet, a filled end one that
    // it includes.
    if (pending) {
      p.circle_stroke(screen.front(), 3.5f, 1.5f, col);
      p.circle_stroke(screen.back(), 3.5f, 1.5f, col);
    } else {
      p.circle_filled(screen.front(), 3.5f, col);
      p.circle_filled(screen.back(), 3.5f, col);
    }
  }
  if (d.drag) {
    // This line is placed with to_screen() and without the mesh, because the source image is what
    // lies under it during a drag.
    const std::vector<Point> pts = d.overlay_camera().arc(d.drag->start, d.drag->end, kCurveSteps);
    std::vector<ui::Vec2> screen;
    for (const Point& q : pts) screen.push_back(m.to_screen(q));
    if (screen.size() >= 2) p.polyline(screen, 2, ui::Color32{25, 22, 44, 46}, false);
  }
  p.pop_clip();
  // An interaction changes what the next frame shows, so another frame is asked for instead of
  // waiting for further input.
  if (r.drag_started || r.dragged || r.drag_stopped || r.secondary_clicked) ctx.request_repaint();
}

// Edits the dialog's settings in place. Controls that affect the correction set dirty, which
// show() turns into a solve on its next pass; nothing is solved here.
void side_panel(ui::Ui& ui, WideAngleDialog& d, const ui::Rect& area, const Tokens& tk) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  ImGui::BeginChild("awa-side", ImVec2(area.width(), area.height()), false);
  {
    // A Ui bound to the child window just begun, so the widgets land in it. The block ends its
    // life before EndChild().
    ui::Ui o(ui.ctx(), ImGui::GetCurrentWindow());
    widgets::section_label(o, "Correction");
    static const std::vector<std::pair<wideangle::WideModel, std::string_view>> kModels{
        {wideangle::WideModel::Auto, "Auto"},
        {wideangle::WideModel::Fisheye, "Fisheye"},
        {wideangle::WideModel::Perspective, "Perspective"},
        {wideangle::WideModel::FullSpherical, "Full Spherical"}};
    if (!widgets::dropdown_with(o, "awa-model", d.settings.model, kModels, true, area.width()).changes.empty()) d.dirty = true;
    // The slider works on a float while the setting is a double. Writing back only on a change
    // keeps a stored value such as 28.35 at full precision as long as nobody touches the slider.
    const auto row = [&](std::string_view label, double& field, float lo, float hi, std::string_view unit) {
      float v = static_cast<float>(field);
      if (widgets::slider_row_with(o, label, v, {lo, hi}, unit, {}, {}).changed) {
        field = double(v);
        d.dirty = true;
      }
    };
    row("Scale", d.settings.scale, 50.0f, 150.0f, "%");
    row("Focal Length", d.settings.focal_length, 0.0f, 200.0f, "mm");
    row("Crop Factor", d.settings.crop_factor, 0.1f, 10.0f, "");
    widgets::hairline(o);
    widgets::section_label(o, i18n::fmt(i18n::t("Constraints ({n})"), {{"n", std::to_string(d.settings.constraints.size())}}));
    static const std::vector<std::pair<wideangle::Orientation, std::string_view>> kOrient{
        {wideangle::Orientation::Free, "Free"},
        {wideangle::Orientation::Horizontal, "Horizontal"},
        {wideangle::Orientation::Vertical, "Vertical"}};
    // The row to delete is only remembered inside the loop. Erasing there would shift the
    // constraints under the index that the loop is still walking.
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < d.settings.constraints.size(); ++i) {
      // The index goes into the ImGui id so that the equally named Delete buttons of different
      // rows stay distinct.
      ImGui::PushID(static_cast<int>(i));
      o.label(std::to_string(i + 1));
      ImGui::SameLine();
      if (!widgets::dropdown_with(o, "awa-o-" + std::to_string(i), d.settings.constraints[i].orientation, kOrient, true, 120)
               .changes.empty())
        d.dirty = true;
      ImGui::SameLine();
      if (widgets::secondary_button(o, "Delete", 60).clicked) remove = i;
      ImGui::PopID();
    }
    if (remove && *remove < d.settings.constraints.size()) {
      d.settings.constraints.erase(d.settings.constraints.begin() + static_cast<std::ptrdiff_t>(*remove));
      d.dirty = true;
    }
    // The Preview box below leaves dirty alone: it only chooses which of the two textures
    // image_well() draws, so no new solve is needed.
    widgets::hairline(o);
    (void)widgets::checkbox(o, d.preview, "Preview");
    // The wrap position is given in window coordinates, which is why the cursor's x is added to
    // the width. It needs the matching pop below.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + area.width());
    widgets::text_item(o, i18n::t("Drag on the image to add a constraint; Shift for horizontal/vertical; right-click to delete."),
                       11, tk.text_muted);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

// Reports the pressed button to show() and does not act on it, since closing here would destroy
// the dialog while the window is still being drawn. The button rectangles go out through
// `buttons`, OK first.
Answer bottom_row(ui::Ui& ui, const WideAngleDialog& d, const ui::Rect& band, const Tokens& tk,
                  std::array<ui::Rect, 2>& buttons) {
  ImGui::SetCursorScreenPos(ImVec2(band.min.x, band.min.y));
  const workspace_buttons::AnswerRow row = workspace_buttons::ok_cancel(ui, 90);
  ImGui::SameLine();
  buttons = {row.ok, row.cancel};
  if (d.solving()) {
    // The preview of the newest settings is being solved: a turning arc and the word.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The angle follows the clock at 6 radians a second, so the speed does not depend on the frame
    // rate. The arc spans 4.2 radians, about two thirds of a circle.
    const float r = 6.0f, turn = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(ImVec2(at.x + r, at.y + 15.0f), r, turn, turn + 4.2f, 16);
    dl->PathStroke(ui::to_toolkit_color(tk.text_muted), 0, 2.0f);
    // Drawing into the draw list does not move the layout cursor, so this reserves the arc's 16
    // points and the text starts beside it.
    ImGui::Dummy(ImVec2(2.0f * r + 4.0f, 1.0f));
    ImGui::SameLine();
    widgets::text_item(ui, i18n::t("Solving\xE2\x80\xA6"), 11, tk.text_muted);
  } else {
    char label[96];
    std::snprintf(label, sizeof label, "%.0f ms \xC2\xB7 straightness %.1f px", d.render_ms, d.residual);
    widgets::text_item(ui, label, 11, tk.text_muted);
  }
  return row.answer;
}

// Static storage, so the span from command_rows() stays valid for the whole run.
constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {kWideAngleId, distort_ui::workspace_row},
}};

}  // namespace

// Returns at once while the slot is empty, so it can be called every frame. The finished solve is
// polled before dirty is looked at, so a result that is ready is taken in before the next solve
// starts.
void show(BrevantoApp& app, ui::Ui& root) {
  if (!distort_ui::wide_angle_slot(app)) return;
  ui::Context& ctx = root.ctx();
  const Tokens tk = Tokens::get(ctx);
  WideAngleDialog& d = *distort_ui::wide_angle_slot(app);
  if (d.poll_render())
    logging::log(logging::Level::Debug, kLog,
                 "preview solved with " + std::to_string(d.overlay_for.constraints.size()) + " constraints");
  // A change of the settings is solved on a thread of its own, so that the window keeps
  // answering; the frames look for the result meanwhile.
  if (d.dirty) {
    // With background jobs off the solve blocks this frame, and its result is ready for the upload
    // below.
    if (app.background_jobs)
      d.start_render(start_preview_thread);
    else
      d.render();
  }
  // With no input there might be no further frame to poll in, so one is requested while a solve
  // runs. It also keeps the arc in the bottom row turning.
  if (d.solving()) ctx.request_repaint_after(kPollSeconds);
  upload(d, ctx);
  // The workspace fills the window as far as the work area of its monitor reaches, so that
  // its buttons stay on the screen.
  const ui::Rect area = work_area::visible_rect(ctx);
  const ImVec2 screen(area.max.x, area.max.y);
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(screen, ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  Answer answer = Answer::None;
  // The workspace keeps the keyboard, but not while a list or a dialog opened over it is
  // open: taking the focus then would close it.
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) ImGui::SetNextWindowFocus();
  // Without padding the panels reach the window's edges, and the coordinates below can be counted
  // from the corner of the screen.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown = ImGui::Begin("##awa", nullptr, flags);
  // Above every floating window (the Timeline, floating panels), with its own menus.
  ctx.place_window(ImGui::GetCurrentWindow(), ui::Order::Modal);
  if (shown) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    // The layout is measured inwards from the window's edges. On a 1280x800 area the title bar
    // takes the top 30 points, the side panel x 980 to 1280 and y 30 to 752, and the image well
    // runs from (16, 46) to (964, 736).
    const float L = 0, T = 0, R = screen.x, B = screen.y;
    ui::Painter p = ui.paint();
    p.rect_filled({{L, T}, {R, B}}, 0, ui::Color32{20, 20, 21, 255});
    p.rect_filled({{L, T}, {R, T + 30}}, 0, ui::Color32{17, 17, 18, 255});
    const std::string title = "Adaptive Wide Angle (" + d.title + ")";
    const ui::Vec2 ts = ui::Painter::text_size(title, 13);
    p.text({(L + R - ts.x) / 2, T + (30 - ts.y) / 2}, title, 13, ui::Color32{236, 236, 240, 255});
    p.rect_filled({{R - 300, T + 30}, {R, B - 48}}, 0, ui::Color32{17, 17, 18, 255});
    p.line({R - 300, T + 30}, {R - 300, B - 48}, 1, ui::Color32{38, 38, 42, 255});
    // The max() terms keep the well at least one point wide and high when the window is smaller
    // than the margins.
    const ui::Rect well{{L + 16, T + 46}, {std::max(L + 17, R - 316), std::max(T + 47, B - 64)}};
    image_well(ui, d, well, tk);
    side_panel(ui, d, ui::Rect{{R - 286, T + 40}, {R - 14, std::max(T + 41, B - 58)}}, tk);
    std::array<ui::Rect, 2> buttons{};
    answer = bottom_row(ui, d, ui::Rect{{L + 16, B - 39}, {R - 16, B - 9}}, tk, buttons);
    // Where the image and the buttons are, whenever that changes (the end-to-end tests read
    // it to aim their pointer).
    char layout[200];
    std::snprintf(layout, sizeof layout, "layout well %.0f,%.0f %.0fx%.0f proxy %llux%llu OK %.0f,%.0f %.0fx%.0f", well.min.x,
                  well.min.y, well.width(), well.height(), static_cast<unsigned long long>(d.proxy_w),
                  static_cast<unsigned long long>(d.proxy_h), buttons[0].min.x, buttons[0].min.y, buttons[0].width(),
                  buttons[0].height());
    // The last text is kept in the dialog, so a steady layout is logged once and a newly opened
    // workspace logs its own again.
    if (d.logged_layout != layout) {
      d.logged_layout = layout;
      logging::log(logging::Level::Debug, kLog, layout);
    }
  }
  // End() must be called whatever Begin() returned, so it stands outside the `shown` block, as
  // does the pop of the padding.
  ImGui::End();
  ImGui::PopStyleVar();
  // Escape in this frame closes without applying, even with OK clicked in it.
  if (ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    cancel(app, &ctx);
    return;
  }
  // The answer is handled only now, after the window has ended, because commit() and cancel() can
  // empty the slot that d refers to. Nothing after this point may use d.
  if (answer == Answer::Ok) {
    (void)commit(app, &ctx);
  } else if (answer == Answer::Cancel) {
    cancel(app, &ctx);
  }
}

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

// The entry can stay registered while no workspace is open, as show() then returns without
// drawing.
void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::wide_angle_ui

/*
 * Shows the plane workspace as an ImGui window over the whole work area and connects it to the
 * command system. open checks the active layer and puts a fresh VpWorkspace in
 * app.distort.vanishing; from then on show, reached through the window list, draws canvas and
 * panel from that slot, feeds pointer events to the session and acts on OK or Cancel. Buttons,
 * keys and automation requests end in the same commit and cancel; both empty the slot through
 * discard, while a refused commit leaves it in place. References into the slot must not be used
 * once it has been emptied.
 */
#include "interface/workspaces/vanishing/vp_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "interface/workspaces/shared/answer_buttons.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::vp_ui {

namespace {

constexpr std::string_view kLog = "brevanto_ui::vanishing";
constexpr std::string_view kStaleDocument = "the target document is no longer active";
constexpr float kTitle = 30, kPanel = 292;
// The canvas picture's longest side.
constexpr std::uint32_t kImageSide = 2048;

bool clipboard_has_pixels(const BrevantoApp& app) {
  const Clip* clip = app.session->clipboard.get();
  return clip != nullptr && !clip->surface.content_bounds().is_empty();
}

bool flag(const json::Value& u, std::string_view key) {
  const json::Value* v = u.find(key);
  return v != nullptr && v->if_bool() != nullptr && *v->if_bool();
}

void discard(BrevantoApp& app, ui::Context* ctx) {
  auto& slot = app.distort.vanishing;
  if (!slot) return;
  // The texture goes first, because its key is stored in the slot that is reset next.
  if (ctx != nullptr && slot->texture) texture_cache::drop(*ctx, slot->texture_key);
  slot.reset();
  if (ctx != nullptr) ctx->request_repaint();
}

std::string rect_text(const ui::Rect& r) {
  // Rounded to whole points: a rectangle from (0, 31), 708 wide and 669 high, reads "0,31
  // 708x669".
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.0f,%.0f %.0fx%.0f", r.min.x, r.min.y, r.width(), r.height());
  return buf;
}

// Where the document lies on the canvas: fitted with 20 points around it, at most 8 times.
struct View {
  // to_screen and to_doc undo each other. With zoom 0.5 and ox 100, document x 40 is drawn at 120,
  // and (120 - 100) / 0.5 gives 40 back.
  double zoom = 1, ox = 0, oy = 0;
  ui::Vec2 to_screen(double x, double y) const { return {float(ox + x * zoom), float(oy + y * zoom)}; }
  Pt to_doc(ui::Vec2 s) const { return {(s.x - ox) / zoom, (s.y - oy) / zoom}; }
};

View fit(const ui::Rect& area, std::uint32_t w, std::uint32_t h) {
  const double W = std::max<double>(w, 1), H = std::max<double>(h, 1);
  View v;
  // The tighter side decides: in a 1000 by 800 area, a 2000 by 1000 document gets the smaller of
  // 960 / 2000 = 0.48 and 760 / 1000 = 0.76. The lower bound keeps the zoom positive even when the
  // area is narrower than its margins, as to_doc divides by it.
  v.zoom = std::clamp(std::min((area.width() - 40) / W, (area.height() - 40) / H), 0.01, 8.0);
  v.ox = std::round(area.center().x - W * v.zoom / 2);
  v.oy = std::round(area.center().y - H * v.zoom / 2);
  return v;
}

// Paints from back to front: background, picture, planes, pastes, pending corners, strokes,
// source. It only reads the session, so gestures handled later in the same frame show in the next
// one.
void draw_canvas(ui::Painter& p, const VpWorkspace& w, const View& v, const ui::Rect& area, const Tokens& tk) {
  const VpSession& s = w.session;
  p.push_clip(area);
  p.rect_filled(area, 0, tk.canvas_bg);
  const ui::Rect doc{v.to_screen(0, 0), v.to_screen(s.width, s.height)};
  if (w.texture) p.image_rounded(w.texture->id, doc, {0, 0}, {1, 1}, ui::Color32{255, 255, 255, 255}, 0);
  p.rect_stroke(doc, 0, 1, tk.separator);
  const vanishing::Scene scene = s.scene();
  const ui::Color32 grid{150, 150, 150, 170}, white{255, 255, 255, 255};
  const ui::Color32 selected{255, 196, 0, 255};
  for (std::size_t i = 0; i < scene.planes.size(); ++i) {
    const Quad& q = scene.planes[i].corners;
    const bool on = s.selected == i;
    if (const auto h = Homography::rect_to_quad(0, 0, 1, 1, q))
      for (const double t : {0.25, 0.5, 0.75}) {
        // A homography keeps straight lines straight, so two mapped end points give the exact grid
        // line. The quarters of the unit square bunch up towards the far side, which shows the
        // perspective.
        const auto a = h->map(t, 0), b = h->map(t, 1), c = h->map(0, t), d = h->map(1, t);
        p.line(v.to_screen(a[0], a[1]), v.to_screen(b[0], b[1]), 0.75f, grid);
        p.line(v.to_screen(c[0], c[1]), v.to_screen(d[0], d[1]), 0.75f, grid);
      }
    std::array<ui::Vec2, 4> c{};
    for (std::size_t k = 0; k < 4; ++k) c[k] = v.to_screen(q[k][0], q[k][1]);
    p.polyline(c, on ? 2.0f : 1.5f, on ? selected : tk.accent, true);
    // Corner handles on drawn planes, edge handles (the tear-off grips) on every plane.
    if (i < s.planes.size() && s.planes[i].corners)
      for (const ui::Vec2& k : c) {
        p.circle_filled(k, 4.5f, white);
        p.circle_stroke(k, 4.5f, 1.25f, tk.accent);
      }
    for (std::size_t k = 0; k < 4; ++k) {
      // The plain midpoint of the edge, the same point VpSession::pointer tests for a tear-off,
      // not the perspective middle where the grid's 0.5 line ends. The grip and that test must
      // change together.
      const ui::Vec2 m{(c[k].x + c[(k + 1) % 4].x) / 2, (c[k].y + c[(k + 1) % 4].y) / 2};
      p.rect_filled({{m.x - 3, m.y - 3}, {m.x + 3, m.y + 3}}, 0, white);
      p.rect_stroke({{m.x - 3, m.y - 3}, {m.x + 3, m.y + 3}}, 0, 1, tk.accent);
    }
  }
  // Each paste's top-left corner on its plane.
  for (std::size_t i = 0; i < s.pastes.size(); ++i) {
    const PasteEntry& e = s.pastes[i];
    if (e.plane >= scene.planes.size()) continue;
    const auto h = Homography::rect_to_quad(0, 0, 1, 1, scene.planes[e.plane].corners);
    if (!h) continue;
    const auto a = h->map(e.u, e.v);
    const ui::Vec2 at = v.to_screen(a[0], a[1]);
    p.line({at.x - 6, at.y}, {at.x + 6, at.y}, 1.5f, selected);
    p.line({at.x, at.y - 6}, {at.x, at.y + 6}, 1.5f, selected);
    p.text({at.x + 5, at.y + 3}, std::to_string(i + 1), 11, selected);
  }
  for (const Pt& q : s.pending) p.circle_filled(v.to_screen(q[0], q[1]), 4.0f, selected);
  for (const CloneEntry& c : s.strokes) {
    std::vector<ui::Vec2> pts;
    for (const Pt& q : c.points) pts.push_back(v.to_screen(q[0], q[1]));
    // A line needs two points; a stroke with one shows as a circle of the brush's size instead, so
    // a size of 40 at zoom 0.5 gives a radius of 10.
    if (pts.size() >= 2) p.polyline(pts, 1.0f, white, false);
    else if (pts.size() == 1) p.circle_stroke(pts[0], float(c.size * v.zoom / 2), 1.0f, white);
  }
  if (s.source) {
    const ui::Vec2 at = v.to_screen((*s.source)[0], (*s.source)[1]);
    p.circle_stroke(at, 6.0f, 1.5f, ui::Color32{0, 0, 0, 255});
    p.line({at.x - 9, at.y}, {at.x + 9, at.y}, 1.0f, white);
    p.line({at.x, at.y - 9}, {at.x, at.y + 9}, 1.0f, white);
  }
  p.pop_clip();
}

using workspace_buttons::Answer;

struct PanelRects {
  ui::Rect tools[3], paste, del, ok, cancel;
};

// Draws the controls and applies their changes to the session in the same pass. OK and Cancel are
// only reported: the caller closes the workspace after the window has ended, since w lives in the
// slot that closing empties.
Answer panel(BrevantoApp& app, ui::Ui& ui, VpWorkspace& w, const ui::Rect& band, const Tokens& tk, PanelRects& rects) {
  VpSession& s = w.session;
  ImGui::SetCursorScreenPos(ImVec2(band.min.x + 14, band.min.y + 12));
  // Stops short of the band's end, so that OK and Cancel have a strip of their own at the bottom
  // and stay put while the options scroll. In a band 869 high the child gets 789.
  ImGui::BeginChild("vp-options", ImVec2(band.width() - 28, band.height() - 24 - 56), false);
  {
    ui::Ui o(ui.ctx(), ImGui::GetCurrentWindow());
    widgets::section_label(o, "Tools");
    static constexpr std::pair<Tool, std::string_view> kTools[] = {
        {Tool::CreatePlane, "Create Plane"}, {Tool::EditPlane, "Edit Plane"}, {Tool::Stamp, "Stamp"}};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine(0.0f, 4.0f);
      const ui::Response r = widgets::pill_tab(o, kTools[i].second, s.tool == kTools[i].first);
      rects.tools[i] = r.rect;
      if (r.clicked) {
        s.tool = kTools[i].first;
        // Corners placed so far belong to an unfinished plane; picking a tool, even the current
        // one, drops them so that the next plane starts from its first corner.
        s.pending.clear();
      }
    }
    ImGui::Separator();
    // The options of the tool in use: the stamp's, or the planes' for the other two.
    if (s.tool == Tool::Stamp) {
      widgets::section_label(o, "Stamp");
      widgets::slider_row_with(o, "Size", s.size, {1.0f, 2000.0f}, "px", {}, {});
      widgets::slider_row_with(o, "Hardness", s.hardness, {0.0f, 100.0f}, "%", {}, {});
      widgets::slider_row_with(o, "Opacity", s.opacity, {0.0f, 100.0f}, "%", {}, {});
      widgets::text_item(o,
                         i18n::fmt(i18n::t("{n} stroke(s); Alt-click sets the source"),
                                   {{"n", std::to_string(s.strokes.size())}}),
                         12, tk.text);
    } else {
      widgets::section_label(o, "Planes");
      widgets::text_item(o,
                         i18n::fmt(i18n::t("{n} plane(s), {selected}"),
                                   {{"n", std::to_string(s.planes.size())},
                                    {"selected", s.selected ? i18n::fmt(i18n::t("plane {i} selected"),
                                                                        {{"i", std::to_string(*s.selected + 1)}})
                                                            : std::string(i18n::t("none selected"))}}),
                         12, tk.text);
      widgets::slider_row_with(o, "Tear-off angle", s.angle, {1.0f, 359.0f}, "\u00b0", {}, {});
      // Only a torn-off plane has an angle and depth to edit; a drawn one is given by its corners.
      // The bounds test comes before the corners test, as it guards the index.
      if (s.selected && *s.selected < s.planes.size() && !s.planes[*s.selected].corners) {
        PlaneEntry& e = s.planes[*s.selected];
        // The sliders work on floats while the entry holds doubles, so a value is written back
        // only when its slider reports a change.
        float angle = float(e.angle), depth = float(e.depth);
        // Kept for taking the change back. The test below counts all planes, not just this one,
        // because planes torn off it move with it and can fail even where it does not.
        const PlaneEntry was = e;
        if (widgets::slider_row_with(o, "Plane angle", angle, {1.0f, 359.0f}, "\u00b0", {}, {}).changed) e.angle = angle;
        if (widgets::slider_row_with(o, "Plane depth", depth, {0.05f, 10.0f}, "", {}, {}).changed) e.depth = depth;
        // A change that puts a plane behind the camera is taken back.
        if (s.scene().planes.size() != s.planes.size()) {
          e = was;
          s.message = std::string(i18n::t(kBehindCamera));
        }
      }
      const ui::Response del = widgets::secondary_button(o, "Delete Plane", 110);
      rects.del = del.rect;
      if (del.clicked) s.delete_selected();
    }
    ImGui::Separator();
    widgets::slider_row_with(o, "Focal length (px)", s.focal, {0.0f, 20000.0f}, "", {}, {});
    (void)widgets::checkbox(o, s.new_layer, "New Layer");
    ImGui::Separator();
    widgets::section_label(o, "Paste");
    const ui::Response paste = widgets::secondary_button(o, "Paste", 110);
    rects.paste = paste.rect;
    if (paste.clicked) (void)s.add_paste(clipboard_has_pixels(app));
    for (std::size_t i = 0; i < s.pastes.size(); ++i) {
      PasteEntry& e = s.pastes[i];
      // Each paste repeats the same slider labels, and ImGui derives a widget's identity from its
      // label and the ID stack, so the index keeps the rows apart.
      ImGui::PushID(int(i));
      widgets::text_item(o,
                         i18n::fmt(i18n::t("Paste {i} on plane {plane}"),
                                   {{"i", std::to_string(i + 1)}, {"plane", std::to_string(e.plane + 1)}}),
                         12, tk.text);
      float u = float(e.u), v = float(e.v), width = float(e.width);
      if (widgets::slider_row_with(o, "Left (u)", u, {-1.0f, 2.0f}, "", {}, {}).changed) e.u = u;
      if (widgets::slider_row_with(o, "Top (v)", v, {-1.0f, 2.0f}, "", {}, {}).changed) e.v = v;
      if (widgets::slider_row_with(o, "Width", width, {0.01f, 10.0f}, "", {}, {}).changed) e.width = width;
      ImGui::PopID();
    }
    if (!s.message.empty()) {
      ImGui::Separator();
      widgets::text_item(o, s.message, 12, tk.text, false, band.width() - 40);
    }
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(band.max.x - 278, band.max.y - 48));
  const workspace_buttons::AnswerRow row = workspace_buttons::ok_cancel(ui, 84);
  rects.ok = row.ok;
  rects.cancel = row.cancel;
  return row.answer;
}

// Sorts requests into three: no parameters opens the workspace, a lone "ui" member goes to
// control, and the rest returns nullopt so that the engine's command runs with the parameters
// given.
ui_commands::Answer vanishing_point_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value& params) {
  if (ui_commands::no_params(params)) {
    // Without a document the engine answers in its own words.
    if (app.session->active_state() == nullptr) return std::nullopt;
    if (auto why = open(app, &ctx)) return CommandResult(std::unexpected(std::move(*why)));
    ctx.request_repaint();
    return CommandResult(json::Value(json::Object{{"vanishing", app.distort.vanishing->session.describe()}}));
  }
  if (const json::Value* u = params.find("ui"); u != nullptr && params.if_object()->size() == 1) {
    CommandResult r = control(app, &ctx, *u);
    ctx.request_repaint();
    return r;
  }
  return std::nullopt;
}

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {kCommandId, vanishing_point_row},
}};

}  // namespace

// Returns nothing on success and the reason otherwise. The checks and the building of the new
// workspace come before discard, so a refusal leaves a workspace that is already open untouched.
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string(i18n::t("no document open"));
  if (!st->active_layer) return std::string(i18n::t("no active layer"));
  const Layer* l = st->doc->layer(*st->active_layer);
  if (l == nullptr) return std::string(i18n::t("no active layer"));
  if (l->content.kind() != LayerContent::Kind::Raster)
    return "Dudivavoz Ezada needs a pixel layer (active layer is " + commands::kind_with_article(*l) + " layer)";
  VpWorkspace w;
  // The session keeps the document's id, which commit compares with the document active by then.
  // The size is copied too, as the session has no access to the document itself.
  w.session.doc = st->doc->id.value;
  w.session.width = st->doc->width;
  w.session.height = st->doc->height;
  // The whole composite: no layer has id 0.
  w.image = liquify_ui::backdrop_image(app, LayerId{}, kImageSide, w.image_width, w.image_height);
  // Only the key is made here. show uploads the picture when it first draws the workspace, and
  // discard drops it under the same key.
  w.texture_key = texture_cache::unique_key("vanishing");
  discard(app, ctx);
  app.distort.vanishing = std::make_shared<VpWorkspace>(std::move(w));
  app.ui.status = std::string(i18n::t("Dudivavoz Ezada: click four corners of a flat surface to draw a plane"));
  app.ui.status_is_error = false;
  logging::log(logging::Level::Info, kLog, "opened on document " + std::to_string(st->doc->id.value));
  return std::nullopt;
}

CommandResult commit(BrevantoApp& app, ui::Context* ctx) {
  auto& slot = app.distort.vanishing;
  if (!slot) return json::Value(json::Object{{"committed", json::Value(true)}});
  VpSession& s = slot->session;
  const DocState* st = app.session->active_state();
  // Compared by id at the moment of OK, because another document may have become active since
  // open.
  if (st == nullptr || st->doc->id.value != s.doc) {
    notices::error(app, kStaleDocument);
    return std::unexpected(std::string(kStaleDocument));
  }
  if (s.planes.empty()) {
    s.message = std::string(i18n::t(kNoPlane));
    notices::error(app, s.message);
    return std::unexpected(s.message);
  }
  json::Value params = s.params();
  logging::log(logging::Level::Info, kLog, "running " + std::string(kCommandId) + " " + json::write_compact(params));
  CommandResult r = app.run(kCommandId, std::move(params));
  if (!r) {
    // Everything stays: the workspace is still open and can be committed again.
    s.message = r.error();
    notices::error(app, r.error());
    logging::log(logging::Level::Info, kLog, "refused: " + r.error());
    return r;
  }
  // s refers into the slot, so it must not be read after this; r is a value of its own and stays
  // valid.
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "committed");
  return json::Value(json::Object{{"committed", json::Value(true)}, {"result", std::move(*r)}});
}

void cancel(BrevantoApp& app, ui::Context* ctx) {
  if (!app.distort.vanishing) return;
  discard(app, ctx);
  logging::log(logging::Level::Info, kLog, "cancelled");
}

CommandResult control(BrevantoApp& app, ui::Context* ctx, const json::Value& u) {
  // Commit is tested first, so a request with both flags commits. With neither, the answer is the
  // session's description, which makes an empty "ui" object a way to read the state.
  if (flag(u, "commit")) return commit(app, ctx);
  if (flag(u, "cancel")) {
    cancel(app, ctx);
    return json::Value(json::Object{{"cancelled", json::Value(true)}});
  }
  if (!app.distort.vanishing) return std::unexpected(std::string(i18n::t("Dudivavoz Ezada is not open")));
  return json::Value(json::Object{{"vanishing", app.distort.vanishing->session.describe()}});
}

// The return value says whether the workspace was open on entry, not whether it still is: Enter or
// Esc may have closed it, so show looks at the slot again.
bool keys(BrevantoApp& app, ui::Context& ctx) {
  if (!app.distort.vanishing) return false;
  // A number being typed into an option keeps Enter and Esc.
  if (ctx.text_field_focused()) return true;
  ui::InputState& in = ctx.input();
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter))
    (void)commit(app, &ctx);
  else if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape))
    cancel(app, &ctx);
  ctx.request_repaint();
  return true;
}

void show(BrevantoApp& app, ui::Ui& root) {
  if (!app.distort.vanishing) return;
  ui::Context& ctx = root.ctx();
  const Tokens tk = Tokens::get(ctx);
  // Enter and Esc: the workspace's, as no shortcut reaches the document under it.
  if (keys(app, ctx) && !app.distort.vanishing) return;
  // Taken after keys, as a commit there would have emptied the slot.
  VpWorkspace& w = *app.distort.vanishing;
  // Uploaded once: later frames find the texture set. A picture of zero size is never uploaded,
  // and the canvas is drawn without it.
  if (!w.texture && w.image_width > 0 && w.image_height > 0)
    w.texture = texture_cache::replace(ctx, w.texture_key, {w.image_width, w.image_height, w.image});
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
  // While a popup is open it keeps the focus; claiming it here each frame would take it away.
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool shown = ImGui::Begin("##vanishing", nullptr, flags);
  ctx.place_window(ImGui::GetCurrentWindow(), ui::Order::Modal);
  Answer answer = Answer::None;
  std::vector<PointerEvent> events;
  if (shown) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    const float x1 = screen.x, y1 = screen.y;
    ui::Painter p = ui.paint();
    p.rect_filled({{0, 0}, {x1, y1}}, 0, tk.window);
    p.rect_filled({{0, 0}, {x1, kTitle}}, 0, tk.panel);
    p.line({0, kTitle}, {x1, kTitle}, 1, tk.separator);
    std::string title(i18n::t("Dudivavoz Ezada\u2026"));
    // The label ends in an ellipsis, which the title leaves out. The character takes three bytes
    // in UTF-8, so the literal's own size is cut off rather than one char.
    if (title.ends_with("\u2026")) title.resize(title.size() - std::string_view("\u2026").size());
    const ui::Vec2 ts = ui::Painter::text_size(title, 13);
    p.text({(x1 - ts.x) / 2, (kTitle - ts.y) / 2}, title, 13, tk.text);
    const ui::Rect band{{x1 - kPanel, kTitle}, {x1, y1}};
    p.rect_filled(band, 0, tk.panel);
    p.line({band.min.x, band.min.y}, {band.min.x, band.max.y}, 1, tk.separator);
    // Starts one point below the title bar, which leaves the separator line visible. In a 1300 by
    // 900 window the canvas runs from x 0 to 1008 and from y 31 to 900.
    const ui::Rect area{{0, kTitle + 1}, {x1 - kPanel, y1}};
    const View v = fit(area, w.session.width, w.session.height);
    const ui::Response r = ui.interact(area, ui.make_id("vp-canvas"), ui::Sense::click_and_drag());
    draw_canvas(p, w, v, area, tk);
    // The frame's pointer events on the canvas.
    ui::InputState& in = ctx.input();
    if (const std::optional<ui::Vec2> at = in.pointer_pos()) {
      const Pt d = v.to_doc(*at);
      const bool alt = in.modifiers.alt, ctrl = in.modifiers.ctrl;
      // A press counts only over the canvas, but once pressing is set the drag and release are
      // followed beyond it, so a gesture that ends over the panel still ends.
      if (r.hovered && in.pointer_pressed(ui::PointerButton::Primary)) {
        w.pressing = true;
        w.last = d;
        events.push_back({PointerEvent::Kind::Press, d[0], d[1], alt, ctrl});
      } else if (w.pressing && w.last != d) {
        w.last = d;
        events.push_back({PointerEvent::Kind::Drag, d[0], d[1], alt, ctrl});
      }
      // A separate test, not an else, so a click that goes down and up within one frame yields
      // both a press and a release.
      if (w.pressing && !in.pointer_down(ui::PointerButton::Primary)) {
        w.pressing = false;
        events.push_back({PointerEvent::Kind::Release, d[0], d[1], alt, ctrl});
      }
    }
    // The gestures act before the panel draws, so that it shows what they changed.
    VpSession& s = w.session;
    for (const PointerEvent& e : events) {
      const std::size_t planes = s.planes.size();
      const bool stroking = s.stroking;
      s.pointer(e, handle_radius(v.zoom));
      if (s.planes.size() != planes)
        logging::log(logging::Level::Debug, kLog, "planes " + json::write_compact(*s.describe().find("planes")));
      if (e.kind == PointerEvent::Kind::Press && e.alt && s.tool == Tool::Stamp && s.source)
        logging::log(logging::Level::Debug, kLog, "source set");
      if (stroking && !s.stroking && !s.strokes.empty())
        logging::log(logging::Level::Debug, kLog, "stroke ended: " + std::to_string(s.strokes.back().points.size()) +
                                                      " points, " + std::to_string(s.strokes.size()) + " in all");
      if (!s.message.empty()) app.ui.status = s.message;
    }
    PanelRects rects;
    answer = panel(app, ui, w, band, tk, rects);
    // Where the document and the controls are, whenever that changes (the end-to-end tests
    // read it to aim their pointer).
    char view[128];
    std::snprintf(view, sizeof view, "zoom %.6g origin %.3f,%.3f canvas ", v.zoom, v.ox, v.oy);
    const std::string layout = std::string(view) + rect_text(area) + " create " + rect_text(rects.tools[0]) + " edit " +
                               rect_text(rects.tools[1]) + " stamp " + rect_text(rects.tools[2]) + " paste " +
                               rect_text(rects.paste) + " OK " + rect_text(rects.ok) + " Cancel " + rect_text(rects.cancel);
    // Logged again after every canvas gesture too, so that a reader finds the place of the
    // controls as that gesture left them.
    if (layout != w.logged_layout || !events.empty()) {
      w.logged_layout = layout;
      logging::log(logging::Level::Debug, kLog, "layout " + layout);
    }
  }
  // End is due even when Begin returned false, and PopStyleVar matches the push above.
  ImGui::End();
  ImGui::PopStyleVar();
  // The canvas was painted before the events were handled, so a further frame is needed to show
  // their effect.
  if (!events.empty()) ctx.request_repaint();
  if (answer == Answer::Ok) {
    (void)commit(app, &ctx);
  } else if (answer == Answer::Cancel) {
    cancel(app, &ctx);
  }
}

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

void install(Seams& seams) {
  // The window entry does not depend on a workspace being open: show returns at once while the
  // slot is empty.
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::vp_ui

#include "interface/display/canvas/rulers.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/snap_ui.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas::rulers {

namespace {

constexpr float kLabelSize = 9.0f;
constexpr float kTargetPoints = 60.0f;  // what a major step spans at least, in points
// More ticks than a ruler can show are never made (a unit far too small for the view).
constexpr std::size_t kMostMajors = 4096;

double along(const Point& p, bool left) { return left ? p.y : p.x; }

// A line; one along a screen axis is a filled rectangle `width` across, so that a 1-point
// line on a pixel's middle covers exactly that pixel row (column) without a soft fringe.
void crisp_line(ui::Painter& p, ui::Vec2 a, ui::Vec2 b, float width, ui::Color32 c) {
  const float h = width / 2.0f;
  if (a.y == b.y)
    p.rect_filled({{std::min(a.x, b.x), a.y - h}, {std::max(a.x, b.x), a.y + h}}, 0.0f, c);
  else if (a.x == b.x)
    p.rect_filled({{a.x - h, std::min(a.y, b.y)}, {a.x + h, std::max(a.y, b.y)}}, 0.0f, c);
  else
    p.line(a, b, width, c);
}

ui::Id unit_menu_id() { return ui::Id::from_salt("ruler-unit-menu"); }

bool inside(ui::Rect r, ui::Vec2 p) { return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y; }

std::size_t current_unit(const BrevantoApp& app) {
  return std::min(std::size_t(app.session->prefs->units_and_rulers.rulers), kUnits.size() - 1);
}

// One ruler's ticks and labels into its rectangle; `a` and `b` are the ends of its inner
// edge.
void paint_ruler(ui::Painter& paint, const Tokens& tk, ui::Rect r, bool left, const std::vector<Tick>& ts) {
  paint.push_clip(r);
  for (const Tick& t : ts) {
    const float at = std::floor(t.at) + 0.5f;  // on a pixel column (row) at 1 point per pixel
    if (left) {
      const float from = t.length > 0.0f ? r.max.x - t.length : r.min.x;
      crisp_line(paint, {from, at}, {r.max.x, at}, 1.0f, tk.text_faint);
    } else {
      const float from = t.length > 0.0f ? r.max.y - t.length : r.min.y;
      crisp_line(paint, {at, from}, {at, r.max.y}, 1.0f, tk.text_faint);
    }
    if (t.label.empty()) continue;
    if (!left) {
      paint.text({t.at + 2.0f, r.min.y + 1.0f}, t.label, kLabelSize, tk.text_secondary);
    } else {
      // One character a line, downwards from 2 points below the tick.
      for (std::size_t i = 0; i < t.label.size(); ++i)
        paint.text({r.min.x + 3.0f, t.at + 2.0f + 8.5f * float(i)}, std::string_view(t.label).substr(i, 1),
                   kLabelSize, tk.text_secondary);
    }
  }
  paint.pop_clip();
}

// The open unit menu: drawn, a choice stored through "prefs.set", closed by Escape or a
// press outside.
void show_unit_menu(BrevantoApp& app, ui::Ui& ui) {
  std::optional<std::array<float, 2>>& open = app.canvas.tools.unit_menu;
  if (!open) return;
  ui::Context& ctx = ui.ctx();
  if (ctx.input().key_pressed(ui::Key::Escape)) {
    open.reset();
    return;
  }
  const ui::Id id = unit_menu_id();
  const ui::Id size_key = id.with("size");
  const ui::Vec2* remembered = ctx.memory().get_temp<ui::Vec2>(size_key);
  const ui::Vec2 size = remembered ? *remembered : ui::Vec2{160.0f, 7.0f * 22.0f + 12.0f};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place(*open, size, work_area::visible_rect(ctx));
  options.frame = true;
  options.constrain = false;
  std::optional<std::string_view> chosen;
  const std::size_t current = current_unit(app);
  std::vector<ui::Rect> rows;
  const ui::Response area = ui.area(id, options, [&](ui::Ui& body) { chosen = unit_menu(body, current, &rows); });
  ctx.memory().insert_temp<ui::Vec2>(size_key, area.rect.max - area.rect.min);
  // The rows' places, logged when they change (automation and the program's tests find
  // them so, as they find the menu bar's): a line a row, then the line "ruler unit menu
  // rows: N" that ends the layout (logging::log_rows).
  std::vector<std::string> lines;
  std::string text;
  const std::vector<std::string> labels = unit_menu_rows(current);
  for (std::size_t i = 0; i < rows.size() && i < labels.size(); ++i) {
    char at[96];
    std::snprintf(at, sizeof at, "\" at %g,%g %gx%g", double(rows[i].min.x), double(rows[i].min.y),
                  double(rows[i].width()), double(rows[i].height()));
    lines.push_back("ruler unit menu row \"" + labels[i] + at);
    text += lines.back() + "\n";
  }
  const ui::Id logged = id.with("logged");
  if (const std::string* last = ctx.memory().get_temp<std::string>(logged); last == nullptr || *last != text) {
    ctx.memory().insert_temp(logged, text);
    if (!lines.empty()) logging::log_rows(logging::Level::Debug, "brevanto_ui::rulers", "ruler unit menu", lines);
  }
  if (chosen) {
    open.reset();
    // The rulers follow the stored preference from the next frame; a refusal changes nothing.
    (void)app.run("prefs.set", json::Object{{"path", "unitsAndRulers.rulers"}, {"value", std::string(*chosen)}});
    ctx.request_repaint();
  } else if (canvas_popup::outside_pressed(ctx, id, area.rect)) {
    open.reset();
  }
}

}  // namespace

double major_step(double target, bool pixels) {
  if (pixels) {
    for (double d = 1.0; d < 1e300; d *= 10.0)
      for (const double m : {1.0, 2.0, 5.0})
        if (m * d >= target || !std::isfinite(target)) return m * d;
    return 1e300;
  }
  for (int e = -3; e < 300; ++e) {
    const double d = e < 0 ? 1.0 / std::pow(10.0, -e) : std::pow(10.0, e);
    for (const double m : {1.0, 2.0, 2.5, 5.0})
      if (m * d >= target || !std::isfinite(target)) return m * d;
  }
  return 1e300;
}

std::string tick_label(double value, double step, bool pixels) {
  const double a = std::fabs(value);
  if (pixels || step >= 1.0) return prefs::fmt_decimals(0, a);
  // Rounded in hundredths first: a tick at 0.425 (17 steps of 0.025) lies a hair below
  // 0.425 in binary and still reads 0.43.
  return prefs::fmt_decimals(2, std::round(a * 100.0) / 100.0);
}

std::array<double, 2> ruler_range(const ViewXform& x, bool left, ui::Vec2 a, ui::Vec2 b, double unit) {
  const double u = std::max(unit, 1e-9);
  const double d0 = along(x.to_doc({a.x, a.y}), left) / u, d1 = along(x.to_doc({b.x, b.y}), left) / u;
  return {std::min(d0, d1), std::max(d0, d1)};
}

std::vector<Tick> ticks(const ViewXform& x, bool left, ui::Vec2 a, ui::Vec2 b, double unit, bool pixels) {
  std::vector<Tick> out;
  const double u = std::max(unit, 1e-9);
  const double s = double(x.scale) * (left ? 1.0 : double(x.aspect));
  const double step = major_step(kTargetPoints / std::max(s * u, 1e-6), pixels);
  // The document coordinate at each end; the screen place of a value is linear between them
  // (a mirrored view runs backwards, a turned one spans less).
  const double d0 = along(x.to_doc({a.x, a.y}), left) / u, d1 = along(x.to_doc({b.x, b.y}), left) / u;
  const double A = left ? a.y : a.x, B = left ? b.y : b.x;
  // A ruler that runs across (almost) no document distance has no ticks.
  const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
  if (!std::isfinite(d0) || !std::isfinite(d1) || !(step > 0.0) || std::fabs(d1 - d0) * u * s < 1e-4 * length)
    return out;
  const double lo = std::min(d0, d1), hi = std::max(d0, d1);
  if ((hi - lo) / step > double(kMostMajors)) return out;
  auto screen = [&](double v) { return float(A + (v - d0) / (d1 - d0) * (B - A)); };
  const double first = std::floor(lo / step);
  for (std::size_t i = 0;; ++i) {
    const double v = (first + double(i)) * step;
    if (v > hi) break;
    if (v >= lo) out.push_back({v, screen(v), 0.0f, tick_label(v, step, pixels)});
    for (int k = 1; k < 10; ++k) {
      const double m = v + double(k) * step / 10.0;
      if (m < lo || m > hi) continue;
      out.push_back({m, screen(m), k == 5 ? 6.0f : 3.0f, {}});
    }
  }
  return out;
}

double unit_size(const BrevantoApp& app, bool left) {
  const DocState* st = app.session->active_state();
  const prefs::UnitsAndRulers& u = app.session->prefs->units_and_rulers;
  if (st == nullptr) return 1.0;
  const Document& d = *st->doc;
  const double res = std::max(double(d.resolution), 1.0);
  const double extent = left ? double(d.height) : double(d.width);
  const double size = prefs::unit_in_pixels(u.rulers, res, u.point_size, extent);
  return std::isfinite(size) ? std::max(size, 1e-9) : 1.0;
}

std::vector<std::string> unit_menu_rows(std::size_t current) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < kUnits.size(); ++i)
    rows.push_back((i == current ? std::string("✓ ") : std::string()) + std::string(i18n::t(kUnits[i].label)));
  return rows;
}

std::optional<std::string_view> unit_menu(ui::Ui& ui, std::size_t current, std::vector<ui::Rect>* rects) {
  const std::vector<std::string> rows = unit_menu_rows(current);
  const float size = ImGui::GetFontSize();
  float widest = 0.0f;
  for (const std::string& r : rows) widest = std::max(widest, ui::Painter::text_size(r, size).x);
  const float width = std::max(150.0f, widest + 12.0f + 2.0f * ImGui::GetStyle().FramePadding.x);
  std::optional<std::string_view> chosen;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ui::Rect at{ui.available_rect().min, {ui.available_rect().min.x + width, ui.available_rect().min.y + 22.0f}};
    if (canvas_popup::menu_row(ui, rows[i], width, 22.0f, true, false)) chosen = kUnits[i].id;
    if (rects != nullptr) rects->push_back(at);
  }
  ImGui::PopStyleVar();
  return chosen;
}

void draw_rulers(BrevantoApp& app, ui::Ui& ui, ui::Rect view, const ViewXform& x) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  ui::Painter paint = ui.paint();
  const float t = kThickness;
  const ui::Rect corner{view.min, {view.min.x + t, view.min.y + t}};
  const ui::Rect top{{view.min.x + t, view.min.y}, {view.max.x, view.min.y + t}};
  const ui::Rect left{{view.min.x, view.min.y + t}, {view.min.x + t, view.max.y}};
  for (const ui::Rect& r : {corner, top, left}) paint.rect_filled(r, 0.0f, tk.panel);
  crisp_line(paint, {view.min.x, top.max.y - 0.5f}, {top.max.x, top.max.y - 0.5f}, 1.0f, tk.panel_border);
  crisp_line(paint, {left.max.x - 0.5f, view.min.y}, {left.max.x - 0.5f, left.max.y}, 1.0f, tk.panel_border);
  const bool pixels = app.session->prefs->units_and_rulers.rulers == prefs::Unit::Pixels;
  if (app.session->active_state() != nullptr) {
    paint_ruler(paint, tk, top, false,
                ticks(x, false, {top.min.x, top.max.y}, {top.max.x, top.max.y}, unit_size(app, false), pixels));
    paint_ruler(paint, tk, left, true,
                ticks(x, true, {left.max.x, left.min.y}, {left.max.x, left.max.y}, unit_size(app, true), pixels));
  }
  // The pointer's marks while it is over the view.
  const std::optional<ui::Vec2> p = ctx.input().pointer_pos();
  if (p && inside(x.screen, *p)) {
    const float px = std::floor(p->x) + 0.5f, py = std::floor(p->y) + 0.5f;
    crisp_line(paint, {px, top.min.y}, {px, top.max.y}, 1.0f, tk.text);
    crisp_line(paint, {left.min.x, py}, {left.max.x, py}, 1.0f, tk.text);
  }
  // The three areas: guides are dragged out of the rulers; each opens the unit menu.
  const ui::Sense drags{.click = true, .drag = true, .focusable = false};
  const ui::Response rt = ui.interact(top, ui::Id::from_salt("ruler-top"), drags);
  const ui::Response rl = ui.interact(left, ui::Id::from_salt("ruler-left"), drags);
  const ui::Response rc = ui.interact(corner, ui::Id::from_salt("ruler-corner"), ui::Sense::click_only());
  GuideDrag& g = app.canvas.tools.guide;
  for (const auto& [r, vertical] : {std::pair{&rt, false}, std::pair{&rl, true}}) {
    if (r->hovered && g.state == 2)
      ctx.set_cursor_icon(vertical ? ui::CursorIcon::ResizeHorizontal : ui::CursorIcon::ResizeVertical);
    if (r->dragged && p && app.session->active_state() != nullptr && g.state != 1) {
      const Point q = x.to_doc({p->x, p->y});
      const GuideDrag before = g;
      g.state = 0;
      g.index = 0;
      g.orientation = vertical ? 1 : 0;
      g.position = snap_ui::snap_guide(app, vertical, vertical ? q.x : q.y);
      // The guide shows where it is in the next pass; a held button over a resting pointer
      // moves nothing and asks for none.
      if (g.state != before.state || g.index != before.index || g.orientation != before.orientation ||
          !(g.position == before.position))
        ctx.request_repaint();
    }
    if (r->drag_stopped && g.state == 0) {
      const GuideDrag done = g;
      g.state = 2;
      finish_drag(app, done);
      ctx.request_repaint();
    }
  }
  for (const ui::Response* r : {&rt, &rl, &rc})
    if (r->secondary_clicked && p) {
      app.canvas.tools.unit_menu = std::array<float, 2>{p->x, p->y};
      canvas_popup::mark_open(ctx, unit_menu_id());
    }
  show_unit_menu(app, ui);
}

std::array<ui::Vec2, 2> guide_segment(const ViewXform& x, ui::Rect clip, bool vertical, double position) {
  // The document-space range of the clip rectangle's corners along the guide.
  double lo = INFINITY, hi = -INFINITY;
  for (const ui::Vec2 c : {clip.min, ui::Vec2{clip.max.x, clip.min.y}, clip.max, ui::Vec2{clip.min.x, clip.max.y}}) {
    const Point q = x.to_doc({c.x, c.y});
    const double v = vertical ? q.y : q.x;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const float p = float(position);
  const auto a = vertical ? x.to_screen({p, float(lo)}) : x.to_screen({float(lo), p});
  const auto b = vertical ? x.to_screen({p, float(hi)}) : x.to_screen({float(hi), p});
  return {ui::Vec2{a[0], a[1]}, ui::Vec2{b[0], b[1]}};
}

void styled_line(ui::Painter& p, float width, ui::Color32 c, std::uint8_t style, ui::Vec2 a, ui::Vec2 b) {
  const auto kind = prefs::LineStyle(style);
  const float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  if (kind == prefs::LineStyle::Lines || !(len > 0.0f) || !std::isfinite(len)) {
    crisp_line(p, a, b, width, c);
    return;
  }
  const float ux = dx / len, uy = dy / len;
  // Never more pieces than a very long screen line needs.
  if (len > 1e5f) return;
  if (kind == prefs::LineStyle::DashedLines) {
    for (float s = 0.0f; s < len; s += 7.0f) {
      const float e = std::min(s + 4.0f, len);
      crisp_line(p, {a.x + ux * s, a.y + uy * s}, {a.x + ux * e, a.y + uy * e}, width, c);
    }
    return;
  }
  for (float s = 0.0f; s <= len; s += 3.0f) p.circle_filled({a.x + ux * s, a.y + uy * s}, 0.6f, c);
}

void draw_guides(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  if (slot >= s.docs.size()) return;
  const Document& d = *s.docs[slot].doc;
  // A guide drag belongs to the active document's view.
  GuideDrag g = app.canvas.tools.guide;
  if (!s.active || *s.active != slot) g.state = 2;
  const auto& pref = s.prefs->guides_grid_and_slices;
  const auto rgb = prefs::parse_hex(pref.guide_color).value_or(std::array<std::uint8_t, 3>{74, 255, 255});
  ui::Color32 colour = ui::Color32::opaque(rgb[0], rgb[1], rgb[2]);
  const auto style = std::uint8_t(pref.guide_style);
  // While the New Guide Layout dialog previews this document, its guides stand in for the
  // document's own, in its colour, even with the guides hidden.
  const auto& previewed = app.canvas.slots.guide_preview;
  const std::optional<std::pair<Guides, ui::Color32>> preview =
      previewed ? previewed(app, d) : std::optional<std::pair<Guides, ui::Color32>>();
  const Guides& guides = preview ? preview->first : d.guides;
  if (preview) colour = preview->second;
  ui::Painter paint = ui.paint();
  paint.push_clip(x.screen);
  auto one = [&](bool vertical, double position) {
    if (!std::isfinite(position)) return;
    auto seg = guide_segment(x, x.screen, vertical, position);
    // On a pixel column (row) of an unturned view, so that the line is one pixel wide.
    if (vertical && seg[0].x == seg[1].x) seg[0].x = seg[1].x = std::floor(seg[0].x) + 0.5f;
    if (!vertical && seg[0].y == seg[1].y) seg[0].y = seg[1].y = std::floor(seg[0].y) + 0.5f;
    styled_line(paint, 1.0f, colour, style, seg[0], seg[1]);
  };
  if (preview || (app.ui.menu_facts.guides && app.ui.menu_facts.view.extras)) {
    // The guide being dragged is drawn at the pointer instead of its place.
    for (std::size_t i = 0; i < guides.vertical.size(); ++i)
      if (!(g.state == 1 && g.orientation == 1 && g.index == i)) one(true, guides.vertical[i]);
    for (std::size_t i = 0; i < guides.horizontal.size(); ++i)
      if (!(g.state == 1 && g.orientation == 0 && g.index == i)) one(false, guides.horizontal[i]);
  }
  if (g.state == 0 || g.state == 1) one(g.orientation == 1, g.position);
  paint.pop_clip();
}

std::array<double, 2> grid_spacing(const BrevantoApp& app, const Document& doc) {
  const auto& g = app.session->prefs->guides_grid_and_slices;
  const auto& u = app.session->prefs->units_and_rulers;
  const double every = std::isfinite(g.gridline_every) ? std::max(g.gridline_every, 0.001) : 0.001;
  const double res = std::max(double(doc.resolution), 1e-6);
  auto one = [&](double extent) {
    const double s = every * prefs::unit_in_pixels(g.grid_unit, res, u.point_size, extent);
    return std::isfinite(s) ? std::max(s, 0.001) : 0.001;
  };
  return {one(double(doc.width)), one(double(doc.height))};
}

void draw_grid(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  const Session& s = *app.session;
  if (!app.ui.menu_facts.grid || !app.ui.menu_facts.view.extras || slot >= s.docs.size()) return;
  const Document& d = *s.docs[slot].doc;
  const auto& pref = s.prefs->guides_grid_and_slices;
  const auto rgb = prefs::parse_hex(pref.grid_color).value_or(std::array<std::uint8_t, 3>{140, 140, 140});
  const ui::Color32 major = ui::Color32::opaque(rgb[0], rgb[1], rgb[2]);
  auto dim = [](std::uint8_t c) { return std::uint8_t(std::lround(double(c) * 0.45)); };
  const ui::Color32 minor = ui::Color32::from_straight(dim(rgb[0]), dim(rgb[1]), dim(rgb[2]), 115);
  const auto style = std::uint8_t(pref.grid_style);
  const std::array<double, 2> spacing = grid_spacing(app, d);
  const double W = double(d.width), H = double(d.height);
  // The document range the view shows, so that only the lines on the screen are made.
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  for (const ui::Vec2 c : {x.screen.min, ui::Vec2{x.screen.max.x, x.screen.min.y}, x.screen.max,
                           ui::Vec2{x.screen.min.x, x.screen.max.y}}) {
    const Point q = x.to_doc({c.x, c.y});
    lo[0] = std::min(lo[0], q.x), hi[0] = std::max(hi[0], q.x);
    lo[1] = std::min(lo[1], q.y), hi[1] = std::max(hi[1], q.y);
  }
  ui::Painter paint = ui.paint();
  paint.push_clip(x.screen);
  // One family of lines: vertical (across, axis 0) or horizontal, every `step` pixels.
  auto family = [&](int axis, double step, ui::Color32 c) {
    const double screen_step = step * double(x.scale) * (axis == 0 ? double(x.aspect) : 1.0);
    if (!(screen_step >= 6.0)) return;
    const double extent = axis == 0 ? W : H, other = axis == 0 ? H : W;
    const double first = std::max(1.0, std::ceil(std::max(lo[axis], 0.0) / step));
    for (double k = first; k * step < extent && k * step <= hi[axis]; k += 1.0) {
      const float v = float(k * step);
      const auto a = axis == 0 ? x.to_screen({v, 0.0f}) : x.to_screen({0.0f, v});
      const auto b = axis == 0 ? x.to_screen({v, float(other)}) : x.to_screen({float(W), v});
      ui::Vec2 p0{a[0], a[1]}, p1{b[0], b[1]};
      // On a pixel's middle in an unturned view.
      if (p0.x == p1.x) p0.x = p1.x = std::floor(p0.x) + 0.5f;
      if (p0.y == p1.y) p0.y = p1.y = std::floor(p0.y) + 0.5f;
      styled_line(paint, 1.0f, c, style, p0, p1);
    }
  };
  const std::uint32_t n = pref.subdivisions;
  for (int axis = 0; axis < 2; ++axis)
    if (n >= 2) family(axis, spacing[std::size_t(axis)] / double(n), minor);
  for (int axis = 0; axis < 2; ++axis) family(axis, spacing[std::size_t(axis)], major);
  paint.pop_clip();
}

void draw_grid_and_guides(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  draw_grid(app, ui, x, slot);
  draw_guides(app, ui, x, slot);
}

std::optional<GuideHit> guide_at(const BrevantoApp& app, double x, double y) {
  const MenuFacts& f = app.ui.menu_facts;
  const DocState* st = app.session->active_state();
  if (!f.guides || f.lock_guides || st == nullptr) return std::nullopt;
  const double tolerance = 4.0 / std::max(view_scale(app), 0.01);
  const Guides& g = st->doc->guides;
  for (std::size_t i = 0; i < g.vertical.size(); ++i)
    if (std::fabs(g.vertical[i] - x) <= tolerance) return GuideHit{1, std::uint32_t(i)};
  for (std::size_t i = 0; i < g.horizontal.size(); ++i)
    if (std::fabs(g.horizontal[i] - y) <= tolerance) return GuideHit{0, std::uint32_t(i)};
  return std::nullopt;
}

void finish_drag(BrevantoApp& app, const GuideDrag& g) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  const double limit = g.orientation == 1 ? double(st->doc->width) : double(st->doc->height);
  const char* orientation = g.orientation == 1 ? "vertical" : "horizontal";
  // A position that is not a number fails both tests: outside.
  const bool inside = g.position >= 0.0 && g.position <= limit;
  const double position = std::round(g.position * 1000.0) / 1000.0;
  if (g.state == 0) {
    if (!inside) return;  // a new guide dropped outside the document makes nothing
    (void)app.run("view.newGuide", json::Object{{"orientation", orientation}, {"position", position}});
    app.ui.menu_facts.guides = true;
    return;
  }
  if (!inside) {
    (void)app.run("view.deleteGuide", json::Object{{"orientation", orientation}, {"index", g.index}});
    return;
  }
  (void)app.run("view.moveGuide",
                json::Object{{"orientation", orientation}, {"index", g.index}, {"position", position}});
}

}  // namespace brevanto::interface::canvas::rulers

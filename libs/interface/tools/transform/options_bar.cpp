// The options row of a running Free Transform: the reference point, width and height in
// percent of the starting box with the aspect link, the angle of the top edge, the
// interpolation, and the commit and cancel buttons. Every field edits the session's box
// at once; nothing reaches the engine before the commit.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <array>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "geom/warp_records.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/notices.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::transform_tool {

namespace {

// After the fields the buttons take 8 + 30 + 30 + 5 + 30 = 103 points, and 133 with the reset
// button of warp mode, so both reserves leave room to spare.
constexpr float kFieldHeight = 24.0f, kReserve = 140.0f, kWarpReserve = 176.0f;

// A length has no sign, so a mirrored box measures the same as an unmirrored one.
double edge(const Pt& a, const Pt& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// The largest percentage a side of `extent` pixels may take: 300000 pixels, between 100 %
// and 1000000 %.
double max_percent(double extent) {
  // A side of almost no length would make the quotient below explode, so it gets the upper limit
  // directly. A side of 6000 pixels may reach 300000 / 6000 × 100 = 5000 %; one of 600000 pixels
  // would come to 50 % and is raised to 100 %.
  if (!std::isfinite(extent) || std::abs(extent) < 1e-6) return 1e6;
  return std::clamp(300000.0 / std::abs(extent) * 100.0, 100.0, 1e6);
}

ui::Id aspect_link_id() { return ui::Id::from_salt("transform_tool.aspectLink"); }

// The style list: None, Custom (not on type), then the named styles.
const std::vector<std::pair<std::string, std::string_view>>& style_items(bool type) {
  // The first strings are the keys that `parse_warp_style` reads back, the second the names shown.
  // Both lists are built once and live as long as the program, so the returned reference stays
  // valid.
  static const auto make = [](bool with_custom) {
    std::vector<std::pair<std::string, std::string_view>> v{{"none", "None"}};
    if (with_custom) v.emplace_back("custom", "Custom");
    for (const auto& [key, shown] : std::initializer_list<std::pair<const char*, std::string_view>>{
             {"arc", "Arc"}, {"arcLower", "Arc Lower"}, {"arcUpper", "Arc Upper"}, {"arch", "Arch"},
             {"bulge", "Bulge"}, {"shellLower", "Shell Lower"}, {"shellUpper", "Shell Upper"}, {"flag", "Flag"},
             {"wave", "Wave"}, {"fish", "Fish"}, {"rise", "Rise"}, {"fisheye", "Fisheye"},
             {"inflate", "Inflate"}, {"squeeze", "Squeeze"}, {"twist", "Twist"}})
      v.emplace_back(key, shown);
    return v;
  };
  static const auto with = make(true), without = make(false);
  return type ? without : with;
}

// Decides whether orientation, bend and distortions can be edited, and whether a bend is carried
// over to the next style.
bool named_style(WarpStyle s) { return s != WarpStyle::None && s != WarpStyle::Custom; }

// A 13-point square with the split's lines through its middle and a mark at the centre.
void split_pictogram(ImDrawList* dl, ui::Rect r, SplitKind k, ui::Color32 colour) {
  const ImU32 c = ui::to_toolkit_color(colour);
  const ImVec2 m((r.min.x + r.max.x) / 2.0f, (r.min.y + r.max.y) / 2.0f);
  dl->AddRect(ImVec2(m.x - 6.5f, m.y - 6.5f), ImVec2(m.x + 6.5f, m.y + 6.5f), c, 0.0f, 0, 1.15f);
  // Each line is left out only for the opposite kind, so Crosswise gets both.
  if (k != SplitKind::Horizontal) dl->AddLine(ImVec2(m.x, m.y - 5.2f), ImVec2(m.x, m.y + 5.2f), c, 1.15f);
  if (k != SplitKind::Vertical) dl->AddLine(ImVec2(m.x - 5.2f, m.y), ImVec2(m.x + 5.2f, m.y), c, 1.15f);
  if (k == SplitKind::Crosswise) dl->AddCircleFilled(m, 1.5f, c);
  else dl->AddCircle(m, 2.1f, c, 0, 1.15f);
}

// The warp fields: the split buttons and grid list (not on type), the style list, and the
// orientation, bend and distortions of a named style.
void warp_fields(BrevantoApp& app, ui::Ui& ui, TransformSession& t, float& x, float y, auto& label, auto& separator,
                 auto& field) {
  // `w` is a decoded copy. A change to it takes effect only once it is written back to `t.warp`,
  // which each edit below does at once.
  std::optional<Warp> w = session_warp(t);
  if (!w) return;
  const bool type = moves_type(app, t);
  ImDrawList* dl = ui.painter();
  const auto& preview = app.transform_preview;
  // On type the split and grid controls stay in place but greyed out; the `!type` tests below also
  // keep their clicks from acting.
  if (type) ImGui::BeginDisabled();
  label("Split:");
  static constexpr std::array<std::pair<SplitKind, std::string_view>, 3> kSplits{
      {{SplitKind::Crosswise, "Split Warp Crosswise"},
       {SplitKind::Vertical, "Split Warp Vertically"},
       {SplitKind::Horizontal, "Split Warp Horizontally"}}};
  for (const auto& [kind, tip] : kSplits) {
    ImGui::SetCursorScreenPos(ImVec2(x, y + 1.0f));
    const ui::Response b = ui.allocate({22.0f, 22.0f}, ui::Sense::click_only());
    // Without a preview record no button shows as selected, and the click below does nothing.
    const bool current = preview && preview->split_mode == kind;
    const ui::Color32 fg = icons::button_chrome(ui, b.rect, current, b.hovered && !type);
    split_pictogram(dl, b.rect, kind, fg);
    const std::string shown(i18n::t(tip));
    ui.report(b, ui::Role::Button, shown, current ? "selected" : "");
    widgets::place_field(ui.ctx(), tip, b.rect);
    if (b.hovered && !type) ImGui::SetTooltip("%s", shown.c_str());
    if (b.clicked && !type && preview) {
      // Clicking the selected button again turns splitting off. A press or handle drag begun under
      // the former mode is dropped with it, so that it cannot go on under the new one.
      preview->split_mode = current ? SplitKind::Off : kind;
      preview->split_pressed = preview->quick_split = false;
      preview->split_press.reset();
      preview->warp_drag.reset();
    }
    x += 24.0f;
  }
  separator();
  label("Grid:");
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  static const std::vector<std::pair<std::string, std::string_view>> kGrids{
      {"custom", "Custom"}, {"default", "Default"}, {"3", "3 x 3"}, {"4", "4 x 4"}, {"5", "5 x 5"}};
  widgets::place_field(ui.ctx(), "Grid", {{x, y}, {x + 92.0f, y + kFieldHeight}});
  std::string grid(warp_grid_key(*w));
  // Custom only describes a grid that matches no other entry, so choosing it changes nothing.
  if (widgets::dropdown(ui, "warp-grid", grid, kGrids, 92.0f) && !type && grid != "custom") {
    // Default is a single patch. The keys left for `stoi` are 3, 4 and 5.
    const std::int64_t n = grid == "default" ? 1 : std::stoi(grid);
    if (auto failure = edit_session_warp(app, "edit.transform.warpGrid", json::Object{{"size", n}}))
      notices::post(app, *failure, {}, 1);
    // The edit went to the session and not to `w`; without reading it again, the fields further on
    // would write the old grid back.
    if (const auto now = session_warp(t)) w = now;
  }
  x += 98.0f;
  if (type) ImGui::EndDisabled();
  separator();
  label("Warp:");
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const bool named = named_style(w->style);  // as the frame began
  widgets::place_field(ui.ctx(), "Warp style", {{x, y}, {x + 120.0f, y + kFieldHeight}});
  std::string style(id(w->style));
  // Steps of the wheel over the closed list come one after another, each from the last.
  for (const std::string& step : widgets::dropdown_with(ui, "warp-style", style, style_items(type), true, 120.0f).changes)
    if (const std::optional<WarpStyle> chosen = parse_warp_style(step)) {
      // Each step builds on the warp the last one left: two wheel steps from Arc at bend 30 pass
      // through Arc Lower to Arc Upper and keep the 30.
      t.warp = record::to_value(chosen_style_warp(*w, *chosen, t.rect, type));
      w = session_warp(t);
      // Leaves before `BeginDisabled`, so nothing remains open for the caller.
      if (!w) return;
    }
  x += 126.0f;
  if (!named) ImGui::BeginDisabled();
  ImGui::SetCursorScreenPos(ImVec2(x, y - 1.0f));
  if (icons::button_with_icon_size(ui, "arrow-left-right", w->vertical, "Vertical", 26.0f, 14.0f).clicked && named) {
    w->vertical = !w->vertical;
    t.warp = record::to_value(*w);
  }
  x += 30.0f;
  // Pointers to members let one loop body edit all three numbers.
  for (const auto& [text, key, value] : std::initializer_list<std::tuple<std::string_view, std::string_view, double Warp::*>>{
           {"Bend:", "warp-bend", &Warp::bend}, {"H:", "warp-h", &Warp::h_distort}, {"V:", "warp-v", &Warp::v_distort}}) {
    label(text);
    float v = float((*w).*value);
    // `field` stands before `named` in the condition because it also draws the box and advances
    // `x`, which must happen for greyed-out fields too.
    if (field(key, v, {-100.0f, 100.0f}, "%", 58.0f) && named) {
      (*w).*value = double(v);
      t.warp = record::to_value(*w);
    }
  }
  // Uses the same `named` as the `BeginDisabled` above. Testing the style afresh would unbalance
  // the pair in a frame where the list has changed it.
  if (!named) ImGui::EndDisabled();
}

}  // namespace

std::string_view warp_grid_key(const Warp& w) {
  // A warp without a mesh counts as one undivided patch and so reads as Default.
  const BezierMesh m = w.mesh ? *w.mesh : BezierMesh::identity(w.bounds[0], w.bounds[1], w.bounds[2], w.bounds[3], 1, 1);
  if (m.us.size() < 2 || m.vs.size() != m.us.size()) return "custom";
  const std::size_t n = m.us.size() - 1;
  // Lines must be evenly spaced: 0, 0.3333, 0.6667, 1 passes as 3 × 3, being off by about 0.00003.
  // The comparison is negated so that a NaN position also ends as Custom.
  for (std::size_t i = 0; i <= n; ++i)
    if (!(std::abs(m.us[i] - double(i) / double(n)) < 0.0001) || !(std::abs(m.vs[i] - double(i) / double(n)) < 0.0001))
      return "custom";
  switch (n) {
    case 1: return "default";
    case 3: return "3";
    case 4: return "4";
    case 5: return "5";
    // An even grid of a size the list does not offer, such as 2 × 2, is Custom as well.
    default: return "custom";
  }
}

Warp chosen_style_warp(const Warp& previous, WarpStyle chosen, const std::array<double, 4>& rect, bool type) {
  Warp next;
  next.bounds = rect;
  // Except on type, None becomes a Custom warp with an undistorted one-patch mesh, so there are
  // still control points to drag. Type gets a warp without a mesh.
  if (chosen == WarpStyle::None) {
    if (!type) {
      next.style = WarpStyle::Custom;
      next.mesh = BezierMesh::identity(rect[0], rect[1], rect[2], rect[3], 1, 1);
    }
  } else if (chosen == WarpStyle::Custom) {
    next.style = WarpStyle::Custom;
    // Turns the former warp into a mesh, so that editing by hand starts from the shape already
    // reached.
    next.mesh = previous.to_mesh(1, 1);
  } else {
    next.style = chosen;
    // From Arc at bend 30 to Flag the bend stays 30; from Custom or None it starts at 50.
    // Orientation and distortions are not carried over.
    next.bend = named_style(previous.style) ? previous.bend : 50.0;
  }
  return next;
}

float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  if (!app.ui.transform) return 0.0f;
  const Tokens tk = Tokens::get(ui.ctx());
  ImDrawList* dl = ui.painter();
  // The options bar gives the row its place and background.
  const ui::Rect r = free;
  const float row_height = r.height();
  const float y = r.min.y + (row_height - kFieldHeight) / 2.0f;
  // The running left edge of the row: the lambdas below capture it by reference, draw at it and
  // move it on, so the order of calls is the layout.
  float x = r.min.x;
  auto label = [&](std::string_view text) {
    const std::string_view shown = i18n::t(text);
    ui.ctx().fonts().note_text(shown);
    dl->AddText(ImVec2(x, y + (kFieldHeight - ImGui::GetFontSize()) / 2.0f), ui::to_toolkit_color(tk.text),
                shown.data(), shown.data() + shown.size());
    x += ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x + 4.0f;
  };
  auto separator = [&] {
    dl->AddLine(ImVec2(x + 4.5f, y), ImVec2(x + 4.5f, y + kFieldHeight), ui::to_toolkit_color(tk.separator), 1.0f);
    x += 9.0f;
  };
  auto field = [&](std::string_view key, float& v, widgets::Range range, std::string_view unit, float width,
                   std::optional<std::uint32_t> decimals = std::nullopt) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const bool changed =
        widgets::value_field_box(ui, key, v, range, unit, decimals, width, kFieldHeight, 0.0f).changed;
    x += width + 6.0f;
    return changed;
  };
  TransformSession& t = *app.ui.transform;
  // Held for the whole frame, so the layout, the tooltips and the final switch agree on one mode.
  const bool warp = t.warp.has_value();
  // In a row narrower than the reserve the end would fall left of the start; the limit gives an
  // empty clip area instead.
  const float fields_end = std::max(r.max.x - (warp ? kWarpReserve : kReserve), r.min.x);
  // The fields are cut off where the buttons' reserve begins.
  ImGui::PushClipRect(ImVec2(r.min.x, r.min.y), ImVec2(fields_end, r.max.y), true);
  if (!warp) {
    // The reference point: the box moves with it.
    float px = float(t.pivot[0]), py = float(t.pivot[1]);
    label("X:");
    const bool cx = field("transform-x", px, {-300000.0f, 300000.0f}, "px", 72.0f);
    label("Y:");
    const bool cy = field("transform-y", py, {-300000.0f, 300000.0f}, "px", 72.0f);
    if (cx || cy) {
      // Typing 130 over a pivot at 100 shifts all four corners by 30, so size and angle stay the
      // same.
      const double dx = double(px) - t.pivot[0], dy = double(py) - t.pivot[1];
      for (Pt& c : t.quad) c = {c[0] + dx, c[1] + dy};
      t.pivot = {double(px), double(py)};
    }
    separator();
    // Width and height in percent of the starting box.
    const double rw = t.rect[2] - t.rect[0], rh = t.rect[3] - t.rect[1];
    // Measured along the box's own sides, so rotation does not alter it: a top edge of 300 over a
    // starting width of 200 shows 150 %.
    const double sx = edge(t.quad[0], t.quad[1]) / std::max(rw, 1e-9) * 100.0;
    const double sy = edge(t.quad[0], t.quad[3]) / std::max(rh, 1e-9) * 100.0;
    const double wmax = max_percent(rw), hmax = max_percent(rh);
    // Absent counts as linked.
    if (ui.ctx().memory().get_temp<bool>(aspect_link_id()) == nullptr) ui.ctx().memory().insert_temp(aspect_link_id(), true);
    // A reference into the interface memory, not the session; the insertion above makes sure there
    // is a value to refer to.
    bool& linked = *ui.ctx().memory().get_temp<bool>(aspect_link_id());
    float fw = float(sx), fh = float(sy);
    label("W:");
    const bool cw = field("transform-w", fw, {float(-wmax), float(wmax)}, "%", 66.0f, 1u);
    ImGui::SetCursorScreenPos(ImVec2(x, y + 1.0f));
    if (icons::button_with_icon_size(ui, linked ? "link" : "unlink", linked, "Maintain aspect ratio", 22.0f, 11.0f)
            .clicked)
      linked = !linked;
    x += 26.0f;
    label("H:");
    const bool ch = field("transform-h", fh, {float(-hmax), float(hmax)}, "%", 66.0f, 1u);
    if (cw || ch) {
      const double nx = fw, ny = fh;
      if (linked) {
        // The factor is relative to the box as it is now: W from 100 to 150 gives 1.5, which takes
        // an H of 50 to 75.
        double k = cw ? nx / std::max(sx, 1e-9) : ny / std::max(sy, 1e-9);
        // Holds back the side that was not typed. With H at 300 % and its limit at 1000 %, typing
        // 400 over a W of 100 scales by 3.33 and not by 4.
        k = std::min({k, wmax / std::max(std::abs(sx), 1e-9), hmax / std::max(std::abs(sy), 1e-9)});
        scale_about_pivot(t, k, k);
      } else {
        // The field left alone still holds the value shown, so its factor is 1 but for float
        // rounding.
        scale_about_pivot(t, nx / std::max(sx, 1e-9), ny / std::max(sy, 1e-9));
      }
    }
    separator();
    // The angle of the top edge.
    const double shown = std::atan2(t.quad[1][1] - t.quad[0][1], t.quad[1][0] - t.quad[0][0]) * 180.0 / std::numbers::pi;
    float fa = float(shown);
    ui::Painter painter = ui.paint();
    icons::paint(painter, {{x, y}, {x + 18.0f, y + kFieldHeight}}, "rotate-cw", tk.icon, 13.0f);
    x += 20.0f;
    // Only the difference is turned: 45 typed over a shown 30 rotates the box by 15 degrees about
    // the pivot.
    if (field("transform-angle", fa, {-180.0f, 180.0f}, "°", 60.0f))
      rotate_about_pivot(t, (double(fa) - shown) * std::numbers::pi / 180.0);
    separator();
    label("Interpolation:");
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    static const std::vector<std::pair<std::string, std::string_view>> kInterp{
        {"bicubic", "Bicubic"}, {"bilinear", "Bilinear"}, {"nearest", "Nearest Neighbor"}};
    (void)widgets::dropdown(ui, "transform-interp", t.interpolation, kInterp, 130.0f);
    x += 136.0f;
  }
  if (warp) warp_fields(app, ui, t, x, y, label, separator, field);
  // Popped before the buttons, which lie to the right of the fields' clip area and would be cut
  // off by it.
  ImGui::PopClipRect();
  // Commit and cancel, in warp mode reset, and the switch between the two modes.
  x = std::min(fields_end, x) + 8.0f;
  const float by = r.min.y + (row_height - 26.0f) / 2.0f;
  auto button = [&](std::string_view icon, bool selected, std::string_view tip) {
    ImGui::SetCursorScreenPos(ImVec2(x, by));
    // Moved on before the button is drawn; its position is already set by the line above.
    x += 30.0f;
    return icons::button_with_icon_size(ui, icon, selected, tip, 26.0f, 14.0f).clicked;
  };
  const std::string commit_tip =
      i18n::fmt(i18n::t(warp ? "Commit warp ({key})" : "Commit transform ({key})"), {{"key", shortcuts::pretty("Enter")}});
  const bool commit_now = button("check", false, commit_tip);
  const bool cancel_now = button("ban", false, warp ? "Cancel warp (Esc)" : "Cancel transform (Esc)");
  // `warp` is tested first, so outside warp mode the button is neither drawn nor given any room.
  const bool reset_now = warp && button("undo-2", false, "Reset");
  const float sep = x;
  dl->AddLine(ImVec2(sep + 0.5f, by + 2.0f), ImVec2(sep + 0.5f, by + 24.0f), ui::to_toolkit_color(tk.separator), 1.0f);
  x += 5.0f;
  const bool switch_now = button("grid-3x3", warp, "Switch between free transform and warp modes");
  // The clicks are acted on only after the whole row has been drawn, because these calls may end
  // the session or change its mode while `t` still refers to it. At most one action runs in a
  // frame.
  if (commit_now) commit(app);
  else if (cancel_now) cancel(app);
  else if (reset_now) reset_warp(app);
  else if (switch_now) {
    if (warp) leave_warp(app);
    else if (auto failure = enter_warp(app)) notices::post(app, *failure, {}, 1);
  }
  return row_height;
}

}  // namespace brevanto::interface::transform_tool

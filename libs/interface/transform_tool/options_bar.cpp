// The options row of a running Free Transform: the reference point, width and height in
// percent of the starting box with the aspect link, the angle of the top edge, the
// interpolation, and the commit and cancel buttons. Every field edits the session's box
// at once; nothing reaches the engine before the commit.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "geom/warp_records.hpp"
#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/icons/icons.hpp"
#include "interface/tokens.hpp"
#include "interface/transform_tool/transform_tool.hpp"
#include "interface/widgets/dropdown.hpp"
#include "interface/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::transform_tool {

namespace {

// The two buttons end at most 64 past the fields' limit (a gap of 8, a step of 30, a width of 26),
// so they fit inside the 140 reserved.
constexpr float kFieldHeight = 24.0f, kReserve = 140.0f;

// A length has no sign, so the W and H percentages derived from it are never negative, whichever
// way the box is turned.
double edge(const Pt& a, const Pt& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// The largest percentage a side of `extent` pixels may take: 300000 pixels, between 100 %
// and 1000000 %.
double max_percent(double extent) {
  // A side with no usable length would make the division below meaningless, so it gets the widest
  // limit instead.
  if (!std::isfinite(extent) || std::abs(extent) < 1e-6) return 1e6;
  // A side of 2000 pixels may reach 15000 %; one of 400000 would come to 75 % and is raised to
  // 100, so the starting size stays allowed.
  return std::clamp(300000.0 / std::abs(extent) * 100.0, 100.0, 1e6);
}

// The link state lives in the interface context's memory under this id, not in the session record.
ui::Id aspect_link_id() { return ui::Id::from_salt("transform_tool.aspectLink"); }

}  // namespace

// Each frame the fields are filled from the session's box and a changed one is written straight
// back, so no field keeps a value of its own. The buttons are handled last because they end the
// session that the rest of the row reads.
float options_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  if (!app.ui.transform) return 0.0f;
  const Tokens tk = Tokens::get(ui.ctx());
  ImDrawList* dl = ui.painter();
  // The options bar gives the row its place and background.
  const ui::Rect r = free;
  const float row_height = r.height();
  const float y = r.min.y + (row_height - kFieldHeight) / 2.0f;
  float x = r.min.x;
  // In a place narrower than the reserve the limit stays at the left edge instead of falling
  // before it.
  const float fields_end = std::max(r.max.x - kReserve, r.min.x);
  // The text goes straight to the draw list, which does not move the toolkit's cursor, so `x` is
  // advanced by hand; the widgets set the cursor from it.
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
  // Edits `v` in place and returns whether it changed in this frame; the caller has to carry the
  // new value into the session.
  auto field = [&](std::string_view key, float& v, widgets::Range range, std::string_view unit, float width,
                   std::optional<std::uint32_t> decimals = std::nullopt) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    const bool changed =
        widgets::value_field_box(ui, key, v, range, unit, decimals, width, kFieldHeight, 0.0f).changed;
    x += width + 6.0f;
    return changed;
  };
  TransformSession& t = *app.ui.transform;
  const bool warp = t.warp.has_value();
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
      // The shift is taken before the pivot is overwritten: moving X from 100 to 130 adds 30 to
      // each corner, so the box keeps its place around the pivot.
      const double dx = double(px) - t.pivot[0], dy = double(py) - t.pivot[1];
      for (Pt& c : t.quad) c = {c[0] + dx, c[1] + dy};
      t.pivot = {double(px), double(py)};
    }
    separator();
    // Width and height in percent of the starting box.
    const double rw = t.rect[2] - t.rect[0], rh = t.rect[3] - t.rect[1];
    // Width is measured along the top edge and height along the left one, so rotation leaves them
    // alone: a top edge of 300 over a starting width of 200 reads 150 %. The floor of 1e-9
    // prevents a division by zero.
    const double sx = edge(t.quad[0], t.quad[1]) / std::max(rw, 1e-9) * 100.0;
    const double sy = edge(t.quad[0], t.quad[3]) / std::max(rh, 1e-9) * 100.0;
    const double wmax = max_percent(rw), hmax = max_percent(rh);
    // Absent counts as linked.
    if (ui.ctx().memory().get_temp<bool>(aspect_link_id()) == nullptr) ui.ctx().memory().insert_temp(aspect_link_id(), true);
    // A reference into the memory, so the toggle below is stored at once; the entry must exist
    // before this line.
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
        // The edited field sets one factor for both sides: W from 50 to 100 gives 2, which takes H
        // from 80 to 160. W wins if both changed.
        double k = cw ? nx / std::max(sx, 1e-9) : ny / std::max(sy, 1e-9);
        // The factor is cut so that neither side passes its own limit: with both at 100 % and an H
        // limit of 10000, typing 20000 for W gives 100 instead of 200.
        k = std::min({k, wmax / std::max(std::abs(sx), 1e-9), hmax / std::max(std::abs(sy), 1e-9)});
        scale_about_pivot(t, k, k);
      } else {
        // The field left alone yields a factor of about 1, so its side keeps its size.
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
    // The rotation is applied to the box as it stands, so only the difference is passed: 45 typed
    // over 30 turns it by 15 degrees.
    if (field("transform-angle", fa, {-180.0f, 180.0f}, "°", 60.0f))
      rotate_about_pivot(t, (double(fa) - shown) * std::numbers::pi / 180.0);
    separator();
    label("Interpolation:");
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The first of each pair is the value held in the session, the second the text shown; the
    // dropdown writes the choice directly into the session.
    static const std::vector<std::pair<std::string, std::string_view>> kInterp{
        {"bicubic", "Bicubic"}, {"bilinear", "Bilinear"}, {"nearest", "Nearest Neighbor"}};
    (void)widgets::dropdown(ui, "transform-interp", t.interpolation, kInterp, 130.0f);
    x += 136.0f;
  }
  if (warp) {
    // The warp's style and its bend: a named style replaces the mesh (over the box);
    // Custom starts over from the mesh of the box's thirds.
    std::optional<Warp> w = session_warp(t);
    // A stored warp that does not read leaves the row with just its two buttons.
    if (w) {
      static const std::vector<std::pair<std::string, std::string_view>> kStyles{
          {"custom", "Custom"},       {"arc", "Arc"},           {"arcLower", "Arc Lower"},
          {"arcUpper", "Arc Upper"},  {"arch", "Arch"},         {"bulge", "Bulge"},
          {"shellLower", "Shell Lower"}, {"shellUpper", "Shell Upper"}, {"flag", "Flag"},
          {"wave", "Wave"},           {"fish", "Fish"},         {"rise", "Rise"},
          {"fisheye", "Fisheye"},     {"inflate", "Inflate"},   {"squeeze", "Squeeze"},
          {"twist", "Twist"}};
      label("Warp:");
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      std::string style(id(w->style));
      if (widgets::dropdown(ui, "transform-warp-style", style, kStyles, 120.0f)) {
        const std::optional<WarpStyle> chosen = parse_warp_style(style);
        Warp next;
        next.bounds = t.rect;
        // The new warp starts from defaults, so the old mesh is not carried over; a style that
        // does not parse is treated as Custom.
        if (chosen && *chosen != WarpStyle::Custom) {
          next.style = *chosen;
          // Coming from Custom the bend starts at 50; between named styles it is kept, so Arc at
          // 30 becomes Flag at 30.
          next.bend = w->style == WarpStyle::Custom ? 50.0 : w->bend;
        } else {
          next.style = WarpStyle::Custom;
          next.mesh = BezierMesh::identity(t.rect[0], t.rect[1], t.rect[2], t.rect[3], 1, 1);
        }
        // The session keeps the warp in its stored form; `w` is updated too, so the bend field
        // below already follows the new style in this frame.
        t.warp = record::to_value(next);
        w = next;
      }
      x += 126.0f;
      if (w->style != WarpStyle::Custom && w->style != WarpStyle::None) {
        label("Bend:");
        float bend = float(w->bend);
        if (field("transform-warp-bend", bend, {-100.0f, 100.0f}, "%", 66.0f, 1u)) {
          w->bend = double(bend);
          t.warp = record::to_value(*w);
        }
      }
    }
  }
  // Must come before the buttons, which lie beyond the clip limit and would be cut off.
  ImGui::PopClipRect();
  // Commit and cancel at the right end.
  x = std::min(fields_end, x) + 8.0f;
  // `x` goes on advancing under the clip, so the buttons follow the last field or, when the fields
  // overflow, stop at the limit.
  ImGui::SetCursorScreenPos(ImVec2(x, r.min.y + (row_height - 26.0f) / 2.0f));
  const bool commit_now = icons::button_with_icon_size(ui, "check", false, "Commit transform (Enter)", 26.0f, 14.0f).clicked;
  ImGui::SetCursorScreenPos(ImVec2(x + 30.0f, r.min.y + (row_height - 26.0f) / 2.0f));
  const bool cancel_now = icons::button_with_icon_size(ui, "ban", false, "Cancel transform (Esc)", 26.0f, 14.0f).clicked;
  // Either call ends the session, so `t` must not be used after this point.
  if (commit_now) commit(app);
  else if (cancel_now) cancel(app);
  return row_height;
}

}  // namespace brevanto::interface::transform_tool

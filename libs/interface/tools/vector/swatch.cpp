/*
 * Draws a small paint button with a colour popup and reports what the user chose, leaving it to
 * the caller to change the document. A pass turns the paint into a straight sRGB colour, restores
 * or recomputes the picker's HSVA, lets the popup's controls edit it, and stores the colour and
 * HSVA together for the next pass. The conversions and the rules for an answer are plain functions
 * without interface state. When several controls answer in one pass, the later one replaces the
 * earlier, so the order of the blocks decides the result.
 */
#include "interface/tools/vector/swatch.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/display/screen_picker/screen_picker.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::vector_ui {

namespace {

double fract(double v) { return v - std::floor(v); }

// The finite test comes first because std::clamp hands a NaN straight back. Infinity also becomes
// 0 here, not 1.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

double linear_of(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The curve is applied to the magnitude and the sign put back, since pow of a negative base with a
// fractional exponent is NaN.
double encode(double c) {
  const double m = std::fabs(c);
  const double e = m <= 0.0031308 ? 12.92 * m : 1.055 * std::pow(m, 1.0 / 2.4) - 0.055;
  return c < 0.0 ? -e : e;
}

// Rounds to the nearest byte instead of truncating: 0.5 gives 127.5 and so 128.
std::uint8_t byte_of(float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

ui::Color32 premultiplied(const Rgba& c) {
  return ui::Color32::from_straight(byte_of(c[0]), byte_of(c[1]), byte_of(c[2]), byte_of(c[3]));
}

ui::Color32 stop_color(const Color& c) {
  const std::array<float, 3> rgb = c.to_rgb();
  return premultiplied({rgb[0], rgb[1], rgb[2], c.alpha});
}

// The picker state of one swatch: the colour it was last synchronised with and its HSVA.
struct PickerState {
  // Compared exactly with the current colour on the next pass; any difference discards the HSVA
  // below.
  Rgba rgba{};
  Hsva hsva{};
};

constexpr float kWidth = 30.0f, kHeight = 22.0f;

}  // namespace

// Both conversions work in doubles, so that the floats they hand back are the exact results
// rounded once.
Hsva picker_color(const Rgba& rgba) {
  const double r = linear_of(clamp01(rgba[0])), g = linear_of(clamp01(rgba[1])), b = linear_of(clamp01(rgba[2]));
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Black has no saturation of its own; the test also avoids dividing by zero.
  const double s = mx == 0.0 ? 0.0 : 1.0 - mn / mx;
  double h = 0.0;
  // A grey has no hue and keeps 0, which is why the picker's own hue has to be remembered
  // elsewhere.
  if (mx != mn) {
    // The factor 6 makes each quotient a fraction of the whole hue circle, within a sixth either
    // side of its primary at 0, 1/3 or 2/3.
    const double d = 6.0 * (mx - mn);
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = (b - r) / d + 1.0 / 3.0;
    else
      h = (r - g) / d + 2.0 / 3.0;
    // Brings a negative hue into range: linear (1, 0, 0.5) gives -0.5 / 6 = -0.083, which becomes
    // 0.917.
    h = fract(h + 1.0);
  }
  return {float(h), float(s), float(mx), clamp01(rgba[3])};
}

Rgba picker_rgba(const Hsva& hsva) {
  // Wraps any finite hue into 0 up to but not including 1, so -0.25 becomes 0.75 and 1.0 becomes
  // 0. The second wrap matters for a tiny negative hue, whose first fraction can round up to
  // exactly 1.
  const double h6 = 6.0 * fract(fract(double(hsva[0])) + 1.0);
  // Saturation is clamped but value is not, so a value outside 0..1 reaches encode as it is.
  const double s = std::isfinite(hsva[1]) ? std::clamp(double(hsva[1]), 0.0, 1.0) : 0.0, v = hsva[2];
  const double f = fract(h6);
  const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
  double r = v, g = t, b = p;
  // Each case is one sixth of the hue circle. Hue 0.5 at full saturation and value gives h6 = 3, f
  // = 0, p = 0 and q = 1, so case 3 yields (0, 1, 1), cyan.
  switch (int(h6) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return {float(encode(r)), float(encode(g)), float(encode(b)), hsva[3]};
}

Rgba current_color(const std::optional<Fill>& paint, const Rgba& fallback) {
  if (paint)
    if (const auto* solid = std::get_if<Fill::Solid>(&paint->value)) {
      const std::array<float, 3> rgb = solid->color.to_rgb();
      return {rgb[0], rgb[1], rgb[2], solid->color.alpha};
    }
  return fallback;
}

SwatchAnswer mode_answer(bool no_color_pressed, bool solid_pressed, const std::optional<Fill>& paint,
                         const Rgba& current) {
  SwatchAnswer out;
  if (no_color_pressed && paint) out = {SwatchAnswer::Kind::NoColor, {}};
  const bool solid = paint && std::holds_alternative<Fill::Solid>(paint->value);
  // Also covers the absence of a paint, where "Solid" creates one from the current colour.
  if (solid_pressed && !solid) out = {SwatchAnswer::Kind::Color, current};
  return out;
}

// The comparison is made on the sRGB results, so turning the hue of a grey answers nothing
// although the HSVA differs. The negated test makes a NaN count as a change.
SwatchAnswer picker_answer(const Hsva& before, const Hsva& after) {
  const Rgba a = picker_rgba(before), b = picker_rgba(after);
  for (std::size_t i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) <= 1e-6f)) return {SwatchAnswer::Kind::Color, b};
  return {};
}

Hsva picker_state(const std::optional<std::pair<Rgba, Hsva>>& stored, const Rgba& current) {
  if (stored && stored->first == current) return stored->second;
  return picker_color(current);
}

void paint_face(ui::Ui& ui, ui::Rect rect, const std::optional<Fill>& paint, const Rgba& current, bool focused,
                bool hovered) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  // The paint stays one point inside the box so that the border drawn last does not cover it.
  const ui::Rect in{{rect.min.x + 1.0f, rect.min.y + 1.0f}, {rect.max.x - 1.0f, rect.max.y - 1.0f}};
  if (!paint) {
    p.rect_filled(in, tk.radius_control, tk.control);
    p.line({in.min.x + 3.0f, in.max.y - 3.0f}, {in.max.x - 3.0f, in.min.y + 3.0f}, 1.5f, tk.danger);
  } else {
    // Drawn first so that it shows through a translucent colour or stop.
    widgets::checker(p, in, 4.0f);
    if (std::holds_alternative<Fill::Solid>(paint->value)) {
      p.rect_filled(in, tk.radius_control, premultiplied(current));
    } else if (const auto* g = std::get_if<Fill::Gradient>(&paint->value); g != nullptr && !g->stops.empty()) {
      // The stops left to right in their stored order, whatever the style or angle, with the
      // first stop's colour from the left edge and the last's to the right edge.
      std::vector<std::pair<float, ui::Color32>> columns;
      // The extra columns at 0 and 1 hold the end colours flat. In the 28-point interior, stops at
      // 0.25 and 0.75 give a flat part up to 7, a blend from 7 to 21 and a flat part up to 28.
      columns.emplace_back(0.0f, stop_color(g->stops.front().second));
      for (const auto& [at, c] : g->stops)
        columns.emplace_back(std::isfinite(at) ? std::clamp(at, 0.0f, 1.0f) : 0.0f, stop_color(c));
      columns.emplace_back(1.0f, stop_color(g->stops.back().second));
      const float w = in.max.x - in.min.x;
      for (std::size_t i = 1; i < columns.size(); ++i) {
        const float x0 = in.min.x + columns[i - 1].first * w, x1 = in.min.x + columns[i].first * w;
        // Two stops at one position make a hard edge, so their empty span is skipped; so is a span
        // that runs backwards, because the stops are not sorted here.
        if (!(x1 > x0)) continue;
        const ui::Color32 a = columns[i - 1].second, b = columns[i].second;
        p.quad({{x0, in.min.y}, {x1, in.max.y}}, {a, b, b, a});
      }
    }
    // A pattern shows the checkerboard alone.
  }
  p.rect_stroke(rect, 0.0f, 1.0f, focused ? tk.accent : hovered ? tk.text_secondary : tk.control_border);
}

SwatchAnswer swatch(ui::Ui& ui, const std::optional<Fill>& paint, const Rgba& fallback, std::string_view tooltip,
                    bool place) {
  ui::Context& ctx = ui.ctx();
  const std::string tip(i18n::t(tooltip));
  // The untranslated text is the ID, so a change of language does not alter it. Swatches in the
  // same ID scope need different tooltips.
  ImGui::PushID(std::string(tooltip).c_str());
  const ui::Response r = ui.allocate({kWidth, kHeight}, ui::Sense::click_only());
  ImGui::PopID();
  ui.report(r, ui::Role::Button, tip);
  if (place) widgets::place_field(ctx, tooltip, r.rect);
  const Rgba current = current_color(paint, fallback);
  paint_face(ui, r.rect, paint, current, r.has_focus, r.hovered);
  // Passed through "%s" so that a percent sign in a translation is not read as a format.
  if (r.hovered) ImGui::SetTooltip("%s", tip.c_str());

  SwatchAnswer answer;
  const ui::Id picker_id = r.id.with("swatch.picker");
  std::optional<Rgba> screen;
  // Asked for outside the popup block, so a screen colour is accepted even when the popup is
  // closed. The screen supplies no alpha; the paint's own is kept.
  if (const auto taken = screen_picker::take(ctx, picker_id)) {
    screen = Rgba{(*taken)[0], (*taken)[1], (*taken)[2], current[3]};
    answer = {SwatchAnswer::Kind::Color, *screen};
  }
  std::optional<std::pair<Rgba, Hsva>> stored;
  if (const PickerState* s = ctx.memory().get_temp<PickerState>(picker_id)) stored = std::pair{s->rgba, s->hsva};
  Hsva hsva = screen ? picker_color(*screen) : picker_state(stored, current);

  if (widgets::begin_swatch_popup(ui, r)) {
    // The popup is a window of its own, so its items need a Ui bound to that window and not to the
    // bar's.
    ui::Ui inner(ctx, ImGui::GetCurrentWindow());
    const bool solid = paint && std::holds_alternative<Fill::Solid>(paint->value);
    const std::string none_text(i18n::t("No Color")), solid_text(i18n::t("Solid"));
    const bool none_pressed = ImGui::Selectable(none_text.c_str(), !paint, 0, ImVec2(90.0f, 0.0f));
    const ui::Response none_item = inner.last_item(ui::Sense::click_only(), false);
    inner.report(none_item, ui::Role::Button, none_text);
    ImGui::SameLine();
    const bool solid_pressed = ImGui::Selectable(solid_text.c_str(), solid, 0, ImVec2(90.0f, 0.0f));
    const ui::Response solid_item = inner.last_item(ui::Sense::click_only(), false);
    inner.report(solid_item, ui::Role::Button, solid_text);
    if (place) {
      widgets::place_field(ctx, std::string(tooltip) + " \u203a No Color", none_item.rect);
      widgets::place_field(ctx, std::string(tooltip) + " \u203a Solid", solid_item.rect);
    }
    if (const SwatchAnswer m = mode_answer(none_pressed, solid_pressed, paint, current);
        m.kind != SwatchAnswer::Kind::Nothing)
      answer = m;
    ImGui::Separator();
    const Hsva before = hsva;
    float edit[4] = {hsva[0], hsva[1], hsva[2], hsva[3]};
    ImGui::BeginGroup();
    ImGui::SetNextItemWidth(200.0f);
    const bool picked_change = ImGui::ColorPicker4("##swatch-picker", edit,
                            ImGuiColorEditFlags_InputHSV | ImGuiColorEditFlags_DisplayHSV |
                                ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_AlphaBar |
                                ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoInputs |
                                ImGuiColorEditFlags_Float);
    ImGui::EndGroup();
    if (place)
      widgets::place_field(ctx, std::string(tooltip) + " \u203a Picker",
                           {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                            {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
    if (picked_change) {
      // Taken over even when the answer turns out to be nothing, so a hue dragged on a grey is
      // still stored below.
      hsva = {edit[0], edit[1], edit[2], edit[3]};
      if (const SwatchAnswer m = picker_answer(before, hsva); m.kind != SwatchAnswer::Kind::Nothing) answer = m;
    }
    if (const auto picked = screen_picker::button(inner, picker_id)) {
      const Rgba c{(*picked)[0], (*picked)[1], (*picked)[2], current[3]};
      answer = {SwatchAnswer::Kind::Color, c};
      hsva = picker_color(c);
    }
    widgets::end_swatch_popup();
  }
  // The pair is stored against the answered colour, not the old one. If the caller applies it and
  // the paint reads back equal, the next pass keeps this exact HSVA; otherwise the picker is
  // recomputed from the paint.
  ctx.memory().insert_temp(picker_id,
                           PickerState{answer.kind == SwatchAnswer::Kind::Color ? answer.color : current, hsva});
  return answer;
}

}  // namespace brevanto::interface::vector_ui

/*
 * Draws a slider and edits the caller's float in place, alone or under a label with a value field.
 * In one pass the pointer position is applied first, then a double-click reset, then the wheel,
 * and only then is the handle placed, so it shows the final value. The time and place of the last
 * click live in the context's temporary memory under the slider's id, which must therefore stay
 * the same between passes for a double click to be recognised.
 */
#include "interface/kit/widgets/slider.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/wheel.hpp"

namespace brevanto::interface::widgets {
namespace {

constexpr std::string_view last_click_salt = "slider.last-click";
constexpr float max_click_distance = 6.0f;

struct LastClick {
  double time = 0.0;
  ui::Vec2 pos;
};

// A value for the slider: finite and within [min, max] when the range is in order.
std::optional<float> in_range(double v, float min, float max) {
  // Bounds that are reversed or NaN fail the comparison and skip the range clamp. The last clamp
  // keeps the double within what a float can hold before the conversion.
  if (!std::isfinite(v)) return std::nullopt;
  if (min <= max) v = std::clamp(v, double{min}, double{max});
  return static_cast<float>(std::clamp(v, -double{FLT_MAX}, double{FLT_MAX}));
}

}  // namespace

// The track is inset 7 points at each end, so a slider 214 wide has a 200-point track. A pointer
// 57 points from the left edge gives f = 50 / 200 = 0.25, which in a range of 0 to 200 sets the
// value to 50.
ui::Response slider_with(ui::Ui& ui, float& value, std::span<const ui::Color32> stops,
                         const SliderOptions& options, float min, float max) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Context& ctx = ui.ctx();
  const float available = ui.available_rect().width();
  // A width that is not finite falls back to the minimum, which also keeps the track length above
  // zero for the pointer division.
  const float width = std::isfinite(available) ? std::max(available, slider_min_width) : slider_min_width;
  ui::Response r = ui.allocate({width, slider_height}, ui::Sense::click_and_drag());
  const ui::Rect rect = r.rect;
  const ui::Vec2 c = rect.center();
  const float left = rect.min.x + slider_track_inset, right = rect.max.x - slider_track_inset;
  const float t = stops.empty() ? 1.5f : 2.5f;
  const float before = value;

  // Pointer: the value under the pointer while dragged or clicked.
  if (r.interact_pointer_pos && (r.dragged || r.clicked)) {
    const float f = std::clamp((r.interact_pointer_pos->x - left) / (right - left), 0.0f, 1.0f);
    const double v = double{min} + (double{max} - double{min}) * f;
    if (auto nv = in_range(v, min, max); nv && std::fabs(*nv - value) > 1.1920929e-7f) value = *nv;
  }
  // Double-click reset, on the input clock.
  if (options.reset_to && r.clicked) {
    ui::Memory& memory = ctx.memory();
    const ui::Id key = r.id.with(last_click_salt);
    const double now = ctx.input().time;
    const auto pos = ctx.input().pointer_pos();
    const LastClick* last = memory.get_temp<LastClick>(key);
    const bool dbl = last && now - last->time < slider_double_click_seconds && pos &&
                     (*pos - last->pos).length() < max_click_distance;
    // A completed double click forgets the stored click, so a quick third click starts a new pair
    // instead of resetting again.
    if (dbl || !pos)
      memory.remove_temp<LastClick>(key);
    else
      memory.insert_temp<LastClick>(key, LastClick{now, *pos});
    // This runs after the pointer step, so the reset value replaces the one the second click's
    // position has just set.
    if (dbl)
      if (auto nv = in_range(*options.reset_to, min, max)) value = *nv;
  }
  // Wheel: one step per notch, ten with Shift.
  if (options.wheel_step) {
    if (r.hovered) note_wheel_target(ui, r.id, r.rect);
    const float n = wheel_notches_of(ui, r.id, r.hovered, 10.0f);
    if (n != 0.0f && min <= max) {
      // The step is computed in double and then clamped, so a notch past the end stops at the
      // bound. From 9.5 with a step of 1 and a maximum of 10, one positive notch gives 10.
      const double v = double{value} + double{*options.wheel_step} * n;
      if (auto nv = in_range(v, min, max); nv && *nv != value) value = *nv;
    }
  }

  // Handle position: an undefined ratio counts as 0.
  float g = (value - min) / (max - min);
  // When the value and both bounds are equal, 0 / 0 gives NaN and the handle sits at the left; a
  // value above an empty range divides to infinity and is clamped to the right end.
  g = std::isnan(g) ? (value > min ? 1.0f : 0.0f) : std::clamp(g, 0.0f, 1.0f);
  const float hx = left + (right - left) * g;

  ui::Painter paint = ui.paint();
  // A gradient needs two stops, so a single one still gets the plain track, only thicker.
  if (stops.size() < 2) {
    paint.rect_filled({{left, c.y - t}, {right, c.y + t}}, 2.0f, tk.control_border);
    paint.rect_filled({{left, c.y - t}, {hx, c.y + t}}, 2.0f, (tk.classic != 0) ? tk.accent : tk.text_muted);
  } else {
    const float w = right - left;
    const auto n = static_cast<float>(stops.size() - 1);
    for (std::size_t i = 1; i < stops.size(); ++i) {
      const float x0 = left + w * static_cast<float>(i - 1) / n;
      const float x1 = left + w * static_cast<float>(i) / n;
      paint.quad({{x0, c.y - t}, {x1, c.y + t}}, {stops[i - 1], stops[i], stops[i], stops[i - 1]});
    }
  }
  if ((tk.classic != 0)) {
    paint.rect_filled({{hx - 5.0f, c.y - 8.0f}, {hx + 5.0f, c.y + 8.0f}}, 2.0f, tk.raised_fill);
  } else {
    paint.circle_filled({hx, c.y + 1.0f}, tk.capsule ? 6.5f : 7.5f, ui::Color32{0, 0, 0, 90});
    if (tk.capsule) {
      paint.circle_filled({hx, c.y}, 6.0f, ui::Color32::opaque(236, 236, 236));
      paint.circle_stroke({hx, c.y}, 6.0f, 1.0f, ui::Color32::opaque(40, 40, 40));
    } else {
      paint.circle_filled({hx, c.y}, 7.0f, ui::Color32::opaque(255, 255, 255));
    }
    if (r.hovered || r.dragged) paint.circle_stroke({hx, c.y}, 9.5f, 2.0f, tk.accent_soft);
  }
  // NaN compares unequal to itself, so without the second test a value that stays NaN would be
  // reported as changed in every pass.
  if (value != before && !(std::isnan(value) && std::isnan(before))) r.mark_changed();
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", static_cast<double>(value));
  ui.report(r, ui::Role::Slider, "", shown);
  return r;
}

// The field and the slider edit the same float in one pass. The field goes first, so the slider
// below already shows and works from a value just typed.
ui::Response slider_row_with(ui::Ui& ui, std::string_view label, float& value, Range range,
                             std::string_view unit, std::span<const ui::Color32> stops,
                             const SliderOptions& options) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Rect row = ui.available_rect();
  const float row_height = std::max(ImGui::GetFrameHeight(), 24.0f);
  // The label on the left, the field at the far end, both centred on the row.
  const std::string_view shown = i18n::t(label);
  const ui::Vec2 ls = ui::Painter::text_size(shown, ImGui::GetFontSize());
  ui.paint().text({row.min.x, row.min.y + (row_height - ls.y) / 2.0f}, shown, ImGui::GetFontSize(),
                  tk.text_muted);
  // In a row narrower than 74 points the field starts at the row's left edge instead of to the
  // left of it.
  const float field_x = std::max(row.min.x, row.max.x - 74.0f);
  ImGui::SetCursorScreenPos(ImVec2(field_x, row.min.y + (row_height - 24.0f) / 2.0f));
  const ui::Response field = value_field_box(ui, field_key(label), value, range, unit, std::nullopt, 74.0f, 24.0f, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(row.min.x, row.min.y + row_height + ImGui::GetStyle().ItemSpacing.y));
  ui::Response r = slider_with(ui, value, stops, options, range.min, range.max);
  // The slider compares against the value it received, which is after the field's edit, so that
  // change has to be carried over here.
  if (field.changed) r.mark_changed();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  return r;
}

}  // namespace brevanto::interface::widgets

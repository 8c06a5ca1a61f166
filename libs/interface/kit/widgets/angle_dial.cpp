/*
 * Turns a pointer position, arrow keys or a typed number into one angle held by the caller, and
 * draws the dial that shows it. The row runs in a fixed order: pointer input, then keys, then the
 * drawing, then the number field, all working on the same `value`. Because the needle is drawn
 * after the dial's own input, it follows a drag in the same frame, while an edit in the field
 * reaches it in the next. Nothing is kept here between frames.
 */
#include "interface/kit/widgets/angle_dial.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <variant>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface::widgets::angle_dial {
namespace {

// Limits to the range; a bound that is not a number is ignored.
float limited(float v, Range r) {
  if (!std::isnan(r.min)) v = std::max(v, r.min);
  if (!std::isnan(r.max)) v = std::min(v, r.max);
  return v;
}

// Flags are or-ed and the rectangles joined; whatever is not listed keeps the value of `a`, so the
// dial goes first.
ui::Response merged(ui::Response a, const ui::Response& b) {
  a.hovered = a.hovered || b.hovered;
  a.clicked = a.clicked || b.clicked;
  a.dragged = a.dragged || b.dragged;
  a.drag_started = a.drag_started || b.drag_started;
  a.drag_stopped = a.drag_stopped || b.drag_stopped;
  a.changed = a.changed || b.changed;
  a.has_focus = a.has_focus || b.has_focus;
  a.gained_focus = a.gained_focus || b.gained_focus;
  a.lost_focus = a.lost_focus || b.lost_focus;
  a.rect = {{std::min(a.rect.min.x, b.rect.min.x), std::min(a.rect.min.y, b.rect.min.y)},
            {std::max(a.rect.max.x, b.rect.max.x), std::max(a.rect.max.y, b.rect.max.y)}};
  return a;
}

}  // namespace

std::optional<float> pointed_angle(ui::Vec2 c, ui::Vec2 p) {
  const float dx = p.x - c.x, dy = c.y - p.y;
  // Too close to the centre the direction is unstable, so the caller keeps its old angle. The
  // negated test also rejects NaN coordinates.
  if (!(dx * dx + dy * dy > 1.0f)) return std::nullopt;
  // Screen y grows downwards, hence the flipped `dy`: a pointer 10 right of and 10 above the
  // centre gives atan2(10, 10), which is 45.
  return std::round(std::atan2(dy, dx) * 57.29578f);
}

float stepped_angle(float value, int delta, Range range) {
  float v = value + static_cast<float>(delta);
  if (range.min >= -180.0f && range.max <= 180.0f) {
    // Shifts to 0..360, wraps, and shifts back: 180 + 1 gives 361, then 1, then -179. `fmod` keeps
    // the sign, so -181 gives -1, is lifted to 359 and ends as 179. Exactly 180 comes out as -180.
    float m = std::fmod(v + 180.0f, 360.0f);
    if (m < 0.0f) m += 360.0f;
    v = m - 180.0f;
  }
  return limited(v, range);
}

ui::Response angle_dial_row(ui::Ui& ui, std::string_view label, float& value, Range range) {
  const Tokens tk = Tokens::get(ui.ctx());
  const float before = value;
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  const float row_height = std::max(ImGui::GetFrameHeight(), dial_size);
  const ui::Rect row = ui.available_rect();
  const ui::Vec2 ls = ui::Painter::text_size(shown, ImGui::GetFontSize());
  ui.paint().text({row.min.x, row.min.y + (row_height - ls.y) / 2.0f}, shown, ImGui::GetFontSize(),
                  tk.text_muted);
  ImGui::SetCursorScreenPos(ImVec2(row.min.x + ls.x + ImGui::GetStyle().ItemSpacing.x,
                                   row.min.y + (row_height - dial_size) / 2.0f));
  ui::Response dial = ui.allocate({dial_size, dial_size}, ui::Sense::click_and_drag());
  const ui::Vec2 c = dial.rect.center();
  const float r = dial_size / 2.0f - 2.0f;
  // Only the direction counts, so a drag may leave the circle and still steer the needle.
  if ((dial.clicked || dial.dragged) && dial.interact_pointer_pos)
    if (auto a = pointed_angle(c, *dial.interact_pointer_pos)) value = limited(*a, range);
  if (dial.has_focus) {
    // Presses within one frame are summed first, so Left and Right together cancel out and leave
    // the value untouched.
    int delta = 0;
    for (const ui::Event& e : ui.ctx().input().events)
      if (const auto* k = std::get_if<ui::event::KeyEv>(&e); k && k->pressed) {
        if (k->key == ui::Key::ArrowRight || k->key == ui::Key::ArrowUp) ++delta;
        if (k->key == ui::Key::ArrowLeft || k->key == ui::Key::ArrowDown) --delta;
      }
    if (delta != 0) value = stepped_angle(value, delta, range);
  }
  ui::Painter paint = ui.paint();
  paint.circle_filled(c, r, tk.control);
  paint.circle_stroke(c, r, 1.0f, tk.control_border);
  const float th = value * 0.017453292f;
  paint.line(c, {c.x + (r - 4.0f) * std::cos(th), c.y - (r - 4.0f) * std::sin(th)}, 2.0f, tk.accent);
  paint.circle_filled(c, 2.0f, tk.text_muted);
  if (dial.has_focus) paint.circle_stroke(c, r + 2.0f, 1.0f, tk.accent);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  ui.report(dial, ui::Role::Slider, shown, text);

  ImGui::SetCursorScreenPos(ImVec2(dial.rect.max.x + ImGui::GetStyle().ItemSpacing.x,
                                   row.min.y + (row_height - 24.0f) / 2.0f));
  const ui::Response field = value_field_box(ui, field_key(label), value, range, "°", std::nullopt, 64.0f, 24.0f, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(row.min.x, row.min.y + row_height + ImGui::GetStyle().ItemSpacing.y));
  // An empty item makes ImGui take the moved cursor into the layout, so the next row starts below
  // this one.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ui::Response out = merged(dial, field);
  out.changed = false;
  // Comparing with the value at entry covers dial, keys and field alike. NaN differs from itself,
  // so without the second test an untouched NaN would report a change in every frame.
  if (value != before && !(std::isnan(value) && std::isnan(before))) out.mark_changed();
  return out;
}

}  // namespace brevanto::interface::widgets::angle_dial

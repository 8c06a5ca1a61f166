/*
 * Lets the user set a whole number from 2 to 256 by typing in a box, by pressing or dragging on a
 * strip, or with the arrow keys while the strip has focus. color_count_row applies these in that
 * order to the caller's count, then draws the strip from the result. count_x sets the linear scale
 * shared by the thumb, the ticks and the snapping in count_from_pointer.
 */
#include "interface/kit/widgets/color_count.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/fonts.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface::widgets::color_count {
namespace {

// Kept ascending: the strict comparison in count_from_pointer lets the earlier tick win a tie.
constexpr std::uint32_t ticks[] = {8, 16, 32, 64, 128, 256};

std::uint32_t clamp_count(std::uint32_t n) {
  return std::clamp(n, min_count, max_count);
}

}  // namespace

std::optional<double> parse_count(std::string_view text) {
  if (text.size() > numeric_expression::max_text_bytes) return std::nullopt;
  const auto v = numeric_expression::parse(clean(text));
  // A NaN fails the first comparison, as it never equals itself, and infinity fails the last. The
  // 2..256 limit is applied later, in color_count_row.
  if (!v || *v != std::trunc(*v) || *v < 0.0 || *v > 4294967295.0) return std::nullopt;
  return v;
}

float count_x(ui::Rect s, double n) {
  const double x0 = s.min.x + 7.0, x1 = s.max.x - 7.0;
  // The track is inset 7 points at each end and spans 254 steps: on a strip from 0 to 268, count 2
  // is at 7, 8 at 13 and 256 at 261.
  return static_cast<float>(x0 + (x1 - x0) * (n - 2.0) / 254.0);
}

std::uint32_t count_from_pointer(ui::Rect s, float x) {
  std::uint32_t best = ticks[0];
  float best_d = std::fabs(count_x(s, best) - x);
  for (std::uint32_t t : ticks) {
    const float d = std::fabs(count_x(s, t) - x);
    if (d < best_d) best = t, best_d = d;
  }
  // On that 268-point strip, x = 27 is 6 points from tick 16 and snaps to it; x = 28 is 7 away and
  // gives 23.
  if (best_d <= snap_distance) return best;
  const float x0 = s.min.x + 7.0f, x1 = s.max.x - 7.0f;
  float t = (x - x0) / std::max(x1 - x0, 1.0f);
  // std::clamp would pass a NaN on to lround, whose result is then unspecified, so it becomes the
  // track's start.
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  return clamp_count(static_cast<std::uint32_t>(std::lround(t * 254.0f + 2.0f)));
}

ui::Response color_count_row(ui::Ui& ui, std::string_view label, std::uint32_t& count) {
  const Tokens tk = Tokens::get(ui.ctx());
  // Clamped before start is taken, so bringing a passed-in 500 down to 256 does not count as a
  // change.
  count = clamp_count(count);
  const std::uint32_t start = count;

  // The row: the label, the number box at the far end.
  const std::string_view shown = i18n::t(label);
  ui.ctx().fonts().note_text(shown);
  const ui::Rect row = ui.available_rect();
  const float row_height = std::max(ImGui::GetFrameHeight(), 24.0f);
  const ui::Vec2 ls = ui::Painter::text_size(shown, ImGui::GetFontSize());
  ui.paint().text({row.min.x, row.min.y + (row_height - ls.y) / 2.0f}, shown, ImGui::GetFontSize(),
                  tk.text_muted);
  ImGui::SetCursorScreenPos(ImVec2(std::max(row.min.x, row.max.x - 74.0f),
                                   row.min.y + (row_height - 24.0f) / 2.0f));
  // The number box: a whole-number field over 2..256; typed text is read as a count.
  float as_float = static_cast<float>(count);
  const ui::Response box = value_field_box(ui, field_key(label), as_float, {2.0f, 256.0f}, "", 0u, 74.0f, 24.0f, 0.0f,
                                           &parse_count);
  if (box.changed && std::isfinite(as_float))
    count = clamp_count(static_cast<std::uint32_t>(std::lround(std::clamp(as_float, 2.0f, 256.0f))));
  ImGui::SetCursorScreenPos(ImVec2(row.min.x, row.min.y + row_height + ImGui::GetStyle().ItemSpacing.y));

  // The strip.
  const float avail = ui.available_rect().width();
  const float width = std::isfinite(avail) ? std::max(avail, 60.0f) : 60.0f;
  ui::Response r = ui.allocate({width, strip_height}, ui::Sense::click_and_drag());
  const ui::Rect s = r.rect;
  if ((r.clicked || r.dragged) && r.interact_pointer_pos) {
    // The box above was already given its value, so it shows a count chosen here or by the keys
    // only in the next frame.
    count = count_from_pointer(s, r.interact_pointer_pos->x);
    ui.ctx().request_focus(r.id);
  }
  if (r.has_focus) {
    // Each arrow key counts once per frame: Left and Down lower, Right and Up raise.
    auto pressed = [&](ui::Key key) {
      for (const ui::Event& e : ui.ctx().input().events)
        if (const auto* k = std::get_if<ui::event::KeyEv>(&e);
            k && k->pressed && k->key == key && !k->modifiers.command())
          return true;
      return false;
    };
    // Keys step by one without snapping. The limits are tested per key: at 2, Left and Right in
    // one frame give 3.
    for (ui::Key key : {ui::Key::ArrowLeft, ui::Key::ArrowDown})
      if (pressed(key) && count > min_count) --count;
    for (ui::Key key : {ui::Key::ArrowRight, ui::Key::ArrowUp})
      if (pressed(key) && count < max_count) ++count;
  }

  ui::Painter paint = ui.paint();
  const float x0 = s.min.x + 7.0f, x1 = s.max.x - 7.0f;
  const float band_top = s.min.y + 7.5f, band_bottom = s.min.y + 10.5f;
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  paint.rect_filled({{x0, band_top}, {x1, band_bottom}}, radius, tk.control_border);
  const float xc = count_x(s, count);
  paint.rect_filled({{x0, band_top}, {xc, band_bottom}}, radius, tk.accent);
  for (std::uint32_t t : ticks) {
    const float x = count_x(s, t);
    paint.line({x, s.min.y + 13.5f}, {x, s.min.y + 16.5f}, 1.0f, tk.text_faint);
    const std::string text = std::to_string(t);
    const float w = ui::Painter::text_size(text, 10.0f).x;
    // The last label ends at its tick instead of being centred, so that it does not run past the
    // track's end.
    paint.text({t == 256 ? x - w : x - w / 2.0f, s.min.y + 19.5f}, text, 10.0f, tk.text_faint);
  }
  const float cy = (band_top + band_bottom) / 2.0f;
  if ((tk.classic != 0)) {
    surface(ui, {{xc - 5.0f, cy - 8.0f}, {xc + 5.0f, cy + 8.0f}}, tk.raised_fill, true);
  } else if (r.hovered || r.dragged) {
    paint.circle_filled({xc, cy}, 8.0f, tk.text);
    paint.circle_stroke({xc, cy}, 8.0f, 2.0f, tk.accent_soft);
  } else {
    paint.circle_filled({xc, cy}, 6.0f, tk.text);
  }
  ui.report(r, ui::Role::Slider, shown, std::to_string(count));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Compares only the net result: Left and Right together from 8 go to 7 and back, which is no
  // change.
  if (count != start) r.mark_changed();
  return r;
}

}  // namespace brevanto::interface::widgets::color_count

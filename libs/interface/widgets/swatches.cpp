/*
 * Paints colour swatches over a checkerboard, and converts colours between float channels,
 * premultiplied bytes and hue, saturation and value. Both public swatch functions go through
 * `swatch`, which lays down the checker, then the colour, then the border, so a translucent colour
 * lets the board show through. The conversions keep no state, and the byte results share the
 * rounding in `byte_of`.
 */
#include "interface/widgets/swatches.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "color/srgb_curve.hpp"
#include "interface/tokens.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface::widgets {
namespace {

// A channel 0..1 as a byte; NaN counts as 0.
std::uint8_t byte_of(float v) {
  // Tested first because clamping lets NaN through, and converting NaN to an integer is undefined.
  // An ordinary 0.5 becomes 127.5 and rounds to 128.
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
}

}  // namespace

void checker(ui::Painter& paint, ui::Rect rect, float cell) {
  paint.rect_filled(rect, 0.0f, checker_light);
  // Written as a negated comparison so that a NaN cell size is refused along with zero and
  // negative ones.
  if (!(cell > 0.0f) || !rect.is_finite()) return;
  // Rounded up so a partial cell at the edge counts: a width of 20 with cells of 8 gives 3
  // columns, the last cut to the rectangle when drawn.
  const double cols = std::ceil(rect.width() / cell), rows = std::ceil(rect.height() / cell);
  // A board of more cells than a screen holds is drawn as its light fill only.
  if (!(cols >= 1.0 && rows >= 1.0) || cols * rows > 1e6) return;
  // Both counts are at least 1 and their product at most a million here, so the casts to int fit.
  for (int r = 0; r < static_cast<int>(rows); ++r)
    for (int c = 0; c < static_cast<int>(cols); ++c) {
      if ((r + c) % 2 == 0) continue;
      const ui::Rect sq = ui::Rect::from_min_size(
          {rect.min.x + static_cast<float>(c) * cell, rect.min.y + static_cast<float>(r) * cell},
          {cell, cell});
      paint.rect_filled(sq.intersect(rect), 0.0f, checker_dark);
    }
}

namespace {

ui::Response swatch(ui::Ui& ui, ui::Color32 color, std::string_view label) {
  const Tokens tk = Tokens::get(ui.ctx());
  // The toolkit's standard interactive size.
  const float side = ImGui::GetFrameHeight();
  ui::Response r = ui.allocate({side * 2.0f, side}, ui::Sense::click_only());
  ui::Painter paint = ui.paint();
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  checker(paint, r.rect, 8.0f);
  // Inset by one point on each side, which leaves room for the border stroke.
  const ui::Rect inner{{r.rect.min.x + 1, r.rect.min.y + 1}, {r.rect.max.x - 1, r.rect.max.y - 1}};
  paint.rect_filled(inner, radius, color);
  paint.rect_stroke(r.rect, radius, 1.0f, tk.control_border);
  char value[24];
  std::snprintf(value, sizeof value, "#%02x%02x%02x%02x", color.r, color.g, color.b, color.a);
  ui.report(r, ui::Role::ColorButton, label, value);
  return r;
}

}  // namespace

ui::Response color_swatch(ui::Ui& ui, ui::Color32 color) {
  return swatch(ui, color, "");
}

ui::Response color_swatch_button(ui::Ui& ui, ui::Color32 color, std::string_view tooltip) {
  // The tooltip also serves as the reported label; an empty one leaves the button unlabelled and
  // shows no tip.
  ui::Response r = swatch(ui, color, tooltip);
  if (r.hovered && !tooltip.empty()) {
    ui.ctx().fonts().note_text(tooltip);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tooltip.data(), tooltip.data() + tooltip.size());
    ImGui::EndTooltip();
  }
  return r;
}

ui::Color32 sampled_color(std::array<float, 3> srgb, ui::Color32 current, AlphaMode mode) {
  const std::uint8_t r8 = byte_of(srgb[0]), g8 = byte_of(srgb[1]), b8 = byte_of(srgb[2]);
  // An additive colour has light but no coverage, so alpha stays 0 and the channels are kept
  // unscaled. In the other modes an alpha of 0 gives plain transparent black, except `Opaque`,
  // which forces 255.
  if (current.a == 0 && mode == AlphaMode::BlendOrAdditive) return {r8, g8, b8, 0};
  const unsigned a = mode == AlphaMode::Opaque ? 255u : current.a;
  if (a == 0) return {0, 0, 0, 0};
  if (a == 255) return {r8, g8, b8, 255};
  // Multiplies by alpha and divides by 255 with rounding, in integers. For c = 200 and a = 128, x
  // is 25728, and (25728 + 100) / 256 gives 100.
  auto pre = [a](std::uint8_t c) {
    const unsigned x = c * a + 128u;
    return static_cast<std::uint8_t>((x + x / 256u) / 256u);
  };
  return {pre(r8), pre(g8), pre(b8), static_cast<std::uint8_t>(a)};
}

float srgb_to_linear(float c) {
  // Mirrors the curve around zero, so a negative channel keeps its sign instead of reaching the
  // decoder.
  return c >= 0.0f ? srgb_decode_unclamped(c) : -srgb_decode_unclamped(-c);
}

std::vector<ui::Color32> hue_stops() {
  std::vector<ui::Color32> stops;
  // Thirteen stops for twelve steps: the first and last are both the hue 0 red, so the strip
  // closes on itself. The HSV result is taken as linear light and encoded before it becomes bytes.
  for (int i = 0; i <= 12; ++i) {
    float r = 0, g = 0, b = 0;
    ImGui::ColorConvertHSVtoRGB(static_cast<float>(i) / 12.0f, 0.85f, 1.0f, r, g, b);
    stops.push_back({byte_of(srgb_encode(r)), byte_of(srgb_encode(g)), byte_of(srgb_encode(b)), 255});
  }
  return stops;
}

std::array<float, 3> hsv_from_linear(std::array<float, 3> rgb) {
  const auto [r, g, b] = rgb;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float v = mx;
  // Black has no saturation, and the test avoids dividing by zero. Greys skip the hue step below
  // for the same reason and keep hue 0.
  const float s = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
  float h = 0.0f;
  if (mx != mn) {
    const float d = 6.0f * (mx - mn);
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = (b - r) / d + 1.0f / 3.0f;
    else
      h = (r - g) / d + 2.0f / 3.0f;
  }
  float whole = 0.0f;
  // Adding 1 and keeping the fraction wraps negative hues: {1, 0, 0.5} gives -0.083 and ends as
  // 0.917.
  h = std::modf(h + 1.0f, &whole);
  return {h, s, v};
}

namespace swap_arrow {

void paint(ui::Painter& p, ui::Color32 color, ui::Vec2 o) {
  // The curve's own start, so the first of the ten segments joins it. Halfway along, at t = 0.5,
  // the point is (7.75, 5.25).
  ui::Vec2 prev = o + ui::Vec2{4, 4};
  for (int i = 1; i <= 10; ++i) {
    const float t = static_cast<float>(i) / 10.0f, u = 1.0f - t;
    // The quadratic Bézier (4, 4), (9, 4), (9, 9).
    const ui::Vec2 q{u * u * 4 + 2 * u * t * 9 + t * t * 9, u * u * 4 + 2 * u * t * 4 + t * t * 9};
    p.line(prev, o + q, 1.6f, color);
    prev = o + q;
  }
  auto head = [&](ui::Vec2 tip, ui::Vec2 a, ui::Vec2 b) {
    p.triangle(o + tip, o + a, o + b, color);
  };
  head({1, 4}, {4, 1.2f}, {4, 6.8f});
  head({9, 12}, {6.2f, 9}, {11.8f, 9});
}

}  // namespace swap_arrow

}  // namespace brevanto::interface::widgets

// The Hue/Saturation editor: the colour range row (Master or one of the six hue ranges),
// the Hue, Saturation and Lightness sliders of the chosen range, the Colorize switch and
// the range bar (the hue spectrum before and after the adjustment, and for a hue range its
// four limits, dragged on the bar).
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "compose/adjust/adjust.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/commands/params/params.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

// Runs parallel to kHsLabels. The order matters for indices 1 to 6, because hs_range_bar takes 60
// * (index - 1) degrees as the centre of a range: greens at 3 sits at 120. Index 0 is Master,
// whose values lie directly in the parameters, so its key is not used for a lookup.
constexpr std::array<std::string_view, 7> kHsKeys{"", "reds", "yellows", "greens", "cyans", "blues", "magentas"};
constexpr std::array<std::string_view, 7> kHsLabels{"Master", "Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};

// std::fmod keeps the sign of x, so -30 stays -30 and is lifted to 330. A tiny negative x can
// round up to exactly 360; the modulo 6 in hs_plain and hue_color folds that back to sector 0.
double hs_mod360(double x) {
  const double r = std::fmod(x, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

// Encodes a linear value with the sRGB curve, so 0.5 becomes 188. The clamp comes first so that
// the result fits a byte.
std::uint8_t hs_srgb_byte(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return std::uint8_t(std::lround(e * 255.0));
}

// One slider row over `key` of `object` with the given track colours; writes whole numbers.
Edit hs_slider(ui::Ui& ui, json::Value& object, const char* key, const char* label, float min, float max,
               std::string_view unit, std::span<const ui::Color32> stops) {
  // The slider works on a clamped copy, and `shown` remembers it. Comparing against that copy
  // keeps the clamping of an out-of-range or NaN value from counting as an edit.
  const float stored = read_number(object, key, 0.0f);
  float value = std::isnan(stored) ? 0.0f : std::clamp(stored, min, max);
  const float shown = value;
  widgets::SliderOptions options;
  options.reset_to = std::clamp(0.0f, min, max);
  options.wheel_step = 1.0f;
  ImGui::PushID(key);
  const ui::Response r = widgets::slider_row_with(ui, label, value, widgets::Range{min, max}, unit, stops, options);
  ImGui::PopID();
  // Nothing is written here, but the end of a drag is still passed on so that its earlier steps
  // get committed.
  if (!r.changed || value == shown) return {false, r.drag_stopped};
  write_number(object, key, std::round(double(value)));
  // A change made without dragging is complete at once; a drag is committed when it stops.
  return {true, r.drag_stopped || !r.dragged};
}

// A hue at full saturation and value, as plain RGB.
std::array<float, 3> hs_plain(double hue) {
  // In each 60-degree sector one channel is 1, one is 0 and the third ramps with f. For 90 degrees
  // h is 1.5, so sector 1 with f = 0.5 gives {0.5, 1, 0}.
  const double h = hs_mod360(hue) / 60.0;
  const int sector = int(std::floor(h)) % 6;
  const float f = float(h - std::floor(h));
  switch (sector) {
    case 0: return {1.0f, f, 0.0f};
    case 1: return {1.0f - f, 1.0f, 0.0f};
    case 2: return {0.0f, 1.0f, f};
    case 3: return {0.0f, 1.0f - f, 1.0f};
    case 4: return {f, 0.0f, 1.0f};
    default: return {1.0f, 0.0f, 1.0f - f};
  }
}

// A strip of 36 segments between 37 colours.
void hs_strip(ui::Painter& paint, ui::Rect r, const std::array<ui::Color32, 37>& colors) {
  // x1 of one segment is computed exactly like x0 of the next, so neighbours meet without a gap.
  for (std::size_t i = 0; i < 36; ++i) {
    const float x0 = r.min.x + r.width() * float(i) / 36.0f, x1 = r.min.x + r.width() * float(i + 1) / 36.0f;
    gradient_bar(paint, {{x0, r.min.y}, {x1, r.max.y}}, colors[i], colors[i + 1], false);
  }
}

// The limit being dragged on the range bar (-1: none).
struct HsGrab {
  // Index into the four limits. It lives in the context's temporary memory, because a drag spans
  // many frames.
  int limit = -1;
};

// The bar and, for a hue range, its limits; the edit of a limit drag.
Edit hs_range_bar(ui::Ui& ui, json::Value& params, std::size_t index, ui::Id id) {
  const Tokens tk = Tokens::get(ui.ctx());
  const float width = std::clamp(ui.available_rect().width(), 36.0f, 300.0f);
  const ui::Response bar = ui.allocate({width, 40.0f}, ui::Sense::click_and_drag());
  const ui::Rect r = bar.rect;
  ui::Painter paint = ui.paint();
  // The spectrum before the adjustment, and after it.
  std::array<ui::Color32, 37> before{}, after{};
  // One row of 37 RGBA pixels. Only the three colour channels are overwritten below, so alpha
  // stays at 1.
  std::vector<float> row(37 * 4, 1.0f);
  for (std::size_t i = 0; i < 37; ++i) {
    before[i] = hue_color(10.0 * double(i));
    const std::array<float, 3> c = hs_plain(10.0 * double(i) >= 360.0 ? 0.0 : 10.0 * double(i));
    for (std::size_t k = 0; k < 3; ++k) row[i * 4 + k] = c[k];
  }
  // Runs the adjustment itself over the row, so the lower strip follows the current parameters,
  // including edits made by the sliders earlier in this frame.
  adjust::apply_depth(commands::adjustment_from_params("hueSaturation", params), row, Rect{0, 0, 37, 1}, false,
                      std::nullopt, 2.2f);
  for (std::size_t i = 0; i < 37; ++i) {
    auto byte = [&](std::size_t k) {
      // NaN is replaced first, because clamping would let it through and std::lround has no
      // defined result for it.
      const float v = row[i * 4 + k];
      return std::uint8_t(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f));
    };
    after[i] = ui::Color32::opaque(byte(0), byte(1), byte(2));
  }
  // The strips take 10 units at the top and bottom of the 40, leaving the middle 20 for the
  // limits.
  hs_strip(paint, {r.min, {r.max.x, r.min.y + 10.0f}}, before);
  hs_strip(paint, {{r.min.x, r.max.y - 10.0f}, r.max}, after);
  if (index == 0) return {};
  // 7. The limits of the hue range.
  const double c = 60.0 * double(index - 1);
  const std::string key(kHsKeys[index]);
  const json::Value* range_object = params.find(key);
  // The limits passed along with the stored range lie 45 and 15 degrees either side of the centre:
  // for greens, 75, 105, 135 and 165.
  const std::array<float, 4> stored =
      nums<4>(range_object != nullptr ? *range_object : json::Value(), "range",
              {float(c - 45.0), float(c - 15.0), float(c + 15.0), float(c + 45.0)});
  const std::array<double, 4> a = normalise_hue_range(stored);
  const float mid = r.center().y;
  const auto x_of = [&](double h) { return r.min.x + r.width() * float(hs_mod360(h) / 360.0); };
  const auto band = [&](double from, double to, ui::Color32 color) {
    const float x0 = x_of(from), x1 = x_of(to);
    // A range may cross the end of the bar. Default reds run from -45 to 45, which x_of places at
    // 315 and 45, so the band is drawn in two pieces, one at each end.
    if (x0 <= x1) {
      paint.rect_filled({{x0, mid - 3.0f}, {x1, mid + 3.0f}}, 0.0f, color);
    } else {
      paint.rect_filled({{x0, mid - 3.0f}, {r.max.x, mid + 3.0f}}, 0.0f, color);
      paint.rect_filled({{r.min.x, mid - 3.0f}, {x1, mid + 3.0f}}, 0.0f, color);
    }
  };
  // The inner band is drawn second, on top of the outer one.
  band(a[0], a[3], tk.text_faint);
  band(a[1], a[2], tk.accent);
  for (std::size_t i = 0; i < 4; ++i) {
    const float x = x_of(a[i]);
    const ui::Rect h{{x - 2.5f, mid - 6.0f}, {x + 2.5f, mid + 6.0f}};
    paint.rect_filled(h, 0.0f, (i == 0 || i == 3) ? tk.control : tk.accent);
    paint.rect_stroke(h, 0.0f, 1.0f, tk.text);
  }
  // Dragging a limit.
  Edit out;
  HsGrab& grab = ui.ctx().memory().temp_or_default<HsGrab>(id.with("hue-range-limit"));
  const std::optional<ui::Vec2> pos = ui.ctx().input().pointer_pos();
  // A press picks the nearest limit less than 10 units away. The comparison is strict, so of
  // limits at the same place the one with the lowest index is taken.
  if (bar.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && pos) {
    grab.limit = -1;
    float best = 10.0f;
    for (int i = 0; i < 4; ++i) {
      const float d = std::fabs(x_of(a[std::size_t(i)]) - pos->x);
      if (d < best) {
        best = d;
        grab.limit = i;
      }
    }
  }
  // Tests the mouse button rather than the bar's hover state, so a drag goes on when the pointer
  // leaves the bar. The frame of the release moves nothing and only commits.
  if (grab.limit >= 0 && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    grab.limit = -1;
    out.committed = true;
  } else if (grab.limit >= 0 && pos) {
    // On a bar 300 wide, a pointer 75 from the left gives 90 degrees. Beyond the ends the hue
    // stops at 0 or 360.
    const double h = std::clamp(double(pos->x - r.min.x) / double(r.width()) * 360.0, 0.0, 360.0);
    const std::array<double, 4> moved = drag_hue_limit(a, grab.limit, h);
    if (moved != a) {
      json::Array limits;
      for (double v : moved) limits.emplace_back(std::round(v));
      json::Object& top = *params.if_object();
      // Creates the range's object when it is missing or of another type. An existing object keeps
      // its other values, since only "range" is replaced.
      json::Value& target = top[key];
      if (!target.is_object()) target = json::Value(json::Object{});
      target.if_object()->insert_or_assign("range", json::Value(std::move(limits)));
      out.changed = true;
    }
  }
  // The limits as text under the bar.
  const auto deg = [&](double v) { return std::to_string(std::lround(hs_mod360(v))) + "\u00b0"; };
  // Shown wrapped to 0..360, although the stored limits may be negative: default reds read 315,
  // 345, 15 and 45.
  const std::string text = deg(a[0]) + " / " + deg(a[1]) + "  \u00b7  " + deg(a[2]) + " \\ " + deg(a[3]);
  const ui::Vec2 size = ui::Painter::text_size(text, 11.0f);
  const ui::Response label = ui.allocate({size.x, size.y}, ui::Sense::hover());
  paint.text(label.rect.min, text, 11.0f, tk.text_secondary);
  return out;
}

}  // namespace

// Turns four stored limits into a rising sequence without wraps. 315, 345, 15, 45 first becomes
// 315, 345, 375, 405 and then, moved by one turn, -45, -15, 15, 45. If one value is not finite,
// the defaults around 0 are returned.
std::array<double, 4> normalise_hue_range(const std::array<float, 4>& p) {
  for (float v : p)
    if (!std::isfinite(v)) return {-45.0, -15.0, 15.0, 45.0};
  std::array<double, 4> a{};
  a[0] = p[0];
  // Each limit is placed at or above the one before it by their wrapped distance. The cap at a[0]
  // + 359 keeps the whole range short of a full circle.
  a[1] = std::min(a[0] + hs_mod360(double(p[1]) - a[0]), a[0] + 359.0);
  a[2] = std::min(a[1] + hs_mod360(double(p[2]) - a[1]), a[0] + 359.0);
  a[3] = std::min(a[2] + hs_mod360(double(p[3]) - a[2]), a[0] + 359.0);
  const double m = (a[1] + a[2]) / 2.0;
  // A whole number of turns that brings the middle of the inner limits into -30..330.
  const double shift = hs_mod360(m + 30.0) - 30.0 - m;
  for (double& v : a) v += shift;
  return a;
}

// Needs the rising order that normalise_hue_range produces, because std::clamp is undefined when
// its lower bound exceeds the upper. A limit stops at its neighbours instead of pushing them.
std::array<double, 4> drag_hue_limit(std::array<double, 4> a, int limit, double h) {
  // The first limit takes the shorter way round to h. From -45 to 300 the step is -15, giving -60
  // rather than 300.
  if (limit == 0) a[0] = std::clamp(a[0] + (hs_mod360(h - a[0] + 180.0) - 180.0), a[1] - 180.0, a[1]);
  // The other limits are measured upwards from a[0]. With a[0] = -45, h = 350 lies 35 above it and
  // becomes -10.
  if (limit == 1) a[1] = std::clamp(a[0] + hs_mod360(h - a[0]), a[0], a[2]);
  if (limit == 2) a[2] = std::clamp(a[0] + hs_mod360(h - a[0]), a[1], a[3]);
  if (limit == 3) a[3] = std::clamp(a[0] + hs_mod360(h - a[0]), a[2], a[0] + 359.0);
  return a;
}

// Uses the same sectors as hs_plain but treats the channels as linear and encodes them, so 30
// degrees has a green of 188.
ui::Color32 hue_color(double hue) {
  const double h = hs_mod360(hue) / 60.0;
  const int sector = int(std::floor(h)) % 6;
  const double f = h - std::floor(h);
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = 1; g = f; break;
    case 1: r = 1 - f; g = 1; break;
    case 2: g = 1; b = f; break;
    case 3: g = 1 - f; b = 1; break;
    case 4: r = f; b = 1; break;
    default: r = 1; b = 1 - f; break;
  }
  return ui::Color32::opaque(hs_srgb_byte(r), hs_srgb_byte(g), hs_srgb_byte(b));
}

// `params` must hold an object, as it is dereferenced unchecked. The range bar is drawn last so
// that it reflects what the controls above it changed in this frame.
Edit hue_saturation(ui::Ui& ui, json::Value& params, ui::Id id, bool gradient_tracks) {
  Edit out;
  json::Object& top = *params.if_object();
  // 1.
  std::size_t& index = ui.ctx().memory().temp_or_default<std::size_t>(id.with("hue-range"));
  if (index >= kHsKeys.size()) index = 0;
  const json::Value* stored_colorize = params.find("colorize");
  const bool colorize = stored_colorize != nullptr && stored_colorize->if_bool() != nullptr && *stored_colorize->if_bool();
  // Colorize works on Master alone. This resets the remembered choice itself, so Master is still
  // selected after Colorize is switched off.
  if (colorize) index = 0;
  // 2. The range row.
  {
    std::vector<std::pair<std::size_t, std::string>> options;
    for (std::size_t i = 0; i < kHsLabels.size(); ++i) options.emplace_back(i, std::string(i18n::t(kHsLabels[i])));
    std::size_t chosen = index;
    if (colorize) ImGui::BeginDisabled();
    (void)widgets::dropdown_with(ui, "hue-range", chosen, options, true, 120.0f);
    if (colorize) ImGui::EndDisabled();
    if (!colorize && chosen < kHsKeys.size()) index = chosen;
  }
  const std::vector<ui::Color32> spectrum = gradient_tracks ? widgets::hue_stops() : std::vector<ui::Color32>{};
  if (index > 0) {
    // 3. A hue range: its object, made at once when missing (not an edit).
    const std::string key(kHsKeys[index]);
    if (const auto it = top.find(key); it == top.end() || !it->second.is_object())
      top.insert_or_assign(key, json::Value(json::Object{}));
    // The controls edit a copy, which is put back only after a change.
    json::Value copy = top.at(key);
    Edit e = hs_slider(ui, copy, "hue", "Hue", -180.0f, 180.0f, "\u00b0", spectrum);
    const std::array<SliderSpec, 2> rows{{{"saturation", "Saturation", -100.0f, 100.0f, 0.0f, "%"},
                                          {"lightness", "Lightness", -100.0f, 100.0f, 0.0f, "%"}}};
    e |= sliders(ui, copy, rows);
    if (e.changed) top.insert_or_assign(key, std::move(copy));
    out |= e;
  } else {
    // 4. Master, its bounds by Colorize.
    out |= hs_slider(ui, params, "hue", "Hue", colorize ? 0.0f : -180.0f, colorize ? 360.0f : 180.0f, "\u00b0",
                     spectrum);
    // Read after the hue slider has run, so the tracks below match a hue changed in this frame.
    const ui::Color32 current = hue_color(read_number(params, "hue", 0.0f));
    std::vector<ui::Color32> sat_track, light_track;
    if (gradient_tracks) {
      sat_track = {ui::Color32::opaque(128, 128, 128), current};
      light_track = {ui::Color32::opaque(0, 0, 0), current, ui::Color32::opaque(255, 255, 255)};
    }
    out |= hs_slider(ui, params, "saturation", "Saturation", colorize ? 0.0f : -100.0f, 100.0f, "%", sat_track);
    out |= hs_slider(ui, params, "lightness", "Lightness", -100.0f, 100.0f, "%", light_track);
  }
  // 5. Colorize.
  bool now = colorize;
  (void)widgets::checkbox(ui, now, "Colorize");
  if (now != colorize) {
    top.insert_or_assign("colorize", json::Value(now));
    const double hue = read_number(params, "hue", 0.0f);
    // Moves the hue between the two slider ranges: -30 becomes 330 when Colorize goes on, and 330
    // becomes -30 when it goes off.
    const double converted = now ? hs_mod360(hue) : (hue > 180.0 ? hue - 360.0 : hue);
    write_number(params, "hue", converted);
    // Colorize starts with a saturation of at least 25: -40 becomes 25, while 60 stays. Switching
    // it off leaves the saturation alone.
    if (now) write_number(params, "saturation", std::max(double(read_number(params, "saturation", 25.0f)), 25.0));
    out = {true, true};
  }
  // 6, 7. The range bar.
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  out |= hs_range_bar(ui, params, index, id);
  return out;
}

}  // namespace brevanto::interface::adjust_editors

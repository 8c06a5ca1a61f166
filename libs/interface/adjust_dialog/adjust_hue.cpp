// The Hue/Saturation editor: the colour range row (Master or one of the six hue ranges),
// the Hue, Saturation and Lightness sliders of the chosen range and the Colorize switch.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "interface/adjust_dialog/adjust_editors.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/widgets/buttons.hpp"
#include "interface/widgets/dropdown.hpp"
#include "interface/widgets/slider.hpp"
#include "interface/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

// Slot 0 is Master, whose values sit at the top level of the parameters rather than in an object
// of their own, so its key is not looked up. kHsLabels must keep the same order, since one index
// picks from both tables.
constexpr std::array<std::string_view, 7> kHsKeys{"", "reds", "yellows", "greens", "cyans", "blues", "magentas"};
constexpr std::array<std::string_view, 7> kHsLabels{"Master", "Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};

// fmod keeps the sign of its argument, so a negative remainder is lifted by one turn: -30 gives
// 330, and 720 gives 0.
double hs_mod360(double x) {
  const double r = std::fmod(x, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

// Encodes linear light with the sRGB curve: a straight line near black, a power curve above it.
// Input outside 0..1 is clamped first; 0.5 comes out as 188.
std::uint8_t hs_srgb_byte(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return std::uint8_t(std::lround(e * 255.0));
}

// One slider row over `key` of `object` with the given track colours; writes whole numbers.
Edit hs_slider(ui::Ui& ui, json::Value& object, const char* key, const char* label, float min, float max,
               std::string_view unit, std::span<const ui::Color32> stops) {
  const float stored = read_number(object, key, 0.0f);
  float value = std::isnan(stored) ? 0.0f : std::clamp(stored, min, max);
  // The clamped start value is what the change test compares with. A stored 200 under a maximum of
  // 180 shows as 180, yet it is not rewritten until the user moves the slider.
  const float shown = value;
  widgets::SliderOptions options;
  options.reset_to = std::clamp(0.0f, min, max);
  options.wheel_step = 1.0f;
  ImGui::PushID(key);
  const ui::Response r = widgets::slider_row_with(ui, label, value, widgets::Range{min, max}, unit, stops, options);
  ImGui::PopID();
  if (!r.changed || value == shown) return {false, r.drag_stopped};
  write_number(object, key, std::round(double(value)));
  // The second value says the change is finished: on release of a drag, or at once when the change
  // came without one. During a drag it stays false.
  return {true, r.drag_stopped || !r.dragged};
}

}  // namespace

// Splits the wheel into six sectors of 60 degrees, mixes in linear light and then encodes. Hue 90
// gives h = 1.5, so sector 1 with f = 0.5, and the bytes are 188, 255, 0.
ui::Color32 hue_color(double hue) {
  const double h = hs_mod360(hue) / 60.0;
  // The remainder by 6 matters when a tiny negative hue is rounded up to exactly 360 by hs_mod360:
  // h is then 6 and must fall back to sector 0.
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

Edit hue_saturation(ui::Ui& ui, json::Value& params, ui::Id id, bool gradient_tracks) {
  Edit out;
  // The parameters must already be a JSON object, because the pointer is used without a test.
  json::Object& top = *params.if_object();
  // 1.
  std::size_t& index = ui.ctx().memory().temp_or_default<std::size_t>(id.with("hue-range"));
  if (index >= kHsKeys.size()) index = 0;
  const json::Value* stored_colorize = params.find("colorize");
  const bool colorize = stored_colorize != nullptr && stored_colorize->if_bool() != nullptr && *stored_colorize->if_bool();
  // Colorize works on Master alone. The index refers to the remembered choice itself, so switching
  // Colorize on also forgets the range chosen before.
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
    // An entry that exists but is not an object is replaced as well, so the lookup below finds an
    // object in either case.
    if (const auto it = top.find(key); it == top.end() || !it->second.is_object())
      top.insert_or_assign(key, json::Value(json::Object{}));
    // The sliders work on a copy, which goes back into the parameters only when one of them
    // reports a change.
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
    // Read after the hue slider has run, so both tracks below follow a hue changed in this same
    // pass.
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
    // The two modes use different hue ranges, so the same colour is kept by moving it by a turn:
    // switching on takes -90 to 270, switching off takes 270 to -90.
    const double converted = now ? hs_mod360(hue) : (hue > 180.0 ? hue - 360.0 : hue);
    write_number(params, "hue", converted);
    // Colorize starts with a saturation of at least 25: a stored 10 or a negative value is raised
    // to 25, while 60 stays.
    if (now) write_number(params, "saturation", std::max(double(read_number(params, "saturation", 25.0f)), 25.0));
    out = {true, true};
  }
  return out;
}

}  // namespace brevanto::interface::adjust_editors

/*
 * Does the arithmetic behind the tone histogram: it prepares the curves, maps a plot position to a
 * zone and a zone to its setting, and computes new setting values. The bins go through smoothed
 * for each channel, and divisor then takes the three results to give one common scale. Dragging
 * and the automation change both take their limits from the kZones table, so either way a value
 * ends within the same ±range. The settings are not written here; callers receive a value, or a
 * reference from zone_setting.
 */
#include "interface/dialogs/camera_raw/scope/tone.hpp"

#include <algorithm>
#include <cmath>

#include "algo/camera_raw/settings.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

// zone_info indexes this table by the enum's numeric value, so the rows must stay in the order of
// ToneZone. The limits are repeated as literals in zone_at and must change together with it.
constexpr ZoneInfo kZones[] = {
    {ToneZone::Blacks, "blacks", "Blacks", 0.0f, 0.1f, 100.0f},
    {ToneZone::Shadows, "shadows", "Shadows", 0.1f, 0.25f, 100.0f},
    {ToneZone::Exposure, "exposure", "Exposure", 0.25f, 0.75f, 5.0f},
    {ToneZone::Highlights, "highlights", "Highlights", 0.75f, 0.9f, 100.0f},
    {ToneZone::Whites, "whites", "Whites", 0.9f, 1.0f, 100.0f},
};

}  // namespace

const ZoneInfo& zone_info(ToneZone z) { return kZones[static_cast<std::size_t>(z)]; }

ToneZone zone_at(float t) {
  // NaN would pass through the clamp and fail each comparison below, ending in Whites; it is sent
  // to 0 and so to Blacks.
  t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
  if (t < 0.1f) return ToneZone::Blacks;
  if (t < 0.25f) return ToneZone::Shadows;
  if (t < 0.75f) return ToneZone::Exposure;
  if (t < 0.9f) return ToneZone::Highlights;
  return ToneZone::Whites;
}

float& zone_setting(camera_raw::CameraRaw& s, ToneZone z) {
  switch (z) {
    case ToneZone::Blacks: return s.blacks;
    case ToneZone::Shadows: return s.shadows;
    case ToneZone::Exposure: return s.exposure;
    case ToneZone::Highlights: return s.highlights;
    // Whites leaves the switch and shares the final return, which gives the function a reference
    // to return for a value outside the enum as well.
    case ToneZone::Whites: break;
  }
  return s.whites;
}

std::array<double, 256> smoothed(const std::array<std::uint64_t, 256>& bins) {
  std::array<double, 256> out{};
  out[0] = static_cast<double>(bins[0]);
  out[255] = static_cast<double>(bins[255]);
  static constexpr double kW[5] = {1, 4, 6, 4, 1};
  for (int i = 1; i <= 254; ++i) {
    double sum = 0;
    // Clamping keeps the end bins, which may hold tall clipping spikes, out of the inner curve.
    // For i = 1 the two left neighbours read bin 1 again, so the sum is 11 x bin 1 + 4 x bin 2 +
    // bin 3.
    for (int k = -2; k <= 2; ++k) sum += kW[k + 2] * static_cast<double>(bins[static_cast<std::size_t>(std::clamp(i + k, 1, 254))]);
    out[static_cast<std::size_t>(i)] = sum / 16.0;
  }
  return out;
}

double divisor(const std::array<std::array<double, 256>, 3>& channels) {
  double peak = 0;
  for (const auto& c : channels)
    for (int i = 1; i <= 254; ++i) peak = std::max(peak, c[static_cast<std::size_t>(i)]);
  // Reached when each inner bin is 0, as for an image of pure black and white; the end bins then
  // set the scale.
  if (!(peak > 0))
    for (const auto& c : channels)
      for (double v : c) peak = std::max(peak, v);
  return peak > 0 ? 1.1 * peak : 1.0;
}

float drag_value(ToneZone z, float start_value, float start_x, float x, float plot_width) {
  const float r = zone_info(z).range;
  // The full plot width covers the whole span of 2 r: for Exposure (r = 5) a move of 25 points on
  // a plot 100 wide adds 2.5.
  const float v = start_value + 2.0f * r * (x - start_x) / std::max(plot_width, 1.0f);
  return std::clamp(v, -r, r);
}

std::expected<ToneChange, std::string> tone_change(const json::Value& v, const camera_raw::CameraRaw& settings) {
  const json::Value* zone = nullptr;
  const json::Value* delta = nullptr;
  const json::Value* reset = nullptr;
  if (const json::Object* o = v.if_object()) {
    for (const auto& [k, m] : *o) {
      if (k == "zone")
        zone = &m;
      else if (k == "delta")
        delta = &m;
      else if (k == "reset")
        reset = &m;
      else
        return std::unexpected("unknown field `" + k + "`, expected one of `zone`, `delta`, `reset`");
    }
  } else if (const json::Array* a = v.if_array()) {
    if (a->size() > 3) return std::unexpected("invalid length " + std::to_string(a->size()) + ", expected struct Change with 3 elements");
    if (!a->empty()) zone = &(*a)[0];
    if (a->size() > 1) delta = &(*a)[1];
    if (a->size() > 2) reset = &(*a)[2];
  } else {
    return std::unexpected(std::string("invalid type, expected struct Change"));
  }
  if (zone == nullptr) return std::unexpected(std::string("missing field `zone`"));
  const std::string* name = zone->if_string();
  if (name == nullptr) return std::unexpected(std::string("invalid type, expected a tone zone"));
  const ZoneInfo* info = nullptr;
  for (const ZoneInfo& z : kZones)
    if (z.name == *name) info = &z;
  if (info == nullptr)
    return std::unexpected("unknown variant `" + *name + "`, expected one of `blacks`, `shadows`, `exposure`, `highlights`, `whites`");
  std::optional<float> d;
  // An explicit null counts as an absent field, here and for reset below.
  if (delta != nullptr && delta->if_number() == nullptr && !(*delta == json::Value(nullptr)))
    return std::unexpected(std::string("invalid type, expected f32"));
  if (delta != nullptr && delta->if_number() != nullptr) d = static_cast<float>(delta->if_number()->as_f64());
  bool r = false;
  if (reset != nullptr && reset->if_bool() == nullptr && !(*reset == json::Value(nullptr)))
    return std::unexpected(std::string("invalid type, expected a boolean"));
  if (reset != nullptr && reset->if_bool() != nullptr) r = *reset->if_bool();
  // A delta that is present must be finite even when reset is true; without one, reset must be
  // true.
  if (d ? !std::isfinite(*d) : !r) return std::unexpected(std::string("tone requires finite delta or reset=true"));
  // zone_setting needs a mutable object, so the current value is read from a copy. Reset wins over
  // a delta given with it, and Exposure at 4.5 with delta 1 ends at 5.
  camera_raw::CameraRaw copy = settings;
  const float target = r ? 0.0f : zone_setting(copy, info->zone) + *d;
  return ToneChange{info->zone, std::clamp(target, -info->range, info->range)};
}

}  // namespace brevanto::interface::camera_raw_ui

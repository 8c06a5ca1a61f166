// The tone histogram's arithmetic: the smoothing and scale of its curves, the five tone
// zones across its width with the setting each moves, a drag's value, and the automation
// "tone" change. Nothing here draws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"

namespace brevanto::camera_raw {
struct CameraRaw;
}

namespace brevanto::interface::camera_raw_ui {

struct ZoneInfo {
  ToneZone zone;
  std::string_view name;   // the JSON name
  std::string_view label;  // translated under "cameraRaw"
  float from, to;          // the part of the plot width
  float range;             // drag range r and the clamp ±r
};
const ZoneInfo& zone_info(ToneZone z);
// The zone at t (0..1 of the plot width; clamped): below 0.1 Blacks, 0.25 Shadows, 0.75
// Exposure, 0.9 Highlights, else Whites.
ToneZone zone_at(float t);
// The setting a zone moves.
float& zone_setting(camera_raw::CameraRaw& s, ToneZone z);

// Bins 1..254 smoothed by (1, 4, 6, 4, 1) / 16 with neighbours clamped into 1..254; the end
// bins keep their counts.
std::array<double, 256> smoothed(const std::array<std::uint64_t, 256>& bins);
// 1.1 x the largest inner smoothed value of the three channels (over all bins when the inner
// ones are all 0), or 1 for an empty histogram.
double divisor(const std::array<std::array<double, 256>, 3>& channels);

// The value of a drag that began at `start_x` with the setting at `start_value`: start +
// 2 r (x - start_x) / max(width, 1), clamped to ±r.
float drag_value(ToneZone z, float start_value, float start_x, float x, float plot_width);

// The automation change {"zone", "delta"?, "reset"?} (or [zone, delta, reset]): the zone and
// its new value (clamped), or the refusal.
struct ToneChange {
  ToneZone zone;
  float value;
};
std::expected<ToneChange, std::string> tone_change(const json::Value& v, const camera_raw::CameraRaw& settings);

}  // namespace brevanto::interface::camera_raw_ui

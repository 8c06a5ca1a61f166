// The adjustment panels' controls as data: seven sections in a fixed order, and for each
// slider its English label, the settings member it edits (by its JSON key), its range and
// its track colours. The drawing (panels.cpp) walks these tables; the state report and the
// tests read them too.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "ui/geometry.hpp"

namespace brevanto::camera_raw {
struct CameraRaw;
}

namespace brevanto::interface::camera_raw_ui {

enum class Section : std::uint8_t { Light, Color, Effects, Curve, ColorMixer, ColorGrading, Detail };

struct SectionInfo {
  Section section;
  std::string_view label;
  bool starts_open;
};
std::span<const SectionInfo> sections();

// The tone zones of the histogram and of the Light section's tone rows.
enum class ToneZone : std::uint8_t { Blacks, Shadows, Exposure, Highlights, Whites };

enum class Stops : std::uint8_t { None, Temperature, Tint, Hue };

// One control of a section, in drawing order. A heading row has no member.
struct PanelRow {
  Section section;
  std::string_view label;
  std::string_view key;  // the settings member's JSON key; empty for a heading
  float min = 0, max = 0;
  Stops stops = Stops::None;
  float& (*member)(camera_raw::CameraRaw&) = nullptr;
  bool tone = false;  // a Light tone row (Alt-drag shows its clipping)
  ToneZone zone = ToneZone::Exposure;
};

// The slider rows and headings of Light, Color, Effects, the parametric rows of Curve,
// Color Grading's Blending and Balance, and Detail (the vignette style dropdown sits after
// the "Vignetting" heading, the curve box before "Highlights" of Curve).
std::span<const PanelRow> panel_rows();

// The Color Mixer's bands: label, hue angle and the band colour (the angle at full
// saturation and value, each channel times 220).
struct Band {
  std::string_view label;
  float hue;
  ui::Color32 colour;
};
std::span<const Band> bands();
// The hexagonal hue-to-RGB rule at full saturation and value, times 220, truncated.
ui::Color32 band_colour(float hue_degrees);

// The colour-grading wheels: heading and member.
struct WheelRow {
  std::string_view label;
  std::string_view key;
};
std::span<const WheelRow> wheels();

// The track colours of a stops kind (opaque); empty for None and for Hue, which is
// widgets::hue_stops.
std::span<const ui::Color32> stops_of(Stops s);

// The vignette styles offered: stored value and label.
struct Style {
  std::string_view value, label;
};
std::span<const Style> vignette_styles();

}  // namespace brevanto::interface::camera_raw_ui

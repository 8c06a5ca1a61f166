/*
 * Holds the constant tables behind the raw development panels and hands them out as read-only
 * spans: sections, slider rows, grading wheels, vignette styles, hue bands and gradient stops. A
 * slider row pairs its range with an accessor into a settings record, so code walking the rows can
 * read or write a value without naming the member. Rows belong to a section through their Section
 * value. The arrays have static storage, so a returned span stays valid while the program runs,
 * and no order of calls is needed.
 */
#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"

#include <algorithm>
#include <cmath>

#include "algo/camera_raw/settings.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

using camera_raw::CameraRaw;
// The unary plus turns the captureless lambda into a plain function pointer that a table can hold.
// It returns a reference, so one accessor serves reading and writing, but it needs a record that
// is not const.
#define MEMBER(m) +[](CameraRaw& r) -> float& { return r.m; }

// Color Mixer has no entry in kPanelRows, so code must cope with a section that yields no slider
// rows.
constexpr SectionInfo kSections[] = {
    {Section::Light, "Light", true},          {Section::Color, "Color", false},
    {Section::Effects, "Effects", false},     {Section::Curve, "Curve", false},
    {Section::ColorMixer, "Color Mixer", false}, {Section::ColorGrading, "Color Grading", false},
    {Section::Detail, "Detail", false},
};

// A row with an empty key is a subheading for the rows after it, so order within a section
// matters. Its range and accessor are left at their defaults: test the key before using them.
// Labels repeat ("Amount" appears under Vignetting, Grain and Sharpening), so identify a row by
// its key, which is unique here. Radius starts at 0.5, so zero is not a valid value for every
// slider.
const PanelRow kPanelRows[] = {
    {Section::Light, "Exposure", "exposure", -5, 5, Stops::None, MEMBER(exposure), true, ToneZone::Exposure},
    {Section::Light, "Contrast", "contrast", -100, 100, Stops::None, MEMBER(contrast)},
    {Section::Light, "Highlights", "highlights", -100, 100, Stops::None, MEMBER(highlights), true, ToneZone::Highlights},
    {Section::Light, "Shadows", "shadows", -100, 100, Stops::None, MEMBER(shadows), true, ToneZone::Shadows},
    {Section::Light, "Whites", "whites", -100, 100, Stops::None, MEMBER(whites), true, ToneZone::Whites},
    {Section::Light, "Blacks", "blacks", -100, 100, Stops::None, MEMBER(blacks), true, ToneZone::Blacks},
    {Section::Color, "White Balance: As Shot", ""},
    {Section::Color, "Temperature", "temperature", -100, 100, Stops::Temperature, MEMBER(temperature)},
    {Section::Color, "Tint", "tint", -100, 100, Stops::Tint, MEMBER(tint)},
    {Section::Color, "Vibrance", "vibrance", -100, 100, Stops::None, MEMBER(vibrance)},
    {Section::Color, "Saturation", "saturation", -100, 100, Stops::None, MEMBER(saturation)},
    {Section::Effects, "Texture", "texture", -100, 100, Stops::None, MEMBER(texture)},
    {Section::Effects, "Clarity", "clarity", -100, 100, Stops::None, MEMBER(clarity)},
    {Section::Effects, "Dehaze", "dehaze", -100, 100, Stops::None, MEMBER(dehaze)},
    {Section::Effects, "Vignetting", ""},
    {Section::Effects, "Amount", "vignetteAmount", -100, 100, Stops::None, MEMBER(vignette_amount)},
    {Section::Effects, "Midpoint", "vignetteMidpoint", 0, 100, Stops::None, MEMBER(vignette_midpoint)},
    {Section::Effects, "Roundness", "vignetteRoundness", -100, 100, Stops::None, MEMBER(vignette_roundness)},
    {Section::Effects, "Feather", "vignetteFeather", 0, 100, Stops::None, MEMBER(vignette_feather)},
    {Section::Effects, "Highlights", "vignetteHighlights", 0, 100, Stops::None, MEMBER(vignette_highlights)},
    {Section::Effects, "Grain", ""},
    {Section::Effects, "Amount", "grainAmount", 0, 100, Stops::None, MEMBER(grain_amount)},
    {Section::Effects, "Size", "grainSize", 0, 100, Stops::None, MEMBER(grain_size)},
    {Section::Effects, "Roughness", "grainRoughness", 0, 100, Stops::None, MEMBER(grain_roughness)},
    {Section::Curve, "Highlights", "curveHighlights", -100, 100, Stops::None, MEMBER(curve_highlights)},
    {Section::Curve, "Lights", "curveLights", -100, 100, Stops::None, MEMBER(curve_lights)},
    {Section::Curve, "Darks", "curveDarks", -100, 100, Stops::None, MEMBER(curve_darks)},
    {Section::Curve, "Shadows", "curveShadows", -100, 100, Stops::None, MEMBER(curve_shadows)},
    {Section::ColorGrading, "Blending", "gradeBlending", 0, 100, Stops::None, MEMBER(grade_blending)},
    {Section::ColorGrading, "Balance", "gradeBalance", -100, 100, Stops::None, MEMBER(grade_balance)},
    {Section::Detail, "Sharpening", ""},
    {Section::Detail, "Amount", "sharpenAmount", 0, 150, Stops::None, MEMBER(sharpen_amount)},
    {Section::Detail, "Radius", "sharpenRadius", 0.5f, 3, Stops::None, MEMBER(sharpen_radius)},
    {Section::Detail, "Detail", "sharpenDetail", 0, 100, Stops::None, MEMBER(sharpen_detail)},
    {Section::Detail, "Masking", "sharpenMasking", 0, 100, Stops::None, MEMBER(sharpen_masking)},
    {Section::Detail, "Noise Reduction", ""},
    {Section::Detail, "Luminance", "noiseLuminance", 0, 100, Stops::None, MEMBER(noise_luminance)},
    {Section::Detail, "Luminance Detail", "noiseLuminanceDetail", 0, 100, Stops::None, MEMBER(noise_luminance_detail)},
    {Section::Detail, "Color", "noiseColor", 0, 100, Stops::None, MEMBER(noise_color)},
    {Section::Detail, "Color Detail", "noiseColorDetail", 0, 100, Stops::None, MEMBER(noise_color_detail)},
};
#undef MEMBER

// Wheels carry no accessor, unlike slider rows; the second string is the only link to the setting.
constexpr WheelRow kWheels[] = {
    {"Shadows", "gradeShadows"}, {"Midtones", "gradeMidtones"}, {"Highlights", "gradeHighlights"}, {"Global", "gradeGlobal"}};

// The identifier comes first and the label second, the reverse of the row and wheel tables.
constexpr Style kStyles[] = {{"highlightPriority", "Highlight Priority"},
                             {"colorPriority", "Color Priority"},
                             {"paintOverlay", "Paint Overlay"}};

constexpr ui::Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return ui::Color32{r, g, b, 255}; }

}  // namespace

std::span<const SectionInfo> sections() { return kSections; }
std::span<const PanelRow> panel_rows() { return kPanelRows; }
std::span<const WheelRow> wheels() { return kWheels; }
std::span<const Style> vignette_styles() { return kStyles; }

// Converts a hue to a fully saturated colour whose strongest channel is 220. Hue 30 gives h = 0.5,
// sector 0 and f = 0.5, hence 220, 110, 0. The hue must be finite, because a NaN cannot be
// converted to the integer sector.
ui::Color32 band_colour(float hue_degrees) {
  // fmod keeps the sign of its argument, so 360 is added and the remainder taken again: -30
  // becomes 330 and h = 5.5.
  const float h = std::fmod(std::fmod(hue_degrees, 360.0f) + 360.0f, 360.0f) / 60.0f;
  const int sector = std::min(static_cast<int>(std::floor(h)), 5);
  const float f = h - static_cast<float>(sector);
  float rgb[3];
  // In each sector one channel is full, one is zero and one ramps with f; neighbouring sectors
  // agree at their shared edge, so the colour has no jumps.
  switch (sector) {
    case 0: rgb[0] = 1, rgb[1] = f, rgb[2] = 0; break;
    case 1: rgb[0] = 1 - f, rgb[1] = 1, rgb[2] = 0; break;
    case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = f; break;
    case 3: rgb[0] = 0, rgb[1] = 1 - f, rgb[2] = 1; break;
    case 4: rgb[0] = f, rgb[1] = 0, rgb[2] = 1; break;
    default: rgb[0] = 1, rgb[1] = 0, rgb[2] = 1 - f; break;
  }
  const auto c = [](float v) { return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(v * 220.0f))); };
  return opaque(c(rgb[0]), c(rgb[1]), c(rgb[2]));
}

std::span<const Band> bands() {
  // Built on the first call, since band_colour is not constexpr. Spacing is uneven (30 degrees
  // from Red to Yellow, then 60 up to Blue), so a hue cannot be derived from the index. Each hue
  // is written twice and both must change together.
  static const Band kBands[] = {
      {"Red", 0, band_colour(0)},      {"Orange", 30, band_colour(30)}, {"Yellow", 60, band_colour(60)},
      {"Green", 120, band_colour(120)}, {"Aqua", 180, band_colour(180)}, {"Blue", 240, band_colour(240)},
      {"Purple", 270, band_colour(270)}, {"Magenta", 300, band_colour(300)},
  };
  return kBands;
}

std::span<const ui::Color32> stops_of(Stops s) {
  // Static because the span does not own its colours. Grey is the middle of three stops, as zero
  // is the middle of the -100 to 100 range of both rows.
  static const ui::Color32 kTemperature[] = {opaque(70, 120, 230), opaque(200, 200, 200), opaque(235, 200, 60)};
  static const ui::Color32 kTint[] = {opaque(70, 190, 80), opaque(200, 200, 200), opaque(210, 80, 200)};
  switch (s) {
    case Stops::Temperature: return kTemperature;
    case Stops::Tint: return kTint;
    // With no default label, a compiler can warn when a new Stops value is not handled here.
    case Stops::Hue:  // widgets::hue_stops
    case Stops::None: break;
  }
  // Hue and None both end here, so callers must accept an empty span.
  return {};
}

}  // namespace brevanto::interface::camera_raw_ui

// The tone and colour routines of Image › Adjustments that change pixels directly:
// Shadows/Highlights, HDR Toning, Match Color (with the Lab statistics it maps between) and
// Replace Color.
//
// Every routine works in place on interleaved RGBA pixels of 32-bit floats, rows from the
// top, nominally 0..1 and gamma-encoded as the document stores them. Only pixels whose
// alpha is above 0 change, and alpha is never written. Slider values come in their
// interface units (percent, degrees) and are divided inside. Luma is
// 0.299 R + 0.587 G + 0.114 B in single precision on the stored values. The per-pixel passes
// run on the parallel driver, each work item writing only its own pixels; sums and
// histograms run on the calling thread in pixel order, so results never depend on
// scheduling. Nothing reports a failure; the caller passes exactly width x height pixels
// where a size is asked for, and pays for the working planes (one or two floats a pixel),
// which the plane_bytes helpers state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brevanto::tone {

struct ShadowsHighlights {
  float shadow_amount = 35;     // 0..100
  float shadow_tone = 50;       // 0..100, the blurred luma (percent of white) where the shadow weight ends
  float shadow_radius = 30;     // 0..2500 pixels; the blur's sigma is half of it
  float highlight_amount = 0;   // 0..100
  float highlight_tone = 50;    // 0..100
  float highlight_radius = 30;  // 0..2500 pixels
  float color = 20;             // -100..100, saturation change in proportion to the tone change
  float midtone = 0;            // -100..100, midtone contrast
  float black_clip = 0.01f;     // 0..50, percent of visible pixels sent to black by the stretch
  float white_clip = 0.01f;     // 0..50, percent sent to white
  bool operator==(const ShadowsHighlights&) const = default;
};

struct HdrToning {
  std::vector<std::pair<float, float>> curve;  // (input, output) on 0..1, any order
  float radius = 30;       // 1..500 pixels, the base layer's neighbourhood (sigma = radius / 2)
  float strength = 0.5f;   // 0.1..4, the base keeps 1 / (1 + strength) of its spread
  float gamma = 1;         // 0.1..2
  float exposure = 0;      // stops
  float detail = 30;       // -100..300 percent
  float shadow = 0;        // -100..100
  float highlight = 0;     // -100..100
  float vibrance = 0;      // -100..100
  float saturation = 20;   // -100..100
  bool operator==(const HdrToning&) const = default;
};

struct LabStats {
  float mean_l = 0, mean_a = 0, mean_b = 0;
  float sd_l = 0, sd_a = 0, sd_b = 0;
  bool operator==(const LabStats&) const = default;
};

struct MatchColorOptions {
  float luminance = 100;  // 1..200 percent, factor on the mapped L*
  float intensity = 100;  // 1..200 percent, factor on the mapped a* and b*
  float fade = 0;         // 0..100 percent of the input mixed back
  bool neutralize = false;
  bool operator==(const MatchColorOptions&) const = default;
};

// The working planes the routines allocate, in bytes, for `pixels` pixels: two floats a
// pixel for Shadows/Highlights and HDR Toning, none for the others. False when the size
// overflows.
bool plane_bytes(std::uint64_t pixels, std::uint64_t& bytes);

// Lightens shadows and darkens highlights by weights taken from the blurred luma around each
// pixel, with midtone contrast, colour correction where the tones changed, and a final clip
// stretch of the visible pixels' luma histogram (when either clip is above 0).
void shadows_highlights(std::span<float> pixels, std::uint32_t width, std::uint32_t height,
                        const ShadowsHighlights& s);

// Local tone mapping: the log-luma plane split into a blurred base, compressed about the
// visible pixels' mean, and the detail, amplified; each pixel rebuilt from the new luma with
// exposure, gamma, shadow and highlight terms, the point curve, saturation and vibrance.
void hdr_toning(std::span<float> pixels, std::uint32_t width, std::uint32_t height, const HdrToning& s);

// The weighted L*a*b* (D50) means and population deviations of the pixels, each weighed by
// its alpha times its mask value (pixels past the mask's end weigh 0); none when the total
// weight is not above 0.
std::optional<LabStats> lab_stats(std::span<const float> pixels,
                                  std::optional<std::span<const float>> mask = std::nullopt);

// Moves each visible pixel's L*a*b* from the target's statistics onto the source's (the
// target's own without a source), scaled by the luminance and intensity factors, with the
// source's colour cast dropped when neutralising, then fades back towards the input.
void match_color(std::span<float> pixels, const LabStats& target, const LabStats* source,
                 const MatchColorOptions& options);

// Shifts hue (degrees), saturation and lightness (percent) of the pixels near `color`
// (weight 1 - the largest channel difference in 0..255 units / (fuzziness + 1)) and blends
// the shifted colour in by that weight.
void replace_color(std::span<float> pixels, const std::array<float, 3>& color, float fuzziness, float hue,
                   float saturation, float lightness);

}  // namespace brevanto::tone

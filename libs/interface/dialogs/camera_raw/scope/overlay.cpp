/*
 * Decides what the clipping overlay shows and turns pixels into its colours, and keeps the list of
 * colour samplers with their readout text. overlay_mode picks the frame's mode, and clip_image
 * then runs clip_colour on each pixel under a ClipStyle. The sampler functions share one mapping,
 * sampler_screen, from image fractions to screen points, so distances are measured on screen at
 * whatever size the image is drawn. The functions keep no state between calls; the caller owns the
 * sampler list that sampler_click edits.
 */
#include "interface/dialogs/camera_raw/scope/overlay.hpp"

#include <cmath>
#include <cstdio>

namespace brevanto::interface::camera_raw_ui {

std::optional<ClipMode> overlay_mode(std::optional<ToneZone> drag_zone, std::optional<ToneZone> slider_zone, bool alt,
                                     bool primary_down, bool shadows, bool highlights) {
  // A zone dragged on the plot wins over one dragged by its slider. With neither, or without Alt
  // or the button, the choice falls through to the warnings.
  const std::optional<ToneZone> z = drag_zone ? drag_zone : slider_zone;
  if (z && alt && primary_down)
    return *z == ToneZone::Blacks || *z == ToneZone::Shadows ? ClipMode::ShadowView : ClipMode::HighlightView;
  if (shadows || highlights) return ClipMode::Warnings;
  return std::nullopt;
}

std::array<std::uint8_t, 4> clip_colour(const Rgba& p, const ClipStyle& style) {
  // Alpha is tested too, and before the comparisons below, where a NaN channel would count as
  // neither low nor high.
  for (float v : p)
    if (!std::isfinite(v)) return {0, 0, 0, 0};
  if (!(p[3] > 0.0f)) return {0, 0, 0, 0};
  bool low[3], high[3];
  bool any_low = false, any_high = false;
  for (int c = 0; c < 3; ++c) {
    low[c] = p[std::size_t(c)] <= 0.0f;
    high[c] = p[std::size_t(c)] >= 1.0f;
    any_low = any_low || low[c];
    any_high = any_high || high[c];
  }
  const std::uint8_t I = style.intensity;
  switch (style.mode) {
    case ClipMode::Warnings:
      // Highlights are tested first, so with both warnings on, (1.2, 0.0, 0.5) is red although its
      // green is clipped to black.
      if (style.highlights && any_high) return {I, 0, 0, 255};
      if (style.shadows && any_low) return {0, 0, I, 255};
      return {0, 0, 0, 0};
    case ClipMode::ShadowView:
      return {low[0] ? std::uint8_t(0) : I, low[1] ? std::uint8_t(0) : I, low[2] ? std::uint8_t(0) : I, 255};
    case ClipMode::HighlightView:
      // At intensity 225, (1.0, 0.4, 1.3) gives (225, 0, 225), while (0.9, 0.4, 0.2) has no
      // clipped channel and shows the backdrop.
      if (!any_high) return {style.backdrop[0], style.backdrop[1], style.backdrop[2], 255};
      return {high[0] ? I : std::uint8_t(0), high[1] ? I : std::uint8_t(0), high[2] ? I : std::uint8_t(0), 255};
  }
  return {0, 0, 0, 0};
}

std::vector<std::uint8_t> clip_image(std::span<const Rgba> pixels, const ClipStyle& style) {
  std::vector<std::uint8_t> out(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto c = clip_colour(pixels[i], style);
    for (std::size_t k = 0; k < 4; ++k) out[i * 4 + k] = c[k];
  }
  return out;
}

namespace {

double entry(const json::Array* values, std::size_t i) {
  // A missing list, a short list or an entry that is not a number reads as 0, so the readout keeps
  // its three columns.
  if (values == nullptr || i >= values->size()) return 0.0;
  const json::Number* n = (*values)[i].if_number();
  return n ? n->as_f64() : 0.0;
}

// The value to `decimals` places, the nearest with ties to the even last digit (the
// printing of a value already at a tie would round by its binary form instead).
std::string fixed(double v, int decimals) {
  // Handles 0 or 1 decimals; a larger count would still be rounded to tenths.
  const double scale = decimals == 0 ? 1.0 : 10.0;
  // With 0 decimals 2.5 becomes 2 and 3.5 becomes 4; with 1 decimal 0.25 is scaled to 2.5, rounded
  // to 2 and printed as 0.2.
  double r = std::nearbyint(v * scale) / scale;  // the default rounding mode: ties to even
  if (r == 0.0) r = 0.0;                         // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  return buf;
}

}  // namespace

std::string readout_text(const std::optional<json::Value>& readout) {
  if (!readout) return "\u2014";
  const json::Value* space = readout->find("space");
  const json::Value* values = readout->find("values");
  const json::Array* a = values ? values->if_array() : nullptr;
  const bool lab = space && space->if_string() && *space->if_string() == "lab";
  const char* letters[] = {lab ? "L" : "R", lab ? "a" : "G", lab ? "b" : "B"};
  std::string out;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) out += "  ";
    out += letters[i];
    out += ' ';
    out += fixed(entry(a, i), lab ? 1 : 0);
  }
  return out;
}

ui::Vec2 sampler_screen(ui::Rect image, std::array<float, 2> uv) {
  return {image.min.x + image.width() * uv[0], image.min.y + image.height() * uv[1]};
}

std::optional<std::size_t> sampler_near(std::span<const std::array<float, 2>> samplers, ui::Rect image, ui::Vec2 at,
                                        float radius) {
  for (std::size_t i = 0; i < samplers.size(); ++i) {
    const ui::Vec2 p = sampler_screen(image, samplers[i]);
    const float dx = p.x - at.x, dy = p.y - at.y;
    if (std::sqrt(dx * dx + dy * dy) < radius) return i;
  }
  return std::nullopt;
}

bool sampler_click(std::vector<std::array<float, 2>>& samplers, ui::Rect image, std::array<float, 2> hover, bool alt) {
  // The hover point goes back to screen points so that the click radius does not grow or shrink
  // with the zoom.
  const std::optional<std::size_t> near = sampler_near(samplers, image, sampler_screen(image, hover), kClickRadius);
  if (alt) {
    if (!near) return false;
    samplers.erase(samplers.begin() + static_cast<std::ptrdiff_t>(*near));
    return true;
  }
  if (near || samplers.size() >= kMaxSamplers) return false;
  samplers.push_back(hover);
  return true;
}

}  // namespace brevanto::interface::camera_raw_ui

// What the preview paints over the image besides the picture itself: the clipping overlay
// (warnings for clipped shadows and highlights, and the full clipping views shown while a
// tone zone is dragged with Alt), the colour samplers placed, moved and removed with the
// sampler tool, and the text of their readouts. Nothing here draws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"
#include "interface/dialogs/camera_raw/proxy.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface::camera_raw_ui {

// How the overlay colours pixels.
enum class ClipMode : std::uint8_t {
  Warnings,       // highlight warning red, else shadow warning blue, else transparent
  ShadowView,     // channels above 0 at full intensity, channels at or below 0 black
  HighlightView,  // channels at or above 1 at full intensity on the scope backdrop
};

// What an overlay was built from; a different key rebuilds it.
struct OverlayKey {
  std::uint64_t revision = 0;
  ClipMode mode = ClipMode::Warnings;
  bool shadows = false, highlights = false;  // compared in Warnings mode only
  bool before = false;
  std::uint8_t theme = 0;
  bool same(const OverlayKey& o) const {
    return revision == o.revision && mode == o.mode && before == o.before && theme == o.theme &&
           (mode != ClipMode::Warnings || (shadows == o.shadows && highlights == o.highlights));
  }
};

// The frame's overlay mode: a clipping view while a tone zone (the dragged one, else the
// Alt-dragged slider's) is held with Alt and the primary button down (Blacks and Shadows
// show the shadow side, the others the highlight side); else the warnings when either is
// on; else none.
std::optional<ClipMode> overlay_mode(std::optional<ToneZone> drag_zone, std::optional<ToneZone> slider_zone, bool alt,
                                     bool primary_down, bool shadows, bool highlights);

struct ClipStyle {
  ClipMode mode = ClipMode::Warnings;
  bool shadows = false, highlights = false;
  std::uint8_t intensity = 225;
  std::array<std::uint8_t, 3> backdrop{14, 14, 15};
};

// One pixel's overlay colour, premultiplied RGBA8: transparent for alpha at or below 0 or
// a value that is not finite.
std::array<std::uint8_t, 4> clip_colour(const Rgba& p, const ClipStyle& style);
// The overlay image of a row-major pixel list.
std::vector<std::uint8_t> clip_image(std::span<const Rgba> pixels, const ClipStyle& style);

// The readout line of a sampler: "—" without a readout; "L 53.2  a 80.1  b 67.2" for a Lab
// readout; "R 255  G 0  B 12" otherwise (nearest value, ties to even).
std::string readout_text(const std::optional<json::Value>& readout);

// The samplers: at most nine points of the image as fractions of its size.
inline constexpr std::size_t kMaxSamplers = 9;
inline constexpr float kClickRadius = 12.0f;  // points from a sampler that a click finds it
inline constexpr float kDragRadius = 16.0f;   // points from a sampler that a press grabs it

// The screen position of an image point on the image rectangle.
ui::Vec2 sampler_screen(ui::Rect image, std::array<float, 2> uv);
// The first sampler, in list order, less than `radius` points from `at` on screen.
std::optional<std::size_t> sampler_near(std::span<const std::array<float, 2>> samplers, ui::Rect image, ui::Vec2 at,
                                        float radius);
// A click at the image point `hover`: with Alt the first sampler within 12 points is
// removed; without, the point is added when no sampler is that near and fewer than nine
// exist. Whether the list changed.
bool sampler_click(std::vector<std::array<float, 2>>& samplers, ui::Rect image, std::array<float, 2> hover, bool alt);

}  // namespace brevanto::interface::camera_raw_ui

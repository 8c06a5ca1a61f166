// The raw development dialog's preview view: fitted, or at an explicit zoom around a view
// centre, and the selected preview tool. The geometry always describes the full-resolution
// source, whatever resolution the texture on screen has. Positions and sizes are interface
// points; the source size in points is the source's pixel size divided by the display's
// pixels per point, so zoom 1 shows one source pixel per device pixel.
#pragma once

#include <array>
#include <optional>

#include "base/json.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface::camera_raw_ui {

inline constexpr float kMinZoom = 0.0001f, kMaxZoom = 16.0f;
// The smallest source side in points, and the spread below which no division happens.
inline constexpr float kTiny = 1.1920929e-7f;

struct CameraRawPreviewState {
  // Displayed points per source point; none: fit. A stored value that is not a positive
  // finite number also acts as fit.
  std::optional<float> zoom;
  // The image point at the centre of the preview area, fractions of the image size.
  std::array<float, 2> center{0.5f, 0.5f};
  // The Hand tool is the selected preview tool (false: the Zoom tool).
  bool hand = false;

  bool operator==(const CameraRawPreviewState&) const = default;

  // The zoom in effect: the explicit zoom clamped to 0.0001..16, else the fit zoom
  // min(max(w, 1) / sw, max(h, 1) / sh, 16) of the area against the source size (each side
  // raised to at least 2^-23). Fit leaves no margin and has no lower bound.
  float effective_zoom(ui::Rect area, ui::Vec2 source) const;
  // Clamps the centre (a non-finite coordinate becomes 0.5; otherwise it is kept where the
  // view stays inside the image, and 0.5 on an axis where the image fits the area), stores
  // it and gives the on-screen rectangle of the whole image.
  ui::Rect image_rect(ui::Rect area, ui::Vec2 source);
  // An explicit zoom (clamped to 0.0001..16) that keeps the image point under `at` in
  // place, then the centre clamped. A non-finite zoom or point changes nothing.
  void zoom_at(ui::Rect area, float zoom, ui::Vec2 at, ui::Vec2 source);
  // Fit: no explicit zoom, centre (0.5, 0.5).
  void fit();

  // {"center": [u, v], "hand": bool, "zoom": number or null}.
  json::Value describe() const;
};

// The preview's zoom and tool keys, tested in this order on one press: Ctrl+Alt+0 (100 %
// at the area's centre), Ctrl+0 (fit), Ctrl+Plus or Ctrl+Equals (zoom in by 1.25),
// Ctrl+Minus (zoom out by 1.25), H (Hand), Z (Zoom). Cmd reads as Ctrl; extra Shift or
// Alt do not prevent a match, but a key without Ctrl does not match a press with it.
enum class PreviewKey { None, Actual, Fit, ZoomIn, ZoomOut, Hand, Zoom };
struct KeyPress {
  char key = 0;  // '0', '+', '=', '-', 'H', 'Z' (other keys match nothing)
  bool ctrl = false, alt = false, shift = false;
};
PreviewKey preview_key(KeyPress press);

}  // namespace brevanto::interface::camera_raw_ui

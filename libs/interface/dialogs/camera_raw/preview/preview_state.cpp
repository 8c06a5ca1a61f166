/*
 * Works out where the preview image lies on screen and turns key presses into view commands. The
 * zoom in effect comes from the stored zoom or from fitting, and the image rectangle follows from
 * that zoom and the centre. Asking for the rectangle also clamps and stores the centre, so it
 * changes the state.
 */
#include "interface/dialogs/camera_raw/preview/preview_state.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::interface::camera_raw_ui {

namespace {

// fmax passes over a NaN operand, so a zero, negative or NaN side becomes kTiny before it is used
// as a divisor.
ui::Vec2 raised(ui::Vec2 s) { return {std::fmax(s.x, kTiny), std::fmax(s.y, kTiny)}; }

bool explicit_zoom(const std::optional<float>& z) { return z && std::isfinite(*z) && *z > 0.0f; }

}  // namespace

float CameraRawPreviewState::effective_zoom(ui::Rect area, ui::Vec2 source) const {
  if (explicit_zoom(zoom)) return std::clamp(*zoom, kMinZoom, kMaxZoom);
  const ui::Vec2 s = raised(source);
  const float w = std::fmax(area.width(), 1.0f), h = std::fmax(area.height(), 1.0f);
  return std::fmin(std::fmin(w / s.x, h / s.y), kMaxZoom);
}

ui::Rect CameraRawPreviewState::image_rect(ui::Rect area, ui::Vec2 source) {
  const ui::Vec2 s = raised(source);
  const float z = effective_zoom(area, source);
  const ui::Vec2 d{s.x * z, s.y * z};
  const float extent[2] = {area.width(), area.height()};
  const float shown[2] = {d.x, d.y};
  for (int axis = 0; axis < 2; ++axis) {
    // Half of the visible fraction. An area of 500 over an image shown at 1000 gives 0.25, so the
    // centre stays within 0.25 to 0.75; a smaller image gives 0.5, where both limits meet.
    const float half = std::fmin(0.5f * std::fmax(extent[axis], 1.0f) / std::fmax(shown[axis], 1.0f), 0.5f);
    float& c = center[axis];
    c = std::isfinite(c) ? std::clamp(c, half, 1.0f - half) : 0.5f;
  }
  const ui::Vec2 mid = area.center();
  const ui::Vec2 min{mid.x - d.x * center[0], mid.y - d.y * center[1]};
  return ui::Rect{min, ui::Vec2{min.x + d.x, min.y + d.y}};
}

void CameraRawPreviewState::zoom_at(ui::Rect area, float z, ui::Vec2 at, ui::Vec2 source) {
  if (!std::isfinite(z) || !std::isfinite(at.x) || !std::isfinite(at.y)) return;
  const ui::Rect r = image_rect(area, source);
  zoom = std::clamp(z, kMinZoom, kMaxZoom);
  const ui::Vec2 s = raised(source);
  const float u = (at.x - r.min.x) / (r.max.x - r.min.x), v = (at.y - r.min.y) / (r.max.y - r.min.y);
  const ui::Vec2 mid = area.center();
  // Solves the placement for the centre: the image fraction found under `at` with the old zoom
  // must land there again with the new one.
  center = {u - (at.x - mid.x) / (s.x * *zoom), v - (at.y - mid.y) / (s.y * *zoom)};
  (void)image_rect(area, source);
}

void CameraRawPreviewState::fit() {
  zoom.reset();
  center = {0.5f, 0.5f};
}

json::Value CameraRawPreviewState::describe() const {
  json::Object o;
  json::Array c;
  c.emplace_back(static_cast<double>(center[0]));
  c.emplace_back(static_cast<double>(center[1]));
  o.emplace("center", json::Value(std::move(c)));
  o.emplace("hand", json::Value(hand));
  o.emplace("zoom", zoom && std::isfinite(*zoom) ? json::Value(static_cast<double>(*zoom)) : json::Value(nullptr));
  return json::Value(std::move(o));
}

PreviewKey preview_key(KeyPress k) {
  // Tested before plain Ctrl+0, which ignores Alt and would otherwise take this press.
  if (k.ctrl && k.alt && k.key == '0') return PreviewKey::Actual;
  if (k.ctrl && k.key == '0') return PreviewKey::Fit;
  if (k.ctrl && (k.key == '+' || k.key == '=')) return PreviewKey::ZoomIn;
  if (k.ctrl && k.key == '-') return PreviewKey::ZoomOut;
  if (!k.ctrl && k.key == 'H') return PreviewKey::Hand;
  if (!k.ctrl && k.key == 'Z') return PreviewKey::Zoom;
  return PreviewKey::None;
}

}  // namespace brevanto::interface::camera_raw_ui

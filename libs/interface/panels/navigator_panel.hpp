// The Navigator panel: a thumbnail of the active document with a red rectangle around the
// part the canvas shows. Clicking or dragging in the thumbnail centres the view there, the
// wheel over it zooms about the view's centre, and a row of buttons ("200%", "100%", "Fit")
// and a logarithmic slider set the zoom. It changes only the document's View record, which
// the canvas reads when it draws.
#pragma once

#include <array>
#include <cstdint>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
struct View;
}  // namespace brevanto::interface

namespace brevanto::interface::panels {

// The thumbnail rectangle of a W x H document (sides taken as at least 1) fitted into the
// preview area less 8 points on every side and centred, and its scale (points per pixel).
struct NavigatorFit {
  ui::Rect thumb;
  float scale = 1.0f;
};
NavigatorFit navigator_fit(ui::Rect preview, std::uint32_t width, std::uint32_t height);

// The smallest zoom: 2 / the shorter side (at most 128), 0.001 when a side is 0.
float navigator_min_zoom(std::array<std::uint32_t, 2> doc_size);

// The view rectangle on the thumbnail: the canvas area's extent at the view's zoom (over
// the display scale, narrowed by the pixel aspect) around the view's centre, kept 1 point
// inside the preview area.
ui::Rect navigator_view_rect(const NavigatorFit& fit, ui::Rect preview, const View& view, ui::Rect canvas_area,
                             float display_scale, float aspect);

// The document point under a thumbnail point, clamped to the document.
std::array<float, 2> navigator_doc_point(const NavigatorFit& fit, ui::Vec2 p, std::uint32_t width,
                                         std::uint32_t height);

// The panel body in `area`.
void navigator(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

}  // namespace brevanto::interface::panels

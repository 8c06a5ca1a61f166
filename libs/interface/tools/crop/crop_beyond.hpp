// The crop preview beyond the canvas: while the Crop tool edits a crop box that reaches
// past the canvas, the layer content lying outside the canvas is drawn from textures
// (rendered once per document state and display conversion, from a copy reduced so that
// the content's longer side is at most 4096 pixels) and the transparency background fills
// the rest of the area between the canvas and the crop box. Painted below the document
// image; the record (BeyondCanvas) is kept per document and window and dropped, with its
// textures, on the first frame the preview is inactive. The crop module puts the painting
// into the canvas's beyond-canvas slot.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "geom/geom.hpp"
#include "interface/display/canvas_state/beyond_canvas.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The rectangle of all layer content, what lies outside the canvas included.
Rect reveal_all_bounds(const Document& doc);
// The crop angle reduced to (-180, 180]; a non-finite angle counts as 0.
double reduced_crop_angle(double degrees);
// The crop box turned by the angle about its centre, bounded, floored and ceiled.
Rect crop_rect(const std::array<double, 4>& box, double degrees);

// Paints the preview for the view of `slot`; true when something was painted outside the
// canvas (the canvas then gets no shadow).
bool crop_beyond_canvas(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace brevanto::interface::canvas

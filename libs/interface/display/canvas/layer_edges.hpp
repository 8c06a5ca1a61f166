// View > Show > Layer Edges: while View > Extras and Layer Edges are on, a 1-point outline
// in RGB (45, 140, 235) around the screen box of the content bounds of the active layer's
// pixels (a pixel layer's surface, a fill layer's canvas, a smart object's rendering), in
// the active document's view. A live preview of the document (a move, a transform, a
// stroke) shows the layer elsewhere, so no outline is drawn while one is shown. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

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

namespace layer_edges {

// The outline's colour (opaque RGB 45, 140, 235).
inline constexpr std::uint8_t kColor[4] = {45, 140, 235, 255};

// The document rectangle the outline goes around: the content bounds of the layer's own
// pixels (the surface of a pixel layer, the rendering of a smart object) or the whole
// canvas for a fill layer, which paints every pixel; none for another kind of layer, a
// missing layer or empty content.
std::optional<Rect> outline(const Document& doc, LayerId layer);
// The overlay of a canvas view (the last of the view's overlays).
void draw(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace layer_edges
}  // namespace brevanto::interface::canvas

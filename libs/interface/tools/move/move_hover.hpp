// The Move Tool's hover highlight: with automatic layer selection, the outline of the
// layer a click would pick, drawn before the click. The outline is kept per document
// revision, pointer pixel and group choice, so a pointer resting in one pixel costs
// nothing. Main thread only.
#pragma once

#include <cstddef>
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

namespace move_hover {

// The union of the bounds of the layer and everything in it that shows (an artboard's
// rectangle, a pixel layer's content, a fill layer's enabled mask or else the canvas, a
// rendered text, shape or smart object), each only when it and every group up to the
// layer are visible; none for the Background layer, a missing layer or an empty union.
std::optional<Rect> outline(const Document& doc, LayerId layer);
// The overlay: the outline of the Move Tool's auto-select target under the pointer, while
// auto-select applies (the option, turned around by Cmd), the preference
// "tools.showHighlightOnRollover" is on and no button is held.
void draw(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace move_hover
}  // namespace brevanto::interface::canvas

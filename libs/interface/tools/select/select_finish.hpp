// The ends of the selection tools' drags: the marquees' rectangles and rows and the lasso's
// outline, which the Patch and Content-Aware Move tools draw with as well.
#pragma once

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct Drag;
}
}  // namespace brevanto::interface

namespace brevanto::interface::select_tool {

// A finished marquee or Lasso drag: "select.rect" for a marquee's rectangle (a click with the
// Rectangular or Elliptical Marquee deselects), its row or column for the single-line
// marquees, the lasso's outline (finish_outline); false for any other tool.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d);
// The outline of a Lasso, Patch or Content-Aware Move drag: "select.lasso" with the drag's
// points (the Lasso's feather, none for the others, logged as the engine gets it); a drag of
// fewer than three points deselects, and a Patch or Content-Aware Move drag with nothing to
// deselect says why nothing happened. True when the selection command succeeded.
bool finish_outline(BrevantoApp& app, const canvas::Drag& d);

}  // namespace brevanto::interface::select_tool

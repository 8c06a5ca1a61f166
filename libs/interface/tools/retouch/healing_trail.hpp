// The stroke trail of a Spot Healing drag: the coverage of the healing stroke itself (the
// brush engine's renderer with the healing stroke's brush settings, made by the drag's
// first frame and kept in the trail) rather than the discs the other tools stamp. Each
// frame renders the points not fed yet and recomputes only the cells they changed, each
// cell the coverage at the document pixel at its centre. Main thread only.
#pragma once

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct Drag;

namespace stroke_trail {
struct Trail;
}

namespace healing_trail {

// Feeds the drag's new points into the trail's healing stroke and its cells. A frame with
// no new points renders nothing. Points with a non-finite position or pressure, or farther
// than 10,000,000 pixels, are left out.
void feed(BrevantoApp& app, stroke_trail::Trail& trail, const Drag& drag);

}  // namespace healing_trail
}  // namespace brevanto::interface::canvas

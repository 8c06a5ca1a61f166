// The selection outline of a canvas view: the selection mask turned into axis-aligned
// boundary segments at a level of detail that follows the zoom (one sample per step x step
// pixels, step = 1 .. 64), over the visible area widened to whole cells so that panning
// within a cell keeps the cached list, drawn as marching ants and repainted every 100 ms.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "geom/geom.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// The sampling step of a zoom: 2^floor(log2(1 / max(zoom, 0.001))), 1 to 64.
int outline_step(float zoom);
// The boundary segments of `selection` sampled every `step` pixels at cell centres over
// `region` (one sample of margin on each side), merged into runs and clamped to the
// region. `serial` keeps the rows on the calling thread.
std::vector<std::array<std::int32_t, 4>> outline_segments(const Surface& selection, const Rect& region, int step,
                                                           bool serial);
// The outline of the document of `slot` in its view, with the move of a selection drag in
// progress, as marching ants inside `clip`.
void selection_outline(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot, const ui::Rect& clip);

}  // namespace brevanto::interface::canvas

// The artboards' geometry on the canvas, apart from any toolkit: the pasteboard (the canvas
// area outside every board) as disjoint rectangles, and the zoom that fits a board in the
// canvas area.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geom/geom.hpp"

namespace brevanto::interface::artboard_ui {

// The canvas 0..width x 0..height less the boards, as disjoint document rectangles: boards
// clipped to the canvas, then vertical strips between neighbouring board edges (and the
// canvas edges), each swept from the top; strips left to right, pieces top to bottom.
std::vector<Rect> pasteboard_pieces(std::uint32_t width, std::uint32_t height, std::span<const Rect> boards);

// The zoom fitting a board of w x h pixels (each at least 1) in a canvas area of vw x vh
// points on a display of k pixels per point (1 when not a positive finite number): k x
// min((vw - 60) / w, (vh - 80) / h) when vw > 50, else k x min(1140 / w, 720 / h). Not
// clamped.
double fit_zoom(double w, double h, double vw, double vh, double k);

}  // namespace brevanto::interface::artboard_ui

// The Path Selection Tool on the canvas: a drag moves the path the path tools act on, by
// whole pixels, through one command: the active shape layer's path ("shape.edit" with
// "move"), the targeted vector mask ("layer.vectorMask.edit" with the moved path), or the
// Work Path ("path.set"). A refused move is the status error; the document stays as it was.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <variant>

#include "doc/content/vector.hpp"
#include "doc/model/ids.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::canvas::path_select {

struct VectorMaskTarget {
  LayerId layer;
  vector::Path path;
};
struct ShapeTarget {
  LayerId layer;
  vector::Path path;
};
struct WorkTarget {
  vector::Path path;
};
using PathTarget = std::variant<VectorMaskTarget, ShapeTarget, WorkTarget>;

// The path the path tools act on, a copy: the targeted vector mask of an active layer that
// is no shape layer, else the active shape layer's path, else the Work Path; none without a
// document or any of these.
std::optional<PathTarget> target_path(const BrevantoApp& app);

// The whole-pixel move of a drag (each delta clamped to +-10,000,000 and rounded half away
// from zero); none when |dx| + |dy| is under 0.5 or a delta is not finite.
std::optional<std::array<double, 2>> drag_move(std::array<double, 2> start, std::array<double, 2> end);

// The end of a Path Selection drag from `start` to `end` (document pixels).
void path_selection_finish(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end);

// The path a Path Selection drag would leave: the target moved by the drag's whole-pixel
// move so far (unmoved without a drag); none without a target.
std::optional<vector::Path> shown_path(const BrevantoApp& app);

// With the Path Selection Tool, in the active document's view: the target path outlined in
// the accent colour with a white marker on every anchor, following the drag.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace brevanto::interface::canvas::path_select

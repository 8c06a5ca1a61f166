// The path Free Transform acts on while a path tool is current, the box of a path session
// and the commit parameters of its box (a matrix when the box is still a parallelogram).
#pragma once

#include <array>
#include <optional>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "interface/tools/transform/box.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::transform_tool {

struct PathTarget {
  json::Object name;  // {"name": "work"} or {"name": "layer", "layer": id}
  vector::Path path;
};

// With the Path Selection or Direct Selection tool current: the targeted path of the
// active document. The work path when the Paths panel has it selected; otherwise the
// active layer's shape path, or its vector mask when that is targeted (or selected in the
// Paths panel); otherwise the work path. Nothing with another tool or without such a path.
std::optional<PathTarget> free_transform_path(const BrevantoApp& app);

// The session box of a path: its control bounds, at least one pixel wide and high, or
// nothing for a path without points.
std::optional<std::array<double, 4>> path_box(const vector::Path& p);

// The affine map of a box that is a parallelogram within (max(w, h) + 1) × 0.001, as
// [a, b, c, d, e, f] mapping (x, y) to (a·x + c·y + e, b·x + d·y + f); nothing for any
// other box or a coefficient that is not finite.
std::optional<std::array<double, 6>> parallelogram_matrix(const std::array<double, 4>& rect, const Quad& quad);

}  // namespace brevanto::interface::transform_tool

// What dragged things snap to in one document: guides, the grid, the canvas edges and
// centre, the edges and centres of other layers and the selection's edges, with the three
// questions the canvas asks of them (where a coordinate, a point or a moving rectangle
// snaps) and the snap lines it draws as feedback. Targets are a value built when a drag
// begins; the queries never change them. Distances are in document pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"

namespace brevanto {

struct Document;

namespace snap {

enum class Kind : std::uint8_t {
  Guide = 0,
  Grid = 1,
  CanvasEdge = 2,
  CanvasCentre = 3,
  LayerEdge = 4,
  LayerCentre = 5,
  SelectionEdge = 6,
};

enum class Axis : std::uint8_t { X, Y };

// One position on one axis; lo..hi is its extent along the other axis.
struct Target {
  double pos = 0.0, lo = 0.0, hi = 0.0;
  Kind kind = Kind::Guide;
  bool operator==(const Target&) const = default;
};

// What to snap to: the grid spacing in document pixels and five switches.
struct SnapOptions {
  double sx = 0.0, sy = 0.0;
  bool guides = false, grid = false, layers = false, document_bounds = false, selection = false;
};

// One line of feedback; vertical for an x snap.
struct SnapLine {
  double pos = 0.0, lo = 0.0, hi = 0.0;
  Kind kind = Kind::Guide;
  bool vertical = false;
  bool operator==(const SnapLine&) const = default;
};

struct PointSnap {
  std::array<double, 2> point{};
  std::vector<SnapLine> lines;  // the x line first
};

struct RectSnap {
  double dx = 0.0, dy = 0.0;
  std::vector<SnapLine> lines;  // the x axis's first
};

struct SnapTargets {
  bool grid = false;  // on only with both spacings positive and finite
  double sx = 0.0, sy = 0.0;
  std::vector<Target> x, y;  // in the order added, which decides ties
  std::array<double, 4> canvas{};  // (0, 0, width, height)

  // The targets of `doc` under `options`, leaving out the `excluded` layers (the ones
  // being dragged): canvas rectangle, guides, grid, layers in walk order, selection edges.
  static SnapTargets from_document(const Document& doc, const SnapOptions& options,
                                   const std::vector<LayerId>& excluded);
  // Six targets: x at x0, x1 (edge) and the centre, then y likewise.
  void add_rect(double x0, double y0, double x1, double y1, Kind edge, Kind centre);
  // The winner for `v` within `distance`: the nearest, an earlier target keeping a tie
  // within 1e-9 unless the later one is a guide; the grid only when strictly nearer.
  std::optional<Target> nearest(Axis axis, double v, double distance) const;
  PointSnap snap_point(double x, double y, double distance) const;
  // The shift that makes an edge or the centre of each axis meet a target (the smallest
  // wins, the low edge first on ties), with a line for every reference then on a target.
  RectSnap snap_rect(const std::array<double, 4>& r, double distance) const;
  // No grid and no target on either axis: nothing can snap.
  bool empty() const { return !grid && x.empty() && y.empty(); }
};

}  // namespace snap
}  // namespace brevanto

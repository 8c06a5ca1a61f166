// The Perspective Warp workspace's record and its decisions, free of the GUI toolkit: the
// planes being laid out (Layout) or warped (Warp), the 41 x 41 preview grid that follows
// them, corner snapping, the pointer gestures (drawing a plane, moving corners and their
// linked partners), the automation verbs and the description.
//
// In Layout a press away from every corner draws a plane: a rubber band whose width and
// height must both exceed 4 document pixels, its corners snapped onto existing source
// corners within the radius (8 screen points), so the new plane links to them. Moving a
// corner in Layout moves its source and destination together, snapped the same way; in Warp
// only destinations move and the grid follows at once. Entering Warp makes linked corners
// coincide first.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "algo/perspective/perspective.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::perspective_ui {

// Document points (geom's, whatever other interface modules call a point).
using Point = ::brevanto::Point;

inline constexpr std::string_view kEditId = "edit.perspectiveWarp";
inline constexpr std::string_view kSmartId = "layer.smartObjects.perspectiveWarp";
// Vertices per side of the preview grid.
inline constexpr std::size_t kGridSide = 41;

enum class Mode : std::uint8_t { Layout, Warp };

namespace drag {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Drawing {
  Point start, current;
  bool operator==(const Drawing&) const = default;
};
struct Corners {
  std::vector<perspective::CornerRef> corners;
  Point offset;  // corner minus pointer at the press
  bool operator==(const Corners&) const = default;
};
}  // namespace drag
using Drag = std::variant<drag::Idle, drag::Drawing, drag::Corners>;

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Drag, Release };
  Kind kind = Kind::Press;
  double x = 0.0, y = 0.0;  // document pixels
};

struct PerspSession {
  std::optional<std::uint64_t> texture;  // the GUI texture "persp-<tex_id>" of the layer within bounds
  std::string command;
  std::vector<perspective::Plane> planes;
  std::vector<Point> grid;  // kGridSide x kGridSide, row by row
  Drag drag = drag::Idle{};
  std::shared_ptr<const Document> backdrop;
  std::uint64_t tex_id = 0;
  LayerId layer{};
  Rect bounds;
  float alpha = 1.0f;
  Mode mode = Mode::Layout;

  // The regular grid over `bounds`, mapped through the planes in Warp when they map.
  void update_grid();
  // The first source corner (planes in order, corners 0 to 3) not in `excluded` within
  // `radius` of `p`, else `p`.
  static Point snap(std::span<const perspective::Plane> planes, Point p,
                    std::span<const perspective::CornerRef> excluded, double radius);
  // {"layer", "mode": "layout"|"warp", "planes"}.
  json::Value describe() const;
  // Warp, with linked corners made to coincide, when there is a plane; false otherwise.
  bool enter_warp();
  void enter_layout();
  // Whether some destination coordinate differs from its source by 1e-9 or more.
  bool changed() const;
  // The command's parameters: {"planes", "layer"}.
  json::Value commit_params() const;
};

// The snapping radius in document pixels: 8 points over max(zoom / pixels-per-point, 0.01),
// a pixels-per-point that is not a positive normal number counting as 1.
double snap_radius(double zoom, double pixels_per_point);

// One pointer event.
void pointer(PerspSession& s, const PointerEvent& e, double radius);

// The verbs of u = the request's "ui" value after commit and cancel: "mode", "planes",
// "straighten"; the description, or the refusal (nothing changed by a refused verb).
std::expected<json::Value, std::string> control_verbs(PerspSession& s, const json::Value& u);

}  // namespace brevanto::interface::perspective_ui

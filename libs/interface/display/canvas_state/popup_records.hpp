// The records the canvas's menus and path tools keep in the application object between
// frames: the open canvas context menu (CanvasMenu), the open layer pick menu
// (LayerMenu), the Polygonal Lasso's vertices, and the direct selection of path anchors
// with its gesture in progress. Records only; tool_menu.cpp, layer_pick.cpp,
// polygon_lasso.cpp, direct_select.cpp and anchor_tools.cpp read and write them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto {
class Session;
struct Outcome;
struct EngineError;
namespace vector {
struct Path;
}
}  // namespace brevanto

namespace brevanto::interface::canvas {

// The open canvas context menu; which table it lists follows from its fields
// (tool_menu.hpp).
struct CanvasMenu {
  std::optional<std::array<double, 2>> view_point;  // present only for the view menu
  std::optional<std::string> path_name;             // "work", "layer" or a saved path's name
  std::array<float, 2> pos{0.0f, 0.0f};             // the press, in screen points
  bool has_selection = false;
  bool path_available = false;
  bool transform = false;
  bool pasteboard = false;
  bool type_menu = false;
  Tool tool{};  // the tool the menu was opened with
};

// The open layer pick menu: (layer identifier, name) in the engine's order.
struct LayerMenu {
  std::vector<std::pair<std::uint64_t, std::string>> items;
  std::array<float, 2> pos{0.0f, 0.0f};
};

// Which path direct selection and the anchor tools edit: the work path (no layer) or the
// path of a layer (its shape's path or its vector mask).
struct PathRef {
  std::optional<std::uint64_t> layer;
  bool operator==(const PathRef&) const = default;
};

enum class EditKind : std::uint8_t { Anchors = 0, Handle = 1, Bend = 2, Convert = 3 };

// The direct-selection gesture in progress.
struct DirectMarquee {
  std::array<double, 2> start{}, current{};
  bool additive = false;
};
struct DirectEdit {
  PathRef path;
  std::shared_ptr<const vector::Path> base;     // the path at the press
  std::shared_ptr<const vector::Path> preview;  // the latest drag step's result, if any
  EditKind kind = EditKind::Anchors;
  bool out = false;
  bool independent = false;
  std::vector<std::array<std::size_t, 2>> anchors;  // Anchors: (subpath, knot)
  std::array<std::size_t, 2> knot{};                // Handle, Convert: (subpath, knot); Bend: (subpath, segment)
  std::array<double, 2> handle{};                   // Handle, Convert: the handle at the press
  double t = 0.0;                                   // Bend
  std::array<double, 2> start{}, current{};
};

struct DirectSelection {
  std::optional<std::array<std::size_t, 2>> segment;  // (subpath, segment) last clicked
  std::optional<PathRef> path;
  std::optional<std::variant<DirectMarquee, DirectEdit>> drag;
  std::vector<std::array<std::size_t, 2>> anchors;    // selected (subpath, knot)
};

// The Lasso Tool's segment record while it draws (beside the gesture's Drag).
struct LassoSegment {
  std::optional<std::uint64_t> document;  // the active document when the lasso started
  std::array<double, 2> last{};           // the last pointer position
  bool pointer_down = false;
  bool straight = false;  // straight-edge (polygon) mode
};

// One anchor of the pen path being drawn, in document pixels; a handle equal to the
// anchor is no handle.
struct PenAnchor {
  std::array<double, 2> anchor{}, in{}, out{};
  bool operator==(const PenAnchor&) const = default;
};

// The Pen Tool's path while it is drawn (nothing in the document changes until it is
// committed).
struct PenPath {
  std::optional<std::size_t> active;  // the Curvature Pen's dragged point (always none here)
  std::vector<PenAnchor> anchors;     // in drawing order
  std::vector<std::size_t> corners;   // anchors whose handles move independently
  bool dragging = false;              // the button went down on this path and is held
  bool handle_only = false;           // the drag moves only the newest outgoing handle
  bool curvature = false;             // drawn with the Curvature Pen
  bool operator==(const PenPath&) const = default;
};

struct PathTools {
  std::optional<CanvasMenu> menu;
  std::optional<LayerMenu> layer_menu;
  // The Polygonal Lasso: its vertices and the mode fixed at the first one.
  std::vector<std::array<double, 2>> polygon;
  std::string polygon_mode;
  DirectSelection direct;
  std::optional<LassoSegment> lasso;
  std::optional<PenPath> pen;
  // Test hook: answers "layer.pickAt" in place of Session::dispatch (empty in the program).
  std::function<std::expected<Outcome, EngineError>(Session&, std::string_view, json::Value)> pick_dispatch;
};

}  // namespace brevanto::interface::canvas

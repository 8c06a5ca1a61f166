// The Dudivavoz Ezada workspace's record and its decisions, free of the GUI toolkit: the
// planes being laid out, the pastes and the clone strokes, the pointer gestures of its three
// tools, and the parameters of "filter.vanishingPoint" that OK sends.
//
// Planes are kept as the command takes them: the first (and any other drawn one) by its four
// corners, the others torn off an edge of an earlier plane at an angle and a depth; the
// scene the window draws is solved from them as the command solves it (the focal length
// when it is above 1, else estimated from the first plane, else the canvas's larger side).
//
// The gestures, in document pixels (`radius` is the handles' reach, 8 screen points):
//   Create Plane  each press places the next corner (top-left, top-right, bottom-right,
//                 bottom-left); the fourth makes the plane, which is selected, and the tool
//                 becomes Edit Plane. A quad with no perspective map is refused and its
//                 corners dropped.
//   Edit Plane    a press on a corner of a drawn plane drags that corner; Ctrl and a press on
//                 the middle of an edge of any plane tears a new plane off that edge at the
//                 tear-off angle (depth 1), selected; a press inside a plane selects the
//                 topmost there; a press elsewhere selects nothing.
//   Stamp         Alt and a press sets the clone source; a press (with a source) starts a
//                 stroke, each drag adds its point when it lies at least one pixel from the
//                 last, the release ends it. Without a source the press says how to set one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/vanishing/vanishing.hpp"
#include "base/json.hpp"
#include "geom/homography.hpp"

namespace brevanto::interface::vp_ui {

using Pt = std::array<double, 2>;

inline constexpr std::string_view kCommandId = "filter.vanishingPoint";
// The edges in the command's words, by the algorithm's edge index.
inline constexpr std::string_view kEdgeNames[] = {"top", "right", "bottom", "left"};

inline constexpr std::string_view kNeedsSource = "Alt-click to set the clone source first";
inline constexpr std::string_view kDegenerate = "Those four corners make no plane: place them around a flat surface";
inline constexpr std::string_view kBehindCamera = "That plane would lie behind the camera: try another angle";
inline constexpr std::string_view kNoPlane = "Draw a plane first";
inline constexpr std::string_view kNoClipboard = "Copy pixels first: the clipboard is empty";

enum class Tool : std::uint8_t { CreatePlane, EditPlane, Stamp };

struct PlaneEntry {
  std::optional<Quad> corners;  // a drawn plane; none: torn off
  std::size_t from = 0, edge = 0;
  double angle = 90.0, depth = 1.0;
  bool operator==(const PlaneEntry&) const = default;
};

struct PasteEntry {
  std::size_t plane = 0;
  double u = 0.25, v = 0.25, width = 0.5;
  bool operator==(const PasteEntry&) const = default;
};

struct CloneEntry {
  Pt source{};
  std::vector<Pt> points;
  double size = 40.0, hardness = 50.0, opacity = 100.0;
  bool operator==(const CloneEntry&) const = default;
};

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Drag, Release };
  Kind kind = Kind::Press;
  double x = 0.0, y = 0.0;  // document pixels
  bool alt = false, ctrl = false;
};

struct VpSession {
  std::uint64_t doc = 0;  // the document the workspace opened on
  std::uint32_t width = 0, height = 0;
  std::vector<PlaneEntry> planes;
  std::vector<PasteEntry> pastes;
  std::vector<CloneEntry> strokes;
  Tool tool = Tool::CreatePlane;
  std::optional<std::size_t> selected;
  std::vector<Pt> pending;  // the corners placed so far by Create Plane
  std::optional<Pt> source;
  // The options of the panel: the stamp's, the tear-off angle, the focal length (0 or 1:
  // estimated) and painting into a new layer.
  float size = 40.0f, hardness = 50.0f, opacity = 100.0f, angle = 90.0f, focal = 0.0f;
  bool new_layer = false;
  // The gesture under way.
  std::optional<std::pair<std::size_t, std::size_t>> dragged_corner;  // plane, corner
  bool stroking = false;
  // What the last gesture has to say (a refusal or a hint); empty when nothing.
  std::string message;

  // The scene as the command would solve it; planes that cannot be solved end it early
  // (which the gestures never let happen).
  vanishing::Scene scene() const;
  // The solved corners of every plane, in order.
  std::vector<Quad> solved() const;
  // Tears a plane off `edge` of `plane` at the tear-off angle; false (and `message` set)
  // when it would lie behind the camera or the plane does not exist.
  bool tear_off(std::size_t plane, std::size_t edge);
  // A paste of the clipboard onto the selected plane (the first when none is selected);
  // false and `message` set without a plane or without clipboard pixels.
  bool add_paste(bool clipboard_has_pixels);
  // Removes the selected plane, the planes torn off it and the pastes onto them; the other
  // indices follow.
  void delete_selected();
  void pointer(const PointerEvent& e, double radius);
  // The command's parameters: "planes", "focalLength", "newLayer", and "paste" and "clone"
  // when there are any.
  json::Value params() const;
  // {"planes", "pastes", "strokes", "tool", "selected", "source"} for automation.
  json::Value describe() const;
};

// The handles' reach in document pixels: 8 points over the view's zoom (a zoom that is not
// a positive finite number counts as 1).
double handle_radius(double zoom);

}  // namespace brevanto::interface::vp_ui

// The geometry of the Crop tool, toolkit-free: the frame (x0, y0, x1, y1 in document
// pixels, turned by an angle in degrees about its centre, clockwise on screen), its handle
// zones, handle resizes in the frame's own axes, ratios, the rotate cursor's direction,
// the image-moves mode's view conversions and the straighten line. Every function checks
// its inputs: an angle that is not finite counts as 0, a ratio that is not positive and
// finite as none, and a result with a coordinate that is not finite is none.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace brevanto::interface {

namespace crop_ui {

using Frame = std::array<double, 4>;
using Point = std::array<double, 2>;

// An angle brought into (-180, 180]; not finite counts as 0.
double normalised(double angle);
bool frame_valid(const std::optional<Frame>& f);

// Where a point lies against a frame: zone 0 a handle, 1 inside, 2 outside; h -1 the left
// edge, +1 the right one, 0 neither; v likewise for top (-1) and bottom (+1).
struct Hit {
  int zone = 2, h = 0, v = 0;
  bool operator==(const Hit&) const = default;
};

// The handle tolerance: 8 screen points in document pixels at the view's zoom and the
// display's pixels per point (1 when not positive and finite), at most 800 pixels.
double tolerance_at(double zoom, double pixels_per_point);
// A handle reaches `t` outside an edge and at most a quarter of the frame inside it; the
// nearer edge wins, a tie the left (or top) one; the inside test is strict.
Hit hit(const Frame& f, Point p, double t);
// The same for the frame turned by `angle` degrees about its centre.
Hit hit_turned(const Frame& f, Point p, double angle, double t);

// An upright frame resized by dragging handle (h, v) by `delta`: the opposite edge stays
// (the centre with `centre`); with `keep` and a positive finite `ratio`, corners take the
// larger of the two sizes; the result is normalised, so an edge dragged past the opposite
// one flips the frame.
Frame resized(const Frame& f, int h, int v, Point delta, bool keep, bool centre, double ratio);
// The same in the axes of a frame turned by `angle`: the edge opposite the handle stays
// where it is on the document.
Frame resized_turned(const Frame& f, int h, int v, Point delta, bool keep, bool centre, double angle, double ratio);
// The largest rectangle of `ratio` inside the frame, about its centre; the frame itself
// when its ratio is within 1e-12 of it; none without a usable frame or ratio.
std::optional<Frame> fitted(const Frame& f, double ratio);
// A ratio text with its sides exchanged ("3:2" -> "2:3", "original" -> "1080:1920" on a
// 1920 x 1080 document), each side with one decimal at most; none unless both sides are
// positive and finite.
std::optional<std::string> swapped_ratio(std::string_view text, double doc_width, double doc_height);
// The frame with its width and height exchanged about its centre.
std::optional<Frame> swapped_frame(const Frame& f);

// Where the rotate cursor points from `p` (outside the frame): diagonally towards the frame
// in the frame's axes, turned back by the angle.
Point turn_direction(const Frame& f, double angle, Point p);
// The point of handle (h, v) of the frame turned by `angle` about its centre: a corner, or
// the middle of an edge when h or v is 0.
Point handle_point(const Frame& f, double angle, int h, int v);
// The frame's corners turned by `angle` about its centre, clockwise from the top-left.
std::array<Point, 4> turned_corners(const Frame& f, double angle);
// The painted rotate cursor at screen point (x, y) pointing along (dx, dy): an arc of
// radius 12 through the point (17 points, centre 12 points along the direction, spanning
// 0.75 radians either side) and the two arrowheads at its ends (tip first). None when the
// direction is shorter than 1e-6 or not finite.
struct TurnCursorShape {
  std::array<Point, 17> arc;
  std::array<Point, 3> start_head, end_head;
};
std::optional<TurnCursorShape> turn_cursor_shape(double x, double y, double dx, double dy);
// The resize cursor of handle (h, v) with the frame and view turned by `degrees` in all:
// 0 horizontal, 1 diagonal top-left to bottom-right, 2 vertical, 3 the other diagonal.
int resize_cursor(int h, int v, double degrees);

// The frame of a Draw drag from `anchor` to `current`: with a positive `ratio` the larger
// of the two sizes at that ratio, else with `square` a square; with `from_centre` the
// anchor is the centre. None when the two points coincide.
std::optional<Frame> drawn(Point anchor, Point current, std::optional<double> ratio, bool square, bool from_centre);
// A rotate drag's angle: start + the pointer's turn about the centre since the press
// (`sign` -1 for the image-moves mode), snapped to 15 degrees with Shift, normalised.
double turned_angle(double start, double press_radians, Point centre, Point p, bool snap, double sign);
// The document vector of a screen step (dx, dy) through the view's rotation (degrees) and
// horizontal flip.
Point screen_step(double dx, double dy, double rotation, bool flipped);
// The rectangle and angle keys of "image.crop" for a frame: "x" and "y" rounded half away
// from zero, "width" and "height" rounded and at least 1, "angle" (normalised) only when
// not 0. None when a coordinate is not finite.
std::optional<json::Object> commit_params(const Frame& f, double angle, bool delete_cropped);
// Whether a command stays available while a crop is pending.
bool passes_while_pending(std::string_view id);

}  // namespace crop_ui

namespace crop_mode {

using crop_ui::Frame;
using crop_ui::Point;

// The view rotation of the mode: 0 in classic mode, else minus the crop angle (as a
// 32-bit float, 0 when not finite) folded into (-180, 180].
float target_rotation(bool classic, double crop_angle);
// The view centre that keeps `pivot` at its screen place when the rotation changes from
// `from` to `to` (degrees); the old centre when the result is not finite.
Point pivot_centre(Point centre, Point pivot, double from, double to);
// A point of the current view (centre, rotation) in the coordinates of a saved view.
Point to_press(Point centre, double rotation, Point saved_centre, double saved_rotation, Point p);
// The inverse of to_press.
Point control_point(Point centre, double rotation, Point saved_centre, double saved_rotation, Point p);
// The image-moves mode's handle resize: the new frame and the offset of its centre, the
// frame growing about its centre on screen.
std::optional<std::pair<Frame, Point>> resized_frame(bool keep, double ratio, const Frame& start, double angle,
                                                     Point press, Point current, bool from_centre, int h, int v);

}  // namespace crop_mode

namespace crop_straighten {

using crop_ui::Frame;
using crop_ui::Point;

// The line's deviation from the nearest horizontal or vertical, as the turn that levels
// it (degrees, normalised).
double level_angle(Point start, Point end);
// The frame and angle a straighten line gives on a W x H canvas: the frame's proportions
// (the canvas's without a frame) at the largest size whose turned frame fits, centred on
// the canvas. None for a line shorter than 3 screen points at `scale` (zoom over pixels
// per point), a canvas without area or a frame without size.
std::optional<std::pair<Frame, double>> straightened(Point start, Point end, double scale, double width,
                                                     double height, const std::optional<Frame>& frame);

}  // namespace crop_straighten

}  // namespace brevanto::interface

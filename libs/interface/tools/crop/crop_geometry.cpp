/*
 * Does the arithmetic of the Crop tool without keeping any state: hit tests, resizing, drawing,
 * turning and levelling of the frame, and the parameters of the final command. A frame is stored
 * as an upright box with its angle kept apart, and the turn is about the box's centre. Functions
 * that take an angle therefore turn the point or movement back into the frame's own axes, work on
 * the upright box, and turn the resulting shift forward again. Results that are not finite mostly
 * end as an empty optional or fall back to the input.
 */
#include "interface/tools/crop/crop_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/prefs/paths.hpp"
#include "interface/tools/crop/crop_ratio.hpp"

namespace brevanto::interface {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// (x, y) turned by `degrees` (clockwise on screen with y down); exact for angles below
// 1e-8 in magnitude.
crop_ui::Point turn(crop_ui::Point p, double degrees) {
  if (std::fabs(degrees) < 1e-8) return p;
  const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
  return {p[0] * c - p[1] * s, p[0] * s + p[1] * c};
}

bool finite(const crop_ui::Frame& f) {
  return std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]) && std::isfinite(f[3]);
}

crop_ui::Point centre_of(const crop_ui::Frame& f) { return {(f[0] + f[2]) / 2.0, (f[1] + f[3]) / 2.0}; }

crop_ui::Frame around(crop_ui::Point c, double w, double h) {
  return {c[0] - w / 2.0, c[1] - h / 2.0, c[0] + w / 2.0, c[1] + h / 2.0};
}

bool positive_ratio(double r) { return std::isfinite(r) && r > 0.0; }

}  // namespace

namespace crop_ui {

// Adding 360 before the upper half is folded down gives 170 for -190. Whole turns compare equal to
// 0, which the callers' tests for an upright frame rely on.
double normalised(double angle) {
  if (!std::isfinite(angle)) return 0.0;
  double r = std::fmod(angle, 360.0);
  if (r < 0.0) r += 360.0;
  if (r > 180.0) r -= 360.0;
  return r;
}

// Tests only that the four numbers are finite; a box of zero or negative size passes.
bool frame_valid(const std::optional<Frame>& f) { return f && finite(*f); }

// Eight screen points expressed in document units: 4 at zoom 2 with one pixel per point, 8 when a
// point has two pixels. The floor of 0.01 limits the result to 800 and keeps a zero or negative
// zoom from breaking the division.
double tolerance_at(double zoom, double pixels_per_point) {
  const double z = std::isfinite(zoom) ? zoom : 1.0;
  const double s = std::isfinite(pixels_per_point) && pixels_per_point > 0.0 ? pixels_per_point : 1.0;
  return 8.0 / std::max(z / s, 0.01);
}

// Zone 0 is a handle, with h and v naming its side on each axis, 1 the inside and 2 the outside.
// The two codes are found separately; both being set means a corner.
Hit hit(const Frame& f, Point p, double t) {
  const auto [x0, y0, x1, y1] = f;
  const bool in_x = x0 - t <= p[0] && p[0] <= x1 + t, in_y = y0 - t <= p[1] && p[1] <= y1 + t;
  // Inside the frame the handle band is at most a quarter of the side, so that a small frame keeps
  // a middle to grab. With a tolerance of 8 a side of 16 gets bands of 4 and a middle of 8.
  const double bx = std::max(0.0, std::min(t, (x1 - x0) / 4.0)), by = std::max(0.0, std::min(t, (y1 - y0) / 4.0));
  // The edge code of one axis: -1 near the low edge, +1 near the high one, the nearer when
  // near both (a tie going low).
  auto edge = [&](double q, double lo, double hi, double band) {
    // Outside the frame the full tolerance counts, inside only the band. Since the band is a
    // quarter at most, both ends can be near only when the side has no positive length.
    const bool near_lo = q >= lo - t && q - lo <= band, near_hi = q <= hi + t && hi - q <= band;
    if (near_lo && near_hi) return std::fabs(q - hi) < std::fabs(q - lo) ? 1 : -1;
    return near_lo ? -1 : near_hi ? 1 : 0;
  };
  Hit r;
  // An edge counts only where the point is also within reach along the other axis; otherwise the
  // endless extension of a side would act as a handle.
  r.h = in_y ? edge(p[0], x0, x1, bx) : 0;
  r.v = in_x ? edge(p[1], y0, y1, by) : 0;
  if (r.h != 0 || r.v != 0)
    r.zone = 0;
  else
    r.zone = x0 < p[0] && p[0] < x1 && y0 < p[1] && p[1] < y1 ? 1 : 2;
  return r;
}

Hit hit_turned(const Frame& f, Point p, double angle, double t) {
  if (angle == 0.0) return hit(f, p, t);
  const Point c = centre_of(f);
  // The point is turned back instead of the frame forward. For the frame 0, 0, 100, 50 at 90
  // degrees, the point (50, 75) lands on (100, 25), the right-hand handle.
  const Point q = turn({p[0] - c[0], p[1] - c[1]}, -angle);
  return hit(f, {c[0] + q[0], c[1] + q[1]}, t);
}

// Each axis is held as an anchor that stays put and a signed extent from it to the moving side.
// `delta` is the movement along the frame's own axes, and `ratio` is width over height.
Frame resized(const Frame& f, int h, int v, Point delta, bool keep, bool centre, double ratio) {
  struct Axis {
    double anchor, extent;
    bool centred;
  };
  auto axis = [&](int e, double lo, double hi, double d) -> Axis {
    const double mid = (lo + hi) / 2.0;
    // An axis the handle does not move is anchored at its middle, so a size change forced by the
    // ratio spreads evenly to both sides.
    if (e == 0) return {mid, (hi - lo) / 2.0, true};
    const double moved = e > 0 ? hi + d : lo + d;
    if (centre) return {mid, moved - mid, true};
    const double anchor = e > 0 ? lo : hi;
    return {anchor, moved - anchor, false};
  };
  Axis ax = axis(h, f[0], f[2], delta[0]), ay = axis(v, f[1], f[3], delta[1]);
  if (keep && positive_ratio(ratio)) {
    auto full = [](const Axis& a) { return std::fabs(a.extent) * (a.centred ? 2.0 : 1.0); };
    double W = full(ax), H = full(ay);
    // At a corner the larger demand wins, so the frame never falls short of the drag on either
    // axis. At ratio 2, a drag to 300 by 100 becomes 300 by 150.
    if (h != 0 && v != 0) {
      H = std::max(W / ratio, H);
      W = ratio * H;
    } else if (h != 0) {
      H = W / ratio;
    } else if (v != 0) {
      W = ratio * H;
    }
    // Keeps the direction of the extent, so that a drag that has crossed the anchor stays on the
    // far side after the ratio is applied.
    auto back = [](Axis& a, double size) {
      const double mag = a.centred ? size / 2.0 : size;
      a.extent = std::signbit(a.extent) ? -mag : mag;
    };
    back(ax, W);
    back(ay, H);
  }
  // Sorts the ends, so a handle pulled past its anchor gives a proper box again. Pulling the right
  // side of 0..100 by -150 gives -50..0.
  auto span = [](const Axis& a) -> std::pair<double, double> {
    if (a.centred) return {a.anchor - std::fabs(a.extent), a.anchor + std::fabs(a.extent)};
    return {std::min(a.anchor, a.anchor + a.extent), std::max(a.anchor, a.anchor + a.extent)};
  };
  const auto [x0, x1] = span(ax);
  const auto [y0, y1] = span(ay);
  return {x0, y0, x1, y1};
}

Frame resized_turned(const Frame& f, int h, int v, Point delta, bool keep, bool centre, double angle, double ratio) {
  if (angle == 0.0) return resized(f, h, v, delta, keep, centre, ratio);
  // The resize moves the centre along the frame's axes, and that shift has to be turned forward,
  // or the side opposite the handle would wander. At 90 degrees a movement of (0, 20) on the right
  // handle widens 100 to 120, and the centre moves by (0, 10).
  const Frame n = resized(f, h, v, turn(delta, -angle), keep, centre, ratio);
  const Point c = centre_of(f), nc = centre_of(n);
  const Point off = turn({nc[0] - c[0], nc[1] - c[1]}, angle);
  return around({c[0] + off[0], c[1] + off[1]}, n[2] - n[0], n[3] - n[1]);
}

std::optional<Frame> fitted(const Frame& f, double ratio) {
  if (!finite(f) || !positive_ratio(ratio)) return std::nullopt;
  const double W = f[2] - f[0], H = f[3] - f[1];
  if (!(W > 0.0) || !(H > 0.0)) return std::nullopt;
  // A frame that already has the ratio is returned as it is, so repeated fitting does not add
  // rounding errors.
  if (std::fabs((W / H) / ratio - 1.0) < 1e-12) return f;
  // Only ever shrinks one side, about the centre: 100 by 100 becomes 100 by 50 at ratio 2 and 50
  // by 100 at ratio 0.5.
  const Frame out = W / H < ratio ? around(centre_of(f), W, W / ratio) : around(centre_of(f), H * ratio, H);
  // A very thin result can vanish when its half size is lost in rounding against a large centre,
  // so the order of the sides is checked again.
  if (!finite(out) || !(out[2] > out[0]) || !(out[3] > out[1])) return std::nullopt;
  return out;
}

std::optional<std::string> swapped_ratio(std::string_view text, double doc_width, double doc_height) {
  const auto r = chrome_ui::crop_ratio(text, doc_width, doc_height);
  if (!r || !positive_ratio(r->first) || !positive_ratio(r->second)) return std::nullopt;
  return prefs::fmt_decimals(1, r->second) + ":" + prefs::fmt_decimals(1, r->first);
}

// Swaps width and height about the centre: 0, 0, 100, 60 becomes 20, -20, 80, 80. The result may
// reach past the canvas.
std::optional<Frame> swapped_frame(const Frame& f) {
  const Frame out = around(centre_of(f), f[3] - f[1], f[2] - f[0]);
  if (!finite(out)) return std::nullopt;
  return out;
}

// Picks one of four unit diagonals by the quadrant the point is in, seen in the frame's axes, and
// turns it with the frame. Up and left of the centre gives down and right; a point exactly on a
// centre line counts as right or below.
Point turn_direction(const Frame& f, double angle, Point p) {
  const Point c = centre_of(f);
  const Point q = turn({p[0] - c[0], p[1] - c[1]}, -angle);
  constexpr double k = std::numbers::sqrt2 / 2.0;
  return turn({q[0] < 0.0 ? k : -k, q[1] < 0.0 ? k : -k}, angle);
}

// h and v are the codes hit uses: -1 the low side, 1 the high side, 0 the middle.
Point handle_point(const Frame& f, double angle, int h, int v) {
  const Point c = centre_of(f);
  const Point d = turn({double(h) * (f[2] - f[0]) / 2.0, double(v) * (f[3] - f[1]) / 2.0}, angle);
  return {c[0] + d[0], c[1] + d[1]};
}

std::array<Point, 4> turned_corners(const Frame& f, double angle) {
  return {handle_point(f, angle, -1, -1), handle_point(f, angle, 1, -1), handle_point(f, angle, 1, 1),
          handle_point(f, angle, -1, 1)};
}

std::optional<TurnCursorShape> turn_cursor_shape(double x, double y, double dx, double dy) {
  const double len = std::hypot(dx, dy);
  if (!std::isfinite(len) || len < 1e-6) return std::nullopt;
  const Point u{dx / len, dy / len};
  // The angle from the arc's centre back to the pointer. As the centre lies one radius ahead, the
  // middle of the arc falls exactly on the pointer, with 0.75 radians to either side.
  const double theta = std::atan2(-u[1], -u[0]);
  const Point c{x + 12.0 * u[0], y + 12.0 * u[1]};
  TurnCursorShape s;
  for (int k = 0; k < 17; ++k) {
    const double a = theta - 0.75 + double(k) * 0.09375;
    s.arc[std::size_t(k)] = {c[0] + 12.0 * std::cos(a), c[1] + 12.0 * std::sin(a)};
  }
  // Each head: the tip 5.5 points along the arc's outward tangent, the base 1 point back
  // and 3.5 points to either side along the radius.
  auto head = [](Point p, double phi, double sign) {
    const Point r{std::cos(phi), std::sin(phi)};
    const Point t{sign * std::sin(phi), -sign * std::cos(phi)};
    return std::array<Point, 3>{Point{p[0] + 5.5 * t[0], p[1] + 5.5 * t[1]},
                                Point{p[0] - t[0] + 3.5 * r[0], p[1] - t[1] + 3.5 * r[1]},
                                Point{p[0] - t[0] - 3.5 * r[0], p[1] - t[1] - 3.5 * r[1]}};
  };
  s.start_head = head(s.arc[0], theta - 0.75, 1.0);
  s.end_head = head(s.arc[16], theta + 0.75, -1.0);
  return s;
}

int resize_cursor(int h, int v, double degrees) {
  double a = std::atan2(double(v), double(h)) + (std::isfinite(degrees) ? degrees : 0.0) * kDeg;
  // A resize cursor looks the same in both directions, so the angle is taken modulo half a turn
  // and rounded to steps of 45 degrees. 170 degrees rounds to step 4, which the last remainder
  // brings back to 0.
  a = std::fmod(a, std::numbers::pi);
  if (a < 0.0) a += std::numbers::pi;
  return int(std::lround(a / (std::numbers::pi / 4.0))) % 4;
}

std::optional<Frame> drawn(Point anchor, Point current, std::optional<double> ratio, bool square, bool from_centre) {
  const double dx = current[0] - anchor[0], dy = current[1] - anchor[1];
  if (dx == 0.0 && dy == 0.0) return std::nullopt;
  const double sx = std::signbit(dx) ? -1.0 : 1.0, sy = std::signbit(dy) ? -1.0 : 1.0;
  Point c = current;
  // The ratio takes precedence over the square. The box grows to cover the drag on both axes: at
  // ratio 2 a movement of (100, 80) gives 160 by 80.
  if (ratio && positive_ratio(*ratio)) {
    const double h = std::max(std::fabs(dx) / *ratio, std::fabs(dy));
    c = {anchor[0] + sx * *ratio * h, anchor[1] + sy * h};
  } else if (square) {
    const double m = std::max(std::fabs(dx), std::fabs(dy));
    c = {anchor[0] + sx * m, anchor[1] + sy * m};
  }
  // When drawing from the centre the corner is mirrored through the anchor, which doubles the size
  // and leaves the anchor in the middle.
  const Point o = from_centre ? Point{2.0 * anchor[0] - c[0], 2.0 * anchor[1] - c[1]} : anchor;
  const Frame f{std::min(o[0], c[0]), std::min(o[1], c[1]), std::max(o[0], c[0]), std::max(o[1], c[1])};
  if (!finite(f)) return std::nullopt;
  return f;
}

// `press_radians` is the pointer's direction from the centre at the press. Crossing the seam of
// atan2 does no harm: from 3.1 to -3.1 radians is about -355.2 degrees, which normalises to 4.8.
// Snapping rounds the resulting angle, not the movement, so 37 goes to 30.
double turned_angle(double start, double press_radians, Point centre, Point p, bool snap, double sign) {
  const double now = std::atan2(p[1] - centre[1], p[0] - centre[0]);
  double a = start + sign * (now - press_radians) * 180.0 / std::numbers::pi;
  if (snap) a = std::round(a / 15.0) * 15.0;
  return normalised(a);
}

// Undoes the view in reverse order, first the mirroring, then the rotation. At 90 degrees the
// screen step (1, 0) becomes (0, -1).
Point screen_step(double dx, double dy, double rotation, bool flipped) {
  const double a = flipped ? -dx : dx;
  double s = 0.0, c = 1.0;
  if (std::isfinite(rotation) && std::fabs(rotation) >= 1e-8) s = std::sin(rotation * kDeg), c = std::cos(rotation * kDeg);
  return {dy * s + a * c, dy * c - a * s};
}

std::optional<json::Object> commit_params(const Frame& f, double angle, bool delete_cropped) {
  if (!finite(f)) return std::nullopt;
  // Below 2^53, so the doubles hold whole numbers exactly and the casts to long long cannot
  // overflow.
  constexpr double kReach = 9.0e15;
  const double x = std::round(f[0]), y = std::round(f[1]);
  // The size is rounded from the exact extent and not from the rounded edges: 10.4 to 20.6 gives x
  // 10 and width 10, where rounded edges would give 11.
  const double w = std::max(std::round(f[2] - f[0]), 1.0), h = std::max(std::round(f[3] - f[1]), 1.0);
  if (std::fabs(x) > kReach || std::fabs(y) > kReach || w > kReach || h > kReach) return std::nullopt;
  json::Object p{{"x", json::Value(static_cast<long long>(x))},
                 {"y", json::Value(static_cast<long long>(y))},
                 {"width", json::Value(static_cast<long long>(w))},
                 {"height", json::Value(static_cast<long long>(h))},
                 {"deleteCroppedPixels", json::Value(delete_cropped)}};
  double a = normalised(angle);
  if (a == 0.0) a = 0.0;  // no "-0"
  if (a != 0.0) p.emplace("angle", json::Value(a));
  return p;
}

// The role table of a pending crop: the first row that matches an id decides whether the
// command passes; an id no row matches is held back.
struct PendingRule {
  std::string_view id;
  bool prefix;  // the row matches every id beginning with `id`
  bool passes;
};
// Narrow rows must stay above the wide prefix they carve an exception from. An id beginning with
// "view.screenMode." is held back only because its row precedes "view."; below it the row would
// never be reached.
constexpr PendingRule kPendingRules[] = {
    {"file.save", false, true},
    {"file.saveAs", false, true},
    {"file.saveACopy", false, true},
    {"file.close", false, true},
    {"file.exit", false, true},
    {"edit.undo", false, true},
    {"edit.redo", false, true},
    {"edit.toggleLastState", false, true},
    {"edit.search", false, true},
    {"image.crop", false, true},
    {"help.systemInfo", false, false},
    {"help.", true, true},
    {"view.proofSetup.", true, false},
    {"view.pixelAspectRatio", true, false},
    {"view.thirtyTwoBitPreviewOptions", true, false},
    {"view.flipHorizontal", true, false},
    {"view.screenMode.", true, false},
    {"view.", true, true},
    {"window.workspace.", true, false},
    {"window.panel.adjustments", false, false},
    {"window.", true, true},
};

bool passes_while_pending(std::string_view command) {
  for (const PendingRule& r : kPendingRules)
    if (r.prefix ? command.starts_with(r.id) : command == r.id) return r.passes;
  return false;
}

}  // namespace crop_ui

namespace crop_mode {

// Outside classic mode the view turns against the crop, so the frame stands upright on screen: 30
// gives -30. An angle of 180 first becomes -180 and is then lifted back to 180.
float target_rotation(bool classic, double crop_angle) {
  if (classic) return 0.0f;
  float c = -static_cast<float>(crop_ui::normalised(crop_angle));
  if (!std::isfinite(c)) return 0.0f;
  if (c > 180.0f) c -= 360.0f;
  if (c <= -180.0f) c += 360.0f;
  return c;
}

// Finds the view centre that keeps the document point q at the same place on screen while the
// rotation changes. With the centre at (0, 0), q at (10, 0) and a change from 0 to 90, the new
// centre is (10, 10).
Point pivot_centre(Point centre, Point q, double from, double to) {
  const Point d{q[0] - centre[0], q[1] - centre[1]};
  const Point S = turn(d, from);
  const Point back = turn(S, -to);
  const Point out{q[0] - back[0], q[1] - back[1]};
  if (!std::isfinite(out[0]) || !std::isfinite(out[1])) return centre;
  return out;
}

// Takes a point of the current view to the document point that sits at the same screen place in
// the saved view. control_point is the inverse. No scale enters, so both views must have the same
// zoom.
Point to_press(Point centre, double rotation, Point saved_centre, double saved_rotation, Point p) {
  const Point S = turn({p[0] - centre[0], p[1] - centre[1]}, rotation);
  const Point b = turn(S, -saved_rotation);
  const Point out{saved_centre[0] + b[0], saved_centre[1] + b[1]};
  return std::isfinite(out[0]) && std::isfinite(out[1]) ? out : p;
}

Point control_point(Point centre, double rotation, Point saved_centre, double saved_rotation, Point p) {
  const Point S = turn({p[0] - saved_centre[0], p[1] - saved_centre[1]}, saved_rotation);
  const Point b = turn(S, -rotation);
  const Point out{centre[0] + b[0], centre[1] + b[1]};
  return std::isfinite(out[0]) && std::isfinite(out[1]) ? out : p;
}

std::optional<std::pair<Frame, Point>> resized_frame(bool keep, double ratio, const Frame& start, double angle,
                                                     Point press, Point current, bool from_centre, int h, int v) {
  const Point d = turn({current[0] - press[0], current[1] - press[1]}, -angle);
  const double W = start[2] - start[0], H = start[3] - start[1];
  // The half size takes the whole movement, so the full size changes by twice as much. Pulling the
  // right handle of a 100 wide frame by 10 gives 120.
  double hw = h > 0 ? W / 2.0 + d[0] : h < 0 ? -W / 2.0 + d[0] : W / 2.0;
  double hh = v > 0 ? H / 2.0 + d[1] : v < 0 ? -H / 2.0 + d[1] : H / 2.0;
  if (keep && positive_ratio(ratio)) {
    double fw = 2.0 * std::fabs(hw), fh = 2.0 * std::fabs(hh);
    if (h != 0 && v != 0) {
      fh = std::max(fw / ratio, fh);
      fw = ratio * fh;
    } else if (h != 0) {
      fh = fw / ratio;
    } else if (v != 0) {
      fw = ratio * fh;
    }
    hw = std::copysign(fw / 2.0, hw);
    hh = std::copysign(fh / 2.0, hh);
  }
  // Dropping the sign lets a drag past the centre grow the frame again: 100 wide pulled by -70
  // gives a half size of -20 and a width of 40.
  const double nw = 2.0 * std::fabs(hw), nh = 2.0 * std::fabs(hh);
  // Half the growth, towards the dragged side, keeps the opposite side where it was. The shift is
  // returned along with the frame so the caller can use it too.
  const Point off = from_centre ? Point{0.0, 0.0} : turn({h * (nw - W) / 2.0, v * (nh - H) / 2.0}, angle);
  const Point c = centre_of(start);
  const Frame f = around({c[0] + off[0], c[1] + off[1]}, nw, nh);
  if (!finite(f) || !std::isfinite(off[0]) || !std::isfinite(off[1])) return std::nullopt;
  return std::pair{f, off};
}

}  // namespace crop_mode

namespace crop_straighten {

double level_angle(Point start, Point end) {
  double a = std::atan2(-(end[1] - start[1]), end[0] - start[0]) * 180.0 / std::numbers::pi;
  // Removes the nearest multiple of 90, so a line is levelled to whichever axis it is closer to.
  // From (0, 0) to (100, 10) the result is about 5.7 degrees, to (10, 100) about -5.7.
  a -= std::round(a / 90.0) * 90.0;
  return crop_ui::normalised(-a);
}

std::optional<std::pair<Frame, double>> straightened(Point start, Point end, double scale, double W, double H,
                                                     const std::optional<Frame>& frame) {
  const double s = std::isnormal(scale) && scale > 0.0 ? scale : 3.0;
  const double length = std::hypot(end[0] - start[0], end[1] - start[1]);
  // The line must be at least 3 screen units long, which is 1.5 document pixels at scale 2. The
  // lower bound still rejects a zero length if the division gets extremely small, and the negation
  // rejects NaN.
  if (!(length >= std::max(3.0 / s, 0x1p-1022))) return std::nullopt;
  const double t = level_angle(start, end);
  const bool have = crop_ui::frame_valid(frame);
  // Only the shape of the old frame is used, not its place; without a frame the canvas gives the
  // shape.
  const double F = have ? (*frame)[2] - (*frame)[0] : W, E = have ? (*frame)[3] - (*frame)[1] : H;
  if (!std::isfinite(t) || !std::isfinite(F) || !std::isfinite(E) || W == 0.0 || H == 0.0 || !(F > 0.0) ||
      !(E > 0.0))
    return std::nullopt;
  const double c = std::fabs(std::cos(t * kDeg)), sn = std::fabs(std::sin(t * kDeg));
  // The largest scale at which the turned frame's bounding box still fits the canvas. A square
  // canvas of 100 with a tilt of 45 degrees has a bounding box of 141.4, so k is 0.707 and the
  // frame 70.7 wide.
  const double k = std::min(W / (c * F + sn * E), H / (sn * F + c * E));
  if (!std::isfinite(k) || k == 0.0) return std::nullopt;
  return std::pair{around({W / 2.0, H / 2.0}, F * k, E * k), t};
}

}  // namespace crop_straighten

}  // namespace brevanto::interface

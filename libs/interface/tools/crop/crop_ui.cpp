/*
 * Drives a pending crop: it keeps a frame and a turn angle in the tool's state, changes them from
 * pointer gestures, keys and option changes, and hands the result to the engine as image.crop. A
 * press records a drag, update recomputes the frame or angle from what that press stored, and the
 * release keeps the result or puts the old frame back. Outside classic mode the image moves under
 * the frame, so the view's centre and rotation are part of the same gesture and must be synced
 * with the angle. Commit and the staleness check guard against a frame that belongs to another
 * document or canvas size.
 */
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/crop/crop_ui.hpp"

#include <algorithm>
#include <cmath>

#include "doc/model/document.hpp"
#include "engine/commands/vector/snap.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "engine/prefs/preferences.hpp"
#include "shell/logging/logging.hpp"
#include "interface/tools/crop/crop_ratio.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_geometry.hpp"
#include "interface/tools/crop/crop_overlay.hpp"
#include "interface/tools/crop/crop_size.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {

namespace {

using crop_ui::CropDrag;
using crop_ui::CropDragKind;
using crop_ui::CropState;
using crop_ui::Frame;
using CropPoint = crop_ui::Point;

// Gives a reference into the app's state, not a copy, so a caller that holds it sees what
// fit_frame, frame or cancel change in between.
crop_ui::CropState& crop_of(BrevantoApp& app) { return crop_ui::state_of(app.canvas.tools); }
const crop_ui::CropState& crop_of(const BrevantoApp& app) { return crop_ui::state_of(app.canvas.tools); }

// The active index is checked against both the views and the documents before use. Null means
// there is no usable view, and callers test for it.
View* view_of(BrevantoApp& app) {
  const Session& s = *app.session;
  return s.active && *s.active < app.ui.views.size() && *s.active < s.docs.size() ? &app.ui.views[*s.active] : nullptr;
}

bool finite_pt(CropPoint p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }
bool frame_finite(const Frame& f) { return crop_ui::frame_valid(f); }
CropPoint frame_centre(const Frame& f) { return {(f[0] + f[2]) / 2.0, (f[1] + f[3]) / 2.0}; }
Frame frame_moved(const Frame& f, CropPoint d) { return {f[0] + d[0], f[1] + d[1], f[2] + d[0], f[3] + d[1]}; }

bool classic(const BrevantoApp& app) { return app.ui.tool_options.crop_shield.classic_mode; }

// The frame stored when it is finite; a frame with a coordinate that is not is dropped.
void store(crop_ui::CropState& c, const std::optional<Frame>& f) {
  // A rejected frame leaves the previous one in place, so a bad drag step does not clear the box.
  if (f && frame_finite(*f)) c.box = *f;
}

// Snapshot of the view at the press. Drags that move or turn the view measure against it, because
// the live view changes with each step.
std::optional<crop_ui::CropSavedView> saved_view(BrevantoApp& app) {
  const View* v = view_of(app);
  if (v == nullptr) return std::nullopt;
  return crop_ui::CropSavedView{{v->center[0], v->center[1]}, v->rotation};
}

// Converts a document point read through the present view into the one the same pointer position
// had at the press. Without it, a drag that moves the view would feed its own movement back into
// the next offset. With no saved view the point is returned unchanged.
CropPoint to_press(BrevantoApp& app, const std::optional<crop_ui::CropSavedView>& saved, CropPoint p) {
  const View* v = view_of(app);
  if (v == nullptr || !saved) return p;
  return crop_mode::to_press({v->center[0], v->center[1]}, v->rotation, saved->center, saved->rotation, p);
}

void set_centre(View& v, CropPoint c) {
  if (finite_pt(c)) v.center = {float(c[0]), float(c[1])};
}

// The pending frame refitted after a change of the ratio or size choice.
void refit(BrevantoApp& app) {
  const crop_ui::CropState& c = crop_of(app);
  // During a drag nothing is refitted here; update reads the ratio again at each step.
  if (app.ui.tool != Tool::Crop || c.drag) return;
  // Must come before fit_frame, which returns at once when there is no box to fit.
  crop_ui::frame(app);
  crop_ui::fit_frame(app);
  const auto& box = crop_of(app).box;
  crop_mode::sync(app, crop_ui::frame_valid(box) ? std::optional(frame_centre(*box)) : std::nullopt);
}

// The straighten line: a press with the Straighten button on or the command modifier held
// starts it; its release turns and fits the frame so that the line becomes level or plumb.
// The gesture's snapping (display/canvas/snap_ui.cpp) leaves a resized handle to the tool: the
// handle's point snapped with the gesture's targets at its 8-point tolerance, the snap
// lines replaced; none while nothing snaps.
std::optional<CropPoint> snap_handle(BrevantoApp& app, CropPoint handle) {
  canvas::SnapState& ss = app.canvas.tools.snap;
  if (!ss.active || ss.active->suspended || ss.active->kind != canvas::SnapKind::Point || !finite_pt(handle))
    return std::nullopt;
  snap::PointSnap s = ss.active->targets.snap_point(handle[0], handle[1], crop_ui::tolerance(app));
  // The lines are replaced before the result is returned, so those of the previous drag step do
  // not linger.
  ss.lines = std::move(s.lines);
  return s.point;
}

// After the frame was rebuilt from the snapped handle: only the snap lines that one of its
// corners still lies on (within 0.001) stay.
void keep_lines_touching(BrevantoApp& app, const std::array<CropPoint, 4>& corners) {
  // A vertical line fixes x and a horizontal one fixes y, so only that coordinate of a corner is
  // compared. A kept ratio can pull the rebuilt frame off the target: a vertical line at 200 stays
  // for a corner at 200.0005 and goes for one at 200.5.
  std::erase_if(app.canvas.tools.snap.lines, [&](const snap::SnapLine& l) {
    return std::none_of(corners.begin(), corners.end(),
                        [&](const CropPoint& c) { return std::abs((l.vertical ? c[0] : c[1]) - l.pos) <= 0.001; });
  });
}

// What a key of the pending crop did, for the debug log.
void said(std::string_view key, const std::string& what) {
  logging::log(logging::Level::Debug, "brevanto_ui::crop", "crop key " + std::string(key) + ": " + what);
}

// Returns true when the event belongs to the straighten line, in which case pointer starts no
// frame drag for it. The line lives in the state from press to release; if it is cancelled in
// between, later drag events return false.
bool straighten_pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  crop_ui::CropState& c = crop_of(app);
  const CropPoint p{e.x, e.y};
  using Kind = canvas::ToolEvent::Kind;
  if (e.kind == Kind::Press) {
    // A running frame drag keeps the press from starting a line. The command modifier counts both
    // as last seen by pending_keys and as carried by the event itself.
    if (c.drag || !(c.straighten_armed || c.command_held || m.command)) return false;
    c.straighten = std::array<std::array<double, 2>, 2>{p, p};
    c.edit = c.box.has_value();
    return true;
  }
  if (e.kind == Kind::Drag) {
    if (!c.straighten) return false;
    (*c.straighten)[1] = p;
    return true;
  }
  if (!c.straighten) return false;
  // The line is taken out and the button disarmed before any early return, so a release ends the
  // gesture whatever comes of it. The end point is the one from the last drag event.
  const auto line = *std::exchange(c.straighten, std::nullopt);
  c.straighten_armed = false;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return true;
  const View* v = view_of(app);
  // Zero, subnormal, infinite, NaN and negative values fall back to 1, which keeps the division
  // below defined. Zoom 3 with 2 pixels per point gives a scale of 1.5.
  const double ppp = std::isnormal(app.canvas.ppp) && app.canvas.ppp > 0.0 ? app.canvas.ppp : 1.0;
  const double scale = (v != nullptr ? double(v->zoom) : 1.0) / ppp;
  const auto done = crop_straighten::straightened(line[0], line[1], scale, st->doc->width,
                                                  st->doc->height, c.box);
  if (!done) return true;
  // An unchanged result leaves the flags alone, so a default frame does not turn into a pending
  // crop.
  if (c.box == done->first && crop_ui::normalised(c.angle) == done->second) return true;
  c.box = done->first;
  c.angle = done->second;
  c.auto_box = false;
  c.edit = true;
  return true;
}

}  // namespace

namespace crop_mode {

// Turns the view to the rotation that the crop angle calls for. With a pivot, the view centre is
// moved too so that the turn happens about that document point; without one, the centre stays as
// it is.
void sync(BrevantoApp& app, std::optional<crop_ui::Point> pivot) {
  const crop_ui::CropState& c = crop_of(app);
  View* v = view_of(app);
  if (app.ui.tool != Tool::Crop || !crop_ui::frame_valid(c.box) || v == nullptr) return;
  const float target = target_rotation(classic(app), c.angle);
  // Also keeps repeated calls from shifting the centre when there is nothing to turn.
  if (v->rotation == target) return;
  // The new centre depends on the old rotation, so it has to be computed before the rotation is
  // overwritten.
  if (pivot && finite_pt(*pivot))
    set_centre(*v, pivot_centre({v->center[0], v->center[1]}, *pivot, v->rotation, target));
  v->rotation = target;
}

// Uses the frame's centre as the pivot, so the frame stays where it is while the image turns
// behind it.
void sync_frame(BrevantoApp& app) {
  const auto& box = crop_of(app).box;
  sync(app, crop_ui::frame_valid(box) ? std::optional(frame_centre(*box)) : std::nullopt);
}

// Centres the view on the frame when the option asks for it. It changes the centre alone, so it
// belongs after a sync, which may move the centre as well.
void auto_center(BrevantoApp& app) {
  const crop_ui::CropState& c = crop_of(app);
  View* v = view_of(app);
  const CropShield& o = app.ui.tool_options.crop_shield;
  if (app.ui.tool != Tool::Crop || !crop_ui::frame_valid(c.box) || v == nullptr || o.classic_mode ||
      !o.auto_center_preview)
    return;
  set_centre(*v, frame_centre(*c.box));
}

// Moves the image by d under a frame that stays put on screen: frame and view centre both go the
// opposite way. With d = (10, 0), a frame from x 100 to 300 becomes 90 to 290 and a centre at 200
// becomes 190.
void shift_image(BrevantoApp& app, crop_ui::Point d) {
  crop_ui::CropState& c = crop_of(app);
  if (!crop_ui::frame_valid(c.box) || !finite_pt(d)) return;
  store(c, frame_moved(*c.box, {-d[0], -d[1]}));
  if (View* v = view_of(app)) set_centre(*v, {v->center[0] - d[0], v->center[1] - d[1]});
}

}  // namespace crop_mode

namespace crop_ui {

// The cast is there because view_of takes a mutable app; nothing is written through it. With no
// view, zoom 1 is assumed.
double tolerance(const BrevantoApp& app) {
  const View* v = view_of(const_cast<BrevantoApp&>(app));
  return tolerance_at(v != nullptr ? v->zoom : 1.0, app.canvas.ppp);
}

// Width divided by height for the current choice, or nothing when the frame is free. A pair of 3
// and 2 gives 1.5.
std::optional<double> preset_ratio(const BrevantoApp& app) {
  const ToolOptions& o = app.ui.tool_options;
  const DocState* st = app.session->active_state();
  std::optional<double> r;
  if (o.crop_ratio == "whr") {
    if (const auto t = crop_size::target(o, st != nullptr ? st->doc->resolution : 72.0)) r = t->width / t->height;
  } else if (const auto ab = chrome_ui::crop_ratio(o.crop_ratio, st != nullptr ? st->doc->width : 1.0,
                                                    st != nullptr ? st->doc->height : 1.0)) {
    r = ab->first / ab->second;
  }
  // Catches a zero or non-finite side from either branch, so callers can divide by the ratio
  // without checking it.
  if (r && std::isfinite(*r) && *r > 0.0) return r;
  return std::nullopt;
}

// Zone 2 is where a press would turn the crop; pointer treats zone 0 as a handle and zone 1 as the
// frame's inside. The same tolerance is used there, so cursor and press agree.
bool turns_at(const BrevantoApp& app, Point p) {
  const crop_ui::CropState& c = crop_of(app);
  return app.ui.tool == Tool::Crop && frame_valid(c.box) &&
         hit_turned(*c.box, p, normalised(c.angle), tolerance(app)).zone == 2;
}

std::optional<Point> turn_cursor_dir(const BrevantoApp& app, Point p) {
  const crop_ui::CropState& c = crop_of(app);
  if (app.ui.tool != Tool::Crop || !frame_valid(c.box) || !finite_pt(p)) return std::nullopt;
  // While a turn is being dragged the direction is given wherever the pointer goes, even across
  // the frame. Any other drag has no turn cursor.
  if (c.drag) {
    if (c.drag->kind != crop_ui::CropDragKind::RotateFrame && c.drag->kind != crop_ui::CropDragKind::RotateImage)
      return std::nullopt;
  } else if (c.straighten || c.straighten_armed || c.command_held || !turns_at(app, p)) {
    return std::nullopt;
  }
  return turn_direction(*c.box, normalised(c.angle), p);
}

// Brings the frame to the chosen ratio and marks it as the user's. A free ratio or a missing box
// changes nothing.
void fit_frame(BrevantoApp& app) {
  crop_ui::CropState& c = crop_of(app);
  if (!c.box) return;
  const auto r = preset_ratio(app);
  if (!r) return;
  const auto f = fitted(*c.box, *r);
  if (!f) return;
  const DocState* st = app.session->active_state();
  const bool target = crop_size::target(app.ui.tool_options, st != nullptr ? st->doc->resolution : 72.0).has_value();
  // A frame that already fits stays a default one, unless a target size is set. Then it must
  // become pending even if unchanged, because commit skips a default frame covering the whole
  // canvas and the resize would never run.
  if (*f == *c.box && !target) return;
  c.box = *f;
  c.auto_box = false;
  c.edit = true;
}

void apply_ratio(BrevantoApp& app) {
  if (app.ui.tool != Tool::Crop || crop_of(app).drag) return;
  frame(app);
  fit_frame(app);
  crop_mode::sync_frame(app);
}

// Swaps width and height of the choice and of the frame. True means the request was taken, false
// that no crop is ready for it, as during a drag or a transform.
bool swap_orientation(BrevantoApp& app) {
  crop_ui::CropState& c = crop_of(app);
  if (!frame_valid(c.box) || app.ui.transform || c.drag || app.ui.tool != Tool::Crop) return false;
  ToolOptions& o = app.ui.tool_options;
  const DocState* st = app.session->active_state();
  if (o.crop_ratio == "whr") {
    std::swap(o.crop_width, o.crop_height);
  } else if (auto s = swapped_ratio(o.crop_ratio, st != nullptr ? st->doc->width : 1.0,
                                    st != nullptr ? st->doc->height : 1.0)) {
    o.crop_ratio = std::move(*s);
  }
  // With a ratio in force the options were swapped above and the frame follows by refitting. With
  // a free ratio the frame itself is swapped further down.
  if (preset_ratio(app)) {
    frame(app);
    fit_frame(app);
    crop_mode::sync_frame(app);
    return true;
  }
  if (const auto f = swapped_frame(*c.box)) {
    c.box = *f;
    c.auto_box = false;
    c.edit = true;
    crop_mode::sync_frame(app);
    const CropShield& sh = o.crop_shield;
    if (View* v = view_of(app); v != nullptr && st != nullptr && !sh.classic_mode && sh.auto_center_preview)
      set_centre(*v, frame_centre(*c.box));
  }
  return true;
}

// Brings the crop state in line with the tool and document, and creates the default frame if there
// is none. Repeated calls are harmless: an existing box that still matches its source is left
// alone.
void frame(BrevantoApp& app) {
  crop_ui::CropState& c = crop_of(app);
  const Session& s = *app.session;
  const DocState* st = s.active_state();
  if (app.ui.tool != Tool::Crop) {
    c.edit = false;
    c.straighten.reset();
    c.straighten_armed = false;
    // Leaving the tool discards a default frame but keeps one the user has changed, along with its
    // angle, for when the tool is chosen again.
    if (c.auto_box) {
      c.box.reset();
      c.auto_box = false;
    }
    if (!c.box) c.angle = 0.0;
    return;
  }
  if (!c.box && !c.drag) c.angle = 0.0;
  if (c.auto_box && !c.drag) {
    // A default frame is tied to the active index and canvas size it was made from. A change in
    // any of the three drops it, and a new one is built below.
    const bool same = st != nullptr && c.auto_source &&
                      (*c.auto_source)[0] == *s.active && (*c.auto_source)[1] == st->doc->width &&
                      (*c.auto_source)[2] == st->doc->height;
    if (!same) {
      c.box.reset();
      c.auto_box = false;
    }
  }
  if (c.box || c.drag || st == nullptr) return;
  const double W = st->doc->width, H = st->doc->height;
  Frame f{0.0, 0.0, W, H};
  if (st->doc->selection) {
    const Rect b = st->doc->selection->content_bounds();
    // The selection is clipped to the canvas: one from x -20 to 150 on a canvas 100 wide gives 0
    // to 100. An empty selection, or one wholly outside, leaves the full canvas.
    const double x0 = std::max(double(b.x0), 0.0), y0 = std::max(double(b.y0), 0.0);
    const double x1 = std::min(double(b.x1), W), y1 = std::min(double(b.y1), H);
    if (!b.is_empty() && x1 > x0 && y1 > y0) f = {x0, y0, x1, y1};
  }
  if (!(f[2] > f[0]) || !(f[3] > f[1])) return;
  c.box = f;
  c.auto_box = true;
  c.edit = false;
  c.auto_source = std::array<std::uint64_t, 3>{*s.active, st->doc->width, st->doc->height};
  c.doc = st->doc->id.value;
  // Runs last because it may clear auto_box: a chosen ratio that alters the default frame makes it
  // a pending crop at once.
  fit_frame(app);
}

// Applies one pointer position to the running drag. Results are computed from the values stored at
// the press, not from the last step, so rounding does not build up and pressing or releasing Shift
// or Alt midway takes full effect.
void update(BrevantoApp& app, Point p, const canvas::Mods& m) {
  crop_ui::CropState& c = crop_of(app);
  if (!c.drag || !finite_pt(p)) return;
  crop_ui::CropDrag& d = *c.drag;
  // Kept so that pointer can tell whether a release happened at the position already handled.
  d.current = p;
  const auto ratio = preset_ratio(app);
  // A chosen ratio wins over Shift, which keeps the frame's own shape at the press: 300 by 200
  // gives 1.5. A frame without height gives 0 rather than a division by zero.
  auto resize_rules = [&](bool& keep, double& r) {
    const double w = d.start_frame[2] - d.start_frame[0], h = d.start_frame[3] - d.start_frame[1];
    keep = ratio.has_value() || (m.shift && w > 0.0 && h > 0.0);
    r = ratio ? *ratio : (h > 0.0 ? w / h : 0.0);
  };
  switch (d.kind) {
    case crop_ui::CropDragKind::NewFrame: {
      // Holding Space slides the unfinished frame without resizing it. From anchor (10, 10) and
      // corner (50, 40), a move by (5, 0) gives (15, 10) and (55, 40).
      if (c.space_held) {
        const Point delta{p[0] - d.last[0], p[1] - d.last[1]};
        d.anchor = {d.anchor[0] + delta[0], d.anchor[1] + delta[1]};
        d.corner = {d.corner[0] + delta[0], d.corner[1] + delta[1]};
      } else {
        d.corner = p;
      }
      // Updated with or without Space, so that pressing it mid-drag starts from a zero delta and
      // the frame does not jump.
      d.last = p;
      store(c, drawn(d.anchor, d.corner, ratio, m.shift, m.alt));
      break;
    }
    case crop_ui::CropDragKind::MoveFrame:
      store(c, frame_moved(d.start_frame, {p[0] - d.start[0], p[1] - d.start[1]}));
      break;
    case crop_ui::CropDragKind::Resize: {
      bool keep = false;
      double r = 0.0;
      resize_rules(keep, r);
      const double angle = normalised(c.angle);
      // The frame for the pointer moved by `shift` on the document, with the view centre
      // of the image-moves mode.
      const Point q = d.saved ? to_press(app, d.saved, p) : p;
      auto rebuilt = [&](Point shift) -> std::optional<std::pair<Frame, std::optional<Point>>> {
        const Point at{q[0] + shift[0], q[1] + shift[1]};
        // Without a saved view the frame alone changes. With one, the result also carries an
        // offset for the view centre.
        if (!d.saved) {
          const Frame f = resized_turned(d.start_frame, d.h, d.v, {at[0] - d.start[0], at[1] - d.start[1]}, keep, m.alt,
                                         angle, r);
          if (!frame_finite(f)) return std::nullopt;
          return std::pair{f, std::optional<Point>()};
        }
        const auto f = crop_mode::resized_frame(keep, r, d.start_frame, angle, d.start, at, m.alt, d.h, d.v);
        if (!f || !frame_finite(f->first)) return std::nullopt;
        return std::pair{f->first, std::optional<Point>(f->second)};
      };
      auto f = rebuilt({0.0, 0.0});
      // An invalid result keeps the frame of the previous step.
      if (!f) break;
      // Snapping moves the dragged handle (a corner or an edge's middle, in the frame's
      // turned axes) onto a target, and the frame is rebuilt under the same rules; only the
      // snap lines its corners still touch stay.
      const Point h = handle_point(f->first, angle, d.h, d.v);
      if (const auto snapped = snap_handle(app, h)) {
        // The correction is added to the pointer position, not written into the frame, so ratio,
        // Alt and angle rules still hold. If the second rebuild fails, the unsnapped frame is
        // used.
        if (auto again = rebuilt({(*snapped)[0] - h[0], (*snapped)[1] - h[1]})) f = std::move(again);
        keep_lines_touching(app, turned_corners(f->first, angle));
      }
      c.box = f->first;
      // The offset is added to the centre saved at the press; adding it to the live centre would
      // accumulate with each step.
      if (f->second)
        if (View* v = view_of(app))
          set_centre(*v, {d.saved->center[0] + (*f->second)[0], d.saved->center[1] + (*f->second)[1]});
      break;
    }
    case crop_ui::CropDragKind::RotateFrame:
      c.angle = turned_angle(d.start_angle, d.press_angle, d.centre, p, m.shift, 1.0);
      break;
    case crop_ui::CropDragKind::MoveImage: {
      // The frame and the view centre both move against the pointer, so the frame stands still on
      // screen. Dragging from x 100 to 130 takes a frame edge at 200 to 170 and a centre at 250 to
      // 220.
      const Point q = to_press(app, d.saved, p);
      const Point off{q[0] - d.start[0], q[1] - d.start[1]};
      store(c, frame_moved(d.start_frame, {-off[0], -off[1]}));
      if (View* v = view_of(app); v != nullptr && d.saved)
        set_centre(*v, {d.saved->center[0] - off[0], d.saved->center[1] - off[1]});
      break;
    }
    case crop_ui::CropDragKind::RotateImage: {
      const Point q = to_press(app, d.saved, p);
      // The factor of -1 reverses the sense used for RotateFrame, since here the image follows the
      // pointer and not the frame. The view is synced afterwards because it depends on the new
      // angle.
      c.angle = turned_angle(d.start_angle, d.press_angle, d.centre, q, m.shift, -1.0);
      crop_mode::sync_frame(app);
      break;
    }
  }
}

// Entry point for the tool's press, drag and release events. It returns false only when another
// tool is active, and then drops any running drag; otherwise the event counts as taken even if
// nothing could be done with it.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  crop_ui::CropState& c = crop_of(app);
  if (app.ui.tool != Tool::Crop) {
    c.drag.reset();
    c.box_drag = false;
    return false;
  }
  const Session& s = *app.session;
  const DocState* st = s.active_state();
  const Point p{e.x, e.y};
  if (st == nullptr || !finite_pt(p) || !s.active || *s.active >= s.docs.size()) return true;
  using Kind = canvas::ToolEvent::Kind;
  // Asked first, so that an armed straighten line wins over the handles and the inside of the
  // frame.
  if (straighten_pointer(app, e, m)) {
    c.doc = st->doc->id.value;
    if (e.kind == Kind::Press)
      crop_mode::sync(app, p);
    else
      crop_mode::sync_frame(app);
    return true;
  }
  if (e.kind == Kind::Press) {
    c.doc = st->doc->id.value;
    c.edit = true;
    // Comes before the hit test and the saved view, so both work with the final rotation. The
    // pivot is the pressed point, which therefore stays under the pointer.
    crop_mode::sync(app, p);
    crop_ui::CropDrag d;
    d.start = d.current = p;
    const bool image_moves = !classic(app);
    if (frame_valid(c.box)) {
      const Hit h = hit_turned(*c.box, p, normalised(c.angle), tolerance(app));
      d.start_frame = *c.box;
      if (h.zone == 0) {
        d.kind = crop_ui::CropDragKind::Resize;
        d.h = h.h, d.v = h.v;
        // The presence of a saved view is what makes update use the resize that also recentres the
        // view.
        if (image_moves && app.ui.tool_options.crop_shield.auto_center_preview) d.saved = saved_view(app);
      } else if (h.zone == 1) {
        // A press inside a default frame draws a new one, since that frame covers the canvas or
        // selection and was not placed by the user. Once changed, a frame is moved, or the image
        // beneath it.
        d.kind = c.auto_box      ? crop_ui::CropDragKind::NewFrame
                 : image_moves ? crop_ui::CropDragKind::MoveImage
                               : crop_ui::CropDragKind::MoveFrame;
        if (d.kind == crop_ui::CropDragKind::MoveImage) d.saved = saved_view(app);
      } else {
        d.kind = image_moves ? crop_ui::CropDragKind::RotateImage : crop_ui::CropDragKind::RotateFrame;
        d.centre = frame_centre(*c.box);
        // Direction from the frame's centre to the press, the zero mark for the turn. A press
        // straight to the right gives 0, one at an offset of (0, 10) gives pi/2.
        d.press_angle = std::atan2(p[1] - d.centre[1], p[0] - d.centre[0]);
        d.start_angle = normalised(c.angle);
        if (image_moves) d.saved = saved_view(app);
      }
    } else {
      d.kind = crop_ui::CropDragKind::NewFrame;
      c.angle = 0.0;
    }
    if (d.kind == crop_ui::CropDragKind::NewFrame) {
      // Remembered so that a click or a tiny drag can bring the old frame back on release.
      d.previous = c.box;
      d.anchor = d.corner = d.last = p;
    }
    c.drag = d;
    c.box_drag = true;
    return true;
  }
  if (e.kind == Kind::Drag) {
    update(app, p, m);
  } else {
    // A resize released where the last drag left it keeps the frame as snapped then (the
    // gesture's snapping ends before the release reaches the tool).
    if (!(c.drag && c.drag->kind == crop_ui::CropDragKind::Resize && c.drag->current == p)) update(app, p, m);
    const auto taken = std::exchange(c.drag, std::nullopt);
    c.box_drag = false;
    if (!taken) return true;
    const crop_ui::CropDrag& d = *taken;
    // Less than one document pixel on either side does not count as a frame: 0.6 by 40 is refused.
    const bool usable = c.box && (*c.box)[2] - (*c.box)[0] >= 1.0 && (*c.box)[3] - (*c.box)[1] >= 1.0;
    switch (d.kind) {
      case crop_ui::CropDragKind::RotateFrame:
      case crop_ui::CropDragKind::RotateImage:
        // A click that turned nothing leaves a default frame as it was, so no crop becomes
        // pending. start_angle was normalised at the press, hence the same here.
        if (normalised(c.angle) != d.start_angle && usable) c.auto_box = false;
        break;
      case crop_ui::CropDragKind::MoveImage:
        if (usable && c.box != d.start_frame) c.auto_box = false;
        break;
      case crop_ui::CropDragKind::NewFrame:
      case crop_ui::CropDragKind::MoveFrame:
      case crop_ui::CropDragKind::Resize:
        if (usable) {
          c.auto_box = false;
          if (d.kind == crop_ui::CropDragKind::NewFrame) {
            crop_mode::sync_frame(app);
            // Follows the sync because turning about a pivot also moves the view centre, which
            // would undo the centring.
            crop_mode::auto_center(app);
          }
        } else if (d.kind == crop_ui::CropDragKind::NewFrame) {
          c.box = d.previous;
        } else {
          c.box = d.start_frame;
          // The resize moved the view along with the frame, so both go back together.
          if (d.saved)
            if (View* v = view_of(app)) set_centre(*v, d.saved->center);
        }
        break;
    }
  }
  crop_mode::sync_frame(app);
  return true;
}

// Moves the crop by one key step. In classic mode the frame moves; otherwise the image does. It
// also turns a default frame into a pending one.
bool nudge(BrevantoApp& app, double dx, double dy) {
  crop_ui::CropState& c = crop_of(app);
  if (!frame_valid(c.box) || app.ui.transform || c.drag || app.ui.tool != Tool::Crop) return false;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
  c.auto_box = false;
  c.edit = true;
  if (classic(app)) {
    store(c, frame_moved(*c.box, {dx, dy}));
    return true;
  }
  // The step below is worked out from the view's rotation, so that rotation has to be current
  // first.
  crop_mode::sync_frame(app);
  const View* v = view_of(app);
  const Point step = screen_step(dx, dy, v != nullptr ? v->rotation : 0.0, app.canvas.options.flip_horizontal);
  crop_mode::shift_image(app, step);
  return true;
}

bool keys(BrevantoApp& app, ui::Context& ctx) {
  const crop_ui::CropState& c = crop_of(app);
  // Checked before any key is consumed, so that without a usable frame the arrows and X remain for
  // other handlers.
  if (app.ui.tool != Tool::Crop || c.drag || app.ui.transform || !frame_valid(c.box)) return false;
  ui::InputState& in = ctx.input();
  struct Arrow {
    ui::Key key;
    double dx, dy;
  };
  static constexpr Arrow kArrows[] = {
      {ui::Key::ArrowLeft, -1, 0}, {ui::Key::ArrowRight, 1, 0}, {ui::Key::ArrowUp, 0, -1}, {ui::Key::ArrowDown, 0, 1}};
  for (const Arrow& a : kArrows) {
    // Shift makes the step ten times longer. The first matching arrow returns, so one call handles
    // one arrow.
    if (in.consume_key(ui::Modifiers::shift_only(), a.key)) return nudge(app, 10.0 * a.dx, 10.0 * a.dy);
    if (in.consume_key(ui::Modifiers::none(), a.key)) return nudge(app, a.dx, a.dy);
  }
  if (in.consume_key(ui::Modifiers::none(), ui::Key::X)) {
    const bool swapped = swap_orientation(app);
    if (swapped && c.box)
      said("X", "frame " + std::to_string((*c.box)[2] - (*c.box)[0]) + " x " + std::to_string((*c.box)[3] - (*c.box)[1]));
    return swapped;
  }
  return false;
}

// Drops the crop and every gesture in progress. The document id and canvas size stay, as
// reset_stale compares against them; the next call of frame builds a new default frame.
void cancel(BrevantoApp& app) {
  crop_ui::CropState& c = crop_of(app);
  if (app.ui.tool == Tool::Crop)
    if (View* v = view_of(app)) v->rotation = 0.0f;
  c.box.reset();
  c.angle = 0.0;
  c.drag.reset();
  c.box_drag = false;
  c.auto_box = false;
  c.edit = false;
  c.auto_source.reset();
  c.straighten_armed = false;
  c.straighten.reset();
}

bool commits_at(const BrevantoApp& app, Point p) {
  const crop_ui::CropState& c = crop_of(app);
  return app.ui.tool == Tool::Crop && !c.drag && frame_valid(c.box) &&
         hit_turned(*c.box, p, normalised(c.angle), tolerance(app)).zone == 1;
}

// True for a frame the user has changed, on the document it was made for. A default frame does not
// count, so merely choosing the tool blocks no commands.
bool pending(const BrevantoApp& app) {
  const crop_ui::CropState& c = crop_of(app);
  if (app.ui.tool != Tool::Crop || !c.box || c.auto_box) return false;
  if (c.doc) {
    const DocState* st = app.session->active_state();
    if (st == nullptr || st->doc->id.value != *c.doc) return false;
  }
  return true;
}

bool blocks(const BrevantoApp& app, std::string_view id) { return pending(app) && !passes_while_pending(id); }

// Discards a crop whose document is no longer active or whose canvas changed size, and returns
// true if it did. It also records the current document and size for the next comparison.
bool reset_stale(BrevantoApp& app) {
  crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  Session& s = *app.session;
  const DocState* st = s.active_state();
  const std::optional<std::uint64_t> active = st ? std::optional(st->doc->id.value) : std::nullopt;
  const bool stale = (c.box || c.box_drag || c.drag) && c.doc && (!active || *active != *c.doc);
  if (stale) {
    if (app.ui.tool == Tool::Crop && s.active && *s.active < app.ui.views.size())
      app.ui.views[*s.active].rotation = 0.0f;
    c = crop_ui::CropState{};
  }
  // Must follow the test above, which needs the old id.
  c.doc = active;
  // The same document, but its canvas changed size under the frame (another crop, a
  // canvas or image size, an undo): the frame describes a canvas that is gone.
  const std::optional<std::array<std::uint64_t, 2>> size =
      st != nullptr ? std::optional(std::array<std::uint64_t, 2>{st->doc->width, st->doc->height}) : std::nullopt;
  if (!stale && c.canvas && size && *c.canvas != *size && (c.box || c.box_drag || c.drag || c.straighten)) {
    cancel(app);
    // cancel leaves the recorded size alone. If the old one stayed, the next default frame would
    // be dropped again on the following call.
    c.canvas = size;
    return true;
  }
  c.canvas = size;
  return stale;
}

// Runs the crop and returns the engine's result, or an empty object when there is nothing to crop.
// The frame is taken out of the state before the run and put back only if the engine refuses.
CommandResult commit(BrevantoApp& app) {
  crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  Session& s = *app.session;
  const DocState* st = s.active_state();
  const CommandResult nothing = json::Value(json::Object{});
  if (reset_stale(app)) return nothing;
  // Copied after the staleness check, which may empty the state, and before the exchanges below;
  // the refusal path restores from it.
  const crop_ui::CropState before = c;
  const auto box = std::exchange(c.box, std::nullopt);
  if (!box) return nothing;
  View* view = st != nullptr && s.active && *s.active < app.ui.views.size() ? &app.ui.views[*s.active] : nullptr;
  const float rotation = view != nullptr ? view->rotation : 0.0f;
  if (app.ui.tool == Tool::Crop && view != nullptr) view->rotation = 0.0f;
  // A default frame over the whole canvas would change nothing, so it ends here: (0, 0, 800, 600)
  // on an 800 by 600 canvas. One made from a selection goes on to the engine.
  if (std::exchange(c.auto_box, false)) {
    if (st == nullptr) return nothing;
    if ((*box)[0] == 0.0 && (*box)[1] == 0.0 && (*box)[2] == double(st->doc->width) &&
        (*box)[3] == double(st->doc->height))
      return nothing;
  }
  const double angle = std::exchange(c.angle, 0.0);
  auto p = commit_params(*box, angle, app.ui.tool_options.crop_delete);
  if (!p) return nothing;
  crop_size::commit_params(app.ui.tool_options, st != nullptr ? double(st->doc->resolution) : 72.0,
                           prefs::resample_text(s.prefs->general.image_interpolation), *p);
  // The crop as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs image.crop " + json::write_compact(json::Value(*p)));
  const CommandResult r = app.run("image.crop", json::Value(std::move(*p)));
  if (r) {
    // A crop run as a job fits the view once its job ends and the canvas has its new size.
    const json::Value* job = r->find("job");
    const json::Number* id = job != nullptr ? job->if_number() : nullptr;
    if (id != nullptr && id->as_u64())
      app.jobs.fit_when_done.push_back(*id->as_u64());
    else if (s.active && *s.active < app.ui.views.size())
      app.ui.views[*s.active].fit_pending = true;
    return r;
  }
  // A refused crop (a target beyond the engine's limits, the canvas turn not built ...)
  // says why and leaves the frame where it was, so that the user can change it.
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  c.box = before.box;
  c.angle = before.angle;
  c.auto_box = before.auto_box;
  c.edit = before.edit;
  if (view != nullptr) view->rotation = rotation;
  return r;
}

bool pending_keys(BrevantoApp& app, ui::Context& ctx) {
  crop_ui::CropState& c = crop_of(app);
  // Refreshed before the tool check, so that the flag does not stay set after a switch of tools.
  // The straighten press and the turn cursor read it.
  c.command_held = ctx.input().modifiers.ctrl;
  if (app.ui.tool != Tool::Crop || app.ui.transform) return false;
  ui::InputState& in = ctx.input();
  // Enter waits until a drag is over, whereas Escape below also ends a drag or a straighten line.
  if (c.box && !c.drag && in.consume_key(ui::Modifiers::none(), ui::Key::Enter)) {
    commit(app);
    return true;
  }
  if ((c.box || c.drag || c.straighten) && in.consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    cancel(app);
    return true;
  }
  ToolOptions& o = app.ui.tool_options;
  // The shield's keys: H shows or hides the cropped area (not in classic mode, where the
  // key is still taken), P switches classic mode.
  if (c.box && !c.drag) {
    if (in.consume_key(ui::Modifiers::none(), ui::Key::H)) {
      if (!o.crop_shield.classic_mode) o.crop_shield.show_cropped_area = !o.crop_shield.show_cropped_area;
      said("H", std::string("show cropped area ") + (o.crop_shield.show_cropped_area ? "on" : "off"));
      return true;
    }
    if (in.consume_key(ui::Modifiers::none(), ui::Key::P)) {
      o.crop_shield.classic_mode = !o.crop_shield.classic_mode;
      // The view's rotation depends on classic mode, so it is turned at once, about the view's own
      // centre.
      crop_mode::sync(app, std::nullopt);
      said("P", std::string("classic mode ") + (o.crop_shield.classic_mode ? "on" : "off"));
      return true;
    }
    // The overlay's keys: Shift+O the next orientation, O the next guide; several presses
    // in one frame count as one.
    if (in.count_and_consume_key(ui::Modifiers::shift_only(), ui::Key::O) > 0) {
      o.crop_overlay_orientation = crop_overlay::advanced(o.crop_overlay, o.crop_overlay_orientation);
      said("Shift+O", "orientation " + std::to_string(o.crop_overlay_orientation));
      return true;
    }
    // The sum evaluates both counts, so presses with and without Alt are consumed together; a
    // short-circuiting test could leave one for another handler.
    if (in.count_and_consume_key(ui::Modifiers::none(), ui::Key::O) +
            in.count_and_consume_key(ui::Modifiers::alt_only(), ui::Key::O) >
        0) {
      o.crop_overlay = crop_overlay::next(o.crop_overlay);
      // The orientation was chosen for the previous guide, so the new one starts from the first.
      o.crop_overlay_orientation = 0;
      said("O", "overlay " + std::string(crop_overlay::id_of(o.crop_overlay)));
      return true;
    }
  }
  // Front Image: I with Shift and Alt or without them, never with Cmd or Ctrl.
  if (const DocState* st = app.session->active_state(); st != nullptr && !c.drag) {
    bool front = false;
    for (const ui::Modifiers mods : {ui::Modifiers::none(), ui::Modifiers::shift_only(), ui::Modifiers::alt_only(),
                                     ui::Modifiers{.alt = true, .shift = true}})
      front = in.consume_key(mods, ui::Key::I) || front;
    if (front) {
      crop_size::front_image(o, st->doc->width, st->doc->height, st->doc->resolution);
      refit(app);
      return true;
    }
  }
  return false;
}

// pending_keys goes first, which also refreshes command_held on every call. If it takes a key, the
// arrows and X are not looked at in that call.
bool all_keys(BrevantoApp& app, ui::Context& ctx) { return pending_keys(app, ctx) || keys(app, ctx); }

}  // namespace crop_ui

}  // namespace brevanto::interface

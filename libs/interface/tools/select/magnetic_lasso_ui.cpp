/*
 * Builds an edge-following outline in the MagneticLasso record and sends it as one command.
 * Presses and moves reach follow(), which traces from the last fixed point to the pointer, keeps
 * the result as the live segment and, during moves, turns full lengths of it into fixed points
 * with an anchor. Fixed points, anchors, live path and pointer samples must change together,
 * because anchors index the points and each trace starts at the last one. The edge source sits in
 * the session's cache and is dropped when an outline starts, is discarded or is committed. While
 * pointer input is fed in a batch, the last trace waits for flush().
 */
#include "interface/tools/select/magnetic_lasso_ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/magnetic_lasso/magnetic_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/tools/select/polygon_lasso.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/select/magnetic_lasso_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::canvas::magnetic_lasso_ui {

namespace {

using P = std::array<double, 2>;
using magnetic_cmds::EdgeSource;

double mag_dist(P a, P b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// Zero for an empty list or a single point, so the length tests need no special case for a fresh
// outline.
double mag_length(std::span<const P> pts) {
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += mag_dist(pts[i - 1], pts[i]);
  return total;
}

MagneticLasso& state(BrevantoApp& app) { return state_of(app.canvas.tools); }

constexpr std::string_view kLog = "brevanto_ui::magnetic_lasso";

// What the end-to-end tests read, at debug level: the anchors after a change.
void log_anchors(const BrevantoApp& app, std::size_t before) {
  const std::size_t now = state_of(app.canvas.tools).anchors.size();
  if (now == before) return;
  if (logging::AppLogger* logger = logging::installed(); logger != nullptr && logger->enabled(logging::Level::Debug, kLog))
    logging::log(logging::Level::Debug, kLog, "anchors " + std::to_string(now));
}

// A temporary tool overrides the chosen one for pointer events. keys() and frame() look at
// app.ui.tool instead, so a temporary Hand or Zoom leaves the outline in place.
Tool effective_tool(const BrevantoApp& app) {
  if (const auto& t = app.canvas.tools.temporary) {
    switch (*t) {
      case Temporary::Hand: return Tool::Hand;
      case Temporary::ZoomIn:
      case Temporary::ZoomOut: return Tool::Zoom;
      case Temporary::Move: return Tool::Move;
    }
  }
  return app.ui.tool;
}

// The derived values of the options and the view.
double width_for(const BrevantoApp& app, std::optional<float> pressure) {
  const ToolOptions& o = app.ui.tool_options;
  double w = o.magnetic_width;
  // Pressing harder narrows the width: 41 at pressure 0.75 becomes 40 * 0.25 + 1 = 11, no pressure
  // keeps the full width and full pressure gives 1. Without a pressure value, as from key presses
  // and flush(), the option is used as it stands.
  if (pressure && o.magnetic_pressure && app.canvas.stylus && std::isfinite(*pressure))
    w = (w - 1.0) * (1.0 - std::clamp(static_cast<double>(*pressure), 0.0, 1.0)) + 1.0;
  if (!std::isfinite(w)) return 10.0;
  return std::clamp(w, 1.0, 256.0);
}

float contrast_of(const BrevantoApp& app) {
  // The option is a percentage: 10 becomes 0.1. Zero is raised to 0.01, and a value that is not
  // finite gives 0.1.
  const float c = app.ui.tool_options.magnetic_contrast / 100.0f;
  if (!std::isfinite(c)) return 0.1f;
  return std::clamp(c, 0.01f, 1.0f);
}

// The floor of 0.01 keeps the divisions by it finite at a tiny or zero scale.
double points_per_pixel(const BrevantoApp& app) { return std::max(view_scale(app), 0.01); }

double spacing(const BrevantoApp& app) {
  float f = app.ui.tool_options.magnetic_frequency;
  f = std::isfinite(f) ? std::clamp(f, 0.0f, 100.0f) : 57.0f;
  // A higher frequency puts anchors closer: 100 gives 8 screen units, 57 gives 46.7 and 0 gives
  // 98. Dividing by the scale turns them into document pixels, so 46.7 becomes 23.35 at scale 2.
  return ((100.0 - f) * 0.9 + 8.0) / points_per_pixel(app);
}

double close_radius(const BrevantoApp& app) { return 8.0 / points_per_pixel(app); }

// Zero means no active document; frame() discards the outline on it.
std::uint64_t active_doc(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  return st != nullptr ? st->doc->id.value : 0;
}

// The session's edge source for the active document, rebuilt when it stopped being current.
EdgeSource* source(BrevantoApp& app) {
  std::optional<EdgeSource>& cached = magnetic_cmds::cached_source(*app.session);
  // A failed create leaves the cache empty, so the next call tries again. The pointer returned
  // refers into that cache and must not be kept across drop_source() or another rebuild.
  if (!cached || !cached->is_current(*app.session)) cached = EdgeSource::create(*app.session);
  return cached ? &*cached : nullptr;
}

void drop_source(BrevantoApp& app) { magnetic_cmds::cached_source(*app.session).reset(); }

// Without a source, or when the snap finds no point, the position comes back unchanged, so the
// tool still works as a plain polygon.
P snapped(BrevantoApp& app, P p, double w) {
  if (EdgeSource* src = source(app)) {
    const auto got = src->snap(Point{p[0], p[1]}, w, contrast_of(app));
    if (got && *got) return {(*got)->x, (*got)->y};
  }
  return p;
}

// The traced way from a to b through the samples: straight without a source, or when the
// tracer gives nothing.
std::vector<P> traced(BrevantoApp& app, P a, P b, std::span<const P> samples, double w) {
  if (EdgeSource* src = source(app)) {
    std::vector<Point> via;
    via.reserve(samples.size());
    for (const P& s : samples) via.push_back(Point{s[0], s[1]});
    const auto path = src->trace(Point{a[0], a[1]}, Point{b[0], b[1]}, via, w, contrast_of(app));
    if (path && !path->empty()) {
      std::vector<P> out;
      out.reserve(path->size());
      for (const Point& q : *path) out.push_back({q.x, q.y});
      return out;
    }
  }
  return {a, b};
}

void discard(BrevantoApp& app) {
  state(app) = MagneticLasso{};
  drop_source(app);
}

// The last sample follows the pointer until it is at least `merge` from the one before it; then a
// new one is added. With merge 2.5 and samples at 0 and 1, a target at 2 replaces the 1, and a
// target at 3 is appended, giving 0, 2, 3.
void record_sample(MagneticLasso& ml, P target, double merge) {
  const std::size_t n = ml.samples.size();
  if (n >= 2 && mag_dist(ml.samples[n - 2], target) < merge)
    ml.samples.back() = target;
  else
    ml.samples.push_back(target);
}

// A quarter of the width within 1 to 8: width 10 gives 2.5, and widths from 32 up give 8.
double merge_distance(double w) { return std::clamp(w / 4.0, 1.0, 8.0); }

// Traces to the target and, if `fasten` is set, cuts the path at one spacing, makes the cut an
// anchor and traces again from there until the rest is short enough to stay live. Does nothing
// without an outline.
void follow(BrevantoApp& app, P target, bool fasten, double w) {
  MagneticLasso& ml = state(app);
  if (ml.points.empty()) return;
  // The raw position is recorded, and only the trace's end is snapped, so the samples keep the way
  // the pointer really went.
  record_sample(ml, target, merge_distance(w));
  target = snapped(app, target, w);
  const double s = spacing(app);
  // The bound limits the work of one call when the target is many spacings away.
  for (int round = 0; round < 64; ++round) {
    std::vector<P> path = traced(app, ml.points.back(), target, ml.samples, w);
    // The extra 1 makes sure that some path is left beyond a cut at s, so an anchor does not land
    // on the pointer itself.
    if (mag_length(path) < s + 1.0) {
      ml.live = std::move(path);
      return;
    }
    std::optional<std::size_t> seg;
    P cut{0.0, 0.0};
    double acc = 0.0;
    for (std::size_t j = 0; j + 1 < path.size(); ++j) {
      const double len = mag_dist(path[j], path[j + 1]);
      if (len > 0.0 && acc + len >= s) {
        // The cut is interpolated inside the segment. With s = 46.7, 30 already walked and a
        // segment of 20, t is 16.7 / 20 = 0.835. The test on len above keeps this from dividing by
        // zero.
        const double t = (s - acc) / len;
        cut = {path[j][0] + (path[j + 1][0] - path[j][0]) * t, path[j][1] + (path[j + 1][1] - path[j][1]) * t};
        seg = j;
        break;
      }
      acc += len;
    }
    if (!seg || !fasten) {
      ml.live = std::move(path);
      return;
    }
    // path[0] is where the trace began, already the last fixed point, so copying starts at 1.
    for (std::size_t j = 1; j <= *seg; ++j) ml.points.push_back(path[j]);
    ml.points.push_back(cut);
    ml.anchors.push_back(ml.points.size() - 1);
    // Samples up to the one nearest the cut belong to the part now fixed. They are replaced by the
    // cut itself, so that the next trace is not led back over it.
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < ml.samples.size(); ++i)
      if (mag_dist(ml.samples[i], cut) < mag_dist(ml.samples[nearest], cut)) nearest = i;
    std::vector<P> rest{cut};
    if (!ml.samples.empty()) rest.insert(rest.end(), ml.samples.begin() + static_cast<std::ptrdiff_t>(nearest) + 1, ml.samples.end());
    ml.samples = std::move(rest);
  }
}

// Makes the whole live path fixed with one anchor at its end, however long it is.
void fasten_live(MagneticLasso& ml) {
  std::vector<P> live = std::move(ml.live);
  ml.live.clear();
  bool appended = false;
  for (std::size_t i = 1; i < live.size(); ++i)
    if (ml.points.empty() || mag_dist(live[i], ml.points.back()) > 1e-9) {
      ml.points.push_back(live[i]);
      appended = true;
    }
  if (appended) ml.anchors.push_back(ml.points.size() - 1);
  // The next trace starts from the last fixed point, so older samples would pull it backwards.
  if (!ml.points.empty()) ml.samples = {ml.points.back()};
}

// Ends a freehand run: the last point becomes an anchor unless it already is one.
void settle_freehand(MagneticLasso& ml) {
  if (!ml.freehand) return;
  ml.freehand = false;
  // Anchors hold indices: with the last anchor at 4 and nine points, 8 is added; with five points,
  // 4 is the last point already and nothing happens.
  if (!ml.points.empty() && (ml.anchors.empty() || ml.anchors.back() + 1 < ml.points.size()))
    ml.anchors.push_back(ml.points.size() - 1);
}

void commit(BrevantoApp& app) {
  // The record is emptied before the command runs. Together with the "points" parameter this makes
  // close_row() let the command through instead of closing again.
  MagneticLasso ml = std::exchange(state(app), MagneticLasso{});
  drop_source(app);
  // Fewer than three points enclose no area, so the outline is dropped without a command.
  if (ml.points.size() < 3) return;
  json::Array pts;
  pts.reserve(ml.points.size());
  for (const P& p : ml.points) pts.push_back(json::Value(json::Array{json::Value(p[0]), json::Value(p[1])}));
  const ToolOptions& o = app.ui.tool_options;
  const double feather = o.feather;
  json::Value params(json::Object{{"antiAlias", o.anti_alias},
                                  {"feather", std::isfinite(feather) ? json::Value(feather) : json::Value()},
                                  {"mode", ml.mode.empty() ? std::string("replace") : ml.mode},
                                  {"points", json::Value(std::move(pts))},
                                  {"trace", false}});
  if (logging::AppLogger* logger = logging::installed(); logger != nullptr && logger->enabled(logging::Level::Debug, kLog))
    logging::log(logging::Level::Debug, kLog, "outline " + json::write_compact(params));
  (void)app.run("select.magneticLasso", std::move(params));
}

void remove_last_point(BrevantoApp& app) {
  MagneticLasso& ml = state(app);
  // An unfinished freehand run first gets its anchor, so that this step removes the run and not
  // the anchor before it.
  settle_freehand(ml);
  // With just the start anchor left there is nothing to go back to, so the outline is discarded.
  if (ml.anchors.size() < 2) {
    discard(app);
    return;
  }
  ml.anchors.pop_back();
  // Everything after the previous anchor goes: anchors 0, 12, 30 become 0, 12 and 13 points
  // remain.
  ml.points.resize(ml.anchors.back() + 1);
  ml.live.clear();
  const std::optional<P> last = ml.samples.empty() ? std::nullopt : std::optional<P>(ml.samples.back());
  ml.samples = {ml.points.back()};
  // The live segment is traced again to the last pointer position. Fastening is off, or the anchor
  // just removed could come straight back.
  if (last) follow(app, *last, false, width_for(app, std::nullopt));
}

void press(BrevantoApp& app, P click, const Mods& m, float pressure) {
  MagneticLasso& ml = state(app);
  const double w = width_for(app, pressure);
  if (ml.points.empty()) {
    const std::string mode(selection_mode(app, m));
    // A new outline starts with a fresh edge source instead of one left in the cache.
    drop_source(app);
    const P start = snapped(app, click, w);
    ml = MagneticLasso{};
    ml.points = {start};
    ml.anchors = {0};
    ml.samples = {click};
    ml.mode = mode;
    ml.doc = active_doc(app);
    return;
  }
  const double r = close_radius(app);
  // A click near the start closes only if the outline is longer than twice the radius, 16 document
  // pixels at scale 1. Otherwise the first few clicks, still close to the start, would end it.
  if (mag_dist(ml.points.front(), click) <= r && mag_length(ml.points) + mag_length(ml.live) > 2.0 * r) {
    const std::vector<P> path = m.alt ? std::vector<P>{ml.points.back(), ml.points.front()}
                                      : traced(app, ml.points.back(), ml.points.front(), ml.samples, w);
    MagneticLasso& now = state(app);
    now.points.insert(now.points.end(), path.begin() + 1, path.end());
    now.live.clear();
    commit(app);
    return;
  }
  // Alt skips both the snap and the trace: the click becomes a vertex as it is, and moves are
  // taken freehand until the release.
  if (m.alt) {
    if (mag_dist(click, ml.points.back()) > 1e-9) {
      ml.points.push_back(click);
      ml.anchors.push_back(ml.points.size() - 1);
    }
    ml.live.clear();
    ml.samples = {click};
    ml.freehand = true;
    return;
  }
  // Fastening is off here because fasten_live() puts a single anchor at the end of the path, where
  // spaced ones would otherwise be added on the way.
  follow(app, click, false, w);
  fasten_live(state(app));
}

void move(BrevantoApp& app, P pos, float pressure) {
  MagneticLasso& ml = state(app);
  if (ml.points.empty()) return;
  if (ml.freehand) {
    // Moves shorter than half a document pixel add no point, which keeps a slow freehand run from
    // piling them up.
    if (mag_dist(pos, ml.points.back()) >= 0.5) ml.points.push_back(pos);
    ml.samples = {pos};
    return;
  }
  const double w = width_for(app, pressure);
  // Taken as a copy, since follow() rewrites the samples while the steps below still need the old
  // position.
  const P prev = ml.samples.empty() ? pos : ml.samples.back();
  // A fast move is split so the trace is led along it. With a spacing of 46.7 the step is 23.35,
  // and a move of 100 gives ceil(4.28) = 5 parts: four followed in the loop and the end handled
  // below it. The count is capped at 256.
  const double step = std::max(spacing(app) / 2.0, 1.0);
  const double steps = std::ceil(mag_dist(pos, prev) / step);
  const int n = static_cast<int>(std::clamp(std::isfinite(steps) ? steps : 1.0, 1.0, 256.0));
  for (int i = 1; i < n; ++i)
    follow(app, {prev[0] + (pos[0] - prev[0]) * i / n, prev[1] + (pos[1] - prev[1]) * i / n}, true, w);
  // In a batch the end position is only recorded, and one trace in flush() serves for it. The next
  // move of the batch starts from this sample.
  if (app.canvas.feeding_batch) {
    record_sample(state(app), pos, merge_distance(w));
    state(app).pending = true;
  } else {
    follow(app, pos, true, w);
  }
}

// Whether an unmodified press of `key` (no Command or Control) came this frame; every such
// press is taken from the input, so that a second one in the same frame does nothing more.
bool taken(ui::Context& ctx, ui::Key key) { return take_plain_presses(ctx, key) > 0; }

bool command_held(ui::Context& ctx) {
  const ui::Modifiers& m = ctx.input().modifiers;
  return m.ctrl || m.super_;
}

ui_commands::Answer close_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  // Nullopt passes the command on; a row that carries "points" describes a finished outline and
  // must not close the one being built.
  if (!in_progress(app) || (params.is_object() && params.find("points") != nullptr)) return std::nullopt;
  close(app, false);
  return CommandResult(json::Value(json::Object{{"closed", true}}));
}

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {"select.magneticLasso", close_row},
}};

}  // namespace

bool in_progress(const BrevantoApp& app) { return !state_of(app.canvas.tools).points.empty(); }

bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m) {
  if (effective_tool(app) != Tool::MagneticLasso) return false;
  // A position that is not finite is consumed without effect, so it can't enter the points and
  // spoil every later distance.
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return true;
  const std::size_t before = state_of(app.canvas.tools).anchors.size();
  switch (e.kind) {
    case ToolEvent::Kind::Press: press(app, {e.x, e.y}, m, e.pressure); break;
    case ToolEvent::Kind::Drag: move(app, {e.x, e.y}, e.pressure); break;
    // Ends an Alt run; after a plain click there is no run and nothing changes.
    case ToolEvent::Kind::Release: settle_freehand(state(app)); break;
  }
  log_anchors(app, before);
  return true;
}

bool keys(BrevantoApp& app, ui::Context& ctx) {
  if (app.ui.tool != Tool::MagneticLasso || ctx.text_field_focused() || command_held(ctx)) return false;
  bool took = false;
  const std::size_t before = state_of(app.canvas.tools).anchors.size();
  if (in_progress(app)) {
    const bool alt = ctx.input().modifiers.alt;
    if (taken(ctx, ui::Key::Enter)) {
      took = true;
      if (alt) {
        // The same steps as close() with a straight edge: the live path is kept, and no points are
        // added between its end and the start.
        settle_freehand(state(app));
        fasten_live(state(app));
        commit(app);
      } else {
        close(app, false);
      }
    } else if (taken(ctx, ui::Key::Escape)) {
      took = true;
      discard(app);
    } else {
      // Backspace, else Delete: one point per frame however many presses came.
      const bool back = taken(ctx, ui::Key::Backspace);
      // When Backspace was taken, a Delete press of the same frame is left in the input.
      const bool del = !back && taken(ctx, ui::Key::Delete);
      if (back || del) {
        took = true;
        remove_last_point(app);
      }
    }
  }
  // The brackets work without an outline too, one step per press. The width is rounded first, so
  // 10.4 goes to 11 or 9.
  for (const auto& [key, delta] : {std::pair{ui::Key::OpenBracket, -1.0f}, std::pair{ui::Key::CloseBracket, 1.0f}})
    for (std::size_t n = take_plain_presses(ctx, key); n > 0; --n) {
      float& w = app.ui.tool_options.magnetic_width;
      w = std::isfinite(w) ? std::clamp(std::round(w) + delta, 1.0f, 256.0f) : 10.0f;
      took = true;
    }
  log_anchors(app, before);
  return took;
}

void close(BrevantoApp& app, bool straight) {
  MagneticLasso& ml = state(app);
  if (ml.points.empty()) return;
  // The order matters: the freehand tail gets its anchor, then the live path is fixed, and only
  // then is points.back() the place the closing edge starts from.
  settle_freehand(ml);
  fasten_live(ml);
  if (!straight) {
    // No samples are passed, since the pointer's trail has nothing to do with the way back to the
    // start.
    const std::vector<P> path = traced(app, ml.points.back(), ml.points.front(), {}, width_for(app, std::nullopt));
    MagneticLasso& now = state(app);
    // Both ends of the path are already in the outline, so only the points between them are added.
    // The straight fallback has two points and adds none.
    if (path.size() > 2) now.points.insert(now.points.end(), path.begin() + 1, path.end() - 1);
  }
  commit(app);
}

void frame(BrevantoApp& app) {
  if (!in_progress(app)) return;
  const std::uint64_t doc = active_doc(app);
  // Compares the chosen tool, not a temporary one, with the document stored at the first click.
  if (app.ui.tool != Tool::MagneticLasso || doc == 0 || doc != state(app).doc) discard(app);
}

void flush(BrevantoApp& app) {
  MagneticLasso& ml = state(app);
  if (!ml.pending) return;
  // Cleared first, so a second call without new samples does no work. The early return also makes
  // calls outside a batch cheap.
  ml.pending = false;
  const std::size_t before = ml.anchors.size();
  if (!ml.samples.empty()) follow(app, ml.samples.back(), true, width_for(app, std::nullopt));
  log_anchors(app, before);
}

void draw(BrevantoApp& app, ui::Painter& p, ui::Context& ctx, const ViewXform& x, std::optional<ui::Vec2> hover) {
  const MagneticLasso& ml = state_of(app.canvas.tools);
  if (ml.points.empty()) return;
  const auto screen = [&](P q) {
    const auto s = x.to_screen({static_cast<float>(q[0]), static_cast<float>(q[1])});
    return ui::Vec2{s[0], s[1]};
  };
  std::vector<ui::Vec2> pts;
  for (const P& q : ml.points) pts.push_back(screen(q));
  // live[0] is the last fixed point, which is already in the list.
  for (std::size_t i = 1; i < ml.live.size(); ++i) pts.push_back(screen(ml.live[i]));
  tool_feedback::draw_ants(p, ctx, pts, false);
  for (const std::size_t a : ml.anchors) {
    if (a >= ml.points.size()) continue;
    const ui::Vec2 c = screen(ml.points[a]);
    // Anchors are sized in screen units, a white box of 5 with a black frame, so they look the
    // same at every zoom.
    const ui::Rect box{{c.x - 2.5f, c.y - 2.5f}, {c.x + 2.5f, c.y + 2.5f}};
    p.rect_filled(box, 0.0f, ui::Color32{255, 255, 255, 255});
    p.rect_stroke(ui::Rect{{box.min.x - 0.5f, box.min.y - 0.5f}, {box.max.x + 0.5f, box.max.y + 0.5f}}, 0.0f, 1.0f,
                  ui::Color32{0, 0, 0, 255});
  }
  if (hover && x.screen.contains(*hover)) {
    const Point d = x.to_doc({hover->x, hover->y});
    const double r = close_radius(app);
    // The same test as in press(), so the small ring appears where a click would close the
    // outline.
    if (mag_dist(ml.points.front(), {d.x, d.y}) <= r && mag_length(ml.points) + mag_length(ml.live) > 2.0 * r) {
      const ui::Vec2 c{hover->x + 12.0f, hover->y + 12.0f};
      p.circle_stroke(c, 4.0f, 3.0f, ui::Color32{0, 0, 0, 200});
      p.circle_stroke(c, 4.0f, 1.2f, ui::Color32{255, 255, 255, 255});
    }
  }
}

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

void install(CanvasState& cs) {
  // Either source of Alt is enough: the latched modifiers or the key's state at the moment of the
  // call.
  cs.tools.clicks.magnetic_close = [](BrevantoApp& app) {
    // Alt held at the double click closes with a straight edge.
    close(app, app.canvas.tools.latched.alt || ImGui::GetIO().KeyAlt);
  };
  cs.drag_hooks.magnetic_lasso = draw;
}

}  // namespace brevanto::interface::canvas::magnetic_lasso_ui

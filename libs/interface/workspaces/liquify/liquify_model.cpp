/*
 * Runs a Liquify session as a list of strokes over a displacement field. Frame states become
 * pointer events in frame_events, and pointer turns those into strokes that are applied to the
 * field while they are drawn. Changes pass through mark, which collects the dirty areas, and then
 * render, which redraws that part of the reduced proxy image. The stroke list is the source of
 * truth: undo replays it into a fresh field, and commit_params hands it over with the mesh step.
 * open_dialog must have built the field, the proxy and its pixel buffer before the other steps can
 * work.
 */
#include "interface/workspaces/liquify/liquify_model.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/record.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/kit/i18n/catalog.hpp"

namespace brevanto::interface::liquify_ui {

namespace {

using liquify::LiquifyStroke;

// The position is the value of mesh_size, so the order must agree with the mapping in
// LiquifyOpts::apply.
constexpr std::string_view kMeshNames[] = {"small", "medium", "large"};
constexpr std::uint32_t kProxySide = 1600;

// NaN and infinity have no JSON number form, so they become a default Value.
json::Value num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A missing key, a value of another type and a non-finite number all give nullopt, which apply
// takes as "leave the option as it is".
std::optional<double> finite_number(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  const json::Number* n = it->second.if_number();
  if (n == nullptr || !std::isfinite(n->as_f64())) return std::nullopt;
  return n->as_f64();
}

// Only a JSON boolean true counts; the number 1 or the string "true" does not trigger a verb.
bool is_true(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

bool is_mask_tool(LiquifyTool t) { return t == LiquifyTool::freeze || t == LiquifyTool::thaw; }

// Tools that do nothing while the pointer rests. frame_events sends the others repeated moves on
// the spot so that their effect builds up.
bool needs_travel(LiquifyTool t) {
  return t == LiquifyTool::forwardWarp || t == LiquifyTool::pushLeft || t == LiquifyTool::lassoMask;
}

// NaN fails the first comparison and so becomes 0, which std::clamp would not ensure.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1.0) : 0.0; }

constexpr ToolInfo kTools[] = {
    {LiquifyTool::forwardWarp, "Forward Warp", 'W', "pointer"},
    {LiquifyTool::reconstruct, "Reconstruct", 'R', "brush-cleaning"},
    {LiquifyTool::smooth, "Smooth", 'E', "droplet"},
    {LiquifyTool::twirlCw, "Twirl Clockwise", 'C', "rotate-cw"},
    {LiquifyTool::twirlCcw, "Twirl Counterclockwise", 0, "undo-2"},
    {LiquifyTool::pucker, "Pucker", 'S', "scan"},
    {LiquifyTool::bloat, "Bloat", 'B', "maximize-2"},
    {LiquifyTool::pushLeft, "Push Left", 'O', "chevrons-left"},
    {LiquifyTool::freeze, "Freeze Mask", 'F', "lock"},
    {LiquifyTool::thaw, "Thaw Mask", 'D', "lock-open"},
    {LiquifyTool::lassoMask, "Freeze Lasso: drag to freeze an area, Alt-drag to thaw it (L)", 'L', "lasso"},
};

}  // namespace

std::span<const ToolInfo> tool_table() { return kTools; }

// ---- Options --------------------------------------------------------------------------------

json::Value LiquifyOpts::to_json() const {
  // Writes the keys that apply reads, so saved options can be restored through it. The index is
  // capped at 2 to stay inside kMeshNames.
  return json::Value(json::Object{{"tool", json::Value(record::name_of(tool))},
                                  {"size", num(size)},
                                  {"density", num(density)},
                                  {"pressure", num(pressure)},
                                  {"rate", num(rate)},
                                  {"showMesh", json::Value(show_mesh)},
                                  {"meshSize", json::Value(kMeshNames[std::min<std::size_t>(mesh_size, 2)])},
                                  {"showMask", json::Value(show_mask)},
                                  {"showBackdrop", json::Value(show_backdrop)},
                                  {"backdropOpacity", num(backdrop_opacity)}});
}

// A partial update: absent keys and values of the wrong type change nothing, and numbers are
// clamped, so a size of 20000 becomes 15000. Only an unreadable tool is an error. The tool is read
// last, so options given beside a bad tool have already been set by then.
std::optional<std::string> LiquifyOpts::apply(const json::Value& v) {
  const json::Object* o = v.if_object();
  if (o == nullptr || o->empty()) return std::nullopt;
  if (auto n = finite_number(*o, "size")) size = std::clamp(static_cast<float>(*n), 1.0f, 15000.0f);
  const std::pair<std::string_view, float*> percents[] = {
      {"density", &density}, {"pressure", &pressure}, {"rate", &rate}, {"backdropOpacity", &backdrop_opacity}};
  for (const auto& [key, field] : percents)
    if (auto n = finite_number(*o, key)) *field = std::clamp(static_cast<float>(*n), 0.0f, 100.0f);
  const std::pair<std::string_view, bool*> switches[] = {
      {"showMesh", &show_mesh}, {"showMask", &show_mask}, {"showBackdrop", &show_backdrop}};
  for (const auto& [key, field] : switches)
    if (const auto it = o->find(key); it != o->end() && it->second.if_bool() != nullptr) *field = *it->second.if_bool();
  if (const auto it = o->find("meshSize"); it != o->end() && it->second.if_string() != nullptr) {
    const std::string& s = *it->second.if_string();
    // Any string other than "small" and "large" selects medium.
    mesh_size = s == "small" ? 0 : s == "large" ? 2 : 1;
  }
  if (const auto it = o->find("tool"); it != o->end()) {
    auto t = record::read_value<LiquifyTool>(it->second);
    if (!t) return "bad tool: " + t.error().message();
    tool = *t;
  }
  return std::nullopt;
}

// A tenth of the longer side, rounded and kept within 10 to 1500: 4000 x 3000 gives 400, 80 x 50
// gives 10 and 20000 x 100 gives 1500.
float default_brush_size(std::int64_t w, std::int64_t h) {
  const double side = static_cast<double>(std::max<std::int64_t>({w, h, 0}));
  return static_cast<float>(std::clamp(std::round(side / 10), 10.0, 1500.0));
}

// The spacing of the field's nodes. Areas up to 4,200,000 pixels use 2, larger ones 4: 2048 x 2048
// (4,194,304) gets 2, 3000 x 2000 gets 4. Doubling the step leaves about a quarter of the nodes.
// Negative sides count as 0.
double mesh_step_for(std::int64_t w, std::int64_t h) {
  const std::int64_t area = std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0);
  return area < 4'200'001 ? 2.0 : 4.0;
}

// ---- Opening ------------------------------------------------------------------------------

std::expected<LiquifyDialog, std::string> open_dialog(OpenInputs in) {
  // Builds the field, then the proxy from the source, then the options, and draws the first
  // preview last because it needs all of them. On failure the caller gets only a message.
  LiquifyDialog d;
  d.layer = in.layer;
  d.layer_name = std::move(in.layer_name);
  d.source = std::move(in.source);
  d.doc_rect = Rect{0, 0, std::max(in.width, 0), std::max(in.height, 0)};
  d.mesh_step = mesh_step_for(in.width, in.height);
  // The field is counted before it is made: a canvas too large for it is refused here,
  // before anything is allocated and without a session.
  auto field = liquify::LiquifyField::create(d.doc_rect, d.mesh_step);
  if (!field) {
    if (field.error().kind == AllocationError::Kind::TooLarge)
      return std::unexpected("the Liquify field would need " +
                             std::to_string(liquify::LiquifyField::node_count(d.doc_rect, d.mesh_step)) +
                             " nodes (at most " + std::to_string(liquify::kMaxFieldNodes) + ")");
    return std::unexpected(i18n::fmt(i18n::t("Liquify: {error}"), {{"error", field.error().message()}}));
  }
  d.field = std::move(*field);
  auto proxy = liquify::ProxyImage::create(d.source, d.doc_rect, kProxySide);
  if (!proxy) return std::unexpected(i18n::fmt(i18n::t("Liquify: {error}"), {{"error", proxy.error().message()}}));
  d.proxy = std::move(*proxy);
  // render writes into this buffer, so it must hold one entry per proxy pixel first. Widening to
  // size_t before multiplying avoids a 32-bit overflow.
  d.proxy_rgba.assign(std::size_t{d.proxy.width} * d.proxy.height, {0, 0, 0, 0});
  d.opts.size = default_brush_size(in.width, in.height);
  // Applied after the default size, so a remembered size wins. The error is dropped on purpose: an
  // unreadable remembered tool leaves the default tool and does not stop the window from opening.
  if (in.remembered) (void)d.opts.apply(*in.remembered);
  d.center = {in.width / 2.0, in.height / 2.0};
  d.proxy.render(d.field, 0, 0, d.proxy.width, d.proxy.height, d.proxy_rgba);
  return d;
}

double LiquifyDialog::now() const { return clock ? clock() : gpu_canvas::now_ms(); }

// ---- History ------------------------------------------------------------------------------

void LiquifyDialog::mark(const Rect& changed, bool mask_changed) {
  // An empty rectangle ends the call before any flag is set, mask_dirty included. Callers can
  // therefore pass the result of a dab that changed nothing.
  if (changed.x0 >= changed.x1 || changed.y0 >= changed.y1) return;
  // The scale is document pixels per proxy pixel. The low edge rounds down and the high edge
  // rounds up plus one pixel: at scale 2 and origin 0, a change from 101 to 205 marks proxy
  // columns 50 up to, but not including, 104.
  const double f = proxy.scale, ox = proxy.rect.x0, oy = proxy.rect.y0;
  const auto lo = [&](double v, double o) { return std::floor(std::max((v - o) / f, 0.0)); };
  const auto hi = [&](double v, double o, std::uint32_t n) {
    return std::min(std::ceil(std::max((v - o) / f, 0.0)) + 1, static_cast<double>(n));
  };
  const double px0 = lo(changed.x0, ox), py0 = lo(changed.y0, oy);
  const double px1 = hi(changed.x1, ox, proxy.width), py1 = hi(changed.y1, oy, proxy.height);
  if (px0 < px1 && py0 < py1) {
    std::array<std::uint32_t, 4> r{static_cast<std::uint32_t>(px0), static_cast<std::uint32_t>(py0),
                                   static_cast<std::uint32_t>(px1), static_cast<std::uint32_t>(py1)};
    // Grows the existing box instead of replacing it, since render does not clear it and earlier
    // changes may still be waiting for a reader.
    if (proxy_dirty)
      r = {std::min(r[0], (*proxy_dirty)[0]), std::min(r[1], (*proxy_dirty)[1]), std::max(r[2], (*proxy_dirty)[2]),
           std::max(r[3], (*proxy_dirty)[3])};
    proxy_dirty = r;
  }
  // Kept in document pixels and grown even when the change falls outside the proxy.
  doc_dirty = doc_dirty ? Rect::union_(*doc_dirty, changed) : changed;
  if (mask_changed) mask_dirty = true;
}

void LiquifyDialog::render() {
  // Draws from the field as it is now, so the field must be changed and marked first. The dirty
  // box stays set afterwards.
  if (proxy_dirty) proxy.render(field, (*proxy_dirty)[0], (*proxy_dirty)[1], (*proxy_dirty)[2], (*proxy_dirty)[3], proxy_rgba);
}

// Replays every finished stroke into a new field, so the cost grows with the length of the
// history. Everything is marked dirty because the strokes that went away may have touched any part
// of the image.
void LiquifyDialog::rebuild() {
  // The field of the same rectangle and step was made once already, so this one fits.
  auto fresh = liquify::LiquifyField::from_strokes(doc_rect, strokes, mesh_step);
  if (fresh) field = std::move(*fresh);
  proxy_dirty = std::array<std::uint32_t, 4>{0, 0, proxy.width, proxy.height};
  doc_dirty = doc_rect;
  mask_dirty = true;
  render();
}

// Moves the open stroke into the history. Its dabs are already in the field, so nothing is applied
// or drawn again. The reset is needed because moving the content out leaves the optional engaged.
void LiquifyDialog::finish_stroke() {
  if (!stroke) return;
  strokes.push_back(std::move(*stroke));
  stroke.reset();
}

// An open stroke is closed first, so undoing in the middle of a drag removes that stroke. A stroke
// cannot be subtracted from the field, hence the rebuild.
void LiquifyDialog::undo() {
  finish_stroke();
  if (strokes.empty()) return;
  // At the limit the entry undone first is dropped. It is the one redo would reach last, so the
  // remaining entries still follow on from the current strokes.
  if (redo_list.size() >= kRedoLimit) redo_list.erase(redo_list.begin());
  redo_list.push_back(std::move(strokes.back()));
  strokes.pop_back();
  rebuild();
}

// Cheaper than undo: the stroke goes on top of the present field, with no replay. The mask is
// always marked as changed, whichever tool the stroke used.
void LiquifyDialog::redo() {
  finish_stroke();
  if (redo_list.empty()) return;
  LiquifyStroke s = std::move(redo_list.back());
  redo_list.pop_back();
  const Rect changed = field.apply_stroke(s);
  strokes.push_back(std::move(s));
  mark(changed, true);
  render();
}

// Clears the redo list as well, so this step cannot be undone. An open stroke or lasso is
// discarded, not finished.
void LiquifyDialog::restore_all() {
  stroke.reset();
  lasso.reset();
  strokes.clear();
  redo_list.clear();
  rebuild();
}

// Records an operation on the whole field as a stroke without points. That way undo, replay and
// commit handle it like any other stroke, in its place in the order.
void LiquifyDialog::global(LiquifyTool tool, std::optional<double> amount) {
  finish_stroke();
  redo_list.clear();
  LiquifyStroke s;
  s.tool = tool;
  s.size = 1;
  s.amount = amount;
  const Rect changed = field.apply_stroke(s);
  strokes.push_back(std::move(s));
  mark(changed, true);
  render();
}

// ---- Input --------------------------------------------------------------------------------

void LiquifyDialog::extend(double x, double y, double pressure, double t) {
  // Adds one segment from last_point to the new position. The field gets the stroke before the new
  // point is appended, and last_point may move on only after the segment is applied, or the
  // segment would have no length.
  if (!stroke) return;
  const double started = now();
  const Rect changed = field.stroke_segment(*stroke, {last_point[0], last_point[1], last_point[2]}, {x, y, pressure});
  stroke->points.push_back({x, y, pressure});
  mark(changed, is_mask_tool(stroke->tool));
  render();
  dab_ms = now() - started;
  last_point = {x, y, pressure};
  // Takes the time at which the event arrived, not the time the work ended; frame_events measures
  // its build-up interval from it.
  last_dab_ms = t;
}

void LiquifyDialog::pointer(const PointerEvent& e, bool alt) {
  const double t = now();
  switch (e.kind) {
    case PointerEvent::Kind::Press: {
      // A lasso leaves the field and the redo list alone until release, because it may still turn
      // out too short to count.
      if (opts.tool == LiquifyTool::lassoMask) {
        lasso = std::vector<std::array<double, 2>>{{e.x, e.y}};
        lasso_thaw = alt;
        return;
      }
      finish_stroke();
      redo_list.clear();
      LiquifyTool tool = opts.tool;
      // Alt swaps the opposite tools for this stroke only; opts.tool keeps the user's choice.
      if (alt) {
        if (tool == LiquifyTool::twirlCw) tool = LiquifyTool::twirlCcw;
        else if (tool == LiquifyTool::twirlCcw) tool = LiquifyTool::twirlCw;
        else if (tool == LiquifyTool::pucker) tool = LiquifyTool::bloat;
        else if (tool == LiquifyTool::bloat) tool = LiquifyTool::pucker;
      }
      // The settings are copied into the stroke, so later option changes affect neither its replay
      // nor its commit.
      LiquifyStroke s;
      s.tool = tool;
      s.size = opts.size;
      s.density = opts.density;
      s.pressure = opts.pressure;
      s.rate = opts.rate;
      s.points.push_back({e.x, e.y, double(e.pressure)});
      stroke = std::move(s);
      const double started = now();
      Rect changed{};
      // Moving tools have no direction yet at the press, so they leave the rectangle empty and
      // mark returns at once. The others act immediately, with zero travel.
      if (!liquify::is_moving_tool(tool)) changed = field.dab(*stroke, e.x, e.y, 0, 0, clamp01(e.pressure));
      mark(changed, is_mask_tool(tool));
      render();
      dab_ms = now() - started;
      last_point = {e.x, e.y, double(e.pressure)};
      last_dab_ms = t;
      return;
    }
    case PointerEvent::Kind::Move:
      if (lasso) {
        // Repeated positions are skipped, so holding still does not add points. The list is never
        // empty here, as the press put the first point in.
        if (lasso->back() != std::array<double, 2>{e.x, e.y}) lasso->push_back({e.x, e.y});
      } else if (stroke) {
        extend(e.x, e.y, e.pressure, t);
      }
      return;
    case PointerEvent::Kind::Release: {
      std::optional<std::vector<std::array<double, 2>>> taken = std::move(lasso);
      // A moved-from optional still counts as engaged, so without this reset later moves would go
      // on feeding the old lasso.
      lasso.reset();
      if (!taken) {
        if (stroke) {
          // A release at a new position adds a last segment with the pressure of the previous
          // point, not that of the release event.
          if (e.x != last_point[0] || e.y != last_point[1]) extend(e.x, e.y, last_point[2], t);
          finish_stroke();
        }
        return;
      }
      // Two points enclose no area. Such a lasso is dropped and the redo list survives.
      if (taken->size() <= 2) return;
      const auto& first = taken->front();
      const auto& last = taken->back();
      // Closes the outline when the ends are more than half a pixel apart on either axis: from
      // (10, 10), an end at (10.3, 10.2) stays as it is, while (14, 10) gets the first point
      // appended.
      if (std::abs(first[0] - last[0]) > 0.5 || std::abs(first[1] - last[1]) > 0.5) taken->push_back(first);
      redo_list.clear();
      LiquifyStroke s;
      s.tool = LiquifyTool::lassoMask;
      s.size = opts.size;
      s.density = opts.density;
      s.pressure = opts.pressure;
      s.rate = opts.rate;
      // For a lasso the amount is the mask value to set: 0 thaws, 1 freezes.
      s.amount = lasso_thaw ? 0.0 : 1.0;
      for (const auto& p : *taken) s.points.push_back({p[0], p[1]});
      const Rect changed = field.apply_stroke(s);
      strokes.push_back(std::move(s));
      mark(changed, true);
      render();
      return;
    }
  }
}

// Derives the events from the canvas state and the open stroke or lasso, without changing either;
// they take effect only through pointer. Pressure is always 1 here. While panning no event is
// made, so an open stroke waits.
std::vector<PointerEvent> LiquifyDialog::frame_events(const CanvasFrame& f, bool& repaint) const {
  std::vector<PointerEvent> out;
  repaint = false;
  if (f.panning) return out;
  const bool interacts = f.hovered || f.dragging || f.drag_started || f.drag_stopped || f.button_down;
  // An open stroke or lasso keeps the checks going even without interaction, so that its release
  // is still noticed.
  if (!interacts && !stroke && !lasso) return out;
  using K = PointerEvent::Kind;
  if (!lasso) {
    // A press starts a stroke unless one is open already: a drag that the toolkit starts
    // only after the pointer moved past its threshold continues the stroke of the press.
    if (!stroke && (f.drag_started || f.button_down)) {
      out.push_back({K::Press, 1, f.x, f.y});
    } else if ((f.button_down || f.dragging) && stroke) {
      // Asks for further frames while the button is held; a resting pointer might otherwise
      // produce none, and build-up would stall.
      repaint = true;
      const bool moved = f.x != last_point[0] || f.y != last_point[1];
      // With the last dab at 1000 ms, a resting brush gets its next move at 1034 ms but not at
      // 1033.
      const bool build_up = !needs_travel(stroke->tool) && now() - last_dab_ms > 33.0;
      if (moved || build_up) out.push_back({K::Move, 1, f.x, f.y});
    }
  } else if (f.dragging) {
    repaint = true;
    out.push_back({K::Move, 1, f.x, f.y});
  }
  // The release: the drag stopped, or the button is up with a stroke or lasso open.
  const bool press_now = !out.empty() && out.front().kind == K::Press;
  const bool released = f.drag_stopped || (!f.button_down && !f.dragging && (stroke || lasso) && !press_now);
  if (released) {
    double x = last_point[0], y = last_point[1];
    if (lasso && !lasso->empty()) {
      x = lasso->back()[0];
      y = lasso->back()[1];
    }
    // A move from this same frame has not reached last_point or the lasso yet, so its position
    // takes precedence.
    if (!out.empty() && out.back().kind == K::Move) {
      x = out.back().x;
      y = out.back().y;
    }
    out.push_back({K::Release, 1, x, y});
  }
  return out;
}

// ---- Automation and commit ---------------------------------------------------------------

std::optional<std::string> LiquifyDialog::control_verbs(const json::Value& params) {
  // Options come first, and a bad tool stops the call before any verb runs. The verbs then run in
  // the order written here, whatever the order of the keys, and several may run in one call.
  if (auto bad = opts.apply(params)) return bad;
  const json::Object* o = params.if_object();
  if (o == nullptr) return std::nullopt;
  if (is_true(*o, "undo")) undo();
  if (is_true(*o, "redo")) redo();
  if (is_true(*o, "restoreAll")) restore_all();
  if (const auto it = o->find("reconstruct"); it != o->end())
    if (const json::Number* n = it->second.if_number())
      global(LiquifyTool::reconstructAll, static_cast<double>(static_cast<float>(n->as_f64())));
  if (is_true(*o, "maskAll")) global(LiquifyTool::freezeAll, std::nullopt);
  if (is_true(*o, "maskNone")) global(LiquifyTool::thawAll, std::nullopt);
  if (is_true(*o, "invertMask")) global(LiquifyTool::invertFreeze, std::nullopt);
  return std::nullopt;
}

// Counts the open stroke too. "meshSize" is the numeric step of the field here, not the small,
// medium or large option.
json::Value LiquifyDialog::describe() const {
  return json::Value(json::Object{
      {"layer", json::Value(static_cast<unsigned long long>(layer.value))},
      {"tool", json::Value(record::name_of(opts.tool))},
      {"size", num(opts.size)},
      {"strokes", json::Value(static_cast<unsigned long long>(strokes.size() + (stroke ? 1 : 0)))},
      {"redo", json::Value(static_cast<unsigned long long>(redo_list.size()))},
      {"meshSize", num(mesh_step)},
      {"maxDisplacement", num(field.max_displacement())},
      {"proxy", json::Value(json::Array{json::Value(proxy.width), json::Value(proxy.height)})},
      {"dabMs", num(dab_ms)},
      {"fullResolutionPreview", json::Value(detail_valid)},
      {"previewMs", num(preview_ms)}});
}

// Lists the finished strokes in order, then the open one, which stays open. With no strokes at all
// it returns nullopt; a lasso still being drawn is not included.
std::optional<json::Value> LiquifyDialog::commit_params() const {
  std::vector<const LiquifyStroke*> all;
  for (const LiquifyStroke& s : strokes) all.push_back(&s);
  if (stroke) all.push_back(&*stroke);
  if (all.empty()) return std::nullopt;
  json::Array list;
  for (const LiquifyStroke* s : all) {
    json::Array points;
    // The number of coordinates varies: brush points carry x, y and pressure, lasso points only x
    // and y, and whole-field operations have no points.
    for (const std::vector<double>& p : s->points) {
      json::Array xy;
      for (const double c : p) xy.push_back(num(c));
      points.push_back(json::Value(std::move(xy)));
    }
    list.push_back(json::Value(json::Object{{"tool", json::Value(record::name_of(s->tool))},
                                            {"size", num(s->size)},
                                            {"density", num(s->density)},
                                            {"pressure", num(s->pressure)},
                                            {"rate", num(s->rate)},
                                            {"points", json::Value(std::move(points))},
                                            {"amount", s->amount ? num(*s->amount) : json::Value()}}));
  }
  return json::Value(json::Object{{"strokes", json::Value(std::move(list))},
                                  {"meshSize", num(mesh_step)},
                                  {"layer", json::Value(static_cast<unsigned long long>(layer.value))}});
}

// ---- The freeze overlay -------------------------------------------------------------------

std::array<std::uint8_t, 4> mask_texel(float m) {
  const float c = m > 0 ? (m < 1 ? m : 1.0f) : 0.0f;
  const auto a = static_cast<std::uint32_t>(std::trunc(c * 140.0f));
  if (a == 0) return {0, 0, 0, 0};
  return {static_cast<std::uint8_t>(std::lround(230.0 * a / 255.0)), static_cast<std::uint8_t>(std::lround(40.0 * a / 255.0)),
          static_cast<std::uint8_t>(std::lround(40.0 * a / 255.0)), static_cast<std::uint8_t>(a)};
}

std::vector<std::uint8_t> LiquifyDialog::mask_image(std::uint32_t max_side, std::uint32_t& width, std::uint32_t& height,
                                                    std::uint32_t& sampling) const {
  // One texel per node unless a side would pass the device's limit: then every k-th node
  // along both sides, so that the texels stay square over the nodes they stand for.
  const std::uint32_t side = std::max<std::uint32_t>(max_side, 1);
  // Rounds up, so the larger side fits: 5001 columns with a limit of 2048 give k = 3 and a width
  // of 1667.
  const std::uint32_t k = std::max({(field.cols + side - 1) / side, (field.rows + side - 1) / side, 1u});
  sampling = k;
  width = std::max<std::uint32_t>((field.cols + k - 1) / k, 1);
  height = std::max<std::uint32_t>((field.rows + k - 1) / k, 1);
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
  for (std::uint32_t j = 0; j < height; ++j)
    for (std::uint32_t i = 0; i < width; ++i) {
      // For an empty field the image is still 1 x 1, and the size check then makes that texel
      // transparent instead of reading past the mask.
      const std::size_t node = std::size_t{std::min(j * k, field.rows - 1)} * field.cols + std::min(i * k, field.cols - 1);
      const auto t = mask_texel(node < field.freeze.size() ? field.freeze[node] : 0.0f);
      std::copy(t.begin(), t.end(), out.begin() + static_cast<std::ptrdiff_t>((std::size_t{j} * width + i) * 4));
    }
  return out;
}

}  // namespace brevanto::interface::liquify_ui

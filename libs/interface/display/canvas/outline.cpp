/*
 * Builds the boundary of a selection mask as line segments and draws them as marching ants over a
 * canvas view. Each frame the visible area is mapped to document pixels and widened to a grid of
 * cells, and a key is made from it; the segments are rebuilt only when that key or the selection's
 * content differs from the cached list in the canvas state. The mask may come from the document,
 * from a filter preview's reduced copy or from a transform preview, and the view is adjusted to
 * match before anything is measured. A selection drag moves only the drawing, so it reuses the
 * cached list.
 */
#include "interface/display/canvas/outline.hpp"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "base/parallel.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/ants.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

// A zoom of 0.3 gives 1 / 0.3 = 3.33, whose log2 is 1.74, so the step is 2. Zooms of 1 and above
// end at 1 through the clamp, very small ones at 64. A NaN or infinite zoom makes the exponent
// non-finite and gives 1.
int outline_step(float zoom) {
  const double z = std::max(double(zoom), 0.001);
  const double e = std::floor(std::log2(1.0 / z));
  if (!std::isfinite(e)) return 1;
  return int(std::clamp(std::exp2(e), 1.0, 64.0));
}

namespace {

// Rounds toward minus infinity, where plain division rounds toward zero, so the grid stays even
// across the origin: -5 by 4 gives -2, not -1. The divisor must be positive.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }
std::int32_t clamp32(std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

std::vector<std::array<std::int32_t, 4>> outline_segments(const Surface& selection, const Rect& region, int step,
                                                           bool serial) {
  std::vector<std::array<std::int32_t, 4>> out;
  if (region.is_empty()) return out;
  const std::int64_t s = std::max(step, 1);
  // Cell indices, with an extra cell before the region and one at or past its end, so that a
  // selection touching the region's edge still has an outside neighbour to differ from. A region
  // of 0 to 8 at step 4 gives cells -1 to 2.
  const std::int64_t c0 = floor_div(region.x0, s) - 1, c1 = ceil_div(region.x1, s);
  const std::int64_t r0 = floor_div(region.y0, s) - 1, r1 = ceil_div(region.y1, s);
  const std::size_t w = std::size_t(c1 - c0 + 1), h = std::size_t(r1 - r0 + 1);
  std::vector<std::uint8_t> grid(w * h, 0);
  auto row = [&](std::size_t r) {
    const std::int64_t py = (r0 + std::int64_t(r)) * s + s / 2;
    std::array<float, 4> v{};
    for (std::size_t c = 0; c < w; ++c) {
      const std::int64_t px = (c0 + std::int64_t(c)) * s + s / 2;
      // Cleared for each sample so that the previous pixel's value cannot carry over.
      v[0] = 0.0f;
      selection.read_pixel(clamp32(px), clamp32(py), v);
      // Half of one 8-bit level is the limit, so even a faintly selected pixel counts as inside.
      grid[r * w + c] = v[0] > 0.5f / 255.0f ? 1 : 0;
    }
  };
  // Each row writes only its own stretch of the grid, which lets the rows run in parallel without
  // locking.
  if (serial)
    for (std::size_t r = 0; r < h; ++r) row(r);
  else
    parallel::for_each_index(h, 4, row);
  auto at = [&](std::int64_t c, std::int64_t r) {
    return c >= 0 && r >= 0 && c < std::int64_t(w) && r < std::int64_t(h) && grid[std::size_t(r) * w + std::size_t(c)];
  };
  // Coarse cells can reach past the region, so the ends are pulled back to its edges.
  auto push = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    out.push_back({clamp32(std::clamp<std::int64_t>(x0, region.x0, region.x1)),
                   clamp32(std::clamp<std::int64_t>(y0, region.y0, region.y1)),
                   clamp32(std::clamp<std::int64_t>(x1, region.x0, region.x1)),
                   clamp32(std::clamp<std::int64_t>(y1, region.y0, region.y1))});
  };
  const std::int64_t ox = c0 * s, oy = r0 * s;
  // Horizontal segments along the border above each row.
  for (std::int64_t r = 1; r < std::int64_t(h); ++r) {
    std::int64_t c = 0;
    while (c < std::int64_t(w)) {
      // A border exists where the two cells differ, whichever of them is selected, so a run goes
      // on even if the selected side swaps along it. One selected pixel at (3, 5) with step 1
      // gives the segments (3,5)-(4,5) and (3,6)-(4,6) here, and two upright ones in the loop
      // below.
      if (at(c, r - 1) == at(c, r)) {
        ++c;
        continue;
      }
      const std::int64_t start = c;
      while (c < std::int64_t(w) && at(c, r - 1) != at(c, r)) ++c;
      push(ox + start * s, oy + r * s, ox + c * s, oy + r * s);
    }
  }
  // Vertical segments along the border left of each column.
  for (std::int64_t c = 1; c < std::int64_t(w); ++c) {
    std::int64_t r = 0;
    while (r < std::int64_t(h)) {
      if (at(c - 1, r) == at(c, r)) {
        ++r;
        continue;
      }
      const std::int64_t start = r;
      while (r < std::int64_t(h) && at(c - 1, r) != at(c, r)) ++r;
      push(ox + c * s, oy + start * s, ox + c * s, oy + r * s);
    }
  }
  return out;
}

void selection_outline(BrevantoApp& app, ui::Ui& ui, const ViewXform& view, std::size_t slot, const ui::Rect& clip) {
  Session& s = *app.session;
  if (slot >= s.docs.size()) return;
  const DocState& st = s.docs[slot];
  // Select and Mask's Marching Ants view: the ants of its preview's refined selection, in
  // the reduced copy's pixels, in place of the document's own.
  const filter_dialog::FilterPreview* refined =
      app.canvas.slots.refined_outline ? app.canvas.slots.refined_outline(app, st.doc->id.value) : nullptr;
  // Transform Selection: the ants of the outline as the box moves it.
  std::optional<Shown> moving;
  // The filter preview's selection wins; the transform is asked only when there is none.
  if (refined == nullptr && app.ui.transform && app.ui.transform->selection)
    if (const PreviewFn& transformed = app.canvas.slots.previews[std::size_t(Preview::FreeTransform)])
      moving = transformed(app, slot);
  const Document& doc = refined != nullptr ? *refined->doc : moving ? *moving->doc : *st.doc;
  // One pixel of the reduced copy spans this many document pixels, so the scale grows by it and
  // the centre shrinks: with factor 4, a centre of (800, 400) becomes (200, 100). The zoom below
  // grows likewise, so the step suits the copy's own pixels.
  const float reduced = refined != nullptr ? float(std::max<std::uint32_t>(refined->key.factor, 1)) : 1.0f;
  ViewXform x = view;
  x.scale = view.scale * reduced;
  x.center = {view.center[0] / reduced, view.center[1] / reduced};
  if (!doc.selection) return;
  CanvasState& cs = app.canvas;
  const float zoom = (slot < app.ui.views.size() ? app.ui.views[slot].zoom : 1.0f) * reduced;
  const std::int64_t step = outline_step(zoom);
  const std::int64_t cell = 256 * step;
  // The visible area in document pixels, widened to whole cells.
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  // All four corners are needed because a turned view can have its extremes at any of them; fmin
  // and fmax pass over a NaN coordinate.
  for (const ui::Vec2 c : {clip.min, ui::Vec2{clip.max.x, clip.min.y}, clip.max, ui::Vec2{clip.min.x, clip.max.y}}) {
    const Point p = x.to_doc({c.x, c.y});
    lo[0] = std::fmin(lo[0], p.x);
    lo[1] = std::fmin(lo[1], p.y);
    hi[0] = std::fmax(hi[0], p.x);
    hi[1] = std::fmax(hi[1], p.y);
  }
  // The limit of 2^30 leaves room for the added cells within 32 bits, even at the largest step.
  auto lim = [](double v) {
    return std::isfinite(v) ? std::int64_t(std::clamp(v, -1073741824.0, 1073741824.0)) : std::int64_t(0);
  };
  // At step 1 a cell is 256 pixels, so a visible span of 300 to 900 becomes 0 to 1280. Panning to
  // 310 to 910 gives the same numbers, hence the same key.
  const std::int64_t x0 = (floor_div(lim(std::floor(lo[0])), cell) - 1) * cell;
  const std::int64_t y0 = (floor_div(lim(std::floor(lo[1])), cell) - 1) * cell;
  const std::int64_t x1 = (floor_div(lim(std::ceil(hi[0])), cell) + 2) * cell;
  const std::int64_t y1 = (floor_div(lim(std::ceil(hi[1])), cell) + 2) * cell;
  // The selection's content is named by its tile map's change stamp and its default pixel:
  // the stamp stays only while the map holds the very same blocks, unwritten, so an edit
  // that leaves the selection as it was (a Clear, a fill, a filter) keeps the list, and any
  // change of the selection gives a new one. (Selections all have the one mask format.)
  const std::uint64_t id = doc.id.value;
  // The parts are mixed by XOR and the result is only compared for equality. The publish count
  // changes the key when a new refined selection arrives, and the transform's own key does so as
  // its box moves.
  const std::uint64_t key = ((std::uint64_t(step) << 56) | (std::uint64_t{1} << 5)) ^ (std::uint64_t(x0) << 8) ^
                            (std::uint64_t(y0) << 24) ^ (std::uint64_t(x1) << 36) ^ (std::uint64_t(y1) << 48) ^
                            std::rotl(id, 17) ^
                            (refined != nullptr ? std::rotl(sources(app).filter_publishes + 1, 29) : 0) ^
                            (moving ? std::rotl(moving->key, 41) : 0);
  const std::uint64_t stamp = doc.selection->tiles.stamp();
  // The default pixel is compared on its own because it lies outside the tile map that the stamp
  // covers.
  if (!cs.outline || cs.outline->doc != id || cs.outline->key != key || cs.outline->stamp != stamp ||
      cs.outline->default_pixel != doc.selection->default_) {
    const auto t0 = std::chrono::steady_clock::now();
    const Rect bounds = doc.selection->content_bounds();
    const Rect region{std::int32_t(std::max<std::int64_t>(x0, bounds.x0)),
                      std::int32_t(std::max<std::int64_t>(y0, bounds.y0)),
                      std::int32_t(std::min<std::int64_t>(x1, bounds.x1)),
                      std::int32_t(std::min<std::int64_t>(y1, bounds.y1))};
    auto list = std::make_shared<std::vector<std::array<std::int32_t, 4>>>();
    // An empty region is cached as an empty list, so a selection out of view is not looked up
    // again each frame. While saves are listed, the rows are sampled on this thread.
    if (!region.is_empty()) *list = outline_segments(*doc.selection, region, int(step), !app.jobs.saves.empty());
    app.perf.span("outline", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cs.outline = CanvasState::Outline{id, key, std::move(list), stamp, doc.selection->default_};
    ++cs.outline_builds;
  }
  // A selection drag in progress shows the outline where it would land.
  ViewXform shown = x;
  if (const auto& d = cs.tools.drag; d && d->kind != DragKind::ToolDrag && s.active && *s.active == slot) {
    const auto l = d->last();
    auto axis = [](double v) { return std::isfinite(v) ? std::clamp(std::round(v), -1e7, 1e7) : 0.0; };
    // Moving the centre back by the drag moves the outline forward by it. The distance is rounded
    // to whole pixels: a drag from 10 to 14.6 moves a centre of 100 to 95.
    shown.center = {float(x.center[0] - axis(l[0] - d->start[0])), float(x.center[1] - axis(l[1] - d->start[1]))};
  }
  ImDrawList& painter = *ui.painter();
  painter.PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
  marching_ants_segments(painter, shown, *cs.outline->segments, ImGui::GetTime());
  painter.PopClipRect();
  // Keeps the ants moving without input; the early returns above ask for no repaint, so a view
  // without a selection stays idle.
  ui.ctx().request_repaint_after(0.1);
}

}  // namespace brevanto::interface::canvas

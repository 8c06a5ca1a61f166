/*
 * Draws lines along the pixel edges of a document view, each in a faint tone chosen to contrast
 * with the pixel beside it. The paint step clips the visible rectangle to the document, renders
 * that area when its cache is stale, turns the pixels into coloured runs and draws the runs
 * through the view transform. The runs are kept in document coordinates in the view's canvas cache
 * entry, so panning or zooming inside the covered area needs no new render.
 */
#include "interface/display/canvas_state/pixel_grid.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas::pixel_grid {

// Weighs a white line against a black one by the pixel's luminance over a 0.9 backdrop, and
// returns grey already multiplied by alpha. Opaque white gives s = 1 and {0, 0, 0, 41}; opaque
// black gives s = 0 and {64, 64, 64, 64}. The negated test also turns away a NaN alpha.
std::optional<std::array<std::uint8_t, 4>> cell_color(const std::array<float, 4>& px) {
  const float a = px[3];
  if (!(a > 0.0f)) return std::nullopt;
  const double c = std::min(double(a), 1.0);
  const double f = c * (0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]) + (1.0 - c) * 0.9;
  // A non-finite luminance counts as 0, since (0 - 0.35) / 0.4 = -0.875, and so gets the light
  // line.
  double t = std::isfinite(f) ? (f - 0.35) / 0.4 : -0.875;
  t = std::clamp(t, 0.0, 1.0);
  // Eight steps of tone let neighbours of nearly equal brightness share a colour, which keeps the
  // runs in `segments` long.
  const double s = std::round(t * t * (3.0 - 2.0 * t) * 8.0) / 8.0;  // halves away from zero
  const double o = 0.25 * c;
  const double light = o * (1.0 - s);
  const double total = light + s * o * 0.64;
  const double alpha = std::min(std::round(total * 255.0), 255.0);
  // Nearly transparent pixels round to alpha 0 and get no line; this also keeps a zero `total` out
  // of the division below.
  if (!(alpha > 0.0)) return std::nullopt;
  const double v = std::min(std::round(light / total * 255.0), 255.0);
  const auto a8 = static_cast<std::uint8_t>(alpha);
  const auto v8 = a8 == 255 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>(std::round(v * alpha / 255.0));
  return std::array<std::uint8_t, 4>{v8, v8, v8, a8};
}

// Expects row-major pixels of `r`, and returns nothing if there are fewer than its area. A cell
// colours its left and top edges only, so the right and bottom borders of `r` get no line.
std::vector<GridSeg> segments(const std::array<float, 4>* pixels, std::size_t count, const Rect& r) {
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(r.x1) - r.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(r.y1) - r.y0, 0);
  std::vector<GridSeg> out;
  if (w == 0 || h == 0 || count < std::uint64_t(w) * std::uint64_t(h)) return out;
  const auto color_at = [&](std::int64_t i, std::int64_t j) { return cell_color(pixels[j * w + i]); };
  // One line of n cells: `at(k)` is cell k's colour, `seg(from, to, colour)` emits a run.
  const auto walk = [&](std::int64_t n, auto&& at, auto&& seg) {
    std::optional<std::array<std::uint8_t, 4>> run;
    std::int64_t start = 0;
    for (std::int64_t k = 0; k <= n; ++k) {
      // The extra step at k == n yields no colour, which flushes the last run: A A B emits (0, 2,
      // A), then (2, 3, B).
      const auto c = k < n ? at(k) : std::nullopt;
      if (run && c == run) continue;
      if (run) out.push_back(seg(start, k, *run));
      run = c;
      start = k;
    }
  };
  for (std::int64_t i = 0; i < w && out.size() < kMostSegments; ++i)
    walk(h, [&](std::int64_t j) { return color_at(i, j); },
         [&](std::int64_t a, std::int64_t b, const std::array<std::uint8_t, 4>& c) {
           return GridSeg{std::int32_t(r.x0 + i), std::int32_t(r.y0 + a), std::int32_t(r.x0 + i), std::int32_t(r.y0 + b), c};
         });
  for (std::int64_t j = 0; j < h && out.size() < kMostSegments; ++j)
    walk(w, [&](std::int64_t i) { return color_at(i, j); },
         [&](std::int64_t a, std::int64_t b, const std::array<std::uint8_t, 4>& c) {
           return GridSeg{std::int32_t(r.x0 + a), std::int32_t(r.y0 + j), std::int32_t(r.x0 + b), std::int32_t(r.y0 + j), c};
         });
  // The limit is tested only between lines, so the last one may overshoot it. Vertical lines come
  // first, so horizontal ones are dropped first.
  if (out.size() > kMostSegments) out.resize(kMostSegments);
  return out;
}

namespace {

std::int32_t grid_down(std::int32_t v) { return std::int32_t(std::floor(double(v) / 64.0) * 64.0); }
std::int32_t grid_up(std::int32_t v, std::int32_t limit) {
  // With a limit of 150, 130 rounds up to 192 and is cut to 150; 70 gives 128.
  const double up = std::ceil(double(v) / 64.0) * 64.0;  // saturating: limited to the size
  return up >= double(limit) ? limit : std::int32_t(up);
}
bool inside(const Rect& a, const Rect& b) { return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1; }

}  // namespace

void paint(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot, std::optional<std::uint32_t> display,
           const Rect& visible) {
  Session& s = *app.session;
  if (slot >= s.docs.size()) return;
  const Shown shown = display_doc(app, slot);
  const Document& d = *shown.doc;
  const std::int32_t W = std::int32_t(std::min<std::uint32_t>(d.width, 0x7FFFFFFF));
  const std::int32_t H = std::int32_t(std::min<std::uint32_t>(d.height, 0x7FFFFFFF));
  const Rect v{std::max(visible.x0, 0), std::max(visible.y0, 0), std::min(visible.x1, W), std::min(visible.y1, H)};
  CanvasState& cs = app.canvas;
  if (v.x1 <= v.x0 || v.y1 <= v.y0 || cs.caches.empty()) return;
  const auto found = cs.caches.find({s.docs[slot].doc->id.value, display.value_or(0)});
  // The grid lives in an existing cache entry; without one nothing is drawn.
  if (found == cs.caches.end()) return;
  CanvasCache& e = found->second;
  const std::uint64_t revision = s.docs[slot].revision;
  // Coverage is tested by containment, so a view of 70..190 builds 64..192 and can move within
  // that without a rebuild.
  if (!e.grid || e.grid_revision != revision || e.grid_key != shown.key || !inside(v, e.grid_rect)) {
    const Rect covered{grid_down(v.x0), grid_down(v.y0), grid_up(v.x1, W), grid_up(v.y1, H)};
    std::vector<GridSeg> segs;
    if (covered.x1 > covered.x0 && covered.y1 > covered.y0)
      if (auto render = render_tiled(shown.doc, covered, 256))
        segs = segments(render->pixels.data(), render->pixels.size(), covered);
    // Stored even when empty, so a failed render is not repeated until one of the conditions above
    // changes.
    e.grid = std::make_shared<const std::vector<GridSeg>>(std::move(segs));
    e.grid_revision = revision;
    e.grid_key = shown.key;
    e.grid_rect = covered;
    ++cs.grid_builds;
  }
  ImDrawList& painter = *ui.painter();
  for (const GridSeg& g : *e.grid) {
    const auto a = x.to_screen({float(g.x0), float(g.y0)});
    const auto b = x.to_screen({float(g.x1), float(g.y1)});
    painter.AddLine(ImVec2(a[0], a[1]), ImVec2(b[0], b[1]), IM_COL32(g.color[0], g.color[1], g.color[2], g.color[3]),
                    1.0f);
  }
}

}  // namespace brevanto::interface::canvas::pixel_grid

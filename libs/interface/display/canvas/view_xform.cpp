#include "interface/display/canvas_state/view_xform.hpp"

#include <algorithm>
#include <cmath>

#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"

namespace brevanto::interface::canvas {

namespace {

struct Trig {
  float c = 1.0f, s = 0.0f;
};
// A rotation below 1e-8 degrees is none: exactly cosine 1 and sine 0.
Trig trig(float degrees) {
  if (!(std::fabs(degrees) >= 1e-8f)) return {};
  const float r = degrees * 0.017453292f;
  return {std::cos(r), std::sin(r)};
}

}  // namespace

float guarded(float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; }

std::array<float, 2> ViewXform::to_screen(std::array<float, 2> p) const {
  const Trig t = trig(rotation);
  const float a = guarded(aspect), s = guarded(scale);
  const ui::Vec2 m = screen.center();
  const float u = (p[0] - center[0]) * a;
  const float v = p[1] - center[1];
  float sx = (u * t.c - v * t.s) * s;
  const float sy = (u * t.s + v * t.c) * s;
  if (flip) sx = -sx;
  return {m.x + sx, m.y + sy};
}

Affine ViewXform::screen_affine() const {
  const Trig t = trig(rotation);
  const double a = guarded(aspect), s = guarded(scale), f = flip ? -1.0 : 1.0;
  const ui::Vec2 m = screen.center();
  // screen = m + F·S·R·(A·(p − centre)), as to_screen computes it.
  const double xa = f * t.c * a * s, xb = -f * t.s * s, ya = t.s * a * s, yb = t.c * s;
  const double cx = center[0], cy = center[1];
  return Affine{{xa, ya, xb, yb, m.x - xa * cx - xb * cy, m.y - ya * cx - yb * cy}};
}

Point ViewXform::to_doc(std::array<float, 2> q) const {
  const Trig t = trig(rotation);
  const float a = guarded(aspect), s = guarded(scale);
  const ui::Vec2 m = screen.center();
  float dx = (q[0] - m.x) / s;
  if (flip) dx = -dx;
  const float dy = (q[1] - m.y) / s;
  const float x = center[0] + (dx * t.c + dy * t.s) / a;
  const float y = center[1] + (dy * t.c - dx * t.s);
  return Point{double(x), double(y)};
}

void ViewXform::snap(float ppp) {
  const float p = guarded(ppp), zoom = guarded(scale) * p;
  if (!(zoom >= 1.0f) || std::fabs(zoom - std::round(zoom)) > 1e-4f || std::fabs(rotation) > 0.05f ||
      std::fabs(aspect - 1.0f) > 1e-6f)
    return;
  const std::array<float, 2> origin = to_screen({0.0f, 0.0f});
  // The device pixel offsets to the nearest whole pixel, halves away from zero as the GPU
  // view rounds its origin.
  const float dx = std::round(origin[0] * p) - origin[0] * p, dy = std::round(origin[1] * p) - origin[1] * p;
  center[0] += (flip ? dx : -dx) / zoom;
  center[1] -= dy / zoom;
}

std::array<float, 4> ViewXform::doc_rect(const Rect& r) const {
  const float xs[2] = {float(r.x0), float(r.x1)}, ys[2] = {float(r.y0), float(r.y1)};
  const std::array<float, 2> corners[4] = {to_screen({xs[0], ys[0]}), to_screen({xs[1], ys[0]}),
                                           to_screen({xs[1], ys[1]}), to_screen({xs[0], ys[1]})};
  std::array<float, 4> out{NAN, NAN, NAN, NAN};
  for (const auto& c : corners) {
    // fmin/fmax ignore a NaN corner value.
    out[0] = std::fmin(out[0], c[0]);
    out[1] = std::fmin(out[1], c[1]);
    out[2] = std::fmax(out[2], c[0]);
    out[3] = std::fmax(out[3], c[1]);
  }
  return out;
}

float pixel_aspect(const ViewOptions& o) {
  if (!o.pixel_aspect_correction || !std::isfinite(o.pixel_aspect)) return 1.0f;
  return std::clamp(o.pixel_aspect, 0.1f, 10.0f);
}

std::optional<ViewXform> ViewXform::active(const BrevantoApp& app) {
  const auto& s = *app.session;
  if (!s.active || *s.active >= app.ui.views.size()) return std::nullopt;
  const View& v = app.ui.views[*s.active];
  const CanvasState& cs = app.canvas;
  ViewXform x;
  if (cs.primary && cs.primary->slot == *s.active) {
    x.screen = cs.primary->rect;  // the active cell of tiled views, inside the rulers
  } else {
    // No frame has shown this document yet: the whole document area, as one view has it.
    x.screen = app.canvas_rect;
    if (cs.options.rulers) {
      x.screen.min.x += 16.0f;
      x.screen.min.y += 16.0f;
    }
  }
  x.scale = v.zoom / guarded(cs.ppp);
  x.center = v.center;
  x.rotation = v.rotation;
  x.aspect = pixel_aspect(cs.options);
  x.flip = cs.options.flip_horizontal;
  x.snap(cs.ppp);
  return x;
}

float limit_zoom(float zoom, std::uint32_t w, std::uint32_t h) {
  if (!std::isfinite(zoom)) return 1.0f;
  const float lo = (w == 0 || h == 0) ? 0.001f : std::min(2.0f / float(std::min(w, h)), 128.0f);
  return std::clamp(zoom, lo, 128.0f);
}

bool clamp_view(View& v, float width_over_aspect, float height, float ppp) {
  const float W = float(v.doc_size[0]), H = float(v.doc_size[1]);
  if (v.doc_size[0] == 0 || v.doc_size[1] == 0) return false;
  const float scale = v.zoom / guarded(ppp);
  if (!(std::isfinite(scale) && scale > 0.0f) || !(width_over_aspect > 0.0f) || !(height > 0.0f) ||
      !std::isfinite(width_over_aspect) || !std::isfinite(height))
    return false;
  auto axis = [](float c, float extent, float scale, float size) {
    if (!std::isfinite(c)) return size / 2.0f;
    const float h = extent / scale / 2.0f;
    const float lo = std::min(h, size - h), hi = std::max(h, size - h);
    return std::clamp(c, lo, hi);
  };
  const float cx = axis(v.center[0], width_over_aspect, scale, W);
  const float cy = axis(v.center[1], height, scale, H);
  const bool finite = std::isfinite(v.center[0]) && std::isfinite(v.center[1]);
  if (finite && std::fabs(cx - v.center[0]) <= 0.001f && std::fabs(cy - v.center[1]) <= 0.001f) return false;
  v.center = {cx, cy};
  return true;
}

namespace {
// The zoom that fits a W x H document into a view rectangle rw x rh points with 20 points
// to spare on every side, never above 100 %.
float fit_zoom(float rw, float rh, std::uint32_t w, std::uint32_t h, float ppp, float aspect) {
  return ppp * std::min({(rw - 40.0f) / (aspect * float(w)), (rh - 40.0f) / float(h), 1.0f});
}
}  // namespace

bool fit_view_beside(View& v, std::uint32_t w, std::uint32_t h, const ViewXform& x, const ui::Rect& panel, float ppp) {
  if (w == 0 || h == 0 || w > std::uint32_t(INT32_MAX) || h > std::uint32_t(INT32_MAX)) return false;
  const std::array<float, 4> doc = x.doc_rect(Rect{0, 0, std::int32_t(w), std::int32_t(h)});
  const bool covers = panel.min.x < doc[2] && panel.max.x > doc[0] && panel.min.y < doc[3] && panel.max.y > doc[1];
  if (!covers) return false;
  // The wider of the two parts of the view the panel leaves, left and right of it.
  const ui::Rect left{x.screen.min, {std::clamp(panel.min.x, x.screen.min.x, x.screen.max.x), x.screen.max.y}};
  const ui::Rect right{{std::clamp(panel.max.x, x.screen.min.x, x.screen.max.x), x.screen.min.y}, x.screen.max};
  const ui::Rect free = left.width() >= right.width() ? left : right;
  if (!(free.width() > 50.0f) || !(free.height() > 50.0f)) return false;
  ppp = guarded(ppp);
  const float a = guarded(x.aspect);
  ViewXform fitted = x;
  fitted.scale = limit_zoom(fit_zoom(free.width(), free.height(), w, h, ppp, a), w, h) / ppp;
  // The document's middle D at free's middle F: with the view's centre C the map is
  // doc = C + M (point - the view's middle), so C = 2 D - (the doc point at F when C = D).
  const std::array<float, 2> middle{float(w) / 2.0f, float(h) / 2.0f};
  fitted.center = middle;
  const Point at_free = fitted.to_doc({free.center().x, free.center().y});
  v.zoom = fitted.scale * ppp;
  v.center = {2.0f * middle[0] - float(at_free.x), 2.0f * middle[1] - float(at_free.y)};
  v.fit_pending = v.fill_pending = false;
  return true;
}

bool maintain_view(View& v, std::uint32_t w, std::uint32_t h, const ui::Rect& rect, float ppp,
                   float aspect, bool overscroll) {
  ppp = guarded(ppp);
  const float a = guarded(aspect);
  if (v.doc_size[0] != w || v.doc_size[1] != h) {
    if (v.doc_size[0] != 0 || v.doc_size[1] != 0) v.center = {float(w) / 2.0f, float(h) / 2.0f};
    v.doc_size = {w, h};
  }
  // A stored view that no transform can use (a zoom outside the limits or not a number, a
  // turn or a centre that is not finite) is mended first: otherwise every screen point of
  // the document is NaN or infinite, with overscroll too.
  if (w > 0 && h > 0) v.zoom = limit_zoom(v.zoom, w, h);
  if (!std::isfinite(v.rotation)) v.rotation = 0.0f;
  if (!std::isfinite(v.center[0]) || !std::isfinite(v.center[1])) v.center = {float(w) / 2.0f, float(h) / 2.0f};
  const float rw = rect.width(), rh = rect.height();
  if (rw > 50.0f && (v.fit_pending || v.fill_pending) && w > 0 && h > 0) {
    float z;
    if (v.fit_pending)
      z = fit_zoom(rw, rh, w, h, ppp, a);
    else
      z = ppp * std::max(rw / (a * float(w)), rh / float(h));
    v.zoom = limit_zoom(z, w, h);
    v.center = {float(w) / 2.0f, float(h) / 2.0f};
    v.fit_pending = v.fill_pending = false;
  }
  if (overscroll) return false;
  return clamp_view(v, rw / a, rh, ppp);
}

}  // namespace brevanto::interface::canvas

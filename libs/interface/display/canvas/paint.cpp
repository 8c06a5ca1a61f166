/*
 * Draws the canvas of a document view: its shadow, checkerboard and image through ImGui draw
 * lists, or the whole view through the GPU canvas. Document rectangles become screen quads by way
 * of the view transform, and turned views take the quad path while upright ones use plain
 * rectangles. The checker texture is made once and kept in the canvas state until its colours
 * change. Two rectangle helpers give the visible part of the document and the area around an inner
 * rectangle.
 */
#include "interface/display/canvas/paint.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/id.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace {

ImTextureID tex_id(std::uint64_t id) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)); }

// Checked before drawing because a single NaN or infinite corner would put broken vertices into
// the draw list.
bool finite(const Quad& q) {
  for (const auto& p : q)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  return true;
}

// The corner order, top left, top right, bottom right, bottom left, matches doc_quad, so each
// image corner lands on its own canvas corner, whatever the view's turn or mirroring.
Quad uv_quad(const Uv& uv) {
  return {{{uv[0], uv[1]}, {uv[2], uv[1]}, {uv[2], uv[3]}, {uv[0], uv[3]}}};
}

}  // namespace

void textured_quad(ImDrawList& painter, std::uint64_t texture, const Quad& quad, const Quad& uv) {
  if (!finite(quad) || !finite(uv)) return;
  auto v = [](const std::array<float, 2>& p) { return ImVec2(p[0], p[1]); };
  painter.AddImageQuad(tex_id(texture), v(quad[0]), v(quad[1]), v(quad[2]), v(quad[3]), v(uv[0]), v(uv[1]),
                       v(uv[2]), v(uv[3]), IM_COL32_WHITE);
}

Quad doc_quad(const ViewXform& x, const Rect& r) {
  const float x0 = float(r.x0), y0 = float(r.y0), x1 = float(r.x1), y1 = float(r.y1);
  return {x.to_screen({x0, y0}), x.to_screen({x1, y0}), x.to_screen({x1, y1}), x.to_screen({x0, y1})};
}

void paint_mapped_image(ImDrawList& painter, const ViewXform& x, std::uint64_t texture, const Uv& uv,
                        std::array<float, 2> size) {
  const Quad q{x.to_screen({0.0f, 0.0f}), x.to_screen({size[0], 0.0f}), x.to_screen({size[0], size[1]}),
               x.to_screen({0.0f, size[1]})};
  textured_quad(painter, texture, q, uv_quad(uv));
}

void paint_cpu_document(ImDrawList& painter, const ViewXform& x, const Rect& doc, bool rotated,
                        const Checker& checker, std::optional<std::uint64_t> texture, const Uv& uv) {
  const std::array<float, 4> sr = x.doc_rect(doc);
  // An empty rectangle is given size 0 so that its reversed edges cannot yield a negative size.
  const std::array<float, 2> size{doc.is_empty() ? 0.0f : float(doc.x1 - doc.x0),
                                  doc.is_empty() ? 0.0f : float(doc.y1 - doc.y0)};
  const ImVec2 a(sr[0], sr[1]), b(sr[2], sr[3]);
  if (!checker.texture) {
    if (rotated) {
      const Quad q = doc_quad(x, doc);
      if (finite(q)) {
        const ImVec2 pts[4] = {{q[0][0], q[0][1]}, {q[1][0], q[1][1]}, {q[2][0], q[2][1]}, {q[3][0], q[3][1]}};
        painter.AddConvexPolyFilled(pts, 4, IM_COL32_WHITE);
      }
      if (texture) paint_mapped_image(painter, x, *texture, uv, size);
      return;
    }
    painter.AddRectFilled(a, b, IM_COL32_WHITE);
  } else {
    // The texture holds two squares each way, so one repeat spans twice the square size. An
    // upright canvas 320 points wide with squares of 8 gets 320 / 16 = 20 repeats, which is 40
    // squares.
    const float s2 = 2.0f * checker.size;
    if (rotated) {
      // On a turned view the repeats are counted from the document's size, so the squares turn and
      // scale with the canvas; the upright branch counts them from the size on the screen.
      paint_mapped_image(painter, x, *checker.texture, {0.0f, 0.0f, size[0] / s2, size[1] / s2}, size);
      if (texture) paint_mapped_image(painter, x, *texture, uv, size);
      return;
    }
    painter.AddImage(tex_id(*checker.texture), a, b, ImVec2(0.0f, 0.0f),
                     ImVec2((sr[2] - sr[0]) / s2, (sr[3] - sr[1]) / s2), IM_COL32_WHITE);
  }
  if (!texture) return;
  // The rectangle is the same in both cases; swapping the left and right texture coordinates does
  // the mirroring.
  if (x.flip)
    painter.AddImage(tex_id(*texture), a, b, ImVec2(uv[2], uv[1]), ImVec2(uv[0], uv[3]), IM_COL32_WHITE);
  else
    painter.AddImage(tex_id(*texture), a, b, ImVec2(uv[0], uv[1]), ImVec2(uv[2], uv[3]), IM_COL32_WHITE);
}

namespace {

// The shadow's six layers: layer i reaches kShadowReach * i / 6 points beyond the canvas,
// kShadowDrop points lower, each with 1/6 of the shadow's darkness.
constexpr float kShadowReach = 14.0f, kShadowDrop = 8.0f;
// The division gives an alpha of 25 out of 255 for each layer. The layers blend over one another,
// so where all six overlap the black reaches about 46 %, less than the plain sum.
constexpr ImU32 kShadowLayer = IM_COL32(0, 0, 0, 150 / 6);

}  // namespace

void paint_cpu_turned_shadow(ImDrawList& painter, const Quad& q) {
  if (!finite(q)) return;
  // The outward normal of each edge (from corner k to corner k + 1); the corners run
  // clockwise on the screen, or the other way on a mirrored view.
  float area = 0.0f;
  // The shoelace sum, twice the signed area. With y pointing down it is positive for corners
  // running clockwise on the screen, and its sign turns the normals outward for both directions. A
  // quad without area has no outside and gets no shadow.
  for (std::size_t k = 0; k < 4; ++k) area += q[k][0] * q[(k + 1) % 4][1] - q[(k + 1) % 4][0] * q[k][1];
  if (!(std::fabs(area) > 0.0f) || !std::isfinite(area)) return;
  const float side = area > 0.0f ? 1.0f : -1.0f;
  float normal[4];  // its angle
  for (std::size_t k = 0; k < 4; ++k) {
    const float dx = q[(k + 1) % 4][0] - q[k][0], dy = q[(k + 1) % 4][1] - q[k][1];
    // An edge without length has no direction, so no normal can be taken from it.
    if (!(std::hypot(dx, dy) > 0.0f)) return;
    normal[k] = std::atan2(-side * dx, side * dy);
  }
  // Each layer is the canvas grown by its reach with round corners, as the upright layers
  // are: at each corner an arc from the normal of the edge coming in to that of the edge
  // going out.
  constexpr float kTurn = 2.0f * 3.14159265358979f;
  for (int i = 6; i >= 1; --i) {
    const float d = kShadowReach * float(i) / 6.0f;
    painter.PathClear();
    for (std::size_t k = 0; k < 4; ++k) {
      const float from = normal[(k + 3) % 4];
      // Angles from atan2 jump at 180 degrees, so the difference may go the long way round. From
      // 90 to -180 degrees it is -270, and adding a full turn gives the 90 degree arc that is
      // wanted. Mirrored quads sweep the other way, hence the opposite correction.
      float sweep = std::fmod(normal[k] - from, kTurn);
      if (side > 0.0f && sweep < 0.0f) sweep += kTurn;
      if (side < 0.0f && sweep > 0.0f) sweep -= kTurn;
      painter.PathArcTo(ImVec2(q[k][0], q[k][1] + kShadowDrop), d, from, from + sweep, 6);
    }
    painter.PathFillConvex(kShadowLayer);
  }
}

void paint_cpu_shadow(ImDrawList& painter, const std::array<float, 4>& canvas, bool whole) {
  auto layers = [&] {
    for (int i = 6; i >= 1; --i) {
      // The growth of both sides together: the outermost layer has 28, so 14 points on each side,
      // and the same 14 as corner radius.
      const float g = 2.0f * kShadowReach * float(i) / 6.0f;
      painter.AddRectFilled(ImVec2(canvas[0] - g * 0.5f, canvas[1] + kShadowDrop - g * 0.5f),
                            ImVec2(canvas[2] + g * 0.5f, canvas[3] + kShadowDrop + g * 0.5f), kShadowLayer,
                            g * 0.5f);
    }
  };
  const float s = ImGui::GetIO().DisplayFramebufferScale.x;
  const ImVec2 lo = painter.GetClipRectMin(), hi = painter.GetClipRectMax();
  // The covered pixels, in points (whole pixels of a whole-number ratio are exact floats).
  const float x0 = std::ceil(canvas[0] * s) / s, y0 = std::ceil(canvas[1] * s) / s;
  const float x1 = std::floor(canvas[2] * s) / s, y1 = std::floor(canvas[3] * s) / s;
  // The comparisons are written negated so that a NaN also ends up here, where the full layers are
  // drawn without strips.
  if (whole || !(s >= 1.0f && s <= 8.0f && s == std::floor(s)) || !(x1 > x0 && y1 > y0) ||
      !(std::fabs(x0) < 1e6f && std::fabs(y0) < 1e6f && std::fabs(x1) < 1e6f && std::fabs(y1) < 1e6f)) {
    layers();
    return;
  }
  // The top and bottom strips take the full clip width and the side strips only the height between
  // them. None overlap, which matters because translucent layers drawn twice would darken. A
  // canvas edge beyond the clip leaves an empty or reversed strip, skipped below.
  const ImVec2 strips[4][2] = {{{lo.x, lo.y}, {hi.x, y0}},
                               {{lo.x, y1}, {hi.x, hi.y}},
                               {{lo.x, y0}, {x0, y1}},
                               {{x1, y0}, {hi.x, y1}}};
  for (const auto& strip : strips) {
    if (!(strip[1].x > strip[0].x && strip[1].y > strip[0].y)) continue;
    painter.PushClipRect(strip[0], strip[1], true);
    layers();
    painter.PopClipRect();
  }
}

void paint_gpu_view(ui::Ui& ui, const gpu_canvas::GpuCanvas& canvas, const ui::Rect& clip,
                    const gpu_canvas::ViewParams& params,
                    const std::vector<std::array<std::int32_t, 2>>& copies) {
  // The GPU draws under the clip in force where the callback is recorded: the canvas's clip
  // rectangle, within the window's, so a view larger than the canvas stays inside it.
  ImDrawList& painter = *ui.painter();
  painter.PushClipRect(ImVec2(clip.min.x, clip.min.y), ImVec2(clip.max.x, clip.max.y), true);
  canvas.paint(ui, clip, params);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    gpu_canvas::ViewParams p = params;
    // The first paint already drew the shadow; repeating it for each copy would darken it and lay
    // it over the neighbours.
    p.shadow = false;
    // Copies are counted in whole documents, so copy (-1, 0) of an 800 x 600 document is offset by
    // (-800, 0).
    p.pattern_offset = {float(copies[i][0]) * float(params.doc_size[0]),
                        float(copies[i][1]) * float(params.doc_size[1])};
    // Each copy needs a key of its own: the index is mixed in from 1 up, and bit 32 keeps the
    // result apart from any key that fits in 32 bits.
    p.view_key = ui::Id{std::uint32_t(params.view_key)}.with(std::uint64_t(i) + 1).value | (std::uint64_t{1} << 32);
    canvas.paint(ui, clip, p);
  }
  painter.PopClipRect();
}

Rect visible_doc_rect(const ViewXform& x) {
  const ui::Rect& s = x.screen;
  const std::array<float, 2> corners[4] = {{s.min.x, s.min.y}, {s.max.x, s.min.y}, {s.max.x, s.max.y}, {s.min.x, s.max.y}};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& c : corners) {
    const Point p = x.to_doc(c);
    x0 = std::fmin(x0, p.x);
    y0 = std::fmin(y0, p.y);
    x1 = std::fmax(x1, p.x);
    y1 = std::fmax(y1, p.y);
  }
  // The bound of 1e9 keeps the conversion to 32 bits in range even after the margin of 2 pixels; a
  // non-finite edge becomes 0.
  auto clampd = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0; };
  return Rect{std::int32_t(clampd(std::floor(x0))) - 2, std::int32_t(clampd(std::floor(y0))) - 2,
              std::int32_t(clampd(std::ceil(x1))) + 2, std::int32_t(clampd(std::ceil(y1))) + 2};
}

std::optional<std::uint64_t> checker(BrevantoApp& app, ui::Context& ctx) {
  CanvasState& cs = app.canvas;
  const std::array<std::uint8_t, 6> c = checker_colors(app);
  // The texture is looked up as well as the colours, since an id kept here may no longer exist in
  // the texture store.
  if (cs.checker && cs.checker_colors == c && ctx.textures().info(*cs.checker)) return cs.checker;
  if (cs.checker) (void)ctx.textures().free(*cs.checker);
  // Cleared before loading, so a failed load leaves no stale id and the next call tries again.
  cs.checker.reset();
  // Two by two pixels with equal colours on the diagonals; the repeating filter tiles them, and
  // nearest sampling keeps the squares' edges sharp.
  std::vector<std::uint8_t> px{c[0], c[1], c[2], 255, c[3], c[4], c[5], 255,
                               c[3], c[4], c[5], 255, c[0], c[1], c[2], 255};
  auto id = ctx.textures().load("checker", 2, 2, std::move(px), ui::TextureFilter::NearestRepeat);
  if (!id) return std::nullopt;
  cs.checker = *id;
  cs.checker_colors = c;
  return cs.checker;
}

// Splits the part of outer not covered by inner into at most four rectangles that do not overlap.
// For outer (0,0)-(10,10) and inner (2,3)-(6,20), the inner one is cut to (2,3)-(6,10), which
// leaves a top band, a left and a right piece, and an empty bottom band that is dropped. Without
// an overlap, outer comes back whole.
std::vector<Rect> ring(const Rect& outer, const Rect& inner) {
  const Rect i = Rect::intersect(outer, inner);
  if (i.is_empty()) {
    if (outer.is_empty()) return {};
    return {outer};
  }
  std::vector<Rect> out;
  for (const Rect& r : {Rect{outer.x0, outer.y0, outer.x1, i.y0}, Rect{outer.x0, i.y1, outer.x1, outer.y1},
                        Rect{outer.x0, i.y0, i.x0, i.y1}, Rect{i.x1, i.y0, outer.x1, i.y1}})
    if (!r.is_empty()) out.push_back(r);
  return out;
}

}  // namespace brevanto::interface::canvas

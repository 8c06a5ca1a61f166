/*
 * Draws shapes onto the toolkit's draw list and, when a recorder is set, also stores them as
 * values. Recording comes before the checks for non-finite coordinates and zero alpha, so a
 * recorded shape is not proof that something was drawn. Colours are recorded premultiplied, as
 * given, and pass through to_toolkit_color() just for drawing. Clip changes go straight to the
 * list and are not recorded.
 */
#include "ui/painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/paint.hpp"

namespace brevanto::ui {
namespace {

ImVec2 im(Vec2 v) {
  return ImVec2(v.x, v.y);
}

// The toolkit asserts on some non-finite input and draws nothing useful with it: shapes
// with a non-finite coordinate are dropped, radii and widths are bounded.
bool finite(Vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}
// NaN and both infinities become 0 rather than the limit, and negative values become 0 too, so an
// infinite radius gives square corners.
float bounded(float v, float hi) {
  return std::isfinite(v) ? std::clamp(v, 0.0f, hi) : 0.0f;
}

// A recorded shape of a kind and colour, its other fields set by `fill`.
template <class Fill>
Shape make(Shape::Kind kind, Color32 color, Fill&& fill) {
  Shape shape;
  shape.kind = kind;
  shape.color = color;
  fill(shape);
  return shape;
}

}  // namespace

void Painter::image_rounded(std::uint64_t texture, Rect r, Vec2 uv0, Vec2 uv1, Color32 tint,
                            float radius) {
  // Testing recorder_ here, although record() tests it again, avoids building a Shape when nobody
  // records.
  if (recorder_) record(make(Shape::Kind::Image, tint, [&](Shape& shape) {
    shape.rect = r;
    shape.radius = radius;
    shape.from = uv0;
    shape.to = uv1;
    shape.texture = texture;
  }));
  if (!finite(r.min) || !finite(r.max) || !finite(uv0) || !finite(uv1)) return;
  list_->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), im(r.min),
                         im(r.max), im(uv0), im(uv1), to_toolkit_color(tint), bounded(radius, 1e4f));
}

void Painter::image_quad(std::uint64_t texture, const std::array<Vec2, 4>& corners, Color32 tint) {
  // Starting from the first corner instead of an empty rectangle keeps the origin out of the box:
  // corners between (5, 5) and (9, 8) give exactly that range.
  Rect box{corners[0], corners[0]};
  for (const Vec2& c : corners) {
    box.min = {std::min(box.min.x, c.x), std::min(box.min.y, c.y)};
    box.max = {std::max(box.max.x, c.x), std::max(box.max.y, c.y)};
  }
  if (recorder_) record(make(Shape::Kind::Image, tint, [&](Shape& shape) {
    shape.rect = box;
    shape.from = {0.0f, 0.0f};
    shape.to = {1.0f, 1.0f};
    shape.texture = texture;
  }));
  for (const Vec2& c : corners)
    if (!finite(c)) return;
  // The texture coordinates run clockwise from the top-left, matching the order of `corners`.
  // Reordering one without the other would mirror or twist the picture.
  list_->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), im(corners[0]), im(corners[1]),
                      im(corners[2]), im(corners[3]), ImVec2(0.0f, 0.0f), ImVec2(1.0f, 0.0f), ImVec2(1.0f, 1.0f),
                      ImVec2(0.0f, 1.0f), to_toolkit_color(tint));
}

void Painter::rect_filled(Rect r, float radius, Color32 c) {
  if (recorder_) record(make(Shape::Kind::RectFill, c, [&](Shape& shape) {
    shape.rect = r;
    shape.radius = radius;
  }));
  if (!r.is_finite() || c.a == 0) return;
  list_->AddRectFilled(im(r.min), im(r.max), to_toolkit_color(c), bounded(radius, 1e4f));
}

void Painter::rect_stroke(Rect r, float radius, float width, Color32 c) {
  if (recorder_) record(make(Shape::Kind::RectStroke, c, [&](Shape& shape) {
    shape.rect = r;
    shape.radius = radius;
    shape.width = width;
  }));
  if (!r.is_finite() || c.a == 0) return;
  // The toolkit centres a stroke on its path, so the rectangle is inset by half the width to keep
  // the outline inside r. With a width of 2, edges at 0 and 10 are passed as 1 and 9.
  const float w = bounded(width, 1e4f), h = w * 0.5f;
  list_->AddRect(ImVec2(r.min.x + h, r.min.y + h), ImVec2(r.max.x - h, r.max.y - h),
                 to_toolkit_color(c), bounded(radius, 1e4f), 0, w);
}

void Painter::circle_filled(Vec2 center, float radius, Color32 c) {
  if (recorder_) record(make(Shape::Kind::CircleFill, c, [&](Shape& shape) {
    shape.center = center;
    shape.radius = radius;
  }));
  if (!finite(center) || c.a == 0) return;
  list_->AddCircleFilled(im(center), bounded(radius, 1e4f), to_toolkit_color(c));
}

void Painter::circle_stroke(Vec2 center, float radius, float width, Color32 c) {
  if (recorder_) record(make(Shape::Kind::CircleStroke, c, [&](Shape& shape) {
    shape.center = center;
    shape.radius = radius;
    shape.width = width;
  }));
  if (!finite(center) || c.a == 0) return;
  // The toolkit draws no ring under half a point of radius; such a ring (the dots of a
  // small icon) covers the disc out to its stroke's outer edge.
  if (radius < 0.5f && width > 0.0f) {
    // A radius of 0.4 with a width of 1 becomes a disc of radius 0.9.
    list_->AddCircleFilled(im(center), bounded(radius + width * 0.5f, 1e4f), to_toolkit_color(c), 0);
    return;
  }
  list_->AddCircle(im(center), bounded(radius, 1e4f), to_toolkit_color(c), 0,
                   bounded(width, 1e4f));
}

void Painter::line(Vec2 from, Vec2 to, float width, Color32 c) {
  if (recorder_) record(make(Shape::Kind::Line, c, [&](Shape& shape) {
    shape.from = from;
    shape.to = to;
    shape.width = width;
  }));
  if (!finite(from) || !finite(to) || c.a == 0) return;
  list_->AddLine(im(from), im(to), to_toolkit_color(c), bounded(width, 1e4f));
}

void Painter::polyline(std::span<const Vec2> points, float width, Color32 c, bool closed) {
  if (points.size() < 2) return;
  if (recorder_) {
    // Closing adds a piece only from three points on: three points give 3 pieces closed and 2
    // open. With two points the closing piece would retrace the first, so one is recorded.
    const std::size_t pieces = closed && points.size() > 2 ? points.size() : points.size() - 1;
    for (std::size_t i = 0; i < pieces; ++i)
      record(make(Shape::Kind::Line, c, [&](Shape& shape) {
        shape.from = points[i];
        // The modulo matters for the closing piece alone: with four points, piece 3 runs from
        // points[3] back to points[0].
        shape.to = points[(i + 1) % points.size()];
        shape.width = width;
      }));
  }
  if (c.a == 0 || points.size() > max_points_per_call) return;
  // One non-finite point drops the whole line, not just the pieces that touch it.
  for (const Vec2& v : points)
    if (!finite(v)) return;
  std::vector<ImVec2> run;
  run.reserve(points.size());
  for (const Vec2& v : points) run.push_back(im(v));
  list_->AddPolyline(run.data(), static_cast<int>(run.size()), to_toolkit_color(c),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, bounded(width, 1e4f));
}

void Painter::triangle(Vec2 a, Vec2 b, Vec2 c, Color32 color) {
  if (recorder_) record(make(Shape::Kind::Triangle, color, [&](Shape& shape) {
    shape.from = a;
    shape.to = b;
    shape.center = c;
  }));
  if (!finite(a) || !finite(b) || !finite(c) || color.a == 0) return;
  list_->AddTriangleFilled(im(a), im(b), im(c), to_toolkit_color(color));
}

void Painter::mesh(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices, Color32 color) {
  // Leftover indices that form no full triangle are ignored: 8 indices draw 6. They must still be
  // in range, since the check below covers the whole span.
  const std::size_t n = indices.size() / 3 * 3;
  // This has to come before recording, which reads the vertices through these indices.
  for (const std::uint16_t i : indices)
    if (i >= vertices.size()) return;
  if (recorder_)
    for (std::size_t i = 0; i < n; i += 3)
      record(make(Shape::Kind::Triangle, color, [&](Shape& shape) {
        shape.from = vertices[indices[i]];
        shape.to = vertices[indices[i + 1]];
        shape.center = vertices[indices[i + 2]];
      }));
  for (const Vec2& v : vertices)
    if (!finite(v)) return;
  // The vertices go out in a single reservation with 16-bit indices, so their number must stay
  // below 65,536.
  if (color.a == 0 || n == 0 || vertices.size() > 60000) return;
  const ImU32 c = to_toolkit_color(color);
  // The draw list samples the font texture for plain shapes too. Its white pixel leaves the vertex
  // colour unchanged.
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  list_->PrimReserve(int(n), int(vertices.size()));  // may start a new vertex offset first
  // Taken before the vertices are written, because PrimWriteVtx advances the current index with
  // each one.
  const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
  for (const Vec2& v : vertices) list_->PrimWriteVtx(im(v), uv, c);
  for (std::size_t i = 0; i < n; ++i) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + indices[i]));
}

void Painter::quad(Rect r, const std::array<Color32, 4>& corners) {
  // The shape's own colour stays at its default, as the four corner colours carry everything.
  if (recorder_) record(make(Shape::Kind::Quad, Color32{}, [&](Shape& shape) {
    shape.rect = r;
    shape.corners = corners;
  }));
  // There is no early exit for zero alpha here, since each corner has its own and a fade to
  // transparent is a normal use.
  if (!r.is_finite()) return;
  list_->AddRectFilledMultiColor(im(r.min), im(r.max), to_toolkit_color(corners[0]),
                                 to_toolkit_color(corners[1]), to_toolkit_color(corners[2]),
                                 to_toolkit_color(corners[3]));
}

Vec2 Painter::text_size(std::string_view s, float size) {
  ImFont* font = ImGui::GetFont();
  // Written as !(size > 0) so that NaN is refused along with zero and negative sizes.
  if (!font || !(size > 0.0f) || !std::isfinite(size)) return {};
  // The text is neither limited in width nor wrapped, so only its own line breaks start new lines.
  // Passing the end pointer means the view needs no terminating zero.
  const ImVec2 v = font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
  return {v.x, v.y};
}

Rect Painter::text(Vec2 pos, std::string_view s, float size, Color32 c) {
  // Measured before the drawing checks, so callers can lay out around text that is fully
  // transparent and not drawn.
  const Rect box = Rect::from_min_size(pos, text_size(s, size));
  if (recorder_) record(make(Shape::Kind::Text, c, [&](Shape& shape) {
    shape.rect = box;
    shape.size = size;
    // The recorder keeps its own copy because the view may end before the recorded shapes are
    // read.
    shape.text = std::string(s);
  }));
  if (!finite(pos) || c.a == 0 || !(size > 0.0f) || !std::isfinite(size)) return box;
  list_->AddText(ImGui::GetFont(), size, im(pos), to_toolkit_color(c), s.data(),
                 s.data() + s.size());
  return box;
}

void Painter::push_clip(Rect r) {
  // The last argument intersects r with the clip already in force, so a nested clip can narrow the
  // visible area but never widen it. Each push needs a matching pop_clip() on the same list.
  list_->PushClipRect(im(r.min), im(r.max), true);
}

void Painter::pop_clip() {
  list_->PopClipRect();
}

Rect Painter::clip() const {
  // Reads the top of the list's clip stack, which is the intersection left by nested push_clip()
  // calls and not necessarily the rectangle last passed in.
  const ImVec2 a = list_->GetClipRectMin(), b = list_->GetClipRectMax();
  return {{a.x, a.y}, {b.x, b.y}};
}

}  // namespace brevanto::ui

// The painter: the shapes our widgets draw, in logical points with premultiplied colours,
// onto the current area's draw list. Every shape can also be recorded (Context::
// set_paint_recorder), so tests check drawn geometry and colours as values instead of
// reading vertices.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"

struct ImDrawList;
struct ImFont;

namespace brevanto::ui {

struct Shape {
  enum class Kind : std::uint8_t {
    RectFill,      // rect, radius, color
    RectStroke,    // rect, radius, width (drawn inside the rectangle's edge), color
    CircleFill,    // center, radius, color
    CircleStroke,  // center, radius, width (centred on the radius), color
    Line,          // from, to, width, color
    Quad,          // rect, corners (top-left, top-right, bottom-right, bottom-left)
    Text,          // rect (the laid-out text's box), text, size, color
    Triangle,      // from, to, center (the three corners), color
    Image,         // rect, radius, from (uv at the top-left), to (uv at the bottom-right), color (tint), texture
  };
  Kind kind = Kind::RectFill;
  Rect rect;
  Vec2 center, from, to;
  float radius = 0.0f;
  float width = 0.0f;
  float size = 0.0f;
  Color32 color;
  std::array<Color32, 4> corners{};
  std::string text;
  std::uint64_t texture = 0;
};

class PaintRecorder {
 public:
  std::vector<Shape> shapes;
  void clear() { shapes.clear(); }
};

class Context;

class Painter {
 public:
  // `ctx` is the context the list belongs to, through which drawings that need textures
  // of their own (the icon set's) make them; null for a list drawn without one, which
  // then shows no such drawing.
  Painter(ImDrawList* list, PaintRecorder* recorder, Context* ctx)
      : list_(list), recorder_(recorder), ctx_(ctx) {}

  Context* context() const { return ctx_; }

  void rect_filled(Rect r, float radius, Color32 c);
  // A rectangle's outline `width` points wide inside its edge.
  void rect_stroke(Rect r, float radius, float width, Color32 c);
  void circle_filled(Vec2 center, float radius, Color32 c);
  void circle_stroke(Vec2 center, float radius, float width, Color32 c);
  void line(Vec2 from, Vec2 to, float width, Color32 c);
  void triangle(Vec2 a, Vec2 b, Vec2 c, Color32 color);
  // A line through `points`, closed back to the first point when `closed`, its pieces
  // joined at the corners; recorded as one Line per piece. Nothing is drawn with fewer
  // than two points or a point that is not finite.
  void polyline(std::span<const Vec2> points, float width, Color32 c, bool closed);
  // Triangles over shared vertices in one colour, drawn as one mesh without edge smoothing
  // (so that neighbours meet without seams); recorded as one Triangle per index triple.
  // Nothing is drawn when a vertex is not finite or an index is out of range.
  void mesh(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices, Color32 color);
  // An axis-aligned quadrilateral with a colour per corner (top-left, top-right,
  // bottom-right, bottom-left), blended linearly between them.
  void quad(Rect r, const std::array<Color32, 4>& corners);
  // A texture over a rectangle with rounded corners, its coordinates running from `uv0` at
  // the top-left to `uv1` at the bottom-right, tinted by `tint`.
  void image_rounded(std::uint64_t texture, Rect r, Vec2 uv0, Vec2 uv1, Color32 tint, float radius);
  // A texture over the quadrilateral of four corners (the texture's top-left, top-right,
  // bottom-right and bottom-left), tinted by `tint`; recorded as an Image over the corners'
  // bounding box with coordinates (0, 0) to (1, 1).
  void image_quad(std::uint64_t texture, const std::array<Vec2, 4>& corners, Color32 tint);
  // Text with its top-left corner at `pos`, at `size` points; returns its box.
  Rect text(Vec2 pos, std::string_view s, float size, Color32 c);
  // The size of a text at `size` points in the interface font.
  static Vec2 text_size(std::string_view s, float size);

  void push_clip(Rect r);
  void pop_clip();
  Rect clip() const;

 private:
  void record(Shape s) {
    if (recorder_) recorder_->shapes.push_back(std::move(s));
  }
  ImDrawList* list_;
  PaintRecorder* recorder_;
  Context* ctx_;
};

}  // namespace brevanto::ui

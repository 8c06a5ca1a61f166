// The renderer's plan of a frame: the toolkit's draw lists flattened into one vertex and
// one index array and a list of steps, each either an indexed draw (texture, scissor in
// physical pixels, base vertex, first index, count) or a paint callback. The plan needs no
// GPU, so its arithmetic (vertex offsets beyond 16 bits, scissors at any pixel density,
// callback order) is tested on its own; a renderer only carries it out.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/paint.hpp"

struct ImDrawData;

namespace brevanto::ui {

// A scissor box in physical pixels, origin at the top-left corner of the target.
struct PixelRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pixels two boxes share; the empty box {} when they share none.
inline PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const std::int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const std::int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

struct DrawStep {
  std::uint64_t texture = 0;
  PixelRect scissor;
  std::uint32_t base_vertex = 0;  // into DrawPlan::vertices
  std::uint32_t first_index = 0;  // into DrawPlan::indices
  std::uint32_t count = 0;
  std::uint32_t command = 0;  // the draw command's number in the frame, over every list in order
};

struct CallbackStep {
  const PaintCallbackEntry* entry = nullptr;
  PaintInfo info;
  PixelRect scissor;
  std::uint32_t command = 0;  // as DrawStep::command
};

// One vertex as the shaders read it: position in points, texture coordinate, straight
// 8-bit RGBA colour (the vertex shader premultiplies it).
struct PlanVertex {
  float x, y, u, v;
  std::uint32_t rgba;
};
static_assert(sizeof(PlanVertex) == 20);

struct DrawPlan {
  std::vector<PlanVertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<std::variant<DrawStep, CallbackStep>> steps;
  Vec2 size_points;
  std::uint32_t width_px = 0, height_px = 0;
  float pixels_per_point = 1.0f;
};

// Plans the draw data for a target of the given size in physical pixels. Commands whose
// scissor is empty after clipping to the target are left out.
DrawPlan plan_draw_data(const ImDrawData& dd, std::uint32_t width_px, std::uint32_t height_px);

// Leaves out of each drawn step the device pixels that a later opaque rectangle covers
// wholly (a window's or panel's background: two triangles of one colour at full alpha on the
// font atlas's white texel; or an image: two triangles at full alpha on a texture whose
// every texel is opaque, whatever texels they show), splitting the step's scissor into the
// strips around them. What is shown stays the same; a software renderer no longer shades
// the hidden layers. `solid_texture` is the atlas's id, `white_uv` its white texel,
// `opaque_textures` the ids of the opaque textures in ascending order. With `within`, only
// the pixels inside it will be drawn: steps whose scissor misses it are left as they are
// and rectangles outside it are not looked for. Gives the pixels the opaque rectangles
// cover (nothing drawn before them shows there).
std::vector<PixelRect> hide_covered(DrawPlan& plan, std::uint64_t solid_texture, Vec2 white_uv,
                                    std::span<const std::uint64_t> opaque_textures = {},
                                    std::optional<PixelRect> within = std::nullopt);

// The interface's shader module (GLSL 4.50 core in the device's module form, entry points
// "vs_ui", "fs_ui" and "fs_ui_solid"). The vertex stage maps points to clip space (the
// uniform block at group 0 holds the screen size in points) and premultiplies the straight
// vertex colour; the fragment stage multiplies it with the premultiplied texture at group 1
// ("fs_ui_solid": the colour alone, for triangles on the atlas's white texel). Blending is
// premultiplied over: source ONE, destination ONE_MINUS_SRC_ALPHA.
extern const char* const ui_shader_source;

}  // namespace brevanto::ui

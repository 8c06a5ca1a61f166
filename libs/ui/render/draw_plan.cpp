/*
 * Turns ImGui's draw lists into a DrawPlan and then trims pixels from it that later opaque
 * rectangles hide. plan_draw_data comes first: it joins the lists' vertices and indices and emits
 * one step for each command it keeps. hide_covered then reads those arrays to find covering
 * rectangles and replaces only the steps, so the vertices and indices stay as planned. Both rely
 * on an empty rectangle having width 0.
 */
#include "ui/render/draw_plan.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace brevanto::ui {

// The y axis is flipped because points grow downwards and clip space grows upwards: on an 800 x
// 600 screen, (400, 150) gives n = (0, -0.5) and lands at (0, 0.5).
const char* const ui_shader_source = R"(
layout(std140, binding = BINDING(0, 0)) uniform Screen { vec4 size; } screen;
#ifdef BREVANTO_VERTEX
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
void vs_ui() {
  vec2 n = a_pos / screen.size.xy * 2.0 - 1.0;
  gl_Position = vec4(n.x, -n.y, 0.0, 1.0);
  v_uv = a_uv;
  v_color = vec4(a_color.rgb * a_color.a, a_color.a);
}
#endif
#ifdef BREVANTO_FRAGMENT
layout(binding = BINDING(1, 0)) uniform sampler2D u_texture;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 o_color;
void fs_ui() { o_color = v_color * texture(u_texture, v_uv); }
// Triangles on the atlas's white texel: the texel is (1, 1, 1, 1), so the colour alone is
// what fs_ui gives them, without a filtered texture read for every pixel.
void fs_ui_solid() { o_color = v_color; }
#endif
)";

namespace {

// Rounds outwards, so a pixel the clip only touches stays drawable: x from 10.3 to 20.2 at scale
// 1.5 is 15.45 to 30.3, which becomes pixels 15 to 31.
PixelRect scissor_of(const ImVec4& clip, const ImVec2& origin, const ImVec2& scale, std::uint32_t w,
                     std::uint32_t h) {
  const float x0 = std::max(0.0f, std::floor((clip.x - origin.x) * scale.x));
  const float y0 = std::max(0.0f, std::floor((clip.y - origin.y) * scale.y));
  const float x1 = std::min(static_cast<float>(w), std::ceil((clip.z - origin.x) * scale.x));
  const float y1 = std::min(static_cast<float>(h), std::ceil((clip.w - origin.y) * scale.y));
  // A clip beyond the target ends up with its far edge at or before its near one. The result then
  // has w == 0, which callers test alone.
  if (!(x1 > x0 && y1 > y0)) return {};
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
          static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
}

}  // namespace

DrawPlan plan_draw_data(const ImDrawData& dd, std::uint32_t width_px, std::uint32_t height_px) {
  DrawPlan plan;
  plan.width_px = width_px;
  plan.height_px = height_px;
  plan.size_points = {dd.DisplaySize.x, dd.DisplaySize.y};
  // Pixels per point on each axis, 2 for 1280 pixels over 640 points. A display without area falls
  // back to 1 instead of dividing by zero.
  const ImVec2 scale = dd.DisplaySize.x > 0 && dd.DisplaySize.y > 0
                           ? ImVec2(width_px / dd.DisplaySize.x, height_px / dd.DisplaySize.y)
                           : ImVec2(1, 1);
  plan.pixels_per_point = scale.x;
  // A negative total would turn into a huge size in the cast.
  plan.vertices.reserve(static_cast<std::size_t>(std::max(0, dd.TotalVtxCount)));
  plan.indices.reserve(static_cast<std::size_t>(std::max(0, dd.TotalIdxCount)));
  std::uint32_t command = 0;
  for (int l = 0; l < dd.CmdListsCount; ++l) {
    const ImDrawList* dl = dd.CmdLists[l];
    // Taken before this list is appended, so they are the positions of its first vertex and index.
    // The 16-bit indices are copied unchanged and base_vertex carries the offset: after a list of
    // 100 vertices, index 3 with VtxOffset 0 means vertex 103.
    const auto vtx_base = static_cast<std::uint32_t>(plan.vertices.size());
    const auto idx_base = static_cast<std::uint32_t>(plan.indices.size());
    for (const ImDrawVert& v : dl->VtxBuffer)
      plan.vertices.push_back(
          {v.pos.x - dd.DisplayPos.x, v.pos.y - dd.DisplayPos.y, v.uv.x, v.uv.y, v.col});
    plan.indices.insert(plan.indices.end(), dl->IdxBuffer.begin(), dl->IdxBuffer.end());
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      // Counted before any command is skipped, so numbers follow ImGui's order and may have gaps
      // among the steps.
      const std::uint32_t number = command++;
      const PixelRect sc = scissor_of(cmd.ClipRect, dd.DisplayPos, scale, width_px, height_px);
      // Handled ahead of the empty-scissor test below, so a paint callback gets a step even when
      // its scissor is empty. The step borrows the entry, which must outlive the plan.
      if (cmd.UserCallback == &paint_callback_marker) {
        const auto* e = static_cast<const PaintCallbackEntry*>(cmd.UserCallbackData);
        CallbackStep s;
        s.entry = e;
        s.scissor = sc;
        s.info.rect = e->rect;
        s.info.clip = {{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}};
        s.info.screen_size_px = {static_cast<float>(width_px), static_cast<float>(height_px)};
        s.info.pixels_per_point = scale.x;
        s.command = number;
        plan.steps.emplace_back(s);
        continue;
      }
      // Callbacks other than the paint marker are dropped here without being called.
      if (cmd.UserCallback || cmd.ElemCount == 0 || sc.w == 0) continue;
      DrawStep s;
      s.texture = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      s.scissor = sc;
      s.base_vertex = vtx_base + cmd.VtxOffset;
      s.first_index = idx_base + cmd.IdxOffset;
      s.count = cmd.ElemCount;
      s.command = number;
      plan.steps.emplace_back(s);
    }
  }
  return plan;
}

namespace {

// The device pixels an opaque rectangle drawn by triangles i..i+5 of the step covers wholly,
// or an empty rectangle when those triangles are not such a rectangle. The rectangle is on
// the white texel, or anywhere on an opaque texture when `any_texel` is set.
PixelRect covered_pixels(const DrawPlan& plan, const DrawStep& s, std::uint32_t i, Vec2 white_uv, bool any_texel,
                         double sx, double sy) {
  std::array<const PlanVertex*, 6> v{};
  for (std::uint32_t k = 0; k < 6; ++k) {
    v[k] = &plan.vertices[s.base_vertex + plan.indices[s.first_index + i + k]];
    // The top byte of the colour is alpha. The corners may differ in colour, as only their opacity
    // matters.
    if ((!any_texel && (v[k]->u != white_uv.x || v[k]->v != white_uv.y)) || (v[k]->rgba >> 24) != 0xffu) return {};
  }
  // The bounds come from the first triangle alone; the corner test below holds the second one to
  // the same rectangle.
  const float x0 = std::min({v[0]->x, v[1]->x, v[2]->x}), x1 = std::max({v[0]->x, v[1]->x, v[2]->x});
  const float y0 = std::min({v[0]->y, v[1]->y, v[2]->y}), y1 = std::max({v[0]->y, v[1]->y, v[2]->y});
  if (!(x1 > x0 && y1 > y0)) return {};
  // Each triangle is three corners of the rectangle; the two leave out opposite corners.
  std::array<int, 2> missing{};
  for (int t = 0; t < 2; ++t) {
    int seen = 0;
    for (int k = 0; k < 3; ++k) {
      const PlanVertex& p = *v[t * 3 + k];
      const bool left = p.x == x0, top = p.y == y0;
      if (!(left || p.x == x1) || !(top || p.y == y1)) return {};
      // Corners are numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right. A triangle on
      // 0, 1 and 3 sets bits 1011, so corner 2 is missing.
      seen |= 1 << ((left ? 0 : 1) + (top ? 0 : 2));
    }
    if (std::popcount(unsigned(seen)) != 3) return {};
    missing[t] = std::countr_zero(unsigned(~seen & 15));
  }
  // Opposite corners, 0 and 3 or 1 and 2, are the pairs whose XOR is 3. Any other pair means the
  // triangles do not fill the rectangle together.
  if ((missing[0] ^ missing[1]) != 3) return {};
  // Pixels whose centres lie well inside (a twentieth of a pixel) the rectangle and the scissor.
  const double fx0 = std::ceil(x0 * sx - 0.45), fx1 = std::floor(x1 * sx - 0.55) + 1;
  // A top edge at 10.4 keeps row 10, whose centre is 10.5, while one at 10.5 starts at row 11. The
  // end is exclusive: a bottom edge at 20 gives 20.
  const double fy0 = std::ceil(y0 * sy - 0.45), fy1 = std::floor(y1 * sy - 0.55) + 1;
  const double ax = std::max<double>(fx0, s.scissor.x), bx = std::min<double>(fx1, s.scissor.x + s.scissor.w);
  const double ay = std::max<double>(fy0, s.scissor.y), by = std::min<double>(fy1, s.scissor.y + s.scissor.h);
  if (!(bx > ax && by > ay)) return {};
  return {std::int32_t(ax), std::int32_t(ay), std::int32_t(bx - ax), std::int32_t(by - ay)};
}

// `r` without `hole`: itself, or the strips above, below, left and right of the overlap.
void subtract(const PixelRect& r, const PixelRect& hole, std::vector<PixelRect>& out) {
  const PixelRect o = intersect(r, hole);
  if (o.w == 0) {
    out.push_back(r);
    return;
  }
  // The strips never overlap, so blended content is not drawn twice. Taking (20, 30, 40, 50) from
  // (0, 0, 100, 100) leaves full-width strips of heights 30 and 20, and side strips of widths 20
  // and 40 at height 50. A hole over all of `r` adds nothing.
  const std::int32_t ax = o.x, bx = o.x + o.w, ay = o.y, by = o.y + o.h;
  if (ay > r.y) out.push_back({r.x, r.y, r.w, ay - r.y});
  if (r.y + r.h > by) out.push_back({r.x, by, r.w, r.y + r.h - by});
  if (ax > r.x) out.push_back({r.x, ay, ax - r.x, by - ay});
  if (r.x + r.w > bx) out.push_back({bx, ay, r.x + r.w - bx, by - ay});
}

}  // namespace

std::vector<PixelRect> hide_covered(DrawPlan& plan, std::uint64_t solid_texture, Vec2 white_uv,
                                    std::span<const std::uint64_t> opaque_textures,
                                    std::optional<PixelRect> within) {
  if (plan.size_points.x <= 0 || plan.size_points.y <= 0) return {};
  const auto drawn = [&](const PixelRect& r) { return !within || intersect(r, *within).w != 0; };
  const double sx = double(plan.width_px) / plan.size_points.x, sy = double(plan.height_px) / plan.size_points.y;
  // Rectangles large enough to pay for the extra draws, with the step that paints them.
  constexpr std::int64_t kLeastArea = 128 * 128;
  std::vector<std::pair<std::size_t, PixelRect>> covers;
  for (std::size_t k = 0; k < plan.steps.size(); ++k) {
    const auto* s = std::get_if<DrawStep>(&plan.steps[k]);
    if (s == nullptr || !drawn(s->scissor)) continue;
    const bool solid = s->texture == solid_texture;
    if (!solid && !std::binary_search(opaque_textures.begin(), opaque_textures.end(), s->texture)) continue;
    // Steps by one triangle, since a rectangle may start at any of them. After a find, the extra 3
    // below skips its second triangle too.
    for (std::uint32_t i = 0; i + 6 <= s->count; i += 3) {
      const PixelRect c = covered_pixels(plan, *s, i, white_uv, !solid, sx, sy);
      if (std::int64_t{c.w} * c.h < kLeastArea || !drawn(c)) continue;
      covers.emplace_back(k, c);
      i += 3;
    }
  }
  if (covers.empty()) return {};
  std::vector<std::variant<DrawStep, CallbackStep>> steps;
  steps.reserve(plan.steps.size() + 8);
  std::vector<PixelRect> pieces, next;
  for (std::size_t j = 0; j < plan.steps.size(); ++j) {
    const auto* s = std::get_if<DrawStep>(&plan.steps[j]);
    if (s == nullptr || !drawn(s->scissor)) {
      steps.push_back(plan.steps[j]);
      continue;
    }
    // If the covers remove every piece, the step vanishes from the plan.
    pieces.assign(1, s->scissor);
    for (const auto& [k, c] : covers) {
      // Only later steps hide this one, so a step never cuts out its own rectangle. Past 12 pieces
      // further covers are ignored, which costs some hidden shading but leaves the picture
      // unchanged.
      if (k <= j || pieces.size() > 12) continue;
      next.clear();
      for (const PixelRect& p : pieces) subtract(p, c, next);
      pieces.swap(next);
    }
    for (const PixelRect& p : pieces) {
      // Each piece repeats the whole index range and command number; only the scissor differs.
      DrawStep d = *s;
      d.scissor = p;
      steps.emplace_back(d);
    }
  }
  // Replaced only now, because the covers hold positions in the old step list.
  plan.steps = std::move(steps);
  std::vector<PixelRect> out;
  out.reserve(covers.size());
  for (const auto& [k, c] : covers) out.push_back(c);
  return out;
}

}  // namespace brevanto::ui

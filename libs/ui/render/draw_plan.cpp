#include "ui/render/draw_plan.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace brevanto::ui {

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
#endif
)";

namespace {

PixelRect scissor_of(const ImVec4& clip, const ImVec2& origin, const ImVec2& scale, std::uint32_t w,
                     std::uint32_t h) {
  const float x0 = std::max(0.0f, std::floor((clip.x - origin.x) * scale.x));
  const float y0 = std::max(0.0f, std::floor((clip.y - origin.y) * scale.y));
  const float x1 = std::min(static_cast<float>(w), std::ceil((clip.z - origin.x) * scale.x));
  const float y1 = std::min(static_cast<float>(h), std::ceil((clip.w - origin.y) * scale.y));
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
  const ImVec2 scale = dd.DisplaySize.x > 0 && dd.DisplaySize.y > 0
                           ? ImVec2(width_px / dd.DisplaySize.x, height_px / dd.DisplaySize.y)
                           : ImVec2(1, 1);
  plan.pixels_per_point = scale.x;
  plan.vertices.reserve(static_cast<std::size_t>(std::max(0, dd.TotalVtxCount)));
  plan.indices.reserve(static_cast<std::size_t>(std::max(0, dd.TotalIdxCount)));
  for (int l = 0; l < dd.CmdListsCount; ++l) {
    const ImDrawList* dl = dd.CmdLists[l];
    const auto vtx_base = static_cast<std::uint32_t>(plan.vertices.size());
    const auto idx_base = static_cast<std::uint32_t>(plan.indices.size());
    for (const ImDrawVert& v : dl->VtxBuffer)
      plan.vertices.push_back(
          {v.pos.x - dd.DisplayPos.x, v.pos.y - dd.DisplayPos.y, v.uv.x, v.uv.y, v.col});
    plan.indices.insert(plan.indices.end(), dl->IdxBuffer.begin(), dl->IdxBuffer.end());
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      const PixelRect sc = scissor_of(cmd.ClipRect, dd.DisplayPos, scale, width_px, height_px);
      if (cmd.UserCallback == &paint_callback_marker) {
        const auto* e = static_cast<const PaintCallbackEntry*>(cmd.UserCallbackData);
        CallbackStep s;
        s.entry = e;
        s.scissor = sc;
        s.info.rect = e->rect;
        s.info.clip = {{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}};
        s.info.screen_size_px = {static_cast<float>(width_px), static_cast<float>(height_px)};
        s.info.pixels_per_point = scale.x;
        plan.steps.emplace_back(s);
        continue;
      }
      if (cmd.UserCallback || cmd.ElemCount == 0 || sc.w == 0) continue;
      DrawStep s;
      s.texture = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      s.scissor = sc;
      s.base_vertex = vtx_base + cmd.VtxOffset;
      s.first_index = idx_base + cmd.IdxOffset;
      s.count = cmd.ElemCount;
      plan.steps.emplace_back(s);
    }
  }
  return plan;
}

}  // namespace brevanto::ui

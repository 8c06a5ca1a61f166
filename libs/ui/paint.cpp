/*
 * Converts premultiplied colours to the toolkit's straight alpha and feeds large meshes and long
 * polylines to a draw list in bounded pieces. add_mesh() checks the indices, gathers triangles
 * into a chunk with its own vertex numbering, and has flush_mesh_chunk() write each full chunk and
 * the remainder into the list.
 */
#include "ui/paint.hpp"

#include <imgui.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace brevanto::ui {

std::uint32_t to_toolkit_color(Color32 c) {
  // Dividing by alpha is impossible here, and a colour without alpha draws nothing.
  if (c.a == 0) return 0;
  auto un = [a = unsigned{c.a}](std::uint8_t v) {
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A channel
    // larger than its alpha is capped at 255.
    return std::min(255u, (unsigned{v} * 255u + a / 2) / a);
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

namespace {

void flush_mesh_chunk(ImDrawList* dl, const std::vector<MeshVertex>& vtx,
                      const std::vector<std::uint32_t>& idx) {
  if (idx.empty()) return;
  dl->PrimReserve(static_cast<int>(idx.size()), static_cast<int>(vtx.size()));
  // Read after PrimReserve, which may start a new vertex offset and set the current index back to
  // 0.
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (const MeshVertex& v : vtx) {
    dl->_VtxWritePtr->pos = ImVec2(v.pos.x, v.pos.y);
    dl->_VtxWritePtr->uv = ImVec2(v.uv.x, v.uv.y);
    dl->_VtxWritePtr->col = to_toolkit_color(v.color);
    ++dl->_VtxWritePtr;
  }
  for (std::uint32_t i : idx) *dl->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
  dl->_VtxCurrentIdx += static_cast<unsigned>(vtx.size());
}

}  // namespace

bool add_mesh(ImDrawList* dl, std::span<const MeshVertex> vertices,
              std::span<const std::uint32_t> indices) {
  if (indices.size() % 3 != 0) return false;
  // Every index is checked before the first write, so a refusal leaves the list untouched.
  for (std::uint32_t i : indices)
    if (i >= vertices.size()) return false;
  std::vector<MeshVertex> vtx;
  std::vector<std::uint32_t> idx;
  std::unordered_map<std::uint32_t, std::uint32_t> local;  // mesh index -> chunk index
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    // A triangle adds at most three vertices, so chunks are cut between triangles and never inside
    // one.
    if (vtx.size() + 3 > max_chunk_vertices) {
      flush_mesh_chunk(dl, vtx, idx);
      vtx.clear();
      idx.clear();
      local.clear();
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t g = indices[t + k];
      auto [it, fresh] = local.try_emplace(g, static_cast<std::uint32_t>(vtx.size()));
      if (fresh) vtx.push_back(vertices[g]);
      idx.push_back(it->second);
    }
  }
  flush_mesh_chunk(dl, vtx, idx);
  return true;
}

void add_polyline(ImDrawList* dl, std::span<const Vec2> points, Color32 color, float thickness,
                  bool closed) {
  if (points.size() < 2) return;
  const ImU32 col = to_toolkit_color(color);
  std::vector<ImVec2> run;
  // Each run starts on the last point of the one before: points 0 to 4095, then 4095 to 8190. The
  // loop ends when only that shared point is left.
  for (std::size_t start = 0; start + 1 < points.size(); start += max_points_per_call - 1) {
    const std::size_t end = std::min(points.size(), start + max_points_per_call);
    run.clear();
    for (std::size_t i = start; i < end; ++i) run.emplace_back(points[i].x, points[i].y);
    dl->AddPolyline(run.data(), static_cast<int>(run.size()), col, 0, thickness);
  }
  if (closed) {
    const ImVec2 last[2] = {{points.back().x, points.back().y}, {points[0].x, points[0].y}};
    dl->AddPolyline(last, 2, col, 0, thickness);
  }
}

void paint_callback_marker(const ImDrawList*, const ImDrawCmd*) {
  // Only a marker: the renderer calls the entry's callback itself.
}

}  // namespace brevanto::ui

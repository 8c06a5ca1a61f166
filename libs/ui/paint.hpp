// Drawing helpers over the toolkit's draw lists: colours, chunked meshes and polylines,
// and paint callbacks.
//
// The toolkit's draw lists have 16-bit indices. The context sets the renderer's
// vertex-offset capability, so a draw list may hold any number of vertices as long as
// no single primitive call needs more than 65,536; add_mesh and add_polyline cut large
// meshes and long polylines into calls below that size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ui/geometry.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace brevanto::gpu {
struct Gpu;
class CommandEncoder;
class RenderPassEncoder;
}  // namespace brevanto::gpu

namespace brevanto::ui {

// The toolkit's packed colour (straight alpha) of a premultiplied colour.
std::uint32_t to_toolkit_color(Color32 c);

struct MeshVertex {
  Vec2 pos;
  Vec2 uv;
  Color32 color;  // premultiplied
};

// The most vertices one chunk of add_mesh or one call of add_polyline produces.
inline constexpr std::uint32_t max_chunk_vertices = 32768;

// Adds indexed triangles (three indices each, into `vertices`) with the texture bound at
// the time of the call. Triangles keep their order; vertices shared by triangles of
// different chunks are repeated. Indices beyond the vertex list and a count that is no
// multiple of 3 are refused (false, nothing added).
bool add_mesh(ImDrawList* dl, std::span<const MeshVertex> vertices,
              std::span<const std::uint32_t> indices);

// Adds a polyline through `points` as anti-aliased line pieces of at most
// `max_points_per_call` points that share their end points, so the line has no gaps.
void add_polyline(ImDrawList* dl, std::span<const Vec2> points, Color32 color, float thickness,
                  bool closed);
inline constexpr std::size_t max_points_per_call = 4096;

// Information handed to a paint callback.
struct PaintInfo {
  Rect rect;            // the callback's rectangle, in points
  Rect clip;            // the clip in force, in points
  Vec2 screen_size_px;  // the target's size in physical pixels
  float pixels_per_point = 1.0f;
};

// Custom GPU drawing inside the interface: prepare runs once per frame before the
// interface's render pass begins (queue writes, offscreen passes recorded into the frame's
// encoder), paint runs inside the pass at the callback's place in the draw order, with the
// scissor set to its clip and the viewport to the whole target. The renderer sets its own
// pipeline and bindings again after each paint.
class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  virtual void prepare(gpu::Gpu&, gpu::CommandEncoder&, const PaintInfo&) {}
  virtual void paint(gpu::RenderPassEncoder& pass, const PaintInfo& info) = 0;
  // A key of everything the callback's picture depends on besides its rectangle and clip:
  // two callbacks with the same key at the same place paint the same pixels, so the redraw
  // gate can compare frames that hold them (ui/render/redraw.hpp). None (the default)
  // means the picture may differ every time, and a frame holding it is always drawn whole.
  virtual std::optional<std::uint64_t> content_key() const { return std::nullopt; }
};

// The draw-list callback through which paint callbacks are recorded; a renderer
// recognises commands whose callback is this function and whose data is a
// PaintCallbackEntry.
void paint_callback_marker(const ImDrawList* dl, const ImDrawCmd* cmd);
struct PaintCallbackEntry {
  Rect rect;
  std::shared_ptr<PaintCallback> callback;
};

}  // namespace brevanto::ui

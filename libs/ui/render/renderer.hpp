// Draws the interface's draw lists with the GPU device: one pipeline with premultiplied
// blending over the frame's target, textures from the texture manager's deltas, the
// vertex offsets of large draw lists through base vertices, and paint callbacks in their
// place in the draw order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "gpu/device/device.hpp"
#include "ui/geometry.hpp"
#include "ui/output.hpp"
#include "ui/render/draw_plan.hpp"

struct ImDrawData;

namespace brevanto::ui {

class Renderer {
 public:
  // Builds the pipeline for targets of the given format; errors go to the device's error
  // scopes like every other call.
  Renderer(gpu::Gpu& gpu, gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8Unorm);

  // Creates, replaces and frees textures as the output says; call before render().
  void update_textures(const TexturesDelta& delta);
  // Draws the frame into `target` (a render attachment of the renderer's format),
  // clearing it to `clear` first when one is given, and submits the work.
  void render(const ImDrawData& dd, const gpu::Texture& target, std::optional<Color32> clear);
  // Draws only the frame's pixels inside `only` (disjoint rectangles in device pixels) over
  // what `target` holds: each rectangle is cleared to `clear` (unless an opaque rectangle
  // of the frame covers it wholly) and the whole frame is drawn again within it, paint
  // callbacks with their clip narrowed to it. The rest of the target
  // keeps its pixels, so it must hold the picture of an earlier frame that differs from this
  // one only inside the rectangles (ui/render/redraw.hpp). With no rectangles, or a clear
  // colour that is not opaque (a cleared rectangle would not be the frame's backdrop), the
  // frame is drawn whole.
  //
  // With `unchanged`, the redraw gate's count of the frame's first draw commands that are
  // those of the frame this renderer drew last into `target` (Redraw::unchanged), the
  // renderer keeps the picture of a frame's first commands in a backdrop texture of the
  // target's size: it is drawn (those commands whole, over `clear`) when two partial
  // redraws in a row leave the same number of first commands unchanged, and while later
  // frames leave at least those commands unchanged each rectangle is copied from it and
  // only the later steps are drawn within it (within the box around the rectangles, once,
  // when that box is a quarter of the target at most). The pixels are those of drawing
  // every step in the rectangle. Anything else (fewer unchanged commands, a whole frame, another
  // target, size or clear colour) forgets the backdrop.
  void render(const ImDrawData& dd, const gpu::Texture& target, Color32 clear, std::span<const PixelRect> only,
              std::size_t unchanged = 0);

  std::size_t texture_count() const { return textures_.size(); }
  // Draw calls of the last frame (paint callbacks not counted), and the indices they drew
  // (the clears of a partial redraw among them).
  std::size_t last_draw_calls() const { return last_draw_calls_; }
  std::size_t last_indices() const { return last_indices_; }
  // Whether the last frame's rectangles were copied from the backdrop, and how many times
  // a backdrop was drawn.
  bool last_over_backdrop() const { return last_over_backdrop_; }
  std::size_t backdrop_draws() const { return backdrop_draws_; }

 private:
  struct Tex {
    gpu::Texture texture;
    gpu::BindGroup group;
    bool opaque = false;  // every texel has full alpha
  };
  void draw(const ImDrawData& dd, const gpu::Texture& target, std::optional<Color32> clear,
            std::span<const PixelRect> only, std::size_t unchanged);
  void ensure_capacity(gpu::Buffer& buffer, std::uint64_t bytes, std::uint32_t usage,
                       const char* label);

  gpu::Gpu* gpu_;
  gpu::BindGroupLayout screen_layout_, texture_layout_;
  gpu::RenderPipeline pipeline_;
  // The atlas's solid triangles: blended, and (wholly opaque ones) written without blending.
  gpu::RenderPipeline solid_pipeline_, opaque_pipeline_;
  gpu::Sampler linear_, nearest_, repeat_;
  gpu::Buffer vertices_, indices_, screen_;
  gpu::BindGroup screen_group_;
  std::map<std::uint64_t, Tex> textures_;
  std::vector<std::uint64_t> opaque_;  // the ids of the opaque textures, ascending
  std::size_t last_draw_calls_ = 0;
  std::size_t last_indices_ = 0;
  // The picture of a frame's first `commands` draw commands, drawn into `target` last.
  struct Backdrop {
    gpu::Texture texture;
    gpu::Texture target;
    std::size_t commands = 0;
    Color32 clear;
    bool valid = false;
  };
  Backdrop backdrop_;
  std::size_t last_unchanged_ = 0;  // of the last partial redraw; none after a whole frame
  bool last_over_backdrop_ = false;
  std::size_t backdrop_draws_ = 0;
};

}  // namespace brevanto::ui

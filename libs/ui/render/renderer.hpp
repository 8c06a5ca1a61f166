// Draws the interface's draw lists with the GPU device: one pipeline with premultiplied
// blending over the frame's target, textures from the texture manager's deltas, the
// vertex offsets of large draw lists through base vertices, and paint callbacks in their
// place in the draw order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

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
  void render(const ImDrawData& dd, const gpu::Texture& target, Color32 clear, std::span<const PixelRect> only);

  std::size_t texture_count() const { return textures_.size(); }
  // Draw calls of the last frame (paint callbacks not counted), and the indices they drew
  // (the clears of a partial redraw among them).
  std::size_t last_draw_calls() const { return last_draw_calls_; }
  std::size_t last_indices() const { return last_indices_; }

 private:
  struct Tex {
    gpu::Texture texture;
    gpu::BindGroup group;
    bool opaque = false;  // every texel has full alpha
  };
  void draw(const ImDrawData& dd, const gpu::Texture& target, std::optional<Color32> clear,
            std::span<const PixelRect> only);
  void ensure_capacity(gpu::Buffer& buffer, std::uint64_t bytes, std::uint32_t usage,
                       const char* label);

  gpu::Gpu* gpu_;
  gpu::BindGroupLayout screen_layout_, texture_layout_;
  gpu::RenderPipeline pipeline_;
  gpu::Sampler linear_, nearest_, repeat_;
  gpu::Buffer vertices_, indices_, screen_;
  gpu::BindGroup screen_group_;
  std::map<std::uint64_t, Tex> textures_;
  std::size_t last_draw_calls_ = 0;
  std::size_t last_indices_ = 0;
};

}  // namespace brevanto::ui

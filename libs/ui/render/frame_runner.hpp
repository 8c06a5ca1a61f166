// Drawing a pass onto a frame surface (a window's or an offscreen one), and a headless host
// of the interface: an interface context drawn by the renderer into an offscreen surface on
// a surfaceless GPU context (no window system, no DISPLAY), fed with synthetic events,
// frame by frame, and read back as pixels. Tests and benchmarks use it as the window shell
// (ui/sdl/window_shell.hpp) is used, minus the window.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gpu/context/surface.hpp"
#include "ui/context.hpp"
#include "ui/render/renderer.hpp"

namespace brevanto::ui {

// Draws the context's last pass onto the surface's current texture: the output's texture
// changes, then the draw lists over `clear`. Each screenshot the pass asked for
// (viewport::Screenshot) is read back and appended to `next_events`, for the next frame's
// raw input. Does not present. With rectangles in `only` (the redraw gate's), just those
// are drawn over the surface's last picture (Renderer::render), `unchanged` the gate's count
// of the frame's first commands that the last drawn frame held unchanged.
void draw_output(Renderer& renderer, const Context& ctx, const FullOutput& out,
                 gpu::FrameSurface& surface, Color32 clear, std::vector<Event>& next_events,
                 std::span<const PixelRect> only = {}, std::size_t unchanged = 0);

// The pixels of a pass's cursor picture (Context::cursor_image), premultiplied RGBA rows
// top down, with the hot spot in pixels.
struct CursorPixels {
  std::uint32_t width = 0, height = 0;
  std::int32_t hot_x = 0, hot_y = 0;
  std::vector<std::uint8_t> rgba;
};
// A picture handed over as straight-alpha pixels (CursorImage::pixels), premultiplied as
// the window system takes it; empty without pixels.
CursorPixels premultiplied_cursor(const CursorImage& c);
// Renders the last pass's cursor picture at its size times its pixels per point (at
// least one pixel, at most 512 a side) over transparency; nothing when the pass drew none.
// Call after the output's texture changes reached the renderer.
std::optional<std::expected<CursorPixels, gpu::GpuError>> draw_cursor_image(Renderer& renderer, gpu::Gpu& gpu,
                                                                          const Context& ctx,
                                                                          const FullOutput& out);

struct FrameRunnerOptions {
  std::uint32_t width = 640;  // points
  std::uint32_t height = 480;
  float pixels_per_point = 1.0f;
  Color32 clear = Color32::opaque(0, 0, 0);
  // False: a frame's draw lists are drawn only when its picture is looked at (read_pixels,
  // target, renderer) before the next frame, or at once when the pass holds a paint
  // callback or asks for a screenshot; the texture changes reach the renderer every frame
  // either way. For tests that drive many frames to check what the passes decide and read
  // few pictures: the pictures they read are the ones drawing every frame gives (the
  // surface is cleared and drawn whole each time).
  bool draw_every_frame = true;
};

class FrameRunner {
 public:
  // Fails when no headless GPU context can be made (the reason is in the error).
  static std::expected<std::unique_ptr<FrameRunner>, gpu::GpuError> create(
      const FrameRunnerOptions& options = {});
  // On a device the caller made (a test process's one headless device): a surface, context
  // and renderer of its own, the device shared.
  static std::unique_ptr<FrameRunner> create_on(gpu::Gpu gpu, const FrameRunnerOptions& options = {});

  Context& ctx() { return ctx_; }
  gpu::Gpu& gpu() { return surface_.gpu(); }
  Renderer& renderer() {
    draw_pending();
    return *renderer_;
  }
  gpu::Texture target() {
    draw_pending();
    return surface_.current_texture();
  }

  // One frame: a pass with the events, then drawing. A screenshot the pass asked for
  // arrives as an event of the next frame.
  FullOutput frame(std::vector<Event> events, const std::function<void(Ui&)>& draw);
  // n frames without events; returns the last output.
  FullOutput frames(int n, const std::function<void(Ui&)>& draw);
  // The cursor picture of the last frame, when it drew one.
  const std::optional<CursorPixels>& cursor_pixels() const { return cursor_pixels_; }
  // The surface's pixels, premultiplied RGBA, rows top down.
  std::expected<std::vector<std::uint8_t>, gpu::GpuError> read_pixels() {
    draw_pending();
    return surface_.read_pixels();
  }
  // The frames whose draw lists were drawn so far.
  std::uint64_t drawn_frames() const { return drawn_frames_; }

 private:
  FrameRunner(gpu::Gpu gpu, const FrameRunnerOptions& options);
  // Draws the last frame's lists when they were left undrawn.
  void draw_pending();
  FrameRunnerOptions options_;
  gpu::OffscreenSurface surface_;
  Context ctx_;
  std::unique_ptr<Renderer> renderer_;
  double time_ = 1.0;
  std::vector<Event> next_events_;
  std::optional<CursorPixels> cursor_pixels_;
  bool pending_ = false;  // the last frame's lists are not drawn yet
  std::uint64_t drawn_frames_ = 0;
};

}  // namespace brevanto::ui

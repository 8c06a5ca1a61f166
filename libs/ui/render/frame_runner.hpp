// A headless host of the interface: an interface context drawn by the renderer into an
// offscreen target on a surfaceless GPU context (no window system, no DISPLAY), fed with
// synthetic events, frame by frame, and read back as pixels. Tests and benchmarks use it
// as the window shell would be used, minus the window.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/device/device.hpp"
#include "ui/context.hpp"
#include "ui/render/renderer.hpp"

namespace brevanto::ui {

struct FrameRunnerOptions {
  std::uint32_t width = 640;   // points
  std::uint32_t height = 480;
  float pixels_per_point = 1.0f;
  Color32 clear = Color32::opaque(0, 0, 0);
};

class FrameRunner {
 public:
  // Fails when no headless GPU context can be made (the reason is in the error).
  static std::expected<std::unique_ptr<FrameRunner>, gpu::GpuError> create(
      const FrameRunnerOptions& options = {});

  Context& ctx() { return ctx_; }
  gpu::Gpu& gpu() { return gpu_; }
  Renderer& renderer() { return *renderer_; }
  const gpu::Texture& target() const { return target_; }

  // One frame: a pass with the events, then rendering into the target. A screenshot the
  // pass asked for (viewport::Screenshot) arrives as an event of the next frame.
  FullOutput frame(std::vector<Event> events, const std::function<void(Ui&)>& draw);
  // n frames without events; returns the last output.
  FullOutput frames(int n, const std::function<void(Ui&)>& draw);
  // The target's pixels, premultiplied RGBA, rows top down.
  std::expected<std::vector<std::uint8_t>, gpu::GpuError> read_pixels();

 private:
  FrameRunner(gpu::Gpu gpu, const FrameRunnerOptions& options);
  gpu::Gpu gpu_;
  FrameRunnerOptions options_;
  Context ctx_;
  std::unique_ptr<Renderer> renderer_;
  gpu::Texture target_;
  double time_ = 1.0;
  std::vector<Event> screenshots_;  // for the next frame
};

}  // namespace brevanto::ui

// What a frame draws into: a window's back buffer (context/window.hpp) or an offscreen
// texture for headless frames (below). Both hand out an Rgba8Unorm texture with row 0 at
// the top, so a frame renders the same way into either and reads back the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "gpu/device/device.hpp"

namespace brevanto::gpu {

class FrameSurface {
 public:
  virtual ~FrameSurface() = default;
  virtual Gpu& gpu() = 0;
  // The frame's size in device pixels.
  virtual Extent3d size() const = 0;
  // The texture this frame draws into: of `size()`, usable as render attachment, texture
  // binding and copy source and destination; recreated when the size changed.
  virtual Texture current_texture() = 0;
  // Shows the frame (a window swaps buffers; an offscreen surface has nothing to do).
  virtual void present() = 0;
  TextureFormat format() const { return TextureFormat::Rgba8Unorm; }
  // The current texture's pixels as RGBA8 rows, top row first (a screenshot).
  std::expected<std::vector<std::uint8_t>, GpuError> read_pixels();
};

// A surface of its own size on any device, for headless frames and tests.
class OffscreenSurface final : public FrameSurface {
 public:
  OffscreenSurface(Gpu gpu, std::uint32_t width, std::uint32_t height);
  Gpu& gpu() override { return gpu_; }
  Extent3d size() const override { return size_; }
  void resize(std::uint32_t width, std::uint32_t height);
  Texture current_texture() override;
  void present() override {}

 private:
  Gpu gpu_;
  Extent3d size_;
  Texture texture_;
};

// The surface texture of a frame of the given size: kept while its size holds.
Texture frame_texture(Device& device, Texture& current, Extent3d size);

}  // namespace brevanto::gpu

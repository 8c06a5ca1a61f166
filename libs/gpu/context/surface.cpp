/*
 * Keeps one texture per surface and replaces it lazily: resizing an OffscreenSurface only records
 * the size, and the next current_texture call acts on it through frame_texture. Reading pixels
 * takes that same path.
 */
#include "gpu/context/surface.hpp"

#include <algorithm>

namespace brevanto::gpu {

std::expected<std::vector<std::uint8_t>, GpuError> FrameSurface::read_pixels() {
  // A size change since the last draw yields a new texture here, so read a frame back before
  // resizing.
  Texture t = current_texture();
  auto bytes = gpu().queue.read_texture({t, 0, {}}, {t.width(), t.height(), 1});
  if (!bytes) return std::unexpected(bytes.error());
  std::vector<std::uint8_t> out(bytes->size());
  std::transform(bytes->begin(), bytes->end(), out.begin(), [](std::byte b) { return std::uint8_t(b); });
  return out;
}

Texture frame_texture(Device& device, Texture& current, Extent3d size) {
  // Replaces the caller's own texture through the reference, so later calls with an equal size
  // reuse it.
  if (!current || current.size() != size)
    current = device.create_texture({"frame surface", size, 1, TextureDimension::D2,
                                     TextureFormat::Rgba8Unorm,
                                     TextureUsageRenderAttachment | TextureUsageTextureBinding |
                                         TextureUsageCopySrc | TextureUsageCopyDst});
  return current;
}

OffscreenSurface::OffscreenSurface(Gpu gpu, std::uint32_t width, std::uint32_t height)
    : gpu_(std::move(gpu)), size_{std::max(width, 1u), std::max(height, 1u), 1} {}

void OffscreenSurface::resize(std::uint32_t width, std::uint32_t height) {
  size_ = {std::max(width, 1u), std::max(height, 1u), 1};
}

Texture OffscreenSurface::current_texture() { return frame_texture(gpu_.device, texture_, size_); }

}  // namespace brevanto::gpu

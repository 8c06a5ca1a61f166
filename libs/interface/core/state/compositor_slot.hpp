// The slots through which the GPU canvas joins the application object: the factory of the
// canvas itself and the factory of its GPU layer compositor, both filled by the
// composition root (install.hpp). An empty compositor slot makes every GPU composite fail
// with "the GPU layer compositor is not available in this build", so the canvas refreshes
// through the CPU compositor and says why.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevanto::gpu {
struct Gpu;
enum class TextureFormat : std::uint8_t;
}  // namespace brevanto::gpu

namespace brevanto::gpu_canvas {

class Compositor;
class GpuCanvas;
using CompositorFactory =
    std::function<std::expected<std::unique_ptr<Compositor>, std::string>(gpu::Gpu& gpu)>;
// Makes the canvas on the window's device for targets of the format, with the requested
// tile edge and the compositor factory.
using CanvasFactory = std::function<std::unique_ptr<GpuCanvas>(
    gpu::Gpu& gpu, gpu::TextureFormat target, std::optional<std::uint32_t> tile, const CompositorFactory& compositor)>;

}  // namespace brevanto::gpu_canvas

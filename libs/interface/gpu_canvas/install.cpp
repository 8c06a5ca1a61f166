/*
 * Fills the `gpu_canvas` seam with a factory that builds a canvas through `GpuCanvas::with_tile`
 * and gives the caller sole ownership of it.
 */
#include "interface/gpu_canvas/install.hpp"

#include "interface/gpu_canvas/gpu_canvas.hpp"

namespace brevanto::gpu_canvas {

void install(interface::Seams& seams) {
  seams.gpu_canvas = [](gpu::Gpu& gpu, gpu::TextureFormat target, std::optional<std::uint32_t> tile,
                        const CompositorFactory& compositor) {
    return std::make_unique<GpuCanvas>(GpuCanvas::with_tile(gpu, target, tile, compositor));
  };
}

}  // namespace brevanto::gpu_canvas

/*
 * Registers how the canvas and its compositor are made; nothing is built until the application
 * core calls the stored factories.
 */
#include "interface/display/gpu_canvas/install.hpp"

#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/layer_compositor.hpp"

namespace brevanto::gpu_canvas {

void install(interface::Seams& seams) {
  seams.gpu_canvas = [](gpu::Gpu& gpu, gpu::TextureFormat target, std::optional<std::uint32_t> tile,
                        const CompositorFactory& compositor) {
    // The adapter is passed by reference and must outlive the returned canvas.
    return std::make_unique<GpuCanvas>(GpuCanvas::with_tile(gpu, target, tile, compositor));
  };
  seams.gpu_compositor = layer_compositor_factory();
}

}  // namespace brevanto::gpu_canvas

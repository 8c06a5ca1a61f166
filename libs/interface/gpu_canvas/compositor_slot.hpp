// The slot through which the GPU canvas gets its GPU layer compositor: a factory the
// composition root fills when that compositor is built. An empty slot (this build) makes
// every GPU composite fail with "the GPU layer compositor is not available in this
// build", so the canvas refreshes through the CPU compositor and says why.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace brevanto::gpu {
struct Gpu;
}

namespace brevanto::gpu_canvas {

class Compositor;
using CompositorFactory =
    std::function<std::expected<std::unique_ptr<Compositor>, std::string>(gpu::Gpu& gpu)>;

}  // namespace brevanto::gpu_canvas

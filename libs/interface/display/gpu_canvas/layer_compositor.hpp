// The GPU layer compositor behind the canvas's Compositor interface: the factory the
// composition root puts into the canvas's compositor slot. The adapter only translates:
// budgets, the focus rectangle (the compositor's priority), the support test, the working
// set and the encode with its chunk sink.
#pragma once

#include <memory>

#include "interface/core/state/compositor_slot.hpp"

namespace brevanto::gpu::compositor {
class Compositor;
}

namespace brevanto::gpu_canvas {

// The adapter over a compositor built already (the one System Info reports), shared with
// its builder.
std::unique_ptr<Compositor> shared_layer_compositor(std::shared_ptr<gpu::compositor::Compositor> compositor);

// Builds the compositor on the device with its preferred accumulator format; the
// construction error otherwise.
CompositorFactory layer_compositor_factory();

}  // namespace brevanto::gpu_canvas

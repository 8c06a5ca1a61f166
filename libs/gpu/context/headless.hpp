// A headless GL 4.5 core context on EGL's surfaceless platform (Mesa), for tests, benchmarks
// and offscreen frames: no window system, no DISPLAY. On a machine without a GPU, Mesa's
// llvmpipe is the software adapter.
#pragma once

#include <expected>

#include "gpu/device/device.hpp"

namespace brevanto::gpu {

struct HeadlessOptions {
  bool debug = true;  // a debug context, so that KHR_debug reports every GL error
};

// The adapter, device and queue of a new surfaceless context, current on the calling
// thread. Fails with ErrorKind::NoContext (and the reason) when EGL, its surfaceless
// platform or an OpenGL 4.5 core context is not available.
std::expected<Gpu, GpuError> create_headless(const HeadlessOptions& options = {});

}  // namespace brevanto::gpu

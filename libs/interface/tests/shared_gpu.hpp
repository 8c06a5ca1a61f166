// The test process's one headless GPU device, for the tests that draw on a GPU but test
// neither the device's making nor its loss: making a surfaceless context and dropping it
// again cost about as much as the rest of a small canvas test. Each test takes the device as
// the test before left it, after a check that it is as a new device is (no error scope open,
// no GL error unread, the GL state the device sets when it is made); a device that fails the
// check fails the test that takes it and is replaced, and a lost one is replaced. Between
// tests no context is current, as when each test dropped its own device: a window's GLX
// context made current on the thread fails while the shared EGL context is current there.
#pragma once

#include <gtest/gtest.h>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/outside_tool.hpp"
#include "gpu/context/headless.hpp"
#include "gpu/device/gl_objects.hpp"
#include "ui/render/frame_runner.hpp"

namespace brevanto::interface::shared_gpu {

// What an earlier test left on the device that a new device does not have; empty when
// nothing. Reads and clears the GL errors waiting.
inline std::string leftovers(gpu::DeviceCore& c) {
  std::string out;
  const auto note = [&out](bool left, const char* what) {
    if (!left) return;
    if (!out.empty()) out += ", ";
    out += what;
  };
  note(!c.scopes.empty(), "an error scope open");
  c.use();
  bool unread = c.callback_errors != 0;
  while (glGetError() != GL_NO_ERROR) unread = true;
  c.callback_errors = 0;
  note(unread, "a GL error unread");
  const auto integer = [](GLenum name) {
    GLint v = -1;
    glGetIntegerv(name, &v);
    return v;
  };
  note(glIsEnabled(GL_FRAMEBUFFER_SRGB) != GL_TRUE, "sRGB writes off");
  note(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE || glIsEnabled(GL_CULL_FACE) == GL_TRUE, "depth test or culling on");
  note(integer(GL_UNPACK_ALIGNMENT) != 1 || integer(GL_PACK_ALIGNMENT) != 1, "row alignment other than 1");
  note(integer(GL_UNPACK_ROW_LENGTH) != 0 || integer(GL_PACK_ROW_LENGTH) != 0 || integer(GL_UNPACK_IMAGE_HEIGHT) != 0 ||
           integer(GL_PACK_IMAGE_HEIGHT) != 0,
       "a row length or image height set");
  return out;
}

// The shared device, once a test has asked for it.
inline std::optional<gpu::Gpu>& shared_device() {
  static std::optional<gpu::Gpu> shared;
  return shared;
}

// Releases the thread's EGL context after every test. After the last test it drops the
// shared device with its context current, while the process still runs: its GL objects go
// through GL calls, and one that the tests run never called before has no entry point yet,
// which the GL dispatch looks up in the current context and aborts without one ("Couldn't
// find current GLX or EGL context"), as it did at exit when a filter left those calls out.
class ReleaseAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
      eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::optional<gpu::Gpu>& shared = shared_device();
    if (!shared) return;
    if (shared->device.core()->owner == std::this_thread::get_id()) shared->device.core()->context->make_current();
    shared.reset();
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
      eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
};

inline const bool releases_after_each_test = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseAfterEachTest);
  return true;
}();

// The shared device, current on this thread; a fresh device on any other thread.
inline std::expected<gpu::Gpu, gpu::GpuError> device() {
  std::optional<gpu::Gpu>& shared = shared_device();
  if (shared && shared->device.core()->owner != std::this_thread::get_id()) return gpu::create_headless();
  if (shared) {
    gpu::DeviceCore& c = *shared->device.core();
    // Current again: released after the last test, which the device does not know.
    c.context->make_current();
    if (c.lost) {
      shared.reset();
    } else if (const std::string left = leftovers(c); !left.empty()) {
      ADD_FAILURE() << "the shared GPU device was left with " << left << " by the test before";
      shared.reset();
    } else {
      // The handlers of the last test's app, which is gone.
      c.uncaptured = nullptr;
      c.lost_callback = nullptr;
    }
  }
  if (!shared) {
    auto made = gpu::create_headless();
    if (!made) return std::unexpected(made.error());
    shared = std::move(*made);
  }
  return *shared;
}

// A frame runner (its own surface, interface context and renderer) on the shared device.
inline std::expected<std::unique_ptr<ui::FrameRunner>, gpu::GpuError> runner(const ui::FrameRunnerOptions& options = {}) {
  auto g = device();
  if (!g) return std::unexpected(g.error());
  return ui::FrameRunner::create_on(std::move(*g), options);
}

}  // namespace brevanto::interface::shared_gpu

// As BREVANTO_HEADLESS_GPU_OR_SKIP, with the shared device.
#define BREVANTO_SHARED_GPU_OR_SKIP(name)                                            \
  auto name##_made = ::brevanto::interface::shared_gpu::device();                  \
  if (!name##_made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << name##_made.error().message(); \
  ::brevanto::gpu::Gpu& name = *name##_made

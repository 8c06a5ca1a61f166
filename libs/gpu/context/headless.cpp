// EGL surfaceless contexts. The EGL display is shared by every context of the process and
// stays initialised for the process's life: terminating it unloads the driver, whose
// process-wide state would then be lost (and reported as leaked) and built again by the
// next context.
#include "gpu/context/headless.hpp"

#include <epoxy/egl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/device/gl_objects.hpp"

namespace brevanto::gpu {

namespace {

std::string egl_failure(const char* what) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

class SurfacelessContext final : public GlContext {
 public:
  SurfacelessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~SurfacelessContext() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  bool make_current() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace

std::expected<Gpu, GpuError> create_headless(const HeadlessOptions& options) {
  auto fail = [](std::string text) {
    return std::unexpected(GpuError{ErrorKind::NoContext, std::move(text)});
  };
  if (!epoxy_has_egl()) return fail("no EGL library");
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client || !std::strstr(client, "EGL_MESA_platform_surfaceless"))
    return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail(egl_failure("eglGetPlatformDisplay(surfaceless)"));
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return fail(egl_failure("eglInitialize"));
  auto give_up = [&](std::string text) { return fail(std::move(text)); };
  if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
    return give_up("EGL display without EGL_KHR_surfaceless_context");
  if (!eglBindAPI(EGL_OPENGL_API)) return give_up(egl_failure("eglBindAPI(OpenGL)"));
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") &&
      !epoxy_has_egl_extension(display, "EGL_MESA_configless_context")) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count == 0)
      return give_up("no EGL config for OpenGL without a surface");
  }
  // A robust context where EGL offers one: out-of-range reads of buffers and textures in
  // shaders stay inside them, and a driver reset is reported (so the device learns of its
  // loss). Else a plain one.
  EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION, 4,
      EGL_CONTEXT_MINOR_VERSION, 5,
      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
      EGL_CONTEXT_OPENGL_DEBUG, options.debug ? EGL_TRUE : EGL_FALSE,
      EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET,
      EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE,
      EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (epoxy_egl_version(display) >= 15 ||
      epoxy_has_egl_extension(display, "EGL_EXT_create_context_robustness"))
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    attributes[8] = EGL_NONE;
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  }
  if (context == EGL_NO_CONTEXT) return give_up(egl_failure("eglCreateContext(OpenGL 4.5 core)"));
  auto gl = std::make_unique<SurfacelessContext>(display, context);
  return create_gpu(std::move(gl));
}

}  // namespace brevanto::gpu

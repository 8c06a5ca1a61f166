// EGL surfaceless contexts. The EGL display is shared by every context of the process and
// terminated when the last one closes, so that a test run leaves nothing initialised.
#include "gpu/context/headless.hpp"

#include <epoxy/egl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/device/gl_objects.hpp"

namespace brevanto::gpu {

namespace {

int g_open_surfaceless = 0;  // contexts alive on the shared surfaceless display

std::string egl_failure(const char* what) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

class SurfacelessContext final : public GlContext {
 public:
  SurfacelessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {
    ++g_open_surfaceless;
  }
  ~SurfacelessContext() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    if (--g_open_surfaceless == 0) {
      eglTerminate(display_);
      eglReleaseThread();
    }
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
  auto give_up = [&](std::string text) {
    if (g_open_surfaceless == 0) eglTerminate(display);
    return fail(std::move(text));
  };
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
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION, 4,
      EGL_CONTEXT_MINOR_VERSION, 5,
      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
      EGL_CONTEXT_OPENGL_DEBUG, options.debug ? EGL_TRUE : EGL_FALSE,
      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return give_up(egl_failure("eglCreateContext(OpenGL 4.5 core)"));
  auto gl = std::make_unique<SurfacelessContext>(display, context);
  return create_gpu(std::move(gl));
}

}  // namespace brevanto::gpu

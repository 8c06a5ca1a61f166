// SDL2 windows with GL 4.5 core contexts.
#include "gpu/context/window.hpp"

#include <SDL.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/leak_check.hpp"
#include "gpu/context/window_x11.hpp"
#include "gpu/context/x_connections.hpp"
#include "gpu/device/gl_objects.hpp"

namespace brevanto::gpu {

namespace {

// Owns the SDL window and its GL context; lives as long as the device that uses it.
class SdlGlContext final : public GlContext {
 public:
  SdlGlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlGlContext() override {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
  }
  bool make_current() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  SDL_Window* window() const { return window_; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

// The window's icon from the options' RGBA pixels; a buffer of the wrong size sets none.
void set_icon(SDL_Window* window, const WindowOptions& o) {
  const std::uint64_t want = std::uint64_t{o.icon_width} * o.icon_height * 4;
  if (want == 0 || o.icon_rgba.size() != want || o.icon_width > 4096 || o.icon_height > 4096) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(o.icon_rgba.data()), static_cast<int>(o.icon_width),
      static_cast<int>(o.icon_height), 32, static_cast<int>(o.icon_width * 4), SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace

// The window's frame texture and the framebuffer that reads it for presenting.
class WindowSurface {
 public:
  Device device;
  SDL_Window* window = nullptr;
  Texture texture;
  GLuint read_fbo = 0;
  // Where partial presents go straight from the frame texture to the window (a software
  // driver on a local X server); none elsewhere.
  std::unique_ptr<X11SharedImage> shared;

  ~WindowSurface() {
    shared.reset();
    if (read_fbo == 0) return;
    device.core()->use();
    glDeleteFramebuffers(1, &read_fbo);
  }

  // Reads the rectangles (within the frame) of the frame texture into the shared image, each
  // at its place, and has the X server put them on the window. False, showing nothing, when
  // the image cannot be had for the texture's size.
  bool put_shared(std::span<const std::array<std::int32_t, 4>> rects);
};

namespace {

// The parts of the rectangles {x, y, width, height} inside a frame of w x h pixels; those
// wholly outside it are left out.
std::vector<std::array<std::int32_t, 4>> within_frame(std::span<const std::array<std::int32_t, 4>> rects,
                                                      std::uint32_t w, std::uint32_t h) {
  std::vector<std::array<std::int32_t, 4>> out;
  out.reserve(rects.size());
  for (const auto& [x, y, rw, rh] : rects) {
    const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, w), y0 = std::clamp<std::int64_t>(y, 0, h);
    const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{x} + rw, 0, w);
    const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{y} + rh, 0, h);
    if (x1 > x0 && y1 > y0)
      out.push_back({std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 - x0), std::int32_t(y1 - y0)});
  }
  return out;
}

// Swaps the first and third byte of each pixel of a rectangle of rows `stride` pixels
// apart: RGBA as read becomes BGRA, the order the window's visual takes.
void rgba_to_bgra(std::uint8_t* at, std::uint32_t stride, std::uint32_t w, std::uint32_t h) {
  const __m128i green_alpha = _mm_set1_epi32(static_cast<int>(0xff00ff00u)), low = _mm_set1_epi32(0xff);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = at + std::size_t{y} * stride * 4;
    // Four pixels at a time, the same arithmetic in each 32-bit lane; the rest one by one.
    std::uint32_t x = 0;
    for (; x + 4 <= w; x += 4) {
      auto* q = reinterpret_cast<__m128i*>(row + std::size_t{x} * 4);
      const __m128i p = _mm_loadu_si128(q);
      const __m128i swapped = _mm_or_si128(_mm_and_si128(p, green_alpha),
                                           _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low),
                                                        _mm_slli_epi32(_mm_and_si128(p, low), 16)));
      _mm_storeu_si128(q, swapped);
    }
    for (; x < w; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + std::size_t{x} * 4, 4);
      p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
      std::memcpy(row + std::size_t{x} * 4, &p, 4);
    }
  }
}

}  // namespace

bool WindowSurface::put_shared(std::span<const std::array<std::int32_t, 4>> rects) {
  const std::uint32_t w = texture.width(), h = texture.height();
  std::uint8_t* image = shared->pixels(w, h);
  if (image == nullptr) return false;
  // Read in the texture's own order, which the driver copies as it is (another order may
  // cost it a conversion pass of its own), then put in the window's order here.
  const std::uint64_t bytes = std::uint64_t{w} * h * 4;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(w));
  glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
  for (const auto& [x, y, rw, rh] : rects) {
    const std::uint64_t at = (std::uint64_t(y) * w + std::uint64_t(x)) * 4;
    glGetTextureSubImage(texture.object()->name, 0, x, y, 0, rw, rh, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(std::min<std::uint64_t>(bytes - at, INT32_MAX)), image + at);
    rgba_to_bgra(image + at, w, std::uint32_t(rw), std::uint32_t(rh));
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  device.core()->drain_gl_errors("present");
  return shared->put(rects);
}

std::vector<std::array<std::int32_t, 4>> rects_to_present(std::span<const std::array<std::int32_t, 4>> rects) {
  std::vector<std::array<std::int32_t, 4>> out(rects.begin(), rects.end());
  if (rects.size() < 2) return out;
  // Areas in doubles: the bounds of far-apart rectangles may pass 64 bits.
  std::int64_t x0 = rects[0][0], y0 = rects[0][1], x1 = x0, y1 = y0;
  double area = 0.0;
  for (const auto& [x, y, w, h] : rects) {
    x0 = std::min<std::int64_t>(x0, x), y0 = std::min<std::int64_t>(y0, y);
    x1 = std::max<std::int64_t>(x1, std::int64_t{x} + w), y1 = std::max<std::int64_t>(y1, std::int64_t{y} + h);
    area += double(std::max(w, 0)) * double(std::max(h, 0));
  }
  const double bounds = double(x1 - x0) * double(y1 - y0);
  if (bounds > double(kPresentBoundsFactor) * area || x1 - x0 > INT32_MAX || y1 - y0 > INT32_MAX) return out;
  return {{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
           static_cast<std::int32_t>(y1 - y0)}};
}

std::array<int, 4> fit_to_work_area(std::array<int, 4> window, std::array<int, 4> area, int min_width,
                                    int min_height) {
  auto [x, y, w, h] = window;
  const auto [ax, ay, aw, ah] = area;
  if (aw <= 0 || ah <= 0) return window;
  const int fw = std::max(std::min(w, aw), min_width), fh = std::max(std::min(h, ah), min_height);
  const bool inside = x >= ax && y >= ay && x + fw <= ax + aw && y + fh <= ay + ah;
  if (fw == w && fh == h && inside) return window;
  return {ax + std::max(0, (aw - fw) / 2), ay + std::max(0, (ah - fh) / 2), fw, fh};
}

std::array<int, 4> fit_framed_to_work_area(std::array<int, 4> client, std::array<int, 4> frame,
                                           std::array<int, 4> area, int min_width, int min_height) {
  const int top = std::max(frame[0], 0), left = std::max(frame[1], 0), bottom = std::max(frame[2], 0),
            right = std::max(frame[3], 0);
  const auto [x, y, w, h] = fit_to_work_area({client[0] - left, client[1] - top, client[2] + left + right,
                                              client[3] + top + bottom},
                                             area, min_width + left + right, min_height + top + bottom);
  return {x + left, y + top, w - left - right, h - top - bottom};
}

namespace {

// Keeps a new window inside the work area of the screen it is on: a default size larger
// than a small screen would put the menu bar beyond its edge.
void fit_to_screen(SDL_Window* window, const WindowOptions& options) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_Rect area{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  // Without a position asked for, the window system places it; only its size must fit.
  if (!options.position) x = area.x, y = area.y;
  const auto [fx, fy, fw, fh] = fit_to_work_area({x, y, w, h}, {area.x, area.y, area.w, area.h},
                                                 int(options.min_width), int(options.min_height));
  if (fw != w || fh != h) SDL_SetWindowSize(window, fw, fh);
  if (fx != x || fy != y || ((fw != w || fh != h) && !options.position)) SDL_SetWindowPosition(window, fx, fy);
}

}  // namespace

std::expected<Window, GpuError> Window::create(const WindowOptions& options) {
  auto fail = [](std::string text) {
    return std::unexpected(GpuError{ErrorKind::NoContext, std::move(text)});
  };
  // SDL's video subsystem and its GL library are started once and kept for the process's
  // life, like the headless display: the GL driver's process-wide state is not torn down
  // with the last window and built again with the next.
  static const std::string video_failure = [] {
    const LeakCheckPause kept_for_the_process;  // D-Bus's and the GL driver's own blocks
    {
      // The video start opens the window's X connection.
      const std::lock_guard opening(x_connection_opening());
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("SDL video: ") + SDL_GetError();
    }
    if (SDL_GL_LoadLibrary(nullptr) != 0) return std::string("SDL OpenGL library: ") + SDL_GetError();
    return std::string();
  }();
  if (!video_failure.empty()) return fail(video_failure);
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, options.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
  // Shown once its class and icon are set, so the window system sees them at the start.
  flags |= SDL_WINDOW_HIDDEN;
  const int x = options.position ? (*options.position)[0] : int(SDL_WINDOWPOS_UNDEFINED);
  const int y = options.position ? (*options.position)[1] : int(SDL_WINDOWPOS_UNDEFINED);
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, static_cast<int>(options.width),
                                        static_cast<int>(options.height), flags);
  if (!window) {
    return fail(std::string("SDL window: ") + SDL_GetError());
  }
  if (options.min_width > 0 || options.min_height > 0)
    SDL_SetWindowMinimumSize(window, static_cast<int>(options.min_width), static_cast<int>(options.min_height));
  fit_to_screen(window, options);
  set_icon(window, options);
  set_window_class(window, options.window_class);
  survive_x11_resize_present_errors(window);
  if (!options.hidden) SDL_ShowWindow(window);
  // A robust context where the window system offers one (out-of-range shader reads stay
  // inside their buffers, a driver reset is reported), else a plain one.
  const int debug_flag = options.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug_flag | SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug_flag);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    context = SDL_GL_CreateContext(window);
  }
  if (!context) {
    std::string why = std::string("SDL OpenGL 4.5 core context: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    return fail(why);
  }
  auto owned = std::make_unique<SdlGlContext>(window, context);
  if (!owned->make_current()) return fail(std::string("SDL_GL_MakeCurrent: ") + SDL_GetError());
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
  auto gpu = create_gpu(std::move(owned));  // destroys the window on failure
  if (!gpu) return std::unexpected(gpu.error());
  Window out;
  out.gpu_ = std::move(*gpu);
  out.surface_ = std::make_unique<WindowSurface>();
  out.surface_->device = out.gpu_.device;
  out.surface_->window = window;
  glCreateFramebuffers(1, &out.surface_->read_fbo);
  // On a software driver the frame texture is in the process's memory: a partial present
  // reads its rectangles and the X server puts them from shared memory, where the driver
  // would draw them into the back buffer in a rendering pass of its own and copy that.
  if (options.shared_memory_present && out.gpu_.adapter.info().device_type == DeviceType::Cpu)
    out.surface_->shared = X11SharedImage::create(window);
  return out;
}

Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() {
  surface_.reset();  // its framebuffer goes while the context is alive
}

SDL_Window* Window::sdl_window() const { return surface_ ? surface_->window : nullptr; }

bool Window::presents_from_shared_memory() const {
  return surface_ && surface_->shared && surface_->shared->usable();
}

bool Window::fit_frame_to_screen() {
  SDL_Window* window = sdl_window();
  if (window == nullptr) return true;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return true;  // never reported
  if (top <= 0 && left <= 0 && bottom <= 0 && right <= 0) return false;
  if ((SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0) return true;
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_Rect area{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return true;
  int x = 0, y = 0, w = 0, h = 0, min_w = 0, min_h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowMinimumSize(window, &min_w, &min_h);
  const auto [fx, fy, fw, fh] = fit_framed_to_work_area({x, y, w, h}, {top, left, bottom, right},
                                                        {area.x, area.y, area.w, area.h}, min_w, min_h);
  if (fw != w || fh != h) SDL_SetWindowSize(window, fw, fh);
  if (fx != x || fy != y) SDL_SetWindowPosition(window, fx, fy);
  return true;
}

Extent3d Window::size() const {
  if (!surface_) return {0, 0, 1};
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(surface_->window, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1)), 1};
}

Texture Window::current_texture() {
  if (!surface_) return Texture();
  gpu_.device.core()->use();
  const Texture before = surface_->texture;
  frame_texture(gpu_.device, surface_->texture, size());
  if (!(surface_->texture == before) && surface_->texture.valid()) {
    glNamedFramebufferTexture(surface_->read_fbo, GL_COLOR_ATTACHMENT0, surface_->texture.object()->name, 0);
    glNamedFramebufferReadBuffer(surface_->read_fbo, GL_COLOR_ATTACHMENT0);
  }
  return surface_->texture;
}

void Window::present() {
  if (!surface_) return;
  DeviceCore& core = *gpu_.device.core();
  core.use();
  // A software driver's frame goes whole from shared memory as a partial one does: the
  // flipping copy into the back buffer would be a draw of its own on the driver (a shader
  // it compiles at the first present of every run), and the swap a second copy.
  if (!core.lost && surface_->texture.valid() && surface_->shared && surface_->shared->usable()) {
    const std::array<std::int32_t, 4> whole{0, 0, static_cast<std::int32_t>(surface_->texture.width()),
                                            static_cast<std::int32_t>(surface_->texture.height())};
    if (surface_->put_shared(std::span(&whole, 1))) return;
  }
  if (!core.lost && surface_->texture.valid()) {
    const auto w = static_cast<GLint>(surface_->texture.width());
    const auto h = static_cast<GLint>(surface_->texture.height());
    // Texture row 0 is the top; the back buffer's row 0 is the bottom.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBlitNamedFramebuffer(surface_->read_fbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    core.drain_gl_errors("present");
  }
  SDL_GL_SwapWindow(surface_->window);
}

void Window::present_rects(std::span<const std::array<std::int32_t, 4>> rects) {
  if (!surface_) return;
  DeviceCore& core = *gpu_.device.core();
  core.use();
  if (rects.empty() || core.lost || !surface_->texture.valid()) {
    present();
    return;
  }
  const auto h = static_cast<GLint>(surface_->texture.height());
  // The rectangles into the back buffer (texture row 0 is the top, the back buffer's the
  // bottom), then from there to the front buffer alone: the rest of the window keeps the
  // last presented frame, whatever the back buffer held before. Many rectangles close
  // together go as their bounds (the frame texture holds the whole picture).
  // Only what lies inside the frame: a copy reaching beyond the window would be refused by
  // the X server, losing the whole present.
  const std::vector<std::array<std::int32_t, 4>> copied =
      within_frame(rects_to_present(rects), surface_->texture.width(), surface_->texture.height());
  if (copied.empty()) return;
  rects = copied;
  if (surface_->shared && surface_->shared->usable() && surface_->put_shared(rects)) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  for (const auto& [x, y, w, rh] : rects)
    glBlitNamedFramebuffer(surface_->read_fbo, 0, x, y, x + w, y + rh, x, h - y, x + w, h - y - rh,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glEnable(GL_FRAMEBUFFER_SRGB);
  core.drain_gl_errors("present");
  if (!copy_sub_buffers(rects, h)) present();
}

}  // namespace brevanto::gpu

// A desktop window with a GL 4.5 core context through SDL2, and the surface texture each
// frame draws into.
//
// Passes always render into textures (device/device.hpp), so the window's frame is a
// plain texture with row 0 at the top; `present` flips it onto the window's back buffer
// and swaps (on a software driver with shared memory, it puts it on the window from
// there). A screenshot is therefore `read_pixels()` after drawing.
//
// SDL's video subsystem and GL library are started by the first window and kept for the
// life of the process. Events are the caller's: it polls SDL itself on the same (main)
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/context/surface.hpp"
#include "gpu/device/device.hpp"

struct SDL_Window;

namespace brevanto::gpu {

struct WindowOptions {
  std::string title = "Brevanto";
  std::uint32_t width = 1440;   // inner size in screen points
  std::uint32_t height = 900;
  std::uint32_t min_width = 0;  // 0: no minimum
  std::uint32_t min_height = 0;
  bool resizable = true;
  bool borderless = false;  // without the window system's frame and title bar
  bool hidden = false;
  bool vsync = true;
  bool debug = true;  // a debug context, so that KHR_debug reports every GL error
  // Where the window opens, in screen coordinates; none lets the window system choose.
  std::optional<std::array<int, 2>> position;
  // The window's icon: `width` x `height` pixels of 8-bit RGBA, rows top first (ignored
  // unless the buffer holds exactly that many).
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  std::vector<std::uint8_t> icon_rgba{};
  // The class the window system groups the window under (X11 WM_CLASS, whose instance
  // name stays the program's file name); empty leaves SDL's.
  std::string window_class{};
  // Presents on a software GL driver put the frame (or a partial present's changed pixels)
  // on an X11 window from memory shared with the X server (MIT-SHM) where it offers that;
  // off, they go through the window's back buffer as everywhere else.
  bool shared_memory_present = true;
};

// The rectangles {x, y, width, height} a partial present copies for the changed ones:
// their bounds, as one rectangle, when the bounds are at most kPresentBoundsFactor times
// the rectangles' area, else the rectangles themselves. Each copy costs a software window
// system a flush and a transfer of its own, so one copy of a few more pixels is cheaper
// than tens of small ones around a moved outline.
inline constexpr std::int64_t kPresentBoundsFactor = 4;
std::vector<std::array<std::int32_t, 4>> rects_to_present(std::span<const std::array<std::int32_t, 4>> rects);

// A window's outer rectangle {x, y, width, height} moved and shrunk into a screen's work
// area {x, y, width, height} (the screen less its panels): no larger than the area, yet
// no smaller than the minimum size; a window that had to move or shrink is centred in the
// area, one that fits keeps its place. An empty area leaves the rectangle as it is.
std::array<int, 4> fit_to_work_area(std::array<int, 4> window, std::array<int, 4> area, int min_width,
                                    int min_height);
// The same for a window the window manager has framed: `client` is the window's own
// rectangle {x, y, width, height}, `frame` the frame's extents {top, left, bottom, right}
// around it; the frame and client together go into the area, and the client's rectangle
// comes back. Negative extents count as none.
std::array<int, 4> fit_framed_to_work_area(std::array<int, 4> client, std::array<int, 4> frame,
                                           std::array<int, 4> area, int min_width, int min_height);

class WindowSurface;

class Window final : public FrameSurface {
 public:
  // Fails with ErrorKind::NoContext (and SDL's reason) without a window system or an
  // OpenGL 4.5 core context.
  static std::expected<Window, GpuError> create(const WindowOptions& options);

  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  ~Window() override;

  Gpu& gpu() override { return gpu_; }
  SDL_Window* sdl_window() const;

  // The drawable size in device pixels (the window's size times its pixel density).
  Extent3d size() const override;
  Texture current_texture() override;
  // Shows the current texture in the window: from shared memory where partial presents go
  // from there (presents_from_shared_memory), else through the back buffer and a swap.
  void present() override;
  // The same for a frame that differs from the last presented one only inside the
  // rectangles {x, y, width, height} (device pixels, row 0 at the top): only they (or
  // their bounds, rects_to_present) are copied to the window. On a software driver and a
  // local X server they are read from the frame texture and put on the window from shared
  // memory (presents_from_shared_memory); else they are drawn into the back buffer and
  // copied to the front where the window system can copy part of a back buffer
  // (GLX_MESA_copy_sub_buffer); elsewhere, or with no rectangles, as present().
  void present_rects(std::span<const std::array<std::int32_t, 4>> rects);
  // Whether presents go from shared memory (WindowOptions::shared_memory_present).
  bool presents_from_shared_memory() const;
  // Once a window manager has framed the shown window (its frame's extents, reported as
  // _NET_FRAME_EXTENTS, are known), moves and shrinks the window so that frame and window
  // together lie in the work area of its screen (fit_framed_to_work_area): the window's
  // size was fitted before it had a frame, and its bottom rows would lie below the screen.
  // False while no frame is known yet (call again later); true once done, or when there is
  // nothing to do (the window is maximized or full screen, or the system reports no frames).
  bool fit_frame_to_screen();

 private:
  Window() = default;
  Gpu gpu_;
  std::unique_ptr<WindowSurface> surface_;
};

}  // namespace brevanto::gpu

// What an X11 window needs that SDL does not set: the class the window system and the
// desktop's launcher group it under. Apart from window.cpp so that Xlib's macros (None,
// Status, Bool) never reach another source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct SDL_Window;

namespace brevanto::gpu {

// Sets the class of WM_CLASS to `window_class`, keeping the instance name SDL gave (the
// program's file name). Nothing for an empty class or a window that is not an X11 one.
void set_window_class(SDL_Window* window, const std::string& window_class);

// Keeps the process alive through the one X error a software GL driver can cause while the
// window is being resized: a frame presented with MIT-SHM PutImage at the size the window
// had a moment before (BadValue or BadMatch). That frame is lost, the next one is drawn at
// the new size; the error is noted on the standard error. Every other error goes to the
// handler that was installed before (Xlib's default ends the process). Installed once, on
// the first X11 window's display; nothing for other windows.
void survive_x11_resize_present_errors(SDL_Window* window);

// Whether an X error of request `major`.`minor` with code `error_code` is such a lost
// frame, `shm_major` being the MIT-SHM extension's request code on that display (0 when
// the display has none).
bool is_lost_resize_frame(int major, int minor, int error_code, int shm_major);

// Whether the window is an X11 window on a display without a window manager: no EWMH check
// window on the root that names itself (a manager that ended without tidying up leaves the
// root naming a window that is gone). There nobody resizes the window for the full-screen
// state: SDL reports the screen's size while the X window keeps its own.
bool unmanaged_x11_window(SDL_Window* window);
// Moves and sizes the X window itself to SDL's rectangle for it, when they differ.
void place_x11_window(SDL_Window* window);

// Sets the X window's title, WM_NAME and _NET_WM_NAME, as UTF-8 (SDL converts the title
// through the process's locale, which in the C locale garbles WM_NAME and leaves
// _NET_WM_NAME as it was). False, changing nothing, for a window that is not an X11 one.
bool set_x11_title(SDL_Window* window, const std::string& title);
// The X window's _NET_WM_NAME; none for a window that is not an X11 one or has none.
std::optional<std::string> x11_title(SDL_Window* window);

// Hands the pointer drag under way to the window manager (_NET_WM_MOVERESIZE): `edge` 0
// moves the window, 1-8 resize it at its north, south, west, east, north-west, north-east,
// south-west and south-east edge. Nothing without a window manager or on other systems.
void start_x11_move_resize(SDL_Window* window, int edge);

// Copies the rectangles {x, y, width, height} (device pixels, row 0 at the top) of the
// current GL drawable's back buffer to its front buffer, without a swap
// (GLX_MESA_copy_sub_buffer); false, copying nothing, without a GLX context or that
// extension.
bool copy_sub_buffers(std::span<const std::array<std::int32_t, 4>> rects, std::int32_t height);

// An image of an X11 window's size in memory shared with the X server (MIT-SHM), put on the
// window by the server without a copy through the connection: a software GL driver's way of
// showing a frame, done without the driver's second rendering pass. Its pixels are 32 bits,
// blue, green and red in bytes 0, 1 and 2 (byte 3 unused), rows top first, as the window's
// visual takes them. Main thread only, like every Xlib call here.
class X11SharedImage {
 public:
  // The largest image: a window larger than this presents the other way.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{256} << 20;

  // None when the window is not an X11 one, its display offers no MIT-SHM, or its visual is
  // not one of 32-bit pixels in the order above (byte order included).
  static std::unique_ptr<X11SharedImage> create(SDL_Window* window);
  ~X11SharedImage();
  X11SharedImage(const X11SharedImage&) = delete;
  X11SharedImage& operator=(const X11SharedImage&) = delete;

  // The memory of an image of `width` x `height` pixels (rows of width * 4 bytes), made anew
  // when the size changed; null when it cannot be had (larger than kMaxBytes, no shared
  // memory, the server unable to attach it: then for good).
  std::uint8_t* pixels(std::uint32_t width, std::uint32_t height);
  // Puts the rectangles {x, y, width, height} of the image (inside it) at the same place in
  // the window and waits until the server has read them, so the memory may be written
  // again. False, putting nothing, without an image.
  bool put(std::span<const std::array<std::int32_t, 4>> rects);
  // False once the server could not attach the memory (a display on another machine).
  bool usable() const;

 private:
  struct State;
  explicit X11SharedImage(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace brevanto::gpu

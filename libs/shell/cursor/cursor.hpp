// The pointer position and the Caps Lock state, asked of the window system directly: the
// pointer while the window gets no pointer events (files dragged in from the file
// manager), Caps Lock once per frame.
#pragma once

#include <optional>
#include <thread>

struct SDL_Window;

namespace brevanto::cursor {

struct PointerPos {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PointerPos&) const = default;
};

// Where the pointer is in interface points (origin at the top left of the window's
// content): the pointer's desktop position less the window's, divided by `zoom`. Nothing
// off the thread `main_thread`, outside the window (its right and bottom edges are
// outside), or for a zoom that is not a positive finite number.
std::optional<PointerPos> pointer_position(SDL_Window* window, std::thread::id main_thread,
                                           float zoom);

// The window-relative point (x, y) in window pixels of a window `w` × `h` as interface
// points at `zoom`; nothing outside it.
std::optional<PointerPos> to_interface_points(int x, int y, int w, int h, float zoom);

// Whether Caps Lock is on, from the keyboard state the window system last reported. Any
// thread; keeps nothing.
bool caps_lock();

}  // namespace brevanto::cursor

// The window shell's side of input and output over SDL2: SDL events become our raw input
// events (translated here, so that the logic pass can edit and consume them before any
// widget sees them), and the output's cursor and window commands go back to SDL.
//
// SDL sends no copy, cut or paste events: the key presses that mean them (Ctrl+C, Ctrl+X,
// Ctrl+V, Ctrl+Insert, Shift+Delete, Shift+Insert and the Copy, Cut and Paste keys) are
// turned into those events here, a paste carrying the clipboard's text, in place of the
// key press. Input-method compositions longer than 32 bytes need the extended text-editing
// events that set_sdl_hints() enables before SDL starts.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/events.hpp"
#include "ui/output.hpp"
#include "ui/sdl/keyboard_layout.hpp"

namespace brevanto::ui {

// Sets the SDL hints the shell relies on; call before SDL_Init.
void set_sdl_hints();

std::optional<Key> key_of_sdl(SDL_Keycode k);
Modifiers modifiers_of_sdl(Uint16 kmod);

class SdlInput {
 public:
  // `clipboard_text` reads the system clipboard for paste events.
  explicit SdlInput(std::function<std::string()> clipboard_text);
  ~SdlInput();
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;

  // Where the keyboard layout's names come from: asked at the first key press and at the
  // first key press after SDL reports a keymap change. Without a source (or without names)
  // key events carry no shifted symbol.
  void set_layout_source(std::function<std::optional<LayoutNames>()> source);

  // Adds what one SDL event means to `raw`; false for events it ignores. Does not free
  // the text of SDL_TEXTEDITING_EXT or SDL_DROPFILE events (poll() does).
  bool translate(const SDL_Event& e, RawInput& raw);
  // Polls every pending SDL event into `raw` and frees what SDL allocated for them. The
  // modifiers start from those of the last key event taken (while the window kept the
  // focus), not from SDL's state now: SDL's state already counts keys released further
  // down the queue, and a press queued before such a release was made with them held.
  void poll(RawInput& raw);
  // Whether the window was shown or exposed since the last call: what it showed may be
  // gone, so the last frame has to be shown again.
  bool take_exposed() { return std::exchange(exposed_, false); }

 private:
  void load_layout();

  std::function<std::string()> clipboard_text_;
  std::function<std::optional<LayoutNames>()> layout_source_;
  std::optional<LayoutNames> layout_names_;
  std::unique_ptr<KeyboardLayout> layout_;
  // The names are read at the next key press: none were read yet, or a keymap change was
  // reported (by that press the tool that changed the layout has published its names too).
  bool layout_stale_ = false;
  bool exposed_ = false;
  // The modifiers after the last key event translated; cleared when the focus goes.
  std::optional<Modifiers> held_;
};

// System cursors for the output's cursor icon, created on first use; needs SDL video.
class SdlCursors {
 public:
  SdlCursors() = default;
  ~SdlCursors();
  SdlCursors(const SdlCursors&) = delete;
  SdlCursors& operator=(const SdlCursors&) = delete;
  void apply(CursorIcon icon);
  // Cursor pictures the pass drew (CursorIcon::Image), made once per key: whether the
  // picture of `key` is made; making it from premultiplied RGBA rows top down (as the
  // window system takes them) with the hot spot in pixels; showing it (the arrow when it
  // could not be made). At most 16 pictures are kept; the oldest not shown goes first.
  bool has_image(std::uint64_t key) const;
  void add_image(std::uint64_t key, std::uint32_t width, std::uint32_t height, int hot_x, int hot_y,
                 const std::vector<std::uint8_t>& rgba);
  void apply_image(std::uint64_t key);
  // The icon of the last apply (Image after apply_image).
  CursorIcon shown() const { return shown_; }

 private:
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors_{};
  std::vector<std::pair<std::uint64_t, SDL_Cursor*>> images_;
  CursorIcon shown_ = CursorIcon::Default;
};

// Carries out the window commands of an output on an SDL window: title, size, focus.
// Close and CancelClose are the shell's (FullOutput::close); screenshots are the
// renderer's.
void apply_viewport_commands(SDL_Window* window, const std::vector<ViewportCommand>& commands);
// As above, with the window's rectangle before full screen kept in `windowed` (x, y,
// width, height; empty while none is kept): on a display without a window manager the
// window is sized to the screen for full screen and given that rectangle back after it.
void apply_viewport_commands(SDL_Window* window, const std::vector<ViewportCommand>& commands,
                             std::optional<std::array<int, 4>>& windowed);

}  // namespace brevanto::ui

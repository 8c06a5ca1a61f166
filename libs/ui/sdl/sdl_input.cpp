/*
 * Carries input from SDL into a RawInput and cursor and window requests back to SDL. poll() drains
 * the queue in order through translate(), which appends events or sets fields; key events also
 * update the modifiers that later button and wheel events carry. The keyboard layout is loaded
 * lazily, when a key event needs it after being marked stale. Cursors are made once and cached, by
 * system shape or by picture key. Window commands run in list order, with extra steps for full
 * screen where no window manager runs.
 */
#include "ui/sdl/sdl_input.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gpu/context/window_x11.hpp"

namespace brevanto::ui {

void set_sdl_hints() {
  // Long compositions then arrive as SDL_TEXTEDITING_EXT events, whose text SDL allocates; poll()
  // frees it.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  // A click that focuses the window also reaches the widget under the pointer.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
}

// Works on keycodes, which follow the user's layout, unlike the scancodes physical_key() takes.
// The ranges rely on Key keeping letters, digits and function keys in order: SDLK_3 becomes
// Key::Num0 + 3. Keypad digits and F13 upwards give none.
std::optional<Key> key_of_sdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9)
    return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_LEFT:
      return Key::ArrowLeft;
    case SDLK_RIGHT:
      return Key::ArrowRight;
    case SDLK_UP:
      return Key::ArrowUp;
    case SDLK_DOWN:
      return Key::ArrowDown;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_INSERT:
      return Key::Insert;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return Key::Minus;
    // Plus, keypad plus and equals all arrive as one key, so a shortcut on Equals answers to each
    // of them.
    case SDLK_EQUALS:
    case SDLK_PLUS:
    case SDLK_KP_PLUS:
      return Key::Equals;
    case SDLK_LEFTBRACKET:
      return Key::OpenBracket;
    case SDLK_RIGHTBRACKET:
      return Key::CloseBracket;
    case SDLK_BACKSLASH:
      return Key::Backslash;
    case SDLK_SEMICOLON:
      return Key::Semicolon;
    case SDLK_QUOTE:
      return Key::Quote;
    case SDLK_COMMA:
      return Key::Comma;
    case SDLK_PERIOD:
      return Key::Period;
    case SDLK_SLASH:
      return Key::Slash;
    case SDLK_BACKQUOTE:
      return Key::Backtick;
    case SDLK_CUT:
      return Key::Cut;
    case SDLK_COPY:
      return Key::Copy;
    case SDLK_PASTE:
      return Key::Paste;
    default:
      return std::nullopt;
  }
}

// Each KMOD mask covers the left and the right key. Caps Lock and Num Lock are left out, so they
// cannot upset the exact comparisons in clipboard_action().
Modifiers modifiers_of_sdl(Uint16 kmod) {
  Modifiers m;
  m.ctrl = (kmod & KMOD_CTRL) != 0;
  m.alt = (kmod & KMOD_ALT) != 0;
  m.shift = (kmod & KMOD_SHIFT) != 0;
  m.super_ = (kmod & KMOD_GUI) != 0;
  return m;
}

namespace {

enum class ClipAction { None, Copy, Cut, Paste };

// The dedicated keys act whatever modifiers are held. The combinations compare the whole modifier
// set, so Ctrl+Shift+C is no copy and stays an ordinary key event.
ClipAction clipboard_action(Key k, Modifiers m) {
  if (k == Key::Copy) return ClipAction::Copy;
  if (k == Key::Cut) return ClipAction::Cut;
  if (k == Key::Paste) return ClipAction::Paste;
  if (m == Modifiers::ctrl_only()) {
    if (k == Key::C || k == Key::Insert) return ClipAction::Copy;
    if (k == Key::X) return ClipAction::Cut;
    if (k == Key::V) return ClipAction::Paste;
  }
  if (m == Modifiers::shift_only()) {
    if (k == Key::Delete) return ClipAction::Cut;
    if (k == Key::Insert) return ClipAction::Paste;
  }
  return ClipAction::None;
}

std::optional<PointerButton> button_of_sdl(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
      return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
      return PointerButton::Middle;
    case SDL_BUTTON_X1:
      return PointerButton::Extra1;
    case SDL_BUTTON_X2:
      return PointerButton::Extra2;
    default:
      return std::nullopt;
  }
}

}  // namespace

SdlInput::SdlInput(std::function<std::string()> clipboard_text)
    : clipboard_text_(std::move(clipboard_text)) {}

SdlInput::~SdlInput() = default;

void SdlInput::set_layout_source(std::function<std::optional<LayoutNames>()> source) {
  layout_source_ = std::move(source);
  // Compiled at the first key press: only key events use it, and a start that ends
  // before any key is pressed does not pay for xkbcommon's compile of the keymap.
  layout_.reset();
  layout_names_.reset();
  layout_stale_ = true;
}

void SdlInput::load_layout() {
  // No source and a source without names end the same way: the old layout is dropped and key
  // events carry 0 as their shifted character.
  std::optional<LayoutNames> names = layout_source_ ? layout_source_() : std::nullopt;
  if (!names) {
    layout_.reset();
    layout_names_.reset();
    return;
  }
  // A keymap change that leaves the names as they were keeps the compiled layout.
  if (layout_ && names == layout_names_) return;
  // compile() may return null. The names are stored even so, but the test above also wants a
  // layout, so the next load tries the same names again.
  layout_ = KeyboardLayout::compile(*names);
  layout_names_ = std::move(names);
}

// Needs raw.pixels_per_point set and not zero before the call, as window sizes are divided by it.
// The result tells whether the event was used; an ignored key event may still have changed the
// modifiers.
bool SdlInput::translate(const SDL_Event& e, RawInput& raw) {
  switch (e.type) {
    case SDL_QUIT:
      raw.close_requested = true;
      return true;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          raw.close_requested = true;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          raw.focused = true;
          raw.events.push_back(event::WindowFocused{true});
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          raw.focused = false;
          // A key released while another window has the focus is not reported here, so keeping the
          // old modifiers could leave one stuck in the next poll().
          held_.reset();
          raw.events.push_back(event::WindowFocused{false});
          return true;
        case SDL_WINDOWEVENT_LEAVE:
          raw.events.push_back(event::PointerGone{});
          return true;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
          // Nothing goes into `raw`: the flag waits until take_exposed() reads and clears it.
          exposed_ = true;
          return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          // From pixels to points: a width of 1920 at 1.5 pixels per point gives 1280. SDL may
          // send both event kinds for one change; the second just writes the same size again.
          raw.screen_size = {static_cast<float>(e.window.data1) / raw.pixels_per_point,
                             static_cast<float>(e.window.data2) / raw.pixels_per_point};
          return true;
        default:
          return false;
      }
    case SDL_MOUSEMOTION:
      raw.events.push_back(
          event::PointerMoved{{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const auto b = button_of_sdl(e.button.button);
      if (!b) return false;
      raw.events.push_back(
          event::PointerButtonEv{{static_cast<float>(e.button.x), static_cast<float>(e.button.y)},
                                 *b,
                                 e.type == SDL_MOUSEBUTTONDOWN,
                                 raw.modifiers});
      return true;
    }
    case SDL_MOUSEWHEEL: {
      float x = e.wheel.preciseX, y = e.wheel.preciseY;
      // SDL reports reversed deltas when the scroll direction is flipped; negating them gives the
      // event one sign convention.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
      raw.events.push_back(event::MouseWheel{{x, y}, raw.modifiers});
      return true;
    }
    case SDL_MULTIGESTURE: {
      // A multi-finger gesture of a touch device: its turn joins the frame's rotation.
      const bool turned = std::isfinite(e.mgesture.dTheta) && e.mgesture.dTheta != 0.0f;
      if (turned) raw.gesture_rotation += e.mgesture.dTheta;
      // Two fingers moving apart or together: dDist is the change of their distance in the
      // device's unit square, so spreading them by half its side about doubles the zoom.
      const float d = e.mgesture.dDist;
      // Gestures of three or more fingers still count for rotation, so the result depends on
      // whether they turned.
      if (e.mgesture.numFingers != 2 || !std::isfinite(d)) return turned;
      // Steps multiply, so spreading and closing by the same amount cancel out: a dDist of 0.1
      // gives a factor of exp(0.2), about 1.22, and -0.1 undoes it. Clamping `d` limits one event
      // to a factor of about 7.4, and the frame's product stays within 1/64 to 64.
      const float f = raw.pinch * std::exp(2.0f * std::clamp(d, -1.0f, 1.0f));
      if (std::isfinite(f) && f > 0.0f) raw.pinch = std::clamp(f, 1.0f / 64.0f, 64.0f);
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Taken before the key lookup, so that pressing or releasing Ctrl itself, which has no Key
      // here, still updates the modifiers although the event returns false.
      const Modifiers m = modifiers_of_sdl(e.key.keysym.mod);
      raw.modifiers = m;
      held_ = m;
      const auto k = key_of_sdl(e.key.keysym.sym);
      if (!k) return false;
      const bool pressed = e.type == SDL_KEYDOWN;
      // Only the press is replaced. Ctrl+C gives a Copy on the way down and a KeyEv with pressed
      // false on the way up, so a release can come without its press. Auto-repeat presses repeat
      // the clipboard event.
      if (pressed) {
        switch (clipboard_action(*k, m)) {
          case ClipAction::Copy:
            raw.events.push_back(event::Copy{});
            return true;
          case ClipAction::Cut:
            raw.events.push_back(event::Cut{});
            return true;
          case ClipAction::Paste:
            raw.events.push_back(event::Paste{clipboard_text_ ? clipboard_text_() : std::string()});
            return true;
          case ClipAction::None:
            break;
        }
      }
      // The flag is cleared before loading, so a load that yields no layout is not repeated on
      // every key; the next attempt waits for a keymap change or a new source. Clipboard presses
      // have returned above and do not trigger a load.
      if (std::exchange(layout_stale_, false)) load_layout();
      const char32_t shifted = layout_ ? layout_->shifted(e.key.keysym.scancode) : 0;
      raw.events.push_back(
          event::KeyEv{*k, pressed, e.key.repeat != 0, m, physical_key(e.key.keysym.scancode), shifted});
      return true;
    }
    case SDL_KEYMAPCHANGED:
      // Only marks the layout; a burst of these events costs one load at the next key event that
      // needs it.
      layout_stale_ = true;
      return false;
    case SDL_TEXTINPUT:
      raw.events.push_back(event::Text{e.text.text});
      return true;
    case SDL_TEXTEDITING:
      raw.events.push_back(event::ImePreedit{e.edit.text});
      return true;
    case SDL_TEXTEDITING_EXT:
      raw.events.push_back(event::ImePreedit{e.editExt.text ? e.editExt.text : ""});
      return true;
    case SDL_DROPFILE:
      if (e.drop.file) raw.dropped_files.push_back({e.drop.file});
      return true;
    default:
      return false;
  }
}

void SdlInput::poll(RawInput& raw) {
  if (held_) raw.modifiers = *held_;
  // Multi-finger gestures come only from touch devices (SDL reports none on X11 without one).
  raw.gestures_possible = SDL_GetNumTouchDevices() > 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    translate(e, raw);
    // Freed after translate(), which reads these pointers. Dropped text is freed as well, although
    // translate() ignores it.
    if (e.type == SDL_TEXTEDITING_EXT) SDL_free(e.editExt.text);
    if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
  }
}

// Null entries are system shapes that were not used or cursors that could not be made.
SdlCursors::~SdlCursors() {
  for (SDL_Cursor* c : cursors_)
    if (c) SDL_FreeCursor(c);
  for (auto& [key, c] : images_)
    if (c) SDL_FreeCursor(c);
}

// Also true for a picture whose cursor could not be made, so a caller asking first does not build
// it again each frame.
bool SdlCursors::has_image(std::uint64_t key) const {
  return std::any_of(images_.begin(), images_.end(), [key](const auto& e) { return e.first == key; });
}

void SdlCursors::add_image(std::uint64_t key, std::uint32_t width, std::uint32_t height, int hot_x, int hot_y,
                           const std::vector<std::uint8_t>& rgba) {
  // The byte count must match exactly: 32 by 32 needs 4096 bytes. A refused picture is not
  // remembered, so has_image() stays false for its key. The 512 limit also keeps the int
  // conversions below in range.
  if (has_image(key) || width == 0 || height == 0 || width > 512 || height > 512 ||
      rgba.size() != std::size_t{width} * height * 4)
    return;
  // The window system's cursor pixels: premultiplied ARGB words.
  std::vector<std::uint32_t> argb(std::size_t{width} * height);
  // Bytes 10, 20, 30, 80 (hex, RGBA) become the word 80102030. The colours are already
  // premultiplied and are only moved.
  for (std::size_t i = 0; i < argb.size(); ++i)
    argb[i] = std::uint32_t{rgba[i * 4 + 3]} << 24 | std::uint32_t{rgba[i * 4]} << 16 |
              std::uint32_t{rgba[i * 4 + 1]} << 8 | std::uint32_t{rgba[i * 4 + 2]};
  // The surface borrows the pixels of `argb`, so the vector must live until the surface is freed.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(argb.data(), int(width), int(height), 32,
                                                            int(width * 4), SDL_PIXELFORMAT_ARGB8888);
  SDL_Cursor* c = nullptr;
  if (surface) {
    // SDL refuses a hot spot outside the picture, so it is moved to the nearest pixel inside.
    c = SDL_CreateColorCursor(surface, std::clamp(hot_x, 0, int(width) - 1), std::clamp(hot_y, 0, int(height) - 1));
    SDL_FreeSurface(surface);
  }
  // Pictures are appended, so the first match is the oldest. The current cursor is passed over
  // because freeing it would make SDL switch to its default one. An evicted key has to be added
  // again before it can be shown.
  if (images_.size() >= 16) {
    SDL_Cursor* current = SDL_GetCursor();
    auto old = std::find_if(images_.begin(), images_.end(), [current](const auto& e) { return e.second != current; });
    if (old != images_.end()) {
      if (old->second) SDL_FreeCursor(old->second);
      images_.erase(old);
    }
  }
  images_.emplace_back(key, c);  // a picture that could not be made is remembered as such
}

void SdlCursors::apply_image(std::uint64_t key) {
  auto it = std::find_if(images_.begin(), images_.end(), [key](const auto& e) { return e.first == key; });
  // Going through apply() makes shown() report Default instead of Image.
  if (it == images_.end() || it->second == nullptr) {
    apply(CursorIcon::Default);
    return;
  }
  shown_ = CursorIcon::Image;
  SDL_SetCursor(it->second);
  SDL_ShowCursor(SDL_ENABLE);
}

void SdlCursors::apply(CursorIcon icon) {
  shown_ = icon;
  if (icon == CursorIcon::None) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  // Icons without a case below, Default among them, keep the arrow.
  SDL_SystemCursor s = SDL_SYSTEM_CURSOR_ARROW;
  switch (icon) {
    case CursorIcon::Text:
      s = SDL_SYSTEM_CURSOR_IBEAM;
      break;
    // SDL has a single hand shape, so pointing and grabbing look alike.
    case CursorIcon::PointingHand:
    case CursorIcon::Grab:
    case CursorIcon::Grabbing:
      s = SDL_SYSTEM_CURSOR_HAND;
      break;
    case CursorIcon::Move:
      s = SDL_SYSTEM_CURSOR_SIZEALL;
      break;
    case CursorIcon::Crosshair:
      s = SDL_SYSTEM_CURSOR_CROSSHAIR;
      break;
    case CursorIcon::NotAllowed:
      s = SDL_SYSTEM_CURSOR_NO;
      break;
    case CursorIcon::Wait:
      s = SDL_SYSTEM_CURSOR_WAIT;
      break;
    case CursorIcon::ResizeHorizontal:
      s = SDL_SYSTEM_CURSOR_SIZEWE;
      break;
    case CursorIcon::ResizeVertical:
      s = SDL_SYSTEM_CURSOR_SIZENS;
      break;
    case CursorIcon::ResizeNwSe:
      s = SDL_SYSTEM_CURSOR_SIZENWSE;
      break;
    case CursorIcon::ResizeNeSw:
      s = SDL_SYSTEM_CURSOR_SIZENESW;
      break;
    default:
      break;
  }
  // A reference into the cache, so a cursor created here is kept for later calls. If creation
  // fails the slot stays null: the previous cursor remains and the next apply() tries again.
  SDL_Cursor*& c = cursors_[s];
  if (!c) c = SDL_CreateSystemCursor(s);
  if (c) SDL_SetCursor(c);
  // Undoes the hiding done for CursorIcon::None.
  SDL_ShowCursor(SDL_ENABLE);
}

void apply_viewport_commands(SDL_Window* window, const std::vector<ViewportCommand>& commands) {
  // Starts empty on each call, so a rectangle saved here is lost on return. To restore it when
  // full screen ends in a later call, use the other overload and keep `windowed` between calls.
  std::optional<std::array<int, 4>> windowed;
  apply_viewport_commands(window, commands, windowed);
}

void apply_viewport_commands(SDL_Window* window, const std::vector<ViewportCommand>& commands,
                             std::optional<std::array<int, 4>>& windowed) {
  for (const ViewportCommand& c : commands) {
    if (const auto* t = std::get_if<viewport::Title>(&c)) {
      // SDL sets the title only when the X11 call reports that it did not.
      if (!gpu::set_x11_title(window, t->text)) SDL_SetWindowTitle(window, t->text.c_str());
    } else if (const auto* s = std::get_if<viewport::InnerSize>(&c)) {
      // Sizes below one point, non-finite or beyond what SDL holds are not asked for.
      const auto side = [](float v) {
        // Fractions are cut off, so 800.7 becomes 800. The 0 marks a refused side, and one refused
        // side drops the whole request.
        return std::isfinite(v) && v >= 1.0f && v <= 1.0e6f ? static_cast<int>(v) : 0;
      };
      const int w = side(s->size.x), h = side(s->size.y);
      if (w > 0 && h > 0) SDL_SetWindowSize(window, w, h);
    } else if (std::holds_alternative<viewport::Focus>(c)) {
      SDL_RaiseWindow(window);
      SDL_SetWindowInputFocus(window);
    } else if (std::holds_alternative<viewport::Minimize>(c)) {
      SDL_MinimizeWindow(window);
    } else if (const auto* m = std::get_if<viewport::Maximize>(&c)) {
      // SDL's restore covers both states, so turning Maximize off also brings back a minimized
      // window.
      if (m->on)
        SDL_MaximizeWindow(window);
      else
        SDL_RestoreWindow(window);
    } else if (const auto* mr = std::get_if<viewport::MoveResize>(&c)) {
      // The edge goes over as its plain number, so the enumerators' values must agree with what
      // this function expects.
      gpu::start_x11_move_resize(window, static_cast<int>(mr->edge));
    } else if (const auto* f = std::get_if<viewport::Fullscreen>(&c)) {
      const bool unmanaged = gpu::unmanaged_x11_window(window);
      // The desktop flag contains the plain full-screen bit, so this is true for either kind of
      // full screen.
      const bool was_full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
      // Saved before SDL changes the size, and only on entering: a second request while already
      // full would otherwise store the screen's rectangle. A 1280 by 720 window at 100, 50 is kept
      // as 100, 50, 1280, 720.
      if (unmanaged && f->on && !was_full) {
        std::array<int, 4> r{};
        SDL_GetWindowPosition(window, &r[0], &r[1]);
        SDL_GetWindowSize(window, &r[2], &r[3]);
        windowed = r;
      }
      SDL_SetWindowFullscreen(window, f->on ? Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP) : Uint32(0));
      if (unmanaged) {
        // Runs after full screen has been left, so the old size and position are not set on a
        // window that is still full. The rectangle is then dropped, ready for the next entry.
        if (!f->on && was_full && windowed) {
          SDL_SetWindowSize(window, (*windowed)[2], (*windowed)[3]);
          SDL_SetWindowPosition(window, (*windowed)[0], (*windowed)[1]);
          windowed.reset();
        }
        gpu::place_x11_window(window);
      }
    }
  }
}

}  // namespace brevanto::ui

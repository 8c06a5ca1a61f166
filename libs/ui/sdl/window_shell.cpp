#include "ui/sdl/window_shell.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "ui/render/frame_runner.hpp"

namespace brevanto::ui {

namespace {

// The pointer's positions from window-system points into interface points.
void scale_pointer(std::vector<Event>& events, float factor) {
  for (Event& e : events) {
    if (auto* m = std::get_if<event::PointerMoved>(&e)) m->pos = {m->pos.x * factor, m->pos.y * factor};
    if (auto* b = std::get_if<event::PointerButtonEv>(&e)) b->pos = {b->pos.x * factor, b->pos.y * factor};
  }
}

}  // namespace

std::expected<std::unique_ptr<WindowShell>, gpu::GpuError> WindowShell::create(
    const gpu::WindowOptions& options) {
  set_sdl_hints();
  auto w = gpu::Window::create(options);
  if (!w) return std::unexpected(w.error());
  return std::unique_ptr<WindowShell>(new WindowShell(std::move(*w)));
}

WindowShell::WindowShell(gpu::Window window)
    : window_(std::move(window)), input_([] {
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
      }) {
  renderer_ = std::make_unique<Renderer>(window_.gpu(), window_.format());
  input_.set_layout_source([w = window_.sdl_window()] { return x11_layout_names(w); });
}

FullOutput WindowShell::frame(const std::function<void(Ui&)>& draw) {
  SDL_Window* sw = window_.sdl_window();
  // The window manager's frame arrives after the window is shown: then the window is
  // fitted once more, frame included, into its screen's work area.
  if (!frame_fitted_) frame_fitted_ = window_.fit_frame_to_screen();
  RawInput raw;
  raw.events = std::move(screenshots_);
  screenshots_.clear();
  int w = 0, h = 0;
  SDL_GetWindowSize(sw, &w, &h);
  const gpu::Extent3d px = window_.size();
  const float native = w > 0 ? static_cast<float>(px.width) / static_cast<float>(w) : 1.0f;
  // The interface zoom the context asks for; one that is no usable factor counts as 1.
  float zoom = ctx_.zoom_factor();
  if (!std::isfinite(zoom) || zoom < 0.05f || zoom > 20.0f) zoom = 1.0f;
  raw.native_pixels_per_point = native;
  raw.pixels_per_point = native * zoom;
  raw.screen_size = {static_cast<float>(w) / zoom, static_cast<float>(h) / zoom};
  const Uint32 flags = SDL_GetWindowFlags(sw);
  raw.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  raw.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  raw.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  // Where the window's content lies on the display and the monitor it is on: what keeps
  // menus and popups within the monitor's work area.
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(sw, &wx, &wy);
  if (w > 0 && h > 0)
    raw.outer_rect = Rect{{float(wx) / zoom, float(wy) / zoom}, {float(wx + w) / zoom, float(wy + h) / zoom}};
  if (const int display = SDL_GetWindowDisplayIndex(sw); display >= 0) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
      raw.monitor_size = Vec2{float(bounds.w) / zoom, float(bounds.h) / zoom};
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0)
      raw.monitor_work_area = Rect{{float(usable.x) / zoom, float(usable.y) / zoom},
                                   {float(usable.x + usable.w) / zoom, float(usable.y + usable.h) / zoom}};
  }
  raw.modifiers = modifiers_of_sdl(static_cast<Uint16>(SDL_GetModState()));
  raw.time = static_cast<double>(SDL_GetTicks64()) / 1000.0;
  input_.poll(raw);
  if (zoom != 1.0f) scale_pointer(raw.events, 1.0f / zoom);
  last_input_ = raw;

  FullOutput out = ctx_.run(std::move(raw), draw);
  apply_viewport_commands(sw, out.commands, windowed_);
  if (out.cursor != CursorIcon::Image) cursors_.apply(out.cursor);
  if (out.copied_text) SDL_SetClipboardText(out.copied_text->c_str());
  for (const ViewportCommand& c : out.commands)
    if (std::holds_alternative<viewport::Paste>(c)) {
      char* t = SDL_GetClipboardText();
      screenshots_.push_back(event::Paste{t ? t : ""});
      SDL_free(t);
    }
  if (out.wants_text_input) {
    SDL_Rect r{static_cast<int>(out.text_cursor_rect.min.x * zoom),
               static_cast<int>(out.text_cursor_rect.min.y * zoom),
               std::max(1, static_cast<int>(std::ceil(out.text_cursor_rect.width() * zoom))),
               static_cast<int>(std::ceil(out.text_cursor_rect.height() * zoom))};
    SDL_SetTextInputRect(&r);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  } else if (SDL_IsTextInputActive()) {
    SDL_StopTextInput();
  }

  const bool exposed = input_.take_exposed();
  // A new frame texture holds no earlier picture to redraw parts of.
  const gpu::Texture texture = window_.current_texture();
  if (!(texture == last_texture_)) gate_.reset();
  last_texture_ = texture;
  const gpu::Extent3d target = window_.size();
  last_redraw_ = gate_.plan(*ctx_.draw_data(), out, target.width, target.height, clear_);
  if (last_redraw_.draw) {
    draw_output(*renderer_, ctx_, out, window_, clear_, screenshots_,
                last_redraw_.full ? std::span<const PixelRect>{} : std::span<const PixelRect>(last_redraw_.rects),
                last_redraw_.unchanged);
    if (last_redraw_.full) {
      window_.present();
    } else {
      std::vector<std::array<std::int32_t, 4>> rects;
      for (const PixelRect& r : last_redraw_.rects) rects.push_back({r.x, r.y, r.w, r.h});
      window_.present_rects(rects);
    }
    ++frames_drawn_;
    pixels_drawn_ += last_redraw_.pixels(target.width, target.height);
  } else {
    // Textures no command of the frame samples yet still reach the renderer, for the
    // frames that will draw them.
    renderer_->update_textures(out.textures);
    if (exposed) window_.present();  // the frame texture still holds the picture of the last frame
  }
  // A cursor picture of the pass: rendered once per look (after the frame, so that the
  // textures it draws with are there), then shown by the window system.
  if (out.cursor == CursorIcon::Image && out.cursor_image) {
    if (!cursors_.has_image(out.cursor_image->key))
      if (auto px = draw_cursor_image(*renderer_, window_.gpu(), ctx_, out); px && *px)
        cursors_.add_image(out.cursor_image->key, (*px)->width, (*px)->height, (*px)->hot_x, (*px)->hot_y,
                           (*px)->rgba);
    cursors_.apply_image(out.cursor_image->key);
  } else if (out.cursor == CursorIcon::Image) {
    cursors_.apply(CursorIcon::Default);
  }
  return out;
}

namespace {

// The time between two refreshes of the window's display, in milliseconds; 60 Hz when the
// display does not say or says something implausible.
std::uint64_t refresh_interval_ms(SDL_Window* w) {
  SDL_DisplayMode mode{};
  int hz = 60;
  if (SDL_GetWindowDisplayMode(w, &mode) == 0 && mode.refresh_rate >= 24 &&
      mode.refresh_rate <= 500)
    hz = mode.refresh_rate;
  return static_cast<std::uint64_t>(1000 / hz);
}

}  // namespace

void WindowShell::run(const std::function<void(Ui&)>& draw) {
  const std::uint64_t interval = refresh_interval_ms(window_.sdl_window());
  std::uint64_t last_start = 0;
  bool started = false;
  while (true) {
    // At most one frame per display refresh.
    const std::uint64_t now = SDL_GetTicks64();
    if (started && now < last_start + interval)
      SDL_Delay(static_cast<Uint32>(last_start + interval - now));
    last_start = SDL_GetTicks64();
    started = true;
    const FullOutput out = frame(draw);
    if (after_frame_) after_frame_();
    if (out.close) return;
    if (!screenshots_.empty() || (out.repaint_after && *out.repaint_after <= 0.0)) continue;
    // Sleep until input arrives (left in the queue for the next frame) or the repaint is due,
    // and at most a second: a wake pushed from another thread (a job's end, the desktop
    // turning dark) can go unseen by SDL's X11 wait while the window has the keyboard focus,
    // and the pass it asked for would otherwise wait for the next input. A pass that changes
    // nothing draws nothing (the redraw gate).
    constexpr double kLongestWait = 1.0;
    const double wait = out.repaint_after ? std::min(*out.repaint_after, kLongestWait) : kLongestWait;
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(wait * 1000.0)));
  }
}

}  // namespace brevanto::ui

// The window shell: one SDL window with a GL context, the interface context drawn into it
// by the renderer, and the frame loop between them. Each frame polls SDL's events through
// our translation, runs a pass and carries out the pass's window commands and cursor; it
// then draws and presents only when the picture differs from the one on screen (the
// redraw gate, ui/render/redraw.hpp), takes any screenshot the pass asked for (it arrives
// as an event of the next frame) and shows the last picture again when the window was
// exposed. Between frames the loop sleeps until input arrives or the repaint time the last
// pass asked for comes, and it starts at most one frame per display refresh: input that
// arrives sooner waits in SDL's queue and reaches the next pass together.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/context/window.hpp"
#include "ui/context.hpp"
#include "ui/render/redraw.hpp"
#include "ui/render/renderer.hpp"
#include "ui/sdl/sdl_input.hpp"

namespace brevanto::ui {

class WindowShell {
 public:
  // Sets the SDL hints, opens the window; fails without a window system or GL 4.5.
  static std::expected<std::unique_ptr<WindowShell>, gpu::GpuError> create(
      const gpu::WindowOptions& options);

  Context& ctx() { return ctx_; }
  gpu::Window& window() { return window_; }
  Renderer& renderer() { return *renderer_; }
  const SdlCursors& cursors() const { return cursors_; }
  // The raw input of the last frame, as it was before the pass.
  const RawInput& last_input() const { return last_input_; }
  void set_clear_color(Color32 c) { clear_ = c; }

  // One pass, drawn and presented when the picture changed.
  FullOutput frame(const std::function<void(Ui&)>& draw);
  // Frames until a pass's output closes the window.
  void run(const std::function<void(Ui&)>& draw);
  // Called after each frame of run(), drawn or not (last_redraw() says which).
  void set_after_frame(std::function<void()> f) { after_frame_ = std::move(f); }
  // Frames drawn and presented so far (passes whose picture was unchanged not counted).
  std::uint64_t frames_drawn() const { return frames_drawn_; }
  // What the gate decided for the last pass (whether it was drawn, whole or where), and the
  // device pixels drawn so far.
  const Redraw& last_redraw() const { return last_redraw_; }
  std::uint64_t pixels_drawn() const { return pixels_drawn_; }

 private:
  explicit WindowShell(gpu::Window window);
  gpu::Window window_;
  // The window's rectangle before full screen, on a display without a window manager.
  std::optional<std::array<int, 4>> windowed_;
  bool frame_fitted_ = false;  // the frame the window manager gave the window was fitted in
  Context ctx_;
  std::unique_ptr<Renderer> renderer_;
  SdlInput input_;
  SdlCursors cursors_;
  RawInput last_input_;
  std::vector<Event> screenshots_;
  Color32 clear_ = Color32::opaque(0, 0, 0);
  RedrawGate gate_;
  std::uint64_t frames_drawn_ = 0;
  std::uint64_t pixels_drawn_ = 0;
  Redraw last_redraw_;
  gpu::Texture last_texture_;
  std::function<void()> after_frame_;
};

}  // namespace brevanto::ui

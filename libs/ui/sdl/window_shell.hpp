// The window shell: one SDL window with a GL context, the interface context drawn into it
// by the renderer, and the frame loop between them. Each frame polls SDL's events through
// our translation, runs a pass, carries out the pass's window commands and cursor, draws,
// takes any screenshot the pass asked for (it arrives as an event of the next frame) and
// presents. Between frames the loop sleeps until input arrives or the repaint time the
// last pass asked for comes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/context/window.hpp"
#include "ui/context.hpp"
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

  FullOutput frame(const std::function<void(Ui&)>& draw);
  // Frames until a pass's output closes the window.
  void run(const std::function<void(Ui&)>& draw);

 private:
  explicit WindowShell(gpu::Window window);
  gpu::Window window_;
  Context ctx_;
  std::unique_ptr<Renderer> renderer_;
  SdlInput input_;
  SdlCursors cursors_;
  RawInput last_input_;
  std::vector<Event> screenshots_;
  Color32 clear_ = Color32::opaque(0, 0, 0);
};

}  // namespace brevanto::ui

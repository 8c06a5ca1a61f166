// The main window: made through the interface layer's window shell, it makes the
// application once through the factory it is given and then draws it every frame. The
// first-frame hook settles the GPU start-up marker from the third frame on.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/context/window.hpp"
#include "shell/gpu_startup/gpu_startup.hpp"
#include "shell/services/services.hpp"
#include "shell/tablet/tablet.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui {
class Context;
}
namespace brevanto::automation::workspace {
class AuthorizedWorkspace;
}

namespace brevanto::preset_store {
struct Opened;
}  // namespace brevanto::preset_store

namespace brevanto::shell {

inline constexpr const char* kWindowTitle = "Brevanto";
// The window's class: what the desktop file's StartupWMClass names.
inline constexpr const char* kWindowClass = "Brevanto";

// The program's icon as the window takes it: 8-bit RGBA, rows top first; empty for none.
struct AppIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// What the window-creation step hands the application besides the window.
struct HandOver {
  std::vector<std::string> files;
  std::vector<std::string> unreadable_names;
  bool in_window_menus = false;
  // The window opened without the window system's frame: the program draws its title bar's
  // window buttons and edges.
  bool own_window_frame = false;
  std::optional<std::string> gpu_failure;  // BREVANTO_GPU_STARTUP_FAILURE when set
  std::optional<std::string> fallback_reason;
  bool cpu_fallback = false;   // the first frames make CPU rendering the saved preference
  std::optional<gpu_startup::GpuBackend> remember_backend;
  bool inline_jobs = false;    // BREVANTO_INLINE_JOBS set
  bool cpu_canvas = false;     // the canvas draws on the CPU
  bool cpu_preferred = false;  // the preferences ask for CPU rendering
  std::string gpu_preference;  // the backend the preferences asked for ("auto", "gl", …)
  std::string gpu_selected;    // the backend start-up selected, "env" when forced by one
  // Requests of the desktop received before and while the window runs (quit signals).
  std::shared_ptr<desktop_events::OpenedQueue> opened_events;
  // The first reading of the display profiles, started early in the start-up.
  std::shared_ptr<Receiver<monitor_profile::Reading>> first_displays;
  // Its answer, when it came within the window's wait (set by run_window).
  std::optional<monitor_profile::Reading> displays;
  // The brush-preset store opening on its own thread, when a data folder is known.
  std::shared_ptr<Receiver<preset_store::Opened>> preset_store;
  // Called once the window and its context exist, before the application is made (empty:
  // nothing to call).
  std::function<void()> window_ready;
  // With a control port: the port, the control token and the automation workspace, for
  // the application to start the control server with and to confine automation to.
  struct Control {
    std::uint16_t port = 0;
    std::string token;
    std::shared_ptr<const automation::workspace::AuthorizedWorkspace> workspace;
  };
  std::optional<Control> control;
};

// The running application as the window sees it.
class Application {
 public:
  virtual ~Application() = default;
  // One logic and drawing pass.
  virtual void frame(ui::Ui& ui) = 0;
  // Called once by the first-frame hook after the GPU marker was removed, so that a CPU
  // fallback and the chosen back end become saved preferences.
  virtual void settle_gpu_start(const HandOver&) {}
};

struct CreationContext {
  ui::Context& ctx;
  gpu::Window& window;
  Services& services;
  HandOver& hand_over;
  // Settles the GPU start-up (the marker goes, then Application::settle_gpu_start); runs
  // once, later calls do nothing. An application that takes it (moves it out) decides
  // when the first healthy frame has come; otherwise the window settles from the third
  // pass on.
  std::function<void()> settle_gpu_start;
  // Where the pen tablet's samples go (the interface's stylus feed), set by the
  // application factory; without one no tablet input is installed.
  tablet::Sink stylus_sink;
};

// Makes the application the window runs, once the window exists (the program's
// composition root gives the application core's); empty, or answering null, the window
// shows an empty frame.
using ApplicationFactory = std::function<std::unique_ptr<Application>(CreationContext&)>;

struct WindowRunResult {
  gpu_startup::RunEnd end = gpu_startup::RunEnd::Success;
  std::string error;  // the window shell's error in its debug form
};

// Builds the window options (title, class, icon, 1440 x 900, at least 760 x 480), opens the
// window, makes the application with `make_application` and runs the frame loop until the
// window closes.
WindowRunResult run_window(gpu_startup::Guard& guard, HandOver hand_over,
                           const ApplicationFactory& make_application, AppIcon icon = {});

// The window-builder hook: raises an inner size below the minimum to it, keeping the
// window's centre where it was.
void at_least_min_size(gpu::WindowOptions& options);

}  // namespace brevanto::shell

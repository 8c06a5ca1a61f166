#include "shell/window/window_run.hpp"

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "base/enum_table.hpp"
#include "shell/app_dirs/app_dirs.hpp"
#include "shell/monitor_profile/x11_watch.hpp"
#include "shell/services/document_io.hpp"
#include "shell/services/recovery.hpp"
#include "shell/tablet/x11_tablet.hpp"
#include "shell/x11_events/x11_events.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/keys.hpp"
#include "ui/tooltips.hpp"
#include "ui/sdl/window_shell.hpp"

namespace brevanto::shell {

namespace {

// The application before the core is built: an empty frame.
class EmptyApplication final : public Application {
 public:
  void frame(ui::Ui&) override {}
};

// The first display reading, waited for at most 2 seconds since the window exists: logged,
// and given back for the colour state (the canvas's display conversion).
// A reader that did not answer in time stays in `first` for the interface to poll.
std::optional<monitor_profile::Reading> take_first_displays(std::shared_ptr<Receiver<monitor_profile::Reading>>& first) {
  auto got = first->recv_for(std::chrono::seconds(2));
  const char* target = "brevanto::monitor_profile";
  if (auto* e = std::get_if<RecvError>(&got)) {
    logging::log(logging::Level::Warn, target,
                 *e == RecvError::Empty ? "the display profile reader gave no answer within 2 s"
                                        : "the display profile reader stopped without an answer");
    if (*e == RecvError::Disconnected) first.reset();
    return std::nullopt;
  }
  auto& reading = std::get<monitor_profile::Reading>(got);
  if (!reading) {
    logging::log(logging::Level::Warn, target, reading.error());
    return std::move(reading);
  }
  for (const monitor_profile::Display& d : *reading)
    logging::log(logging::Level::Info, target,
                 "display " + std::to_string(d.id) + " \"" + d.name + "\" at " +
                     std::to_string(long(d.frame[0])) + "," + std::to_string(long(d.frame[1])) +
                     " " + std::to_string(long(d.frame[2])) + "x" + std::to_string(long(d.frame[3])) +
                     (d.icc_profile ? ", ICC profile of " + std::to_string(d.icc_profile->size()) + " bytes"
                                    : std::string(", no ICC profile")));
  return std::move(reading);
}

}  // namespace

void at_least_min_size(gpu::WindowOptions& o) {
  if (o.min_width == 0 && o.min_height == 0) return;
  const std::uint32_t w = std::max(o.width, o.min_width), h = std::max(o.height, o.min_height);
  if (w == o.width && h == o.height) return;
  if (o.position) {
    (*o.position)[0] -= static_cast<int>((w - o.width) / 2);
    (*o.position)[1] -= static_cast<int>((h - o.height) / 2);
  }
  o.width = w;
  o.height = h;
}

WindowRunResult run_window(gpu_startup::Guard& guard, HandOver hand_over,
                           const ApplicationFactory& make_application, AppIcon icon) {
  const auto asked = std::chrono::steady_clock::now();
  if (auto refused = gpu_startup::configure(guard))
    return {gpu_startup::RunEnd::GpuError, *refused};
  gpu::WindowOptions options;
  options.title = kWindowTitle;
  options.width = 1440;
  options.height = 900;
  options.min_width = 760;
  options.min_height = 480;
  options.debug = false;
  options.window_class = kWindowClass;
  options.borderless = hand_over.own_window_frame;
  options.icon_width = icon.width;
  options.icon_height = icon.height;
  options.icon_rgba = std::move(icon.rgba);
  at_least_min_size(options);
  // The X events of SDL's connection reach the tablet input and the display watch through
  // SDL's event filter, which must be in place before the window makes any event.
  x11_events::install();
  auto shell = ui::WindowShell::create(options);
  if (!shell) {
    // A window system that cannot start is not the GPU's fault; everything after it is.
    const bool window_system = shell.error().text.starts_with("SDL video:");
    return {window_system ? gpu_startup::RunEnd::OtherError : gpu_startup::RunEnd::GpuError,
            shell.error().message()};
  }
  // SDL falls back to its offscreen driver when no display can be reached: the window would
  // then run unseen for ever. That is a missing window system, unless it was asked for.
  if (const char* driver = SDL_GetCurrentVideoDriver();
      driver != nullptr && std::getenv("SDL_VIDEODRIVER") == nullptr &&
      (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy"))
    return {gpu_startup::RunEnd::OtherError,
            std::string("no window system: no display could be reached (SDL video driver ") +
                driver + ")"};
  *guard.window_created = true;
  // A press is taken where its X event says it was, not where the last motion left SDL.
  x11_events::take_button_positions();

  const gpu::AdapterInfo& info = (*shell)->window().gpu().adapter.info();
  gpu_startup::record_adapter(guard, {info.name, std::string(record::name_of(info.backend)),
                                      gpu_startup::driver_text(info.driver, info.driver_info),
                                      info.device_type == gpu::DeviceType::Cpu});

  // Why the canvas does not draw on the GPU, when it does not.
  std::optional<std::string> note;
  {
    std::lock_guard lock(*guard.note_mutex);
    note = std::exchange(*guard.adapter_note, std::nullopt);
  }
  const auto& reason = guard.plan.reason;
  if (reason && note)
    hand_over.fallback_reason = *reason + ". " + *note;
  else
    hand_over.fallback_reason = reason ? reason : note;
  const bool software = info.device_type == gpu::DeviceType::Cpu;
  if (software && guard.preference.mode != gpu_startup::RenderingMode::Cpu)
    hand_over.fallback_reason = "No compatible hardware graphics adapter; using software graphics.";
  // BREVANTO_GPU_CANVAS_ON_SOFTWARE (tests): a software adapter keeps the GPU canvas.
  const bool software_canvas = software && std::getenv("BREVANTO_GPU_CANVAS_ON_SOFTWARE") == nullptr;
  hand_over.cpu_canvas = software_canvas || guard.plan.backend == gpu_startup::GpuBackend::Cpu ||
                         std::getenv("BREVANTO_CPU_CANVAS") != nullptr ||
                         guard.preference.mode == gpu_startup::RenderingMode::Cpu;
  hand_over.cpu_preferred = guard.preference.mode == gpu_startup::RenderingMode::Cpu;
  hand_over.inline_jobs = std::getenv("BREVANTO_INLINE_JOBS") != nullptr;
  const char* failure = std::getenv(gpu_startup::kFailureVariable);
  if (failure) hand_over.gpu_failure = std::string(failure);
  hand_over.cpu_fallback = failure != nullptr ||
                           (guard.plan.remember && guard.plan.backend == gpu_startup::GpuBackend::Cpu);
  if (guard.plan.remember) hand_over.remember_backend = guard.plan.backend;
  hand_over.gpu_preference = std::string(gpu_startup::backend_id(guard.preference.backend));
  hand_over.gpu_selected =
      guard.plan.env ? std::string("env") : std::string(gpu_startup::backend_id(guard.plan.backend));

  if (hand_over.window_ready) hand_over.window_ready();
  Services services = native_services();
  // The desktop services that need the window.
  if (hand_over.opened_events)
    services.poll_opened = [q = hand_over.opened_events] { return q->take(); };
  services.pointer_position = [w = (*shell)->window().sdl_window(),
                               main = std::this_thread::get_id()](float zoom) {
    return cursor::pointer_position(w, main, zoom);
  };
  services.caps_lock = cursor::caps_lock;
  services.terminate_later = desktop_events::terminate_later;
  // The run's one recovery store, in the data folder's "Recovery" folder (none without one).
  std::optional<std::filesystem::path> recovery_folder;
  if (const auto& dir = app_dirs::current().dir) recovery_folder = *dir / "Recovery";
  services.recovery = shell::services::recovery_services(recovery_folder);
  services.display_profiles = monitor_profile::detect_async;
  // A profile put on the root window or a monitor that changed while the program runs.
  const std::unique_ptr<monitor_profile::ChangeWatch> display_watch =
      monitor_profile::ChangeWatch::install((*shell)->window().sdl_window(), shell::services::wake_main_loop);
  if (display_watch) services.displays_changed = [w = display_watch.get()] { return w->take_changed(); };
  services.screen_color = [](std::function<void()> wake) {
    return screen_color::start(screen_color::x11_source(), screen_color::window_shell_monitors(),
                               std::move(wake));
  };
  if (hand_over.first_displays) hand_over.displays = take_first_displays(hand_over.first_displays);
  // Other editors keep their settings on other systems: no folder is searched by default.
  services.other_editor_shortcuts = [] { return editor_settings::other_editor_shortcuts(std::nullopt); };
  std::unique_ptr<Application> app;
  bool settled = false;
  auto slot = guard.slot;
  auto settle = [&] {
    if (settled) return;
    settled = true;
    slot->finish();
    if (app) app->settle_gpu_start(hand_over);
  };
  CreationContext creation{(*shell)->ctx(), (*shell)->window(), services, hand_over, settle, {}};
  if (make_application) app = make_application(creation);
  if (!app) app = std::make_unique<EmptyApplication>();
  // Whether the application took the settling over (its own first-healthy-frame rule).
  const bool app_settles = !creation.settle_gpu_start;
  // The pen tablet, once the stylus feed exists; removed before the application goes.
  std::unique_ptr<tablet::x11::Monitor> tablet_input;
  if (creation.stylus_sink) {
    auto installed = tablet::x11::Monitor::install((*shell)->window().sdl_window(), std::this_thread::get_id(),
                                                   std::move(creation.stylus_sink));
    if (installed) {
      tablet_input = std::move(*installed);
      logging::log(logging::Level::Info, "brevanto::tablet",
                   "tablet input: " + std::to_string(tablet_input->tablet_devices()) + " tablet devices");
    } else {
      logging::log(logging::Level::Warn, "brevanto::tablet", installed.error().message());
    }
  }

  // The first-frame hook: from the third pass on the marker goes. Until then each pass
  // asks for another, so that an idle window still reaches it.
  int passes = 0;
  // At debug level, each pass says where the pointer was and what the redraw gate let
  // through: the whole frame, some rectangles of it, or nothing.
  constexpr std::string_view kRedrawLog = "brevanto::redraw";
  if (const logging::AppLogger* logger = logging::installed();
      logger != nullptr && logger->enabled(logging::Level::Debug, kRedrawLog)) {
    ui::WindowShell& s = **shell;
    s.set_after_frame([&s, &passes, kRedrawLog] {
      const ui::Redraw& r = s.last_redraw();
      const gpu::Extent3d size = s.window().size();
      std::string line = "pass " + std::to_string(passes) + ": pointer ";
      if (const std::optional<ui::Vec2> at = s.ctx().input().pointer_pos())
        line += std::to_string(static_cast<int>(std::lround(at->x))) + "," +
                std::to_string(static_cast<int>(std::lround(at->y)));
      else
        line += "none";
      line += "; drew " + std::to_string(r.pixels(size.width, size.height)) + " of " +
              std::to_string(std::uint64_t{size.width} * size.height) + " px";
      // Rectangles copied from the renderer's backdrop of what lies under them say so.
      if (r.draw)
        line += r.full ? " (whole)"
                       : " (" + std::to_string(r.rects.size()) + " rects" +
                             (s.renderer().last_over_backdrop() ? " over the backdrop" : "") + ")";
      // The tooltip the pass showed, in window points: a test holds it apart from what it
      // must not cover in every pass, not only in the one that settles.
      if (const std::optional<ui::Rect> tip = ui::shown_tooltip(s.ctx())) {
        char at[96];
        std::snprintf(at, sizeof at, "; tooltip %g,%g %gx%g", double(tip->min.x), double(tip->min.y),
                      double(tip->width()), double(tip->height()));
        line += at;
      }
      // The buttons, keys, wheel turns and text the toolkit took in the pass (buttons
      // numbered as X numbers them): an input named here has been seen by the pass's
      // widgets, so what comes after it reaches a later pass. What is typed stays out of the log: a character key
      // pressed without Ctrl, Alt or Super is "key typed", text is "text".
      std::string took;
      for (const ui::Event& e : s.ctx().toolkit_events()) {
        std::string what;
        if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) {
          constexpr int kXButton[] = {1, 3, 2, 8, 9};
          what = (b->pressed ? "press " : "release ") + std::to_string(kXButton[static_cast<std::size_t>(b->button)]);
        } else if (const auto* k = std::get_if<ui::event::KeyEv>(&e); k != nullptr && k->pressed) {
          const std::string_view name = ui::key_name(k->key);
          const bool typed = name.size() == 1 && !k->modifiers.ctrl && !k->modifiers.alt && !k->modifiers.super_;
          what = typed ? std::string("key typed") : "key " + std::string(name);
        } else if (std::holds_alternative<ui::event::Text>(e)) {
          what = "text";
        } else if (const auto* w = std::get_if<ui::event::MouseWheel>(&e)) {
          // A turn towards the user is "wheel down", as X's button 5.
          if (w->delta.y != 0.0f) what = w->delta.y > 0.0f ? "wheel up" : "wheel down";
          else if (w->delta.x != 0.0f) what = w->delta.x > 0.0f ? "wheel right" : "wheel left";
        }
        if (!what.empty()) took += (took.empty() ? "; took " : ", ") + what;
      }
      line += took;
      logging::log(logging::Level::Debug, kRedrawLog, line);
    });
  }
  (*shell)->run([&](ui::Ui& ui) {
    ++passes;
    app->frame(ui);
    if (passes == 1) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - asked).count();
      logging::log(logging::Level::Info, "brevanto",
                   "first frame drawn " + std::to_string(ms) + " ms after the window was asked for");
    }
    if (app_settles) return;
    if (!settled && passes >= 3) settle();
    if (!settled) ui.ctx().request_repaint();
  });
  logging::log(logging::Level::Info, "brevanto", "the window was closed after " +
                                                     std::to_string(passes) + " frames");
  return {};
}

}  // namespace brevanto::shell

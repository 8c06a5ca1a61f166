/*
 * Builds the application from the shell's creation context and connects it to the window. The
 * closure from `application_factory` adapts the shell's services, loads the preferences into a new
 * session, makes the app around that session, and then reports the preferences, the graphics
 * set-up and the start-up files, in that order. Afterwards each frame runs the app's logic pass
 * before its draw pass, while raw input reaches the app through a plugin hook.
 */
#include "interface/host.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "gpu/context/window.hpp"
#include "gpu/device/device.hpp"
#include "interface/app.hpp"
#include "interface/gpu_canvas/gpu_canvas.hpp"
#include "interface/i18n/catalog.hpp"
#include "shell/logging/logging.hpp"
#include "shell/services/services.hpp"
#include "shell/window/window_run.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

class WindowApplication final : public shell::Application {
 public:
  WindowApplication(std::unique_ptr<BrevantoApp> app, ui::Context& ctx)
      : app_(std::move(app)), hook_(std::make_shared<RawInputHook>(*app_)) {
    ctx.add_plugin(hook_);
  }
  // The context was handed the shared hook as well, so the hook may outlast this object; it is
  // detached here while the app still exists, since members are destroyed after this body.
  ~WindowApplication() override { hook_->detach(); }
  void frame(ui::Ui& ui) override {
    app_->logic_pass(ui.ctx());
    app_->draw_pass(ui);
  }

 private:
  // Must stay declared before `hook_`: members are initialised in declaration order, and the
  // hook's initialiser dereferences this pointer.
  std::unique_ptr<BrevantoApp> app_;
  std::shared_ptr<RawInputHook> hook_;
};

// What the start-up worked out that the user should see: why the canvas draws on the
// CPU (a GPU failure, or the fallback reason unless the preferences chose the CPU), the
// files named on the command line (opened as one batch) and the names that are not valid
// Unicode. Notices and opening go through the features the composition root filled.
void announce_start(BrevantoApp& app, const shell::HandOver& hand_over) {
  std::optional<std::string> graphics = hand_over.gpu_failure;
  // A GPU failure takes precedence and is announced even when the preferences chose the CPU; the
  // fallback reason is used only for a CPU canvas that was not chosen.
  if (!graphics && hand_over.cpu_canvas && !hand_over.cpu_preferred) graphics = hand_over.fallback_reason;
  if (graphics) {
    logging::log(logging::Level::Info, "brevanto", "graphics: " + *graphics);
    if (app.seams.post_notice)
      app.seams.post_notice(app, i18n::t("Switched to CPU rendering"), *graphics, 0);
  }
  if (!hand_over.files.empty()) {
    logging::log(logging::Level::Info, "brevanto",
                 "opening " + std::to_string(hand_over.files.size()) +
                     (hand_over.files.size() == 1 ? " file" : " files") + " named on the command line");
    if (app.seams.open_paths) (void)app.seams.open_paths(app, hand_over.files);
  }
  // All unreadable names share one notice, one line each, while the log gets a separate entry per
  // name.
  if (!hand_over.unreadable_names.empty()) {
    std::string body;
    for (const std::string& name : hand_over.unreadable_names) {
      const std::string line = i18n::fmt(
          i18n::t("{path}: the path is not valid Unicode; rename the file and open it again."),
          {{"path", name}});
      logging::log(logging::Level::Warn, "brevanto_ui::file_open", line);
      body += (body.empty() ? "" : "\n") + line;
    }
    if (app.seams.post_notice) app.seams.post_notice(app, i18n::t("Could not open"), body, 1);
  }
}

// The graphics set-up into the timing record and the log; the GPU canvas is made on the
// window's device unless the canvas draws on the CPU.
void describe_graphics(BrevantoApp& app, gpu::Window& window, const shell::HandOver& hand_over) {
  gpu::Gpu& gpu = window.gpu();
  // A reference into the app's own record, so the loop at the end logs it as it stands after
  // either branch below.
  gpu_canvas::GpuInfo& info = app.perf.info;
  info.preference = hand_over.gpu_preference;
  info.selected = hand_over.gpu_selected;
  info.fallback = hand_over.fallback_reason;
  info.canvas = "cpu";
  if (hand_over.cpu_canvas)
    info.set_adapter(gpu.adapter.info());
  else
    app.set_gpu_device(gpu, window.format());
  for (const std::string& line : info.lines()) logging::log(logging::Level::Info, "brevanto_ui::gpu_canvas", line);
}

}  // namespace

void report_prefs_load(BrevantoApp& app, const prefs::PrefsFileLoad& load) {
  if (!load.error && load.notices.empty()) return;
  std::vector<std::string> lines;
  if (load.error) {
    app.ui.status = "Preferences were reset: " + *load.error;
    lines.push_back(app.ui.status);
  } else {
    // The early return guarantees at least one notice when there is no error, so `front` is valid
    // here.
    app.ui.status = load.notices.front();
    app.ui.status_is_error = true;
  }
  // An error with two notices gives a body of three lines; without an error the first notice
  // appears both in the status line and in the body.
  lines.insert(lines.end(), load.notices.begin(), load.notices.end());
  std::string body;
  for (const std::string& line : lines) {
    logging::log(logging::Level::Warn, "brevanto_ui::prefs_ui", line);
    body += (body.empty() ? "" : "\n") + line;
  }
  if (app.seams.post_notice)
    app.seams.post_notice(app, load.error ? i18n::t("Preferences were reset") : i18n::t("Some preferences were reset"), body, 0);
}

void RawInputHook::on_input(ui::Context& ctx, ui::RawInput& raw) {
  // A hook without an app ignores the input.
  if (app_ != nullptr) app_->raw_input(ctx, raw);
}

std::unique_ptr<BrevantoApp> create_app(std::unique_ptr<Session> session, Services services,
                                        Seams seams) {
  auto app = std::make_unique<BrevantoApp>(std::move(session), std::move(services), std::move(seams));
  app->title_bar_inset = true;
  // Only the variable's presence counts: setting it to "0" or to nothing still turns background
  // jobs off.
  app->background_jobs = std::getenv("BREVANTO_INLINE_JOBS") == nullptr;
  return app;
}

shell::ApplicationFactory application_factory(HostServices engine_host, Seams seams) {
  // The host and the seams are captured by value and copied on each call, so running the factory
  // does not use them up.
  return [engine_host = std::move(engine_host), seams = std::move(seams)](
             shell::CreationContext& c) -> std::unique_ptr<shell::Application> {
    Services services;
    // Each service is taken over only when the shell supplies it; otherwise the slot keeps what
    // `Services` starts with.
    if (c.services.beep != nullptr) services.beep = c.services.beep;
    if (c.services.open_url) services.open_url = c.services.open_url;
    if (c.services.caps_lock) services.caps_lock_state = c.services.caps_lock;
    if (c.services.poll_opened)
      services.os_events = [poll = c.services.poll_opened] {
        std::vector<OsEvent> out;
        // An event marked as quit becomes a Quit and its paths are not passed on; for the others
        // the paths are moved out of the polled event.
        for (desktop_events::OpenedEvent& e : poll())
          out.push_back(e.quit ? OsEvent(os_event::Quit{}) : OsEvent(os_event::Open{std::move(e.paths)}));
        return out;
      };
    if (c.services.write_file)
      services.write_file = [write = c.services.write_file](const std::string& path,
                                                            std::string_view bytes) {
        return write(std::filesystem::path(path), bytes);
      };
    // The session starts from the preferences file; a file that cannot be used leaves the
    // defaults, and the user is told why.
    auto session = std::make_unique<Session>(engine_host);
    prefs::PrefsFileLoad load;
    // Has to happen before `create_app`, which takes ownership of the session; without a
    // preferences file `load` stays as constructed.
    if (const auto file = shell::services::prefs_file()) load = prefs::load_prefs_file(*session, *file);
    auto app = create_app(std::move(session), std::move(services), seams);
    report_prefs_load(*app, load);
    describe_graphics(*app, c.window, c.hand_over);
    // Comes after the graphics set-up, so a GPU canvas has received its device before the command
    // line's files are opened.
    announce_start(*app, c.hand_over);
    return std::make_unique<WindowApplication>(std::move(app), c.ctx);
  };
}

}  // namespace brevanto::interface

#include "interface/host.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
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
  ~WindowApplication() override { hook_->detach(); }
  void frame(ui::Ui& ui) override {
    app_->logic_pass(ui.ctx());
    app_->draw_pass(ui);
  }

 private:
  std::unique_ptr<BrevantoApp> app_;
  std::shared_ptr<RawInputHook> hook_;
};

}  // namespace

void RawInputHook::on_input(ui::Context& ctx, ui::RawInput& raw) {
  if (app_ != nullptr) app_->raw_input(ctx, raw);
}

std::unique_ptr<BrevantoApp> create_app(std::unique_ptr<Session> session, Services services,
                                        Seams seams) {
  auto app = std::make_unique<BrevantoApp>(std::move(session), std::move(services), std::move(seams));
  app->title_bar_inset = true;
  app->background_jobs = std::getenv("BREVANTO_INLINE_JOBS") == nullptr;
  return app;
}

shell::ApplicationFactory application_factory(HostServices engine_host, Seams seams) {
  return [engine_host = std::move(engine_host), seams = std::move(seams)](
             shell::CreationContext& c) -> std::unique_ptr<shell::Application> {
    Services services;
    if (c.services.beep != nullptr) services.beep = c.services.beep;
    // The session starts from the preferences file; a file that cannot be used leaves the
    // defaults, and the status line says why.
    auto session = std::make_unique<Session>(engine_host);
    std::optional<std::string> problem;
    if (const auto file = shell::services::prefs_file()) {
      prefs::PrefsFileLoad load = prefs::load_prefs_file(*session, *file);
      if (load.error)
        problem = std::move(load.error);
      else if (!load.notices.empty())
        problem = std::move(load.notices.front());
    }
    auto app = create_app(std::move(session), std::move(services), seams);
    if (problem) {
      app->ui.status = std::move(*problem);
      app->ui.status_is_error = true;
    }
    return std::make_unique<WindowApplication>(std::move(app), c.ctx);
  };
}

}  // namespace brevanto::interface

// How the program starts the interface: the application object made with the host's
// flags, and the factory through which the shell's window makes it.
#pragma once

#include <memory>

#include "engine/session/host_services.hpp"
#include "interface/seams.hpp"
#include "interface/services.hpp"
#include "shell/window/window_run.hpp"
#include "ui/context.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::interface {

class BrevantoApp;

// The application object as the host sets it up after building it: the features' seams
// as the caller filled them, the title-bar inset on, and background jobs on unless the
// environment variable BREVANTO_INLINE_JOBS is present.
std::unique_ptr<BrevantoApp> create_app(std::unique_ptr<Session> session, Services services,
                                        Seams seams);

// The context plug-in that hands each frame's raw input to the application's raw-input
// callback before the toolkit sees it. detach() before the application goes.
class RawInputHook final : public ui::Plugin {
 public:
  explicit RawInputHook(BrevantoApp& app) : app_(&app) {}
  void detach() { app_ = nullptr; }
  void on_input(ui::Context& ctx, ui::RawInput& raw) override;

 private:
  BrevantoApp* app_;
};

// The factory the program hands the shell's window: it makes the session with the
// engine's host services and the preferences file, and the application object with the
// window's host services and a copy of `seams`; the window then runs its raw-input
// callback, logic pass and drawing pass every frame.
shell::ApplicationFactory application_factory(HostServices engine_host, Seams seams);

}  // namespace brevanto::interface

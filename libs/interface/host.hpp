// How the program starts the interface: the application object made with the host's
// flags, and the shell's window filled with it.
#pragma once

#include <memory>

#include "interface/services.hpp"
#include "ui/context.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::interface {

class BrevantoApp;

// The application object as the host sets it up after building it: the chrome in its
// empty slots, the title-bar inset on, and background jobs on unless the environment
// variable BREVANTO_INLINE_JOBS is present.
std::unique_ptr<BrevantoApp> create_app(std::unique_ptr<Session> session, Services services);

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

// Fills the shell's application slot: the main window runs the application object's
// raw-input callback, logic pass and drawing pass every frame.
void install_application();

}  // namespace brevanto::interface

// How the program starts the interface: the application object made with the host's
// flags, and the factory through which the shell's window makes it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "engine/session/host_services.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/services.hpp"
#include "shell/window/window_run.hpp"
#include "ui/context.hpp"

namespace brevanto {
class Session;
namespace prefs {
struct PrefsFileLoad;
}
}

namespace brevanto::interface {

class BrevantoApp;

// The application object as the host sets it up after building it: the features' seams
// as the caller filled them, the title-bar inset on, background jobs on unless the
// environment variable BREVANTO_INLINE_JOBS is present, and the tests' hold on the jobs'
// starts (engine/jobs/job_hold.hpp, served by the control requests "test.jobHold.*") only
// when BREVANTO_TEST_JOB_HOLD is "1", which the end-to-end tests' harness sets.
std::unique_ptr<BrevantoApp> create_app(std::unique_ptr<Session> session, Services services,
                                        Seams seams);

// The host's document services on this desktop: the file dialogs (zenity or kdialog) and
// the wake for their answers, the exporter and the save jobs' writer, and images through
// the system clipboard (xclip, or wl-copy and wl-paste on Wayland).
void fill_document_services(Services& services);

// With a control port only: the automation workspace, and the automation gate in its two
// forms, the host's command check (a refusal as its text) and the session's pre-dispatch
// hook (a refusal as the engine's error). Without one nothing is installed.
void install_automation(Services& services, const std::optional<shell::HandOver::Control>& control);

// What loading the preferences file found, told before the files named on the command line
// open: a refused file sets the status line to "Preferences were reset: " and the reason
// (the error mark left as it was); a file read in part puts its first notice there, marked
// as an error. Either way every line is logged as a warning and posted as a notice, so that
// it outlasts the status line, which the first opened file overwrites.
void report_prefs_load(BrevantoApp& app, const prefs::PrefsFileLoad& load);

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
//
// With a control port (the hand-over's control), automation is confined to the workspace:
// the host's command check and the session's pre-dispatch hook are the automation gate's,
// and `start_control` starts the control server, whose request queue the application
// drains every frame; without a port neither is installed.
using ControlStart = std::function<std::optional<Receiver<ControlRequest>>(const shell::HandOver::Control& control,
                                                                          std::function<void()> wake)>;
shell::ApplicationFactory application_factory(HostServices engine_host, Seams seams, ControlStart start_control = {});

}  // namespace brevanto::interface

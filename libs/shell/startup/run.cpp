/*
 * Runs the program from its arguments to its exit status. The options are read and checked first,
 * so a bad command line ends the run with status 2 before the log file is opened or the window
 * made. Then the control settings, the quit signals, the display reading and the presets are
 * prepared and gathered in one HandOver, which run_window takes over. The graphics guard travels
 * beside it, from prepare through run_window to end_of_run, whose answer on a relaunch comes
 * before the run's own result in choosing the status.
 */
#include "shell/startup/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/decode.hpp"
#include "engine/inspect/build_info.hpp"
#include "engine/preset_store/store.hpp"
#include "shell/app_dirs/app_dirs.hpp"
#include "shell/desktop_events/desktop_events.hpp"
#include "shell/gpu_startup/gpu_startup.hpp"
#include "shell/logging/crash_guard.hpp"
#include "shell/logging/logging.hpp"
#include "shell/services/services.hpp"
#include "shell/startup/control.hpp"
#include "shell/startup/options.hpp"
#include "shell/ui_state/ui_state.hpp"
#include "shell/window/window_run.hpp"

namespace brevanto::startup {

namespace {

void print_err(const std::string& line) {
  const std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

// The icon as the window takes it; a PNG that does not decode is logged and leaves none.
shell::AppIcon decode_icon(std::span<const std::uint8_t> png) {
  if (png.empty()) return {};
  auto image = codecs::decode(png);
  if (!image) {
    logging::log(logging::Level::Warn, "brevanto::app_icon", "app icon: " + image.error().message());
    return {};
  }
  return {image->width, image->height, image->to_rgba8()};
}

// The last line a run leaves in the log.
int exit_with(int status) {
  // The early returns for --version, --help and status 2 don't pass through here.
  logging::log(logging::Level::Info, "brevanto", "exiting with status " + std::to_string(status));
  return status;
}

}  // namespace

int run_program(int argc, char** argv, const StartupServices& services) {
  const bool own_logger = logging::install();
  crash_guard::install_hook();

  StartupOptions options;
  read_environment(options);
  // With argc 0 there is no program name to skip, and argv + 1 would lie beyond the end of the
  // range.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (read_command_line(options, args)) {
    // Both this and --help end the run before the collected errors are looked at: "--control x
    // --version" prints the version and returns 0.
    case ParseEnd::Version:
      std::printf("brevanto %s\n", build_info::long_version().c_str());
      return 0;
    case ParseEnd::Help:
      std::fputs(usage_text(services.control_server).c_str(), stdout);
      return 0;
    case ParseEnd::Complete:
      break;
  }
  if (!options.errors.empty()) {
    for (const std::string& e : options.errors) print_err("brevanto: " + e);
    return 2;
  }

  const app_dirs::DataDir& data = app_dirs::current();
  if (data.dir && own_logger)
    if (logging::AppLogger* l = logging::installed()) l->open_log_file(*data.dir);
  for (const std::string& line : services.absent_services)
    logging::log(logging::Level::Info, "brevanto::startup", "not in this build: " + line);

  std::optional<ControlConfig> control;
  if (options.control_port) {
    // Has to come before the unsetenv below, because server_token looks the variable up in the
    // environment.
    auto token = server_token(options);
    if (!token) {
      print_err("brevanto: cannot configure control authentication: " + token.error());
      return 2;
    }
    print_err(automation::security::token_line(*token));
    // Children never inherit the token.
    ::unsetenv("BREVANTO_CONTROL_TOKEN");
    auto workspace = authorize_workspace(*options.control_port, token->token, options);
    if (!workspace) {
      print_err("brevanto: cannot configure automation workspace: " + workspace.error());
      return 2;
    }
    control = std::move(*workspace);
  }

  // Quit signals become the window's quit request from here on.
  auto opened_events = std::make_shared<desktop_events::OpenedQueue>();
  auto quit_signals = desktop_events::QuitSignals::install(opened_events);
  if (!quit_signals)
    logging::log(logging::Level::Warn, "brevanto::desktop_events", quit_signals.error());

  // The first display reading runs beside the rest of the start-up.
  monitor_profile::init_x11_threads();
  // The call above comes first because Xlib's thread support must be set up before several threads
  // use it. The receiver is handed on without waiting for the reading.
  auto first_displays =
      std::make_shared<Receiver<monitor_profile::Reading>>(monitor_profile::detect_async());

  // The brush-preset store is read beside the rest of the start-up too.
  std::shared_ptr<Receiver<preset_store::Opened>> presets;
  if (data.dir)
    presets = std::make_shared<Receiver<preset_store::Opened>>(
        preset_store::open_dir_async((*data.dir / "Presets").string()));

  // Stays empty without a data folder, or when the file can't be read or is not UTF-8; prepare is
  // called either way.
  std::optional<std::string> prefs_text;
  if (const auto file = shell::services::prefs_file())
    prefs_text = shell::services::read_text_file(*file);
  gpu_startup::Guard guard = gpu_startup::prepare(data.dir, prefs_text, options.safe_gpu);

  shell::AppIcon icon = decode_icon(services.icon_png);
  // A saved window state with an absurd entry goes before the window could read it.
  if (data.dir) ui_state::check_state_file(*data.dir / ui_state::kStateFileName);
  shell::HandOver hand_over;
  hand_over.files = options.files;
  hand_over.unreadable_names = options.unreadable_names;
  hand_over.in_window_menus = options.in_window_menus;
  hand_over.own_window_frame = options.own_window_frame;
  hand_over.opened_events = opened_events;
  hand_over.first_displays = first_displays;
  hand_over.preset_store = std::move(presets);
  hand_over.window_ready = services.start_font_scan;
  // The token is moved out, so control->token must not be relied on after this; the workspace
  // pointer is copied, and both copies share the open roots.
  if (control) hand_over.control = shell::HandOver::Control{control->port, std::move(control->token), control->workspace};
  const shell::WindowRunResult result =
      shell::run_window(guard, std::move(hand_over), services.application, std::move(icon));

  const bool relaunched =
      gpu_startup::end_of_run(guard, result.end, result.error, options.safe_gpu, args);
  // Comes before the look at result.end, so that a run which ended badly but was relaunched still
  // returns 0.
  if (relaunched) return exit_with(0);
  if (result.end == gpu_startup::RunEnd::Success) return exit_with(0);
  // Status 1 marks a run that failed in or after the window; 2 is kept for bad options and control
  // settings.
  print_err("Error: " + result.error);
  return exit_with(1);
}

}  // namespace brevanto::startup

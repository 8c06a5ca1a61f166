#include "interface/program/host.hpp"

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/workspace/gate.hpp"
#include "engine/jobs/job_hold.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/model/color_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "gpu/context/window.hpp"
#include "gpu/device/device.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/detail/detail.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/files/file_dialogs/native_dialogs.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/monitor_status/monitor_status.hpp"
#include "io/records.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/shortcut_import/offer.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "interface/files/prefs_sync/saving.hpp"
#include "shell/app_dirs/app_dirs.hpp"
#include "shell/desktop_appearance/desktop_appearance.hpp"
#include "shell/logging/logging.hpp"
#include "shell/services/child_process.hpp"
#include "shell/services/document_io.hpp"
#include "shell/services/displays.hpp"
#include "shell/services/services.hpp"
#include "shell/window/window_run.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

// The toolkit's persisted memory (window places of dialogs and the like) lives beside the
// preferences file, read when the window's application starts and written when it ends.
std::optional<std::filesystem::path> memory_file() {
  const std::optional<std::filesystem::path> prefs = shell::services::prefs_file();
  if (!prefs) return std::nullopt;
  return prefs->parent_path() / "interface_memory.json";
}

void load_memory(ui::Context& ctx) {
  const std::optional<std::filesystem::path> file = memory_file();
  if (!file) return;
  // A file longer than the memory reads is refused before it is read.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*file, ec);
  if (ec) return;  // none yet
  if (size > ui::Memory::max_text_bytes) {
    logging::log(logging::Level::Warn, "brevanto_ui", "interface memory not restored: the file is too large");
    return;
  }
  const std::optional<std::string> text = shell::services::read_text_file(*file);
  if (!text) return;
  if (const auto loaded = ctx.memory().load(*text); !loaded)
    logging::log(logging::Level::Warn, "brevanto_ui", "interface memory not restored: " + loaded.error().message());
}

void save_memory(ui::Context& ctx) {
  const std::optional<std::filesystem::path> file = memory_file();
  if (!file) return;
  if (const shell::ErrorText error = shell::services::write_atomic(*file, ctx.memory().save()))
    logging::log(logging::Level::Warn, "brevanto_ui", "interface memory not saved: " + *error);
}

class WindowApplication final : public shell::Application {
 public:
  WindowApplication(std::unique_ptr<BrevantoApp> app, ui::Context& ctx, SDL_Window* window = nullptr,
                    monitor_status::Watch displays = {})
      : app_(std::move(app)), hook_(std::make_shared<RawInputHook>(*app_)), ctx_(&ctx), window_(window),
        displays_(std::move(displays)) {
    ctx.add_plugin(hook_);
    load_memory(ctx);
  }
  ~WindowApplication() override {
    // No detail-preview worker may outlive the interface it wakes.
    camera_raw_ui::stop_workers();
    save_memory(*ctx_);
    hook_->detach();
  }
  void frame(ui::Ui& ui) override {
    // The monitor the main window is on, for the canvas's display conversion.
    if (const auto frame = shell::window_frame(window_)) {
      color_cmds::ColorState& color = *app_->session->color;
      color.window_display = display_color::display_at(color.displays, *frame);
    }
    // Display-profile readings: a late first one, and fresh ones after changes.
    if (monitor_status::poll(*app_, displays_, std::chrono::steady_clock::now())) ui.ctx().request_repaint_after(0.25);
    app_->logic_pass(ui.ctx());
    app_->draw_pass(ui);
  }

 private:
  std::unique_ptr<BrevantoApp> app_;
  std::shared_ptr<RawInputHook> hook_;
  ui::Context* ctx_;
  SDL_Window* window_ = nullptr;
  monitor_status::Watch displays_;
};

// A reading of the host's display-profile reader as the interface polls it.
monitor_status::PendingReading pending_reading(std::shared_ptr<Receiver<monitor_profile::Reading>> rx) {
  return [rx = std::move(rx)]() -> std::optional<monitor_status::DisplayReading> {
    auto got = rx->try_recv();
    if (const RecvError* e = std::get_if<RecvError>(&got)) {
      if (*e == RecvError::Empty) return std::nullopt;
      return monitor_status::DisplayReading(
          std::unexpected(std::string("the display profile reader stopped without an answer")));
    }
    return shell::color_displays(std::get<monitor_profile::Reading>(got));
  };
}

// What the start-up worked out that the user should see: why the canvas draws on the
// CPU (a GPU failure, or the fallback reason unless the preferences chose the CPU), the
// files named on the command line (opened as one batch) and the names that are not valid
// Unicode. Notices and opening go through the features the composition root filled.
void announce_start(BrevantoApp& app, const shell::HandOver& hand_over) {
  std::optional<std::string> graphics = hand_over.gpu_failure;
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
    // The preference saver takes the preferences as read for its baseline first: a preset
    // file named here (.grd, .aco, …) changes the preset library, and that change must be
    // written like any later one rather than count as already saved.
    prefs_ui::load(app);
    if (app.seams.open_paths) (void)app.seams.open_paths(app, hand_over.files);
  }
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

void fill_document_services(Services& services) {
  // The file dialogs, and the wake that brings a frame for their answer. Without zenity
  // or kdialog each pick answers that no file dialog is available (never "cancelled":
  // nothing was cancelled), and a dialog program installed later is found.
  services.file_dialog_service = file_dialog::show_native_dialog;
  services.wake = shell::services::wake_main_loop;
  // Saving: exported on the main thread, or encoded and written on a save job's thread.
  services.exporter = [](const Document& doc, const std::string& path, const export_dialog::ExportSettings& s) {
    return export_dialog::encode(doc, path, s);
  };
  services.job_saver = [](const Document& doc, const std::string& path, const export_dialog::ExportSettings& s,
                          const SaveCtl& ctl) {
    return shell::services::save_file(doc, path, export_dialog::export_options(s), ctl.ctx, ctl.state->phase);
  };
  // Images through the system clipboard as image/png, where xclip or wl-clipboard is
  // installed.
  if (!shell::child::find_in_path("xclip") && !shell::child::find_in_path("wl-copy")) return;
  services.clipboard_writer = [](const ClipboardImage& img) -> std::expected<blake3::Digest, std::string> {
    blake3::Digest written{};
    if (auto failure = shell::services::set_clipboard_image(img.width, img.height, img.rgba, &written))
      return std::unexpected(std::move(*failure));
    return written;
  };
  // The bytes are hashed whole; they are decoded only when the caller asks.
  services.clipboard_reader = []() -> std::optional<ClipboardContent> {
    std::optional<std::vector<std::uint8_t>> png = shell::services::get_clipboard_png();
    if (!png) return std::nullopt;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*png));
    return ClipboardContent{blake3::hash(*bytes), [bytes]() -> std::optional<ClipboardImage> {
                              std::optional<shell::services::RgbaImage> got =
                                  shell::services::clipboard_png_to_rgba(*bytes);
                              if (!got) return std::nullopt;
                              return ClipboardImage{got->width, got->height, std::move(got->rgba)};
                            }};
  };
}

void install_automation(Services& services, const std::optional<shell::HandOver::Control>& control) {
  if (!control) return;
  services.workspace = control->workspace;
  services.command_gate = automation::workspace::command_check;
  services.automation_hook = automation::workspace::authorize_desktop_engine_step;
}

void report_prefs_load(BrevantoApp& app, const prefs::PrefsFileLoad& load) {
  if (!load.error && load.notices.empty()) return;
  std::vector<std::string> lines;
  if (load.error) {
    app.ui.status = "Preferences were reset: " + *load.error;
    lines.push_back(app.ui.status);
  } else {
    app.ui.status = load.notices.front();
    app.ui.status_is_error = true;
  }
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
  if (app_ != nullptr) app_->raw_input(ctx, raw);
}

std::unique_ptr<BrevantoApp> create_app(std::unique_ptr<Session> session, Services services,
                                        Seams seams) {
  auto app = std::make_unique<BrevantoApp>(std::move(session), std::move(services), std::move(seams));
  // The window system's own buttons lie outside the window here: no inset for them.
  app->title_bar_inset = false;
  app->background_jobs = std::getenv("BREVANTO_INLINE_JOBS") == nullptr;
  if (const char* hold = std::getenv("BREVANTO_TEST_JOB_HOLD"); hold != nullptr && std::string_view(hold) == "1")
    app->session->jobs->hold = std::make_shared<JobHold>();
  return app;
}

shell::ApplicationFactory application_factory(HostServices engine_host, Seams seams, ControlStart start_control) {
  return [engine_host = std::move(engine_host), seams = std::move(seams), start_control = std::move(start_control)](
             shell::CreationContext& c) -> std::unique_ptr<shell::Application> {
    Services services;
    if (c.services.beep != nullptr) services.beep = c.services.beep;
    if (c.services.open_url) services.open_url = c.services.open_url;
    if (c.services.caps_lock) services.caps_lock_state = c.services.caps_lock;
    if (c.services.pointer_position)
      services.pointer_position = [at = c.services.pointer_position](float zoom) -> std::optional<std::array<float, 2>> {
        const std::optional<cursor::PointerPos> p = at(zoom);
        if (!p) return std::nullopt;
        return std::array<float, 2>{p->x, p->y};
      };
    if (c.services.poll_opened)
      services.os_events = [poll = c.services.poll_opened] {
        std::vector<OsEvent> out;
        for (desktop_events::OpenedEvent& e : poll())
          out.push_back(e.quit ? OsEvent(os_event::Quit{}) : OsEvent(os_event::Open{std::move(e.paths)}));
        return out;
      };
    if (c.services.write_file)
      services.write_file = [write = c.services.write_file](const std::string& path,
                                                            std::string_view bytes) {
        return write(std::filesystem::path(path), bytes);
      };
    fill_document_services(services);
    services.shortcut_set_finder = [] { return kys_import::find_in_home(std::getenv("HOME")); };
    install_automation(services, c.hand_over.control);
    if (c.services.append_text)
      services.append_history_log = [append = c.services.append_text](const std::string& path,
                                                                       std::string_view text) {
        return append(std::filesystem::path(path), text);
      };
    // The preferences file through the engine's bounded reader and atomic writer.
    services.load_prefs_text = []() -> std::optional<std::string> {
      const auto file = shell::services::prefs_file();
      if (!file) return std::nullopt;
      return prefs::read_prefs_text(*file);
    };
    services.store_prefs_text = [](std::string_view text) -> std::optional<std::string> {
      const auto file = shell::services::prefs_file();
      if (!file) return std::string("no config directory");
      if (auto written = prefs::write_prefs_text(*file, text); !written) return written.error();
      return std::nullopt;
    };
    services.keep_bad_prefs_text = [](std::string_view text) -> std::optional<std::string> {
      const auto file = shell::services::prefs_file();
      if (!file) return std::string("no config directory");
      if (auto kept = prefs::keep_bad_prefs_text(*file, text); !kept) return kept.error();
      return std::nullopt;
    };
    // Crash recovery through the window's recovery services, on the monotonic clock;
    // without a data folder nothing is autosaved or listed.
    if (app_dirs::current().dir && c.services.recovery.autosave) {
      services.autosave = prefs_ui::autosave_host(c.services.recovery, {});
      services.list_recovery = [host = services.autosave] { return prefs_ui::list_recovery(*host); };
    }
    // The session starts from the preferences file; a file that cannot be used leaves the
    // defaults, and the user is told why.
    auto session = std::make_unique<Session>(engine_host);
    prefs::PrefsFileLoad load;
    if (const auto file = shell::services::prefs_file()) load = prefs::load_prefs_file(*session, *file);
    // Saves killed before their rename leave hidden temporary files beside the documents;
    // those of the files this program opened go now.
    (void)shell::services::remove_stale_save_temps(session->prefs->file_handling.recent_files);
    // The monitors and their profiles: the start-up's first reading of the display-profile
    // reader (the X server's monitors and the root window's ICC properties); without one
    // in time, or where it cannot read (no X server), SDL's displays with the window's
    // profile, read on the main thread. A failure leaves the sRGB fallback.
    session->color->detection = display_color::MonitorDetection{display_color::MonitorDetection::State::Pending, {}};
    auto displays = c.hand_over.displays && c.hand_over.displays->has_value()
                        ? shell::color_displays(*c.hand_over.displays)
                        : shell::read_displays(c.window.sdl_window());
    if (auto kept = session->color->set_displays(std::move(displays)))
      logging::log(logging::Level::Warn, "brevanto", "the previous monitors stay in use: " + *kept);
    // The desktop's light or dark preference, read on a thread of its own and looked at
    // every frame; a change wakes the window. Following the desktop, the first frame waits
    // briefly for the first reading so that it is not drawn in the other theme.
    {
      namespace appearance = shell::desktop_appearance;
      auto watch = appearance::Watch::start(appearance::read_now, std::chrono::seconds(2),
                                            shell::services::wake_main_loop);
      if (session->prefs->interface.appearance_mode == prefs::AppearanceMode::Auto)
        (void)watch->wait_first(std::chrono::milliseconds(500));
      services.system_appearance = [watch]() -> SystemAppearance {
        switch (watch->current()) {
          case appearance::Appearance::Dark: return SystemAppearance::Dark;
          case appearance::Appearance::Light: return SystemAppearance::Light;
          case appearance::Appearance::Unknown: break;
        }
        return SystemAppearance::Unknown;
      };
    }
    auto app = create_app(std::move(session), std::move(services), seams);
    report_prefs_load(*app, load);
    app->preset_store_opening = c.hand_over.preset_store;
    // Without the window system's frame the title bar draws the window buttons, the edges
    // resize the window and the system buttons leave no inset.
    if (c.hand_over.own_window_frame) {
      app->title_bar_hand_off = true;
      app->title_bar_inset = false;
    }
    if (c.hand_over.control && start_control)
      app->control_requests = start_control(*c.hand_over.control, shell::services::wake_main_loop);
    // The GPU start-up is settled by the health check once the window has drawn enough
    // healthy frames (the first canvas refresh, while documents are open).
    if (c.settle_gpu_start && app->seams.gpu_check)
      app->first_healthy_frame = [settle = std::exchange(c.settle_gpu_start, nullptr)](BrevantoApp&) {
        settle();
      };
    describe_graphics(*app, c.window, c.hand_over);
    announce_start(*app, c.hand_over);
    // The first reading went to the colour state before the application existed: a display
    // whose profile can't be used is told now.
    monitor_status::notice_unused_profiles(*app);
    // The pen tablet's samples go into the canvas's stylus feed.
    c.stylus_sink = [feed = app->canvas.stylus](std::optional<tablet::Sample> sample) { feed->set(sample); };
    // The first reading when it did not come within the window's wait, and fresh readings
    // when the host tells of a change or the window moves to another display.
    monitor_status::Watch readings;
    if (c.hand_over.first_displays && !c.hand_over.displays) readings.pending = pending_reading(c.hand_over.first_displays);
    if (c.services.display_profiles)
      readings.start = [start = c.services.display_profiles] {
        return pending_reading(std::make_shared<Receiver<monitor_profile::Reading>>(start()));
      };
    readings.changed = c.services.displays_changed;
    return std::make_unique<WindowApplication>(std::move(app), c.ctx, c.window.sdl_window(), std::move(readings));
  };
}

}  // namespace brevanto::interface

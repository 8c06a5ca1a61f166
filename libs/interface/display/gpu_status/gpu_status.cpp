/*
 * Moves a running session from the GPU canvas to the CPU renderer after a device fault, and
 * reports on the build, graphics and monitors. check() reads the fault and passes it to
 * fall_back(), which takes the canvas out of the app, empties the view caches and opens the
 * fallback window. The answer comes back through store_choice(), which writes preferences and
 * leaves the present canvas state alone. A null app.gpu_canvas is the shared sign that there is
 * nothing left to fall back from.
 */
#include "interface/display/gpu_status/gpu_status.hpp"

#include <algorithm>
#include <utility>

#include "engine/model/color_state.hpp"
#include "engine/inspect/build_info.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/gpu_info.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/display/monitor_status/monitor_status.hpp"
#include "interface/files/prefs_sync/saving.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::gpu_status {

namespace {

// The platform this program was built for, in the names System Info gives.
constexpr std::string_view kOs =
#if defined(__linux__)
    "linux";
#elif defined(__APPLE__)
    "macos";
#elif defined(_WIN32)
    "windows";
#else
    "unknown";
#endif
constexpr std::string_view kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unknown";
#endif

// The private key alone marks the record, whatever its value; close_fallback uses the same test.
bool fallback_open(const BrevantoApp& app) {
  return std::any_of(app.ui.dialogs.begin(), app.ui.dialogs.end(),
                     [](const Dialog& d) { return d.fields.contains(std::string(kFallbackKey)); });
}

void close_fallback(BrevantoApp& app) {
  std::erase_if(app.ui.dialogs, [](const Dialog& d) { return d.fields.contains(std::string(kFallbackKey)); });
}

void report_choice_failure(BrevantoApp& app, const std::string& message) {
  app.ui.status = message;
  app.ui.status_is_error = true;
  // The notice seam may be unset; the status line then carries the message alone.
  if (app.seams.post_notice) app.seams.post_notice(app, message, {}, 1);
}

}  // namespace

std::string short_text(const gpu::Fault& fault) {
  // Any kind other than Error is reported as a lost device.
  return fault.kind == gpu::Fault::Kind::Error ? "GPU error; using the CPU renderer."
                                                      : "GPU device was lost; using the CPU renderer.";
}

void fall_back(BrevantoApp& app, const gpu::Fault& fault, ui::Context* ctx) {
  // Ownership moves out first, so the app has no GPU canvas from here on and a repeated call
  // returns at once. The object itself lives until this function ends.
  std::unique_ptr<gpu_canvas::GpuCanvas> canvas = std::move(app.gpu_canvas);
  if (!canvas) return;
  logging::log(logging::Level::Error, "brevanto_ui::gpu_status",
               fault.display() + "; using the CPU renderer for the rest of the session");
  canvas->release();
  // Every view is drawn afresh through the CPU compositor from the next frame.
  if (ctx != nullptr)
    for (const auto& [key, cache] : app.canvas.caches)
      if (cache.texture) (void)ctx->textures().free(*cache.texture);
  // Must follow the loop above, which reads the texture handles from these entries.
  app.canvas.caches.clear();
  canvas::sources(app).proxy_upload.reset();
  prefs_ui::state(app).applied_canvas_style.reset();
  app.perf.gpu = false;
  const std::string long_text = fault.display();
  app.perf.gpu_fallback = long_text;
  app.perf.info.lost = long_text;
  app.perf.info.canvas = "cpu";
  // At most one fallback window is opened, even if an earlier one is still on the stack.
  if (!fallback_open(app))
    (void)app.ui.open_dialog(DialogKind::Command,
                             json::Object{{std::string(kFallbackKey), true},
                                          {"__label", "Switched to CPU rendering"},  // the title, translated when drawn
                                          {"detail", long_text}});
  app.ui.status = short_text(fault);
  app.ui.status_is_error = true;
  // The canvas's handles on the shared renderer and the health watch go with it here.
}

void check(BrevantoApp& app, ui::Context& ctx) {
  // A canvas may have no health watch, in which case no fault can be seen.
  if (app.gpu_canvas && app.gpu_canvas->health()) {
    if (std::optional<gpu::Fault> fault = app.gpu_canvas->health()->fault()) {
      fall_back(app, *fault, &ctx);
      // Asks for another frame so that the CPU rendering appears without waiting for input.
      ctx.request_repaint();
    }
  }
  if (!app.first_healthy_frame) return;
  // Evaluated after a possible fallback: the canvas is then gone, so the wait drops from 120
  // frames to 3 in the same call. The 120 is a ceiling, since the first refresh also ends the
  // longer wait.
  const bool waits_for_canvas =
      !app.session->docs.empty() && app.perf.last_refresh.empty() && app.gpu_canvas != nullptr;
  const std::uint64_t frames = waits_for_canvas ? 120 : 3;
  if (app.frame_count < frames) {
    ctx.request_repaint();
    return;
  }
  // Emptied before the call, so the action runs once even if it leads back into check().
  std::function<void(BrevantoApp&)> action = std::exchange(app.first_healthy_frame, nullptr);
  action(app);
}

bool store_choice(BrevantoApp& app, bool retry_gpu) {
  json::Value params = json::Object{
      {"values", json::Object{{"performance.renderingMode", retry_gpu ? "gpu" : "cpu"},
                              {"performance.useGpu", retry_gpu},
                              {"performance.gpuBackend", "auto"}}}};
  CommandResult set = app.run("prefs.set", std::move(params));
  if (!set) {
    // An empty error means failure without a notice; the caller still gets false.
    if (!set.error().empty()) report_choice_failure(app, set.error());
    return false;
  }
  // Saved at once through the preferences file's saver (merged with the file, no retry).
  if (auto saved = prefs_ui::save_preferences(app); !saved) {
    report_choice_failure(app, saved.error());
    return false;
  }
  if (retry_gpu && app.seams.post_notice)
    app.seams.post_notice(app, i18n::t("GPU retry scheduled"),
                          i18n::t("Save your work and restart Brevanto to retry GPU acceleration. CPU "
                                  "rendering remains active for this session."),
                          0);
  return true;
}

bool choose(BrevantoApp& app, bool retry_gpu) {
  // A failed store keeps the window open, so the choice can be made again.
  if (!store_choice(app, retry_gpu)) return false;
  close_fallback(app);
  return true;
}

// Order and count matter: fallback_body draws entry 0 in the warning colour and entry 1 as plain
// text.
std::vector<std::string> fallback_texts() {
  return {std::string(i18n::t("GPU acceleration could not continue. Your documents are unchanged.")),
          std::string(i18n::t("Brevanto is using the CPU image compositor. The window may still use "
                              "your graphics adapter."))};
}

std::vector<std::string> system_info(const BrevantoApp& app) {
  std::vector<std::string> out;
  out.push_back("Brevanto " + build_info::long_version());
  out.push_back("Platform: " + std::string(kOs) + " " + std::string(kArch));
  for (std::string& line : app.perf.info.lines()) out.push_back(std::move(line));
  for (std::string& line : monitor_status::summary_lines(app)) out.push_back(std::move(line));
  return out;
}

json::Value system_info_json(const BrevantoApp& app) {
  json::Array lines;
  for (std::string& line : system_info(app)) lines.emplace_back(std::move(line));
  // Starts as an empty object, so the "gpu" field stays an object if the text cannot be parsed.
  json::Value gpu = json::Object{};
  if (auto parsed = json::parse(gpu_canvas::gpu_info_json(app.perf.info))) gpu = std::move(*parsed);
  const color_cmds::ColorState& color = *app.session->color;
  return json::Object{{"version", build_info::long_version()},
                      {"os", std::string(kOs)},
                      {"arch", std::string(kArch)},
                      {"gpu", std::move(gpu)},
                      {"monitor", color.resolved_monitor(color.window_display).second.to_json()},
                      {"displays", color.display_statuses()},
                      {"lines", std::move(lines)}};
}

}  // namespace brevanto::interface::gpu_status

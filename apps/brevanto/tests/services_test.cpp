// The program as built: every required service is present, every absent one is named with
// the subsystem that will fill it, and the start-up wiring hands the services on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/program/host.hpp"
#include "program/services.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

// The leak checker's defaults, which the sanitizer build of the program defines
// (cmake/lsan_options.cpp); none in the plain build.
extern "C" [[gnu::weak]] const char* __lsan_default_options();

namespace brevanto::program {
namespace services_test {

std::vector<std::string> missing_required(const std::vector<ServiceState>& report) {
  std::vector<std::string> out;
  for (const ServiceState& s : report)
    if (s.required && !s.present) out.push_back(s.name);
  return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The sanitizer build of the program keeps the leak checker's record of run-time libraries'
// thread-local blocks off (its check at exit faulted on it) and reads the program's
// suppressions.
TEST(ProgramLeakCheck, TheSanitizerBuildsDefaultsTurnTheThreadLocalRecordOff) {
  if (__lsan_default_options == nullptr) GTEST_SKIP() << "the plain build has no leak checker";
  const std::string options = __lsan_default_options();
  EXPECT_NE(options.find("intercept_tls_get_addr=0"), std::string::npos) << options;
  EXPECT_NE(options.find("suppressions="), std::string::npos) << options;
  EXPECT_NE(options.find("apps/brevanto/lsan.supp"), std::string::npos) << options;
}

TEST(ProgramServices, EveryRequiredServiceIsPresent) {
  const std::vector<ServiceState> report = service_report(build_services());
  // The whole list in the test's output, so a run shows what this build has.
  for (const ServiceState& s : report)
    std::printf("%-8s %-9s %s \u2014 %s\n", s.present ? "present" : "absent",
                s.required ? "required" : "", s.name.c_str(), s.filled_by.c_str());
  EXPECT_EQ(missing_required(report), std::vector<std::string>{});
  // Each service once, each with the subsystem that fills it.
  std::set<std::string> names;
  for (const ServiceState& s : report) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_FALSE(s.filled_by.empty()) << s.name;
  }
  for (const char* required :
       {"CMYK conversions through colour profiles", "revealing files in the file manager",
        "main window title band", "status line", "interface fonts", "opening files by path",
        "opened documents as tabs", "notices", "saved workspaces", "theme visuals", "fonts per language",
        "start-up offers", "remembered tool options", "GPU canvas", "GPU layer compositing of the canvas",
        "document area",
        "per-document views", "opening file bytes", "opening dropped files", "file dialog results",
        "end of a save", "closing after saves", "job in view", "GPU health check", "frame services",
        "crash-recovery restore", "crash-recovery completion", "crash-recovery queue",
        "next crash-recovery entry",
        "text engine for font previews", "font preview", "timeline", "raw re-develop jobs",
        "raw files opened in the development dialog"}) {
    const auto it = std::find_if(report.begin(), report.end(),
                                 [&](const ServiceState& s) { return s.name == required; });
    ASSERT_NE(it, report.end()) << required;
    EXPECT_TRUE(it->required) << required;
  }
}

TEST(ProgramServices, AbsentServicesAreNamedWithTheirSubsystem) {
  const std::vector<std::string> absent = absent_services(service_report(build_services()));
  for (const char* line : {"automation gate for scripts given as parameters \u2014 automation and Actions panel"})
    EXPECT_TRUE(has_line(absent, line)) << line;
  // Present services are not listed.
  EXPECT_FALSE(has_line(absent, "AF documents \u2014 affinity reader"));
  EXPECT_FALSE(has_line(absent, "window size state \u2014 application shell"));
  EXPECT_FALSE(has_line(absent, "window edge resizing \u2014 application shell"));
  EXPECT_FALSE(has_line(absent, "cursor after resizing \u2014 application shell"));
  EXPECT_FALSE(has_line(absent, "subject selection \u2014 segmentation"));
  EXPECT_FALSE(has_line(absent, "layer transform (Convert to Layers) \u2014 transform commands"));
  EXPECT_FALSE(has_line(absent, "filter plug-ins in the menus \u2014 WebAssembly plug-in host"));
  EXPECT_FALSE(has_line(absent, "plug-in folder loading \u2014 plug-in host"));
  EXPECT_FALSE(has_line(absent, "action playback in a batch (actions.play) \u2014 actions and automation commands"));
  EXPECT_FALSE(has_line(absent, "playing actions \u2014 actions"));
  EXPECT_FALSE(has_line(absent, "menu refusals of played steps \u2014 enable rules"));
  EXPECT_FALSE(has_line(absent, "recorded actions for Create Droplet \u2014 automation and Actions panel"));
  EXPECT_FALSE(has_line(absent, "colour decontamination \u2014 segmentation and matting"));
  EXPECT_FALSE(has_line(absent, "document area \u2014 canvas view"));
  EXPECT_FALSE(has_line(absent, "GPU layer compositing of the canvas \u2014 GPU layer compositor"));
  EXPECT_FALSE(has_line(absent, "arbitrary canvas rotation (rotated Crop) \u2014 colour, mode and channel commands"));
  EXPECT_FALSE(has_line(absent, "brush stroke (paint.stroke) \u2014 painting commands"));
  EXPECT_FALSE(has_line(absent, "painting symmetry passes of a stroke \u2014 path and shape commands"));
  EXPECT_FALSE(has_line(absent, "live brush strokes on the canvas \u2014 painting commands"));
  EXPECT_FALSE(has_line(absent, "zoom steps \u2014 canvas view"));
  EXPECT_FALSE(has_line(absent, "timeline \u2014 timeline"));
  EXPECT_FALSE(has_line(absent, "layered TIFF pages \u2014 psd library"));
  EXPECT_FALSE(has_line(absent, "PSD text layer preparation \u2014 psd library"));
  EXPECT_FALSE(has_line(absent, "status line \u2014 basic chrome, then the status bar panel"));
  EXPECT_FALSE(has_line(absent, "keyboard shortcuts \u2014 menus, shortcuts and command palette"));
  EXPECT_FALSE(has_line(absent, "panel docking commands \u2014 panel docking"));
  EXPECT_FALSE(has_line(absent, "docking surface \u2014 panel docking"));
  EXPECT_FALSE(has_line(absent, "panel visibility \u2014 panel docking"));
  // The linked-file watch is the upkeep's own step now, no service.
  EXPECT_FALSE(has_line(absent, "linked-file watching \u2014 file, document and image commands"));
  EXPECT_FALSE(has_line(absent, "menu keys and native menu input \u2014 menus"));
  // The tools the user left are ended by their own modules (the text edit, the pen path,
  // Free Transform, the stroke-options editor): no service stands for them.
  EXPECT_FALSE(has_line(absent, "tools left \u2014 canvas tools"));
  EXPECT_FALSE(has_line(absent, "Unsharp Mask after enlarging (preserve details) \u2014 filter framework"));
  EXPECT_FALSE(has_line(absent, "preset library state \u2014 presets"));
  EXPECT_FALSE(has_line(absent, "control requests \u2014 control server"));
  EXPECT_FALSE(has_line(absent, "screenshots for automation \u2014 control server"));
  EXPECT_FALSE(has_line(absent, "preset library loading \u2014 presets"));
  EXPECT_FALSE(has_line(absent, "brush preset store pick-up \u2014 preset store"));
  EXPECT_FALSE(has_line(absent, "stroke-options editor \u2014 shape and pen tools"));
  EXPECT_FALSE(has_line(absent, "closing the stroke-options editor \u2014 shape and pen tools"));
  EXPECT_FALSE(has_line(absent, "active path for path commands \u2014 paths panel"));
  EXPECT_FALSE(has_line(absent, "custom shape picker of the options bar \u2014 preset panels"));
  for (const char* seam : {"screen colour picker state", "screen colour picker window state",
                           "screen colour picker cancel", "screen colour picker window"})
    EXPECT_FALSE(has_line(absent, std::string(seam) + " \u2014 screen colour picker")) << seam;
}

// An empty required service is caught, whichever it is.
TEST(ProgramServices, AnEmptyRequiredServiceIsReported) {
  struct Row {
    const char* name;
    void (*empty)(ProgramServices&);
  };
  const Row rows[] = {
      {"CMYK conversions through colour profiles",
       [](ProgramServices& s) { s.cmyk_engine = nullptr; }},
      {"revealing files in the file manager",
       [](ProgramServices& s) { s.engine_host.show_folder = nullptr; }},
      {"main window title band", [](ProgramServices& s) { s.features.title_bar = nullptr; }},
      {"status line", [](ProgramServices& s) { s.features.status_bar = nullptr; }},
      {"interface fonts", [](ProgramServices& s) { s.features.setup_context = nullptr; }},
      {"opening files by path", [](ProgramServices& s) { s.features.open_paths = nullptr; }},
      {"opened documents as tabs", [](ProgramServices& s) { s.features.finish_open = nullptr; }},
      {"notices", [](ProgramServices& s) { s.features.post_notice = nullptr; }},
      {"saved workspaces", [](ProgramServices& s) { s.features.apply_custom_workspace = nullptr; }},
      {"theme visuals", [](ProgramServices& s) { s.features.apply_visuals = nullptr; }},
      {"fonts per language", [](ProgramServices& s) { s.features.install_fonts = nullptr; }},
      {"start-up offers", [](ProgramServices& s) { s.features.start_up = nullptr; }},
      {"remembered tool options",
       [](ProgramServices& s) { s.features.tool_options_changed = nullptr; }},
      {"GPU canvas", [](ProgramServices& s) { s.features.gpu_canvas = nullptr; }},
      {"document area", [](ProgramServices& s) { s.features.document_area = nullptr; }},
      {"per-document views", [](ProgramServices& s) { s.features.sync_views = nullptr; }},
      {"opening file bytes", [](ProgramServices& s) { s.features.open_bytes = nullptr; }},
      {"opening dropped files", [](ProgramServices& s) { s.features.open_dropped = nullptr; }},
      {"file dialog results", [](ProgramServices& s) { s.features.poll_file_dialog = nullptr; }},
      {"end of a save", [](ProgramServices& s) { s.features.save_done = nullptr; }},
      {"closing after saves", [](ProgramServices& s) { s.features.close_after_saves = nullptr; }},
      {"job in view", [](ProgramServices& s) { s.features.job_in_view = nullptr; }},
      {"GPU health check", [](ProgramServices& s) { s.features.gpu_check = nullptr; }},
      {"frame services", [](ProgramServices& s) { s.features.frame_services = nullptr; }},
      {"next crash-recovery entry",
       [](ProgramServices& s) { s.features.start_next_recovery = nullptr; }},
      {"text engine for font previews", [](ProgramServices& s) { s.features.text_engine = nullptr; }},
      {"font preview", [](ProgramServices& s) { s.features.font_preview = nullptr; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ProgramServices s = build_services();
    r.empty(s);
    const std::vector<ServiceState> report = service_report(s);
    EXPECT_EQ(missing_required(report), std::vector<std::string>{r.name});
    EXPECT_EQ(absent_services(report).size(),
              absent_services(service_report(build_services())).size() + 1);
  }
}

TEST(ProgramServices, WiringRegistersTheCmykEngineAndMakesTheApplicationFactory) {
  const CmykEngine* before = set_cmyk_engine(nullptr);
  const startup::StartupServices wired = wire(build_services());
  // The registration the root made is the colour-management engine's.
  EXPECT_EQ(set_cmyk_engine(before), &cmyk_engine::engine());
  EXPECT_TRUE(static_cast<bool>(wired.application));
  EXPECT_EQ(wired.absent_services, absent_services(service_report(build_services())));
  EXPECT_FALSE(wired.absent_services.empty());
}

// The desktop services the shell builds all have their consumers: the display profiles, the
// pen tablet's samples, the pointer position and the other editor's shortcut set (the
// colour state, the canvas's stylus feed, the drop position, the start-up offer) are not
// named.
TEST(ProgramServices, DesktopConsumersNotYetBuiltAreNamed) {
  const std::vector<std::string> absent = absent_services(service_report(build_services()));
  for (const char* line : {"display profiles for the canvas conversion", "pen-tablet samples for the canvas",
                           "pointer position over dropped files", "another editor's shortcuts offered for import"})
    EXPECT_FALSE(std::any_of(absent.begin(), absent.end(),
                             [&](const std::string& a) { return a.starts_with(line); }))
        << line;
}

// The program's drawing pass draws the dialog stack: the About box that Help opens is on
// screen in the next frames (the end-to-end session opens it through the Help menu).
TEST(ProgramServices, TheDrawingPassDrawsTheDialogStack) {
  auto app = interface::create_app(std::make_unique<Session>(), interface::Services{},
                                   std::move(build_services().features));
  ui::Context ctx;
  auto frame = [&] {
    ctx.begin_pass(ui::RawInput{});
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    (void)ctx.end_pass();
  };
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(interface::dialogs::rects(ctx).empty());
  (void)app->ui.open_dialog(interface::DialogKind::About, {});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(interface::dialogs::rects(ctx).size(), 1u);
}

}  // namespace services_test
}  // namespace brevanto::program

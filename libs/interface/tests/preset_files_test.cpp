// Preset files opened like documents: the extension rule, the status texts of a finished
// import, the bytes handed to the import (never the path read again), a failure that keeps
// the file from the document readers, and File › Open and a drop routing preset files to
// their importers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/panels/preset_files/preset_files_ui.hpp"
#include "interface/core/ui_state.hpp"
#include "psd/descriptor.hpp"
#include "psd/swatch_files.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace preset_files_test {

using Bytes = std::vector<std::uint8_t>;
using psd::Descriptor;
using psd::Value;

void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}

// A version 1 ABR file of computed brushes of these diameters.
Bytes abr(std::initializer_list<std::uint16_t> diameters) {
  Bytes o;
  be(o, 1, 2), be(o, diameters.size(), 2);
  for (std::uint16_t d : diameters) {
    be(o, 1, 2), be(o, 14, 4);
    be(o, 0, 4), be(o, 25, 2), be(o, d, 2), be(o, 100, 2), be(o, 0, 2), be(o, 80, 2);
  }
  return o;
}

Value stop(double r, double location) {
  return Value::obj(Descriptor::create("Clrt")
                        .with("Clr ", Value::obj(Descriptor::create("RGBC")
                                                     .with("Rd  ", Value::dbl(r))
                                                     .with("Grn ", Value::dbl(0))
                                                     .with("Bl  ", Value::dbl(0))))
                        .with("Lctn", Value::dbl(location))
                        .with("Mdpn", Value::dbl(50)));
}

// A GRD file of `n` two-stop gradients, and one noise gradient when asked.
Bytes grd(int n, bool noise = false) {
  std::vector<Value> list;
  for (int i = 0; i < n + (noise ? 1 : 0); ++i)
    list.push_back(Value::obj(Descriptor::create("Grdn").with(
        "Grad", Value::obj(Descriptor::create("Grdn")
                               .with("Nm  ", Value::text_nul("G" + std::to_string(i)))
                               .with("GrdF", Value::enumerated("GrdF", i < n ? "CstS" : "ClNs"))
                               .with("Clrs", Value::list({stop(0, 0), stop(255, 4096)}))
                               .with("Trns", Value::list({}))))));
  Bytes o{'8', 'B', 'G', 'R', 0, 5};
  be(o, 16, 4);
  const Bytes d = Descriptor::create("null").with("GrdL", Value::list(std::move(list))).to_bytes();
  o.insert(o.end(), d.begin(), d.end());
  return o;
}

std::string write(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return p.string();
}

struct App {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, features());
  explicit App(bool background = false) { app->background_jobs = background; }
  static Seams features() {
    Seams seams;
    notices::install(seams);
    file_open::install(seams);
    return seams;
  }
  std::size_t gradient_groups(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& g : presets::state_of(*app->session).gradients) n += g.name == name;
    return n;
  }
  std::size_t brushes_in(std::string_view group) const {
    std::size_t n = 0;
    for (const auto& p : brush_state(*app->session).brush_presets) n += p.group == group;
    return n;
  }
};

TEST(PresetFiles, ExtensionsAndPresetNames) {
  struct Row {
    const char* path;
    const char* ext;
    bool preset;
  };
  const Row rows[] = {
      {"Brushes.ABR", "abr", true},        {"brushes.abr.png", "png", false}, {".abr", "", false},
      {"archive.tar.grd", "grd", true},    {"/a/b/Swatches.Aco", "aco", true}, {"x.ase", "ase", true},
      {"keys.KYS", "kys", true},           {"set.psp", "psp", true},          {"dir.abr/", "", false},
      {"/a/..", "", false},                {"", "", false},                   {"noext", "", false},
      {"pattern.Pat", "pat", true},        {"trailing.", "", false},          {"a/b.c/d", "", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(preset_files::ext(r.path), r.ext) << r.path;
    EXPECT_EQ(preset_files::is_preset_file(r.path), r.preset) << r.path;
  }
}

TEST(PresetFiles, FinishedImportsReportTheirCountAndNotes) {
  App a;
  BrevantoApp& app = *a.app;
  // Other extensions go on to the document readers.
  EXPECT_TRUE(std::holds_alternative<preset_files::NotPreset>(preset_files::open(app, "x.png", Bytes{1, 2})));
  // Gradients: the group is the file stem, the noise gradient a note.
  auto done = preset_files::open(app, "archive.tar.grd", grd(3, true));
  ASSERT_TRUE(std::holds_alternative<preset_files::Done>(done));
  EXPECT_EQ(app.ui.status, "Imported 3 gradients from archive.tar (1 notes: 1 noise gradients are not supported and were skipped)");
  EXPECT_FALSE(app.ui.status_is_error);
  EXPECT_EQ(a.gradient_groups("archive.tar"), 1u);
  // Brushes, finished at once (background jobs off): the Brush Settings window on its
  // Brushes tab, the first imported brush current.
  app.ui.panels.brush_settings = false;
  app.ui.brush_settings_tab = BrushSettingsTab::Settings;
  ASSERT_TRUE(std::holds_alternative<preset_files::Done>(preset_files::open(app, "Chalk Set.abr", abr({5, 9}))));
  EXPECT_EQ(app.ui.status, "Imported 2 brushes from Chalk Set");
  EXPECT_TRUE(app.ui.panels.brush_settings);
  EXPECT_EQ(app.ui.brush_settings_tab, BrushSettingsTab::Brushes);
  EXPECT_EQ(a.brushes_in("Chalk Set"), 2u);
  const auto& list = brush_state(*app.session).brush_presets;
  ASSERT_TRUE(brush_state(*app.session).picked_preset);
  EXPECT_EQ(*brush_state(*app.session).picked_preset, list[list.size() - 2].name);
  // A damaged file fails with the importer's text and changes nothing.
  const std::size_t groups = presets::state_of(*app.session).gradients.size();
  auto failed = preset_files::open(app, "bad.grd", Bytes{'8', 'B', 'G', 'R', 0, 3});
  ASSERT_TRUE(std::holds_alternative<preset_files::Failed>(failed));
  EXPECT_EQ(std::get<preset_files::Failed>(failed).error.rfind("invalid parameters for `gradient.presets.importGrd`: not a readable gradient file (.grd): ", 0), 0u)
      << std::get<preset_files::Failed>(failed).error;
  EXPECT_EQ(presets::state_of(*app.session).gradients.size(), groups);
  auto bad_abr = preset_files::open(app, "bad.abr", Bytes{0, 4, 0, 0});
  ASSERT_TRUE(std::holds_alternative<preset_files::Failed>(bad_abr));
  EXPECT_NE(std::get<preset_files::Failed>(bad_abr).error.find("not a readable brush file (.abr): "), std::string::npos)
      << std::get<preset_files::Failed>(bad_abr).error;
}

// The bytes handed over are imported, whatever lies at that path now: an absolute path of
// another file imports the bytes, not that file.
TEST(PresetFiles, TheBytesReadAreImportedNotThePathAgain) {
  App a;
  BrevantoApp& app = *a.app;
  testing::TempDir dir("preset-files");
  const std::string path = write(dir.path / "Blends.grd", grd(5));
  ASSERT_TRUE(std::holds_alternative<preset_files::Done>(preset_files::open(app, path, grd(2))));
  EXPECT_EQ(app.ui.status, "Imported 2 gradients from Blends");
  // Automation's open of bytes under a preset name goes to the importer, not to a document.
  ASSERT_TRUE(app.seams.open_bytes);
  EXPECT_EQ(app.seams.open_bytes(app, "Sent.grd", grd(1)), std::nullopt);
  EXPECT_EQ(a.gradient_groups("Sent"), 1u);
  EXPECT_TRUE(app.session->docs.empty());
}

// File › Open and a drop: preset files are imported, never opened or placed as documents;
// a preset file that fails is reported and not tried as a document.
TEST(PresetFiles, OpenAndDropRouteToTheImporters) {
  App a(true);
  BrevantoApp& app = *a.app;
  testing::TempDir dir("preset-open");
  const std::string brushes = write(dir.path / "Round Set.ABR", abr({3, 4, 5}));
  const std::string broken = write(dir.path / "Broken.grd", Bytes{1, 2, 3});
  ASSERT_TRUE(app.seams.open_paths);
  // The brush import runs as a background job: pending first, reported when it ends.
  app.ui.panels.brush_settings = false;
  EXPECT_EQ(app.seams.open_paths(app, {brushes}), 1u);
  EXPECT_EQ(app.ui.status, "Importing brushes from Round Set\u2026");
  EXPECT_EQ(a.brushes_in("Round Set"), 0u);
  ui::Context ctx;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (a.brushes_in("Round Set") == 0 && std::chrono::steady_clock::now() < stop) {
    ctx.begin_pass({});
    app.logic_pass(ctx);
    (void)ctx.end_pass();
  }
  EXPECT_EQ(a.brushes_in("Round Set"), 3u);
  EXPECT_EQ(app.ui.status, "Imported 3 brushes from Round Set");
  // The job's end opens the Brush Settings window on its Brushes tab.
  EXPECT_TRUE(app.ui.panels.brush_settings);
  EXPECT_EQ(app.ui.brush_settings_tab, BrushSettingsTab::Brushes);
  EXPECT_TRUE(app.session->docs.empty());
  EXPECT_EQ(app.seams.open_paths(app, {broken}), 0u);
  EXPECT_TRUE(app.ui.status_is_error);
  EXPECT_NE(app.ui.status.find("Broken.grd"), std::string::npos) << app.ui.status;
  EXPECT_NE(app.ui.status.find("not a readable gradient file (.grd)"), std::string::npos) << app.ui.status;
  // A FIFO named like a preset file is refused by the bounded reader, never read without end.
  const std::string fifo = (dir.path / "pipe.grd").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(app.seams.open_paths(app, {fifo}), 0u);
  EXPECT_TRUE(app.ui.status_is_error);
  EXPECT_TRUE(app.session->docs.empty());
}

// The end of a background brush import shows the Brushes panel of a docking layout with
// {"show": true}: the panel toggle without it would hide a panel already in front.
TEST(PresetFiles, AFinishedBrushJobShowsTheDockedBrushesPanel) {
  App a(true);
  BrevantoApp& app = *a.app;
  std::vector<std::pair<std::string, json::Value>> asked;
  app.seams.panel_docking = [&](BrevantoApp&, std::string_view id, const json::Value& params) -> Intercepted {
    if (id != "window.panel.brushes") return std::nullopt;
    asked.emplace_back(std::string(id), params);
    return CommandResult(json::Value(json::Object{}));
  };
  app.ui.panels.brush_settings = false;
  ASSERT_TRUE(std::holds_alternative<preset_files::Done>(preset_files::open(app, "Docked.abr", abr({4, 6}))));
  EXPECT_EQ(app.ui.status, "Importing brushes from Docked\u2026");
  ui::Context ctx;
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (a.brushes_in("Docked") == 0 && std::chrono::steady_clock::now() < stop) {
    ctx.begin_pass({});
    app.logic_pass(ctx);
    (void)ctx.end_pass();
  }
  EXPECT_EQ(app.ui.status, "Imported 2 brushes from Docked");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "window.panel.brushes");
  EXPECT_EQ(json::write_compact(asked[0].second), R"({"show":true})");
  // The docking layout answered: the floating window stays as it was.
  EXPECT_FALSE(app.ui.panels.brush_settings);
}

// Dropped on the canvas of an open document, a gradient file becomes a gradient group and
// a swatch file joins the swatch library; neither is placed as a layer.
TEST(PresetFiles, DroppedOnTheCanvasPresetFilesAreImportedNotPlaced) {
  App a;
  BrevantoApp& app = *a.app;
  ASSERT_TRUE(app.run("file.new", json::Value(json::Object{{"width", json::Value(8)}, {"height", json::Value(8)}})));
  app.canvas_area = ui::Rect{{0.0f, 0.0f}, {1000.0f, 1000.0f}};
  testing::TempDir dir("preset-drop");
  const std::string grd_path = write(dir.path / "Dropped.grd", grd(2));
  const std::string png_path = write(dir.path / "picture.png", Bytes{1, 2, 3});
  ui::Context ctx;
  const std::size_t layers = app.session->active_state()->doc->layers.size();
  file_open::open_dropped(app, ctx, {ui::DroppedFile{grd_path}, ui::DroppedFile{png_path}}, ui::Vec2{500.0f, 500.0f});
  EXPECT_EQ(a.gradient_groups("Dropped"), 1u);
  ASSERT_EQ(app.place_queue.size(), 1u);  // only the picture waits to be placed
  EXPECT_EQ(app.place_queue.front().name, "picture.png");
  EXPECT_EQ(app.session->active_state()->doc->layers.size(), layers);
  EXPECT_EQ(app.session->docs.size(), 1u);
}

// A swatch file joins the swatch library (appended) and a shortcut set that can't be read
// fails with the shortcut importer's text; neither opens a document.
TEST(PresetFiles, SwatchFilesAndShortcutSets) {
  App a;
  BrevantoApp& app = *a.app;
  const std::vector<psd::aco::AcoSwatch> swatches{{"Ink", psd::aco::kRgb, {65535, 0, 0, 0}},
                                                  {"Sea", psd::aco::kRgb, {0, 30000, 65535, 0}}};
  auto aco = psd::aco::write(swatches);
  ASSERT_TRUE(aco.has_value());
  const auto before = app.run("swatches.list", json::Value(json::Object{}));
  ASSERT_TRUE(before);
  const std::uint64_t count = before->find("count")->if_number()->as_u64().value_or(0);
  ASSERT_TRUE(std::holds_alternative<preset_files::Done>(preset_files::open(app, "/x/Swatches.ACO", *aco)));
  // The Swatches panel's own import reports it, naming the file.
  EXPECT_EQ(app.ui.status, "Imported 2 swatches from Swatches.ACO");
  EXPECT_TRUE(app.ui.panels.color);
  const auto after = app.run("swatches.list", json::Value(json::Object{}));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->find("count")->if_number()->as_u64().value_or(0), count + 2);
  auto kys = preset_files::open(app, "keys.kys", Bytes{1, 2, 3});
  ASSERT_TRUE(std::holds_alternative<preset_files::Failed>(kys));
  EXPECT_FALSE(std::get<preset_files::Failed>(kys).error.empty());
  EXPECT_TRUE(app.session->docs.empty());
}

}  // namespace preset_files_test
}  // namespace brevanto::interface

// The TIFF Options and Targa Options prompts: a save parked by the save path, the prompt
// drawn by the dialog host frame by frame (its rows, OK, Cancel, Escape, the backdrop),
// what OK hands to the exporter or the save job, the step it records, and the Targa files
// written read back by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"
#include "io/layered/psd_services.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/files/saving/saving.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "ui/output.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace save_options_test {

namespace fs = std::filesystem;

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

bool have_identify() { return fs::exists("/usr/bin/identify"); }

// ImageMagick's reading of a Targa file: "WxH channels depth compression".
std::string identify(const fs::path& p) {
  const testing::ToolRun r =
      testing::run_tool({"/usr/bin/identify", "-format", "%wx%h %[channels] %z %C", p.string()},
                        {.errors = testing::ToolErrors::Discarded});
  return r.status == 0 ? r.out : "identify failed";
}

// What the exporter was handed, per save.
struct Exported {
  std::string path;
  export_dialog::ExportSettings settings;
};

// The application with the program's saving features and the host's document services
// (the real exporter, a plain file writer), drawn by the dialog host alone.
struct SaveWindow {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  testing::TempDir dir;
  std::vector<ui::AccessNode> nodes;
  std::vector<Exported> exported;

  static std::unique_ptr<SaveWindow> make(bool background = false) {
    ui::FrameRunnerOptions o;
    o.width = 1280;
    o.height = 800;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<SaveWindow>();
    w->runner = std::move(*made);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    Seams seams;
    notices::install(seams);
    saving::install(seams);
    save_options::install(seams);
    Services services;
    fill_document_services(services);
    services.wake = nullptr;
    services.clipboard_reader = nullptr;
    services.clipboard_writer = nullptr;
    SaveWindow* self = w.get();
    services.exporter = [self, real = services.exporter](const Document& doc, const std::string& path,
                                                         const export_dialog::ExportSettings& s) {
      self->exported.push_back({path, s});
      return real(doc, path, s);
    };
    services.job_saver = [self, real = services.job_saver](const Document& doc, const std::string& path,
                                                           const export_dialog::ExportSettings& s, const SaveCtl& ctl) {
      self->exported.push_back({path, s});
      return real(doc, path, s, ctl);
    };
    services.write_file = [](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return std::string("could not write ") + path;
      return std::nullopt;
    };
    w->app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    w->app->background_jobs = background;
    return w;
  }
  ~SaveWindow() { app.reset(); }

  void frame(std::vector<ui::Event> events = {}) {
    ui::FullOutput out = runner->frame(std::move(events), [&](ui::Ui& ui) {
      app->logic_pass(ui.ctx());
      dialogs::show(*app, ui);
    });
    nodes = std::move(out.accessibility);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void click(ui::Vec2 at) {
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    frames(2);
  }
  void key(ui::Key k) {
    frame({ui::event::KeyEv{k, true, false, {}}});
    frame({ui::event::KeyEv{k, false, false, {}}});
    frames(2);
  }
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  // Frames until no job runs (at most ten seconds).
  void settle() {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      frame();
    } while ((!app->session->jobs->running.empty() || !app->jobs.saves.empty()) &&
             std::chrono::steady_clock::now() < stop);
  }
  // A 6 x 4 RGB document with a white Background and `layers` - 1 more layers.
  void new_document(const std::string& name, std::uint32_t layers) {
    ASSERT_TRUE(app->run("file.new", obj({{"width", 6}, {"height", 4}, {"name", name}, {"background", "white"}})));
    for (std::uint32_t i = 1; i < layers; ++i) ASSERT_TRUE(app->run("layer.duplicate", obj({})));
  }
  DocState& active() { return *app->session->active_state(); }
  std::string path(const std::string& name) const { return (dir.path / name).string(); }
  const Dialog* prompt() const {
    for (const Dialog& d : app->ui.dialogs)
      if (save_options::owns(d.fields)) return &d;
    return nullptr;
  }
};

#define SAVE_WINDOW_OR_SKIP(w, ...)               \
  auto w = SaveWindow::make(__VA_ARGS__);         \
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU"

TEST(SaveOptions, TiffPathsByTheirExtensionInAnyCase) {
  struct Case {
    const char* path;
    bool tiff;
  };
  const Case cases[] = {
      {"photo.TIF", true},   {"photo.tiff", true}, {"dir.tif/photo.Tiff", true}, {"C:\\scans\\a.tIf", true},
      {".tif", false},       {"/a/.tif", false},   {"photo.tif.png", false},     {"photo", false},
      {"dir.tif/photo", false}, {"dir\\x.tif\\photo", false}, {"photo.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tiff_options_ui::is_tiff_path(c.path), c.tiff) << c.path;
}

// Targa Options: parked by Save As, drawn with its two depths (24 first for a document
// without an alpha channel), Save refused meanwhile, 32 chosen with the mouse, Enter: the
// exporter gets the 32-bit depth, the step records it, and the file ImageMagick reads
// back has four channels of 8 bits. A layered document keeps its own state (a copy).
TEST(SaveOptionsFrames, TargaPromptChoosesTheDepthTheFileIsWrittenWith) {
  SAVE_WINDOW_OR_SKIP(w);
  w->new_document("layered", 2);
  const std::string tga = w->path("out.tga");
  EXPECT_EQ(*w->app->run("file.saveAs", obj({{"path", tga}})), obj({{"path", tga}, {"warnings", json::Array{}}}));
  EXPECT_FALSE(fs::exists(tga)) << "nothing is written before the answer";
  ASSERT_NE(w->prompt(), nullptr);
  w->frames(4);
  ASSERT_TRUE(w->node("24 bits/pixel"));
  ASSERT_TRUE(w->node("32 bits/pixel"));
  EXPECT_EQ(w->node("24 bits/pixel")->value, "true");
  EXPECT_EQ(w->node("32 bits/pixel")->value, "false");
  ASSERT_TRUE(w->node("OK"));
  ASSERT_TRUE(w->node("Cancel"));
  const std::vector<ui::Rect> rects = dialogs::rects(w->runner->ctx());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(w->node("Cancel")->rect.max.x - w->node("OK")->rect.min.x, 84.0f + 10.0f + 84.0f, 1.0f)
      << "two 84-point buttons 10 points apart";
  // While the prompt holds the save, Save and Save As are refused.
  EXPECT_EQ(w->app->run("file.saveAs", obj({{"path", w->path("other.tga")}})).error(),
            "Answer TIFF or Targa Options before starting another save");
  EXPECT_EQ(w->app->run("file.save", obj({})).error(), "Answer TIFF or Targa Options before starting another save");
  w->click(w->node("32 bits/pixel")->rect.center());
  EXPECT_EQ(w->prompt()->fields.at("bits32"), json::Value(true));
  EXPECT_EQ(w->node("32 bits/pixel")->value, "true");
  EXPECT_TRUE(w->exported.empty());
  w->key(ui::Key::Enter);
  EXPECT_EQ(w->prompt(), nullptr) << "OK took the save out";
  ASSERT_EQ(w->exported.size(), 1u);
  EXPECT_EQ(w->exported[0].path, tga);
  EXPECT_EQ(w->exported[0].settings.tga_bits, 1) << "32 bits";
  ASSERT_TRUE(fs::exists(tga));
  if (have_identify()) {
    EXPECT_EQ(identify(tga), "6x4 srgba 8 RLE");
  }
  EXPECT_EQ(w->app->session->journal.back().id, "file.saveAs");
  EXPECT_EQ(w->app->session->journal.back().params, obj({{"path", tga}, {"tgaBits", 32}}));
  EXPECT_FALSE(w->active().path.has_value()) << "layered content into Targa is a copy";
  EXPECT_TRUE(w->active().modified());
  EXPECT_TRUE(w->app->ui.status.starts_with("Saved out.tga")) << w->app->ui.status;
}

// Each answer of the Targa prompt, on one document: Escape, the Cancel button and a click
// on the backdrop drop the save ("Save cancelled", nothing written); OK with the first
// choice writes 24 bits (three channels read back). A one-layer document without a home
// file takes the Targa file as its own.
TEST(SaveOptionsFrames, TargaPromptCancelledThreeWaysWritesNothingAndOkWrites24Bits) {
  SAVE_WINDOW_OR_SKIP(w);
  w->new_document("flat", 1);
  const std::string tga = w->path("flat.tga");
  struct Answer {
    const char* name;
    std::function<void()> give;
  };
  const Answer cancels[] = {
      {"Escape", [&] { w->key(ui::Key::Escape); }},
      {"Cancel", [&] { w->click(w->node("Cancel")->rect.center()); }},
      {"backdrop", [&] { w->click({20.0f, 20.0f}); }},
  };
  for (const Answer& a : cancels) {
    ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tga}}))) << a.name;
    w->frames(4);
    ASSERT_TRUE(w->node("Cancel")) << a.name;
    w->app->ui.status.clear();
    a.give();
    EXPECT_EQ(w->prompt(), nullptr) << a.name;
    EXPECT_FALSE(fs::exists(tga)) << a.name;
    EXPECT_EQ(w->app->ui.status, "Save cancelled") << a.name;
    EXPECT_FALSE(w->app->ui.status_is_error) << a.name;
  }
  EXPECT_TRUE(w->exported.empty());
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tga}})));
  w->frames(4);
  w->click(w->node("OK")->rect.center());
  ASSERT_TRUE(fs::exists(tga));
  ASSERT_EQ(w->exported.size(), 1u);
  EXPECT_EQ(w->exported[0].settings.tga_bits, 0) << "24 bits";
  if (have_identify()) {
    EXPECT_EQ(identify(tga), "6x4 srgb 8 RLE");
  }
  EXPECT_EQ(w->active().path, std::optional<std::string>(tga)) << "one plain layer: the file becomes the document's";
  EXPECT_FALSE(w->active().modified());
}

// The first depth follows the document's alpha channels: a plain one selects 32 bits, spot
// channels alone do not. A Grayscale document and an explicit depth skip the prompt.
TEST(SaveOptions, TargaDepthStartsFromThePlainAlphaChannels) {
  SAVE_WINDOW_OR_SKIP(w);
  struct Case {
    const char* name;
    std::vector<bool> spots;  // one channel per entry: spot or not
    bool bits32;
  };
  const Case cases[] = {{"none", {}, false}, {"plain", {false}, true}, {"spot", {true}, false}, {"both", {true, false}, true}};
  for (const Case& c : cases) {
    w->new_document(c.name, 1);
    ASSERT_TRUE(w->app->session->edit("channels", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      for (bool spot : c.spots) {
        AlphaChannel ch;
        ch.name = spot ? "Spot" : "Alpha";
        if (spot) ch.spot = std::pair<Color, float>{Color{}, 1.0f};
        d.channels.push_back(std::move(ch));
      }
      return 0;
    }));
    ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", w->path(std::string(c.name) + ".tga")}})));
    ASSERT_NE(w->prompt(), nullptr) << c.name;
    EXPECT_EQ(w->prompt()->fields.at("bits32"), json::Value(c.bits32)) << c.name;
    w->app->ui.dialogs.clear();
  }
  // Every Targa extension asks, in any case.
  for (const char* name : {"x.ICB", "x.vda", "x.Vst"}) {
    ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", w->path(name)}})));
    EXPECT_NE(w->prompt(), nullptr) << name;
    w->app->ui.dialogs.clear();
  }
  ASSERT_TRUE(w->app->run("file.new", obj({{"width", 4}, {"height", 4}, {"name", "grey"}, {"mode", "gray"}})));
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", w->path("grey.tga")}})));
  EXPECT_EQ(w->prompt(), nullptr);
  EXPECT_TRUE(fs::exists(w->path("grey.tga")));
  w->new_document("given", 2);
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", w->path("given.tga")}, {"tgaBits", 32}})));
  EXPECT_EQ(w->prompt(), nullptr);
  if (have_identify()) {
    EXPECT_EQ(identify(w->path("given.tga")), "6x4 srgba 8 RLE");
  }
  // A bad depth names the command and the value; nothing is parked or written.
  EXPECT_EQ(w->app->run("file.saveAs", obj({{"path", w->path("bad.tga")}, {"tgaBits", 16}})).error(),
            "invalid parameters for `file.saveAs`: `tgaBits` must be 24 or 32, got 16");
  EXPECT_EQ(w->app->run("file.save", obj({{"tgaBits", "32"}})).error(),
            "invalid parameters for `file.save`: `tgaBits` must be 24 or 32, got \"32\"");
  EXPECT_EQ(targa_options_ui::bits_param(obj({{"tgaBits", json::Value()}}), "file.save"),
            (std::expected<std::optional<std::uint32_t>, std::string>(std::nullopt)));
  EXPECT_EQ(targa_options_ui::bits_param(obj({{"tgaBits", 24}}), "file.save"),
            (std::expected<std::optional<std::uint32_t>, std::string>(24u)));
  EXPECT_EQ(w->prompt(), nullptr);
  EXPECT_FALSE(fs::exists(w->path("bad.tga")));
}

// TIFF Options over a layered document: both boxes off at first; "Discard Layers and Save
// a Copy" with OK hands the exporter a flat TIFF request and records "tiffLayers": false,
// and the document keeps its state: the flat copy is written (the status line says what it
// left out) and the document stays without a path and with its changes.
TEST(SaveOptionsFrames, TiffPromptSendsTheLayersChoiceAndWritesAFlatCopy) {
  SAVE_WINDOW_OR_SKIP(w);
  w->new_document("layers", 2);
  const std::string tif = w->path("layers.tif");
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tif}})));
  ASSERT_NE(w->prompt(), nullptr);
  w->frames(4);
  ASSERT_TRUE(w->node("Discard Layers and Save a Copy"));
  ASSERT_TRUE(w->node("Don't show again"));
  EXPECT_EQ(w->node("Discard Layers and Save a Copy")->value, "false");
  EXPECT_EQ(w->node("Don't show again")->value, "false");
  w->click(w->node("Discard Layers and Save a Copy")->rect.center());
  EXPECT_EQ(w->prompt()->fields.at("discardLayers"), json::Value(true));
  w->key(ui::Key::Enter);
  EXPECT_EQ(w->prompt(), nullptr);
  ASSERT_EQ(w->exported.size(), 1u);
  EXPECT_EQ(w->exported[0].path, tif);
  EXPECT_FALSE(w->exported[0].settings.layered_tiff);
  EXPECT_EQ(w->exported[0].settings.tga_bits, 2) << "no Targa depth";
  // The flat copy is written and reads back at the document's size; the document keeps
  // no path, since the copy dropped its layers.
  ASSERT_TRUE(fs::exists(tif)) << w->app->ui.status;
  {
    std::ifstream in(tif, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const auto back = codecs::decode(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->width, w->active().doc->width);
    EXPECT_EQ(back->height, w->active().doc->height);
  }
  EXPECT_EQ(w->app->session->journal.back().params, obj({{"path", tif}, {"tiffLayers", false}}));
  EXPECT_FALSE(w->active().path.has_value());
  EXPECT_EQ(w->app->ui.status, "Saved layers.tif: 2 layer(s) flattened; layers, masks and blend modes are not kept");
  EXPECT_TRUE(w->active().modified());
  EXPECT_TRUE(w->app->session->prefs->file_handling.ask_before_saving_layered_tiff);
}

// The prompt's default answer (Enter, layers kept) writes a layered TIFF: the flattened
// image that any TIFF reader shows, and the layers as PSD image source data (tag 37724),
// from which the file opens again with both layers; the file becomes the document's own.
TEST(SaveOptionsFrames, TiffPromptsDefaultAnswerWritesALayeredTiff) {
  SAVE_WINDOW_OR_SKIP(w);
  ASSERT_NE(io::psd_services::services().layered_tiff_parts, nullptr) << "this build writes no layered TIFF files";
  w->new_document("layered", 2);
  const std::string tif = w->path("layered.tif");
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tif}})));
  ASSERT_NE(w->prompt(), nullptr);
  w->frames(4);
  w->key(ui::Key::Enter);
  EXPECT_EQ(w->prompt(), nullptr);
  EXPECT_FALSE(w->app->ui.status_is_error) << w->app->ui.status;
  ASSERT_EQ(w->exported.size(), 1u);
  EXPECT_TRUE(w->exported[0].settings.layered_tiff);
  ASSERT_TRUE(fs::exists(tif)) << w->app->ui.status;
  const auto info = testing::run_tool({"/usr/bin/tiffinfo", tif}, {.errors = testing::ToolErrors::Discarded});
  EXPECT_NE(info.out.find("Image Width: 6 Image Length: 4"), std::string::npos) << info.out;
  std::ifstream in(tif, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const auto back = io::import("layered.tif", bytes, {});
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->document.layers.size(), 2u);
  EXPECT_EQ(w->active().doc->layers.size(), 2u);
  EXPECT_EQ(w->active().path, std::optional<std::string>(tif));
  EXPECT_FALSE(w->active().modified());
}

// "Don't show again": with Cancel the preference stays on; with OK it goes off (the
// revision raised so the file is written) and the next TIFF save of a layered document is
// not parked. OK after the parked document was closed: "Save failed: no document".
TEST(SaveOptionsFrames, TiffDontShowAgainCountsOnlyAtOkAndAClosedDocumentFails) {
  SAVE_WINDOW_OR_SKIP(w);
  w->new_document("layers", 2);
  const std::string tif = w->path("layers.tif");
  for (const bool ok : {false, true}) {
    ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tif}})));
    w->frames(4);
    w->click(w->node("Don't show again")->rect.center());
    const std::uint64_t revision = w->app->session->prefs_revision;
    w->key(ok ? ui::Key::Enter : ui::Key::Escape);
    EXPECT_EQ(w->prompt(), nullptr);
    EXPECT_EQ(w->app->session->prefs->file_handling.ask_before_saving_layered_tiff, !ok) << ok;
    EXPECT_EQ(w->app->session->prefs_revision, revision + (ok ? 1 : 0)) << ok;
  }
  w->exported.clear();
  (void)w->app->run("file.saveAs", obj({{"path", tif}}));
  EXPECT_EQ(w->prompt(), nullptr) << "no longer asked";
  ASSERT_EQ(w->exported.size(), 1u);
  EXPECT_TRUE(w->exported[0].settings.layered_tiff);
  // Asked again; the document closes before OK.
  w->app->session->edit_prefs([](prefs::Preferences& p) { p.file_handling.ask_before_saving_layered_tiff = true; });
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tif}})));
  w->frames(3);
  w->active().saved_revision = w->active().revision;  // closes without asking
  ASSERT_TRUE(w->app->run("file.close", obj({})));
  ASSERT_NE(w->prompt(), nullptr);
  w->exported.clear();
  w->key(ui::Key::Enter);
  EXPECT_EQ(w->prompt(), nullptr);
  EXPECT_EQ(w->app->ui.status, "Save failed: no document");
  EXPECT_TRUE(w->app->ui.status_is_error);
  EXPECT_TRUE(w->exported.empty());
}

// With background jobs the answer goes through the one save road: OK starts a save job
// (the result pending), the job's writer gets the chosen depth, and the document the
// prompt was opened for is saved although another is active meanwhile.
TEST(SaveOptionsFrames, OkStartsASaveJobForTheParkedDocument) {
  SAVE_WINDOW_OR_SKIP(w, true);
  w->app->background_jobs = false;
  w->new_document("first", 1);
  const std::uint64_t first = w->active().doc->id.value;
  const std::string tga = w->path("first.tga");
  ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", tga}})));
  w->new_document("second", 1);
  w->app->background_jobs = true;
  const Dialog prompt = *w->prompt();
  const CommandResult r = save_options::confirm(*w->app, prompt.fields);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("pending"), json::Value(true));
  EXPECT_EQ(w->app->jobs.saves.size(), 1u);
  EXPECT_EQ(w->active().doc->name, "second") << "the active document stays";
  w->settle();
  ASSERT_TRUE(fs::exists(tga));
  ASSERT_EQ(w->exported.size(), 1u);
  EXPECT_EQ(w->exported[0].settings.tga_bits, 0);
  EXPECT_EQ(w->app->session->journal.back().params, obj({{"path", tga}, {"tgaBits", 24}}));
  const auto doc = std::find_if(w->app->session->docs.begin(), w->app->session->docs.end(),
                                [&](const DocState& d) { return d.doc->id.value == first; });
  ASSERT_NE(doc, w->app->session->docs.end());
  EXPECT_EQ(doc->path, std::optional<std::string>(tga));
  EXPECT_FALSE(doc->modified());
}

// Parking rules: a second TIFF save replaces the parked one (new path, boxes cleared); a
// Targa save is refused while any save is parked; both refuse without a document.
TEST(SaveOptions, ParkingReplacesATiffSaveAndRefusesASecondTarga) {
  SAVE_WINDOW_OR_SKIP(w);
  EXPECT_EQ(tiff_options_ui::park(*w->app, w->path("a.tif")), std::optional<std::string>("no document"));
  EXPECT_EQ(targa_options_ui::park(*w->app, w->path("a.tga"), false), std::optional<std::string>("no document"));
  w->new_document("layers", 2);
  ASSERT_EQ(tiff_options_ui::park(*w->app, w->path("a.tif")), std::nullopt);
  w->app->ui.dialogs.back().fields.insert_or_assign("discardLayers", json::Value(true));
  w->app->ui.dialogs.back().fields.insert_or_assign("dontShowAgain", json::Value(true));
  ASSERT_EQ(tiff_options_ui::park(*w->app, w->path("b.tif")), std::nullopt);
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u);
  const json::Object& f = w->app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("__path"), json::Value(w->path("b.tif")));
  EXPECT_EQ(f.at("discardLayers"), json::Value(false));
  EXPECT_EQ(f.at("dontShowAgain"), json::Value(false));
  EXPECT_EQ(targa_options_ui::park(*w->app, w->path("a.tga"), false),
            std::optional<std::string>("Answer TIFF or Targa Options before starting another save"));
  EXPECT_EQ(w->app->ui.dialogs.size(), 1u);
  EXPECT_TRUE(save_options::holds_save(*w->app));
}

// A close sequence waiting for the document the prompt saves moves on once OK wrote it
// and the document is clean; a copy (the document still changed) keeps it waiting.
TEST(SaveOptions, AWrittenSaveContinuesTheCloseSequenceThatWaitsForIt) {
  SAVE_WINDOW_OR_SKIP(w);
  struct Case {
    const char* name;
    std::uint32_t layers;
    bool moves_on;
  };
  const Case cases[] = {{"one plain layer: the file becomes its own", 1, true}, {"layered: a copy", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->new_document(c.name, c.layers);
    const DocId doc = w->active().doc->id;
    w->app->discard_prompt = discard_ui::Prompt{doc, "file.close", {doc}, json::Value(json::Object{}), {}, false, {}};
    ASSERT_TRUE(w->app->run("file.saveAs", obj({{"path", w->path(std::to_string(c.layers) + ".tga")}})));
    ASSERT_NE(w->prompt(), nullptr);
    const CommandResult r = save_options::confirm(*w->app, w->prompt()->fields);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(w->app->discard_prompt->advance_due, c.moves_on);
    w->app->discard_prompt.reset();
  }
}

}  // namespace save_options_test
}  // namespace brevanto::interface

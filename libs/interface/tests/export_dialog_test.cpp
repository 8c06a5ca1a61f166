// Export As and Quick Export through a fake save dialog and the real export front door:
// the files are checked with ImageMagick's identify (format, size, alpha, JPEG quality)
// and exiftool (metadata kept or dropped), the save dialog's default names and folders,
// the refusals, and the faults mended: no quick export over an existing file without the
// dialog, over-large sizes refused before the resize, failing writers leaving no file.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "shell/services/services.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/memory.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace export_dialog_test {

namespace fs = std::filesystem;
using export_dialog::ExportSettings;

// The answers the tests give the save dialog.
namespace file_answer {
struct Chosen {
  std::string path;
};
struct Cancelled {};
struct Failed {
  std::string text;
};
}  // namespace file_answer
using FileAnswer = std::variant<file_answer::Chosen, file_answer::Cancelled, file_answer::Failed>;

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool tools() {
  return fs::exists("/usr/bin/identify") && fs::exists("/usr/bin/exiftool") && fs::exists("/usr/bin/convert");
}

std::string identify(const fs::path& p, const char* format) {
  const testing::ToolRun r = testing::run_tool({"/usr/bin/identify", "-format", format, p.string()},
                                               {.errors = testing::ToolErrors::Discarded});
  return r.status == 0 ? r.out : "identify failed";
}

struct Export : ::testing::Test {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    file_open::install(seams);
    file_dialog::install(seams);
    Services services;
    services.write_file = [this](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
      ++writes;
      if (writer_fails) return std::string("the disk is full");
      return shell::services::write_atomic(path, bytes);
    };
    services.exporter = [](const Document& doc, const std::string& path, const ExportSettings& s) {
      return export_dialog::encode(doc, path, s);
    };
    services.file_dialog_service = [this](file_dialog::FileDialogRequest request, file_dialog::FileDialogReply reply) {
      if (const auto* save = std::get_if<file_dialog::request::Save>(&request)) defaults.push_back(save->suggested_path);
      replies.push_back(std::move(reply));
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = false;
  }
  void new_document(std::uint32_t w, std::uint32_t h, std::string background = "transparent", std::string name = "photo") {
    ASSERT_TRUE(app->run("file.new", obj({{"width", w}, {"height", h}, {"name", name}, {"background", background}})));
  }
  // The answer the user gives the next save dialog, delivered by the next frame's poll.
  void answer(FileAnswer a) {
    file_dialog::poll(*app, ctx);  // the request reaches the dialog service
    ASSERT_FALSE(replies.empty());
    file_dialog::FileDialogReply reply = std::move(replies.front());
    replies.pop_front();
    std::optional<file_dialog::FileDialogAnswer> given;
    if (const auto* c = std::get_if<file_answer::Chosen>(&a)) given = file_dialog::answer::SavePath{c->path};
    if (const auto* f = std::get_if<file_answer::Failed>(&a)) given = file_dialog::answer::Failed{f->text};
    std::move(reply).send(std::move(given));
    file_dialog::poll(*app, ctx);
  }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  testing::TempDir dir;
  // The suggested paths the save dialog was shown with; reading the last one lets a frame
  // hand a filed request to the dialog first.
  struct Suggested {
    Export& f;
    std::vector<std::string> paths;
    void push_back(std::string p) { paths.push_back(std::move(p)); }
    const std::string& back() {
      file_dialog::poll(*f.app, f.ctx);
      return paths.back();
    }
  } defaults{*this, {}};
  std::deque<file_dialog::FileDialogReply> replies;
  bool writer_fails = false;
  int writes = 0;
};

TEST(ExportSettings, TheRecordBecomesTheNineOptions) {
  struct Case {
    json::Object record;
    ExportSettings want;
  };
  const Case cases[] = {
      {{}, {false, 85, true, false, 85, true, false, true, 2}},
      {{{"format", "jpg"}, {"quality", 70.4}, {"metadata", "all"}}, {true, 70, true, false, 70, true, true, true, 2}},
      {{{"format", "jpg"}, {"quality", 250}}, {true, 100, true, false, 100, true, false, true, 2}},
      {{{"format", "webp"}, {"lossless", true}, {"quality", 0}}, {false, 1, true, false, 1, true, false, true, 2}},
      {{{"format", "webp"}, {"quality", "high"}}, {false, 85, false, true, 85, true, false, true, 2}},
      {{{"format", "tga"}, {"tgaBits", "+24"}}, {false, 85, true, false, 85, true, false, true, 0}},
      {{{"format", "tga"}, {"tgaBits", "32"}}, {false, 85, true, false, 85, true, false, true, 1}},
      {{{"format", "tga"}, {"tgaBits", "auto"}}, {false, 85, true, false, 85, true, false, true, 2}},
      {{{"format", "png"}, {"tgaBits", "24"}, {"metadata", "copyright"}}, {false, 85, true, false, 85, true, false, true, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(export_dialog::settings(c.record), c.want) << json::write_compact(json::Value(c.record));
  EXPECT_EQ(export_dialog::size_text(10), "1K");
  EXPECT_EQ(export_dialog::size_text(5000), "4K");
  EXPECT_EQ(export_dialog::size_text(3 * 1048576 / 2), "1.5M");
  EXPECT_EQ(export_dialog::size_text(std::uint64_t{3} << 30), "3.00G");
}

TEST(ExportForm, FormatsSizesAndCaptions) {
  // Every format of this build has its writer: all five are offered, in the dialog's order.
  std::vector<std::string> offered;
  for (const auto& [value, label] : export_dialog::format_choices()) offered.push_back(value);
  EXPECT_EQ(offered, (std::vector<std::string>{"png", "jpg", "webp", "tiff", "tga"}));
  prefs::Preferences p;
  p.export_.jpeg_quality = 64;
  p.export_.webp_quality = 33;
  p.export_.webp_lossless = true;
  json::Object r{{"format", "png"}, {"quality", 90}, {"lossless", false}};
  export_dialog::choose_format(r, "webp", p);
  EXPECT_EQ(r.at("quality"), json::Value(33));
  EXPECT_EQ(r.at("lossless"), json::Value(true));
  export_dialog::choose_format(r, "jpg", p);
  EXPECT_EQ(r.at("quality"), json::Value(64));
  r["quality"] = 12;
  export_dialog::choose_format(r, "tga", p);  // the other formats keep the quality
  EXPECT_EQ(r.at("quality"), json::Value(12));
  EXPECT_EQ(r.at("format"), json::Value("tga"));
  // The size line: the record's size at the scale, halves away from zero, at least 1.
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  struct Case {
    json::Object record;
    export_dialog::OutputSize want;
  };
  const Case cases[] = {
      {{{"__w", 50}, {"__h", 50}, {"scale", 1}}, {1, 1}},
      {{{"__w", 3}, {"__h", 5}, {"scale", 150}}, {5, 8}},  // 4.5 and 7.5 round up
      {{{"__w", 200}, {"__h", 120}}, {200, 120}},           // no scale reads 100
      {{{"__w", 200}, {"__h", 120}, {"scale", "big"}}, {200, 120}},
      {{{"__w", 7}, {"__h", 1}, {"scale", 1000}}, {70, 10}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(export_dialog::output_size(*app, c.record), c.want) << json::write_compact(json::Value(c.record));
  EXPECT_EQ(export_dialog::preview_caption("jpg", 5000), "JPG  \u2248 4K");
  EXPECT_EQ(export_dialog::preview_caption("png", std::nullopt), "PNG  \u2248 \u2014");
  // The preview is made again when any export key reads differently.
  EXPECT_NE(export_dialog::signature(json::Object{{"scale", 10}, {"quality", 1}}),
            export_dialog::signature(json::Object{{"scale", 1}, {"quality", 10}}));
  EXPECT_EQ(export_dialog::signature(json::Object{{"scale", 10}, {"__w", 3}}),
            export_dialog::signature(json::Object{{"scale", 10}, {"__w", 4}}));
}

// The Export As form drawn by the dialog host in headless frames: it writes its fields
// back, previews the export in the texture "export-preview", the wheel over Format picks
// the next format (JPG, with the JPEG quality of the preferences and no Transparency), a
// click into Scale takes typed digits, the size line follows, and the estimate of a small
// document is the size of the file the export then writes.
TEST_F(Export, TheFormEditsItsRecordAndPreviewsTheExport) {
  ui::FrameRunnerOptions o;
  o.width = 1000;
  o.height = 700;
  o.draw_every_frame = false;  // the tests read the few pictures they check
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  ui::FrameRunner& runner = **made;
  (void)runner.ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  app->session->edit_prefs([](prefs::Preferences& p) { p.export_.jpeg_quality = 64; });
  new_document(80, 40, "white");
  ASSERT_TRUE(app->run("select.rect", obj({{"x", 0}, {"y", 0}, {"width", 40}, {"height", 40}})));
  const CommandResult filled = app->run("layer.newFillLayer.solidColor", obj({{"color", "#2050c0"}}));
  ASSERT_TRUE(filled) << filled.error();
  ASSERT_TRUE(export_dialog::open(*app));
  auto frame = [&](std::vector<ui::Event> events = {}) {
    (void)runner.frame(std::move(events), [&](ui::Ui& ui) { dialogs::show(*app, ui); });
  };
  auto record = [&]() -> const json::Object& { return app->ui.dialogs.back().fields; };
  auto number = [&](const char* key) {
    const json::Number* n = record().at(key).if_number();
    return n != nullptr ? n->as_f64() : -1.0;
  };
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_EQ(number("scale"), 100.0);
  EXPECT_EQ(record().at("transparency"), json::Value(true));
  const std::optional<ui::TextureInfo> texture = runner.ctx().textures().find("export-preview");
  ASSERT_TRUE(texture.has_value());
  EXPECT_EQ(texture->width, 80u);
  EXPECT_EQ(texture->height, 40u);
  // Where the controls are: the form's line.
  auto line = [&] {
    const std::string* l = runner.ctx().memory().get_temp<std::string>(ui::Id::from_salt("export-dialog.form-log"));
    return l != nullptr ? *l : std::string();
  };
  char format[16] = {};
  int fx = 0, fy = 0, fw = 0, fh = 0, sx = 0, sy = 0, sw = 0, sh = 0;
  long scale = 0;
  unsigned long ow = 0, oh = 0;
  auto parse = [&] {
    return std::sscanf(line().c_str(), "export as: format %15s at %d,%d %dx%d, scale %ld at %d,%d %dx%d, %lu x %lu px",
                       format, &fx, &fy, &fw, &fh, &scale, &sx, &sy, &sw, &sh, &ow, &oh) == 12;
  };
  ASSERT_TRUE(parse()) << line();
  EXPECT_STREQ(format, "png");
  EXPECT_EQ(ow, 80u);
  const ui::Vec2 over{static_cast<float>(fx + fw / 2), static_cast<float>(fy + fh / 2)};
  frame({ui::event::PointerMoved{over}});
  frame({ui::event::MouseWheel{{0.0f, -1.0f}, {}, ui::event::WheelUnit::Line}});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(record().at("format"), json::Value("jpg")) << line();
  EXPECT_EQ(number("quality"), 64.0);
  ASSERT_TRUE(parse()) << line();
  EXPECT_STREQ(format, "jpg");
  // Scale: a click edits the text, typed digits replace it.
  const ui::Vec2 field{static_cast<float>(sx + sw / 2), static_cast<float>(sy + sh / 2)};
  frame({ui::event::PointerMoved{field}});
  frame({ui::event::PointerButtonEv{field, ui::PointerButton::Primary, true, {}}});
  frame({ui::event::PointerButtonEv{field, ui::PointerButton::Primary, false, {}}});
  frame();
  for (auto [key, text] : {std::pair{ui::Key::Num2, "2"}, std::pair{ui::Key::Num5, "5"}}) {
    frame({ui::event::KeyEv{key, true, false, {}}, ui::event::Text{text}});
    frame({ui::event::KeyEv{key, false, false, {}}});
  }
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(number("scale"), 25.0) << line();
  ASSERT_TRUE(parse()) << line();
  EXPECT_EQ(ow, 20u);
  EXPECT_EQ(oh, 10u);
  // The preview was made again: JPEG flattens, the size is the scaled one.
  const std::optional<ui::TextureInfo> again = runner.ctx().textures().find("export-preview");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->width, 20u);
  EXPECT_EQ(again->height, 10u);
  // At full size the estimate of a document within the reduced size is the file's size.
  app->ui.dialogs.back().fields["scale"] = 100;
  const std::optional<std::uint64_t> estimate = export_dialog::estimate_bytes(*app, record());
  ASSERT_TRUE(estimate.has_value());
  ASSERT_TRUE(export_dialog::confirm(*app, record()));
  const fs::path out = dir.path / "estimated.jpg";
  answer(file_answer::Chosen{out.string()});
  ASSERT_TRUE(fs::exists(out)) << app->ui.status;
  EXPECT_EQ(fs::file_size(out), *estimate);
  // Without a document the form draws nothing and changes nothing.
  json::Object kept = record();
  kept.erase("__error");
  app->session->docs.clear();
  app->session->active.reset();
  for (int i = 0; i < 3; ++i) frame();
  json::Object now = record();
  now.erase("__error");
  EXPECT_EQ(now, kept);
}

TEST_F(Export, ExportAsWritesEachFormatAtItsScaleQualityAndAlpha) {
  if (!tools()) BREVANTO_TOOL_MISSING() << "identify, convert or exiftool is missing";
  EXPECT_EQ(menus::invoke(*app, ctx, "file.export.exportAs", json::Object{}).error(), "no document");
  new_document(40, 30);
  struct Case {
    json::Object fields;
    const char* file;
    const char* format;
    std::string want;
  };
  const Case cases[] = {
      {{{"format", "png"}}, "a.png", "%m %w %h %A", "PNG 40 30 True"},
      {{{"format", "png"}, {"transparency", false}}, "b.png", "%m %w %h %A", "PNG 40 30 False"},
      {{{"format", "jpg"}, {"quality", 70}, {"scale", 50}}, "c.jpg", "%m %w %h %A %Q", "JPEG 20 15 False 70"},
      {{{"format", "jpg"}, {"quality", 93}, {"scale", 125}}, "d.jpg", "%m %w %h %Q", "JPEG 50 38 93"},
      {{{"format", "webp"}, {"lossless", true}, {"scale", 25}}, "e.webp", "%m %w %h", "WEBP 10 8"},
      {{{"format", "tga"}, {"tgaBits", "32"}}, "f.tga", "%m %w %h %A", "TGA 40 30 True"},
      {{{"format", "tga"}, {"tgaBits", "24"}, {"scale", 10}}, "g.tga", "%m %w %h %A", "TGA 4 3 False"},
  };
  for (const Case& c : cases) {
    const CommandResult opened = menus::invoke(*app, ctx, "file.export.exportAs", json::Object{});
    ASSERT_TRUE(opened) << opened.error();
    Dialog& d = app->ui.dialogs.back();
    EXPECT_EQ(*opened, obj({{"dialog", d.id}}));
    EXPECT_EQ(d.fields.at("__export"), json::Value(true));
    EXPECT_EQ(d.fields.at("__w"), json::Value(40));
    for (const auto& [k, v] : c.fields) d.fields[k] = v;
    const CommandResult asked = export_dialog::confirm(*app, d.fields);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, obj({{"fileDialog", "save"}}));
    // A document without a file goes by its bare name in the dialog's format, in the
    // folder of its last export once there was one.
    const std::string name = "photo." + export_dialog::s(c.fields, "format");
    EXPECT_EQ(defaults.back(), &c == &cases[0] ? name : (dir.path / name).string());
    const fs::path out = dir.path / c.file;
    answer(file_answer::Chosen{out.string()});
    ASSERT_TRUE(fs::exists(out)) << c.file << ": " << app->ui.status;
    EXPECT_EQ(identify(out, c.format), c.want) << c.file;
    // The status line names the file and its size, or the writer's warnings about it.
    EXPECT_EQ(app->ui.status.rfind("Exported ", 0), 0u) << app->ui.status;
    app->ui.dialogs.pop_back();
  }
  // The folder chosen is remembered for the next export of the document.
  (void)export_dialog::confirm(*app, json::Object{{"format", "png"}});
  EXPECT_EQ(defaults.back(), (dir.path / "photo.png").string());
  // Cancelling writes nothing, says nothing and remembers no other folder.
  app->ui.status.clear();
  answer(file_answer::Cancelled{});
  EXPECT_TRUE(app->ui.status.empty());
  (void)export_dialog::confirm(*app, json::Object{{"format", "png"}});
  EXPECT_EQ(defaults.back(), (dir.path / "photo.png").string());
}

TEST_F(Export, MetadataIsKeptForAllAndDroppedForNone) {
  if (!tools()) BREVANTO_TOOL_MISSING() << "identify, convert or exiftool is missing";
  const fs::path source = dir.path / "tagged.jpg";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "24x16", "xc:#3366aa", source.string()}).status, 0);
  ASSERT_EQ(testing::run_tool({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Artist=Ada Tester", source.string()},
                              {.errors = testing::ToolErrors::Discarded})
                .status,
            0);
  ASSERT_EQ(file_open::open_path(*app, source.string()), std::nullopt);
  ASSERT_NE(app->session->active_state(), nullptr);
  auto artist = [&](const fs::path& p) {
    return testing::run_tool({"/usr/bin/exiftool", "-s3", "-Artist", p.string()}, {.errors = testing::ToolErrors::Discarded}).out;
  };
  ASSERT_EQ(artist(source), "Ada Tester\n");
  for (const char* metadata : {"all", "none"}) {
    const fs::path out = dir.path / (std::string(metadata) + ".jpg");
    ASSERT_TRUE(export_dialog::confirm(*app, json::Object{{"format", "jpg"}, {"metadata", metadata}}));
    // A document with a file starts in its folder, under its name, but never on the file
    // itself.
    EXPECT_EQ(defaults.back(), (dir.path / "tagged copy.jpg").string());
    answer(file_answer::Chosen{out.string()});
    ASSERT_TRUE(fs::exists(out)) << app->ui.status;
    EXPECT_EQ(artist(out), std::string(metadata) == "all" ? "Ada Tester\n" : "") << metadata;
  }
}

TEST_F(Export, FailuresWriteNothingAndSayWhy) {
  new_document(2000, 4);
  const fs::path out = dir.path / "wide.webp";
  // The WebP writer refuses a side beyond its limit: nothing is written.
  ASSERT_TRUE(export_dialog::confirm(*app, json::Object{{"format", "webp"}, {"scale", 1000}}));
  answer(file_answer::Chosen{out.string()});
  EXPECT_TRUE(app->ui.status_is_error);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(writes, 0);
  // A failing writer: its text, and no file.
  writer_fails = true;
  const fs::path png = dir.path / "full.png";
  ASSERT_TRUE(export_dialog::confirm(*app, json::Object{{"format", "png"}}));
  answer(file_answer::Chosen{png.string()});
  EXPECT_EQ(app->ui.status, "the disk is full");
  EXPECT_FALSE(fs::exists(png));
  writer_fails = false;
  // The dialog's own failures.
  ASSERT_TRUE(export_dialog::confirm(*app, json::Object{{"format", "png"}}));
  EXPECT_EQ(export_dialog::confirm(*app, json::Object{{"format", "png"}}).error(), "a file dialog is already open");
  answer(file_answer::Failed{"no portal"});
  EXPECT_EQ(app->ui.status, "no portal");
  // Without a save dialog the request counts as cancelled.
  app->services.file_dialog_service = nullptr;
  EXPECT_EQ(export_dialog::confirm(*app, json::Object{}).error(), "cancelled");
}

TEST_F(Export, OverLargeScaledSizesAreRefusedBeforeTheResize) {
  new_document(40000, 2);
  const Document& doc = *app->session->active_state()->doc;
  const std::expected<Document, std::string> huge =
      export_dialog::export_document(doc, json::Object{{"scale", 1000}}, std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().find("400000 x 20 pixels"), std::string::npos) << huge.error();
  // Within the limits the resize runs; a scale that keeps the size runs none.
  const auto same = export_dialog::export_document(doc, json::Object{{"scale", 100}}, std::nullopt);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->width, 40000u);
  // The preview's limit on the longer side.
  const auto preview = export_dialog::export_document(doc, json::Object{{"scale", 1000}}, 360u);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->width, 360u);
  EXPECT_EQ(preview->height, 1u);
  // Export As refuses the size before the save dialog is asked, so no path is chosen for a
  // file that cannot be written.
  const CommandResult refused = export_dialog::confirm(*app, json::Object{{"format", "png"}, {"scale", 1000}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("at most 300000 pixels per side"), std::string::npos) << refused.error();
  EXPECT_TRUE(defaults.paths.empty());
  EXPECT_TRUE(replies.empty());
  // Sides within the limit whose flattened image exceeds the memory budget.
  new_document(30000, 400);
  const CommandResult heavy = export_dialog::confirm(*app, json::Object{{"format", "png"}, {"scale", 1000}});
  ASSERT_FALSE(heavy);
  EXPECT_NE(heavy.error().find("300000 x 4000 pixels, which needs more memory than an export may use (4.47G)"),
            std::string::npos)
      << heavy.error();
  EXPECT_TRUE(defaults.paths.empty());
  // 1 % of 50 x 50 is one pixel.
  new_document(50, 50);
  const auto tiny = export_dialog::export_document(*app->session->active_state()->doc, json::Object{{"scale", 1}}, std::nullopt);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
}

TEST_F(Export, QuickExportNeverWritesOverAFileWithoutAsking) {
  if (!tools()) BREVANTO_TOOL_MISSING() << "identify, convert or exiftool is missing";
  const fs::path photo = dir.path / "photo.png";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "12x8", "xc:#aa3300", photo.string()}).status, 0);
  const std::string original = read_file(photo);
  app->session->edit_prefs([](prefs::Preferences& p) { p.export_.quick_export_location = prefs::ExportLocation::SameFolder; });
  ASSERT_EQ(file_open::open_path(*app, photo.string()), std::nullopt);
  // The PNG beside the document is the document's own file: the save dialog asks.
  const CommandResult asked = menus::invoke(*app, ctx, "file.export.quickExportAsPng", json::Object{});
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(*asked, obj({{"fileDialog", "save"}}));
  EXPECT_EQ(defaults.back(), photo.string());
  answer(file_answer::Cancelled{});
  EXPECT_EQ(read_file(photo), original);
  EXPECT_EQ(writes, 0);
  // The engine's Quick Export chosen without a path (a shortcut bound to it) takes the same
  // road: the engine alone would write the flattened copy over the document's file.
  const CommandResult bare = menus::invoke(*app, ctx, "file.export.quickExport", json::Object{});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, obj({{"fileDialog", "save"}}));
  EXPECT_EQ(defaults.back(), photo.string());
  answer(file_answer::Cancelled{});
  EXPECT_EQ(read_file(photo), original);
  // Chosen in the dialog, it is the user's decision.
  ASSERT_TRUE(export_dialog::quick_export_png(*app));
  answer(file_answer::Chosen{photo.string()});
  // The engine's Quick Export writes it (not through the interface's writer).
  EXPECT_NE(read_file(photo), original);
  EXPECT_EQ(identify(photo, "%m %w %h"), "PNG 12 8");
  EXPECT_EQ(app->ui.status, "Exported " + photo.string());
  // JPEG is the preferred format: no file of that name yet, so it is written beside.
  app->session->edit_prefs([](prefs::Preferences& p) {
    p.export_.quick_export_format = prefs::QuickExportFormat::Jpg;
    p.export_.jpeg_quality = 60;
  });
  const CommandResult beside = export_dialog::quick_export_png(*app);
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_EQ(identify(dir.path / "photo.jpg", "%m %w %h %Q"), "JPEG 12 8 60");
}

TEST_F(Export, QuickExportAsksWithThePreferredFormatAndLowerCasesTheExtension) {
  if (!tools()) BREVANTO_TOOL_MISSING() << "identify, convert or exiftool is missing";
  EXPECT_EQ(export_dialog::quick_export_png(*app).error(), "no document");
  new_document(16, 16, "white", "scan.final.psd");
  app->session->edit_prefs([](prefs::Preferences& p) { p.export_.quick_export_format = prefs::QuickExportFormat::Gif; });
  ASSERT_TRUE(export_dialog::quick_export_png(*app));
  EXPECT_EQ(defaults.back(), "scan.final.gif");
  EXPECT_EQ(export_dialog::quick_export_png(*app).error(), "a file dialog is already open");
  // A script-event binding of "export" runs once the file is written.
  app->session->edit_prefs([](prefs::Preferences& p) {
    p.script_events.enabled = true;
    p.script_events.bindings = {json::Value(json::Object{
        {"event", "export"}, {"steps", json::Array{json::Value(json::Array{"layer.new.layer", json::Object{{"name", "exported"}}})}}})};
  });
  const std::size_t layers = app->session->active_state()->doc->layers.size();
  answer(file_answer::Chosen{(dir.path / "Photo.GIF").string()});
  EXPECT_TRUE(fs::exists(dir.path / "Photo.gif")) << app->ui.status;
  EXPECT_EQ(identify(dir.path / "Photo.gif", "%m %w %h"), "GIF 16 16");
  ASSERT_EQ(app->session->active_state()->doc->layers.size(), layers + 1);
  EXPECT_EQ(app->session->active_state()->doc->layers.back().name, "exported");
  // A document closed while the dialog is open.
  ASSERT_TRUE(export_dialog::quick_export_png(*app));
  app->session->docs.clear();
  app->session->active.reset();
  answer(file_answer::Chosen{(dir.path / "gone.gif").string()});
  EXPECT_EQ(app->ui.status, "no document");
  EXPECT_FALSE(fs::exists(dir.path / "gone.gif"));
}

TEST_F(Export, LayersExportAloneAsTransparentPng) {
  if (!tools()) BREVANTO_TOOL_MISSING() << "identify, convert or exiftool is missing";
  EXPECT_EQ(menus::invoke(*app, ctx, "layer.quickExportAsPng", json::Object{}).error(), "no active layer");
  new_document(30, 20, "white", "poster");
  // A colour fill layer masked to a 10 x 5 ellipse: alone, it is that ellipse, its
  // corners transparent.
  ASSERT_TRUE(app->run("select.rect", obj({{"x", 4}, {"y", 3}, {"width", 10}, {"height", 5}, {"ellipse", true}})));
  const CommandResult filled = app->run("layer.newFillLayer.solidColor", obj({{"color", "#ff0000"}}));
  ASSERT_TRUE(filled) << filled.error();
  const CommandResult opened = menus::invoke(*app, ctx, "layer.exportAs", json::Object{});
  ASSERT_TRUE(opened) << opened.error();
  const json::Object& record = app->ui.dialogs.back().fields;
  EXPECT_EQ(record.at("__layer"), json::Value(app->session->active_state()->active_layer->value));
  EXPECT_EQ(export_dialog::s(record, "__label").rfind("Export As: ", 0), 0u);
  ASSERT_TRUE(menus::invoke(*app, ctx, "layer.quickExportAsPng", json::Object{}));
  const fs::path out = dir.path / "layer.png";
  answer(file_answer::Chosen{out.string()});
  ASSERT_TRUE(fs::exists(out)) << app->ui.status;
  EXPECT_EQ(identify(out, "%m %w %h %A"), "PNG 10 5 True");
  EXPECT_EQ(defaults.back().substr(defaults.back().size() - 4), ".png");
}

// Export As of a document with a file starts on that file's format (with its quality), a
// layer on PNG, and the save dialog never proposes the document's own file: one Return and
// the overwrite question would replace the original with a flat export.
TEST_F(Export, ADocumentStartsOnItsOwnFormatAndNeverProposesItsOwnFile) {
  if (!tools()) BREVANTO_TOOL_MISSING() << "identify, convert or exiftool is missing";
  app->session->edit_prefs([](prefs::Preferences& p) {
    p.export_.jpeg_quality = 61;
    p.export_.webp_quality = 47;
  });
  struct Case {
    const char* file;
    const char* format;
    double quality;
    const char* proposed;
  };
  const Case cases[] = {
      {"photo.jpg", "jpg", 61, "photo copy.jpg"}, {"shot.JPEG", "jpg", 61, "shot.jpg"},
      {"web.webp", "webp", 47, "web copy.webp"},  {"scan.tif", "tiff", 61, "scan.tiff"},
      {"plain.png", "png", 61, "plain copy.png"}, {"old.bmp", "png", 61, "old.png"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path / c.file;
    ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "24x16", "xc:#3366aa", file.string()}).status, 0) << c.file;
    ASSERT_EQ(file_open::open_path(*app, file.string()), std::nullopt) << c.file;
    ASSERT_TRUE(export_dialog::open(*app)) << c.file;
    const json::Object record = app->ui.dialogs.back().fields;
    EXPECT_EQ(record.at("format"), json::Value(c.format)) << c.file;
    const json::Number* quality = record.at("quality").if_number();
    ASSERT_NE(quality, nullptr) << c.file;
    EXPECT_EQ(quality->as_f64(), c.quality) << c.file;
    ASSERT_TRUE(export_dialog::confirm(*app, record)) << c.file;
    EXPECT_EQ(defaults.back(), (dir.path / c.proposed).string()) << c.file;
    answer(file_answer::Cancelled{});
    app->ui.dialogs.clear();
  }
  // A layer of the JPEG document starts on PNG at the JPEG quality.
  ASSERT_EQ(file_open::open_path(*app, (dir.path / "photo.jpg").string()), std::nullopt);
  const DocState* st = app->session->active_state();
  ASSERT_TRUE(st != nullptr && st->active_layer.has_value());
  ASSERT_TRUE(export_dialog::open_layer(*app, *st->active_layer));
  EXPECT_EQ(app->ui.dialogs.back().fields.at("format"), json::Value("png"));
}

// The dialog as drawn: the Quality row's slider stands below its label, and a JPEG's
// preview shows no transparency checkerboard, neither under the flattened picture nor
// around it; a PNG keeping its transparency shows the checkerboard under the picture.
TEST_F(Export, TheQualitySliderStandsBelowItsLabelAndAJpegPreviewHasNoCheckers) {
  ui::FrameRunnerOptions o;
  o.width = 1000;
  o.height = 700;
  o.draw_every_frame = false;
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  ui::FrameRunner& runner = **made;
  (void)runner.ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  // Wider than tall, transparent but for a filled square on its left.
  new_document(80, 40, "transparent");
  ASSERT_TRUE(app->run("select.rect", obj({{"x", 0}, {"y", 0}, {"width", 40}, {"height", 40}})));
  ASSERT_TRUE(app->run("layer.newFillLayer.solidColor", obj({{"color", "#2050c0"}})));
  ASSERT_TRUE(export_dialog::open(*app));
  auto frame = [&] { (void)runner.frame({}, [&](ui::Ui& ui) { dialogs::show(*app, ui); }); };
  auto logged = [&](const char* key) {
    const std::string* l = runner.ctx().memory().get_temp<std::string>(ui::Id::from_salt(key));
    return l != nullptr ? *l : std::string();
  };
  struct Probe {
    int x, y, w, h;
  } area{};
  std::vector<std::uint8_t> px;
  auto pixel = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * o.width + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{px[at], px[at + 1], px[at + 2]};
  };
  // Whether the 8-point checkerboard shows around (x, y): the squares alternate along a row.
  auto checkered = [&](int x, int y) { return pixel(x, y) != pixel(x + 8, y) || pixel(x, y) != pixel(x + 16, y); };
  auto draw = [&](std::string_view format) {
    app->ui.dialogs.back().fields["format"] = json::Value(std::string(format));
    for (int i = 0; i < 4; ++i) frame();
    const std::string preview = logged("export-dialog.preview-log");
    ASSERT_EQ(std::sscanf(preview.c_str(), "export as: preview at %d,%d %dx%d", &area.x, &area.y, &area.w, &area.h), 4)
        << preview;
    std::expected<std::vector<std::uint8_t>, gpu::GpuError> read = runner.read_pixels();
    ASSERT_TRUE(read.has_value());
    px = std::move(*read);
    ASSERT_EQ(px.size(), std::size_t{o.width} * o.height * 4);
  };
  draw("jpg");
  const std::string form = logged("export-dialog.form-log");
  int row = 0, sx = 0, sy = 0, sw = 0, sh = 0;
  const std::size_t q = form.find(", quality row at ");
  ASSERT_NE(q, std::string::npos) << form;
  ASSERT_EQ(std::sscanf(form.c_str() + q, ", quality row at %d, its slider at %d,%d %dx%d", &row, &sx, &sy, &sw, &sh), 5)
      << form;
  EXPECT_GE(sy, row + 24) << "the slider stands below the row of its label and field: " << form;
  EXPECT_GT(sw, 100) << form;
  // The picture is 300 x 150 in the middle of the 300 x 300 area: above it lies the margin,
  // and its right half is the document's transparency, white once flattened.
  const int margin_y = area.y + 30, picture_y = area.y + area.h / 2;
  EXPECT_FALSE(checkered(area.x + 100, margin_y)) << "no checkerboard around a JPEG's picture";
  EXPECT_FALSE(checkered(area.x + 200, picture_y)) << "a JPEG's transparency is written white";
  EXPECT_EQ(pixel(area.x + 220, picture_y), (std::array<int, 3>{255, 255, 255}));
  draw("png");
  EXPECT_TRUE(checkered(area.x + 200, picture_y)) << "a PNG keeps its transparency";
  EXPECT_FALSE(checkered(area.x + 100, margin_y)) << "the checkerboard stands only under the picture";
}

}  // namespace export_dialog_test
}  // namespace brevanto::interface

// The command input front end: the ids it stands before, the forms it opens over every
// colour mode (with and without alpha channels), the folder and stem of their paths, the
// parameters it lets through, the document a form is bound to, and the view records that
// Close All and Close Others keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>

#include <deque>
#include <filesystem>
#include <variant>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/content/smart_object.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include <fstream>
#include "engine/commands/file/file_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/program/host.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "compose/core/renderer.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/dialogs/view_cmds/front.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace view_cmds_front_test {

// What reached Session::dispatch, in order.
std::vector<std::pair<std::string, json::Value>> g_dispatched;
std::optional<EngineError> record(std::string_view id, const json::Value& params) {
  g_dispatched.emplace_back(std::string(id), params);
  return std::nullopt;
}

struct Front : ::testing::Test {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    document_area::install(seams);
    app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    app->background_jobs = false;
    g_dispatched.clear();
  }
  void TearDown() override { app->session->pre_dispatch = nullptr; }
  std::uint64_t add(ColorMode mode, std::size_t alphas = 0, std::optional<std::string> path = {},
                    std::string name = "doc.psd") {
    Document d = Document::create(name, 40, 30, mode, SampleType::U8);
    for (std::size_t i = 0; i < alphas; ++i) {
      AlphaChannel ch;
      ch.name = "Alpha " + std::to_string(i + 1);
      d.channels.push_back(std::move(ch));
    }
    (void)app->session->add_document(std::move(d), std::move(path));
    app->sync_views();
    return app->session->active_state()->doc->id.value;
  }
  CommandResult invoke(std::string_view id, json::Value params = json::Object{}) {
    return menus::invoke(*app, ctx, id, std::move(params));
  }
  // The record of the dialog an answer {"dialog": id} names.
  const json::Object* dialog_of(const CommandResult& r) {
    if (!r) return nullptr;
    const json::Value* d = r->find("dialog");
    if (d == nullptr || d->if_number() == nullptr) return nullptr;
    const std::uint64_t id = *d->if_number()->as_u64();
    for (const Dialog& dialog : app->ui.dialogs)
      if (dialog.id == id) return &dialog.fields;
    return nullptr;
  }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
};

std::vector<std::string> texts(const json::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || v->if_array() == nullptr) return out;
  for (const json::Value& e : *v->if_array()) out.push_back(e.if_string() != nullptr ? *e.if_string() : "?");
  return out;
}

std::set<std::string> field_keys(const json::Object& record) {
  std::set<std::string> out;
  for (const auto& [key, value] : record)
    if (!key.starts_with("__")) out.insert(key);
  return out;
}

// ---- The ids -----------------------------------------------------------------------------

TEST(FrontIds, WrapsExactlyTheThirtyOneIdsAndEachHasAnInterfaceRow) {
  const std::vector<std::string_view> listed = view_cmds::front_ids();
  const std::set<std::string_view> ids(listed.begin(), listed.end());
  // Written out apart from the front end's table.
  const std::set<std::string_view> expected{
      "file.openAs", "file.openExrParts", "file.placeEmbedded", "file.placeLinked", "file.saveACopy",
      "layer.smartObjects.exportContents", "layer.smartObjects.replaceContents",
      "layer.smartObjects.convertToLinked", "type.warpText", "view.newGuideLayout", "file.fileInfo",
      "image.applyImage", "image.calculations", "select.saveSelection", "select.loadSelection",
      "layer.new.artboard", "file.automate.batch", "file.automate.fitImage", "file.automate.vezuzovare",
      "file.automate.mergeToHdrPro", "file.automate.lensCorrection", "file.automate.conditionalModeChange",
      "file.scripts.imageProcessor", "file.scripts.loadFilesIntoStack", "file.export.layersToFiles",
      "file.export.layerCompsToFiles", "file.export.artboardsToFiles", "file.export.artboardsToPdf",
      "file.export.colorLookupTables", "file.closeAll", "file.closeOthers"};
  EXPECT_EQ(listed.size(), 31u);
  EXPECT_EQ(ids, expected);
  for (std::string_view id : listed) {
    EXPECT_TRUE(view_cmds::wraps(id)) << id;
    const ui_commands::CommandRow* row = ui_commands::find_row(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_NE(row->invoke, nullptr) << id;
  }
  for (std::string_view id : {"", "file.open", "file.openAs.x", "file.openA", "image", "image.applyImage ",
                              "file.export.", "view.newGuide"})
    EXPECT_FALSE(view_cmds::wraps(id)) << id;
  EXPECT_TRUE(ui_commands::command_registry().duplicates().empty());
  // Paste Lorem Ipsum is the type tools' row (it joins an edit session), not the front end's.
  EXPECT_FALSE(view_cmds::wraps("type.pasteLoremIpsum"));
  ASSERT_NE(ui_commands::find_row("type.pasteLoremIpsum"), nullptr);
  EXPECT_NE(ui_commands::find_row("type.pasteLoremIpsum")->invoke, nullptr);
}

// ---- Folder and stem ---------------------------------------------------------------------

TEST(FrontContext, FolderIsTheParentFolderAndStemStopsAtTheLastDot) {
  struct Case {
    std::optional<std::string> path;
    std::string folder;
  };
  const Case cases[] = {
      {"/photos/trip/holiday.final.psd", "/photos/trip"},
      {std::nullopt, "."},
      {"", "."},
      {"/img.png", ""},
      {"img.png", "."},
      {"rel/dir/img.png", "rel/dir"},
      // A backslash is part of a folder's name on Linux.
      {"/photos/a\\b/x.psd", "/photos/a\\b"},
      {"/photos/a\\b.psd", "/photos"},
  };
  for (const Case& c : cases) EXPECT_EQ(view_cmds::folder_of(c.path), c.folder) << c.path.value_or("(none)");
  const std::pair<std::string_view, std::string_view> stems[] = {
      {"holiday.final.psd", "holiday.final"}, {"img.png", "img"}, {"Untitled-1", "Untitled-1"}, {".psd", ""}};
  for (const auto& [name, stem] : stems) EXPECT_EQ(view_cmds::stem_of(name), stem) << name;
}

TEST_F(Front, ExportFormsStartInTheDocumentsFolderUnderItsStem) {
  add(ColorMode::Rgb, 0, "/photos/trip/holiday.final.psd", "holiday.final.psd");
  const json::Object* layers = dialog_of(invoke("file.export.layersToFiles"));
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(layers->at("dir"), json::Value("/photos/trip"));
  EXPECT_EQ(layers->at("prefix"), json::Value("holiday.final"));
  add(ColorMode::Rgb, 0, std::nullopt, "Untitled-1");
  const json::Object* unsaved = dialog_of(invoke("file.export.layersToFiles"));
  ASSERT_NE(unsaved, nullptr);
  EXPECT_EQ(unsaved->at("dir"), json::Value("."));
  add(ColorMode::Rgb, 0, "/img.png", "img.png");
  const json::Object* pdf = dialog_of(invoke("file.export.artboardsToPdf"));
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(pdf->at("path"), json::Value("/img.pdf"));
  const json::Object* lut = dialog_of(invoke("file.export.colorLookupTables"));
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->at("path"), json::Value("/img.cube"));
  EXPECT_EQ(lut->at("title"), json::Value("img"));
  EXPECT_EQ(lut->at("scope"), json::Value("all"));
}

// ---- The forms over every colour mode ----------------------------------------------------

TEST_F(Front, TheNineteenFormsOpenWithTheirFieldsAndChannelListsInEveryMode) {
  struct Mode {
    ColorMode mode;
    std::vector<std::string> colour;  // composite and colour channels, written out
  };
  const Mode modes[] = {
      {ColorMode::Rgb, {"RGB", "Red", "Green", "Blue"}},
      {ColorMode::Cmyk, {"CMYK", "Cyan", "Magenta", "Yellow", "Black"}},
      {ColorMode::Lab, {"Lab", "Lightness", "a", "b"}},
      {ColorMode::Indexed, {"RGB", "Red", "Green", "Blue"}},
      {ColorMode::Duotone, {"Gray"}},
      {ColorMode::Bitmap, {"Gray"}},
  };
  using Keys = std::set<std::string>;
  const std::map<std::string, Keys> forms{
      {"file.fileInfo",
       {"title", "author", "authorTitle", "description", "copyright", "copyrightStatus", "copyrightUrl", "keywords"}},
      {"image.applyImage",
       {"sourceChannel", "sourceInvert", "blending", "opacity", "preserveTransparency", "maskChannel"}},
      {"image.calculations",
       {"source1Channel", "source2Channel", "source1Invert", "source2Invert", "blending", "opacity", "result"}},
      {"select.saveSelection", {"channel", "name", "operation"}},
      {"select.loadSelection", {"channel", "invert", "operation"}},
      {"layer.new.artboard", {"name", "preset", "width", "height", "background"}},
      {"file.automate.fitImage", {"width", "height", "dontEnlarge"}},
      {"file.automate.vezuzovare",
       {"paths", "useOpenDocuments", "layout", "blend", "vignetteRemoval", "geometricCorrection", "contentAwareFill"}},
      {"file.automate.mergeToHdrPro",
       {"paths", "useOpenDocuments", "align", "removeGhosts", "mode", "method", "radius", "strength", "gamma",
        "exposure", "detail", "saturation"}},
      {"file.automate.lensCorrection",
       {"input", "output", "format", "profile", "correctDistortion", "correctVignette", "correctCA", "autoScale",
        "edge"}},
      {"file.automate.conditionalModeChange", {"from", "to"}},
      {"file.scripts.imageProcessor", {"input", "output", "format", "quality", "width", "height", "convertToSrgb"}},
      {"file.scripts.loadFilesIntoStack", {"paths"}},
      {"file.export.layersToFiles", {"dir", "prefix", "format", "visibleOnly"}},
      {"file.export.layerCompsToFiles", {"dir", "prefix", "format", "selectedOnly"}},
      {"file.export.artboardsToFiles", {"dir", "prefix", "format"}},
      {"file.export.artboardsToPdf", {"path", "quality"}},
      {"file.export.colorLookupTables", {"path", "size", "title", "scope"}},
  };
  for (const Mode& m : modes)
    for (std::size_t alphas : {0u, 1u}) {
      add(m.mode, alphas, "/work/pics/shot.psd", "shot.psd");
      std::vector<std::string> channels = m.colour;
      if (alphas == 1) channels.push_back("Alpha 1");
      for (const char* s : {"transparency", "mask", "selection"}) channels.emplace_back(s);
      const std::string where = std::to_string(static_cast<int>(m.mode)) + "/" + std::to_string(alphas);
      for (const auto& [id, keys] : forms) {
        const std::size_t before = app->ui.dialogs.size();
        const json::Object* f = dialog_of(invoke(id));
        ASSERT_NE(f, nullptr) << id << " " << where;
        EXPECT_EQ(app->ui.dialogs.size(), before + 1) << id;
        EXPECT_EQ(field_keys(*f), keys) << id << " " << where;
        EXPECT_EQ(f->at("__command"), json::Value(id));
        EXPECT_EQ(f->at("__form"), json::Value(true));
        EXPECT_EQ(f->at("__doc"), json::Value(app->session->active_state()->doc->id.value)) << id;
      }
      // The channel lists.
      const json::Object* apply = dialog_of(invoke("image.applyImage"));
      ASSERT_NE(apply, nullptr);
      const json::Value& choices = apply->at("__choices");
      EXPECT_EQ(texts(choices.find("sourceChannel")), channels) << where;
      std::vector<std::string> mask{"none"};
      mask.insert(mask.end(), channels.begin(), channels.end());
      EXPECT_EQ(texts(choices.find("maskChannel")), mask) << where;
      EXPECT_EQ(texts(choices.find("blending")).size(), 16u);
      EXPECT_EQ(apply->at("sourceChannel"), json::Value(channels.front()));
      EXPECT_EQ(apply->at("opacity"), json::Value(100.0));
      const json::Object* calc = dialog_of(invoke("image.calculations"));
      ASSERT_NE(calc, nullptr);
      EXPECT_EQ(texts(calc->at("__choices").find("source2Channel")), channels) << where;
      const json::Object* load = dialog_of(invoke("select.loadSelection"));
      ASSERT_NE(load, nullptr);
      EXPECT_EQ(load->at("channel"), json::Value(alphas == 1 ? std::string("Alpha 1") : m.colour.front())) << where;
      EXPECT_EQ(texts(load->at("__choices").find("channel")), channels) << where;
      const json::Object* save = dialog_of(invoke("select.saveSelection"));
      ASSERT_NE(save, nullptr);
      const std::vector<std::string> targets =
          alphas == 1 ? std::vector<std::string>{"new", "Alpha 1"} : std::vector<std::string>{"new"};
      EXPECT_EQ(texts(save->at("__choices").find("channel")), targets);
      const json::Object* board = dialog_of(invoke("layer.new.artboard"));
      ASSERT_NE(board, nullptr);
      EXPECT_EQ(board->at("width"), json::Value(40u));
      EXPECT_EQ(board->at("height"), json::Value(30u));
      EXPECT_EQ(texts(board->at("__choices").find("preset")).size(), 11u);
      const json::Object* stack = dialog_of(invoke("file.scripts.loadFilesIntoStack"));
      ASSERT_NE(stack, nullptr);
      EXPECT_EQ(stack->at("paths"), json::Value("/work/pics"));
      // Batch has no recorded action to play.
      const CommandResult batch = invoke("file.automate.batch");
      ASSERT_FALSE(batch) << where;
      EXPECT_EQ(batch.error(), "record an action in the Actions panel first");
    }
}

TEST_F(Front, NumbersKeepTheirKindAndTheHdrDefaultsAreThePartsOwn) {
  add(ColorMode::Rgb);
  const json::Object* hdr = dialog_of(invoke("file.automate.mergeToHdrPro"));
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(hdr->at("radius"), json::Value(7.0));
  EXPECT_EQ(hdr->at("strength"), json::Value(0.52));
  EXPECT_EQ(hdr->at("mode"), json::Value("32"));
  EXPECT_EQ(texts(hdr->at("__choices").find("mode")), (std::vector<std::string>{"32", "16", "8"}));
  const json::Object* proc = dialog_of(invoke("file.scripts.imageProcessor"));
  ASSERT_NE(proc, nullptr);
  const json::Number* quality = proc->at("quality").if_number();
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(quality->kind(), json::Number::Kind::PosInt);
  EXPECT_EQ(proc->at("output"), json::Value("./processed"));
  // A second File Info opens a second form.
  const CommandResult a = invoke("file.fileInfo");
  const CommandResult b = invoke("file.fileInfo");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

// ---- Parameters, documents -----------------------------------------------------------

TEST_F(Front, NonEmptyParametersPassThroughUnchangedAndFormsWithoutADocumentPass) {
  add(ColorMode::Rgb);
  app->session->pre_dispatch = record;
  const json::Value params(json::Object{{"sourceChannel", "Red"}, {"opacity", 50.0}});
  for (std::string_view id : view_cmds::front_ids()) {
    if (id == "file.closeAll" || id == "file.closeOthers" || id == "type.pasteLoremIpsum") continue;
    EXPECT_FALSE(view_cmds::front(*app, id, params).has_value()) << id;
  }
  const std::size_t dialogs = app->ui.dialogs.size();
  (void)invoke("image.applyImage", params);
  EXPECT_EQ(app->ui.dialogs.size(), dialogs);
  ASSERT_FALSE(g_dispatched.empty());
  EXPECT_EQ(g_dispatched.back().first, "image.applyImage");
  EXPECT_EQ(g_dispatched.back().second, params);
  // Without a document the forms that need one pass, so the engine answers in its words.
  app->session->pre_dispatch = nullptr;
  while (app->session->active_state() != nullptr) (void)app->session->close(*app->session->active);
  app->sync_views();
  for (std::string_view id : {"image.applyImage", "select.loadSelection", "file.export.colorLookupTables"})
    EXPECT_FALSE(view_cmds::front(*app, id, json::Value(json::Object{})).has_value()) << id;
  // The forms that need none open.
  EXPECT_TRUE(view_cmds::front(*app, "file.automate.conditionalModeChange", json::Value()).has_value());
}

TEST_F(Front, AFormRunsOnTheDocumentItWasOpenedOnOrNotAtAll) {
  add(ColorMode::Rgb, 0, std::nullopt, "a.psd");
  const std::size_t first = *app->session->active;
  const CommandResult opened = invoke("file.automate.fitImage");
  const json::Object* form = dialog_of(opened);
  ASSERT_NE(form, nullptr);
  const std::uint64_t dialog = *opened->find("dialog")->if_number()->as_u64();
  add(ColorMode::Rgb, 0, std::nullopt, "b.psd");
  app->session->pre_dispatch = record;
  const CommandResult refused = dialogs::confirm(*app, dialog);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the target document is no longer active");
  EXPECT_TRUE(g_dispatched.empty());
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
  // Back on its document it sends every field that is not the record's own.
  ASSERT_TRUE(app->session->set_active(first));
  (void)dialogs::confirm(*app, dialog);
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].first, "file.automate.fitImage");
  EXPECT_EQ(g_dispatched[0].second,
            json::Value(json::Object{{"width", 40u}, {"height", 30u}, {"dontEnlarge", false}}));
}

TEST_F(Front, CloseOthersKeepsTheStayingDocumentsViewAndCloseAllLeavesNone) {
  add(ColorMode::Rgb, 0, std::nullopt, "a.psd");
  add(ColorMode::Rgb, 0, std::nullopt, "b.psd");
  ASSERT_EQ(app->ui.views.size(), 2u);
  app->ui.views[1].zoom = 3.5f;
  app->ui.views[1].fit_pending = false;
  ASSERT_TRUE(invoke("file.closeOthers"));
  ASSERT_EQ(app->session->docs.size(), 1u);
  ASSERT_EQ(app->ui.views.size(), 1u);
  EXPECT_EQ(app->ui.views[0].zoom, 3.5f);
  ASSERT_TRUE(invoke("file.closeAll"));
  EXPECT_TRUE(app->session->docs.empty());
  EXPECT_TRUE(app->ui.views.empty());
}

// The file commands that need a document, or a layer, say so before any dialog opens.
TEST_F(Front, FileCommandsWithoutTheirDocumentOrLayerAreRefused) {
  const json::Value none(json::Object{});
  for (std::string_view id : {"file.placeEmbedded", "file.placeLinked", "layer.smartObjects.exportContents"}) {
    const ui_commands::Answer a = view_cmds::front(*app, id, none);
    ASSERT_TRUE(a.has_value()) << id;
    ASSERT_FALSE(*a) << id;
    EXPECT_EQ(a->error(), "no document") << id;
  }
  add(ColorMode::Rgb);  // no layers: nothing is active
  const ui_commands::Answer a = view_cmds::front(*app, "layer.smartObjects.exportContents", none);
  ASSERT_TRUE(a.has_value());
  ASSERT_FALSE(*a);
  EXPECT_EQ(a->error(), "no layer selected");
  EXPECT_TRUE(app->ui.dialogs.empty());
}

// A copy parked behind the Targa Options prompt is not written yet, and its answer says
// so rather than reporting a finished save.
TEST_F(Front, ACopyParkedBehindTheTargaPromptAnswersPending) {
  add(ColorMode::Rgb, 0, "/work/pics/shot.psd", "shot.psd");
  std::vector<std::string> parked;
  app->seams.park_save = [&](BrevantoApp&, SavePrompt kind, const std::string& path, bool copy) {
    if (kind == SavePrompt::Targa && copy) parked.push_back(path);
    return std::optional<std::string>();
  };
  bool wrote = false;
  app->services.write_file = [&](const std::string&, std::string_view) {
    wrote = true;
    return std::optional<std::string>();
  };
  const CommandResult r = saving::save_copy_to(*app, app->session->active_state()->doc, "/nowhere/shot copy.tga");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json::Value(json::Object{{"path", "/nowhere/shot copy.tga"}, {"pending", "targaOptions"}}));
  EXPECT_EQ(parked, std::vector<std::string>{"/nowhere/shot copy.tga"});
  EXPECT_FALSE(wrote);
}

// ---- File flows ----------------------------------------------------------------------

// The front end with a fake file host that keeps the requests and answers on a later frame.
struct FrontFiles : Front {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    document_area::install(seams);
    file_dialog::install(seams);
    Services services;
    services.file_dialog_service = [this](file_dialog::FileDialogRequest request, file_dialog::FileDialogReply reply) {
      requests.push_back(std::move(request));
      replies.push_back(std::move(reply));
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = false;
  }
  void frame() {
    ctx.begin_pass({});
    app->logic_pass(ctx);
    (void)ctx.end_pass();
  }
  // The request is handed over in one frame, answered, and the answer taken in the next.
  void answer(std::optional<file_dialog::FileDialogAnswer> a) {
    frame();
    ASSERT_FALSE(replies.empty());
    file_dialog::FileDialogReply reply = std::move(replies.front());
    replies.pop_front();
    std::move(reply).send(std::move(a));
    frame();
  }
  std::string last_save_suggestion() {
    frame();
    const auto* save = std::get_if<file_dialog::request::Save>(&requests.back());
    return save != nullptr ? save->suggested_path : std::string("(not a save request)");
  }
  std::size_t layers(std::size_t doc) const { return app->session->docs[doc].doc->layers.size(); }
  std::vector<file_dialog::FileDialogRequest> requests;
  std::deque<file_dialog::FileDialogReply> replies;
  testing::TempDir dir{"front-files"};
};

TEST_F(FrontFiles, PlaceGoesIntoTheDocumentItWasChosenForOrNowhereWhenThatClosed) {
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  const std::string png = (dir.path / "stamp.png").string();
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "3x2", "xc:#ff0000", png}).status, 0);
  for (const std::string_view id : {"file.placeEmbedded", "file.placeLinked"}) {
    SCOPED_TRACE(std::string(id));
    app->session->docs.clear();
    app->session->active.reset();
    app->sync_views();
    EXPECT_EQ(invoke(id).error(), "no document");
    add(ColorMode::Rgb, 0, {}, "target.psd");
    add(ColorMode::Rgb, 0, {}, "other.psd");
    (void)app->session->set_active(0);
    EXPECT_EQ(*invoke(id), json::Value(json::Object{{"fileDialog", "open"}}));
    // Another document is made active while the dialog is open.
    (void)app->session->set_active(1);
    const std::size_t before = layers(0), other = layers(1);
    app->ui.status.clear();
    app->ui.status_is_error = false;
    answer(file_dialog::answer::Paths{{png}});
    EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;
    EXPECT_EQ(layers(0), before + 1);
    EXPECT_EQ(layers(1), other);
    EXPECT_EQ(app->session->active, std::optional<std::size_t>(0));
    EXPECT_EQ(app->session->docs[0].doc->layers.back().name, "stamp");
    // Closed before the answer: nothing is placed.
    EXPECT_TRUE(invoke(id));
    frame();
    ASSERT_TRUE(app->run("file.close", json::Value(json::Object{})));
    const std::size_t left = layers(0);
    answer(file_dialog::answer::Paths{{png}});
    EXPECT_EQ(app->ui.status, "no document");
    EXPECT_TRUE(app->ui.status_is_error);
    EXPECT_EQ(layers(0), left);
  }
}

TEST_F(FrontFiles, ASecondRequestWhileOneIsPendingIsRefusedAndLeavesTheFirst) {
  add(ColorMode::Rgb, 0, "/a/b/scan.tiff", "scan.tiff");
  ASSERT_TRUE(invoke("file.placeEmbedded"));
  frame();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(invoke("file.saveACopy").error(), "a file dialog is already open");
  EXPECT_EQ(invoke("file.openExrParts").error(), "a file dialog is already open");
  frame();
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<file_dialog::request::Pick>(requests.front()));
  answer(std::nullopt);
  EXPECT_TRUE(invoke("file.saveACopy"));
  answer(std::nullopt);
  // Open As asks in the ordinary Open dialog rather than reaching the engine without a path.
  EXPECT_EQ(*invoke("file.openAs"), json::Value(json::Object{{"fileDialog", "open"}}));
  frame();
  const auto* open = std::get_if<file_dialog::request::Pick>(&requests.back());
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->formats);
  answer(std::nullopt);
}

// Save a Copy of a layered scan opened from /a/b suggests /a/b; after a copy saved into /c,
// /c; the document closed and opened again (a new id), /a/b again. The copy's extension is
// the one Save As would give the document (a layered TIFF stays TIFF).
TEST_F(FrontFiles, SaveACopySuggestsTheDocumentsFolderThenTheFolderLastSavedInto) {
  const auto open_scan = [&] {
    ASSERT_TRUE(app->run("file.new", json::Value(json::Object{{"width", 6}, {"height", 4}, {"name", "scan.tiff"}})));
    ASSERT_TRUE(app->run("layer.duplicate", json::Value(json::Object{})));
    app->session->active_state()->path = "/a/b/scan.tiff";
  };
  open_scan();
  ASSERT_TRUE(invoke("file.saveACopy"));
  EXPECT_EQ(last_save_suggestion(), "/a/b/scan copy.tiff");
  answer(file_dialog::answer::SavePath{"/c/kept.psd"});
  ASSERT_TRUE(invoke("file.saveACopy"));
  EXPECT_EQ(last_save_suggestion(), "/c/scan copy.tiff");
  answer(std::nullopt);
  ASSERT_TRUE(app->run("file.close", json::Value(json::Object{{"save", false}})));
  open_scan();
  ASSERT_TRUE(invoke("file.saveACopy"));
  EXPECT_EQ(last_save_suggestion(), "/a/b/scan copy.tiff");
  answer(std::nullopt);
}

TEST(FrontFileNames, ContentsSuggestOnlyTheStoredNamesLastComponent) {
  struct Case {
    std::string_view stored, suggested;
  };
  const Case cases[] = {{"../../.bashrc", ".bashrc"}, {"/etc/passwd", "passwd"}, {"art/logo.psd", "logo.psd"},
                        {"logo.psd", "logo.psd"},      {"..", "contents"},      {"", "contents"},
                        {"dir/", "contents"},
                        // A name stored by a Windows host keeps its folder after a "\".
                        {"C:\\art\\logo.psd", "logo.psd"}};
  for (const Case& c : cases) EXPECT_EQ(view_cmds::contents_name(c.stored), c.suggested) << c.stored;
}

// An EXR file of three parts with 1, 4 and 4 channels, written by libopenexr: the chooser
// checks only the second part.
TEST_F(FrontFiles, TheExrChooserChecksTheFirstPartWithColour) {
  const std::string path = (dir.path / "shot.exr").string();
  {
    constexpr int W = 4, H = 2;
    const std::vector<std::pair<std::string, std::vector<std::string>>> parts = {
        {"depth", {"Z"}}, {"beauty", {"R", "G", "B", "A"}}, {"diffuse", {"R", "G", "B", "A"}}};
    std::vector<Imf::Header> headers;
    for (const auto& [name, channels] : parts) {
      Imf::Header h(W, H);
      h.setName(name);
      h.setType(Imf::SCANLINEIMAGE);
      for (const std::string& c : channels) h.channels().insert(c, Imf::Channel(Imf::FLOAT));
      headers.push_back(h);
    }
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), static_cast<int>(headers.size()));
    std::vector<float> plane(W * H, 0.5f);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      Imf::OutputPart part(out, static_cast<int>(p));
      Imf::FrameBuffer fb;
      for (const std::string& c : parts[p].second)
        fb.insert(c, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()), sizeof(float), sizeof(float) * W));
      part.setFrameBuffer(fb);
      part.writePixels(H);
    }
  }
  // exrheader sees the three parts.
  if (std::filesystem::exists("/usr/bin/exrheader")) {
    const std::string header = testing::run_tool({"/usr/bin/exrheader", path}).out;
    EXPECT_NE(header.find("part 2:"), std::string::npos) << header;
    EXPECT_NE(header.find("\"beauty\""), std::string::npos) << header;
  }
  EXPECT_EQ(*invoke("file.openExrParts"), json::Value(json::Object{{"fileDialog", "open"}}));
  frame();
  const auto* pick = std::get_if<file_dialog::request::Pick>(&requests.back());
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->extensions, std::optional<std::vector<std::string>>(std::vector<std::string>{"exr"}));
  answer(file_dialog::answer::Paths{{path}});
  ASSERT_EQ(app->ui.dialogs.size(), 1u) << app->ui.status;
  const json::Object& f = app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("__command"), json::Value("file.openExrParts"));
  EXPECT_EQ(f.at("path"), json::Value(path));
  EXPECT_EQ(f.at("view"), json::Value("both"));
  EXPECT_EQ(f.at("precomp"), json::Value(false));
  EXPECT_EQ(f.at("part/depth"), json::Value(false));
  EXPECT_EQ(f.at("part/beauty"), json::Value(true));
  EXPECT_EQ(f.at("part/diffuse"), json::Value(false));
  EXPECT_EQ(*f.at("__labels").find("part/beauty"), json::Value("beauty (4\u00d72, 4 ch)"));
  EXPECT_EQ(*f.at("__labels").find("path"), json::Value("shot.exr"));
  // An empty listing still gives the path, view and precomp fields.
  const json::Object empty = view_cmds::exr_chooser("/x/y.exr", json::Value(json::Array{}));
  EXPECT_EQ(field_keys(empty), (std::set<std::string>{"path", "precomp", "view"}));
}

// ---- The smart-object file dialogs ---------------------------------------------------------

// The smart-object commands that take a file, over a document whose active layer is a smart
// object made from a white layer, a second document, and a host writer that keeps what it
// is given.
struct SmartFiles : FrontFiles {
  void SetUp() override {
    FrontFiles::SetUp();
    app->services.write_file = [this](const std::string& path, std::string_view bytes) -> std::optional<std::string> {
      if (write_failure) return write_failure;
      written.emplace_back(path, std::string(bytes));
      return std::nullopt;
    };
    ASSERT_TRUE(app->run("file.new", json::Value(json::Object{{"width", 6}, {"height", 4}, {"name", "parent.psd"},
                                                              {"background", "white"}})));
    app->session->active_state()->path = (dir.path / "parent.psd").string();
    ASSERT_TRUE(app->run("layer.duplicate", json::Value(json::Object{})));
    ASSERT_TRUE(app->run("layer.smartObjects.convertToSmartObject", json::Value(json::Object{})));
    smart = *app->session->active_state()->active_layer;
    ASSERT_TRUE(app->run("file.new", json::Value(json::Object{{"width", 3}, {"height", 3}, {"name", "other.psd"}})));
    ASSERT_TRUE(app->session->set_active(0));
    app->sync_views();
    const std::string png = (dir.path / "stamp.png").string();
    if (std::filesystem::exists("/usr/bin/convert"))
      ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "3x2", "xc:#ff0000", png}).status, 0);
  }
  const SmartObject& smart_of(std::size_t doc = 0) const {
    return *app->session->docs[doc].doc->layer(smart)->content.get_if<LayerContent::Smart>();
  }
  std::vector<std::string> history(std::size_t doc = 0) const { return app->session->docs[doc].history.entries(); }
  // The request the front end handed to the host, once a frame has passed.
  const file_dialog::FileDialogRequest& asked() {
    frame();
    return requests.back();
  }
  std::string png() const { return (dir.path / "stamp.png").string(); }
  LayerId smart;
  std::optional<std::string> write_failure;
  std::vector<std::pair<std::string, std::string>> written;
};

// Replace Contents… asks for any file and puts it into the smart object of the document it
// was chosen for, as one step, while the document active at the answer stays active.
TEST_F(SmartFiles, ReplaceContentsAsksForAFileAndReplacesOnTheDocumentItWasChosenFor) {
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  const std::vector<std::string> before = history();
  EXPECT_EQ(*invoke("layer.smartObjects.replaceContents"), json::Value(json::Object{{"fileDialog", "open"}}));
  const auto* pick = std::get_if<file_dialog::request::Pick>(&asked());
  ASSERT_NE(pick, nullptr);
  EXPECT_FALSE(pick->extensions) << "any file";
  ASSERT_TRUE(app->session->set_active(1));
  answer(file_dialog::answer::Paths{{png()}});
  EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;
  EXPECT_EQ(app->session->active, std::optional<std::size_t>(1)) << "the document active at the answer stays so";
  const auto* embedded = std::get_if<SmartEmbedded>(&smart_of().source.value);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->file_name, "stamp.png");
  EXPECT_EQ(std::string(embedded->blob->begin(), embedded->blob->end()), testing::read_file_bytes(png()));
  EXPECT_EQ(history().size(), before.size() + 1);
  EXPECT_EQ(history().back(), "Replace Contents");
  // A file that is no picture: the engine's text, and nothing changes.
  const std::string text = (dir.path / "notes.txt").string();
  { std::ofstream(text) << "not a picture"; }
  ASSERT_TRUE(app->session->set_active(0));
  const std::vector<std::string> replaced = history();
  ASSERT_TRUE(invoke("layer.smartObjects.replaceContents"));
  answer(file_dialog::answer::Paths{{text}});
  EXPECT_TRUE(app->ui.status_is_error);
  EXPECT_NE(app->ui.status.find("can't read smart object contents \"notes.txt\""), std::string::npos) << app->ui.status;
  EXPECT_EQ(history(), replaced);
}

// Export Contents… suggests the contents' name beside the document and writes the bytes
// the smart object held when it was chosen; Convert to Linked… writes them where the user
// says and links the smart object there; Relink to File… links it to the file picked.
TEST_F(SmartFiles, ExportConvertToLinkedAndRelinkAskWhereAndRunWithThePathChosen) {
  const auto contents = smart_cmds::contents_of(*app->session->docs[0].doc, smart);
  ASSERT_TRUE(contents) << contents.error().message();
  const std::string bytes(contents->bytes->begin(), contents->bytes->end());
  // Export.
  EXPECT_EQ(*invoke("layer.smartObjects.exportContents"), json::Value(json::Object{{"fileDialog", "save"}}));
  const auto* save = std::get_if<file_dialog::request::Save>(&asked());
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->suggested_path, (dir.path / contents->name).string());
  EXPECT_TRUE(save->own_kind) << "the contents are written in their own format: the dialog offers it alone";
  const std::string exported = (dir.path / "out" / "kept.qvelt").string();
  answer(file_dialog::answer::SavePath{exported});
  ASSERT_EQ(written.size(), 1u) << app->ui.status;
  EXPECT_EQ(written[0].first, exported);
  EXPECT_EQ(written[0].second, bytes);
  EXPECT_EQ(app->ui.status, "Exported contents to " + exported);
  EXPECT_FALSE(app->ui.status_is_error);
  // The writer's failure is shown, and nothing else happens.
  write_failure = "the disk is full";
  ASSERT_TRUE(invoke("layer.smartObjects.exportContents"));
  answer(file_dialog::answer::SavePath{exported});
  EXPECT_EQ(app->ui.status, "the disk is full");
  EXPECT_TRUE(app->ui.status_is_error);
  write_failure.reset();
  // A name with another extension keeps the contents' own after it: the bytes are not PNG.
  ASSERT_TRUE(invoke("layer.smartObjects.exportContents"));
  answer(file_dialog::answer::SavePath{(dir.path / "out" / "renamed.png").string()});
  ASSERT_EQ(written.size(), 2u) << app->ui.status;
  EXPECT_EQ(written[1].first, (dir.path / "out" / "renamed.png.qvelt").string());
  EXPECT_EQ(written[1].second, bytes);
  // Convert to Linked: the next save dialog starts in the folder saved into last.
  const std::vector<std::string> before = history();
  ASSERT_TRUE(invoke("layer.smartObjects.convertToLinked"));
  save = std::get_if<file_dialog::request::Save>(&asked());
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->suggested_path, (dir.path / "out" / contents->name).string());
  EXPECT_TRUE(save->own_kind);
  const std::string linked = (dir.path / "linked.qvelt").string();
  ASSERT_TRUE(app->session->set_active(1));
  answer(file_dialog::answer::SavePath{linked});
  EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;
  EXPECT_EQ(app->session->active, std::optional<std::size_t>(1));
  ASSERT_TRUE(std::holds_alternative<SmartLinked>(smart_of().source.value));
  EXPECT_EQ(std::get<SmartLinked>(smart_of().source.value).path, linked);
  EXPECT_EQ(testing::read_file_bytes(linked), bytes);
  EXPECT_EQ(history().back(), "Convert to Linked");
  // Relink to File: an open dialog without a filter; the engine re-renders from the file.
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  ASSERT_TRUE(app->session->set_active(0));
  ASSERT_TRUE(invoke("layer.smartObjects.relinkToFile"));
  const auto* pick = std::get_if<file_dialog::request::Pick>(&asked());
  ASSERT_NE(pick, nullptr);
  EXPECT_FALSE(pick->extensions);
  answer(file_dialog::answer::Paths{{png()}});
  EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;
  EXPECT_EQ(std::get<SmartLinked>(smart_of().source.value).path, png());
  EXPECT_EQ(history().back(), "Relink to File");
  EXPECT_EQ(history().size(), before.size() + 2);
}

// Every one of the four dialogs dismissed changes nothing and shows nothing; chosen for a
// document closed before the answer, it says "no document"; with parameters the commands
// go to the engine without a dialog.
TEST_F(SmartFiles, ADismissedDialogChangesNothingAndAClosedDocumentIsNoTarget) {
  const std::shared_ptr<const Document> doc = app->session->docs[0].doc;
  const std::vector<std::string> before = history();
  for (std::string_view id : {"layer.smartObjects.replaceContents", "layer.smartObjects.exportContents",
                              "layer.smartObjects.convertToLinked", "layer.smartObjects.relinkToFile"}) {
    SCOPED_TRACE(std::string(id));
    app->ui.status.clear();
    ASSERT_TRUE(invoke(id));
    answer(std::nullopt);
    EXPECT_EQ(app->ui.status, "");
    EXPECT_EQ(app->session->docs[0].doc, doc);
    EXPECT_EQ(history(), before);
    EXPECT_TRUE(written.empty());
  }
  // Relink and Convert to Linked on a document closed while the dialog is open.
  for (std::string_view id : {"layer.smartObjects.relinkToFile", "layer.smartObjects.convertToLinked"}) {
    SCOPED_TRACE(std::string(id));
    ASSERT_TRUE(app->run("file.new", json::Value(json::Object{{"width", 4}, {"height", 4}, {"name", "gone.psd"},
                                                              {"background", "white"}})));
    ASSERT_TRUE(app->run("layer.duplicate", json::Value(json::Object{})));
    ASSERT_TRUE(app->run("layer.smartObjects.convertToSmartObject", json::Value(json::Object{})));
    ASSERT_TRUE(invoke(id));
    frame();
    ASSERT_TRUE(app->run("file.close", json::Value(json::Object{{"discardChanges", true}})));
    answer(id.ends_with("relinkToFile") ? file_dialog::FileDialogAnswer(file_dialog::answer::Paths{{png()}})
                                        : file_dialog::FileDialogAnswer(file_dialog::answer::SavePath{png()}));
    EXPECT_EQ(app->ui.status, "no document");
    EXPECT_TRUE(app->ui.status_is_error);
  }
  // With a path the front end steps aside.
  EXPECT_FALSE(view_cmds::front(*app, "layer.smartObjects.exportContents",
                                json::Value(json::Object{{"path", "/x.qvelt"}})).has_value());
}

// Every row of Layer › Smart Objects and Layer › Smart Filter chosen from the menu on a
// smart object with a smart filter: the four that take a file ask for it in the desktop's
// dialog, and none answers a parameter error.
TEST_F(SmartFiles, NoSmartObjectOrSmartFilterRowAnswersAParameterError) {
  ASSERT_TRUE(app->run("filter.blur.gaussianBlur", json::Value(json::Object{{"radius", 1.0}})));
  std::vector<std::string> ids;
  for (const menus::MenuItem& i : menus::menu_items(*app))
    if (!i.is_separator() && i.path.size() >= 2 && i.path[0] == "Layer" &&
        (i.path[1] == "Smart Objects" || i.path[1] == "Smart Filter"))
      ids.push_back(i.id);
  ASSERT_GE(ids.size(), 20u);
  std::map<std::string, std::string> asked;
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    // A fresh program for each row, the last one's unanswered dialog dropped first.
    replies.clear();
    requests.clear();
    SetUp();
    ASSERT_TRUE(app->run("filter.blur.gaussianBlur", json::Value(json::Object{{"radius", 1.0}})));
    if (!menus::is_enabled(*app, id)) continue;
    const CommandResult r = menus::choose(*app, ctx, id);
    if (!r) EXPECT_FALSE(r.error().starts_with("invalid parameters")) << r.error();
    if (app->pending_dialog) asked[id] = r ? json::write_compact(*r) : r.error();
  }
  EXPECT_EQ(asked, (std::map<std::string, std::string>{
                       {"layer.smartObjects.replaceContents", R"({"fileDialog":"open"})"},
                       {"layer.smartObjects.relinkToFile", R"({"fileDialog":"open"})"},
                       {"layer.smartObjects.exportContents", R"({"fileDialog":"save"})"},
                       {"layer.smartObjects.convertToLinked", R"({"fileDialog":"save"})"},
                   }));
}

// With an Edit Contents document open, Next and Previous Document (Ctrl+Tab) and the Window
// menu's document rows move between it and the other documents, each with its view.
TEST_F(SmartFiles, NextDocumentAndTheWindowMenusRowsReachTheContentsDocument) {
  ASSERT_TRUE(invoke("layer.smartObjects.editContents"));
  ASSERT_EQ(app->session->docs.size(), 3u);
  ASSERT_EQ(app->session->active, std::optional<std::size_t>(2));
  frame();
  EXPECT_EQ(app->ui.views.size(), 3u);
  std::vector<std::size_t> visited;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(invoke("window.nextDocument"));
    visited.push_back(*app->session->active);
  }
  EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1, 2, 0}));
  ASSERT_TRUE(invoke("window.previousDocument"));
  EXPECT_EQ(app->session->active, std::optional<std::size_t>(2));
  for (std::size_t at : {0u, 2u, 1u}) {
    ASSERT_TRUE(invoke("window.document." + std::to_string(at)));
    EXPECT_EQ(app->session->active, std::optional<std::size_t>(at));
  }
  frame();
  EXPECT_EQ(app->ui.views.size(), 3u);
  // The contents are still the contents: Save Contents there writes them back.
  ASSERT_TRUE(invoke("window.document.2"));
  EXPECT_FALSE(app->session->disabled_reason_with("layer.smartObjects.saveContents", json::Value(json::Object{})));
}

// Layer › Smart Filter › Blending Options… asks in its dialog, on the top filter's stored
// mode and opacity, and records nothing while it is open; the canvas shows the document with
// the dialog's values applied (built once per set of values); OK is one undo step that
// leaves the filter as previewed, Cancel leaves it as it was. With parameters it is the
// engine's command.
TEST_F(SmartFiles, SmartFilterBlendingOptionsAsksInADialogThatPreviewsAndAppliesAsOneStep) {
  // High Pass turns the white contents mid grey, so Screen at a quarter shows white where
  // Normal shows grey: the preview can be told from the stored look.
  ASSERT_TRUE(app->run("filter.other.highPass", json::Value(json::Object{{"radius", 1.0}})));
  const std::vector<std::string> before = history();
  const Rect all{0, 0, 6, 4};
  const RenderResult stored_px = render_tiled(app->session->docs[0].doc, all, 256);
  ASSERT_TRUE(stored_px);
  const std::uint64_t doc = app->session->docs[0].doc->id.value;
  auto open = [&]() -> std::uint64_t {
    const CommandResult r = invoke("layer.smartFilter.blendingOptions");
    EXPECT_TRUE(r) << (r ? "" : r.error());
    const json::Value* id = r ? r->find("dialog") : nullptr;
    EXPECT_NE(id, nullptr);
    EXPECT_FALSE(app->ui.dialogs.empty());
    return id != nullptr && id->if_number() != nullptr ? id->if_number()->as_u64().value_or(0) : 0;
  };
  const std::uint64_t id = open();
  ASSERT_FALSE(app->ui.dialogs.empty());
  json::Object& fields = app->ui.dialogs.back().fields;
  EXPECT_EQ(fields.at("blend"), json::Value("Normal"));
  EXPECT_EQ(fields.at("opacity"), json::Value(1.0));
  EXPECT_EQ(fields.at("layer"), json::Value(smart.value));
  EXPECT_EQ(fields.at("index"), json::Value(std::uint64_t{0}));
  EXPECT_EQ(history(), before);
  // The stored values: the document itself is shown.
  EXPECT_EQ(canvas::display_doc(*app, 0).key, 0u);
  fields.insert_or_assign("blend", json::Value("Screen"));
  fields.insert_or_assign("opacity", json::Value(0.25));
  const canvas::Shown shown = canvas::display_doc(*app, 0);
  ASSERT_NE(shown.key, 0u);
  ASSERT_NE(shown.doc, nullptr);
  const SmartObject* previewed = shown.doc->layer(smart)->content.get_if<LayerContent::Smart>();
  ASSERT_NE(previewed, nullptr);
  EXPECT_EQ(previewed->smart_filters.back().blend, BlendMode::Screen);
  EXPECT_FLOAT_EQ(previewed->smart_filters.back().opacity, 0.25f);
  EXPECT_EQ(smart_of().smart_filters.back().blend, BlendMode::Normal) << "the preview reached the document";
  EXPECT_EQ(canvas::display_doc(*app, 0).doc, shown.doc) << "built again for the same values";
  EXPECT_EQ(history(), before);
  // Another document active: its canvas shows itself.
  EXPECT_EQ(canvas::display_doc(*app, 1).key, 0u);
  ASSERT_TRUE(dialogs::confirm(*app, id));
  EXPECT_TRUE(app->ui.dialogs.empty());
  {
    // The preview's picture is the one the command leaves.
    const RenderResult previewed_px = render_tiled(shown.doc, all, 256);
    const RenderResult applied_px = render_tiled(app->session->docs[0].doc, all, 256);
    ASSERT_TRUE(previewed_px && applied_px);
    EXPECT_TRUE(previewed_px->pixels == applied_px->pixels);
    EXPECT_FALSE(previewed_px->pixels == stored_px->pixels) << "the preview shows the stored look";
  }
  ASSERT_EQ(history().size(), before.size() + 1);
  EXPECT_EQ(smart_of().smart_filters.back().blend, BlendMode::Screen);
  EXPECT_FLOAT_EQ(smart_of().smart_filters.back().opacity, 0.25f);
  EXPECT_EQ(canvas::display_doc(*app, 0).key, 0u) << "the preview outlived the dialog";
  EXPECT_EQ(app->session->docs[0].doc->id.value, doc);
  // Cancel keeps the filter as it is.
  const std::uint64_t again = open();
  EXPECT_EQ(app->ui.dialogs.back().fields.at("blend"), json::Value("Screen"));
  app->ui.dialogs.back().fields.insert_or_assign("blend", json::Value("Multiply"));
  EXPECT_NE(canvas::display_doc(*app, 0).key, 0u);
  ASSERT_TRUE(dialogs::cancel(*app, again));
  EXPECT_EQ(smart_of().smart_filters.back().blend, BlendMode::Screen);
  EXPECT_EQ(history().size(), before.size() + 1);
  EXPECT_EQ(canvas::display_doc(*app, 0).key, 0u);
  ASSERT_TRUE(invoke("layer.smartFilter.blendingOptions", json::Value(json::Object{{"opacity", 0.5}})));
  EXPECT_FLOAT_EQ(smart_of().smart_filters.back().opacity, 0.5f);
}

// ---- Camera Data -------------------------------------------------------------------------

// File Info of a JPEG tagged by exiftool shows the camera texts in the fixed order.
// A number field shows its shortest text: fixed decimals for ordinary numbers, the shortest
// exponent form where the fixed text would run to hundreds of digits or round to zero.
TEST(FrontForm, NumbersShowTheirShortestText) {
  auto shown = [](double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, view_cmds::number_format(v).c_str(), v);
    return std::string(buf);
  };
  const std::vector<std::pair<double, std::string>> cases{
      {1e308, "1e+308"}, {-1.7976931348623157e308, "-1.7976931348623157e+308"}, {37.25, "37.25"},
      {1.5e-12, "1.5e-12"}, {0.0, "0"}, {12.0, "12"}, {123456789012.5, "123456789012.5"},
      {1.45f, "1.45"}, {1e15, "1e+15"}, {5e-324, "5e-324"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(shown(v), text) << v;
  // Every exponent text reads back as its number.
  for (const double v : {1e308, 1.5e-12, 2.5e17, -3.3e-11})
    EXPECT_EQ(std::strtod(shown(v).c_str(), nullptr), v);
  // The form draws such a value without changing it.
  json::Object drawn{{"__form", true}, {"huge", 1e308}, {"tiny", 1.5e-12}};
  ui::driver::Driver d([&](ui::Ui& ui) { view_cmds::form_body(ui, drawn); });
  d.frame();
  d.frame();
  EXPECT_EQ(drawn.at("huge").if_number()->as_f64(), 1e308);
  EXPECT_EQ(drawn.at("tiny").if_number()->as_f64(), 1.5e-12);
}

TEST_F(Front, FileInfoShowsTheCameraDataInItsOrder) {
  if (!std::filesystem::exists("/usr/bin/convert") || !std::filesystem::exists("/usr/bin/exiftool"))
    BREVANTO_TOOL_MISSING() << "ImageMagick or exiftool is not installed";
  testing::TempDir dir("camera-data");
  const std::string jpg = (dir.path / "shot.jpg").string();
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "8x6", "xc:#406080", jpg}).status, 0);
  ASSERT_EQ(testing::run_tool({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Make=Brevanto Optics",
                               "-Model=Test Body 7", "-DateTimeOriginal=2024:05:06 07:08:09", "-ExposureTime=1/250",
                               "-FNumber=2.8", "-ISO=400", "-FocalLength=50", "-FocalLengthIn35mmFormat=75",
                               "-LensModel=Prime 50mm", jpg})
                .status,
            0);
  const auto bytes = testing::read_file_bytes(jpg);
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  auto doc = file_cmds::import("shot.jpg", data);
  ASSERT_TRUE(doc) << doc.error().message();
  (void)app->session->add_document(std::move(*doc), jpg);
  app->sync_views();
  const CommandResult r = invoke("file.fileInfo");
  const json::Object* form = dialog_of(r);
  ASSERT_NE(form, nullptr) << (r ? json::write_compact(*r) : r.error());
  const auto rows = view_cmds::camera_rows(form->at("__camera"));
  std::vector<std::string> labels;
  for (const auto& [label, value] : rows) labels.emplace_back(label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Make", "Model", "Date Taken", "Exposure", "F-Stop", "ISO Speed",
                                              "Focal Length", "Focal Length (35 mm)", "Lens"}));
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].second, "Brevanto Optics");
  EXPECT_EQ(rows[1].second, "Test Body 7");
  EXPECT_EQ(rows[3].second, "1/250 s");
  EXPECT_EQ(rows[4].second, "f/2.8");
  EXPECT_EQ(rows[5].second, "ISO 400");
  EXPECT_EQ(rows[8].second, "Prime 50mm");
  // The form draws the block under its fields.
  json::Object drawn = *form;
  ui::driver::Driver d([&](ui::Ui& ui) { view_cmds::form_body(ui, drawn); });
  d.frame();
  d.frame();
  EXPECT_EQ(drawn.at("__camera"), form->at("__camera"));
  // Only texts count; an empty object has no rows.
  EXPECT_EQ(view_cmds::camera_rows(json::Value(json::Object{{"iso", 400}, {"lens", "L"}, {"make", "M"}})),
            (std::vector<std::pair<std::string_view, std::string>>{{"Make", "M"}, {"Lens", "L"}}));
  EXPECT_TRUE(view_cmds::camera_rows(json::Value(json::Object{})).empty());
  EXPECT_TRUE(view_cmds::camera_rows(json::Value()).empty());
}

}  // namespace view_cmds_front_test
}  // namespace brevanto::interface

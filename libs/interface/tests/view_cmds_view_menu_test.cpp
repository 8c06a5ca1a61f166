// The View, Window and Type menu commands of the interface: which ids the module handles,
// enables and checks; Extras and the Show items under the flag rule; Print Size and 200 %
// with the zoom limits; Fit Layers; Snap To; the pixel aspect texts; the arrangements; and
// every menu row of these commands reaching a handler.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/view_menu.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace view_cmds_view_menu_test {

namespace vc = view_cmds;

// Drives the menu commands on an app built over a fresh Session, without a running program around
// it. A test usually creates its documents with add, runs a command by id through the menu router
// with invoke, then reads the result, the check mark and the state left in app->ui or app->canvas.
// Where a test calls vc:: functions directly, it wants the answer of the command module itself,
// which can differ from the router's. The tests on tables and ids use no fixture, since they only
// look at static rows and names. State carries over between the steps of one test, so the order of
// calls inside a test matters.
struct ViewMenu : ::testing::Test {
  void SetUp() override {
    Seams seams;
    // Both installers must fill the seams before create_app, because the seams are moved into the
    // app there and the local object is spent afterwards.
    install_basic_chrome(seams);
    document_area::install(seams);
    app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    app->background_jobs = false;
  }
  // The assertion returns from this helper only, not from the calling test: when "file.new" fails,
  // the views are not synced and the test goes on to its next line. The sync is what lets view(i)
  // be read straight after a document is added.
  void add(std::uint32_t w = 40, std::uint32_t h = 30, double ppi = 72) {
    ASSERT_TRUE(app->run("file.new", json::Value(json::Object{{"width", w}, {"height", h}, {"resolution", ppi}})));
    app->sync_views();
  }
  // Takes the router's path, so the result includes whatever row or handler the router picks for
  // the id. An empty object stands for a choice from the menu without parameters.
  CommandResult invoke(std::string_view id, json::Value params = json::Object{}) {
    return menus::invoke(*app, ctx, id, std::move(params));
  }
  // The index is checked: at() throws for a view that does not exist, so a test that forgot add()
  // fails there instead of reading past the end.
  View& view(std::size_t i) { return app->ui.views.at(i); }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
};

TEST(ViewMenuTables, HandlesExactlyTheModulesIds) {
  // Samples from each family of ids, both whole names such as "view.extras" and names made of a
  // prefix and an item such as "view.show." plus "layerEdges".
  for (std::string_view id :
       {"view.show.layerEdges", "view.show.artboardGuides", "view.show.all", "view.snapTo.documentBounds",
        "view.snapTo.none", "view.screenMode.cycle", "view.screenMode.fullScreenWithMenuBar",
        "view.pixelAspectRatio.anamorphic2To1", "type.fontPreviewSize.extraLarge",
        "type.languageOptions.middleEasternAndSouthAsianComposer", "view.printSize", "view.extras",
        "view.fitArtboardOnScreen", "window.panel.layers", "type.panels.paragraph", "window.arrange.tile",
        "window.arrange.matchAll", "window.arrange.consolidateAllToTabs"})
    EXPECT_TRUE(vc::handles(id)) << id;
  // The near misses: a bare prefix with no item, a known prefix with an unknown item, a known id
  // with one more character ("view.extras2") and the empty id. The grid and the guides are refused
  // as single items although Show All sets them.
  for (std::string_view id :
       {"view.show.grid", "view.show.guides", "view.show.showExtrasOptions", "view.show.", "view.snapTo.everything",
        "view.pixelAspectRatio.custom", "type.fontPreviewSize.tiny", "window.arrange.bogus", "window.arrange.",
        "window.panel.brushes", "view.zoomIn", "", "view.extras2"})
    EXPECT_FALSE(vc::handles(id)) << id;
}

TEST_F(ViewMenu, EnabledFollowsTheDocumentsOpen) {
  // One expected answer for each number of open documents: none, one, and two.
  struct Case {
    std::string_view id;
    bool none, one, two;
  };
  // Three groups show here: commands that are enabled even without a document, commands that need
  // one, and commands that need a second document to share the area with or to match, such as
  // fourUp and matchZoom.
  const Case cases[] = {
      {"view.printSize", false, true, true},
      {"view.fitLayersOnScreen", false, true, true},
      {"view.fitArtboardOnScreen", false, true, true},
      {"view.flipHorizontal", false, true, true},
      {"view.extras", true, true, true},
      {"window.arrange.consolidateAllToTabs", true, true, true},
      {"window.arrange.floatInWindow", false, true, true},
      {"window.arrange.tile", false, true, true},
      {"window.arrange.cascade", false, true, true},
      {"window.arrange.fourUp", false, false, true},
      {"window.arrange.matchZoom", false, false, true},
  };
  const auto check = [&](int docs) {
    // The expected value is wrapped in an optional, so an id the module does not answer for
    // (nullopt) fails even where false is expected.
    for (const Case& c : cases)
      EXPECT_EQ(vc::is_enabled(*app, c.id), std::optional<bool>(docs == 0 ? c.none : docs == 1 ? c.one : c.two))
          << c.id << " with " << docs;
  };
  // The same app grows from no document to two, so each check has to run before the next add.
  check(0);
  add();
  check(1);
  add();
  check(2);
  // No value means that the module leaves the question to others, which is not the same as
  // answering "disabled".
  EXPECT_EQ(vc::is_enabled(*app, "view.zoomIn"), std::nullopt);
}

TEST_F(ViewMenu, ExtrasAndTheShowItemsFollowTheFlagRuleWithTheirCheckMarks) {
  const std::vector<std::string> items{"layerEdges", "selectionEdges", "targetPath", "pixelGrid", "smartGuides",
                                       "brushPreview", "slices", "notes", "mesh", "editPins", "count",
                                       "canvasGuides", "artboardGuides"};
  // The defaults: all on but Layer Edges and Mesh.
  for (const std::string& item : items)
    EXPECT_EQ(menus::checked(*app, "view.show." + item), std::optional<bool>(item != "layerEdges" && item != "mesh"))
        << item;
  EXPECT_EQ(menus::checked(*app, "view.extras"), std::optional<bool>(true));
  // Each pass ends with its item on and Extras on. The next pass and the Show All part below start
  // from that state.
  for (const std::string& item : items) {
    SCOPED_TRACE(item);
    const std::string id = "view.show." + item;
    if (item == "pixelGrid") continue;  // its own row (window/menus/commands.cpp) toggles it
    // Read before the command runs, so the test does not depend on the default: layerEdges goes
    // from off to on here, selectionEdges from on to off.
    const bool was = *vc::checked(*app, id);
    // A non-Boolean "on" inverts.
    ASSERT_EQ(*invoke(id, json::Value(json::Object{{"on", "yes"}})), json::Value(!was));
    EXPECT_EQ(menus::checked(*app, id), std::optional<bool>(!was));
    // Off leaves Extras as it is; on turns Extras on.
    ASSERT_TRUE(invoke("view.extras", json::Value(json::Object{{"on", false}})));
    // Extras was just turned off, so this shows that switching an item off does not bring it back;
    // the "on" call that follows must.
    EXPECT_EQ(*invoke(id, json::Value(json::Object{{"on", false}})), json::Value(false));
    EXPECT_EQ(menus::checked(*app, "view.extras"), std::optional<bool>(false));
    EXPECT_EQ(*invoke(id, json::Value(json::Object{{"on", true}})), json::Value(true));
    EXPECT_EQ(menus::checked(*app, "view.extras"), std::optional<bool>(true));
    EXPECT_EQ(menus::checked(*app, id), std::optional<bool>(true));
  }
  // Show All turns everything on, the grid and the guides too.
  ASSERT_TRUE(invoke("view.extras"));
  // The loop left Extras on, so the call without parameters turned it off. Show All then has
  // something to turn back on.
  EXPECT_EQ(menus::checked(*app, "view.extras"), std::optional<bool>(false));
  EXPECT_EQ(*invoke("view.show.all"), json::Value(true));
  for (const std::string& item : items) EXPECT_EQ(menus::checked(*app, "view.show." + item), std::optional<bool>(true));
  EXPECT_TRUE(app->ui.menu_facts.grid);
  EXPECT_TRUE(app->ui.menu_facts.guides);
  EXPECT_EQ(menus::checked(*app, "view.extras"), std::optional<bool>(true));
  // Show All is an action with no state of its own, so it has no check mark at all rather than an
  // unchecked one.
  EXPECT_EQ(vc::checked(*app, "view.show.all"), std::nullopt);
}

TEST_F(ViewMenu, PrintSizeAndTwoHundredPercentKeepToTheZoomLimits) {
  EXPECT_EQ(invoke("view.printSize").error(), "no document");
  // 300 pixels per inch against a screen resolution of 72 gives 72 / 300 = 0.24. The preference is
  // set explicitly so that the expected zoom does not rest on its default.
  add(600, 400, 300);
  app->session->edit_prefs([](prefs::Preferences& p) { p.units_and_rulers.screen_resolution = 72; });
  const CommandResult r = invoke("view.printSize");
  ASSERT_TRUE(r) << r.error();
  // The result carries the zoom as a double and is compared closely; the view keeps a float, hence
  // the looser comparison on the next line.
  EXPECT_NEAR(r->find("zoom")->if_number()->as_f64(), 0.24, 1e-12);
  EXPECT_FLOAT_EQ(view(0).zoom, 0.24f);
  EXPECT_EQ(*invoke("view.twoHundredPercent"), json::Value(json::Object{{"zoom", 2.0}}));
  // The smallest zoom shows the shorter side as two pixels; the largest is 128.
  struct Case {
    double zoom;
    std::uint32_t w, h;
    double want;
  };
  // The lower limit is 2 / shorter side: 1 x 8 gives 2, 400 x 1000 gives 0.005 and 100 x 50 gives
  // 0.04. A side of zero cannot be divided by, and the expected floor is 0.001. For 100000 x
  // 100000 the limit is 0.00002, so a zoom of 1 passes unchanged, while 500 is cut to 128.
  const Case cases[] = {{2.0, 1, 1, 2.0},      {0.5, 1, 8, 2.0},       {0.0001, 0, 10, 0.001}, {0.0001, 400, 1000, 0.005},
                        {500.0, 10, 10, 128.0}, {0.01, 100, 50, 0.04}, {1.0, 100000, 100000, 1.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(vc::clamp_zoom(c.zoom, c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST_F(ViewMenu, FitLayersWithNothingSelectedFitsTheCanvas) {
  EXPECT_EQ(invoke("view.fitLayersOnScreen").error(), "no document");
  add(200, 100);
  // The selected layers and the active layer are cleared together, so that neither leaves the
  // command a layer to fit and only the canvas remains.
  app->session->active_state()->selected.clear();
  app->session->active_state()->active_layer.reset();
  const CommandResult r = invoke("view.fitLayersOnScreen");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("bounds"), json::Value(json::Array{0, 0, 200, 100}));
  // The area without a laid-out canvas: 1160 x 760 points.
  EXPECT_DOUBLE_EQ(r->find("zoom")->if_number()->as_f64(), std::min(1160.0 / 200, 760.0 / 100));
  EXPECT_FLOAT_EQ(view(0).center[0], 100.0f);
  EXPECT_FLOAT_EQ(view(0).center[1], 50.0f);
  // The command has set zoom and centre itself, so no automatic fit may be left waiting.
  EXPECT_FALSE(view(0).fit_pending);
}

TEST_F(ViewMenu, SnapToNoneAndAllSetTheFiveFlagsWithoutACheckMark) {
  // None runs before All, so each of the five flags is seen both off and on whatever its default
  // was.
  EXPECT_EQ(*invoke("view.snapTo.none"), json::Value(false));
  for (std::string_view item : {"guides", "grid", "layers", "slices", "documentBounds"})
    EXPECT_EQ(menus::checked(*app, "view.snapTo." + std::string(item)), std::optional<bool>(false)) << item;
  EXPECT_EQ(*invoke("view.snapTo.all"), json::Value(true));
  for (std::string_view item : {"guides", "grid", "layers", "slices", "documentBounds"})
    EXPECT_EQ(menus::checked(*app, "view.snapTo." + std::string(item)), std::optional<bool>(true)) << item;
  // These two rows set the flags of the others and hold no state, so the answer is no value, not
  // false.
  EXPECT_EQ(menus::checked(*app, "view.snapTo.all"), std::nullopt);
  EXPECT_EQ(menus::checked(*app, "view.snapTo.none"), std::nullopt);
}

TEST_F(ViewMenu, PixelAspectRatiosAndTheirCustomTexts) {
  struct Case {
    std::string_view stored;
    float ratio;
  };
  // A custom text is "custom:" and a number, which ends at the next colon or at the end of the
  // text: "custom:2.25:more" gives 2.25. Anything else after the number, as in "custom:1.5x",
  // spoils the whole text, and like an unknown or empty name it falls back to 1.
  const Case cases[] = {{"square", 1.0f},       {"d1DvPal", 1.09f},          {"anamorphic2To1", 2.0f},
                        {"custom:1.5", 1.5f},   {"custom:2.25:more", 2.25f}, {"custom:", 1.0f},
                        {"custom:abc", 1.0f},   {"custom:1.5x", 1.0f},       {"bogus", 1.0f},
                        {"", 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(vc::pixel_aspect_ratio(c.stored), c.ratio) << c.stored;
  EXPECT_EQ(*invoke("view.pixelAspectRatio.square"),
            json::Value(json::Object{{"pixelAspectRatio", static_cast<double>(1.0f)}}));
  const CommandResult pal = invoke("view.pixelAspectRatio.d1DvPal");
  ASSERT_TRUE(pal);
  // The ratio is a float widened to double. 1.09f widened is not equal to the double 1.09, and
  // JSON values are compared exactly, so the expectation has to make the same conversion.
  EXPECT_EQ(*pal, json::Value(json::Object{{"pixelAspectRatio", static_cast<double>(1.09f)}}));
  EXPECT_EQ(menus::checked(*app, "view.pixelAspectRatio.d1DvPal"), std::optional<bool>(true));
  EXPECT_EQ(menus::checked(*app, "view.pixelAspectRatio.square"), std::optional<bool>(false));
  EXPECT_FLOAT_EQ(app->canvas.options.pixel_aspect, 1.09f);
  // The current state is read first, so the test asks only that the command turns it over and
  // returns the new state.
  const bool correction = app->canvas.options.pixel_aspect_correction;
  EXPECT_EQ(*invoke("view.pixelAspectRatioCorrection"), json::Value(!correction));
  EXPECT_EQ(menus::checked(*app, "view.pixelAspectRatioCorrection"), std::optional<bool>(!correction));
}

// Pixel Art Preview changes nothing the canvas draws in this build: choosing it says so on
// the status line rather than ending without a visible sign.
TEST_F(ViewMenu, PixelArtPreviewSaysWhatItDoesWhereItCannotShow) {
  // An older message is put on the status line so that a command which wrote nothing would be
  // noticed.
  app->ui.status = "Opened d";
  EXPECT_EQ(*invoke("view.pixelArtPreview"), json::Value(true));
  EXPECT_EQ(app->ui.status, "Pixel Art Preview is on; the canvas draws no pixel art preview in this build");
  // The explanation is a plain notice: the command succeeded, so the line must not be marked as an
  // error.
  EXPECT_FALSE(app->ui.status_is_error);
  EXPECT_EQ(*invoke("view.pixelArtPreview"), json::Value(false));
  EXPECT_EQ(app->ui.status, "Pixel Art Preview is off");
}

TEST_F(ViewMenu, TheTypeMenusSettingsAreCheckedByTheirStoredText) {
  EXPECT_EQ(menus::checked(*app, "type.fontPreviewSize.medium"), std::optional<bool>(true));
  // The font preview sizes exclude one another: the choice is stored as text and returned, and the
  // check mark moves from medium to huge.
  EXPECT_EQ(*invoke("type.fontPreviewSize.huge"), json::Value("huge"));
  EXPECT_EQ(menus::checked(*app, "type.fontPreviewSize.huge"), std::optional<bool>(true));
  EXPECT_EQ(menus::checked(*app, "type.fontPreviewSize.medium"), std::optional<bool>(false));
  EXPECT_EQ(*invoke("type.languageOptions.eastAsianFeatures"), json::Value("eastAsianFeatures"));
  EXPECT_EQ(menus::checked(*app, "type.languageOptions.eastAsianFeatures"), std::optional<bool>(true));
  // The composer answers with a Boolean, not with a text, because it is a switch of its own.
  // Turning it on leaves the eastAsianFeatures choice checked, as the two checks below show.
  EXPECT_EQ(*invoke("type.languageOptions.middleEasternAndSouthAsianComposer"), json::Value(true));
  EXPECT_EQ(menus::checked(*app, "type.languageOptions.middleEasternAndSouthAsianComposer"), std::optional<bool>(true));
  EXPECT_EQ(menus::checked(*app, "type.languageOptions.eastAsianFeatures"), std::optional<bool>(true));
  // Pixel Art Preview is a stored flag with its check: each choice turns it over, "on"
  // sets it, an "on" that is not a Boolean turns it over as well.
  EXPECT_FALSE(app->ui.menu_facts.view.pixel_art_preview);
  EXPECT_EQ(menus::checked(*app, "view.pixelArtPreview"), std::optional<bool>(false));
  EXPECT_EQ(*invoke("view.pixelArtPreview"), json::Value(true));
  EXPECT_TRUE(app->ui.menu_facts.view.pixel_art_preview);
  EXPECT_EQ(menus::checked(*app, "view.pixelArtPreview"), std::optional<bool>(true));
  // The flag is already on here, so a command that merely toggled would return false. A Boolean
  // "on" sets the state, while the text "yes" on the next line turns it over.
  EXPECT_EQ(*invoke("view.pixelArtPreview", json::Value(json::Object{{"on", true}})), json::Value(true));
  EXPECT_EQ(*invoke("view.pixelArtPreview", json::Value(json::Object{{"on", "yes"}})), json::Value(false));
  EXPECT_EQ(menus::checked(*app, "view.pixelArtPreview"), std::optional<bool>(false));
  EXPECT_EQ(*invoke("view.pixelArtPreview", json::Value(json::Object{{"on", true}})), json::Value(true));
  EXPECT_EQ(*invoke("view.pixelArtPreview", json::Value(json::Object{{"on", false}})), json::Value(false));
  EXPECT_FALSE(app->ui.menu_facts.view.pixel_art_preview);
  // Pattern Preview is a check row too.
  EXPECT_EQ(menus::checked(*app, "view.patternPreview"), std::optional<bool>(false));
  EXPECT_EQ(*invoke("view.patternPreview"), json::Value(true));
  // This flag lives in the canvas options, unlike Pixel Art Preview, which is kept in the menu
  // facts.
  EXPECT_TRUE(app->canvas.options.pattern_preview);
  EXPECT_EQ(menus::checked(*app, "view.patternPreview"), std::optional<bool>(true));
  EXPECT_EQ(*invoke("view.patternPreview"), json::Value(false));
  EXPECT_FALSE(app->canvas.options.pattern_preview);
}

TEST_F(ViewMenu, FiveTiledDocumentsMakeThreeByTwoCellsWithTheActiveFirst) {
  for (int i = 0; i < 5; ++i) add();
  (void)app->session->set_active(2);
  // Through the router, tile answers with a null value; the module's own arrange, called directly
  // below, returns an object naming the arrangement. Both results are pinned down.
  EXPECT_EQ(*invoke("window.arrange.tile"), json::Value());  // the grid layouts' own rows
  EXPECT_EQ(std::string_view(app->canvas.options.arrangement), "tile");
  EXPECT_EQ(*vc::arrange(*app, "tile"), json::Value(json::Object{{"arrange", "tile"}}));
  // Tiling changes the space each view gets, so every view has to be fitted again.
  for (const View& v : app->ui.views) EXPECT_TRUE(v.fit_pending);
  EXPECT_EQ(menus::checked(*app, "window.arrange.tile"), std::optional<bool>(true));
  EXPECT_EQ(menus::checked(*app, "window.arrange.fourUp"), std::optional<bool>(false));
  EXPECT_EQ(vc::checked(*app, "window.arrange.tile"), std::optional<bool>(true));
  // Cascade opens windows instead of setting a layout that stays in force, so it has no check
  // mark.
  EXPECT_EQ(vc::checked(*app, "window.arrange.cascade"), std::nullopt);
  // 900 x 600 divides evenly into three columns and two rows, which makes each cell exactly 300 x
  // 300.
  const ui::Rect area{{0.0f, 0.0f}, {900.0f, 600.0f}};
  const auto cells = document_area::cells("tile", area, 5);
  ASSERT_TRUE(cells);
  ASSERT_EQ(cells->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Cells run row by row: i % 3 is the column and i / 3 the row, so cell 4 starts at (300, 300)
    // and the sixth place stays empty.
    EXPECT_FLOAT_EQ((*cells)[i].min.x, 300.0f * static_cast<float>(i % 3)) << i;
    EXPECT_FLOAT_EQ((*cells)[i].min.y, 300.0f * static_cast<float>(i / 3)) << i;
    EXPECT_FLOAT_EQ((*cells)[i].width(), 300.0f);
    EXPECT_FLOAT_EQ((*cells)[i].height(), 300.0f);
  }
  const auto arranged = document_area::arranged_cells(*app, area);
  ASSERT_TRUE(arranged);
  ASSERT_EQ(arranged->size(), 5u);
  // The active document (index 2) takes the first cell, then 3, 4, 0, 1.
  for (const auto& [doc, rect] : *arranged) {
    // The distance from the active document, going round: document 2 gives 0, document 4 gives 2,
    // document 0 gives 3 and document 1 gives 4. Adding 5 before subtracting keeps the value from
    // falling below zero.
    const std::size_t cell = (doc + 5 - 2) % 5;
    EXPECT_EQ(rect, (*cells)[cell]) << "document " << doc;
  }
}

TEST_F(ViewMenu, MatchCommandsChangeOnlyTheirField) {
  EXPECT_EQ(invoke("window.arrange.matchZoom").error(), "no document");
  for (int i = 0; i < 3; ++i) add();
  // Gives the three views different values in every field: zoom 1, 2, 3, centres (0, 0), (10, 5),
  // (20, 10) and rotation 0, 15, 30. It runs again before each command, because the previous one
  // has overwritten some of them.
  const auto setup = [&] {
    for (std::size_t i = 0; i < 3; ++i) {
      view(i).zoom = 1.0f + static_cast<float>(i);
      view(i).center = {10.0f * static_cast<float>(i), 5.0f * static_cast<float>(i)};
      view(i).rotation = 15.0f * static_cast<float>(i);
      // Set on purpose, so that the check at the end of the loop proves that the command cleared
      // it.
      view(i).fit_pending = true;
    }
    (void)app->session->set_active(1);
  };
  struct Case {
    std::string_view name;
    bool zoom, center, rotation;
  };
  const Case cases[] = {{"matchZoom", true, false, false},
                        {"matchLocation", false, true, false},
                        {"matchRotation", false, false, true},
                        {"matchAll", true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    setup();
    const CommandResult r = invoke("window.arrange." + std::string(c.name));
    ASSERT_TRUE(r) << r.error();
    // The result reports zoom, centre and rotation of the active view (index 1) whichever of them
    // the command copied.
    EXPECT_EQ(*r, json::Value(json::Object{{"zoom", 2.0}, {"center", json::Value(json::Array{10.0, 5.0})}, {"rotation", 15.0}}));
    for (std::size_t i = 0; i < 3; ++i) {
      const float f = static_cast<float>(i);
      // A matched field takes the active view's value; an unmatched one must still hold what setup
      // gave that view.
      EXPECT_FLOAT_EQ(view(i).zoom, c.zoom ? 2.0f : 1.0f + f) << i;
      EXPECT_FLOAT_EQ(view(i).center[0], c.center ? 10.0f : 10.0f * f) << i;
      EXPECT_FLOAT_EQ(view(i).center[1], c.center ? 5.0f : 5.0f * f) << i;
      EXPECT_FLOAT_EQ(view(i).rotation, c.rotation ? 15.0f : 15.0f * f) << i;
      EXPECT_FALSE(view(i).fit_pending);
    }
  }
}

TEST_F(ViewMenu, CascadeAndFloatAllGiveConsecutiveWindowsAndAnUnknownNameIsRefused) {
  for (int i = 0; i < 3; ++i) add();
  // Cascade runs while the three windows of the first command are still open, so new windows are
  // expected to be added after the existing ones.
  for (std::string_view name : {"floatAllInWindows", "cascade"}) {
    SCOPED_TRACE(std::string(name));
    // Read before the command, since the new windows take their ids from this counter: with next
    // at 7 they would be 7, 8 and 9.
    const std::uint64_t next = app->ui.next_dialog_id;
    const std::size_t before = app->ui.windows.size();
    const CommandResult r = invoke("window.arrange." + std::string(name));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json::Value(json::Object{{"windows", json::Value(json::Array{next, next + 1, next + 2})}}));
    ASSERT_EQ(app->ui.windows.size(), before + 3);
    for (std::size_t i = 0; i < 3; ++i) {
      const DocWindow& w = app->ui.windows[before + i];
      // A window refers to its document by id, not by its position in the session.
      EXPECT_EQ(w.document, app->session->docs[i].doc->id.value);
      EXPECT_TRUE(w.open);
      if (i > 0) EXPECT_TRUE(w.view.fit_pending);
    }
  }
  // Consolidating has to close the windows of both earlier commands, not only the latest three.
  EXPECT_EQ(*vc::arrange(*app, "consolidateAllToTabs"), json::Value(json::Object{{"arrange", "tabs"}}));
  EXPECT_TRUE(app->ui.windows.empty());
  EXPECT_EQ(vc::arrange(*app, "bogus").error(), "unknown arrangement bogus");
}

TEST_F(ViewMenu, PanelTabsShowHideAndToggleTheirGroup) {
  // A "show" of the wrong type is refused here, unlike the "on" of the Show items, where a value
  // that is not a Boolean turns the flag over.
  EXPECT_EQ(invoke("window.panel.channels", json::Value(json::Object{{"show", 1}})).error(), "show must be a boolean");
  const CommandResult hidden = invoke("window.panel.channels", json::Value(json::Object{{"on", false}}));
  ASSERT_TRUE(hidden) << hidden.error();
  // Channels is tab 1 of the dock group named "layers", so the result names the group, and
  // "visible" speaks of the group too.
  EXPECT_EQ(*hidden, json::Value(json::Object{{"panel", "layers"}, {"tab", 1}, {"visible", false}}));
  EXPECT_EQ(menus::checked(*app, "window.panel.channels"), std::optional<bool>(false));
  // Without parameters: shown on its tab, then hidden by the same row.
  EXPECT_EQ(*invoke("window.panel.channels"), json::Value(json::Object{{"panel", "layers"}, {"tab", 1}, {"visible", true}}));
  EXPECT_EQ(app->ui.dock_tabs.layers, 1u);
  EXPECT_EQ(menus::checked(*app, "window.panel.channels"), std::optional<bool>(true));
  EXPECT_EQ(*invoke("window.panel.channels"), json::Value(json::Object{{"panel", "layers"}, {"tab", 1}, {"visible", false}}));
  // The paths tab of a shown group is shown, not hidden.
  ASSERT_TRUE(invoke("window.panel.channels"));
  // The group is visible with channels in front. A row hides the group only when its own tab is
  // the one showing; otherwise it switches to its tab, here 2.
  EXPECT_EQ(*invoke("window.panel.paths"), json::Value(json::Object{{"panel", "layers"}, {"tab", 2}, {"visible", true}}));
  // Type > Panels > Character twice: shown both times.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(*invoke("type.panels.character"),
              json::Value(json::Object{{"panel", "character"}, {"tab", 0}, {"visible", true}}));
}

// Every View, Window and Type menu row of these commands reaches a handler.
TEST(ViewMenuRows, EveryRowOfTheModulesCommandsHasAHandler) {
  // A set, so an id that appears in several menu rows counts once towards the total below.
  std::set<std::string_view> seen;
  for (const menus::MenuRow& r : menus::MENU_TABLE) {
    // The empty path is ruled out here because the next line reads path[0].
    if (r.id == menus::kSeparator || r.path.empty() || !vc::handles(r.id)) continue;
    if (r.path[0] != "View" && r.path[0] != "Window" && r.path[0] != "Type") continue;
    seen.insert(r.id);
    const ui_commands::CommandRow* row = ui_commands::find_row(r.id);
    // The panels answer through their dock toggles (Window > <panel>), the others by their rows.
    const bool handled = (row != nullptr && row->invoke != nullptr) || find(r.id) != nullptr ||
                         (r.id.starts_with("window.panel.") && menus::is_live(r.id));
    EXPECT_TRUE(handled) << r.id;
  }
  // Guards against a loop that passes because its filters let nothing through.
  EXPECT_GE(seen.size(), 70u);
  // No command may be registered twice, or it would be unclear which row answers for an id.
  EXPECT_TRUE(ui_commands::command_registry().duplicates().empty());
}

}  // namespace view_cmds_view_menu_test
}  // namespace brevanto::interface

// The menu router: the command rows that answer an id, what each answer
// does to the interface state, the ids that reach the engine unchanged, the recent-command
// list, and the tool reset and workspace answers.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/services.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface {
namespace menu_router_test {

json::Value obj(json::Object o) { return json::Value(std::move(o)); }

brevanto::CommandResult echo(Session&, const json::Value& p) { return p; }
std::optional<std::string> always(const Session&) { return std::nullopt; }
std::vector<CommandSpec> specs() {
  return {{"test.router.echo", "Router echo", {}, "{}", always, echo, std::nullopt, true}};
}
const commands::CommandFamily kFamily(954, specs);

// What reached Session::dispatch, in order.
std::vector<std::pair<std::string, json::Value>> g_dispatched;
std::optional<EngineError> record(std::string_view id, const json::Value& params) {
  g_dispatched.emplace_back(std::string(id), params);
  return std::nullopt;
}

struct Router : ::testing::Test {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    app->background_jobs = false;
    app->session->pre_dispatch = record;
    g_dispatched.clear();
  }
  void TearDown() override { app->session->pre_dispatch = nullptr; }
  void add_document(std::string name) {
    app->session->pre_dispatch = nullptr;
    ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}, {"name", name}})));
    app->sync_views();
    app->session->pre_dispatch = record;
  }
  CommandResult invoke(std::string_view id, json::Value params = json::Object{}) {
    return menus::invoke(*app, ctx, id, std::move(params));
  }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
};

// ---- The lookup -----------------------------------------------------------------------

std::vector<std::string> g_asked;
ui_commands::Answer passes(BrevantoApp&, ui::Context&, std::string_view id, const json::Value&) {
  g_asked.push_back("pass " + std::string(id));
  return std::nullopt;
}
ui_commands::Answer answers(BrevantoApp&, ui::Context&, std::string_view id, const json::Value&) {
  g_asked.push_back("answer " + std::string(id));
  return json::Value(std::string(id));
}
ui_commands::Answer prefix_answers(BrevantoApp&, ui::Context&, std::string_view id, const json::Value&) {
  g_asked.push_back("prefix " + std::string(id));
  return json::Value(std::string(id));
}

// Fake rows in a registry of their own: an id's row answers, or hands the id on with its
// parameters unchanged; an id without a row goes straight on; an exact row wins over a
// prefix row, and the longer prefix over the shorter.
TEST_F(Router, TheIdsOwnRowAnswersAndEveryOtherIdReachesTheEngineUnchanged) {
  using ui_commands::CommandRow;
  using ui_commands::Match;
  static constexpr CommandRow kFirst[] = {
      {"test.router.mine", answers},
      {"test.router.", prefix_answers, nullptr, nullptr, Match::Prefix},
  };
  static constexpr CommandRow kSecond[] = {
      {"test.router.echo", passes},
      {"test.router.deep.", answers, nullptr, nullptr, Match::Prefix},
  };
  const std::span<const CommandRow> folders[] = {kFirst, kSecond};
  const ui_commands::CommandRegistry fake(folders);
  EXPECT_TRUE(fake.duplicates().empty());
  ASSERT_EQ(fake.rows().size(), 4u);
  const json::Value params = obj({{"b", 2}, {"a", json::Array{1, "x"}}});
  struct Case {
    std::string_view id;
    std::vector<std::string> asked;
    bool dispatched;
  };
  const Case cases[] = {
      {"test.router.echo", {"pass test.router.echo"}, true},
      {"test.router.mine", {"answer test.router.mine"}, false},
      {"test.router.other", {"prefix test.router.other"}, false},
      {"test.router.deep.x", {"answer test.router.deep.x"}, false},
  };
  for (const Case& c : cases) {
    g_asked.clear();
    g_dispatched.clear();
    CommandResult r = menus::invoke_unguarded(*app, ctx, c.id, params, fake);
    EXPECT_EQ(g_asked, c.asked) << c.id;
    if (c.dispatched) {
      ASSERT_EQ(g_dispatched.size(), 1u) << c.id;
      EXPECT_EQ(g_dispatched[0].first, c.id);
      EXPECT_EQ(g_dispatched[0].second, params);
    } else {
      EXPECT_TRUE(g_dispatched.empty()) << c.id;
      ASSERT_TRUE(r) << c.id;
      EXPECT_EQ(*r, json::Value(std::string(c.id)));
    }
  }
  // Without a row the id goes straight on.
  const ui_commands::CommandRegistry none({});
  g_asked.clear();
  g_dispatched.clear();
  ASSERT_TRUE(menus::invoke_unguarded(*app, ctx, "test.router.echo", params, none));
  EXPECT_TRUE(g_asked.empty());
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].second, params);
  // Two rows claiming one id are reported.
  static constexpr CommandRow kTwice[] = {{"test.router.mine", passes}};
  const std::span<const CommandRow> clash[] = {kFirst, kTwice};
  const ui_commands::CommandRegistry twice(clash);
  ASSERT_EQ(twice.duplicates().size(), 1u);
  EXPECT_EQ(twice.duplicates()[0], "test.router.mine");
}

// The feature folders' rows: no id has two, every row has a role, and the ids find the rows
// of their families.
TEST(CommandRows, EveryIdHasOneRowWithARole) {
  const ui_commands::CommandRegistry& all = menus::command_registry();
  EXPECT_TRUE(all.duplicates().empty());
  for (const ui_commands::CommandRow* row : all.rows()) {
    EXPECT_TRUE(row->invoke != nullptr || row->enabled != nullptr || row->checked != nullptr || row->traits != 0)
        << row->id;
  }
  struct Case {
    std::string_view id;
    std::string_view row;  // empty: no row
  };
  const Case cases[] = {
      {"window.toggle.layers", "window.toggle.layers"},
      {"window.toggle.character", "window.toggle."},
      {"window.arrange.fourUp", "window.arrange.fourUp"},
      {"window.arrange.bogus", ""},
      {"window.panel.bogus", "window.panel."},
      {"view.screenMode.bogus", "view.screenMode."},
      {"window.arrange.floatInWindow", "window.arrange.floatInWindow"},
      {"file.openRecent.3", "file.openRecent."},
      {"plugin.filter.blur", "plugin.filter."},
      {"edit.preferences.general", "edit.preferences."},
      {"window.panel.patterns", "window.panel.patterns"},
      {"file.print", "file.print"},
      {"edit.freeTransformCopy", "edit.freeTransformCopy"},
      {"layer.quickExportAsPng", "layer.quickExportAsPng"},
      {"layer.new", ""},
      {"window.toggl", ""},
      {"edit.fill", "edit.fill"},
      {"edit.stroke", "edit.stroke"},
      {"layer.layerContentOptions", "layer.layerContentOptions"},
      {"layer.newFillLayer.pattern", "layer.newFillLayer.pattern"},
  };
  for (const Case& c : cases) {
    const ui_commands::CommandRow* row = menus::find_row(c.id);
    EXPECT_EQ(row != nullptr ? row->id : std::string_view(), c.row) << c.id;
  }
}

// The rows' roles as the item state asks them: handled, enabled with and without a document,
// checked, and allowed over a modal dialog.
TEST_F(Router, TheRowsAnswerTheItemStateQuestions) {
  struct Live {
    std::string_view id;
    bool live;
  };
  for (const Live& c : std::initializer_list<Live>{{"window.arrange.fourUp", true},
                                                   {"window.arrange.bogus", false},
                                                   {"view.screenMode.fullScreen", true},
                                                   {"view.screenMode.bogus", false},
                                                   {"window.panel.timeline", true},
                                                   {"view.proofSetup.workingCmyk", true},
                                                   {"file.scripts.browse", true}})
    EXPECT_EQ(menus::is_live(c.id), c.live) << c.id;
  struct Enabled {
    std::string_view id;
    bool without_document, with_document;
  };
  const Enabled enabled[] = {
      {"window.nextDocument", false, true},     {"window.arrange.fourUp", false, true},
      {"view.zoomIn", false, true},             {"view.proofSetup.custom", false, true},
      {"window.toggle.layers", true, true},     {"window.toggle.character", true, true},
      {"view.screenMode.fullScreen", true, true}, {"file.open", true, true},
      {"window.panel.notes", true, true},       {"ui.symmetryTransform", false, false},
  };
  for (const Enabled& c : enabled) EXPECT_EQ(menus::is_enabled(*app, c.id), c.without_document) << c.id;
  add_document("one");
  for (const Enabled& c : enabled) EXPECT_EQ(menus::is_enabled(*app, c.id), c.with_document) << c.id;
  // The rows the view module answers are live: the Character and Paragraph panels' rows
  // in the Type and Window menus, the dock tabs and the view's own rows open or do what
  // they name rather than being greyed as not built.
  for (const char* id : {"type.panels.character", "type.panels.paragraph", "window.panel.character",
                         "window.panel.paragraph", "window.panel.channels", "view.flipHorizontal",
                         "type.fontPreviewSize.medium"}) {
    EXPECT_TRUE(menus::is_live(id)) << id;
    EXPECT_TRUE(menus::is_enabled(*app, id)) << id;
  }
  // The docking commands that change the layout wait for an unlocked workspace.
  EXPECT_TRUE(menus::is_enabled(*app, "window.panel.move"));
  app->session->edit_prefs([](prefs::Preferences& p) { p.workspace_locked = true; });
  EXPECT_FALSE(menus::is_enabled(*app, "window.panel.move"));
  EXPECT_EQ(menus::checked(*app, "window.workspace.lockWorkspace"), true);
  // Checked states.
  app->ui.screen_mode = "fullScreen";
  EXPECT_EQ(menus::checked(*app, "view.screenMode.fullScreen"), true);
  EXPECT_EQ(menus::checked(*app, "view.screenMode.standard"), false);
  EXPECT_EQ(menus::checked(*app, "view.screenMode.cycle"), std::nullopt);
  EXPECT_EQ(menus::checked(*app, "view.lockSlices"), false);
  // The slice lock is the engine session's.
  if (app->session->docs.empty()) ASSERT_TRUE(app->session->execute("file.new", json::Value(json::Object{{"width", 8}, {"height", 8}})));
  ASSERT_TRUE(app->session->execute("view.lockSlices", json::Value(json::Object{{"on", true}})));
  EXPECT_EQ(menus::checked(*app, "view.lockSlices"), true);
  app->ui.menu_facts.type_styles_tab = "paragraph";
  EXPECT_EQ(menus::checked(*app, "type.panels.paragraphStyles"), true);
  EXPECT_EQ(menus::checked(*app, "window.panel.characterStyles"), false);
  // Over a modal dialog only the zoom commands run.
  app->ui.open_dialog(DialogKind::Command, json::Object{{"__label", "A dialog"}});
  EXPECT_TRUE(menus::modal_allows(*app, "view.zoomIn"));
  EXPECT_TRUE(menus::modal_allows(*app, "view.actualPixels"));
  EXPECT_FALSE(menus::modal_allows(*app, "window.toggle.layers"));
  EXPECT_FALSE(menus::modal_allows(*app, "test.router.echo"));
}

// Window › Character and Window › Paragraph show their group on their own tab, and the
// row of the tab that shows is the one checked; hiding the group clears both.
TEST_F(Router, TheCharacterAndParagraphRowsAreCheckedWhileTheirTabShows) {
  for (const char* id : {"window.panel.paragraph", "window.panel.character"}) {
    SCOPED_TRACE(id);
    const CommandResult shown = invoke(id);
    ASSERT_TRUE(shown) << shown.error();
    const bool paragraph = std::string_view(id) == "window.panel.paragraph";
    EXPECT_EQ(menus::checked(*app, "window.panel.paragraph"), paragraph);
    EXPECT_EQ(menus::checked(*app, "window.panel.character"), !paragraph);
  }
  ASSERT_TRUE(invoke("window.panel.character", json::Object{{"show", false}}));
  EXPECT_EQ(menus::checked(*app, "window.panel.paragraph"), false);
  EXPECT_EQ(menus::checked(*app, "window.panel.character"), false);
}

TEST_F(Router, EngineIdsArriveUnchangedAndFailuresAreReturned) {
  // "edit.fill" with a parameter skips the dialog and runs the engine command itself.
  const CommandResult fill = invoke("edit.fill", obj({{"use", "foreground"}}));
  ASSERT_FALSE(g_dispatched.empty());
  EXPECT_EQ(g_dispatched.back().first, "edit.fill");
  EXPECT_EQ(g_dispatched.back().second, obj({{"use", "foreground"}}));
  EXPECT_FALSE(fill);  // no document
  // A failed command is not recorded as recent.
  EXPECT_TRUE(menus::recent_commands(ctx).empty());
  // Chosen from a menu, a refusal shows on the status line.
  const CommandResult chosen = menus::choose(*app, ctx, "window.toggle.character");
  ASSERT_FALSE(chosen);
  EXPECT_EQ(app->ui.status, "unknown panel in window.toggle.character");
  EXPECT_TRUE(app->ui.status_is_error);
}

// ---- The recent-command list -------------------------------------------------------------

// Filter > Blur > Gaussian Blur… opens the generic parameter form at the default radius
// (nothing runs yet); its OK reaches the filter runner: the active layer is blurred with
// the default radius as one undo step.
TEST_F(Router, TheGaussianBlurMenuRowRunsTheFilter) {
  const menus::MenuRow* row = nullptr;
  for (const menus::MenuRow& r : menus::MENU_TABLE)
    if (r.id == "filter.blur.gaussianBlur") row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label, "Gaussian Blur…");
  EXPECT_EQ(std::vector<std::string_view>(row->path.begin(), row->path.end()),
            (std::vector<std::string_view>{"Filter", "Blur"}));
  add_document("Blurred");
  g_dispatched.clear();
  auto opened = invoke(row->id);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(g_dispatched.empty());
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const Dialog form = app->ui.dialogs.back();
  EXPECT_EQ(opened->find("dialog") ? *opened->find("dialog") : json::Value(), json::Value(form.id));
  const auto radius = form.fields.find("radius");
  ASSERT_NE(radius, form.fields.end());
  EXPECT_EQ(radius->second, json::Value(1.0));
  EXPECT_TRUE(form.fields.contains("__form"));
  EXPECT_TRUE(form.fields.contains("__filter"));
  auto r = dialogs::confirm(*app, form.id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(app->ui.dialogs.empty());
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].first, "filter.blur.gaussianBlur");
  const json::Value* filter = r->find("filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(*filter, obj({{"filter", std::string("gaussianBlur")}, {"radius", 1.0}}));
  // Blurring the document's uniform pixels changes none of them: no step.
  EXPECT_EQ(app->session->active_state()->history.current_label, "Open");
}

// Polar Coordinates…, De-Interlace… and Lens Flare… show no default for a word field in their
// summaries; their forms start each word field at the word the command reads when the key is
// left out, with the field's words as its choices; OK runs each with them.
TEST_F(Router, WordFormsStartAtTheWordsTheirFiltersReadByDefault) {
  add_document("Words");
  const struct {
    std::string_view id, fields, choices, filter;  // filter: empty when OK is refused
  } rows[] = {
      {"filter.distort.polarCoordinates", R"({"mode":"rectangularToPolar"})",
       R"({"mode":["rectangularToPolar","polarToRectangular"]})",
       R"({"filter":"polarCoordinates","mode":"rectangularToPolar"})"},
      {"filter.video.deInterlace", R"({"createBy":"interpolation","eliminate":"oddFields"})",
       R"({"createBy":["interpolation","duplication"],"eliminate":["oddFields","evenFields"]})",
       R"({"eliminateEven":false,"filter":"deInterlace","interpolate":true})"},
      // Lens Flare's lens has no default in its summary: the form offers the four lens
      // types and starts at the zoom lens its filter reads when none is given.
      {"filter.render.lensFlare", R"({"brightness":100.0,"centerX":0.5,"centerY":0.5,"lens":"zoom"})",
       R"({"lens":["zoom","prime35","prime105","moviePrime"]})",
       R"({"brightness":100.0,"centerX":0.5,"centerY":0.5,"filter":"lensFlare","lens":"zoom"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    auto opened = invoke(row.id);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_EQ(app->ui.dialogs.size(), 1u);
    const Dialog form = app->ui.dialogs.back();
    json::Object shown;
    for (const auto& [k, v] : form.fields)
      if (!k.starts_with("__")) shown.emplace(k, v);
    EXPECT_EQ(json::write_compact(json::Value(shown)), row.fields);
    EXPECT_EQ(json::write_compact(form.fields.at("__choices")), row.choices);
    auto r = dialogs::confirm(*app, form.id);
    if (row.filter.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Polar Coordinates is not available in this build");
      ASSERT_EQ(app->ui.dialogs.size(), 1u);
      EXPECT_TRUE(app->ui.dialogs.back().fields.contains("__error"));
      ASSERT_TRUE(dialogs::cancel(*app, form.id));
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(app->ui.dialogs.empty());
    ASSERT_NE(r->find("filter"), nullptr);
    EXPECT_EQ(json::write_compact(*r->find("filter")), row.filter);
  }
}

TEST_F(Router, RecentCommandsKeepEightDistinctIdsNewestFirst) {
  ASSERT_TRUE(invoke("window.panel.info"));
  EXPECT_EQ(menus::recent_commands(ctx), (std::vector<std::string>{"window.panel.info", "window.toggle.navigator"}));
  EXPECT_TRUE(app->ui.panels.navigator);
  ASSERT_TRUE(invoke("edit.search"));
  EXPECT_TRUE(app->ui.palette_open);
  EXPECT_EQ(menus::recent_commands(ctx).size(), 2u);
  const std::vector<std::string> ids{"view.snap",        "view.rulers",        "view.show.grid",
                                     "view.lockGuides",  "view.show.guides",   "window.toggle.history",
                                     "window.toggle.color"};
  for (const std::string& id : ids) ASSERT_TRUE(invoke(id)) << id;
  // Nine distinct ids: the oldest has gone.
  std::vector<std::string> want(ids.rbegin(), ids.rend());
  want.push_back("window.panel.info");
  EXPECT_EQ(menus::recent_commands(ctx), want);
  // Again: moved to the front, not repeated.
  ASSERT_TRUE(invoke("view.rulers"));
  const std::vector<std::string> now = menus::recent_commands(ctx);
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[0], "view.rulers");
  EXPECT_EQ(std::count(now.begin(), now.end(), "view.rulers"), 1);
  EXPECT_EQ(std::count(now.begin(), now.end(), "edit.search"), 0);
}

// View > Snap To: each item follows the flag rule ({"on": a Boolean} sets it, anything
// else inverts it) and shows its flag; All and None set the five and show no mark.
TEST_F(Router, SnapToItemsFollowTheFlagRule) {
  const SnapTo& t = app->ui.menu_facts.snap_to;
  EXPECT_EQ(t, (SnapTo{true, true, true, true, true}));
  EXPECT_EQ(invoke("view.snapTo.layers"), CommandResult(json::Value(false)));
  EXPECT_EQ(invoke("view.snapTo.layers", json::Object{{"on", "yes"}}), CommandResult(json::Value(true)))
      << "a non-Boolean \"on\" inverts";
  EXPECT_EQ(invoke("view.snapTo.documentBounds", json::Object{{"on", false}}), CommandResult(json::Value(false)));
  EXPECT_EQ(invoke("view.snapTo.documentBounds", json::Object{{"on", false}}), CommandResult(json::Value(false)));
  EXPECT_EQ(t, (SnapTo{true, true, true, true, false}));
  EXPECT_EQ(menus::checked(*app, "view.snapTo.documentBounds"), std::optional<bool>(false));
  EXPECT_EQ(menus::checked(*app, "view.snapTo.guides"), std::optional<bool>(true));
  EXPECT_TRUE(menus::is_enabled(*app, "view.snapTo.grid"));
  EXPECT_EQ(invoke("view.snapTo.none"), CommandResult(json::Value(false)));
  EXPECT_EQ(t, (SnapTo{false, false, false, false, false}));
  EXPECT_EQ(menus::checked(*app, "view.snapTo.none"), std::nullopt);
  EXPECT_EQ(invoke("view.snapTo.all"), CommandResult(json::Value(true)));
  EXPECT_EQ(t, (SnapTo{true, true, true, true, true}));
  EXPECT_EQ(menus::checked(*app, "view.snapTo.all"), std::nullopt);
  const CommandResult bad = invoke("view.snapTo.pixels");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown Snap To item");
  EXPECT_EQ(t, (SnapTo{true, true, true, true, true}));
}

TEST_F(Router, TheAutomationGateRefusesBeforeAnythingRuns) {
  app->services.command_gate = [](std::string_view id, const json::Value&) -> std::optional<std::string> {
    if (id == "view.snap") return std::string("not while recording");
    return std::nullopt;
  };
  app->automation_input = true;
  const bool snap = app->ui.menu_facts.snap;
  const CommandResult r = invoke("view.snap");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not while recording");
  EXPECT_EQ(app->ui.menu_facts.snap, snap);
  EXPECT_TRUE(menus::recent_commands(ctx).empty());
  app->automation_input = false;
  ASSERT_TRUE(invoke("view.snap"));
}

// ---- The interface's answers ---------------------------------------------------------------

TEST_F(Router, RecentFilesAreNumberedFromTheNewestAndCheckedStrictly) {
  app->session->edit_prefs([](prefs::Preferences& p) {
    p.file_handling.recent_files = {"/nonexistent/newest.png", "/nonexistent/second.png"};
  });
  const CommandResult second = invoke("file.openRecent.+1");
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("second.png"), std::string::npos) << second.error();
  for (std::string_view bad : {"file.openRecent.-1", "file.openRecent.1x", "file.openRecent.2",
                               "file.openRecent.", "file.openRecent.+", "file.openRecent.99999999999999999999"}) {
    const CommandResult r = invoke(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "no such recent file") << bad;
  }
  EXPECT_EQ(invoke("file.removeRecent").error(), "file.removeRecent needs a \"path\"");
  ASSERT_TRUE(invoke("file.removeRecent", obj({{"path", "/nonexistent/newest.png"}})));
  EXPECT_EQ(app->session->prefs->file_handling.recent_files, (std::vector<std::string>{"/nonexistent/second.png"}));
  ASSERT_TRUE(invoke("file.clearRecent"));
  EXPECT_TRUE(app->session->prefs->file_handling.recent_files.empty());
}

TEST_F(Router, PanelTogglesAndShowHideAllPanels) {
  Panels& p = app->ui.panels;
  p.toolbar = true;
  p.options_bar = false;
  p.dock = true;
  ASSERT_TRUE(invoke("window.togglePanels"));
  EXPECT_FALSE(p.toolbar || p.options_bar || p.dock);
  ASSERT_TRUE(invoke("window.togglePanels"));
  EXPECT_TRUE(p.toolbar);
  EXPECT_FALSE(p.options_bar);
  EXPECT_TRUE(p.dock);
  EXPECT_FALSE(p.hidden_by_tab);
  // All three hidden with nothing remembered: all three shown.
  p.toolbar = p.options_bar = p.dock = false;
  ASSERT_TRUE(invoke("window.togglePanels"));
  EXPECT_TRUE(p.toolbar && p.options_bar && p.dock);
  struct Case {
    std::string_view id;
    bool Panels::*field;
  };
  for (const Case c : {Case{"window.toggle.dock", &Panels::dock}, Case{"window.toggle.options", &Panels::options_bar},
                       Case{"window.toggle.brushSettings", &Panels::brush_settings},
                       Case{"window.panel.adjustments", &Panels::properties}}) {
    const bool before = p.*c.field;
    const CommandResult r = invoke(c.id);
    ASSERT_TRUE(r) << c.id;
    EXPECT_EQ(*r, json::Value()) << c.id;
    EXPECT_NE(p.*c.field, before) << c.id;
  }
  for (std::string_view bad : {"window.toggle.character", "window.toggle.", "window.toggle.Layers"})
    EXPECT_EQ(invoke(bad).error(), "unknown panel in " + std::string(bad));
  // Brushes: the window shows its Brushes tab and is not toggled; Brush Settings picks the
  // settings tab and toggles the window through its alias.
  p.brush_settings = false;
  ASSERT_TRUE(invoke("window.panel.brushes"));
  EXPECT_TRUE(p.brush_settings);
  EXPECT_EQ(app->ui.brush_settings_tab, BrushSettingsTab::Brushes);
  ASSERT_TRUE(invoke("window.panel.brushSettings"));
  EXPECT_FALSE(p.brush_settings);
  EXPECT_EQ(app->ui.brush_settings_tab, BrushSettingsTab::Settings);
}

// Every panel window the Window menu shows is built: showing one, or hiding it again, says
// nothing on the status line (none says it is not available).
TEST_F(Router, ChoosingAPanelWindowSaysNothingOnTheStatusLine) {
  struct Case {
    std::string_view id;
    std::string_view said;  // empty: the status line stays as it was
  };
  app->ui.panels.brush_settings = false;
  for (const Case c : {Case{"window.panel.brushSettings", ""},
                       Case{"window.panel.brushSettings", ""},
                       Case{"window.panel.brushes", ""},
                       Case{"window.panel.cloneSource", ""},
                       Case{"window.panel.toolPresets", ""},
                       Case{"window.panel.cloneSource", ""},
                       Case{"window.toggle.navigator", ""}}) {
    app->ui.status = "before";
    app->ui.status_is_error = false;
    ASSERT_TRUE(menus::choose(*app, ctx, c.id)) << c.id;
    EXPECT_EQ(app->ui.status, c.said.empty() ? "before" : std::string(c.said)) << c.id;
    EXPECT_EQ(app->ui.status_is_error, !c.said.empty()) << c.id;
  }
}

// Select > Transform Selection asks for the selection's transform box, which this build
// does not have: chosen without parameters it says so and runs nothing (before, it ran the
// identity transform and ended without a word); a move of the outline by "dx" and "dy" (the
// arrow keys, a drag of the outline) reaches the command as before.
TEST_F(Router, TransformSelectionFromTheMenuPutsABoxOnTheSelection) {
  add_document("a");
  const CommandResult none = invoke("select.transformSelection");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no selection");
  app->session->pre_dispatch = nullptr;
  ASSERT_TRUE(app->session->execute("select.all", json::Object{}));
  app->session->pre_dispatch = record;
  g_dispatched.clear();
  const CommandResult r = invoke("select.transformSelection");
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(app->ui.transform);
  EXPECT_TRUE(app->ui.transform->selection);
  EXPECT_EQ(app->ui.transform->interpolation, "bilinear");
  EXPECT_TRUE(g_dispatched.empty()) << "nothing ran before the commit";
  transform_tool::cancel(*app);
  ASSERT_TRUE(invoke("select.transformSelection", obj({{"dx", 1}, {"dy", 0}})));
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].first, "select.transformSelection");
  EXPECT_EQ(g_dispatched[0].second, obj({{"dx", 1}, {"dy", 0}}));
}

TEST_F(Router, ViewTogglesAnswerTheirNewValueAndRulersFollowThePreference) {
  ASSERT_FALSE(app->ui.menu_facts.rulers);
  CommandResult r = invoke("view.rulers");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value(true));
  EXPECT_TRUE(app->session->prefs->units_and_rulers.show_rulers);
  r = invoke("view.show.grid");
  EXPECT_EQ(*r, json::Value(true));
  r = invoke("view.show.grid");
  EXPECT_EQ(*r, json::Value(false));
}

TEST_F(Router, DocumentNavigationWrapsAndChecksNumbers) {
  EXPECT_EQ(invoke("window.nextDocument").error(), "no document open");
  add_document("a");
  add_document("b");
  add_document("c");
  ASSERT_TRUE(app->session->set_active(0));
  CommandResult r = invoke("window.previousDocument");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, obj({{"document", 2}}));
  EXPECT_EQ(app->session->active, 2u);
  r = invoke("window.nextDocument");
  EXPECT_EQ(*r, obj({{"document", 0}}));
  r = invoke("window.document.+1");
  EXPECT_EQ(*r, obj({{"document", 1}}));
  for (std::string_view bad : {"window.document.3", "window.document.-1", "window.document.x"})
    EXPECT_EQ(invoke(bad).error(), "no such document") << bad;
}

TEST_F(Router, NewWindowsAndDialogsShareOneCounterAndWindowsNameTheirDocument) {
  EXPECT_EQ(invoke("window.newWindowForDocument").error(), "no document");
  add_document("a");
  add_document("b");
  const CommandResult about = invoke("help.about");
  ASSERT_TRUE(about);
  const std::uint64_t dialog = app->ui.dialogs.back().id;
  EXPECT_EQ(*about, obj({{"dialog", dialog}}));
  EXPECT_EQ(app->ui.dialogs.back().kind, DialogKind::About);
  const CommandResult window = invoke("window.newWindowForDocument");
  ASSERT_TRUE(window);
  ASSERT_EQ(app->ui.windows.size(), 1u);
  EXPECT_EQ(*window, obj({{"window", app->ui.windows[0].id}}));
  EXPECT_NE(app->ui.windows[0].id, dialog);
  EXPECT_EQ(app->ui.windows[0].document, app->session->active_state()->doc->id.value);
  const CommandResult next = invoke("file.new");
  ASSERT_TRUE(next);
  const std::uint64_t later = app->ui.dialogs.back().id;
  EXPECT_EQ(app->ui.dialogs.back().kind, DialogKind::NewDocument);
  EXPECT_NE(later, app->ui.windows[0].id);
  EXPECT_NE(later, dialog);
  // With parameters, "file.new" is the engine's.
  g_dispatched.clear();
  (void)invoke("file.new", obj({{"width", 4}, {"height", 4}}));
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].first, "file.new");
}

TEST_F(Router, LanguagesAreCheckedBeforeThePreferenceIsSet) {
  EXPECT_EQ(invoke("app.language.").error(), "unknown UI language ``");
  EXPECT_EQ(invoke("app.language.xx").error(), "unknown UI language `xx`");
  EXPECT_EQ(invoke("app.language.DE").error(), "unknown UI language `DE`");
  g_dispatched.clear();
  ASSERT_TRUE(invoke("app.language.auto"));
  ASSERT_EQ(g_dispatched.size(), 1u);
  EXPECT_EQ(g_dispatched[0].first, "prefs.set");
  EXPECT_EQ(g_dispatched[0].second, obj({{"path", "interface.language"}, {"value", "auto"}}));
  ASSERT_TRUE(invoke("app.language.de"));
  EXPECT_EQ(app->session->prefs->interface.language, "de");
}

TEST_F(Router, ProofPresetsSetTheProfileThenTurnProofingOn) {
  // What reaches the application object's run, seen by the first interceptor it asks; a
  // refusal of the first command stops the second.
  std::vector<std::pair<std::string, json::Value>> run;
  bool refuse = true;
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& params) -> Intercepted {
    run.emplace_back(std::string(id), params);
    if (refuse) return CommandResult(std::unexpected(std::string("no proofing here")));
    return CommandResult(json::Value(std::string(id)));
  };
  CommandResult r = invoke("view.proofSetup.workingCmyk");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no proofing here");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0], (std::pair<std::string, json::Value>{"view.proofSetup", obj({{"profile", "working-cmyk"}})}));
  refuse = false;
  run.clear();
  r = invoke("view.proofSetup.monitorRgb");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value("view.proofColors"));
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0], (std::pair<std::string, json::Value>{"view.proofSetup", obj({{"profile", "srgb"}})}));
  EXPECT_EQ(run[1], (std::pair<std::string, json::Value>{"view.proofColors", obj({{"on", true}})}));
}

TEST(MenuRouter, AltTurnsMergesIntoStamps) {
  struct Case {
    std::string_view id;
    bool alt;
    std::string_view want;
  };
  for (const Case c : {Case{"layer.mergeDown", true, "layer.stampDown"}, Case{"layer.mergeLayers", true, "layer.stampDown"},
                       Case{"layer.mergeVisible", true, "layer.stampVisible"}, Case{"layer.mergeDown", false, "layer.mergeDown"},
                       Case{"layer.flatten", true, "layer.flatten"}})
    EXPECT_EQ(menus::alt_click(c.id, c.alt), c.want) << c.id;
}

// ---- Tool reset and workspaces ----------------------------------------------------------------

// View > Screen Mode: the cycle goes standard, with menu bar, full screen and round again (a
// stored mode outside them gives the second); each mode asks the window shell to enter the
// desktop's full screen or to leave it, and shows its check mark; nothing reaches the engine.
TEST_F(Router, ScreenModesCycleAndAskTheWindowForFullScreen) {
  (void)ctx.fonts().add_font(std::string(ui::default_font_path), 15.0f);
  struct Case {
    std::string_view from, id, want;
  };
  for (const Case& c : {Case{"standard", "cycle", "fullScreenWithMenuBar"}, Case{"fullScreenWithMenuBar", "cycle", "fullScreen"},
                        Case{"fullScreen", "cycle", "standard"}, Case{"odd", "cycle", "fullScreenWithMenuBar"},
                        Case{"fullScreen", "standard", "standard"}, Case{"standard", "fullScreen", "fullScreen"}}) {
    app->ui.screen_mode = std::string(c.from);
    ui::RawInput raw;
    raw.screen_size = {640, 480};
    ctx.begin_pass(std::move(raw));
    const CommandResult r = invoke("view.screenMode." + std::string(c.id));
    const ui::FullOutput out = ctx.end_pass();
    ASSERT_TRUE(r) << c.from << " " << c.id;
    EXPECT_EQ(*r, obj({{"screenMode", std::string(c.want)}}));
    EXPECT_EQ(app->ui.screen_mode, c.want);
    ASSERT_EQ(out.commands.size(), 1u);
    const auto* full = std::get_if<ui::viewport::Fullscreen>(&out.commands[0]);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->on, c.want != "standard");
    for (std::string_view mode : kScreenModes)
      EXPECT_EQ(menus::checked(*app, "view.screenMode." + std::string(mode)), mode == c.want) << mode;
  }
  EXPECT_EQ(menus::checked(*app, "view.screenMode.cycle"), std::nullopt);
  EXPECT_TRUE(menus::is_live("view.screenMode.fullScreenWithMenuBar"));
  EXPECT_TRUE(menus::is_enabled(*app, "view.screenMode.cycle"));
  app->ui.menu_facts.editing_text = true;
  EXPECT_FALSE(menus::is_enabled(*app, "view.screenMode.cycle")) << "not while text is edited";
  EXPECT_TRUE(menus::is_enabled(*app, "view.screenMode.standard"));
  EXPECT_TRUE(g_dispatched.empty());
}

TEST_F(Router, ToolResetRestoresTheCurrentToolsOptions) {
  ToolOptions& o = app->ui.tool_options;
  const ToolOptions defaults;
  // The Hand Tool has no options.
  app->ui.tool = Tool::Hand;
  o.tolerance = defaults.tolerance + 7;
  CommandResult r = invoke("tool.reset");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, obj({{"reset", "Hand Tool"}}));
  EXPECT_EQ(o.tolerance, defaults.tolerance + 7);
  // The Magic Wand's tolerance is the one the Paint Bucket and Magic Eraser use; the
  // selection mode goes back to New.
  app->ui.tool = Tool::MagicWand;
  app->ui.selection_mode = 2;
  r = invoke("tool.reset");
  EXPECT_EQ(*r, obj({{"reset", "Magic Wand Tool"}}));
  EXPECT_EQ(o.tolerance, defaults.tolerance);
  EXPECT_EQ(app->ui.selection_mode, 0);
  // The Brush keeps every option but loses its stored brushes.
  app->ui.tool = Tool::Brush;
  app->ui.tool_brushes = {{Tool::Brush, obj({{"size", 40}})}, {Tool::Pencil, obj({{"size", 3}})},
                          {Tool::Brush, obj({{"size", 9}})}};
  ASSERT_TRUE(app->run("tools.setBrush", json::Object{{"size", 77}}));
  o.tolerance = defaults.tolerance + 3;
  r = invoke("tool.reset");
  EXPECT_EQ(*r, obj({{"reset", "Brush Tool"}}));
  EXPECT_EQ(o.tolerance, defaults.tolerance + 3);
  ASSERT_EQ(app->ui.tool_brushes.size(), 1u);
  EXPECT_EQ(app->ui.tool_brushes[0].first, Tool::Pencil);
  // The session's brush, the one strokes paint with and the cursor shows, is reset.
  EXPECT_EQ(brush_state(*app->session).brush.size, BrushToolState::initial().brush.size);
  EXPECT_EQ(canvas::brush_size(*app), BrushToolState::initial().brush.size);
}

TEST_F(Router, ResetAllToolsAsksOnceAndResetsOnlyOnConfirm) {
  app->ui.tool_options.tolerance += 5;
  const ToolOptions changed = app->ui.tool_options;
  const CommandResult first = invoke("tool.resetAll");
  ASSERT_TRUE(first);
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const std::uint64_t id = app->ui.dialogs[0].id;
  EXPECT_EQ(*first, obj({{"dialog", id}, {"confirmationPending", true}}));
  EXPECT_EQ(app->ui.dialogs[0].fields.at("__label"), json::Value("Reset All Tools"));
  const CommandResult again = invoke("tool.resetAll");
  EXPECT_EQ(*again, obj({{"dialog", id}, {"confirmationPending", true}}));
  EXPECT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_EQ(app->ui.tool_options, changed);
  // Cancel changes nothing; OK resets.
  EXPECT_EQ(tool_reset::answer(*app, id, false), json::Value());
  EXPECT_EQ(app->ui.tool_options, changed);
  const CommandResult reopened = invoke("tool.resetAll");
  const std::uint64_t id2 = app->ui.dialogs.back().id;
  EXPECT_EQ(tool_reset::answer(*app, id2, true), obj({{"reset", "all"}}));
  EXPECT_EQ(app->ui.tool_options, ToolOptions{});
  // "confirmed": true resets at once.
  app->ui.tool_options.tolerance += 1;
  EXPECT_EQ(*invoke("tool.resetAll", obj({{"confirmed", true}})), obj({{"reset", "all"}}));
  EXPECT_EQ(app->ui.tool_options, ToolOptions{});
  EXPECT_TRUE(app->ui.dialogs.empty());
  (void)reopened;
}

TEST_F(Router, BuiltInWorkspacesSetTheirPanels) {
  struct Case {
    std::string_view id;
    std::string_view name;
    bool history, properties, color, navigator, character, timeline;
  };
  const Case cases[] = {
      {"window.workspace.photography", "Photography", true, true, false, true, false, false},
      {"window.workspace.painting", "Painting", false, false, true, false, false, false},
      {"window.workspace.pixelArt", "Pixel Art", false, false, true, true, false, false},
      {"window.workspace.graphicAndWeb", "Graphic and Web", false, true, false, false, true, false},
      {"window.workspace.motion", "Motion", false, true, false, false, false, true},
      {"window.workspace.essentials", "Essentials", false, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    Panels& p = app->ui.panels;
    p.layers = false;
    p.toolbar = false;  // not a workspace panel: kept
    app->ui.dock_tabs.layers = 2;
    const CommandResult r = invoke(c.id);
    ASSERT_TRUE(r) << c.id;
    EXPECT_EQ(*r, obj({{"workspace", std::string(c.name)}})) << c.id;
    EXPECT_EQ(app->ui.menu_facts.workspace, c.name);
    EXPECT_TRUE(p.layers);
    EXPECT_FALSE(p.toolbar);
    EXPECT_EQ(p.history, c.history) << c.id;
    EXPECT_EQ(p.properties, c.properties) << c.id;
    EXPECT_EQ(p.color, c.color) << c.id;
    EXPECT_EQ(p.navigator, c.navigator) << c.id;
    EXPECT_EQ(p.character, c.character) << c.id;
    EXPECT_EQ(app->ui.timeline_open, c.timeline) << c.id;
    EXPECT_EQ(app->ui.dock_tabs, DockTabs{});
  }
  // Reset re-applies the current workspace under its name.
  ASSERT_TRUE(invoke("window.workspace.painting"));
  app->ui.panels.history = true;
  EXPECT_EQ(*invoke("window.workspace.resetWorkspace"), obj({{"workspace", "Painting"}}));
  EXPECT_FALSE(app->ui.panels.history);
  // An unknown current name lays out Essentials and keeps its name.
  app->ui.menu_facts.workspace = "Mine";
  EXPECT_EQ(*invoke("window.workspace.resetWorkspace"), obj({{"workspace", "Mine"}}));
  EXPECT_TRUE(app->ui.panels.color);
}

// Select > Modify chosen without parameters opens its form, seeded with the command's
// defaults (numbers as floating-point values); OK runs the command with the edited values,
// a refusal stays in the dialog with its text, and parameters given run it at once.
TEST_F(Router, SelectModifyOpensItsFormAndOkRunsIt) {
  add_document("a");  // 8 x 6
  app->session->pre_dispatch = nullptr;
  ASSERT_TRUE(app->session->execute("select.rect", obj({{"x", 3}, {"y", 2}, {"width", 2}, {"height", 2}})));
  const struct {
    std::string_view id, label, params;
  } rows[] = {
      {"select.modify.border", "Border…", R"({"radius":1.0})"},
      {"select.modify.smooth", "Smooth…", R"({"applyAtCanvasBounds":false,"radius":1.0})"},
      {"select.modify.expand", "Expand…", R"({"applyAtCanvasBounds":false,"radius":1.0})"},
      {"select.modify.contract", "Contract…", R"({"applyAtCanvasBounds":false,"radius":1.0})"},
      {"select.modify.feather", "Feather…", R"({"applyAtCanvasBounds":false,"radius":1.0})"},
  };
  for (const auto& row : rows) {
    const CommandResult r = invoke(row.id);
    ASSERT_TRUE(r) << row.id << ": " << r.error();
    ASSERT_FALSE(app->ui.dialogs.empty()) << row.id;
    const Dialog& d = app->ui.dialogs.back();
    EXPECT_EQ(json::write_compact(*r), R"({"dialog":)" + std::to_string(d.id) + "}");
    EXPECT_EQ(d.kind, DialogKind::Command);
    EXPECT_EQ(json::write_compact(d.fields.at("__command")), "\"" + std::string(row.id) + "\"");
    EXPECT_EQ(json::write_compact(d.fields.at("__label")), "\"" + std::string(row.label) + "\"");
    EXPECT_TRUE(d.fields.contains("__form"));
    json::Object shown;
    for (const auto& [k, v] : d.fields)
      if (!k.starts_with("__")) shown.emplace(k, v);
    EXPECT_EQ(json::write_compact(json::Value(shown)), row.params) << row.id;
    ASSERT_TRUE(dialogs::cancel(*app, d.id));
  }
  EXPECT_TRUE(app->ui.dialogs.empty());
  // Expand by 2 through OK: the 2 x 2 selection at (3, 2) grows to the canvas's rows 0..5.
  ASSERT_TRUE(invoke("select.modify.expand"));
  Dialog& d = app->ui.dialogs.back();
  d.fields["radius"] = json::Value(900.0);
  const std::uint64_t id = d.id;
  EXPECT_EQ(dialogs::confirm(*app, id).error(),
            "invalid parameters for `select.modify.expand`: radius must be a number in 1..500");
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  EXPECT_TRUE(app->ui.dialogs.back().fields.contains("__error"));
  app->ui.dialogs.back().fields["radius"] = json::Value(2.0);
  const CommandResult ok = dialogs::confirm(*app, id);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(json::write_compact(*ok), R"({"selected":true})");
  EXPECT_TRUE(app->ui.dialogs.empty());
  const Document& doc = *app->session->active_state()->doc;
  ASSERT_TRUE(doc.selection);
  EXPECT_EQ(doc.selection->content_bounds(), (Rect{1, 0, 7, 6}));
  // With parameters the command runs without a form.
  const CommandResult direct = invoke("select.modify.contract", obj({{"radius", 1}}));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_TRUE(app->ui.dialogs.empty());
}

// Image › Image Size… and Image › Canvas Size… chosen without values open their dialog,
// seeded with the document's size (Image Size with its resolution too): nothing runs until
// OK, OK with the values as they stand leaves the image as it is, and OK with new values
// resizes it.
TEST_F(Router, ImageSizeAndCanvasSizeOpenTheirFormsSeededWithTheDocument) {
  add_document("a");  // 8 x 6 at 72 ppi
  app->session->pre_dispatch = nullptr;
  for (const std::string_view id : {"image.imageSize", "image.canvasSize"}) {
    SCOPED_TRACE(std::string(id));
    const std::size_t steps = app->session->active_state()->history.entries().size();
    const CommandResult r = invoke(id);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(app->ui.dialogs.size(), 1u);
    const Dialog& d = app->ui.dialogs.back();
    EXPECT_EQ(json::write_compact(*r), R"({"dialog":)" + std::to_string(d.id) + "}");
    EXPECT_EQ(d.kind, DialogKind::Command);
    EXPECT_TRUE(d.fields.contains("__sizing")) << "the sizing dialog, not the generic form";
    EXPECT_EQ(json::write_compact(d.fields.at("__command")), "\"" + std::string(id) + "\"");
    EXPECT_EQ(json::write_compact(d.fields.at("width")), "8.0");
    EXPECT_EQ(json::write_compact(d.fields.at("height")), "6.0");
    if (id == "image.imageSize") EXPECT_EQ(json::write_compact(d.fields.at("resolution")), "72.0");
    EXPECT_EQ(app->session->active_state()->history.entries().size(), steps) << "nothing ran before OK";
    const CommandResult kept = dialogs::confirm(*app, d.id);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_TRUE(app->ui.dialogs.empty());
    EXPECT_EQ(app->session->active_state()->doc->width, 8u);
    EXPECT_EQ(app->session->active_state()->doc->height, 6u);
  }
  ASSERT_TRUE(invoke("image.canvasSize"));
  Dialog& d = app->ui.dialogs.back();
  d.fields["width"] = json::Value(12.0);
  d.fields["height"] = json::Value(10.0);
  const CommandResult grown = dialogs::confirm(*app, d.id);
  ASSERT_TRUE(grown) << grown.error();
  EXPECT_EQ(app->session->active_state()->doc->width, 12u);
  EXPECT_EQ(app->session->active_state()->doc->height, 10u);
  // With values the command runs without a form.
  ASSERT_TRUE(invoke("image.imageSize", obj({{"width", 6}, {"height", 5}})));
  EXPECT_TRUE(app->ui.dialogs.empty());
  EXPECT_EQ(app->session->active_state()->doc->width, 6u);
}

// Edit › Define Pattern… asks for the name in its form, whose OK defines the pattern (the
// whole canvas without a selection, named after the document); Layer › New Fill Layer › Pattern… opens the form
// of its placement, and OK adds the fill layer with the edited scale and the library's
// first pattern, its copy in the document.
TEST_F(Router, DefinePatternRunsAndThePatternFillLayerAsksInItsForm) {
  add_document("tile.png");  // 8 x 6
  app->session->pre_dispatch = nullptr;
  const CommandResult asked = invoke("edit.definePattern");
  ASSERT_TRUE(asked) << asked.error();
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  const CommandResult defined = dialogs::confirm(*app, app->ui.dialogs.back().id);
  ASSERT_TRUE(defined) << defined.error();
  EXPECT_TRUE(app->ui.dialogs.empty());
  const json::Value* info = defined->find("info");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(json::write_compact(*info->find("name")) + json::write_compact(*info->find("width")) +
                json::write_compact(*info->find("height")),
            R"("tile"86)");
  ASSERT_TRUE(invoke("layer.newFillLayer.pattern"));
  ASSERT_EQ(app->ui.dialogs.size(), 1u);
  Dialog& d = app->ui.dialogs.back();
  json::Object shown;
  for (const auto& [k, v] : d.fields)
    if (!k.starts_with("__")) shown.emplace(k, v);
  // The Pattern Fill dialog: the library's current pattern (else its first) at 100 %.
  ASSERT_TRUE(shown.contains("pattern"));
  const std::string chosen = *shown.at("pattern").if_string();
  shown.erase("pattern");
  EXPECT_EQ(json::write_compact(json::Value(shown)), R"({"angle":0.0,"link":true,"phase":[0.0,0.0],"scale":100.0})");
  d.fields["scale"] = json::Value(250.0);
  const CommandResult ok = dialogs::confirm(*app, d.id);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(app->ui.dialogs.empty());
  const Document& doc = *app->session->active_state()->doc;
  const Fill* fill = doc.layers.back().content.get_if<Fill>();
  ASSERT_NE(fill, nullptr);
  const auto& placed = std::get<Fill::Pattern>(fill->value);
  EXPECT_EQ(placed.id, chosen);
  EXPECT_EQ(placed.scale, 2.5f);
  ASSERT_EQ(doc.patterns.size(), 1u);
  EXPECT_EQ(doc.patterns[0].id, placed.id);
}

// The entries whose label promises a dialog ask in it on the active document and act only
// at OK, which says on the status line what it did; Rename Layer starts the inline rename
// in the Layers panel and Find Layers asks for the text; Install Plug-in… asks the file
// dialog for a .wasm module. None answers with a parameter error.
TEST(MenuEntries, EntriesThatPromiseADialogAskAndSayWhatTheyDid) {
  Seams seams;
  install_basic_chrome(seams);
  std::vector<file_dialog::FileDialogRequest> asked;
  Services services;
  services.file_dialog_service = [&](file_dialog::FileDialogRequest r, file_dialog::FileDialogReply reply) {
    asked.push_back(std::move(r));
    std::move(reply).send(std::nullopt);
  };
  auto app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
  app->background_jobs = false;
  ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}, {"name", "entries"}})));
  app->sync_views();
  ui::Context ctx;
  const auto form_of = [&](std::string_view id) -> Dialog* {
    const std::size_t before = app->ui.dialogs.size();
    const CommandResult r = menus::choose(*app, ctx, id);
    EXPECT_TRUE(r) << id << ": " << r.error();
    EXPECT_EQ(app->ui.dialogs.size(), before + 1) << id << " opened no form";
    if (app->ui.dialogs.size() != before + 1) return nullptr;
    EXPECT_EQ(json::write_compact(app->ui.dialogs.back().fields.at("__command")), "\"" + std::string(id) + "\"");
    return &app->ui.dialogs.back();
  };
  const auto ok = [&](Dialog& d) {
    const CommandResult r = dialogs::confirm(*app, d.id);
    EXPECT_TRUE(r) << r.error();
    EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;
  };

  // Image › Duplicate…: nothing is copied until OK; the name starts at "{name} copy".
  Dialog* d = form_of("image.duplicate");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(app->session->docs.size(), 1u);
  EXPECT_EQ(json::write_compact(d->fields.at("name")), R"("entries copy")");
  EXPECT_EQ(json::write_compact(d->fields.at("mergedOnly")), "false");
  d->fields["name"] = json::Value("second");
  ok(*d);
  ASSERT_EQ(app->session->docs.size(), 2u);
  EXPECT_EQ(app->session->docs.back().doc->name, "second");
  EXPECT_EQ(app->ui.status, "Made the copy \u201csecond\u201d");

  // Layer › Lock Layers…: the active layer's five locks; no step until OK.
  const std::size_t steps = app->session->active_state()->history.entries().size();
  d = form_of("layer.lockLayers");
  ASSERT_NE(d, nullptr);
  const Locks before = (*active_layer_of(*app->session))->locks;
  const std::pair<const char*, bool> shown[] = {{"transparency", before.transparency}, {"pixels", before.pixels},
                                                {"position", before.position},         {"artboard", before.artboard},
                                                {"all", before.all}};
  for (const auto& [key, on] : shown) EXPECT_EQ(json::write_compact(d->fields.at(key)), on ? "true" : "false") << key;
  EXPECT_EQ(app->session->active_state()->history.entries().size(), steps);
  d->fields["pixels"] = json::Value(!before.pixels);
  ok(*d);
  const Layer* layer = *active_layer_of(*app->session);
  Locks expected = before;
  expected.pixels = !before.pixels;
  EXPECT_EQ(layer->locks, expected);
  EXPECT_EQ(app->ui.status, "Set the locks of 1 layer");

  // Edit › Define Pattern…: the name the library would give; the pattern is added at OK.
  const std::string next = pattern_cmds::default_name(*app->session);
  d = form_of("edit.definePattern");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(json::write_compact(d->fields.at("name")), json::write_compact(json::Value(next)));
  EXPECT_FALSE(d->fields.contains("rect"));
  d->fields["name"] = json::Value("tile");
  ok(*d);
  EXPECT_EQ(app->ui.status, "Defined the pattern \u201ctile\u201d (8 \u00d7 6 px)");

  // Select › Find Layers: the text to look for; empty finds every layer.
  d = form_of("select.findLayers");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(json::write_compact(d->fields.at("name")), R"("")");
  ok(*d);

  // Layer › Rename Layer: the inline rename of the active layer's row, no form.
  const std::size_t open = app->ui.dialogs.size();
  app->ui.panels.layers = false;
  const CommandResult renamed = menus::choose(*app, ctx, "layer.renameLayer");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(app->ui.dialogs.size(), open);
  EXPECT_TRUE(app->ui.panels.layers);
  const std::optional<layer_row_ui::Rename> editing = layer_row_ui::rename(ctx);
  ASSERT_TRUE(editing.has_value());
  EXPECT_EQ(editing->layer, layer->id);
  EXPECT_EQ(menus::choose(*app, ctx, "layer.renameLayer", obj({{"layer", 999999}})).error(), "no such layer");

  // Filter › Plug-ins › Install Plug-in…: the file dialog, for .wasm files.
  const CommandResult install = menus::choose(*app, ctx, "plugin.install");
  EXPECT_TRUE(install || install.error() == "cancelled") << install.error();
  EXPECT_EQ(app->ui.dialogs.size(), open);
  ctx.begin_pass({});
  file_dialog::poll(*app, ctx);
  (void)ctx.end_pass();
  ASSERT_EQ(asked.size(), 1u);
  const auto* pick = std::get_if<file_dialog::request::Pick>(&asked.front());
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->extensions, std::optional<std::vector<std::string>>(std::vector<std::string>{"wasm"}));
}

// Every entry of every menu, chosen as a click chooses it on a small document with a
// selection: none answers a parameter error, and none but the listed one, whose part is not
// built, says that it is not available in this build.
TEST(MenuEntries, NoEntryAnswersAParameterError) {
  std::vector<std::string> ids;
  {
    Seams seams;
    install_basic_chrome(seams);
    auto app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}, {"name", "entries"}})));
    for (const menus::MenuItem& i : menus::menu_items(*app))
      if (!i.is_separator() && !i.path.empty()) ids.push_back(i.id);
  }
  ASSERT_GT(ids.size(), 300u);
  std::vector<std::string> answered;
  std::map<std::string, std::string> not_available;
  std::map<std::string, std::string> outcomes{{"file.openAs", ""},          {"file.placeEmbedded", ""},
                                              {"file.placeLinked", ""},     {"file.automate.batch", ""},
                                              {"layer.renameLayer", ""},    {"select.loadSelection", ""},
                                              {"image.duplicate", ""},
                                              {"file.import.variableDataSets", ""}, {"file.export.dataSetsAsFiles", ""},
                                              {"edit.definePattern", ""},   {"select.findLayers", ""},
                                              {"view.newGuideLayout", ""}};
  std::size_t chosen = 0;
  for (const std::string& id : ids) {
    Seams seams;
    install_basic_chrome(seams);
    Services services;
    // A file pick waits for an answer that never comes.
    services.file_dialog_service = [](file_dialog::FileDialogRequest, file_dialog::FileDialogReply) {};
    services.open_url = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->background_jobs = false;
    ASSERT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}, {"name", "entries"}})));
    ASSERT_TRUE(app->session->execute("select.all", obj({})));
    app->sync_views();
    if (!menus::is_enabled(*app, id)) continue;
    ++chosen;
    ui::Context ctx;
    const std::size_t dialogs = app->ui.dialogs.size();
    const CommandResult r = menus::choose(*app, ctx, id);
    if (!r && r.error().starts_with("invalid parameters")) answered.push_back(id + ": " + r.error());
    // Nor does the status line the window shows behind the entry's answer.
    if (app->ui.status.starts_with("invalid parameters")) answered.push_back(id + " (status line): " + app->ui.status);
    if (!r && r.error().find("not available") != std::string::npos) not_available.emplace(id, r.error());
    if (const auto it = outcomes.find(id); it != outcomes.end())
      it->second = app->pending_dialog              ? "file dialog"
                   : app->ui.dialogs.size() > dialogs ? "form " + json::write_compact(json::Value(app->ui.dialogs.back().fields.at("__command")))
                   : r                                ? "ran"
                                                      : r.error();
  }
  // The rows the window showed the parameter error for.
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {"file.openAs", "file dialog"},
                          {"file.placeEmbedded", "file dialog"},
                          {"file.placeLinked", "file dialog"},
                          {"file.automate.batch", "record an action in the Actions panel first"},
                          {"layer.renameLayer", "ran"},
                          {"image.duplicate", "form \"image.duplicate\""},
                          {"file.import.variableDataSets", "file dialog"},
                          {"file.export.dataSetsAsFiles", "form \"file.export.dataSetsAsFiles\""},
                          {"edit.definePattern", "form \"edit.definePattern\""},
                          {"select.findLayers", "form \"select.findLayers\""},
                          {"select.loadSelection", "form \"select.loadSelection\""},
                          {"view.newGuideLayout", "form \"view.newGuideLayout\""},
                      }));
  EXPECT_GT(chosen, 300u);
  std::string text;
  for (const std::string& a : answered) text += a + "\n";
  EXPECT_TRUE(answered.empty()) << answered.size() << " entries answer a parameter error:\n" << text;
  std::string listed;
  for (const auto& [id, error] : not_available) listed += "{\"" + id + "\", \"" + error + "\"},\n";
  // Every entry is built: none answers that it is not available.
  EXPECT_TRUE(not_available.empty()) << listed;
}

}  // namespace menu_router_test
}  // namespace brevanto::interface

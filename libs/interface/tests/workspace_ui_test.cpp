// Saved workspaces and the shell dialogs through the menu command path: names trimmed and
// refused, replacing, the stored members, applying, deleting, the lock; the custom pixel
// aspect ratios, Show Extras Options, Modifier Keys and the 32-bit preview dialog; a failed
// confirmation keeps the dialog with its entries.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/tab_strip/par_choice.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/workspaces/switcher/workspace_ui.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace {

// The parse result is dereferenced without a test, so `text` must be valid JSON. The callers pass
// literals or text that the JSON writer produced; a typo in a literal would be undefined behaviour
// here rather than a failed expectation.
json::Value parsed(std::string_view text) { return *json::parse(text); }

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own application,
// session and context, and nothing saved by one test reaches another. Within one test the state
// carries over from command to command, and many expectations below rely on that order.
struct Workspaces : ::testing::Test {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    workspace_ui::install(seams);
    // The seams are moved into the application, so everything that installs into them has to run
    // before this line.
    app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    app->background_jobs = false;
  }
  // Runs a command by its id through the menu router. The default `{}` means "no parameters",
  // which each command reads in its own way: New Workspace opens its dialog, the lock toggles, and
  // select answers with an error.
  CommandResult invoke(std::string_view id, std::string_view params = "{}") {
    return menus::invoke(*app, ctx, id, parsed(params));
  }
  // Gives the text of a refusal. An unexpected success comes back as "succeeded: " and the
  // result's JSON, so the comparison fails with a readable message instead of reading an error
  // that is not there.
  std::string error(std::string_view id, std::string_view params) {
    const CommandResult r = invoke(id, params);
    return r ? std::string("succeeded: ") + json::write_compact(*r) : r.error();
  }
  // Declared before `ctx`, so it is destroyed after the context.
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
};

TEST_F(Workspaces, SavingTrimsTheNameRefusesBuiltInsAndReplaces) {
  // Each successful save is expected to move this revision by exactly one, and a refusal by none,
  // so the number shows whether the preferences were edited at all.
  const std::uint64_t rev = app->session->prefs_revision;
  CommandResult r = invoke("window.workspace.newWorkspace", R"({"name": "  Studio  "})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parsed(R"({"workspace": "Studio", "replaced": false})"));
  EXPECT_EQ(app->ui.menu_facts.workspace, "Studio");
  EXPECT_EQ(app->session->prefs_revision, rev + 1);
  ASSERT_TRUE(app->session->prefs->workspaces.contains("Studio"));
  const json::Value& ws = app->session->prefs->workspaces.at("Studio");
  std::vector<std::string> keys;
  // The keys are compared as a whole list, in order, so a member too many fails as surely as a
  // missing one. That is how the absence of "shortcuts", "menus" and "toolbar" is shown.
  for (const auto& [k, v] : *ws.if_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"dock", "dockTabs", "docking", "dockingCollapsed", "dockingHidden",
                                            "panels", "timelineOpen"}))
      << "no shortcuts, menus or toolbar unless asked";
  // The stored panels leave out the rail and the menu bar, so applying a workspace has no value
  // for either.
  EXPECT_EQ(ws.find("panels")->find("rail"), nullptr);
  EXPECT_EQ(ws.find("panels")->find("menu_bar"), nullptr);

  // The same name again overwrites the entry and reports `replaced`. An optional part is stored
  // only for a JSON `true`: the number 1 for "menus" is passed over without an error, while
  // "keyboardShortcuts" adds its member.
  r = invoke("window.workspace.newWorkspace", R"({"name": "Studio", "keyboardShortcuts": true, "menus": 1})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parsed(R"({"workspace": "Studio", "replaced": true})"));
  const json::Value& again = app->session->prefs->workspaces.at("Studio");
  EXPECT_NE(again.find("shortcuts"), nullptr);
  EXPECT_EQ(again.find("menus"), nullptr) << "1 is not true";
  EXPECT_EQ(again.find("toolbar"), nullptr);

  struct Refusal {
    std::string_view params, error;
  };
  // A name that is blank after trimming and one that is not a string get the same answer. Because
  // `name` is present in both, the command refuses it; it does not open the dialog as it would for
  // `{}`.
  const Refusal refusals[] = {
      {R"({"name": "Essentials"})", "\"Essentials\" is a built-in workspace"},
      {R"({"name": "Pixel Art"})", "\"Pixel Art\" is a built-in workspace"},
      {R"({"name": "   "})", "a workspace needs a name"},
      {R"({"name": 3})", "a workspace needs a name"},
  };
  // A copy, not a reference, so that the comparison after the refusals sees any change to the
  // stored map.
  const auto saved = app->session->prefs->workspaces;
  const std::uint64_t before = app->session->prefs_revision;
  for (const Refusal& f : refusals) EXPECT_EQ(error("window.workspace.newWorkspace", f.params), f.error);
  EXPECT_EQ(app->session->prefs->workspaces, saved) << "refusals change nothing";
  EXPECT_EQ(app->session->prefs_revision, before);
  r = invoke("window.workspace.newWorkspace", R"({"name": "essentials"})");
  EXPECT_TRUE(r) << "names are case-sensitive";
}

TEST_F(Workspaces, ASavedWorkspaceRestoresItsPanelsAndOnlyTheMembersItCarries) {
  app->ui.panels.history = true;
  app->ui.timeline_open = true;
  ASSERT_TRUE(invoke("window.workspace.newWorkspace", R"({"name": "Mine", "toolbar": true})"));
  // Copied before the edit below hides "brush"; selecting "Mine" has to bring back this value.
  const auto toolbar = app->session->prefs->toolbar;
  // Moves the current workspace away from "Mine", which saving had made current, so that selecting
  // it later is a real switch.
  ASSERT_TRUE(invoke("window.workspace.select", R"({"name": "Photography"})"));
  EXPECT_EQ(app->ui.menu_facts.workspace, "Photography");
  app->ui.panels.history = false;
  app->ui.timeline_open = false;
  app->session->edit_prefs([](prefs::Preferences& p) { p.toolbar.hidden = {"brush"}; });
  // Read after the toolbar edit, so that the difference below counts only what the select command
  // does.
  const std::uint64_t rev = app->session->prefs_revision;
  const CommandResult r = invoke("window.workspace.select", R"({"name": "Mine"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parsed(R"({"workspace": "Mine"})"));
  EXPECT_TRUE(app->ui.panels.history);
  EXPECT_TRUE(app->ui.timeline_open);
  EXPECT_EQ(app->session->prefs->toolbar, toolbar) << "the toolbar it carried";
  // The panels and the timeline flag live in the interface state; the toolbar is the part written
  // to the preferences, and it costs one revision.
  EXPECT_EQ(app->session->prefs_revision, rev + 1);

  // A workspace without the optional members leaves those preferences alone; one whose
  // "menus" is not readable still counts as a change.
  app->session->edit_prefs([](prefs::Preferences& p) {
    // "Plain" has no "shortcuts", "menus" or "toolbar", so selecting it must not touch the
    // preferences: the revision stays at `at`.
    p.workspaces.insert_or_assign("Plain", parsed(R"({"panels": {}})"));
    // Here "menus" is present but is not an object. Selecting it moves the revision by one, yet
    // the hidden list set on the next line has to survive.
    p.workspaces.insert_or_assign("Broken", parsed(R"({"menus": 5})"));
    p.menus.hidden = {"file.new"};
  });
  std::uint64_t at = app->session->prefs_revision;
  ASSERT_TRUE(invoke("window.workspace.select", R"({"name": "Plain"})"));
  EXPECT_EQ(app->session->prefs_revision, at);
  ASSERT_TRUE(invoke("window.workspace.select", R"({"name": "Broken"})"));
  EXPECT_EQ(app->session->prefs_revision, at + 1);
  EXPECT_EQ(app->session->prefs->menus.hidden, std::vector<std::string>{"file.new"});

  // A saved workspace with a built-in name wins over the built-in arrangement.
  app->session->edit_prefs(
      [](prefs::Preferences& p) { p.workspaces.insert_or_assign("Motion", parsed(R"({"timelineOpen": false})")); });
  ASSERT_TRUE(invoke("window.workspace.select", R"({"name": "Motion"})"));
  EXPECT_FALSE(app->ui.timeline_open) << "the built-in Motion opens the timeline";

  EXPECT_EQ(error("window.workspace.select", R"({"name": "Nope"})"), "no workspace \"Nope\"");
  // Saving trims a name but selecting looks it up exactly as given, so the leading blank makes
  // this a different name from the saved "Mine".
  EXPECT_EQ(error("window.workspace.select", R"({"name": " Mine"})"), "no workspace \" Mine\"") << "not trimmed";
  EXPECT_EQ(error("window.workspace.select", "{}"), "pass `name`");
}

// Saving a workspace also makes it the current one, so "A" is refused for deletion until another
// is selected. Deleting it afterwards leaves the current choice at "Essentials".
TEST_F(Workspaces, TheCurrentWorkspaceCannotBeDeleted) {
  EXPECT_FALSE(menus::is_enabled(*app, "window.workspace.deleteWorkspace")) << "nothing saved";
  ASSERT_TRUE(invoke("window.workspace.newWorkspace", R"({"name": "A"})"));
  EXPECT_TRUE(menus::is_enabled(*app, "window.workspace.deleteWorkspace"));
  EXPECT_EQ(error("window.workspace.deleteWorkspace", R"({"name": "A"})"),
            "\"A\" is the current workspace; switch to another first");
  EXPECT_EQ(error("window.workspace.deleteWorkspace", R"({"name": "B"})"), "no saved workspace \"B\"");
  // A `name` of the wrong type is an error, whereas leaving `name` out opens the Delete Workspace
  // dialog.
  EXPECT_EQ(error("window.workspace.deleteWorkspace", R"({"name": false})"), "pass `name`");
  ASSERT_TRUE(invoke("window.workspace.select", R"({"name": "Essentials"})"));
  const CommandResult r = invoke("window.workspace.deleteWorkspace", R"({"name": "A"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parsed(R"({"deleted": "A"})"));
  EXPECT_TRUE(app->session->prefs->workspaces.empty());
  EXPECT_EQ(app->ui.menu_facts.workspace, "Essentials");
}

// The four calls run in sequence on one lock: `true` locks it, `true` again keeps it locked, "yes"
// is not a bool and so toggles it to unlocked, and no parameter toggles it back to locked. The
// last expectations read that final state.
TEST_F(Workspaces, TheLockTakesABoolOrToggles) {
  EXPECT_EQ(*invoke("window.workspace.lockWorkspace", R"({"on": true})"), parsed(R"({"locked": true})"));
  EXPECT_EQ(*invoke("window.workspace.lockWorkspace", R"({"on": true})"), parsed(R"({"locked": true})"));
  EXPECT_EQ(*invoke("window.workspace.lockWorkspace", R"({"on": "yes"})"), parsed(R"({"locked": false})"));
  EXPECT_EQ(*invoke("window.workspace.lockWorkspace"), parsed(R"({"locked": true})"));
  EXPECT_TRUE(app->session->prefs->workspace_locked);
  EXPECT_EQ(menus::checked(*app, "window.workspace.lockWorkspace"), true);
}

TEST_F(Workspaces, ShellDialogsOpenConfirmAndKeepTheirEntriesOnFailure) {
  // Delete Workspace with nothing saved: an empty name; confirming fails and keeps it open.
  ASSERT_EQ(*invoke("window.workspace.deleteWorkspace", "{}"), parsed(R"({"dialog": "deleteWorkspace"})"));
  // An assertion rather than an expectation, because the next line dereferences the dialog.
  ASSERT_TRUE(app->ui.shell.dialog);
  // `dialog` holds the kind first and the entries second. With no saved workspace to propose, the
  // name starts empty.
  EXPECT_EQ(app->ui.shell.dialog->second, *parsed(R"({"name": ""})").if_object());
  CommandResult r = workspace_ui::confirm(*app, ctx);
  EXPECT_EQ(r.error(), "no saved workspace \"\"");
  ASSERT_TRUE(app->ui.shell.dialog) << "a failed confirmation keeps the dialog";

  // New Workspace replaces it; the user's entries go to the command.
  ASSERT_EQ(*invoke("window.workspace.newWorkspace"), parsed(R"({"dialog": "newWorkspace"})"));
  EXPECT_EQ(app->ui.shell.dialog->second,
            *parsed(R"({"name": "", "keyboardShortcuts": false, "menus": false, "toolbar": false})").if_object());
  // Writes the entry straight into the dialog's state, standing in for typing in the field;
  // `confirm` builds the command from these entries.
  app->ui.shell.dialog->second["name"] = json::Value("Essentials");
  r = workspace_ui::confirm(*app, ctx);
  EXPECT_EQ(r.error(), "\"Essentials\" is a built-in workspace");
  ASSERT_TRUE(app->ui.shell.dialog);
  EXPECT_EQ(app->ui.shell.dialog->second.at("name"), json::Value("Essentials")) << "the entries are kept";
  // The entry goes to the command untrimmed and the command trims it, so the workspace is stored
  // as "Night". Success is also what closes the dialog.
  app->ui.shell.dialog->second["name"] = json::Value(" Night ");
  r = workspace_ui::confirm(*app, ctx);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(app->ui.shell.dialog);
  EXPECT_TRUE(app->session->prefs->workspaces.contains("Night"));
  EXPECT_EQ(workspace_ui::confirm(*app, ctx).error(), "no dialog is open");

  // Delete Workspace now starts from the first saved name.
  ASSERT_TRUE(invoke("window.workspace.deleteWorkspace", "{}"));
  // "Night" is both the first saved name and the current workspace; the dialog proposes it all the
  // same, and the refusal to delete the current one is left to the command.
  EXPECT_EQ(app->ui.shell.dialog->second.at("name"), json::Value("Night"));

  // What each kind runs.
  struct Case {
    // `state` is the dialog's entries; `id` and `params` are the command and parameters expected
    // from them.
    std::string_view kind, state, id, params;
  };
  // New Workspace, the preview and Show Extras hand their entries on unchanged. Delete Workspace
  // passes `name` alone, so "other" is dropped, and the pixel aspect ratio dialog passes `name`
  // and `ratio`. For these two a missing entry becomes null rather than being left out.
  const Case cases[] = {
      {"newWorkspace", R"({"name": "x", "menus": true})", "window.workspace.newWorkspace", R"({"name": "x", "menus": true})"},
      {"deleteWorkspace", R"({"name": "x", "other": 1})", "window.workspace.deleteWorkspace", R"({"name": "x"})"},
      {"deleteWorkspace", R"({})", "window.workspace.deleteWorkspace", R"({"name": null})"},
      {"customPar", R"({"name": "a"})", "view.pixelAspectRatio.custom", R"({"name": "a", "ratio": null})"},
      {"preview32", R"({"method": "exposureGamma"})", "view.thirtyTwoBitPreviewOptions", R"({"method": "exposureGamma"})"},
      {"extrasOptions", R"({"mesh": true})", "view.show.showExtrasOptions", R"({"mesh": true})"},
  };
  for (const Case& c : cases) {
    const auto got = workspace_ui::dialog_command(c.kind, *parsed(c.state).if_object());
    ASSERT_TRUE(got) << c.kind;
    EXPECT_EQ(got->first, c.id);
    EXPECT_EQ(got->second, parsed(c.params)) << c.kind;
  }
  EXPECT_FALSE(workspace_ui::dialog_command("other", {}));
  // Set by hand to reach the answer for a kind that has no command, which is a different error
  // from having no dialog open.
  app->ui.shell.dialog = std::pair{std::string("other"), json::Object{}};
  EXPECT_EQ(workspace_ui::confirm(*app, ctx).error(), "unknown dialog `other`");
}

TEST_F(Workspaces, CustomPixelAspectRatiosAreStoredSelectedAndDeleted) {
  // The ratio's text is the short decimal: no trailing ".0" for 2, and "0.1" although 0.1f is not
  // exactly a tenth. This text becomes part of the stored choice, as in "custom:2:Anamorphic".
  EXPECT_EQ(par_choice::ratio_text(2.0f), "2");
  EXPECT_EQ(par_choice::ratio_text(1.5f), "1.5");
  EXPECT_EQ(par_choice::ratio_text(0.1f), "0.1");
  CommandResult r = invoke("view.pixelAspectRatio.custom", R"({"name": " Anamorphic ", "ratio": 2})");
  ASSERT_TRUE(r) << r.error();
  // Compared as text because the number's form matters here: the reply writes the ratio as 2.0,
  // although 2 was passed and the choice below says "2".
  EXPECT_EQ(json::write_compact(*r), R"({"name":"Anamorphic","pixelAspectRatio":2.0})");
  EXPECT_EQ(app->ui.menu_facts.pixel_aspect, "custom:2:Anamorphic");
  ASSERT_EQ(app->ui.shell.custom_pars.size(), 1u);
  EXPECT_EQ(app->ui.shell.custom_pars[0], (CustomPar{"Anamorphic", 2.0f}));
  EXPECT_EQ(menus::checked(*app, "view.pixelAspectRatio.custom"), true);

  struct Case {
    std::string_view params, error;
  };
  // The first three lie outside the range from 0.1 to 10, one just above, one just below and one
  // beyond what a float can hold. A string is not taken as a number, and a name of blanks counts
  // as no name at all.
  const Case refusals[] = {
      {R"({"name": "x", "ratio": 10.01})", "the ratio must be between 0.100 and 10.000"},
      {R"({"name": "x", "ratio": 0.09})", "the ratio must be between 0.100 and 10.000"},
      {R"({"name": "x", "ratio": 1e300})", "the ratio must be between 0.100 and 10.000"},
      {R"({"name": "x", "ratio": "2"})", "pass `ratio`"},
      {R"({"name": "  ", "ratio": 2})", "pass `name`"},
      {R"({"ratio": 2})", "pass `name`"},
      {R"({"delete": "nope"})", "no custom pixel aspect ratio \"nope\""},
      {R"({"select": "nope"})", "no custom pixel aspect ratio \"nope\""},
  };
  for (const Case& c : refusals) EXPECT_EQ(error("view.pixelAspectRatio.custom", c.params), c.error) << c.params;
  EXPECT_EQ(app->ui.shell.custom_pars.size(), 1u) << "refusals change nothing";
  EXPECT_EQ(app->ui.menu_facts.pixel_aspect, "custom:2:Anamorphic");

  // Floats near 10 are about 0.00000095 apart, so 10.0000001 rounds to exactly 10. It is accepted
  // and shown as 10, while 10.01 above stays out of range.
  r = invoke("view.pixelAspectRatio.custom", R"({"name": "wide", "ratio": 10.0000001})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(app->ui.menu_facts.pixel_aspect, "custom:10:wide");
  // A name may contain the colon that also separates the parts of the choice. In "custom:1.5:a:b"
  // the name is therefore everything after the second colon, not the text after the last one.
  ASSERT_TRUE(invoke("view.pixelAspectRatio.custom", R"({"name": "a:b", "ratio": 1.5})"));
  ASSERT_TRUE(invoke("view.pixelAspectRatio.custom", R"({"name": "b", "ratio": 3})"));
  ASSERT_TRUE(invoke("view.pixelAspectRatio.custom", R"({"select": "a:b"})"));
  EXPECT_EQ(app->ui.menu_facts.pixel_aspect, "custom:1.5:a:b");
  // Deleting "b" leaves the choice "custom:1.5:a:b" alone, though it ends with ":b".
  EXPECT_EQ(*invoke("view.pixelAspectRatio.custom", R"({"delete": "b"})"), parsed(R"({"deleted": "b"})"));
  EXPECT_EQ(app->ui.menu_facts.pixel_aspect, "custom:1.5:a:b");
  // Both "delete" and "name": the deletion wins.
  ASSERT_TRUE(invoke("view.pixelAspectRatio.custom", R"({"delete": "a:b", "name": "c", "ratio": 2})"));
  // Deleting the ratio in use cannot leave the choice naming a missing entry, so it falls back to
  // square pixels.
  EXPECT_EQ(app->ui.menu_facts.pixel_aspect, "square") << "the current entry went";
  // Shows that the `name` and `ratio` sent along with "delete" were ignored, not stored after the
  // deletion.
  for (const CustomPar& c : app->ui.shell.custom_pars) EXPECT_NE(c.name, "c");
  ASSERT_EQ(*invoke("view.pixelAspectRatio.custom"), parsed(R"({"dialog": "customPar"})"));
  EXPECT_EQ(app->ui.shell.dialog->second, *parsed(R"({"name": "", "ratio": 1})").if_object());
}

TEST_F(Workspaces, ShowExtrasOptionsTakesTheThirteenKeysWithBools) {
  // The refusals list the accepted keys in alphabetical order joined by bars, so a key added to or
  // removed from the command changes this text and the count of 13 below.
  const std::string keys =
      "artboard_guides|brush_preview|canvas_guides|count|edit_pins|layer_edges|mesh|notes|pixel_grid|selection_edges|"
      "slices|smart_guides|target_path";
  // Turned on first, so that finding it off afterwards proves the command wrote it.
  app->ui.menu_facts.view.mesh = true;
  CommandResult r = invoke("view.show.showExtrasOptions", R"({"mesh": false})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(app->ui.menu_facts.view.mesh);
  ASSERT_NE(r->if_object(), nullptr);
  // One key was sent, but the reply holds the state of all thirteen.
  EXPECT_EQ(r->if_object()->size(), 13u);
  // `if_bool` gives a pointer that is null for other types, so the type is tested before the value
  // is read.
  EXPECT_EQ(r->find("mesh")->if_bool() != nullptr && !*r->find("mesh")->if_bool(), true);
  EXPECT_EQ(error("view.show.showExtrasOptions", R"({"grid": true})"), "unknown Show item `grid` (" + keys + ")");
  // A known key with a value that is not a bool gets the same message as an unknown key; 0 is not
  // read as false.
  EXPECT_EQ(error("view.show.showExtrasOptions", R"({"mesh": 0})"), "unknown Show item `mesh` (" + keys + ")");
  // The first offending member stops the command: nothing changes.
  EXPECT_FALSE(invoke("view.show.showExtrasOptions", R"({"mesh": true, "zz": true})"));
  // "mesh" alone would have been valid and sorts before "zz", so its staying off shows that the
  // members are checked before any of them is applied.
  EXPECT_FALSE(app->ui.menu_facts.view.mesh);
  ASSERT_EQ(*invoke("view.show.showExtrasOptions"), parsed(R"({"dialog": "extrasOptions"})"));
  // The dialog starts from the current settings, not from fixed defaults.
  EXPECT_EQ(json::Value(app->ui.shell.dialog->second), json::Value(workspace_ui::show_object(*app)));
}

TEST_F(Workspaces, ModifierKeysShowTheWindowAndLatchTheKeys) {
  // Without `show` the command toggles the window, here from hidden to visible, and latches the
  // keys it is given. Keys it is not given keep their state, which is why shift is still true in
  // the replies below.
  CommandResult r = invoke("window.panel.modifierKeys", R"({"shift": true})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parsed(R"({"visible": true, "shift": true, "command": false, "alt": false})"));
  EXPECT_TRUE(app->canvas.tools.latched.shift);
  r = invoke("window.panel.modifierKeys", R"({"show": true, "alt": true})");
  EXPECT_EQ(*r, parsed(R"({"visible": true, "shift": true, "command": false, "alt": true})"));
  r = invoke("window.panel.modifierKeys", R"({"show": true})");
  EXPECT_EQ(r->find("visible")->if_bool() != nullptr && *r->find("visible")->if_bool(), true) << "stays visible";
  // With no `show` the window toggles from visible to hidden. "yes" is not a bool, so command
  // stays off, and shift and alt stay latched while the window is hidden.
  r = invoke("window.panel.modifierKeys", R"({"command": "yes"})");
  EXPECT_EQ(*r, parsed(R"({"visible": false, "shift": true, "command": false, "alt": true})"));
  EXPECT_EQ(menus::checked(*app, "window.panel.modifierKeys"), false);
}

TEST_F(Workspaces, ThirtyTwoBitPreviewOptionsOpenTheirDialogOnlyWithADocument) {
  // Without a document the engine's command answers.
  const auto none = workspace_ui::menu(*app, ctx, "view.thirtyTwoBitPreviewOptions", json::Value(json::Object{}));
  // An empty optional means "not handled here", which differs from an error result: the router can
  // go on to another handler.
  EXPECT_FALSE(none.has_value()) << "no answer here without a document";
  ASSERT_TRUE(app->session->execute("file.new", parsed(R"({"width": 8, "height": 6, "depth": 32})")));
  // The document was made through the session directly, so the interface's views are brought up to
  // date before the next menu command looks for a document.
  app->sync_views();
  ASSERT_EQ(*invoke("view.thirtyTwoBitPreviewOptions"), parsed(R"({"dialog": "preview32"})"));
  EXPECT_EQ(json::Value(app->ui.shell.dialog->second),
            parsed(R"({"method": "exposureGamma", "exposure": 0.0, "gamma": 1.0})"));
}

// Window › Workspace lists the saved workspaces by name after the built-in ones; the
// current one is checked, and choosing a row applies its workspace as selecting it by name
// does.
TEST_F(Workspaces, SavedWorkspacesAreListedInTheWorkspaceMenuAndChosenFromIt) {
  // Collects the rows directly under Window › Workspace in menu order. The whole path has to
  // match, so rows of deeper or other menus are left out.
  auto workspace_rows = [&] {
    std::vector<std::pair<std::string, std::string>> out;  // (label, id); separators "---"
    for (const menus::MenuItem& item : menus::menu_items(*app))
      if (item.path == std::vector<std::string>{"Window", "Workspace"}) out.emplace_back(item.label, item.id);
    return out;
  };
  const auto before = workspace_rows();
  // Rows up to index 6 are read below, so at least seven must exist: the built-in workspaces from
  // index 0 and a separator at 6.
  ASSERT_GE(before.size(), 7u);
  for (std::size_t i = 0; i < workspace_ui::kBuiltIn.size(); ++i) {
    EXPECT_EQ(before[i].first, workspace_ui::kBuiltIn[i].name);
    EXPECT_EQ(before[i].second, workspace_ui::kBuiltIn[i].id);
    EXPECT_EQ(menus::workspace_name(workspace_ui::kBuiltIn[i].id), workspace_ui::kBuiltIn[i].name);
  }
  EXPECT_EQ(before[6].first, "---") << "nothing saved: the built-ins are followed by the reset group";

  // Set before "Studio" is saved, so that the saved arrangement differs from Painting's and
  // choosing the row has a visible effect.
  app->ui.panels.history = true;
  ASSERT_TRUE(invoke("window.workspace.newWorkspace", R"({"name": "Studio"})"));
  ASSERT_TRUE(invoke("window.workspace.newWorkspace", R"({"name": "A.b c"})"));
  ASSERT_TRUE(invoke("window.workspace.select", R"({"name": "Painting"})"));
  EXPECT_FALSE(app->ui.panels.history) << "Painting shows no History";
  const auto rows = workspace_rows();
  // Three more rows: the two saved workspaces and one further separator. Row 6 remains a
  // separator, and the saved names take rows 7 and 8.
  ASSERT_EQ(rows.size(), before.size() + 3);
  EXPECT_EQ(rows[6].first, "---");
  // "A.b c" was saved second but is listed first, so the rows are ordered by name. Its id is the
  // prefix with the name appended as it stands, so a dot or a blank after "saved." belongs to the
  // name.
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"A.b c", "window.workspace.saved.A.b c"}));
  EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"Studio", "window.workspace.saved.Studio"}));
  EXPECT_EQ(menus::checked(*app, "window.workspace.saved.Studio"), false);
  EXPECT_EQ(menus::checked(*app, "window.workspace.painting"), true);
  EXPECT_TRUE(menus::is_enabled(*app, "window.workspace.saved.Studio"));

  // The row needs no parameters because its id carries the name.
  const CommandResult r = invoke("window.workspace.saved.Studio");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, parsed(R"({"workspace": "Studio"})"));
  EXPECT_EQ(app->ui.menu_facts.workspace, "Studio");
  EXPECT_TRUE(app->ui.panels.history) << "the saved arrangement";
  EXPECT_EQ(menus::checked(*app, "window.workspace.saved.Studio"), true);
  EXPECT_EQ(menus::checked(*app, "window.workspace.painting"), false);
  // A row of a name no longer saved is refused with the select command's text.
  EXPECT_EQ(error("window.workspace.saved.Gone", "{}"), "no workspace \"Gone\"");
  EXPECT_FALSE(menus::is_enabled(*app, "window.workspace.saved.Gone"));
}

// `handles` has to agree with `kOwnIds`: the 32-bit preview command and the built-in workspace
// rows are not in it, even though the preview's dialog is confirmed by the same code as the
// others.
TEST(WorkspaceIds, TheSevenOwnIdsAndNoOthers) {
  for (std::string_view id : workspace_ui::kOwnIds) EXPECT_TRUE(workspace_ui::handles(id)) << id;
  EXPECT_FALSE(workspace_ui::handles("view.thirtyTwoBitPreviewOptions"));
  EXPECT_FALSE(workspace_ui::handles("window.workspace.essentials"));
  for (std::string_view id : workspace_ui::kOwnIds)
    EXPECT_NE(ui_commands::find_row(id), nullptr) << id << " has a command row";
}

// Workspace and pixel aspect ratio names are at most 255 characters (Unicode scalar
// values, counted after trimming): one more is refused and changes nothing.
TEST_F(Workspaces, OverLongNamesAreRefused) {
  // Repeats `unit` `n` times, so the length in characters is `n` however many bytes one unit
  // takes.
  const auto named = [](std::size_t n, std::string_view unit) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  // Writes the object with the JSON writer, which escapes the name, then inserts `more` just after
  // the opening brace. `more` must therefore be empty or end with a comma: `"ratio": 2, ` gives
  // {"ratio": 2, "name":"..."}.
  const auto params = [](std::string_view name, std::string_view more = "") {
    return json::write_compact(json::Value(json::Object{{"name", json::Value(std::string(name))}})).insert(1, more);
  };
  // The units take 1, 2, 3 and 4 bytes in UTF-8. 255 of the last make 1020 bytes and still fit, so
  // the limit cannot be one on bytes.
  for (std::string_view unit : {"a", "\u00e9", "\u6c34", "\U0001F600"}) {
    // Exactly 255 characters, with blanks around them, fit.
    const std::string longest = named(255, unit);
    // With two blanks at each end the text is 259 characters long; it fits only because the blanks
    // are trimmed before counting.
    CommandResult r = invoke("window.workspace.newWorkspace", params("  " + longest + "  "));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(app->session->prefs->workspaces.contains(longest));
    r = invoke("view.pixelAspectRatio.custom", params(longest, "\"ratio\": 2, "));
    ASSERT_TRUE(r) << r.error();

    // Copied after the accepted names of this round, since entries from earlier units stay in the
    // same application.
    const auto saved = app->session->prefs->workspaces;
    const auto pars = app->ui.shell.custom_pars;
    // 256 is the first length refused; a million checks that a far longer name gets the same plain
    // answer.
    for (const std::size_t n : {std::size_t{256}, std::size_t{1000000}}) {
      const std::string over = named(n, unit);
      EXPECT_EQ(error("window.workspace.newWorkspace", params(over)), "`name` is longer than 255 characters");
      EXPECT_EQ(error("view.pixelAspectRatio.custom", params(over, "\"ratio\": 2, ")),
                "`name` is longer than 255 characters");
    }
    EXPECT_EQ(app->session->prefs->workspaces, saved) << "refusals change nothing";
    EXPECT_EQ(app->ui.shell.custom_pars, pars);
  }
}

// Each shell dialog takes Return as its first button and Escape as Cancel, like the form
// dialogs; a confirmation that succeeds after a failed one takes the error off the status line.
TEST_F(Workspaces, ShellDialogsTakeReturnAndEscape) {
  const auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    // The time follows the context's pass counter, so it moves on by a sixtieth of a second per
    // frame over all calls.
    raw.time = 1.0 + double(ctx.pass_number()) / 60.0;
    raw.events = std::move(events);
    (void)ctx.run(std::move(raw), [&](ui::Ui& root) { workspace_ui::windows(*app, root); });
  };
  // The empty frame draws the dialog before the key arrives. Press and release then come in
  // separate frames, as they would from a keyboard.
  const auto press = [&](ui::Key key) {
    frame({});
    frame({ui::event::KeyEv{key, true, false, {}}});
    frame({ui::event::KeyEv{key, false, false, {}}});
  };
  // The 32-bit preview dialog in the table below opens only when there is a document.
  ASSERT_TRUE(app->session->execute("file.new", parsed(R"({"width": 8, "height": 6, "depth": 32})")));
  app->sync_views();
  struct Case {
    std::string_view id;
    std::string_view kind;
  };
  const Case cases[] = {
      {"window.workspace.newWorkspace", "newWorkspace"},       {"window.workspace.deleteWorkspace", "deleteWorkspace"},
      {"view.pixelAspectRatio.custom", "customPar"},           {"view.show.showExtrasOptions", "extrasOptions"},
      {"view.thirtyTwoBitPreviewOptions", "preview32"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(invoke(c.id)) << c.id;
    ASSERT_TRUE(app->ui.shell.dialog) << c.id;
    ASSERT_EQ(app->ui.shell.dialog->first, c.kind);
    press(ui::Key::Escape);
    EXPECT_FALSE(app->ui.shell.dialog) << c.kind << ": Escape cancels";
  }

  // Return with a built-in name fails: the dialog stays and the error is shown.
  ASSERT_TRUE(invoke("window.workspace.newWorkspace"));
  app->ui.shell.dialog->second["name"] = json::Value("Essentials");
  press(ui::Key::Enter);
  ASSERT_TRUE(app->ui.shell.dialog) << "a refused Return keeps the dialog";
  EXPECT_EQ(app->ui.status, "\"Essentials\" is a built-in workspace");
  // The error left on the status line here is the starting point for the next step, which checks
  // that a successful Return removes it.
  EXPECT_TRUE(app->ui.status_is_error);
  // Return with a good name saves, closes and clears the error.
  app->ui.shell.dialog->second["name"] = json::Value("Night");
  press(ui::Key::Enter);
  EXPECT_FALSE(app->ui.shell.dialog) << app->ui.status;
  EXPECT_TRUE(app->session->prefs->workspaces.contains("Night"));
  EXPECT_FALSE(app->ui.status_is_error);
  EXPECT_EQ(app->ui.status, "");

  // Return on Save Pixel Aspect Ratio stores the ratio.
  ASSERT_TRUE(invoke("view.pixelAspectRatio.custom"));
  app->ui.shell.dialog->second["name"] = json::Value("Wide");
  app->ui.shell.dialog->second["ratio"] = json::Value(2.0);
  press(ui::Key::Enter);
  EXPECT_FALSE(app->ui.shell.dialog) << app->ui.status;
  ASSERT_EQ(app->ui.shell.custom_pars.size(), 1u);
  EXPECT_EQ(app->ui.shell.custom_pars[0].name, "Wide");
}

// A shell dialog and the Modifier Keys window lie in front of a floating docking panel (an
// area of the foreground, as the docking surface draws one) that covers the middle of the
// window, where the dialog opens: neither hides under the panel, opened before or after it.
TEST_F(Workspaces, ShellWindowsLieInFrontOfAFloatingPanel) {
  ASSERT_TRUE(invoke("window.workspace.newWorkspace"));
  ASSERT_TRUE(invoke("window.panel.modifierKeys", R"({"show": true})"));
  // Runs `n` frames that draw the shell windows and a panel covering the whole 800 x 600 screen.
  // `panel_first` sets which is submitted first, so the stacking cannot depend on the drawing
  // order.
  const auto frames = [&](bool panel_first, int n) {
    for (int i = 0; i < n; ++i) {
      ui::RawInput raw;
      raw.screen_size = {800.0f, 600.0f};
      raw.time = 1.0 + double(ctx.pass_number()) / 60.0;
      (void)ctx.run(std::move(raw), [&](ui::Ui& root) {
        const auto panel = [&] {
          ui::AreaOptions o;
          o.order = ui::Order::Foreground;
          o.fixed_pos = ui::Vec2{0.0f, 0.0f};
          (void)root.area(ui::Id::from_salt("floating panel"), o, [](ui::Ui&) { ImGui::Dummy(ImVec2(800.0f, 600.0f)); });
        };
        if (panel_first) panel();
        workspace_ui::windows(*app, root);
        if (!panel_first) panel();
      });
    }
  };
  // Both rounds use the same context, so the second begins with the stacking the first one left.
  for (const bool panel_first : {true, false}) {
    frames(panel_first, 4);
    // The toolkit's windows in display order, back to front.
    const ImVector<ImGuiWindow*>& order = ctx.imgui()->Windows;
    // "##area" and eight hexadecimal digits make 14 characters, which fit with the terminating
    // null. The text has to match the window name that the area gets from its id.
    char panel_name[24];
    std::snprintf(panel_name, sizeof panel_name, "##area%08x", static_cast<unsigned>(ui::Id::from_salt("floating panel").value));
    // -1 stands for "not found", so the assertions after the loop can tell a window that was not
    // drawn from one that lies at the back.
    int panel = -1, dialog = -1, keys = -1;
    for (int i = 0; i < order.Size; ++i) {
      const std::string_view name = order[i]->Name;
      // Dear ImGui keeps windows in this list after they stop being drawn, so inactive ones are
      // passed over.
      if (!order[i]->Active) continue;
      if (name == panel_name) panel = i;
      // Only the end of the name is compared: Dear ImGui takes a window's identity from the part
      // starting at "###", and the title before it can be anything.
      if (name.ends_with("###shell-dialog")) dialog = i;
      if (name.ends_with("###modifier-keys")) keys = i;
    }
    ASSERT_GE(panel, 0) << "the floating panel is not drawn";
    ASSERT_GE(dialog, 0) << "the New Workspace dialog is not drawn";
    ASSERT_GE(keys, 0) << "the Modifier Keys window is not drawn";
    // A higher index is nearer the front, so the dialog, and likewise the Modifier Keys window,
    // has to come after the panel.
    EXPECT_GT(dialog, panel) << (panel_first ? "panel drawn first" : "panel drawn last");
    EXPECT_GT(keys, panel) << (panel_first ? "panel drawn first" : "panel drawn last");
  }
}

}  // namespace
}  // namespace brevanto::interface

// The New Guide Layout dialog: the record it opens with, the parameter object it sends,
// the calculation's cache and refusals, validation, OK (the preference, the remembered
// defaults, one undo step), the canvas preview query, the preset and section rules, and
// the dialog drawn by the host in headless frames (presets picked, OK and Enter).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace guide_layout_dialog_test {

namespace gl = guide_layout_ui;

// The result of json::parse is dereferenced unchecked, so the text must be valid JSON; the tests
// pass literals only.
json::Value parse(std::string_view text) { return *json::parse(text); }
// The text must hold an object at its top level. Returning by value copies that object out before
// the temporary from parse() is destroyed.
json::Object obj(std::string_view text) { return *parse(text).if_object(); }

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  Rig() {
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = false;
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on
  // without the document.
  void new_document(std::uint32_t w = 1000, std::uint32_t h = 500, const char* name = "a") {
    ASSERT_TRUE(app->run("file.new", json::Object{{"width", w}, {"height", h}, {"name", name}}));
  }
  // Needs an open dialog. This is the live record: writes through it change what the host and the
  // preview read, so tests that want a scratch record copy it into a json::Object first.
  json::Object& top() { return app->ui.dialogs.back().fields; }
  // Documents are indexed in the order the test created them.
  const Document& doc(std::size_t i = 0) { return *app->session->docs[i].doc; }
};

TEST(GuideLayoutDialog, TheFirstOpeningAndItsParameterObject) {
  Rig rig;
  rig.new_document();
  const std::uint64_t id = gl::open(*rig.app);
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(rig.app->ui.dialogs.back().id, id);
  const json::Object& r = rig.top();
  EXPECT_EQ(r.at("__label"), json::Value("New Guide Layout\u2026"));
  EXPECT_EQ(r.at("__preset"), json::Value("custom"));
  EXPECT_EQ(r.at("target"), json::Value("document"));
  EXPECT_EQ(r.at("color"), json::Value("#4affff"));
  EXPECT_EQ(r.at("__preview"), json::Value(true));
  EXPECT_EQ(r.at("__document"), json::Value(rig.doc().id.value));
  EXPECT_EQ(r.at("margin"), parse("[0,0,0,0]"));
  // Comparing the whole object also checks that the colour and the keys starting with "__" are not
  // sent to the command.
  EXPECT_EQ(json::Value(gl::params(r)),
            parse(R"({"centerColumns": false, "clearExisting": false, "columns": 8, "gutter": 20, "height": null,
                      "margin": [0, 0, 0, 0], "rowGutter": 0, "rows": 0, "target": "document", "width": null})"));
  // Eight columns with 20 px gutters over 1000 px: the guide set the command would leave.
  const auto g = gl::calculate(*rig.app, r);
  ASSERT_TRUE(g) << g.error();
  // Seven gutters take 7 * 20 = 140 px, which leaves 860 / 8 = 107.5 px a column. The gutters keep
  // neighbouring edges apart, so eight columns give 2 * 8 = 16 guides.
  EXPECT_EQ(g->vertical.size(), 16u);
  EXPECT_TRUE(g->horizontal.empty());
}

TEST(GuideLayoutDialog, RememberedDefaultsAreNormalisedWhenOpened) {
  Rig rig;
  rig.new_document();
  // The remembered record is deliberately uneven: one number for the margin, a target that can't
  // apply here, Preview off, a leftover guide set and no width at all.
  rig.app->ui.guide_layout_defaults = parse(R"({"columns": 3, "margin": 12, "target": "selectedArtboards",
                                                "__preview": false, "__previewGuides": {"horizontal": [], "vertical": [1]}})");
  (void)gl::open(*rig.app);
  const json::Object& r = rig.top();
  // A single remembered number is spread over all four sides.
  EXPECT_EQ(r.at("margin"), parse("[12,12,12,12]"));
  EXPECT_EQ(r.at("target"), json::Value("document")) << "no selected layer lies in an artboard";
  EXPECT_EQ(r.at("__preview"), json::Value(true));
  // A guide set belongs to the opening that calculated it, so a remembered one is dropped.
  EXPECT_FALSE(r.contains("__previewGuides"));
  // A field missing from the remembered record is filled in, here with null.
  EXPECT_EQ(r.at("width"), json::Value(nullptr));
}

TEST(GuideLayoutDialog, TypedSizesAndSectionSwitchesInTheParameters) {
  struct Case {
    // Blank text is sent as null, text that evaluates is sent as a number (2*50 gives 100, and
    // both a grouping space and the U+2212 minus are read), and other text is sent as typed, which
    // leaves the refusal to validation.
    json::Value typed;
    json::Value sent;
  };
  // 1025 digits make a number far beyond the range of a double (about 1.8e308); the text is
  // expected back unchanged.
  const std::string long_text(1025, '1');
  const std::vector<Case> cases{
      {json::Value("  "), json::Value(nullptr)},
      {json::Value(""), json::Value(nullptr)},
      {json::Value("2*50"), json::Value(100.0)},
      {json::Value("1 000"), json::Value(1000.0)},
      {json::Value("\u221212"), json::Value(-12.0)},
      {json::Value("abc"), json::Value("abc")},
      {json::Value(long_text), json::Value(long_text)},
      {json::Value(40), json::Value(40)},
  };
  for (const Case& c : cases) {
    // There is no "__columnsEnabled" here. With columns at 4 the section counts as on; were it
    // off, width would be sent as null, as in the second half of this test.
    json::Object r = obj(R"({"columns": 4, "gutter": 10})");
    r.insert_or_assign("width", c.typed);
    EXPECT_EQ(gl::params(r).at("width"), c.sent) << json::write_compact(c.typed);
  }
  // A section switched off sends no columns whatever its fields hold; Margin off sends 0.
  json::Object r = obj(R"({"columns": 4, "width": "30", "gutter": 10, "__columnsEnabled": false,
                           "rows": 2, "height": 5, "rowGutter": 3, "margin": [1, 2, 3, 4], "__marginEnabled": false})");
  const json::Object p = gl::params(r);
  EXPECT_EQ(p.at("columns"), json::Value(0));
  EXPECT_EQ(p.at("width"), json::Value(nullptr));
  EXPECT_EQ(p.at("gutter"), json::Value(0));
  // A margin switched off is sent as the plain number 0, not as four zeros, and the record's own
  // [1, 2, 3, 4] is ignored.
  EXPECT_EQ(p.at("margin"), json::Value(0));
  EXPECT_EQ(p.at("rows"), json::Value(2)) << "the Rows switch is absent: on while rows > 0";
  EXPECT_EQ(p.at("height"), json::Value(5));
  // A record without "rowGutter" sends none until the field changes.
  EXPECT_FALSE(gl::params(obj(R"({"rows": 2})")).contains("rowGutter"));
}

TEST(GuideLayoutDialog, ValidationTextsInTheirOrder) {
  Rig rig;
  // Written by hand because no document exists yet. The colour is valid, so the only thing left to
  // report is the missing document.
  json::Object no_doc = obj(R"({"__guideLayout": true, "__document": null, "color": "#4affff"})");
  EXPECT_EQ(gl::validate(*rig.app, no_doc).error(), "no document");
  rig.new_document();
  (void)gl::open(*rig.app);
  json::Object r = rig.top();
  EXPECT_TRUE(gl::validate(*rig.app, r));
  // One case each for a missing "#", too few digits, digits that are not hexadecimal, empty text
  // and a trailing space. What passes is "#" with six hexadecimal digits, in either letter case.
  for (const char* bad : {"4affff", "#4aff", "#4affzz", "", "#4affff "}) {
    r.insert_or_assign("color", bad);
    EXPECT_EQ(gl::validate(*rig.app, r).error(), "invalid guide color") << bad;
  }
  r.insert_or_assign("color", "#4AFFFF");
  EXPECT_TRUE(gl::validate(*rig.app, r));
  // The colour is checked before the layout.
  r.insert_or_assign("width", "abc");
  // Only the parameter's name is looked for, so the rest of the message may be reworded.
  EXPECT_NE(gl::validate(*rig.app, r).error().find("width"), std::string::npos) << gl::validate(*rig.app, r).error();
  r.insert_or_assign("color", "nope");
  EXPECT_EQ(gl::validate(*rig.app, r).error(), "invalid guide color");
}

TEST(GuideLayoutDialog, OkAddsTheGuidesInOneStepStoresTheColourAndRemembersTheRecord) {
  Rig rig;
  rig.new_document();
  (void)gl::open(*rig.app);
  json::Object r = rig.top();
  // The preset is applied to a copy; the open dialog's record stays as it was, and confirm() works
  // on the record it is handed.
  gl::apply_preset(r, "five");
  r.insert_or_assign("color", "#4AFFFF");
  const std::uint64_t before = rig.app->session->prefs_revision;
  const CommandResult done = gl::confirm(*rig.app, r);
  ASSERT_TRUE(done) << done.error();
  // Five columns and three rows without gutters: their shared edges are one guide each.
  EXPECT_EQ(rig.doc().guides.vertical, (std::vector<double>{0, 200, 400, 600, 800, 1000}));
  // Three rows have 2 * 3 = 6 edges, and the two inner boundaries are shared, which leaves 4. The
  // columns go the same way: 10 edges with 4 shared leave 6.
  EXPECT_EQ(rig.doc().guides.horizontal.size(), 4u);
  // The colour was given in capitals and is stored in lower case.
  EXPECT_EQ(rig.app->session->prefs->guides_grid_and_slices.guide_color, "#4affff");
  EXPECT_GT(rig.app->session->prefs_revision, before);
  ASSERT_TRUE(rig.app->run("edit.undo", json::Value()));
  EXPECT_TRUE(rig.doc().guides.vertical.empty()) << "one undo step";
  // The next opening shows the confirmed values, preset and switches, with Preview on.
  (void)gl::open(*rig.app);
  const json::Object& again = rig.top();
  EXPECT_EQ(again.at("__preset"), json::Value("five"));
  EXPECT_EQ(again.at("columns"), json::Value(5));
  EXPECT_EQ(again.at("rows"), json::Value(3));
  EXPECT_EQ(again.at("__rowsEnabled"), json::Value(true));
  EXPECT_EQ(again.at("__preview"), json::Value(true));
  // These keys hold a calculated set and what it came from, not choices of the user, so they must
  // not travel with the remembered defaults.
  for (const char* gone : {"__previewParams", "__previewSource", "__previewGuides"}) EXPECT_FALSE(again.contains(gone));
}

TEST(GuideLayoutDialog, ARefusedOkChangesNoPreferenceAndRemembersNothing) {
  Rig rig;
  rig.new_document();
  (void)gl::open(*rig.app);
  json::Object r = rig.top();
  // This colour is valid, so a confirm that stored it before the layout was accepted would fail
  // the preference check below.
  r.insert_or_assign("color", "#ff00ff");
  // The margin of 600 is more than the 500 px height, though less than the 1000 px width.
  r.insert_or_assign("margin", parse("[600, 0, 0, 0]"));  // margins leave no room
  // A copy taken before the attempt, so that the comparison below can notice a change.
  const json::Value defaults = rig.app->ui.guide_layout_defaults;
  EXPECT_FALSE(gl::confirm(*rig.app, r));
  EXPECT_EQ(rig.app->session->prefs->guides_grid_and_slices.guide_color, "#4affff");
  EXPECT_EQ(rig.app->ui.guide_layout_defaults, defaults);
  EXPECT_TRUE(rig.doc().guides.vertical.empty());
  // Through the host: the dialog stays with the text.
  const std::uint64_t id = rig.app->ui.dialogs.back().id;
  // The host is given only an id and confirms the dialog's own record, so the refused values have
  // to be put there first.
  rig.top() = r;
  EXPECT_FALSE(dialogs::confirm(*rig.app, id));
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_TRUE(rig.top().contains("__error"));
}

TEST(GuideLayoutDialog, ThePreviewBelongsToTheDialogsDocumentAndFollowsThePreviewSwitch) {
  Rig rig;
  rig.new_document(1000, 500, "first");
  (void)gl::open(*rig.app);
  json::Object& r = rig.top();
  // What the body leaves after a frame: the last good set with what it came from.
  const auto g = gl::calculate(*rig.app, r);
  ASSERT_TRUE(g);
  // The test has not put a guide set in the record yet, so the preview has to obtain one itself.
  auto preview = gl::preview(*rig.app, rig.doc(0));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->first.vertical, g->vertical);
  // "#4affff" read as bytes: 0x4a is 4 * 16 + 10 = 74, and 0xff is 255.
  EXPECT_EQ(preview->second, ui::Color32::opaque(74, 255, 255));
  json::Array v;
  for (double x : g->vertical) v.push_back(json::Value(x));
  r.insert_or_assign("__previewGuides", json::Object{{"horizontal", json::Array{}}, {"vertical", v}});
  r.insert_or_assign("__previewParams", gl::params(r));
  // The three keys belong together: a stored set answers for a record only along with the
  // parameters and the source it was calculated from.
  r.insert_or_assign("__previewSource", gl::source(*rig.app));
  // A cached set is answered without the engine: a stale cache entry proves it is read.
  r.insert_or_assign("__previewGuides", json::Object{{"horizontal", json::Array{7.0}}, {"vertical", json::Array{}}});
  // The engine would give 16 vertical guides and no horizontal one, so a single horizontal guide
  // at 7 can only come from the record.
  EXPECT_EQ(gl::calculate(*rig.app, r)->horizontal, (std::vector<double>{7.0}));
  r.insert_or_assign("__previewGuides", json::Object{{"horizontal", json::Array{}}, {"vertical", v}});
  // A second document made active: the dialog's own document keeps its last set.
  rig.new_document(300, 300, "second");
  const json::Object& rec = rig.app->ui.dialogs.back().fields;
  // Validation refuses while another document is active, yet the preview below goes on answering
  // from the set kept in the record.
  EXPECT_EQ(gl::validate(*rig.app, rec).error(), "the guide layout belongs to another document");
  preview = gl::preview(*rig.app, rig.doc(0));
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->first.vertical, g->vertical);
  // The document named in the record decides, not the active one, so the second document shows no
  // guides of this dialog.
  EXPECT_FALSE(gl::preview(*rig.app, rig.doc(1)));
  // Preview off: nothing, although the record still holds the set.
  rig.app->ui.dialogs.back().fields.insert_or_assign("__preview", false);
  EXPECT_FALSE(gl::preview(*rig.app, rig.doc(0)));
  // A bad colour previews in cyan.
  rig.app->ui.dialogs.back().fields.insert_or_assign("__preview", true);
  rig.app->ui.dialogs.back().fields.insert_or_assign("color", "red");
  EXPECT_EQ(gl::preview(*rig.app, rig.doc(0))->second, ui::Color32::opaque(74, 255, 255));
}

TEST(GuideLayoutDialog, PresetAndSectionRules) {
  json::Object r = obj(R"({"__preset": "custom", "columns": 3, "target": "document"})");
  json::Object before = r;
  gl::apply_preset(r, "eight");
  // Picking a preset changes layout fields too (columns go from 3 to 8). Since "__preset" itself
  // differs between the two records, the rule must keep "eight" and not fall back to "custom".
  gl::preset_rule(before, r);
  EXPECT_EQ(json::Value(r), parse(R"({"__preset": "eight", "columns": 8, "rows": 0, "gutter": 20, "rowGutter": 0,
      "width": null, "height": null, "margin": [0, 0, 0, 0], "__columnsEnabled": true, "__rowsEnabled": false,
      "__marginEnabled": true, "centerColumns": false, "target": "document"})"));
  // One edit made on top of the preset "eight", and the preset expected after it. Edits to the
  // layout's numbers and switches turn it into "custom"; clearing guides, the target and the
  // colour are not part of a preset and leave it.
  struct Edit {
    const char* key;
    json::Value value;
    const char* preset;
  };
  for (const Edit& e : {Edit{"width", json::Value("12"), "custom"}, Edit{"margin", parse("[1,0,0,0]"), "custom"},
                        Edit{"__rowsEnabled", json::Value(true), "custom"}, Edit{"clearExisting", json::Value(true), "eight"},
                        Edit{"target", json::Value("selectedArtboards"), "eight"}, Edit{"color", json::Value("#ff00ff"), "eight"}}) {
    json::Object edited = r;
    // Taken just before the edit, so the two records differ in exactly one key.
    before = edited;
    edited.insert_or_assign(e.key, e.value);
    gl::preset_rule(before, edited);
    EXPECT_EQ(edited.at("__preset"), json::Value(e.preset)) << e.key;
  }
  // Rows switched on with a count of 0 shows 1.
  json::Object rows = obj(R"({"rows": 0, "__rowsEnabled": true})");
  gl::section_rule(rows, "__rowsEnabled", "rows");
  EXPECT_EQ(rows.at("rows"), json::Value(1));
}

TEST(GuideLayoutDialog, TheViewMenuRowOpensIt) {
  Rig rig;
  rig.new_document();
  ui::Context ctx;
  ASSERT_TRUE(menus::invoke(*rig.app, ctx, "view.newGuideLayout", json::Value()));
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  // An open dialog alone could be any dialog; this checks that the record is a guide layout's.
  EXPECT_TRUE(gl::owns(rig.top()));
}

// ---- Frames --------------------------------------------------------------------------------

struct Window {
  // Declared before the rig, so it is destroyed after the app, since members are destroyed in
  // reverse order.
  std::unique_ptr<ui::FrameRunner> runner;
  Rig rig;
  std::vector<ui::AccessNode> nodes;
  // Returns null when no GPU runner can be made, so a caller must check before using the window.
  static std::unique_ptr<Window> make() {
    ui::FrameRunnerOptions o;
    o.width = 900;
    o.height = 700;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<Window>();
    w->runner = std::move(*made);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    return w;
  }
  // Draws one frame with these events and replaces the accessibility nodes, so node() sees the
  // latest frame only.
  void frame(std::vector<ui::Event> events = {}) {
    nodes = runner->frame(std::move(events), [&](ui::Ui& ui) { dialogs::show(*rig.app, ui); }).accessibility;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Move, press and release each get a frame of their own, so the dialog is drawn between them and
  // can react to each step.
  void click(ui::Vec2 at) {
    frame({ui::event::PointerMoved{at}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
  }
  void key(ui::Key k) {
    frame({ui::event::KeyEv{k, true, false, {}}});
    frame({ui::event::KeyEv{k, false, false, {}}});
  }
  // Gives the first node whose label matches exactly, as a copy that stays valid when the next
  // frame replaces the list.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
};

TEST(GuideLayoutDialogFrames, TheBodyKeepsThePreviewAndOkRunsTheCommand) {
  auto w = Window::make();
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU";
  w->rig.new_document();
  ASSERT_TRUE(menus::invoke(*w->rig.app, w->runner->ctx(), "view.newGuideLayout", json::Value()));
  w->frames(4);
  ASSERT_EQ(w->rig.app->ui.dialogs.size(), 1u);
  const json::Object& r = w->rig.app->ui.dialogs.back().fields;
  ASSERT_TRUE(r.contains("__previewGuides")) << "the body keeps the preview keys";
  // The stored parameters match the record as it stands, which is what lets the stored set be used
  // again.
  EXPECT_EQ(r.at("__previewParams"), json::Value(gl::params(r)));
  for (const char* label : {"OK", "Cancel", "Preview", "Columns", "Rows", "Margin", "Center Columns", "Clear Existing Guides"})
    EXPECT_TRUE(w->node(label)) << label;
  // Rows switched on by its checkbox: its count becomes 1 in the same frame on.
  const auto rows = w->node("Rows");
  ASSERT_TRUE(rows);
  w->click(rows->rect.center());
  w->frames(2);
  EXPECT_EQ(w->rig.app->ui.dialogs.back().fields.at("rows"), json::Value(1));
  // A newly opened dialog is already "custom", and switching Rows on keeps it so.
  EXPECT_EQ(w->rig.app->ui.dialogs.back().fields.at("__preset"), json::Value("custom"));
  // OK: the guides are the document's, the dialog is gone.
  const auto ok = w->node("OK");
  ASSERT_TRUE(ok);
  w->click(ok->rect.center());
  w->frames(2);
  EXPECT_TRUE(w->rig.app->ui.dialogs.empty());
  EXPECT_EQ(w->rig.doc().guides.vertical.size(), 16u);
  // One row without margins has two edges, at the top and the bottom of the page. The columns were
  // not touched, hence the same 16 vertical guides as for the opening values.
  EXPECT_EQ(w->rig.doc().guides.horizontal.size(), 2u);
  // Enter confirms once more (the same layout merges into the same guides: one more step).
  ASSERT_TRUE(menus::invoke(*w->rig.app, w->runner->ctx(), "view.newGuideLayout", json::Value()));
  w->frames(4);
  w->key(ui::Key::Enter);
  w->frames(2);
  EXPECT_TRUE(w->rig.app->ui.dialogs.empty());
  // Cancel closes it with nothing remembered.
  ASSERT_TRUE(menus::invoke(*w->rig.app, w->runner->ctx(), "view.newGuideLayout", json::Value()));
  w->frames(4);
  // The confirmations above have already stored a record, so Cancel is checked against a copy
  // taken now and not against an empty value.
  const json::Value defaults = w->rig.app->ui.guide_layout_defaults;
  const auto cancel = w->node("Cancel");
  ASSERT_TRUE(cancel);
  w->click(cancel->rect.center());
  w->frames(2);
  EXPECT_TRUE(w->rig.app->ui.dialogs.empty());
  EXPECT_EQ(w->rig.app->ui.guide_layout_defaults, defaults);
}

}  // namespace guide_layout_dialog_test
}  // namespace brevanto::interface

// The Fill, Stroke and Pattern Fill dialogs and the Blending row: their fields, remembered
// settings (each invalid one dropped on its own), parameters, the blending row's validity
// table, the document a dialog was opened on, the rows that open them, the Solid Color
// picker of a fill layer, the Stroke dialog's Width, Color and Location rows driven in
// headless passes, and the Eyedropper's options row drawn in the options bar.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/siphash.hpp"
#include "doc/model/document.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/colors/dialog_blend.hpp"
#include "interface/tools/eyedropper/eyedropper_options.hpp"
#include "interface/dialogs/colors/fill_dialog.hpp"
#include "interface/dialogs/colors/fill_layers.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/program/host.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/seams.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/output.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/tests/driver.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace fill_dialogs_test {

// The result is dereferenced without a check, so callers must pass well-formed JSON text.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Holds a whole app plus a log of the commands it is sent. The hook set in the constructor
// captures this, so a Rig has to stay at the address where it was built; moving one would leave
// the hook writing to the old object.
struct Rig {
  std::unique_ptr<BrevantoApp> app;
  std::vector<std::pair<std::string, json::Value>> sent;
  Rig() {
    Seams seams;
    // The hook notes the id and a copy of the parameters, then returns nullopt, which means it
    // does not answer the command itself and the command goes on to run.
    seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), p);
      return std::nullopt;
    };
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    app->background_jobs = false;
  }
  // The log is cleared at the end so that a test sees just what was sent after the document was
  // made. ASSERT_TRUE here leaves this helper alone, not the calling test, so a failed "file.new"
  // is reported but the test still continues.
  void new_document(const char* name = "a") {
    ASSERT_TRUE(app->run("file.new", json::Object{{"width", 8}, {"height", 8}, {"name", name}}));
    sent.clear();
  }
  // The current pattern is reset along with the list, so that it does not go on naming a pattern
  // that is gone.
  void empty_patterns() {
    pattern_library(*app->session).patterns.clear();
    pattern_library(*app->session).current.reset();
  }
  // Writes the dialog's entry straight into the preferences, past any check the dialogs make,
  // which is what lets tests plant invalid values. A second call for the same id replaces the
  // whole entry and does not merge with it.
  void remember(std::string_view id, std::string_view json) {
    app->session->edit_prefs([&](prefs::Preferences& p) { p.dialogs.insert_or_assign(std::string(id), parse(json)); });
  }
  // Gives the ids in the order they were sent, repeats included, so comparing with a one-element
  // vector also proves that nothing else was sent.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.first);
    return out;
  }
};

// The library is emptied first because otherwise the fields would also hold a "pattern" key with
// the first pattern's id, and the exact comparison would fail.
TEST(FillDialog, DefaultsAndParametersWithNothingRemembered) {
  Rig rig;
  rig.empty_patterns();
  const json::Object f = fill_ui::fields(*rig.app);
  EXPECT_EQ(json::Value(f), parse(R"({"__command":"edit.fill","__fill":true,"__label":"Fill","color":"#000000",
      "colorAdaptation":true,"contents":"foreground","mode":"normal","opacity":100.0,"preserveTransparency":false})"));
  // With contents "foreground" the keys starting with two underscores, the color and
  // colorAdaptation all stay behind; the command gets just the contents and the blending row.
  EXPECT_EQ(json::Value(fill_ui::params(f)),
            parse(R"({"contents":"foreground","mode":"normal","opacity":100.0,"preserveTransparency":false})"));
  // The green channel is the one that tests rounding: 0.5 * 255 = 127.5, which goes up to 128, hex
  // 80.
  rig.app->session->tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  EXPECT_EQ(fill_ui::fields(*rig.app).at("color"), json::Value("#ff8000"));
}

// One map holds a value for each kind of contents at once, and the test changes "contents" step by
// step. This shows that the parameters are picked by contents and that values meant for another
// kind are left out, not sent along.
TEST(FillDialog, ParametersByContents) {
  json::Object f{{"contents", "color"}, {"color", "#12ab34"}, {"pattern", "p"}, {"colorAdaptation", false},
                 {"mode", "multiply"}, {"opacity", 50.0}, {"preserveTransparency", true}};
  EXPECT_EQ(json::Value(fill_ui::params(f)), parse(R"({"color":"#12ab34","contents":"color","mode":"multiply",
      "opacity":50.0,"preserveTransparency":true})"));
  // History needs no value of its own, so the color, the pattern and colorAdaptation are all
  // dropped though the map still holds them.
  f.insert_or_assign("contents", "history");
  EXPECT_EQ(json::Value(fill_ui::params(f)),
            parse(R"({"contents":"history","mode":"multiply","opacity":50.0,"preserveTransparency":true})"));
  f.insert_or_assign("contents", "contentAware");
  EXPECT_EQ(fill_ui::params(f).at("colorAdaptation"), json::Value(false));
  f.insert_or_assign("contents", "pattern");
  EXPECT_EQ(fill_ui::params(f).at("pattern"), json::Value("p"));
  // A map without a "pattern" key must yield parameters without one too, and not an empty or null
  // entry.
  json::Object none{{"contents", "pattern"}};
  EXPECT_FALSE(fill_ui::params(none).contains("pattern")) << "an empty library sends no pattern";
}

TEST(FillDialog, RememberedSettingsAreTestedOneByOne) {
  struct Case {
    const char* remembered;
    const char* key;
    json::Value expected;  // null: the default stays
  };
  // This rig serves just to read two pattern ids. They are used with other rigs below, which works
  // because each new session starts with the same library and ids; at(1) also needs that library
  // to hold two patterns or more.
  Rig probe;
  const std::string first = pattern_library(*probe.app->session).patterns.at(0).id;
  const std::string second = pattern_library(*probe.app->session).patterns.at(1).id;
  // Valid text is kept as written, so "#FF8000" keeps its capitals. Four digits, a missing # and a
  // digit that is not hex each bring back the default, as do "Color" in the wrong case and 0 where
  // a boolean is due. The last row pairs an unknown key with a valid one to show that the first
  // does not spoil the second.
  const Case cases[] = {
      {R"({"color":"#FF8000"})", "color", json::Value("#FF8000")},
      {R"({"color":"#ff80"})", "color", json::Value()},
      {R"({"color":"ff8000"})", "color", json::Value()},
      {R"({"color":"#gg8000"})", "color", json::Value()},
      {R"({"contents":"history"})", "contents", json::Value("history")},
      {R"({"contents":"Color"})", "contents", json::Value()},
      {R"({"opacity":150})", "opacity", json::Value()},
      {R"({"opacity":37.25})", "opacity", json::Value(37.25)},
      {R"({"mode":"passThrough"})", "mode", json::Value()},
      {R"({"mode":"reflect"})", "mode", json::Value("reflect")},
      {R"({"colorAdaptation":0})", "colorAdaptation", json::Value()},
      {R"({"pattern":"gone"})", "pattern", json::Value()},
      {R"({"unknown":1,"preserveTransparency":true})", "preserveTransparency", json::Value(true)},
  };
  for (const Case& c : cases) {
    // A new rig for each case keeps one remembered value from reaching the next case.
    Rig rig;
    // The defaults are read before anything is remembered, so a null expectation is compared with
    // what this same app gives on its own.
    const json::Object defaults = fill_ui::fields(*rig.app);
    rig.remember("edit.fill", c.remembered);
    const json::Object f = fill_ui::fields(*rig.app);
    const json::Value& want = c.expected.is_null() ? defaults.at(c.key) : c.expected;
    EXPECT_EQ(f.at(c.key), want) << c.remembered;
    EXPECT_FALSE(f.contains("unknown"));
  }
  Rig rig;
  // The second pattern is used because the first is also the default; remembering the first would
  // pass even if the setting were ignored.
  rig.remember("edit.fill", R"({"pattern":")" + second + R"("})");
  EXPECT_EQ(fill_ui::fields(*rig.app).at("pattern"), json::Value(second));
  Rig plain;
  EXPECT_EQ(fill_ui::fields(*plain.app).at("pattern"), json::Value(first));
}

// The test edits the open dialog's field map directly, as its controls would, and confirms it. The
// result of OK is thrown away since the checks concern what was sent and remembered, not what the
// fill did to the pixels.
TEST(FillDialog, OkRemembersFirstAndRunsOneFill) {
  Rig rig;
  rig.new_document();
  const std::uint64_t id = fill_ui::open(*rig.app);
  rig.app->ui.dialogs.back().fields.insert_or_assign("contents", "black");
  // Taken before OK so that a later, higher number proves the preferences were written.
  const std::uint64_t revision = rig.app->session->prefs_revision;
  (void)dialogs::confirm(*rig.app, id);
  EXPECT_EQ(rig.ids(), (std::vector<std::string>{"edit.fill"}));
  EXPECT_EQ(rig.sent[0].second, parse(R"({"contents":"black","mode":"normal","opacity":100.0,"preserveTransparency":false})"));
  EXPECT_GT(rig.app->session->prefs_revision, revision);
  const auto& kept = rig.app->session->prefs->dialogs.at("edit.fill");
  EXPECT_EQ(*kept.find("contents"), json::Value("black"));
  // The key that marks the map as a Fill dialog belongs to the open dialog and must not end up
  // among the remembered settings.
  EXPECT_EQ(kept.find("__fill"), nullptr);
}

// The dialogs act on the document they were opened on: after a switch to another document
// OK refuses and sends nothing (before, the plain form ran "edit.fill" on whichever
// document was active).
TEST(FillDialog, FillAndStrokeRefuseAnotherActiveDocument) {
  // The same steps run for both dialogs, each in its own rig: open on "a", then create "b", which
  // becomes the active document. Creating "b" also clears the log, so anything found in it
  // afterwards was sent by OK.
  for (const bool stroke : {false, true}) {
    Rig rig;
    rig.new_document("a");
    const std::uint64_t id = stroke ? stroke_ui::open(*rig.app) : fill_ui::open(*rig.app);
    rig.new_document("b");
    const CommandResult r = dialogs::confirm(*rig.app, id);
    // ASSERT is needed here because the next line reads the error, which exists only on a failed
    // result.
    ASSERT_FALSE(r) << stroke;
    EXPECT_EQ(r.error(), "the target document is no longer active");
    EXPECT_TRUE(rig.sent.empty()) << stroke;
    ASSERT_EQ(rig.app->ui.dialogs.size(), 1u) << "the refused dialog stays";
  }
}

TEST(StrokeDialog, DefaultsRememberedValuesAndParameters) {
  Rig rig;
  // Red instead of the usual foreground, so that the color field can be seen to come from the tool
  // and not from a fixed default.
  rig.app->session->tool.foreground = {1, 0, 0, 1};
  json::Object f = stroke_ui::fields(*rig.app);
  EXPECT_EQ(json::Value(f), parse(R"({"__command":"edit.stroke","__label":"Stroke…","__stroke":true,"color":"#ff0000",
      "location":"center","mode":"normal","opacity":100.0,"preserveTransparency":false,"width":1.0})"));
  EXPECT_EQ(json::Value(stroke_ui::params(f)), parse(R"({"color":"#ff0000","location":"center","mode":"normal",
      "opacity":100.0,"preserveTransparency":false,"width":1.0})"));
  // Three bad values sit beside two good ones in a single entry: 300 is above the largest width of
  // 250, "red" is not hex text and -1 is below zero. Each of these falls back alone, while
  // "outside" and "screen" are kept.
  rig.remember("edit.stroke", R"({"width":300,"color":"red","location":"outside","opacity":-1,"mode":"screen"})");
  f = stroke_ui::fields(*rig.app);
  EXPECT_EQ(f.at("width"), json::Value(1.0));
  // The fallback for a bad color is the current foreground, here still red.
  EXPECT_EQ(f.at("color"), json::Value("#ff0000"));
  EXPECT_EQ(f.at("location"), json::Value("outside"));
  EXPECT_EQ(f.at("opacity"), json::Value(100.0));
  EXPECT_EQ(f.at("mode"), json::Value("screen"));
  // The command id by itself does not make a map a Stroke dialog's, so a plain form for the same
  // command is not taken over.
  EXPECT_FALSE(stroke_ui::owns(json::Object{{"__command", "edit.stroke"}}));
}

// Stroke differs from Fill in that its settings are stored after the command succeeds. The test
// therefore makes one stroke fail and one succeed with the same width of 5.
TEST(StrokeDialog, OnlyASuccessfulStrokeIsRemembered) {
  Rig rig;
  rig.new_document();
  // A mode the command refuses: the stroke fails and nothing is remembered.
  std::uint64_t id = stroke_ui::open(*rig.app);
  rig.app->ui.dialogs.back().fields.insert_or_assign("width", 5.0);
  rig.app->ui.dialogs.back().fields.insert_or_assign("mode", "nonsense");
  // A refused dialog stays open, so it is cancelled next, before the second one is opened.
  EXPECT_FALSE(dialogs::confirm(*rig.app, id));
  EXPECT_FALSE(rig.app->session->prefs->dialogs.contains("edit.stroke"));
  (void)dialogs::cancel(*rig.app, id);
  // The second try has a selection to stroke and leaves the mode at its default.
  ASSERT_TRUE(rig.app->run("select.all", json::Object{}));
  id = stroke_ui::open(*rig.app);
  rig.app->ui.dialogs.back().fields.insert_or_assign("width", 5.0);
  const CommandResult r = dialogs::confirm(*rig.app, id);
  ASSERT_TRUE(r) << r.error();
  // A newly built field map shows 5.0 where an app with nothing remembered shows 1.0.
  EXPECT_EQ(stroke_ui::fields(*rig.app).at("width"), json::Value(5.0));
}

TEST(StrokeDialog, ForegroundColourTextRoundsHalvesAwayFromZero) {
  Rig rig;
  rig.app->session->tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  EXPECT_EQ(stroke_ui::fields(*rig.app).at("color"), json::Value("#ff8000"));
  // Red 1.5 is clamped to 1 and gives ff, blue 0.2 * 255 = 51 gives 33, and green -0.25 is clamped
  // to 0 and gives 00.
  rig.app->session->tool.foreground = {1.5f, -0.25f, 0.2f, 1.0f};
  EXPECT_EQ(stroke_ui::fields(*rig.app).at("color"), json::Value("#ff0033")) << "channels clamped to 0..1";
}

// The Stroke dialog's body alone in headless passes, its controls found by their accessible
// nodes (the Width box is the first node without a label).
struct StrokeBody {
  // The rig and the field map are declared before the driver because its callback uses both
  // through this. As with Rig, the object must not be moved once it is built.
  Rig rig;
  json::Object f;
  // Holds the accessible nodes of the latest frame; each run replaces them.
  std::vector<ui::AccessNode> nodes;
  ui::driver::Driver d{[this](ui::Ui& ui) { stroke_ui::body(*rig.app, ui, f); }};
  // Frames are run here already, so that a test can look up controls right after construction.
  explicit StrokeBody(json::Object fields) : f(std::move(fields)) { frames(2); }
  // One call may settle over several frames. Each output overwrites the nodes of the one before,
  // so what remains describes the last frame, after the events have taken effect.
  void run(std::vector<ui::Event> events) {
    for (ui::FullOutput& out : d.settle(std::move(events))) nodes = std::move(out.accessibility);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) run({});
  }
  // Returns a copy of the first node with that label, so the caller can go on using its rectangle
  // after a later run has replaced the list. Nothing is returned when no label matches.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
  // Clicks the box, types one character per run and presses Enter to commit. The typed text
  // replaces the old value: with 5 in the box, typing 17 stores 17, not 517 cut down to 250.
  void type_width(const std::string& text) {
    const std::optional<ui::AccessNode> box = node("");
    ASSERT_TRUE(box);
    run(ui::driver::click_at(box->rect.center()));
    d.pause();
    // Without focus the characters would go nowhere and the test would fail later with a
    // misleading value, so this is checked first.
    ASSERT_NE(d.ctx.focused_id(), ui::Id{}) << "the Width box took the click";
    for (char c : text) run({ui::driver::text(std::string(1, c))});
    run({ui::driver::key_down(ui::Key::Enter), ui::driver::key_up(ui::Key::Enter)});
  }
};

TEST(StrokeRows, TypedWidthIsStoredAsWholePixelsInRange) {
  // 2.5 rounds up to 3, 0.4 is raised to the lower limit of 1, 300 is cut to the upper limit of
  // 250, and 17 passes unchanged.
  const std::pair<const char*, double> cases[] = {{"2.5", 3.0}, {"0.4", 1.0}, {"300", 250.0}, {"17", 17.0}};
  for (const auto& [typed, stored] : cases) {
    // The box starts at 5, which is none of the expected results, so a width that was never
    // written cannot pass.
    StrokeBody b(json::Object{{"__stroke", true}, {"width", 5.0}});
    b.type_width(typed);
    EXPECT_EQ(b.f.at("width"), json::Value(stored)) << typed;
  }
  // The value 2.5 is the telling one: rounding halves to the nearest even number would give 2. For
  // 3.5 both ways of rounding give 4.
  EXPECT_EQ(stroke_ui::stored_width(2.5f), json::Value(3.0));
  EXPECT_EQ(stroke_ui::stored_width(3.5f), json::Value(4.0));
  // A width that is not finite has no whole pixel value, so the answer is null and not one of the
  // limits.
  EXPECT_EQ(stroke_ui::stored_width(std::numeric_limits<float>::infinity()), json::Value());
  EXPECT_EQ(stroke_ui::stored_width(std::numeric_limits<float>::quiet_NaN()), json::Value());
}

// Two digits are read at a time after skipping one character, whatever it is, so "x00ff00" shows
// as green. Pairs that are missing or unreadable count as 00: "#12" has just its red pair, and
// "#GG0000" loses its red. The ff at the end is full opacity.
TEST(StrokeRows, ColourTextsShowPairByPairIgnoringTheFirstCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"#12", "#120000ff"}, {"#GG0000", "#000000ff"}, {"x00ff00", "#00ff00ff"}, {"#12ab34", "#12ab34ff"}};
  for (const auto& [text, shown] : cases) {
    StrokeBody b(json::Object{{"__stroke", true}, {"color", text}});
    const std::optional<ui::AccessNode> swatch = b.node("Stroke color");
    ASSERT_TRUE(swatch) << text;
    EXPECT_EQ(swatch->value, shown) << text;
    EXPECT_EQ(b.f.at("color"), json::Value(text)) << "shown, not repaired";
  }
  // Missing or not a string: black.
  for (const json::Value& v : {json::Value(7), json::Value()}) {
    json::Object f{{"__stroke", true}};
    // The null value stands for a map with no "color" key at all; 7 is stored as it is, to test a
    // value that is not a string.
    if (!v.is_null()) f.insert_or_assign("color", v);
    StrokeBody b(std::move(f));
    ASSERT_TRUE(b.node("Stroke color"));
    EXPECT_EQ(b.node("Stroke color")->value, "#000000ff");
  }
}

// The click opens nothing by itself. The body leaves a "__pickColor" request in the field map,
// naming the field to fill and the title to show, for the code around the body to act on.
TEST(StrokeRows, TheSwatchAsksTheColorPickerForTheColourField) {
  StrokeBody b(json::Object{{"__stroke", true}, {"color", "#336699"}});
  const std::optional<ui::AccessNode> swatch = b.node("Stroke color");
  ASSERT_TRUE(swatch);
  b.run(ui::driver::click_at(swatch->rect.center()));
  ASSERT_TRUE(b.f.contains("__pickColor"));
  EXPECT_EQ(b.f.at("__pickColor"), json::Value(json::Object{{"field", "color"}, {"title", "Color Picker (Stroke Color)"}}));
  // Each pair is the stored value and its label. The order counts as well, because the next test
  // steps through the list with the arrow key.
  EXPECT_EQ(stroke_ui::locations(), (std::vector<std::pair<std::string, std::string>>{
                                        {"inside", "Inside"}, {"center", "Center"}, {"outside", "Outside"}}));
}

// Starts with a number as the location to show that drawing the row leaves the map alone, and that
// the first real choice then replaces the bad value.
TEST(StrokeRows, TheLocationDropdownWritesItsChoice) {
  StrokeBody b(json::Object{{"__stroke", true}, {"location", 3}});
  const std::optional<ui::AccessNode> closed = b.node("Center");
  ASSERT_TRUE(closed) << "a location that is no string shows as Center";
  EXPECT_EQ(b.f.at("location"), json::Value(3)) << "not repaired until chosen";
  b.run(ui::driver::click_at(closed->rect.center()));
  b.d.pause();
  // Down in the open list: Center, then Outside.
  b.run({ui::driver::key_down(ui::Key::ArrowDown), ui::driver::key_up(ui::Key::ArrowDown)});
  // The arrow key has already written the choice; no Enter was needed.
  EXPECT_EQ(b.f.at("location"), json::Value("outside"));
}

// OK's parameters, as the rows leave them, give through the engine the document that
// "edit.stroke" gives when run directly with the same values.
TEST(StrokeDialog, OkRunsTheRowsValuesThroughTheEngine) {
  Rig rig;
  rig.new_document();
  ASSERT_TRUE(rig.app->run("select.all", json::Object{}));
  const std::uint64_t id = stroke_ui::open(*rig.app);
  // A reference into the open dialog's own fields, so the edits below are what OK will read. It
  // must not be used after OK, which can remove the dialog.
  json::Object& f = rig.app->ui.dialogs.back().fields;
  // Stores 3.0, the rounded width, just as the row would.
  f.insert_or_assign("width", stroke_ui::stored_width(2.5f));
  f.insert_or_assign("color", "#12ab34");
  f.insert_or_assign("location", "inside");
  // Removing the mode tests that a missing entry stays missing in the parameters and is not filled
  // in with "normal".
  f.erase("mode");
  // Copied before OK so that it can still be compared with the remembered settings at the end.
  const json::Object sent = stroke_ui::params(f);
  EXPECT_EQ(json::Value(sent), parse(R"({"color":"#12ab34","location":"inside","opacity":100.0,
      "preserveTransparency":false,"width":3.0})")) << "no mode when the map has none";
  const CommandResult r = dialogs::confirm(*rig.app, id);
  ASSERT_TRUE(r) << r.error();
  Session engine;
  ASSERT_TRUE(engine.execute("file.new", json::Value(json::Object{{"width", 8}, {"height", 8}, {"name", "a"}})));
  ASSERT_TRUE(engine.execute("select.all", json::Value(json::Object{})));
  // A copy of the pixels, not a pointer to them, since it has to keep the state from before the
  // stroke.
  const Surface before = *engine.active_state()->doc->layers.front().surface();
  // This call leaves out opacity and preserveTransparency and gives the width as the integer 3.
  // Equal results therefore also show that 100.0 and false change nothing against the command's
  // own defaults, and that 3 and 3.0 paint alike.
  const auto direct = engine.execute("edit.stroke", parse(R"({"width":3,"color":"#12ab34","location":"inside"})"));
  ASSERT_TRUE(direct) << direct.error().message();
  const Document& got = *rig.app->session->active_state()->doc;
  const Document& want = *engine.active_state()->doc;
  ASSERT_EQ(got.layers.size(), want.layers.size());
  // The pointers are checked before they are dereferenced, so a layer without pixels fails the
  // test instead of crashing it.
  for (std::size_t i = 0; i < got.layers.size(); ++i) {
    ASSERT_NE(got.layers[i].surface(), nullptr) << i;
    ASSERT_NE(want.layers[i].surface(), nullptr) << i;
    EXPECT_TRUE(*got.layers[i].surface() == *want.layers[i].surface()) << "layer " << i;
  }
  // Two untouched documents would be equal too, so the comparison above proves something only if
  // the stroke changed the pixels.
  EXPECT_FALSE(before == *want.layers.front().surface()) << "the stroke painted";
  EXPECT_EQ(rig.app->session->prefs->dialogs.at("edit.stroke"), json::Value(sent));
}

TEST(DialogBlend, ValidityTable) {
  struct Case {
    const char* key;
    const char* value;
    bool valid;
  };
  // Both ends of the opacity range are valid, and -0.0 counts as zero. Numbers and booleans must
  // have the right JSON type: "50" and "true" as strings are refused, and so is 1 for a boolean. A
  // mode may be given by its value or by its label, as "Linear Dodge (Add)" shows. "width" is
  // refused because it is not a key of this row, whatever its value.
  const Case cases[] = {
      {"opacity", "0", true},           {"opacity", "-0.0", true},      {"opacity", "100", true},
      {"opacity", "37.25", true},       {"opacity", "100.5", false},    {"opacity", "-1", false},
      {"opacity", "\"50\"", false},     {"opacity", "null", false},     {"mode", "\"passThrough\"", false},
      {"mode", "\"nonsense\"", false},  {"mode", "\"multiply\"", true}, {"mode", "\"reflect\"", true},
      {"mode", "\"Linear Dodge (Add)\"", true}, {"preserveTransparency", "1", false},
      {"preserveTransparency", "\"true\"", false}, {"preserveTransparency", "false", true}, {"width", "1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dialog_blend_ui::valid(c.key, parse(c.value)), c.valid) << c.key << " " << c.value;
  const auto& modes = dialog_blend_ui::modes();
  // Checked with ASSERT because the lines below index into the list.
  ASSERT_EQ(modes.size(), 27u);
  EXPECT_EQ(modes.front(), (std::pair<std::string, std::string>{"normal", "Normal"}));
  EXPECT_EQ(modes[10], (std::pair<std::string, std::string>{"linearDodge", "Linear Dodge (Add)"}));
  EXPECT_EQ(modes.back(), (std::pair<std::string, std::string>{"luminosity", "Luminosity"}));
  // Each mode the row offers must pass the row's own check; one that did not would be dropped from
  // the remembered settings the next time a dialog opened.
  for (const auto& [value, label] : modes) EXPECT_TRUE(dialog_blend_ui::valid("mode", json::Value(value))) << value;
}

TEST(FillSwatch, ColourTextReadPairByPair) {
  struct Case {
    const char* text;
    std::array<std::uint8_t, 3> rgb;
  };
  // The reading is looser than the check on remembered settings. A single digit is no pair and
  // gives 0, "zz" gives 0 without harming the blue pair after it, and "+f" is read as a signed hex
  // number, 15.
  const Case cases[] = {{"#1", {0, 0, 0}}, {"#ff", {255, 0, 0}}, {"#12ab34", {0x12, 0xab, 0x34}}, {"", {0, 0, 0}},
                        {"#+f+f+f", {15, 15, 15}}, {"#zz00ff", {0, 0, 255}}};
  for (const Case& c : cases) EXPECT_EQ(fill_ui::swatch_color(json::Object{{"color", c.text}}), c.rgb) << c.text;
  EXPECT_EQ(fill_ui::swatch_color(json::Object{}), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// The dialog is unchanged when its current values equal the ones it was opened with. The
// comparison is of JSON values, so the integer 100 and the floating-point 100.0 differ; a control
// that wrote the wrong kind of number would make OK send a needless command.
TEST(PatternFillDialog, UnchangedComparesNumberKinds) {
  json::Object values{{"pattern", "p"}, {"scale", 100.0}, {"angle", 0.0}, {"link", true}, {"phase", json::Array{0.0, 0.0}}};
  json::Object f = pattern_fill_ui::fields(pattern_fill_ui::kSet, json::Object{{"layer", 1}, {"document", 2}}, values);
  EXPECT_TRUE(pattern_fill_ui::unchanged(f));
  f.insert_or_assign("scale", 100);
  EXPECT_FALSE(pattern_fill_ui::unchanged(f)) << "100 is not 100.0";
  f.insert_or_assign("scale", 100.0);
  EXPECT_TRUE(pattern_fill_ui::unchanged(f));
  // The values are the same as above, yet confirming must still make the layer, so this kind of
  // dialog never counts as unchanged.
  json::Object fresh = pattern_fill_ui::fields(pattern_fill_ui::kNew, json::Object{{"document", 2}}, values);
  EXPECT_FALSE(pattern_fill_ui::unchanged(fresh)) << "a new layer is never unchanged";
  Rig rig;
  const auto cmd = pattern_fill_ui::command(*rig.app, fresh);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->first, "layer.newFillLayer.pattern");
  // The document id serves the dialog's check of its target and is not a parameter of the command
  // that creates the layer.
  EXPECT_FALSE(cmd->second.contains("document"));
  // A command id that is neither of the two this dialog knows gives no command at all.
  EXPECT_FALSE(pattern_fill_ui::command(*rig.app, json::Object{{"__command", "x"}, {"__params", json::Object{}}}));
}

// Follows one layer from creation to editing, so the steps depend on each other: the edit dialog
// can open only because the layer just made is the active one.
TEST(PatternFillDialog, OpenNewAndConfirm) {
  Rig rig;
  // There is no document yet, so opening fails with some message; the text itself is not fixed
  // here.
  EXPECT_EQ(pattern_fill_ui::open_new(*rig.app).error().empty(), false);
  rig.new_document("a");
  const auto id = pattern_fill_ui::open_new(*rig.app);
  ASSERT_TRUE(id) << id.error();
  const json::Object& f = rig.app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("scale"), json::Value(100.0));
  EXPECT_EQ(f.at("phase"), parse("[0.0,0.0]"));
  EXPECT_EQ(f.at("pattern"), json::Value(pattern_library(*rig.app->session).patterns.at(0).id));
  const CommandResult r = dialogs::confirm(*rig.app, *id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(rig.ids(), (std::vector<std::string>{"layer.newFillLayer.pattern"}));
  // The layer it made opens the edit dialog through Layer Content Options; OK without a
  // change sends nothing.
  rig.sent.clear();
  const std::optional<std::uint64_t> edit = pattern_fill_ui::open(*rig.app);
  ASSERT_TRUE(edit);
  const CommandResult same = dialogs::confirm(*rig.app, *edit);
  ASSERT_TRUE(same) << same.error();
  // OK succeeds and says that nothing changed, so a caller can tell this from a command that ran.
  EXPECT_EQ(*same, parse(R"({"unchanged":true})"));
  EXPECT_TRUE(rig.sent.empty());
  // After a switch to another document the edit is refused.
  const std::optional<std::uint64_t> again = pattern_fill_ui::open(*rig.app);
  rig.new_document("b");
  EXPECT_EQ(dialogs::confirm(*rig.app, *again).error(), "the target document is no longer active");
  // Document "b" is open at this point, so the refusal below can come only from the empty library
  // and not from a missing document.
  rig.empty_patterns();
  EXPECT_EQ(pattern_fill_ui::open_new(*rig.app).error(), "no patterns");
}

TEST(SolidFillPicker, OpensOnTheLayersColourOnlyForSolidColourLayers) {
  Rig rig;
  // No document is open yet.
  EXPECT_FALSE(solid_fill_ui::open(*rig.app));
  rig.new_document();
  EXPECT_FALSE(solid_fill_ui::open(*rig.app)) << "a pixel layer";
  ASSERT_TRUE(rig.app->run("layer.newFillLayer.solidColor", json::Object{{"color", "#336699"}}));
  const DocState& st = *rig.app->session->active_state();
  const std::optional<std::uint64_t> id = solid_fill_ui::open(*rig.app);
  ASSERT_TRUE(id);
  const json::Object& f = rig.app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("__label"), json::Value("Color Picker (Solid Color)"));
  EXPECT_EQ(f.at("color"), json::Value("#336699"));
  EXPECT_EQ(f.at("__command"), json::Value("layer.fill.solidColor.set"));
  // The document and layer ids are stored when the picker opens, so OK aims at that layer even if
  // another one is active by then.
  EXPECT_EQ(f.at("__params"), json::Value(json::Object{{"document", st.doc->id.value}, {"layer", st.active_layer->value}}));
}

// While the Solid Color picker holds a colour other than the one it opened with, the
// canvas shows the document with the layer in that colour; nothing reaches the document,
// the copy is kept while nothing changes and made again for a new revision, and the
// preview ends with an unchanged or unreadable colour, in another document's view and
// when the picker closes.
TEST(SolidFillPicker, TheCanvasPreviewsThePickedColourBeforeOk) {
  Rig rig;
  rig.new_document("a");
  ASSERT_TRUE(rig.app->run("layer.newFillLayer.solidColor", json::Object{{"color", "#336699"}}));
  rig.new_document("b");
  Session& s = *rig.app->session;
  // Creating "b" made it the active document. The test goes back to "a" and keeps "b" open so that
  // index 1 has a view to check.
  s.active = 0;
  const DocState& st = s.docs[0];
  const LayerId layer = *st.active_layer;
  // Copied by value, to be compared later with what the document holds while the preview runs.
  const Color before = std::get<Fill::Solid>(st.doc->layer(layer)->content.get_if<Fill>()->value).color;
  const std::optional<std::uint64_t> id = solid_fill_ui::open(*rig.app);
  ASSERT_TRUE(id);
  // A key of 0 means that no preview is shown.
  EXPECT_EQ(canvas::display_doc(*rig.app, 0).key, 0u) << "the colour it opened with";
  // Refers to the dialog's fields inside the dialog list, so it is valid until the dialog is
  // removed near the end of the test.
  json::Object& f = rig.app->ui.dialogs.back().fields;
  f.insert_or_assign("color", "#ff8000");
  const canvas::Shown shown = canvas::display_doc(*rig.app, 0);
  ASSERT_NE(shown.key, 0u);
  ASSERT_NE(shown.doc, st.doc);
  const Fill* fill = shown.doc->layer(layer) != nullptr ? shown.doc->layer(layer)->content.get_if<Fill>() : nullptr;
  ASSERT_NE(fill, nullptr);
  const Color picked = std::get<Fill::Solid>(fill->value).color;
  EXPECT_EQ(picked.mode, ColorMode::Rgb);
  EXPECT_EQ(picked.c[0], 1.0f);
  // Hex 80 is 128, and the component is that number over 255, not 0.5.
  EXPECT_EQ(picked.c[1], 128.0f / 255.0f);
  EXPECT_EQ(picked.c[2], 0.0f);
  EXPECT_EQ(picked.alpha, before.alpha) << "six digits keep the layer's alpha";
  EXPECT_EQ(std::get<Fill::Solid>(st.doc->layer(layer)->content.get_if<Fill>()->value).color, before)
      << "nothing reaches the document before OK";
  // The key: SipHash-1-3 (keys 0) over the document id, revision, dialog id, layer id,
  // colour mode, components and alpha, its low 36 bits under bit 36.
  siphash::Hasher13 h;
  // The order and width of these writes are part of the key; changing either gives another hash.
  // The dialog id keeps two pickers on the same layer and color apart, and the revision gives a
  // changed document a new key.
  h.write_u64(st.doc->id.value);
  h.write_u64(st.revision);
  h.write_u64(*id);
  h.write_u64(layer.value);
  h.write_u8(static_cast<std::uint8_t>(picked.mode));
  for (const float c : picked.c) h.write_f32_bits(c);
  h.write_f32_bits(picked.alpha);
  // The mask keeps bits 0 to 35 and bit 36 is then set, so a preview's key can never be 0, the
  // value that stands for no preview, even if the hash bits were all zero.
  EXPECT_EQ(shown.key, (h.finish() & ((std::uint64_t{1} << 36) - 1)) | (std::uint64_t{1} << 36));
  // Compares pointers: the same copy must come back, not an equal one made again.
  EXPECT_EQ(canvas::display_doc(*rig.app, 0).doc, shown.doc) << "kept while nothing changed";
  EXPECT_EQ(canvas::display_doc(*rig.app, 1).key, 0u) << "another document's view";
  // The number is raised by hand so that nothing else about the document differs, which shows that
  // the revision alone causes a new copy.
  ++s.docs[0].revision;
  const canvas::Shown again = canvas::display_doc(*rig.app, 0);
  EXPECT_NE(again.doc, shown.doc) << "made again for a new revision";
  EXPECT_NE(again.key, shown.key);
  const struct {
    json::Value color;
    const char* what;
  } ends[] = {{json::Value("#336699"), "the colour it opened with"},
              {json::Value("#zz0000"), "not a colour the command takes"},
              {json::Value(7), "not a colour at all"}};
  for (const auto& e : ends) {
    f.insert_or_assign("color", e.color);
    EXPECT_EQ(canvas::display_doc(*rig.app, 0).key, 0u) << e.what;
  }
  f.insert_or_assign("color", "#ff8000");
  // A valid color brings the preview back after the unreadable ones. It also makes sure a preview
  // is showing before the dialog is removed, or the last check would prove nothing.
  EXPECT_NE(canvas::display_doc(*rig.app, 0).key, 0u);
  rig.app->ui.dialogs.pop_back();
  EXPECT_EQ(canvas::display_doc(*rig.app, 0).key, 0u) << "the picker closed";
}

// Layer › Layer Content Options… on a shape layer filled with a solid colour opens the
// Color Picker on that colour; while it holds another colour the canvas shows the shape
// in it (re-rendered, alpha kept), and OK edits the shape's fill with one "shape.edit".
TEST(ShapeFillPicker, OpensOnTheShapesColourPreviewsItAndEditsTheShapeOnOk) {
  Rig rig;
  ui::Context ctx;
  EXPECT_FALSE(shape_fill_ui::open(*rig.app)) << "no document";
  rig.new_document();
  EXPECT_FALSE(shape_fill_ui::open(*rig.app)) << "a pixel layer";
  // The fill is given in components: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, which is the
  // #336699 expected below. The alpha of 0.5 has no place in six digits, so it must be carried
  // over from the layer.
  ASSERT_TRUE(rig.app->run("shape.create", json::Object{{"rect", json::Array{json::Value(1), json::Value(1), json::Value(5),
                                                                             json::Value(4)}},
                                                         {"fill", json::Array{json::Value(0.2), json::Value(0.4),
                                                                              json::Value(0.6), json::Value(0.5)}}}));
  const DocState& st = *rig.app->session->active_state();
  const LayerId shape_id = *st.active_layer;
  // Kept to show later that previewing did not replace the document object.
  const Document* opened_on = st.doc.get();
  const CommandResult r = menus::invoke_unguarded(*rig.app, ctx, "layer.layerContentOptions", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_FALSE(rig.app->ui.dialogs.empty());
  const std::uint64_t id = rig.app->ui.dialogs.back().id;
  // The menu command answers with the id of the dialog it opened, not with the result of an edit.
  EXPECT_EQ(*r, json::Value(json::Object{{"dialog", id}}));
  json::Object& f = rig.app->ui.dialogs.back().fields;
  EXPECT_EQ(f.at("__label"), json::Value("Color Picker (Solid Color)"));
  EXPECT_EQ(f.at("__shapeFill"), json::Value(true));
  EXPECT_EQ(f.at("color"), json::Value("#336699"));
  EXPECT_EQ(f.at("__params"), json::Value(json::Object{{"document", st.doc->id.value}, {"layer", shape_id.value}}));
  EXPECT_EQ(canvas::display_doc(*rig.app, 0).key, 0u) << "the colour it opened with";
  // Another colour: the shape shows in it, nothing reaches the document.
  f.insert_or_assign("color", "#ff0000");
  const canvas::Shown shown = canvas::display_doc(*rig.app, 0);
  ASSERT_NE(shown.doc, nullptr);
  ASSERT_NE(shown.key, 0u);
  // Shifting right by 40 drops the hash and leaves bit 46 as bit 6. The solid layer keys end at
  // bit 36 and would leave 0, so the two kinds of key cannot be equal.
  EXPECT_EQ(shown.key >> 40, std::uint64_t{1} << 6) << "a shape-fill key: 40 hash bits under bit 46";
  const ShapeLayer* previewed = shown.doc->layer(shape_id)->content.get_if<ShapeLayer>();
  ASSERT_NE(previewed, nullptr);
  ASSERT_TRUE(previewed->fill.has_value());
  const Color c = std::get<Fill::Solid>(previewed->fill->value).color;
  EXPECT_EQ(c.c[0], 1.0f);
  EXPECT_EQ(c.c[1], 0.0f);
  EXPECT_EQ(c.c[2], 0.0f);
  EXPECT_EQ(c.alpha, 0.5f) << "the fill keeps its alpha";
  ASSERT_TRUE(previewed->cache.has_value());
  const Rect bounds = previewed->cache->content_bounds();
  ASSERT_FALSE(bounds.is_empty());
  // One float for each channel of the cached surface's format, which is the room read_pixel needs
  // for a pixel.
  std::vector<float> px(previewed->cache->format.channels());
  ASSERT_GE(px.size(), 3u);
  // One pixel in from the top left corner of the drawn area, to stay clear of the shape's edge.
  previewed->cache->read_pixel(bounds.x0 + 1, bounds.y0 + 1, px);
  // The old fill has more blue (0.6) than red (0.2), so a cache left over from before the change
  // would fail here. Comparing the channels avoids depending on exact values.
  EXPECT_GT(px[0], px[2]) << "the rendering is red now, not blue";
  const Fill::Solid& kept = std::get<Fill::Solid>(st.doc->layer(shape_id)->content.get_if<ShapeLayer>()->fill->value);
  EXPECT_NE(kept.color.c[0], 1.0f) << "nothing reaches the document before OK";
  EXPECT_EQ(st.doc.get(), opened_on);
  EXPECT_EQ(canvas::display_doc(*rig.app, 0).doc, shown.doc) << "kept while nothing changed";
  // Four digits, a number and the color it opened with each end the preview.
  for (const json::Value& bad : {json::Value("#ff00"), json::Value(3), json::Value("#336699")}) {
    f.insert_or_assign("color", bad);
    EXPECT_EQ(canvas::display_doc(*rig.app, 0).key, 0u) << json::write_compact(bad);
  }
  // OK: one "shape.edit" with the new fill and the old alpha.
  f.insert_or_assign("color", "#ff0000");
  // "shape.create" is still in the log and would otherwise keep it from being empty.
  rig.sent.clear();
  ASSERT_TRUE(color_picker_ui::confirm(*rig.app, f));
  ASSERT_FALSE(rig.sent.empty());
  EXPECT_EQ(rig.sent.back().first, "shape.edit");
  // Looked up again from the active state, since the pointers taken earlier belong to the preview
  // or to the document before the edit.
  const ShapeLayer* edited = rig.app->session->active_state()->doc->layer(shape_id)->content.get_if<ShapeLayer>();
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(std::get<Fill::Solid>(edited->fill->value).color.c[0], 1.0f);
  EXPECT_EQ(std::get<Fill::Solid>(edited->fill->value).color.alpha, 0.5f);
  rig.app->ui.dialogs.clear();
  EXPECT_EQ(canvas::display_doc(*rig.app, 0).key, 0u) << "the picker closed";
}

// The shape-fill target's checks, in their order.
TEST(ShapeFillPicker, TheTargetNamesWhatIsGone) {
  Rig rig;
  rig.new_document();
  ASSERT_TRUE(rig.app->run("shape.create", json::Object{{"rect", json::Array{json::Value(1), json::Value(1), json::Value(5),
                                                                             json::Value(4)}},
                                                         {"fill", "#336699"}}));
  const Session& s = *rig.app->session;
  const std::uint64_t doc = s.docs[0].doc->id.value, shape = s.docs[0].active_layer->value;
  // The first layer of a new document is a pixel layer, so it exists but is not a shape.
  const LayerId background = s.docs[0].doc->layers.front().id;
  // Index 1 is past the single open document. A target that is not an object, or that has no
  // document id, is reported like one for another document.
  const struct {
    json::Object fields;
    std::size_t index;
    std::string error;
  } cases[] = {
      {json::Object{}, 0, "missing shape fill target"},
      {json::Object{{"__params", json::Object{{"document", doc}, {"layer", shape}}}}, 1, "no document open"},
      {json::Object{{"__params", 7}}, 0, "the target document is no longer active"},
      {json::Object{{"__params", json::Object{{"layer", shape}}}}, 0, "the target document is no longer active"},
      {json::Object{{"__params", json::Object{{"document", doc + 1}, {"layer", shape}}}}, 0,
       "the target document is no longer active"},
      {json::Object{{"__params", json::Object{{"document", doc}, {"layer", -1}}}}, 0, "missing shape layer"},
      {json::Object{{"__params", json::Object{{"document", doc}, {"layer", background.value}}}}, 0,
       "the target shape layer no longer has a solid colour fill"},
  };
  for (const auto& c : cases) {
    const auto t = shape_fill_ui::target(c.fields, s, c.index);
    ASSERT_FALSE(t.has_value()) << c.error;
    EXPECT_EQ(t.error(), c.error);
  }
  // The same ids with nothing wrong in them are accepted, which shows that the cases above fail
  // for the reason they name.
  const auto t = shape_fill_ui::target(json::Object{{"__params", json::Object{{"document", doc}, {"layer", shape}}}}, s, 0);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(t->first.value, shape);
}

// The rows of the colour dialogs under hostile parameters: parameters that are not an empty
// object hand the command on (the engine's own reading refuses what it must), no
// parameters open the dialog, and nothing else changes.
TEST(ColorDialogRows, HostileParametersHandTheCommandOn) {
  const char* hostile[] = {"{\"contents\":7}", "{\"a\":null}", "{\"\":[]}", "{\"color\":\"#zz\"}"};
  // The four rows share one rule, so they go through the same inputs, each in a rig of its own.
  for (std::string_view id : {"edit.fill", "edit.stroke", "layer.layerContentOptions", "layer.newFillLayer.pattern"}) {
    Rig rig;
    rig.new_document();
    const ui_commands::CommandRow* row = ui_commands::find_row(id);
    ASSERT_NE(row, nullptr) << id;
    ASSERT_NE(row->invoke, nullptr) << id;
    ui::Context ctx;
    for (const char* text : hostile) {
      const ui_commands::Answer a = row->invoke(*rig.app, ctx, id, parse(text));
      // An answer without a value means the row did not handle the command and passes it on. This
      // is not the same as an answer that holds an error.
      EXPECT_FALSE(a.has_value()) << id << " " << text;
    }
    EXPECT_TRUE(rig.app->ui.dialogs.empty()) << id;
    // Null, an empty object, a string and an array all count as no parameters here, so just an
    // object with entries makes a row hand the command on.
    for (const json::Value& none : {json::Value(), json::Value(json::Object{}), json::Value("x"), json::Value(json::Array{})}) {
      const ui_commands::Answer a = row->invoke(*rig.app, ctx, id, none);
      if (id == "layer.layerContentOptions") {
        EXPECT_FALSE(a.has_value()) << "a pixel layer has no content options here";
        continue;
      }
      // There are two layers to check: the outer one says that the row answered, the inner one
      // that opening the dialog succeeded.
      ASSERT_TRUE(a.has_value()) << id;
      ASSERT_TRUE(*a) << id << ": " << a->error();
      const json::Value* dialog = (*a)->find("dialog");
      ASSERT_NE(dialog, nullptr) << id;
      // The dialog opened last is at the back of the list, and the answer must name that one.
      EXPECT_TRUE(dialogs::names_dialog(dialog, rig.app->ui.dialogs.back().id)) << id;
    }
  }
}

}  // namespace fill_dialogs_test
}  // namespace brevanto::interface

// The document dialogs: New Document (presets, details and units, saved presets), Image
// Size and Canvas Size, and the rasterize prompt; their rules on the field map, their
// confirmation through the dialog host's road, and a few headless frames drawn by the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/tool_event.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/new_document/new_doc_ui.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/dialogs/prompts/rasterize_prompt.hpp"
#include "interface/dialogs/image_size/sizing.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/output.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/job_waits.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace document_dialogs_test {

namespace nd = new_doc_ui;

// Tests the document dialogs on two levels. Most tests edit a dialog's JSON field map through the
// rule functions and compare the result as compact JSON, while the frame tests draw the dialog
// host without a window, click controls found by their accessibility labels, and then look at the
// same map. Keys that begin with two underscores are the dialog's own state and stay out of the
// command's parameters. Each test builds its own app and session, so nothing carries over, and
// confirming a dialog goes through the host to the real command. A resize can run as a job, so its
// result may be read only after finish_jobs.
json::Value obj(json::Object o) { return json::Value(std::move(o)); }
std::string compact(const json::Value& v) { return json::write_compact(v); }
// Comparing compact JSON also checks the value's type: an integer reads 1920, a double reads
// 300.0, and a string keeps its quotes. A missing key gives the bare word <absent>, which a stored
// string cannot equal because it would carry quotes.
std::string at(const json::Object& m, std::string_view key) {
  const auto it = m.find(key);
  return it == m.end() ? "<absent>" : compact(it->second);
}

std::unique_ptr<BrevantoApp> new_app() { return create_app(std::make_unique<Session>(), Services{}, Seams{}); }

// The reference points into the list that preset_categories() hands out, so nothing is copied.
// Both names must match exactly, letter case included. HDTV 1080p is looked up under two
// categories in these tests, so the name alone would not say which entry is meant.
const nd::BlankPreset& preset_named(std::string_view category, std::string_view name) {
  for (const nd::PresetCategory& c : nd::preset_categories())
    if (c.name == category)
      for (const nd::BlankPreset& p : c.presets)
        if (p.name == name) return p;
  // A miss is recorded without stopping the test, so there must still be something to return; the
  // static empty preset keeps the reference valid.
  ADD_FAILURE() << "no preset " << name;
  static const nd::BlankPreset none{};
  return none;
}

// The application drawn by the dialog host alone in headless frames.
struct DialogWindow {
  // Declared before app, so the app is destroyed first, while the runner and its context still
  // exist.
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  // The labelled nodes of the last frame drawn through frame(). It is empty until the first frame,
  // and a frame run directly on the runner does not refresh it.
  std::vector<ui::AccessNode> nodes;

  // Returns null when no runner can be had, which callers must check before any use;
  // DIALOG_WINDOW_OR_SKIP does so.
  static std::unique_ptr<DialogWindow> make() {
    ui::FrameRunnerOptions o;
    o.width = 1280;
    o.height = 900;
    o.draw_every_frame = false;  // the tests read the few pictures they check
    auto made = shared_gpu::runner(o);
    if (!made) return nullptr;
    auto w = std::make_unique<DialogWindow>();
    w->runner = std::move(*made);
    (void)w->runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
    w->app = new_app();
    return w;
  }
  // The logic pass runs before the dialogs are drawn, inside the same frame. The nodes are taken
  // from that frame's output, so they show the state as drawn, and a change made by the frame's
  // own events may need another frame to appear in them.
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
  // Button down and button up go in separate frames, so a press takes two frames and the widgets
  // see the held state in between.
  void press(ui::Vec2 p) {
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
  }
  // The pointer moves there in a frame of its own before the button goes down. The two idle frames
  // at the end let the dialog settle and refresh nodes, so a click costs five frames in all and
  // the next node() call sees its effect.
  void click(ui::Vec2 p) {
    frame({ui::event::PointerMoved{p}});
    press(p);
    frames(2);
  }
  // The two presses follow each other with no idle frame between them and at the same point, so
  // that they count as one double click rather than two single ones.
  void double_click(ui::Vec2 p) {
    frame({ui::event::PointerMoved{p}});
    press(p);
    press(p);
    frames(2);
  }
  // Labels match exactly and the first match wins. The node is returned as a copy, so its
  // rectangle stays usable after later frames have replaced the list; a test can find a control,
  // draw on, and click it afterwards.
  std::optional<ui::AccessNode> node(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n;
    return std::nullopt;
  }
};

// Declares w in the scope where it is used, so the macro stands as a statement of its own in the
// test body and cannot be wrapped in a block. The code after it dereferences w freely and must not
// be reached with a null one.
#define DIALOG_WINDOW_OR_SKIP(w)        \
  auto w = DialogWindow::make();        \
  if (!w) BREVANTO_TOOL_MISSING() << "no headless GPU"

// ---- New Document: presets -----------------------------------------------------------------

TEST(NewDocument, DefaultsAreExactlyTheParametersAndPrivateKeysNeverLeave) {
  // The whole text is compared, so a key added to the defaults shows up here. No resolution is
  // among the parameters of an untouched form. Objects write their keys in sorted order, whatever
  // order they were filled in.
  EXPECT_EQ(compact(obj(nd::command_params(UiState::new_document_fields()))),
            R"({"background":"white","depth":8,"height":1080,"mode":"rgb","name":"Untitled-1","width":1920})");
  // Two leading underscores are enough to make a key private, even with nothing after them, so an
  // object of such keys gives empty parameters.
  const json::Object private_only{{"__category", "Print"}, {"__unit", "in"}, {"__", 1}};
  EXPECT_EQ(compact(obj(nd::command_params(private_only))), "{}");
  EXPECT_EQ(compact(obj(nd::command_params(json::Object{{"_one", 1}, {"__two", 2}}))), R"({"_one":1})")
      << "a single underscore is a parameter";
}

// Inch presets take the print resolution and become pixels with it: Letter is 8.5 x 11 in, so 240
// ppi gives 8.5 * 240 = 2040 by 11 * 240 = 2640. A print resolution of 0 or NaN falls back to 300.
// Pixel presets keep their size and take only the screen resolution.
TEST(NewDocument, PresetsApplyUnderTheResolutionPreferences) {
  struct Case {
    std::string_view category, name;
    double print, screen;
    std::string width, height, resolution, unit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"Print", "Letter", 300, 72, "2550", "3300", "300.0", "\"in\""},
      {"Print", "Letter", 240, 72, "2040", "2640", "240.0", "\"in\""},
      {"Print", "Letter", 0, 72, "2550", "3300", "300.0", "\"in\""},
      {"Print", "Letter", nan, 72, "2550", "3300", "300.0", "\"in\""},
      {"Film & Video", "HDTV 1080p", 300, 96, "1920", "1080", "96.0", "\"px\""},
      {"Web", "Web Minimum", 240, 72, "1024", "768", "72.0", "\"px\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.print) + "/" + std::to_string(c.screen));
    json::Object m = UiState::new_document_fields();
    m["__unit"] = json::Value(c.unit == "\"px\"" ? "in" : "px");  // the preset decides the unit
    // These seeds show what a preset leaves alone and what it clears: the resolution unit and the
    // colour mode must survive, while the saved preset's selection must go, because the form no
    // longer holds that preset's values.
    m["__resUnit"] = json::Value("cm");
    m["__savedPreset"] = json::Value("mine");
    m["mode"] = json::Value("lab");
    nd::apply_preset(m, preset_named(c.category, c.name), c.print, c.screen);
    EXPECT_EQ(at(m, "width"), c.width);
    EXPECT_EQ(at(m, "height"), c.height);
    EXPECT_EQ(at(m, "resolution"), c.resolution);
    EXPECT_EQ(at(m, "__unit"), c.unit);
    EXPECT_EQ(at(m, "__preset"), "\"" + std::string(c.name) + "\"");
    EXPECT_EQ(at(m, "__savedPreset"), "<absent>");
    EXPECT_EQ(at(m, "__resUnit"), "\"cm\"");
    EXPECT_EQ(at(m, "mode"), "\"lab\"");
    EXPECT_EQ(at(m, "name"), "\"Untitled-1\"");
  }
  // The card's line gives the size in the preset's own unit, not in pixels, and the resolution
  // after the preferences are applied. An inch card follows the first number and a pixel card the
  // second.
  EXPECT_EQ(nd::size_line(preset_named("Print", "Letter"), 300, 72), "8.5 x 11 in @ 300 ppi");
  EXPECT_EQ(nd::size_line(preset_named("Print", "Letter"), 240, 72), "8.5 x 11 in @ 240 ppi");
  EXPECT_EQ(nd::size_line(preset_named("Recent", "HDTV 1080p"), 300, 72), "1920 x 1080 px @ 72 ppi");
  EXPECT_EQ(nd::size_line(preset_named("Recent", "HDTV 1080p"), 300, 96), "1920 x 1080 px @ 96 ppi");
}

TEST(NewDocument, ClipboardCardLeadsTheRecentTab) {
  json::Object m = UiState::new_document_fields();
  // One zero side is enough to make the image empty. The whole map is compared below, so not even
  // a private key may be left behind.
  nd::set_clipboard(m, 640, 0);
  EXPECT_EQ(json::Value(m), json::Value(UiState::new_document_fields())) << "an empty image changes nothing";
  nd::set_clipboard(m, 640, 480);
  EXPECT_EQ(at(m, "width"), "640");
  EXPECT_EQ(at(m, "height"), "480");
  EXPECT_EQ(at(m, "resolution"), "72.0");
  EXPECT_EQ(at(m, "__unit"), "\"px\"");
  EXPECT_EQ(at(m, "__preset"), "\"Clipboard\"");
  // The Recent tab has two presets of its own; the clipboard card comes in front of them, which
  // makes three.
  std::vector<nd::BlankPreset> list = nd::cards(m);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Clipboard");
  EXPECT_EQ(nd::size_line(list[0], 240, 96), "640 x 480 px @ 72 ppi") << "no preference applies to it";
  m["__category"] = json::Value("Photo");
  EXPECT_EQ(nd::cards(m).size(), 6u);
  // A category that matches no tab falls back to the two Recent presets, even though a valid
  // clipboard size is still stored in the map.
  m["__category"] = json::Value("Nonsense");
  EXPECT_EQ(nd::cards(m).size(), 2u) << "an unknown tab shows Recent without the clipboard";
  m["__category"] = json::Value("Saved");
  EXPECT_TRUE(nd::cards(m).empty());
  m.erase("__category");
  for (const json::Value& bad : {json::Value(json::Array{json::Value(640)}), json::Value("640x480"),
                                json::Value(json::Array{json::Value(0), json::Value(480)}),
                                json::Value(json::Array{json::Value(-640), json::Value(480)}),
                                json::Value(json::Array{json::Value(640.0), json::Value(480)}),
                                json::Value(json::Array{json::Value(4294967296ull), json::Value(480)})}) {
    // The stored size must be an array of two positive integers that fit in 32 bits. A lone
    // number, a text, a zero, a negative, a double such as 640.0 and 4294967296 (2 to the 32nd,
    // one past the largest) are each ignored without an error, leaving the two plain cards.
    m["__clipboard"] = bad;
    EXPECT_EQ(nd::cards(m).size(), 2u) << compact(bad);
  }
}

// ---- New Document: units -------------------------------------------------------------------

TEST(NewDocumentUnits, ConversionsAndTheShownDecimals) {
  // 2550 pixels at 300 ppi are 2550 / 300 = 8.5 in, and the way back gives the same pixels.
  EXPECT_EQ(nd::to_unit("in", 2550, 300), 8.5f);
  EXPECT_EQ(nd::from_unit("in", 8.5, 300), 2550.0f);
  // Going to pixels rounds to a whole number: 1 cm at 300 ppi is 300 / 2.54 = 118.11, stored as
  // 118. A half rounds up, so 99.5 becomes 100, and an unknown unit is handled like px.
  EXPECT_EQ(nd::from_unit("cm", 1, 300), 118.0f);
  EXPECT_EQ(nd::from_unit("px", 99.5, 72), 100.0f);
  EXPECT_EQ(nd::from_unit("nonsense", 99.5, 72), 100.0f);
  EXPECT_EQ(nd::to_unit("in", 3, 0), 3.0f) << "a resolution of 0 counts as 1";
  // NaN and negative resolutions are treated like 0, so a half-typed or broken resolution cannot
  // produce an infinite or negative size.
  EXPECT_EQ(nd::to_unit("in", 3, std::nan("")), 3.0f);
  EXPECT_EQ(nd::from_unit("in", 3, -5), 3.0f);
  // The shown texts, against Python's decimal module: Decimal(<the 32-bit value>).quantize(
  // 10**-decimals, rounding=ROUND_HALF_UP), trailing zeros trimmed.
  struct Case {
    const char* unit;
    double pixels, resolution;
    const char* shown;
  };
  // Inches show up to three decimals, cm, mm and picas two, points one. The ties matter: 1 px at
  // 288 ppi is 0.25 pt and shows 0.3, and 5 px at 48 ppi are 0.625 picas and show 0.63, where
  // rounding half to even would give 0.2 and 0.62.
  const Case cases[] = {
      {"in", 2550, 300, "8.5"},   {"cm", 2550, 300, "21.59"},  {"mm", 2480, 300, "209.97"}, {"pt", 1000, 300, "240"},
      {"pica", 1000, 300, "20"},  {"in", 1, 3, "0.333"},       {"cm", 1, 7, "0.36"},        {"mm", 1, 9, "2.82"},
      {"pt", 1, 288, "0.3"},      {"pica", 5, 48, "0.63"},     {"pica", 1, 16, "0.38"},     {"px", 1234, 72, "1234"},
      {"in", 1, 8, "0.125"},      {"in", 1, 1600, "0.001"},    {"cm", 333, 96, "8.81"},     {"mm", 7, 11, "16.16"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nd::shown_text(c.unit, nd::to_unit(c.unit, c.pixels, c.resolution)), c.shown)
        << c.unit << " " << c.pixels << " at " << c.resolution;
}

// set_size stores the pixels and, beside them, the number as typed with its unit. shown_size
// returns the typed number only while it still converts to the stored pixels in the unit asked
// for; otherwise it converts the pixels. That keeps rounding from changing a number under the
// user's hands.
TEST(NewDocumentUnits, TypedValuesStayWhileTheyMapToThePixels) {
  json::Object m = UiState::new_document_fields();
  m["resolution"] = json::Value(300.0);
  m["__preset"] = json::Value("Letter");
  nd::set_size(m, "width", "in", 8.5, 300);
  EXPECT_EQ(at(m, "width"), "2550");
  EXPECT_EQ(at(m, "__widthTyped"), R"({"unit":"in","value":8.5})");
  // A size typed by hand no longer belongs to a card, so the card's selection goes.
  EXPECT_EQ(at(m, "__preset"), "<absent>");
  EXPECT_EQ(nd::shown_size(m, "width", "in", 1920, 300), 8.5);
  // Asked in another unit, the pixels are converted: 2550 / 300 * 2.54 = 21.59. Asking does not
  // disturb the typed value, so switching back to inches gives 8.5 again.
  EXPECT_EQ(nd::shown_text("cm", nd::shown_size(m, "width", "cm", 1920, 300)), "21.59");
  EXPECT_EQ(nd::shown_size(m, "width", "in", 1920, 300), 8.5);
  // 210 mm at 300 ppi is 2480 pixels, which converts back to 209.97 mm: the typed 210 shows.
  nd::set_size(m, "height", "mm", 210, 300);
  EXPECT_EQ(at(m, "height"), "2480");
  EXPECT_EQ(nd::shown_size(m, "height", "mm", 1080, 300), 210.0);
  EXPECT_EQ(nd::shown_text("mm", nd::to_unit("mm", 2480, 300)), "209.97");
  // Once the pixels change otherwise, the conversion shows again.
  m["height"] = json::Value(2481);
  EXPECT_NE(nd::shown_size(m, "height", "mm", 1080, 300), 210.0);
  // A value that is not finite: one pixel, null typed.
  nd::set_size(m, "width", "in", std::numeric_limits<double>::infinity(), 300);
  EXPECT_EQ(at(m, "width"), "1");
  EXPECT_EQ(at(m, "__widthTyped"), R"({"unit":"in","value":null})");
}

// When sizes are shown in inches, a new resolution keeps the inches and changes the pixels; when
// they are shown in pixels, it keeps the pixels.
TEST(NewDocumentUnits, ResolutionKeepsInchesOrPixels) {
  json::Object m = UiState::new_document_fields();
  nd::apply_preset(m, preset_named("Print", "Letter"), 300, 72);
  nd::set_size(m, "width", "in", 8.5, 300);
  // set_size has just removed the card, so it is put back to show that set_resolution removes it
  // too.
  m["__preset"] = json::Value("Letter");
  // Letter at 150 ppi is 8.5 * 150 = 1275 by 11 * 150 = 1650 pixels. The typed 8.5 still converts
  // to the new width, so it goes on being shown.
  nd::set_resolution(m, 150);
  EXPECT_EQ(at(m, "width"), "1275");
  EXPECT_EQ(at(m, "height"), "1650");
  EXPECT_EQ(at(m, "__preset"), "<absent>");
  EXPECT_EQ(nd::shown_size(m, "width", "in", 1920, 150), 8.5);
  // The height was set by the preset and not typed, so its text comes from the pixels: 1650 / 150
  // = 11.
  EXPECT_EQ(nd::shown_text("in", nd::shown_size(m, "height", "in", 1080, 150)), "11");
  // In pixels the pixel size stays and so does the card.
  json::Object px = UiState::new_document_fields();
  nd::apply_preset(px, preset_named("Recent", "HDTV 1080p"), 300, 72);
  nd::set_resolution(px, 300);
  EXPECT_EQ(at(px, "width"), "1920");
  EXPECT_EQ(at(px, "resolution"), "300.0");
  EXPECT_EQ(at(px, "__preset"), "\"HDTV 1080p\"");
  // NaN has no JSON form and is stored as null, with no fallback number put in its place.
  nd::set_resolution(px, std::nan(""));
  EXPECT_EQ(at(px, "resolution"), "null");
}

// The typed value moves along with its side. No height was typed, so the width's entry has to
// disappear rather than stay and describe the wrong side. The built-in card stays selected in
// either orientation, but a saved preset does not.
TEST(NewDocumentUnits, OrientationSwapsSizesAndTypedValues) {
  json::Object m = UiState::new_document_fields();
  m["__widthTyped"] = obj({{"value", 20.0}, {"unit", "in"}});
  m["__preset"] = json::Value("HDTV 1080p");
  m["__savedPreset"] = json::Value("x");
  nd::swap_size(m);
  EXPECT_EQ(at(m, "width"), "1080");
  EXPECT_EQ(at(m, "height"), "1920");
  EXPECT_EQ(at(m, "__widthTyped"), "<absent>");
  EXPECT_EQ(at(m, "__heightTyped"), R"({"unit":"in","value":20.0})");
  EXPECT_EQ(at(m, "__preset"), "\"HDTV 1080p\"");
  EXPECT_EQ(at(m, "__savedPreset"), "<absent>");
}

// The px/cm field goes no higher than what "file.new" takes: 11811 px/cm is 29999.94 ppi,
// accepted; the next whole px/cm is above 30000 ppi, refused.
TEST(NewDocumentUnits, ResolutionFieldsOfferWhatFileNewTakes) {
  EXPECT_EQ(nd::resolution_field_max("in"), 30000.0f);
  EXPECT_EQ(nd::resolution_field_max("cm"), 11811.0f);
  auto app = new_app();
  // The document is a tiny 4 x 4, so only the resolution can decide whether the command succeeds.
  auto run = [&](double ppi) {
    return app->run("file.new", obj({{"width", 4}, {"height", 4}, {"resolution", ppi}}));
  };
  EXPECT_TRUE(run(static_cast<double>(nd::resolution_field_max("cm")) * 2.54));
  EXPECT_TRUE(run(nd::resolution_field_max("in")));
  // One step past the field's limit: 11812 * 2.54 = 30002.48 ppi, over the 30000 that the command
  // takes.
  EXPECT_FALSE(run((static_cast<double>(nd::resolution_field_max("cm")) + 1.0) * 2.54));
}

// ---- New Document: saved presets -----------------------------------------------------------

TEST(NewDocumentSaved, SaveApplyAndDelete) {
  auto app = new_app();
  json::Object m = UiState::new_document_fields();
  m["width"] = json::Value(1200);
  m["height"] = json::Value(800);
  m["resolution"] = json::Value(240.0);
  m["mode"] = json::Value("lab");
  m["depth"] = json::Value(16);
  m["__unit"] = json::Value("cm");
  // These two keys are the open name entry of the form. A successful save erases both, which
  // closes the entry, switches to the Saved tab and selects the new preset. A refused save leaves
  // both in place so the user can correct the name.
  m["__savingPreset"] = json::Value(true);
  m["__presetName"] = json::Value("poster a2");
  ASSERT_TRUE(nd::save_preset(*app, m));
  EXPECT_EQ(at(m, "__category"), "\"Saved\"");
  EXPECT_EQ(at(m, "__savedPreset"), "\"poster a2\"");
  EXPECT_EQ(at(m, "__savingPreset"), "<absent>");
  EXPECT_EQ(at(m, "__presetName"), "<absent>");
  EXPECT_EQ(at(m, "__unit"), "\"cm\"");
  // The test never set a resolution unit; the save leaves the form with inches.
  EXPECT_EQ(at(m, "__resUnit"), "\"in\"");
  // This pointer is used again when the preset is applied, with only refused saves in between. The
  // checks after the delete fetch the list anew.
  const DocumentPresets* list = app->session->document_presets.get();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->list.size(), 1u);
  // The resolution is stored as 240.0 but shown without its decimals, and the mode is shown in
  // capitals followed by the depth.
  EXPECT_EQ(nd::detail_line(list->list[0]), "1200 \u00d7 800 px @ 240 ppi \u00b7 LAB/16");
  // A name taken in another letter case fails and the form keeps it.
  m["__savingPreset"] = json::Value(true);
  m["__presetName"] = json::Value("Poster A2");
  const CommandResult taken = nd::save_preset(*app, m);
  ASSERT_FALSE(taken);
  // The message the command returns is also written to the form, where the dialog can show it. It
  // is stored as JSON text, so the expected side is encoded the same way.
  EXPECT_EQ(at(m, "__presetError"), compact(json::Value(taken.error())));
  EXPECT_EQ(at(m, "__savingPreset"), "true");
  EXPECT_EQ(at(m, "__presetName"), "\"Poster A2\"");
  EXPECT_EQ(app->session->document_presets.get()->list.size(), 1u);
  // A blank name fails with the naming rule.
  m["__presetName"] = json::Value("   ");
  // A name made only of spaces counts as blank, just like an empty one. Each refusal keeps the
  // entry open and adds nothing to the list.
  for (const char* blank : {"", "   "}) {
    m["__presetName"] = json::Value(blank);
    const CommandResult refused = nd::save_preset(*app, m);
    ASSERT_FALSE(refused) << "a blank name";
    EXPECT_EQ(at(m, "__presetError"), compact(json::Value(refused.error())));
    EXPECT_EQ(at(m, "__savingPreset"), "true");
  }
  EXPECT_EQ(app->session->document_presets.get()->list.size(), 1u);
  // Applying a saved preset: its values, units and name; no card, no typed values.
  json::Object fresh = UiState::new_document_fields();
  fresh["__preset"] = json::Value("Letter");
  fresh["__widthTyped"] = obj({{"value", 1.0}, {"unit", "in"}});
  // The saved preset holds no custom background colour, so applying it must also remove the one
  // the form had, or the new document would mix the two.
  fresh["backgroundColor"] = json::Value(json::Array{json::Value(1.0), json::Value(0.0), json::Value(0.0)});
  nd::apply_saved_preset(fresh, list->list[0]);
  EXPECT_EQ(at(fresh, "width"), "1200");
  EXPECT_EQ(at(fresh, "mode"), "\"lab\"");
  EXPECT_EQ(at(fresh, "depth"), "16");
  // The document's name is not part of what a preset replaces: it stays as it was in the form, and
  // the preset's own name goes only into the selection key.
  EXPECT_EQ(at(fresh, "name"), "\"Untitled-1\"");
  EXPECT_EQ(at(fresh, "__savedPreset"), "\"poster a2\"");
  EXPECT_EQ(at(fresh, "__preset"), "<absent>");
  EXPECT_EQ(at(fresh, "__widthTyped"), "<absent>");
  EXPECT_EQ(at(fresh, "backgroundColor"), "<absent>");
  // Delete of the selected preset: the selection goes, the fields stay.
  const json::Object before = fresh;
  ASSERT_TRUE(nd::delete_preset(*app, fresh, "poster a2"));
  EXPECT_EQ(at(fresh, "__savedPreset"), "<absent>");
  fresh.erase("__savedPreset");
  // Apart from the selection key, the map must be the same as before the delete, so the user keeps
  // the values the preset had filled in.
  json::Object expected = before;
  expected.erase("__savedPreset");
  EXPECT_EQ(json::Value(fresh), json::Value(expected));
  EXPECT_TRUE(app->session->document_presets.get()->list.empty());
  // A second delete finds nothing and fails, and its message reaches the form in the same way as a
  // refused save.
  EXPECT_FALSE(nd::delete_preset(*app, fresh, "poster a2"));
  EXPECT_NE(at(fresh, "__presetError").find("No such document preset"), std::string::npos);
}

// ---- New Document: frames --------------------------------------------------------------------

// File › New with a clipboard image opens on the Clipboard card; the Print tab shows its
// cards; a double click on Letter creates the document at once with Letter's values, which
// are exactly what "file.new" makes of the same parameters run directly.
TEST(NewDocumentFrames, TheDialogOpensOnTheClipboardAndADoubleClickCreates) {
  DIALOG_WINDOW_OR_SKIP(w);
  w->app->session->edit_prefs([](prefs::Preferences& p) { p.units_and_rulers.print_resolution = 240.0; });
  // The surface is default-built and holds no 640 x 480 picture, so the card's size comes from the
  // clip's rectangle.
  w->app->session->clipboard.emplace(Clip{Rect{0, 0, 640, 480}, Surface(), std::nullopt, nullptr});
  ui::Context& ctx = w->runner->ctx();
  // Without parameters the menu opens the dialog and creates nothing yet. The direct run further
  // down passes parameters and makes the document straight away.
  ASSERT_TRUE(menus::invoke(*w->app, ctx, "file.new", json::Value()));
  ASSERT_EQ(w->app->ui.dialogs.size(), 1u);
  // No node can be found before a frame is drawn, so the lookups have to wait for these.
  w->frames(3);
  ASSERT_TRUE(w->node("Clipboard"));
  EXPECT_EQ(at(w->app->ui.dialogs.back().fields, "__preset"), "\"Clipboard\"");
  EXPECT_EQ(at(w->app->ui.dialogs.back().fields, "width"), "640");
  ASSERT_TRUE(w->node("Print"));
  w->click(w->node("Print")->rect.center());
  ASSERT_TRUE(w->node("Letter")) << "the Print cards";
  // The clipboard card belongs to Recent and must not follow to another tab.
  EXPECT_FALSE(w->node("Clipboard"));
  w->double_click(w->node("Letter")->rect.center());
  EXPECT_TRUE(w->app->ui.dialogs.empty()) << "created at once";
  ASSERT_EQ(w->app->session->docs.size(), 1u);
  // A reference to the first document, which has to stay alive while the second is created and
  // becomes active, since the two are compared below.
  const Document& made = *w->app->session->active_state()->doc;
  // The print preference of 240 ppi decides the pixels: 8.5 * 240 = 2040 and 11 * 240 = 2640. With
  // 300 ppi they would be 2550 x 3300.
  EXPECT_EQ(made.width, 2040u);
  EXPECT_EQ(made.height, 2640u);
  EXPECT_EQ(made.resolution, 240.0f);
  ASSERT_TRUE(w->app->run("file.new", obj({{"background", "white"}, {"depth", 8}, {"height", 2640}, {"mode", "rgb"},
                                           {"name", "Untitled-1"}, {"resolution", 240.0}, {"width", 2040}})));
  const Document& direct = *w->app->session->active_state()->doc;
  EXPECT_EQ(direct.width, made.width);
  EXPECT_EQ(direct.height, made.height);
  EXPECT_EQ(direct.resolution, made.resolution);
  EXPECT_EQ(direct.mode, made.mode);
  ASSERT_EQ(direct.layers.size(), made.layers.size());
  EXPECT_EQ(direct.layers[0].name, made.layers[0].name);
}

// ---- Image Size and Canvas Size --------------------------------------------------------------

// A document of the given size and resolution, active.
void sized_document(BrevantoApp& app, std::uint32_t w, std::uint32_t h, double ppi, std::string_view extra = {}) {
  // The default is a plain document; extra changes only depth, mode or background for the three
  // words handled below, and any other text has no effect.
  json::Object p{{"width", w}, {"height", h}, {"resolution", ppi}, {"name", "d"}};
  if (extra == "rgb16") p["depth"] = json::Value(16);
  if (extra == "cmyk32") {
    p["mode"] = json::Value("cmyk");
    p["depth"] = json::Value(32);
    p["background"] = json::Value("transparent");
  }
  if (extra == "transparent") p["background"] = json::Value("transparent");
  // A fatal assertion returns from this helper only. The calling test goes on, so a failure here
  // can be followed by others that merely result from it.
  ASSERT_TRUE(app.run("file.new", obj(std::move(p))));
}

// Returns a copy of the new dialog's fields. Edits to the copy do not reach the dialog; a test
// that wants to press OK with them must first assign the copy back to the dialog's fields.
json::Object opened(BrevantoApp& app, std::string_view id) {
  const auto dialog = sizing::open(app, id);
  EXPECT_TRUE(dialog.has_value());
  return app.ui.dialogs.back().fields;
}

// RGB 8-bit with alpha is 4 * 1 = 4 bytes, RGB 16-bit without alpha 3 * 2 = 6, and CMYK 32-bit
// with alpha 5 * 4 = 20. Duotone counts as a single channel.
TEST(Sizing, BytesPerPixelAndSizeTexts) {
  // The bottom layer's own pixels: (channels + alpha) x bytes per sample.
  struct Case {
    PixelFormat format;
    std::uint32_t bytes;
  };
  const Case cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, 4},     {{ColorMode::Rgb, SampleType::U16, false}, 6},
      {{ColorMode::Cmyk, SampleType::F32, true}, 20},  {{ColorMode::Grayscale, SampleType::U8, false}, 1},
      {{ColorMode::Lab, SampleType::U16, true}, 8},    {{ColorMode::Duotone, SampleType::U8, false}, 1},
  };
  for (const Case& c : cases) {
    Document doc = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    doc.layers.clear();
    doc.layers.push_back(Layer::raster("bottom", c.format));
    // The first layer in the list is the bottom one. This top layer would give 4 * 4 = 16 bytes, a
    // result that none of the cases expects, so reading the wrong end of the list would show.
    doc.layers.push_back(Layer::raster("top", {ColorMode::Rgb, SampleType::F32, true}));
    EXPECT_EQ(sizing::bytes_per_pixel(doc), c.bytes) << c.bytes;
  }
  Document doc = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  doc.layers.clear();
  // With no pixels at the bottom to measure, whether the list is empty or starts with a group, the
  // result falls back to 4 bytes.
  EXPECT_EQ(sizing::bytes_per_pixel(doc), 4u) << "no layer";
  doc.layers.push_back(Layer::create("group", LayerContent{LayerContent::Group{}}));
  EXPECT_EQ(sizing::bytes_per_pixel(doc), 4u) << "a group at the bottom";
  // The unit is chosen before rounding: 1048575 bytes is one short of a megabyte, so it stays in K
  // and rounds to 1024K. Megabytes show one decimal, gigabytes two, and small sizes do not drop
  // below 1K.
  EXPECT_EQ(sizing::byte_size_text(1048575), "1024K");
  EXPECT_EQ(sizing::byte_size_text(1048576), "1.0M");
  EXPECT_EQ(sizing::byte_size_text(1073741824), "1.00G");
  EXPECT_EQ(sizing::byte_size_text(100), "1K");
  EXPECT_EQ(sizing::byte_size_text(2.25 * 1073741824), "2.25G");
}

TEST(Sizing, OpeningReadsTheDocumentAndThePreferences) {
  auto app = new_app();
  // The failed opening must not leave a dialog behind, which the next line checks.
  EXPECT_FALSE(sizing::open(*app, "image.imageSize")) << "no document";
  EXPECT_TRUE(app->ui.dialogs.empty());
  sized_document(*app, 3000, 2000, 300);
  // The preferences change before the dialog opens, because the ruler unit and the interpolation
  // method are read at that moment.
  app->session->edit_prefs([](prefs::Preferences& p) {
    p.units_and_rulers.rulers = prefs::Unit::Cm;
    p.general.image_interpolation = prefs::Interpolation::BicubicSharper;
  });
  const json::Object m = opened(*app, "image.imageSize");
  EXPECT_EQ(at(m, "__unit"), "\"cm\"");
  EXPECT_EQ(at(m, "resample"), "\"bicubicSharper\"");
  // A second copy of the method is kept for later: switching resampling off overwrites "resample"
  // with "none", and switching it on again restores the method from here.
  EXPECT_EQ(at(m, "__resample"), "\"bicubicSharper\"");
  EXPECT_EQ(at(m, "__constrain"), "true");
  EXPECT_EQ(at(m, "__sizing"), "true");
  EXPECT_EQ(at(m, "resolution"), "300.0");
  // The dialog stores the id of the document it was opened on, so that an OK can be refused once
  // another document is active.
  EXPECT_EQ(at(m, "__params"), R"({"document":)" + std::to_string(app->session->active_state()->doc->id.value) + "}");
  const json::Object c = opened(*app, "image.canvasSize");
  EXPECT_EQ(at(c, "anchor"), "\"center\"");
  EXPECT_EQ(at(c, "relative"), "false");
  EXPECT_EQ(at(c, "extensionColor"), "\"background\"");
  // Canvas Size does not change the resolution, so the map has no such key. Unit conversions get
  // theirs from conversion_resolution().
  EXPECT_EQ(at(c, "resolution"), "<absent>");
  EXPECT_TRUE(sizing::is_sizing("image.imageSize"));
  EXPECT_TRUE(sizing::is_sizing("image.canvasSize"));
  EXPECT_FALSE(sizing::is_sizing("image.crop"));
}

TEST(Sizing, ImageSizeFieldRules) {
  auto app = new_app();
  sized_document(*app, 3000, 2000, 72);
  json::Object m = opened(*app, "image.imageSize");
  // Constrain on: a width of 1500 pixels gives a height of 1000.
  m["width"] = json::Value(sizing::entered_pixels("px", 1500, 72, 3000));
  sizing::image_size_edited(m, true, false);
  // The height follows the original proportions: 1500 * 2000 / 3000 = 1000.
  EXPECT_EQ(at(m, "height"), "1000.0");
  // 0 or below stores 1, and the height follows.
  for (const double typed : {0.0, -5.0}) {
    m["width"] = json::Value(sizing::entered_pixels("px", typed, 72, 3000));
    sizing::image_size_edited(m, true, false);
    EXPECT_EQ(at(m, "width"), "1");
    // The proportions alone would give 1 * 2000 / 3000 = 0.67, so the height is held at one pixel
    // too.
    EXPECT_EQ(at(m, "height"), "1.0");
  }
  // 50 % of 3001 stores 1500.5 unrounded.
  json::Object odd = m;
  odd["__origW"] = json::Value(3001.0);
  odd["width"] = json::Value(sizing::entered_pixels("percent", 50, 72, 3001));
  EXPECT_EQ(at(odd, "width"), "1500.5");
  // Resolution with resampling on leaves the pixels.
  m["width"] = json::Value(3000.0);
  m["height"] = json::Value(2000.0);
  sizing::image_size_resolution(m, 300);
  EXPECT_EQ(at(m, "width"), "3000.0");
  EXPECT_EQ(at(m, "resolution"), "300.0");
  // Puts 72 ppi back, because the inch calculation below starts from it.
  sizing::image_size_resolution(m, 72);
  // Resample off: "none", the size back; in inches a width of 10 becomes 300 ppi.
  m["width"] = json::Value(1234.0);
  // Switching resampling off fixes the pixel count, so the 1234 entered before is dropped and the
  // original 3000 returns.
  sizing::image_size_resample(m, false);
  EXPECT_EQ(at(m, "resample"), "\"none\"");
  EXPECT_EQ(at(m, "width"), "3000.0");
  m["width"] = json::Value(sizing::entered_pixels("in", 10, sizing::conversion_resolution(m), 3000));
  sizing::image_size_edited(m, true, false);
  // 10 in at 72 ppi arrives as 720 pixels. With the pixel count fixed, the edit changes the
  // resolution instead, to 3000 / 10 = 300 ppi, and the width goes back to 3000.
  EXPECT_EQ(at(m, "resolution"), "300.0");
  EXPECT_EQ(at(m, "width"), "3000.0");
  EXPECT_EQ(at(m, "height"), "2000.0");
  // The derived resolution stops at what the command takes.
  m["width"] = json::Value(sizing::entered_pixels("in", 0.001, sizing::conversion_resolution(m), 3000));
  sizing::image_size_edited(m, true, false);
  // 3000 pixels across a thousandth of an inch would need 3,000,000 ppi, so the result is cut to
  // 10000.
  EXPECT_EQ(at(m, "resolution"), "10000.0");
  // Back on: the method the dialog opened with.
  m["__resample"] = json::Value("bilinear");
  sizing::image_size_resample(m, true);
  // The test changed only the stored copy to bilinear, so this result shows that the method comes
  // from there and not from the preferences.
  EXPECT_EQ(at(m, "resample"), "\"bilinear\"");
}

TEST(Sizing, ImageSizeOkGivesWhatTheCommandGivesDirectly) {
  auto app = new_app();
  sized_document(*app, 64, 48, 72);
  json::Object m = opened(*app, "image.imageSize");
  m["width"] = json::Value(sizing::entered_pixels("percent", 50, 72, 64));
  sizing::image_size_edited(m, true, false);
  // m is a copy, so the edited map has to be handed back to the dialog before OK can use it.
  app->ui.dialogs.back().fields = m;
  const CommandResult ok = dialogs::confirm(*app, app->ui.dialogs.back().id);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(app->ui.dialogs.empty());
  // The resample runs as a job: its end is waited for.
  testing::finish_jobs(*app->session);
  // Copied by value, because the next document becomes the active one and the two are compared
  // afterwards.
  const Document via_dialog = *app->session->active_state()->doc;
  sized_document(*app, 64, 48, 72);
  // The same halving sent by hand: 32 x 24 at 72 ppi. at() returns the method with its JSON
  // quotes, so substr drops the first and last character to leave the bare word.
  ASSERT_TRUE(app->run("image.imageSize", obj({{"width", 32.0}, {"height", 24.0}, {"resolution", 72.0},
                                              {"resample", std::string(at(m, "resample")).substr(1, at(m, "resample").size() - 2)}})));
  testing::finish_jobs(*app->session);
  const Document& direct = *app->session->active_state()->doc;
  EXPECT_EQ(via_dialog.width, 32u);
  EXPECT_EQ(via_dialog.height, 24u);
  EXPECT_EQ(direct.width, via_dialog.width);
  EXPECT_EQ(direct.height, via_dialog.height);
  EXPECT_EQ(direct.resolution, via_dialog.resolution);
  ASSERT_EQ(direct.layers.size(), via_dialog.layers.size());
  // Compares the surfaces themselves and not just their sizes, so a different resampling method on
  // one road would show.
  EXPECT_TRUE(*direct.layers[0].surface() == *via_dialog.layers[0].surface());
}

// The dialog acts on the document it was opened on: OK on another refuses and keeps it.
TEST(Sizing, OkOnAnotherDocumentIsRefused) {
  auto app = new_app();
  sized_document(*app, 30, 20, 72);
  json::Object m = opened(*app, "image.imageSize");
  // The dialog is confirmed by its id, which stays the same while another document becomes active.
  const std::uint64_t id = app->ui.dialogs.back().id;
  app->ui.dialogs.back().fields["width"] = json::Value(15.0);
  app->ui.dialogs.back().fields["height"] = json::Value(10.0);
  sized_document(*app, 50, 40, 72);  // B is active now
  const CommandResult r = dialogs::confirm(*app, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the target document is no longer active");
  EXPECT_EQ(app->session->active_state()->doc->width, 50u) << "B untouched";
  ASSERT_EQ(app->ui.dialogs.size(), 1u) << "the dialog keeps its fields";
  EXPECT_EQ(at(app->ui.dialogs.back().fields, "width"), "15.0");
  // Back on A, the same OK resamples A.
  ASSERT_TRUE(app->run("document.activate", obj({{"document", 0}})));
  // The number given to the command is the position in the list: 0 is the document made first, and
  // the second is read below as docs[1].
  ASSERT_EQ(app->session->active_state()->doc->width, 30u);
  ASSERT_TRUE(dialogs::confirm(*app, id));
  testing::finish_jobs(*app->session);
  EXPECT_EQ(app->session->active_state()->doc->width, 15u);
  EXPECT_EQ(app->session->docs[1].doc->width, 50u) << "B untouched";
}

// A document may hold more pixels per inch (New Document takes up to 30000) than Image Size
// can set (10000): OK without a new resolution keeps the document's own instead of
// sending it to be clamped without a word; a typed one is sent as typed.
TEST(Sizing, OkKeepsAResolutionBeyondTheDialogsRangeUnlessOneIsTyped) {
  auto app = new_app();
  sized_document(*app, 30, 20, 30000);
  (void)opened(*app, "image.imageSize");
  const std::uint64_t id = app->ui.dialogs.back().id;
  // Only the sides are written here. The resolution stays as it was at opening, so this OK carries
  // no new one.
  app->ui.dialogs.back().fields["width"] = json::Value(15.0);
  app->ui.dialogs.back().fields["height"] = json::Value(10.0);
  ASSERT_TRUE(dialogs::confirm(*app, id));
  testing::finish_jobs(*app->session);
  EXPECT_EQ(app->session->active_state()->doc->width, 15u);
  EXPECT_EQ(app->session->active_state()->doc->resolution, 30000.0f) << "the document's resolution kept";

  (void)opened(*app, "image.imageSize");
  const std::uint64_t again = app->ui.dialogs.back().id;
  // This time the resolution itself is edited, to a value within the dialog's range, so it must
  // replace the document's 30000.
  sizing::image_size_resolution(app->ui.dialogs.back().fields, 300.0);
  ASSERT_TRUE(dialogs::confirm(*app, again));
  testing::finish_jobs(*app->session);
  EXPECT_EQ(app->session->active_state()->doc->resolution, 300.0f) << "a typed resolution is sent";
}

TEST(Sizing, CanvasSizeRelativeUnitsAndAnchorArrows) {
  auto app = new_app();
  sized_document(*app, 3000, 2000, 300);
  json::Object m = opened(*app, "image.canvasSize");
  // In relative mode the fields hold the difference from the current size, so an unchanged canvas
  // reads 0 by 0.
  sizing::canvas_size_relative(m, true);
  EXPECT_EQ(at(m, "width"), "0.0");
  EXPECT_EQ(at(m, "height"), "0.0");
  m["width"] = json::Value(sizing::entered_pixels("px", 100, 300, 3000));
  // The change is added to the document's size: 3000 + 100 = 3100. Leaving relative mode writes
  // that sum into the field.
  EXPECT_EQ(sizing::canvas_new_size(m)[0], 3100.0);
  sizing::canvas_size_relative(m, false);
  EXPECT_EQ(at(m, "width"), "3100.0");
  EXPECT_EQ(at(m, "relative"), "false");
  // A relative -3000 shows a zero width: 1K.
  json::Object shrunk = m;
  sizing::canvas_size_relative(shrunk, true);
  shrunk["width"] = json::Value(-3000.0);
  const auto [nw, nh] = sizing::canvas_new_size(shrunk);
  // A relative size can reach zero or go below it, so both sides are held at 0 before they are
  // multiplied by the 4 bytes per pixel; the text then shows its smallest value.
  EXPECT_EQ(sizing::byte_size_text(std::max(nw, 0.0) * std::max(nh, 0.0) * 4), "1K");
  // Inches convert with the document's resolution.
  EXPECT_EQ(sizing::shown_value("in", 3000, sizing::conversion_resolution(m), 3000), 10.0);
  EXPECT_EQ(sizing::entered_pixels("in", 11, sizing::conversion_resolution(m), 3000), 3300.0);
  // An unknown extension colour and anchor are sent unchanged.
  m["extensionColor"] = json::Value("#12ab34");
  m["anchor"] = json::Value("middle");
  // An anchor text that is not known is drawn as the centre, cell 4, but the stored text is left
  // alone and goes to the command unchanged.
  EXPECT_EQ(sizing::anchor_cell("middle"), 4);
  m["width"] = json::Value(3100.0);
  m["height"] = json::Value(2000.0);
  app->ui.dialogs.back().fields = m;
  // Arrows: for every anchor, the cells next to it point away from it.
  for (int a = 0; a < 9; ++a) {
    const auto arrows = sizing::anchor_arrows(a, 4000, 3000, 3000, 2000);
    for (int i = 0; i < 9; ++i) {
      // Cells are numbered by rows from 0 to 8, so i % 3 is the column and i / 3 the row. For
      // anchor 0 and cell 4 both differences are 1, and the arrow is (0.707, 0.707), pointing down
      // and to the right with length 1.
      const int dc = i % 3 - a % 3, dr = i / 3 - a / 3;
      const bool shows = !(dc == 0 && dr == 0) && std::abs(dc) <= 1 && std::abs(dr) <= 1;
      ASSERT_EQ(arrows[i].has_value(), shows) << "anchor " << a << " cell " << i;
      if (!shows) continue;
      const double len = std::hypot(dc, dr);
      EXPECT_NEAR((*arrows[i])[0], dc / len, 1e-12);
      EXPECT_NEAR((*arrows[i])[1], dr / len, 1e-12);
    }
  }
  // topLeft: only top, left and center.
  const auto tl = sizing::anchor_arrows(0, 4000, 3000, 3000, 2000);
  int shown = 0;
  for (const auto& x : tl) shown += x.has_value() ? 1 : 0;
  EXPECT_EQ(shown, 3);
  EXPECT_TRUE(tl[1] && tl[3] && tl[4]);
  // A narrower canvas turns the horizontal parts inward; the vertical ones stay.
  const auto narrow = sizing::anchor_arrows(4, 2000, 3000, 3000, 2000);
  // Cell 3 lies left of the centre, and its arrow would point left on a growing canvas. The width
  // shrinks from 3000 to 2000, so it points right, towards the anchor; the height grows from 2000
  // to 3000, so the arrows above and below still point outward.
  EXPECT_EQ((*narrow[3])[0], 1.0);
  EXPECT_EQ((*narrow[5])[0], -1.0);
  EXPECT_EQ((*narrow[1])[1], -1.0);
  EXPECT_EQ((*narrow[7])[1], 1.0);
  // OK sends the unknown texts as they are; the engine takes the "#rrggbb" colour.
  const CommandResult r = dialogs::confirm(*app, app->ui.dialogs.back().id);
  ASSERT_TRUE(r) << r.error();
  testing::finish_jobs(*app->session);
  EXPECT_EQ(app->session->active_state()->doc->width, 3100u);
  // The journal's last entry holds the parameters as the command got them, which shows that
  // neither text was replaced by a default on the way.
  EXPECT_EQ(*app->session->journal.back().params.find("extensionColor")->if_string(), std::string("#12ab34"));
  EXPECT_EQ(*app->session->journal.back().params.find("anchor")->if_string(), std::string("middle"));
}

// Image › Image Size… and Canvas Size… open their dialogs; without a document they say so.
TEST(Sizing, TheMenuOpensTheDialogsAndNothingRunsUnasked) {
  DIALOG_WINDOW_OR_SKIP(w);
  ui::Context& ctx = w->runner->ctx();
  const CommandResult none = menus::invoke(*w->app, ctx, "image.imageSize", json::Value());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no document");
  sized_document(*w->app, 40, 30, 72);
  for (const std::string_view id : {"image.imageSize", "image.canvasSize"}) {
    // A command that changed the document would move its revision, so an equal number after the
    // frames shows that opening the dialog ran nothing.
    const std::size_t revision = w->app->session->active_state()->revision;
    ASSERT_TRUE(menus::invoke(*w->app, ctx, id, json::Value()));
    ASSERT_EQ(w->app->ui.dialogs.size(), 1u);
    EXPECT_TRUE(sizing::owns(w->app->ui.dialogs.back().fields));
    w->frames(3);
    EXPECT_TRUE(w->node("Width:") || w->node("Relative") || w->node("Resample")) << "the body is drawn";
    EXPECT_EQ(w->app->session->active_state()->revision, revision) << "nothing ran";
    // Closed before the next round, which expects exactly one dialog to be open.
    ASSERT_TRUE(dialogs::cancel(*w->app, w->app->ui.dialogs.back().id));
  }
  // Canvas Size: Relative ticked in the dialog turns the fields into changes.
  ASSERT_TRUE(menus::invoke(*w->app, ctx, "image.canvasSize", json::Value()));
  w->frames(3);
  ASSERT_TRUE(w->node("Relative"));
  // The Width field holds the keyboard from the opening on; a click on the window's title
  // ends its editing first.
  const std::vector<ui::Rect> rects = dialogs::rects(w->runner->ctx());
  ASSERT_EQ(rects.size(), 1u);
  w->click({rects[0].center().x, rects[0].min.y + 14.0f});
  w->click(w->node("Relative")->rect.center());
  EXPECT_EQ(at(w->app->ui.dialogs.back().fields, "relative"), "true");
  // Relative mode turns the unchanged width of 40 into a change of 0.
  EXPECT_EQ(at(w->app->ui.dialogs.back().fields, "width"), "0.0");
  // The cells of the anchor grid carry their anchor's name as label, the same text that a click
  // stores in the field.
  ASSERT_TRUE(w->node("topLeft"));
  w->click(w->node("topLeft")->rect.center());
  EXPECT_EQ(at(w->app->ui.dialogs.back().fields, "anchor"), "\"topLeft\"");
}

// Both dialogs open with the Width field editing; one click on OK ends that editing and
// confirms, as the field keeps its place (and OK its own) whether it edits or not.
TEST(Sizing, OneClickOnOkConfirmsWhileTheWidthFieldEdits) {
  for (const std::string_view id : {"image.imageSize", "image.canvasSize"}) {
    SCOPED_TRACE(id);
    DIALOG_WINDOW_OR_SKIP(w);
    sized_document(*w->app, 40, 30, 72);
    ASSERT_TRUE(menus::invoke(*w->app, w->runner->ctx(), id, json::Value()));
    w->frames(4);
    ASSERT_TRUE(w->runner->ctx().text_field_focused()) << "the Width field edits";
    // The button's place is read while the field is still editing. The click then uses this
    // position, so it misses if the end of the editing shifts the layout.
    const std::optional<ui::AccessNode> ok = w->node("OK");
    ASSERT_TRUE(ok);
    w->click(ok->rect.center());
    EXPECT_TRUE(w->app->ui.dialogs.empty()) << "one click confirmed";
  }
}

// A field set through the control dispatcher while it has the keyboard stands in the
// frames after it (the field's editor gives the value up), and the dialog runs with it: New
// Document opens with its Name field editing, Image Size and Canvas Size with Width.
TEST(DialogSet, AValueSetWhileTheFieldEditsStands) {
  struct Case {
    const char* command;
    const char* field;
    json::Value value;
    std::string shown;  // the field's JSON after the frames
  };
  const Case cases[] = {
      {"file.new", "name", json::Value("Set from outside"), "\"Set from outside\""},
      {"image.imageSize", "width", json::Value(77), "77"},
      {"image.canvasSize", "width", json::Value(77), "77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    DIALOG_WINDOW_OR_SKIP(w);
    sized_document(*w->app, 40, 30, 72);
    // Counted after the setup document exists, so a successful New Document must add exactly one.
    const std::size_t docs = w->app->session->docs.size();
    ASSERT_TRUE(menus::invoke(*w->app, w->runner->ctx(), c.command, json::Value()));
    w->frames(4);
    ASSERT_TRUE(w->runner->ctx().text_field_focused()) << "the field edits";
    const std::uint64_t dialog = w->app->ui.dialogs.back().id;
    // The request needs a sender, but the answer is checked on what dispatch() returns; the
    // receiving end is not read here.
    auto [tx, rx] = channel<json::Value>();
    ControlRequest set{"ui.dialog.set",
                       json::Value(json::Object{{"dialog", dialog}, {"field", c.field}, {"value", c.value}}),
                       std::move(tx), std::nullopt};
    // Served in a frame's logic pass, before the dialogs are drawn, as the program serves it.
    std::optional<Disposition> answer;
    (void)w->runner->frame({}, [&](ui::Ui& ui) {
      // The order matters: the value is set after the logic pass and before the dialogs are drawn,
      // so the focused editor meets the new value in this same frame and must not write its old
      // text over it.
      w->app->logic_pass(ui.ctx());
      answer = control::dispatch(*w->app, ui.ctx(), set);
      dialogs::show(*w->app, ui);
    });
    ASSERT_TRUE(answer && std::holds_alternative<disposition::Reply>(*answer));
    EXPECT_EQ(json::write_compact(std::get<disposition::Reply>(*answer).value), R"({"ok":true,"result":null})");
    w->frames(4);
    ASSERT_EQ(w->app->ui.dialogs.size(), 1u);
    // Four more frames have passed with the field on screen. The number must still be the integer
    // 77 that was sent, neither the old width nor a rewritten form of it.
    EXPECT_EQ(at(w->app->ui.dialogs.back().fields, c.field), c.shown);
    ASSERT_TRUE(dialogs::confirm(*w->app, dialog));
    testing::finish_jobs(*w->app->session);
    w->frames(2);
    if (std::string_view(c.command) == "file.new") {
      ASSERT_EQ(w->app->session->docs.size(), docs + 1);
      EXPECT_EQ(w->app->session->active_state()->doc->name, "Set from outside");
    } else {
      EXPECT_EQ(w->app->session->active_state()->doc->width, 77u);
    }
  }
}

// ---- Rasterize prompt -------------------------------------------------------------------------

TEST(RasterizePrompt, PixelToolsAndTheClassicGradient) {
  const Tool pixel[] = {Tool::Brush,  Tool::Pencil,      Tool::MixerBrush,   Tool::ColorReplacement,
                        Tool::Eraser, Tool::BackgroundEraser, Tool::MagicEraser, Tool::PaintBucket,
                        Tool::Remove, Tool::SpotHealing, Tool::Healing,      Tool::RedEye,
                        Tool::CloneStamp, Tool::PatternStamp, Tool::HistoryBrush, Tool::Blur,
                        Tool::Sharpen, Tool::Smudge,     Tool::Dodge,        Tool::Burn,
                        Tool::Sponge};
  // Goes through every tool and not just the list, so a tool that is wrongly counted as a pixel
  // tool fails as well.
  for (const Tool t : all_tools()) {
    const bool expected = std::find(std::begin(pixel), std::end(pixel), t) != std::end(pixel);
    EXPECT_EQ(rasterize_prompt::pixel_tool(t, false), expected) << name_of(t);
    // The second argument stands for the classic gradient option and makes a difference for the
    // Gradient tool alone.
    EXPECT_EQ(rasterize_prompt::pixel_tool(t, true), expected || t == Tool::Gradient) << name_of(t);
  }
}

// Not a gtest fixture: each test creates it and calls SetUp() itself. Before that call there is no
// document and the shape id is unset.
struct PromptRig {
  std::unique_ptr<BrevantoApp> app = new_app();
  LayerId shape;
  void SetUp() {
    ASSERT_TRUE(app->run("file.new", obj({{"width", 40}, {"height", 30}, {"background", "white"}})));
    ASSERT_TRUE(app->run("shape.create", obj({{"rect", json::Array{json::Value(4), json::Value(4), json::Value(20),
                                                                     json::Value(12)}}})));
    // The new shape layer is active after its command, so its id can be read from there.
    shape = *app->session->active_state()->active_layer;
    app->ui.tool = Tool::Brush;
  }
};

TEST(RasterizePrompt, WhenAPressIsStopped) {
  PromptRig r;
  r.SetUp();
  BrevantoApp& app = *r.app;
  // The answer is a pair, the kind of the content and the id of the layer to rasterize, or nothing
  // when the press may go through.
  auto need = rasterize_prompt::needed(app);
  ASSERT_TRUE(need);
  EXPECT_EQ(need->first, "shape");
  EXPECT_EQ(need->second, r.shape);
  // Other tools pass; the Gradient only while classic.
  EXPECT_FALSE(rasterize_prompt::intercept(app, Tool::Move, 5, 5, 1.0f));
  EXPECT_FALSE(rasterize_prompt::intercept(app, Tool::Gradient, 5, 5, 1.0f));
  EXPECT_TRUE(app.ui.dialogs.empty());
  app.ui.tool_options.gradient_classic = true;
  EXPECT_TRUE(rasterize_prompt::intercept(app, Tool::Gradient, 5, 5, 1.0f));
  ASSERT_EQ(app.ui.dialogs.size(), 1u);
  // A reference into the open dialog, so it may be used only until the cancel further down.
  const json::Object& rec = app.ui.dialogs.back().fields;
  EXPECT_EQ(at(rec, "__rasterize"), "\"shape\"");
  EXPECT_EQ(at(rec, "__command"), "\"layer.rasterize.shape\"");
  EXPECT_EQ(at(rec, "__label"), "\"Brevanto\"");
  EXPECT_EQ(at(rec, "tool"), "\"Gradient\"");
  EXPECT_EQ(at(rec, "layer"), std::to_string(r.shape.value));
  // The press's position and its last value are kept in the record so that OK can repeat the
  // click.
  EXPECT_EQ(at(rec, "at"), "[5.0,5.0,1.0]");
  // A second press while it is open is swallowed: no second prompt.
  EXPECT_TRUE(rasterize_prompt::intercept(app, Tool::Brush, 6, 6, 0.5f));
  EXPECT_EQ(app.ui.dialogs.size(), 1u);
  ASSERT_TRUE(dialogs::cancel(app, app.ui.dialogs.back().id));
  // Locked layers (pixels or all) raise nothing.
  for (const char* lock : {"pixels", "all"}) {
    ASSERT_TRUE(app.run("layer.lockLayers", obj({{lock, true}})));
    // With nothing to rasterize, intercept() returns false and the press goes on to the tool.
    EXPECT_FALSE(rasterize_prompt::needed(app)) << lock;
    EXPECT_FALSE(rasterize_prompt::intercept(app, Tool::Brush, 5, 5, 1.0f));
    // Unlocked again at the end of each round, so that each lock is tested on its own and the
    // layer is left free for the steps after the loop.
    ASSERT_TRUE(app.run("layer.lockLayers", obj({{lock, false}})));
  }
  // A pixel layer needs nothing.
  ASSERT_TRUE(app.run("layer.new.layer", obj({})));
  EXPECT_FALSE(rasterize_prompt::needed(app));
  EXPECT_TRUE(app.ui.dialogs.empty());
}

// The canvas asks the prompt before a press reaches the tool: a Brush press on the shape
// layer opens the prompt and paints nothing; a second press is swallowed.
TEST(RasterizePrompt, TheCanvasPressRaisesThePrompt) {
  PromptRig r;
  r.SetUp();
  BrevantoApp& app = *r.app;
  const std::uint64_t revision = app.session->active_state()->revision;
  using Kind = canvas::ToolEvent::Kind;
  // The point lies outside the shape's rectangle: the active layer decides about the prompt, not
  // what is under the pointer.
  canvas::tool_event(app, canvas::ToolEvent{Kind::Press, 30, 20, 1.0f}, canvas::Mods{});
  canvas::tool_event(app, canvas::ToolEvent{Kind::Release, 30, 20, 1.0f}, canvas::Mods{});
  ASSERT_EQ(app.ui.dialogs.size(), 1u);
  EXPECT_TRUE(rasterize_prompt::owns(app.ui.dialogs.back().fields));
  canvas::tool_event(app, canvas::ToolEvent{Kind::Press, 31, 21, 1.0f}, canvas::Mods{});
  canvas::tool_event(app, canvas::ToolEvent{Kind::Release, 31, 21, 1.0f}, canvas::Mods{});
  EXPECT_EQ(app.ui.dialogs.size(), 1u);
  EXPECT_EQ(app.session->active_state()->revision, revision) << "nothing painted";
}

// A Brush drag (not just a click) on the shape layer raises the prompt alone: the blocked
// gesture's movement does not add the Move Tool's "layer is locked" notice.
TEST(RasterizePrompt, ADragRaisesThePromptAlone) {
  PromptRig r;
  r.SetUp();
  BrevantoApp& app = *r.app;
  using Kind = canvas::ToolEvent::Kind;
  canvas::tool_event(app, canvas::ToolEvent{Kind::Press, 30, 20, 1.0f}, canvas::Mods{});
  // The drags run on to 50, 30, past the edge of the 40 x 30 document, and still belong to the
  // blocked press.
  canvas::tool_event(app, canvas::ToolEvent{Kind::Drag, 40, 25, 1.0f}, canvas::Mods{});
  canvas::tool_event(app, canvas::ToolEvent{Kind::Drag, 50, 30, 1.0f}, canvas::Mods{});
  canvas::tool_event(app, canvas::ToolEvent{Kind::Release, 50, 30, 1.0f}, canvas::Mods{});
  ASSERT_EQ(app.ui.dialogs.size(), 1u);
  EXPECT_TRUE(rasterize_prompt::owns(app.ui.dialogs.back().fields));
}

// Each kind of layer content that a command can make here with its prompt: the kind name,
// the rasterize command and the question; OK rasterizes it. A layer mask being painted
// raises nothing.
TEST(RasterizePrompt, KindsAndMaskTargets) {
  // make is the command that creates the layer and params its arguments. Of the question only the
  // beginning is compared, so the rest of its wording can change freely.
  struct Case {
    const char* kind;
    const char* command;
    const char* make;
    json::Object params;
    const char* message_start;
  };
  const Case cases[] = {
      {"shape", "layer.rasterize.shape", "shape.create",
       json::Object{{"rect", json::Array{json::Value(2), json::Value(2), json::Value(10), json::Value(8)}}},
       "This shape layer must be rasterized"},
      {"fill", "layer.rasterize.fillContent", "layer.newFillLayer.solidColor", json::Object{},
       "This fill layer must be rasterized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto app = new_app();
    ASSERT_TRUE(app->run("file.new", obj({{"width", 20}, {"height", 16}, {"background", "white"}})));
    const CommandResult made = app->run(c.make, obj(c.params));
    ASSERT_TRUE(made) << made.error();
    // A new fill layer may come with its mask targeted; its content is what is painted here.
    app->ui.mask_targeted = false;
    const auto need = rasterize_prompt::needed(*app);
    ASSERT_TRUE(need);
    EXPECT_EQ(need->first, c.kind);
    ASSERT_TRUE(rasterize_prompt::intercept(*app, Tool::PaintBucket, 3, 3, 1.0f));
    const json::Object& rec = app->ui.dialogs.back().fields;
    EXPECT_EQ(at(rec, "__command"), "\"" + std::string(c.command) + "\"");
    // rfind with position 0 succeeds only at the very start, so this is a starts-with check. The
    // leading quote is there because at() returns the message as JSON.
    EXPECT_EQ(at(rec, "message").rfind("\"" + std::string(c.message_start), 0), 0u) << at(rec, "message");
    const CommandResult ok = dialogs::confirm(*app, app->ui.dialogs.back().id);
    ASSERT_TRUE(ok) << ok.error();
    // The layer is looked up by the id taken before OK: rasterizing replaces its content and keeps
    // the layer.
    EXPECT_EQ(app->session->active_state()->doc->layer(need->second)->content.kind(), LayerContent::Kind::Raster);
  }
  // A layer mask being painted: the prompt stays away.
  PromptRig r;
  r.SetUp();
  ASSERT_TRUE(r.app->run("layer.layerMask.revealAll", obj({})));
  r.app->ui.mask_targeted = true;
  EXPECT_FALSE(rasterize_prompt::needed(*r.app));
  EXPECT_FALSE(rasterize_prompt::intercept(*r.app, Tool::Brush, 5, 5, 1.0f));
  // Only the target flag changes back, with the mask still on the layer, so the flag decides and
  // not the presence of a mask.
  r.app->ui.mask_targeted = false;
  EXPECT_TRUE(rasterize_prompt::needed(*r.app)) << "the shape's own pixels again";
}

TEST(RasterizePrompt, OkRasterizesAndReplaysTheClick) {
  PromptRig r;
  r.SetUp();
  BrevantoApp& app = *r.app;
  ASSERT_TRUE(rasterize_prompt::intercept(app, Tool::Brush, 10, 8, 0.8f));
  // The user may have changed tools while the prompt was open. OK has to bring back the tool
  // stored in the record, or the click would be repeated with the wrong one.
  app.ui.tool = Tool::Move;
  // The history at its state limit: the replayed step leaves the number of states as it
  // was, the revision still moves.
  DocState& st = *app.session->active_state();
  st.history.max_states = std::max<std::size_t>(st.history.entries().size() - 1, 1);
  const std::size_t states = st.history.entries().size();
  const std::uint64_t dialog = app.ui.dialogs.back().id;
  const CommandResult ok = dialogs::confirm(app, dialog);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(app.ui.dialogs.empty());
  // At the limit a new state pushes out an old one, so the number of states cannot tell whether
  // the click painted; the answer must still be true.
  EXPECT_EQ(compact(*ok->find("painted")), "true");
  EXPECT_EQ(app.ui.tool, Tool::Brush) << "the stored tool is current";
  const Layer* l = app.session->active_state()->doc->layer(r.shape);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(app.session->active_state()->history.entries().size(), states) << "the count of states stayed";
}

TEST(RasterizePrompt, ConfirmWithoutTheLayerActiveDoesNotReplayAndBadRecordsFail) {
  PromptRig r;
  r.SetUp();
  BrevantoApp& app = *r.app;
  // A record written by hand, with a text where the second coordinate belongs. The malformed
  // position must not make the confirmation fail.
  json::Object rec{{"__rasterize", "shape"}, {"layer", r.shape.value}, {"tool", "PaintBucket"},
                   {"at", json::Array{json::Value(10), json::Value("x"), json::Value(8)}}};
  ASSERT_TRUE(app.run("layer.new.layer", obj({})));  // another layer active
  const CommandResult ok = rasterize_prompt::confirm(app, rec, canvas::tool_event);
  ASSERT_TRUE(ok) << ok.error();
  // The click is not repeated because another layer is active. The shape layer is still rasterized
  // by its id, and the stored tool still becomes current.
  EXPECT_EQ(compact(*ok->find("painted")), "false");
  EXPECT_EQ(app.ui.tool, Tool::PaintBucket);
  EXPECT_EQ(app.session->active_state()->doc->layer(r.shape)->content.kind(), LayerContent::Kind::Raster);
  struct Bad {
    json::Object record;
    const char* error;
  };
  // The kind must be a known name in the exact letter case, so "Shape" and the number 3 are
  // refused. The layer must be a whole number that is not negative, so a missing one, -1 and 1.5
  // give the second message.
  const Bad bad[] = {
      {json::Object{{"layer", 1}}, "not a rasterize prompt"},
      {json::Object{{"__rasterize", "Shape"}, {"layer", 1}}, "not a rasterize prompt"},
      {json::Object{{"__rasterize", 3}, {"layer", 1}}, "not a rasterize prompt"},
      {json::Object{{"__rasterize", "shape"}}, "the prompt has no layer"},
      {json::Object{{"__rasterize", "shape"}, {"layer", -1}}, "the prompt has no layer"},
      {json::Object{{"__rasterize", "shape"}, {"layer", 1.5}}, "the prompt has no layer"},
  };
  for (const Bad& b : bad) EXPECT_EQ(rasterize_prompt::confirm(app, b.record, canvas::tool_event).error(), b.error) << compact(obj(b.record));
}

}  // namespace document_dialogs_test
}  // namespace brevanto::interface


// The Ruler, Count, Note and Color Sampler tools driven as a user drives them: headless
// toolkit frames with real pointer events through the document area, every command the
// canvas sends recorded on its way to the engine. Beside the gestures: the geometry of the
// hit tests and Shift's snap, the Ruler readouts with and without the measurement scale,
// the menu answers and check marks, the dialogs' commands and the windows' helpers.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/tools/analysis/analysis_geom.hpp"
#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/tools/analysis/commands.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/analysis/analysis_state.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace analysis_ui_test {

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// Both members are plain strings, so a test compares whole commands by text. The parameters are
// written out at the moment of sending, so later changes to the JSON value cannot reach the
// record.
struct Recorded {
  std::string id;
  std::string params;  // compact JSON
};

// A 200 x 100 document at zoom 1 in a 400 x 300 area, so that screen (x, y) is document
// (x - 100, y - 100). Every command the canvas sends is recorded and then runs in the
// engine, so that a gesture sees the state its earlier commands made.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ui::Rect area{{0.0f, 0.0f}, {400.0f, 300.0f}};
  std::vector<Recorded> sent;
  // Held modifier keys. They go into the raw input of a frame and into its button events, and stay
  // down until a test changes them: a gesture that sets alt has Alt held for its press, moves and
  // release.
  ui::Modifiers mods;
  // The clock handed to the toolkit, a sixtieth of a second further after each call of frame().
  // The dialog test drives its own frames but advances this same value, so time does not run
  // backwards within one context.
  double time = 1.0;

  // The document is put straight into the session, and sync_views has to run before the loop,
  // which overwrites the views it made. With the view's centre at document (100, 50) and zoom 1,
  // that point lands in the middle of the 400 x 300 area, at screen (200, 150), which is the
  // offset of 100 that at() adds.
  Bench() {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    // Snapping and smart guides are off so that the coordinates in the expected parameters are the
    // pointer's own, not pulled to an edge or a guide.
    app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    // The seam serves as a tap: it is handed a command's id and parameters before the engine runs
    // it, and the empty answer lets the command go on. The lambda keeps `this`, so a Bench must
    // stay where it was constructed.
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.push_back({std::string(id), json::write_compact(p)});
      return std::nullopt;
    };
    // ImGui decides which window is under the pointer from the windows it already knows, so the
    // area is drawn once without input before a test sends its first press.
    frame({});
  }
  // Runs one toolkit frame over the whole document area. Events given together are handled within
  // that one frame, so steps that must be seen apart, such as a press and its release, need
  // separate calls.
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.modifiers = mods;
    raw.time = time;
    time += 1.0 / 60.0;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      // The tab strip takes the top of the rectangle it is given. Moving the top edge up by the
      // strip's height puts the strip above the screen and leaves the canvas exactly on `area`;
      // without this the document would sit lower and at() would miss it.
      ui::Rect drawn = area;
      drawn.min.y -= document_area::tab_strip_height(*app, Tokens::get(u.ctx()).pro != 0);
      document_area::document_area(*app, u, drawn);
    });
  }
  // Document to screen coordinates: at(20, 30) is screen (120, 130). Fractions survive, since the
  // result is float, and positions outside the document such as at(-3, 6) are still on the screen.
  static ui::Vec2 at(double x, double y) { return {float(x + 100.0), float(y + 100.0)}; }
  // The move comes first in the same frame, so the pointer is already at `p` when the button goes
  // down. No button is down during that move, so it is no drag.
  void press(ui::Vec2 p) { frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, mods}}); }
  void move(ui::Vec2 p) { frame({PointerMoved{p}}); }
  // Sends no move of its own: the position travels in the button event. A test can therefore
  // release at a slightly different place from its last move.
  void release(ui::Vec2 p) { frame({PointerButtonEv{p, ui::PointerButton::Primary, false, mods}}); }
  void click(ui::Vec2 p) {
    press(p);
    release(p);
  }
  // Runs a command directly on the session, for setting up state. A failing ASSERT_TRUE returns
  // from this helper only; the calling test is marked failed but continues.
  void run(std::string_view id, json::Value params) { ASSERT_TRUE(app->session->execute(id, std::move(params))); }
  // The session holds the document by pointer and an edit can put another one there, so call this
  // again after a command instead of keeping the reference.
  const Document& doc() const { return *app->session->docs[0].doc; }
  // The analysis commands sent, in order (the view's own bookkeeping left out).
  std::vector<std::pair<std::string, std::string>> analysis_sent() const {
    // Filters by prefix and keeps the order of sending. Only `view.colorSamplers.` is let through
    // from the `view.` commands.
    std::vector<std::pair<std::string, std::string>> out;
    for (const Recorded& r : sent)
      if (r.id.starts_with("image.analysis.") || r.id.starts_with("count.") || r.id.starts_with("notes.") ||
          r.id.starts_with("view.colorSamplers."))
        out.emplace_back(r.id, r.params);
    return out;
  }
};

// Parses the text and writes it again with the writer used for the recorded parameters, so spacing
// and number format cannot cause a mismatch. The text must be valid JSON, as the result is
// dereferenced unchecked.
std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

// One row of the gesture table. `setup` makes the state the gesture starts from, and its commands
// do not count; `expected` is the complete list of analysis commands in order, so an empty list
// demands that none is sent.
struct GestureCase {
  const char* name;
  Tool tool;
  std::function<void(Bench&)> setup;
  std::function<void(Bench&)> gesture;
  std::vector<std::pair<const char*, const char*>> expected;
};

TEST(AnalysisTools, EachGestureSendsItsCommandAndParameters) {
  using B = Bench;
  const auto nothing = [](Bench&) {};
  // A horizontal ruler from (10, 10) to (50, 10), long enough that a press near one end is not
  // near the other.
  const auto ruler = [](Bench& b) {
    b.run("image.analysis.rulerTool", json::Object{{"start", json::Array{10.0, 10.0}}, {"end", json::Array{50.0, 10.0}}});
  };
  // The rows spell parameters as the canvas sends them. The note colour's 0.5099999904632568 is
  // 0.51 stored as a float and widened to double, so writing 0.51 there would not match.
  const std::vector<GestureCase> cases{
      {"a ruler click without a drag clears the new ruler", Tool::Ruler, nothing,
       [](Bench& b) { b.click(B::at(20, 30)); },
       {{"image.analysis.rulerTool", R"({"end":[20.0,30.0],"protractor":null,"start":[20.0,30.0]})"},
        {"image.analysis.rulerTool", R"({"clear":true})"}}},
      {"a ruler drag sends the whole ruler per drag event", Tool::Ruler, nothing,
       [](Bench& b) {
         // Press, two moves and release give three commands: the press sends a ruler of zero
         // length, and the moves send the end at x = 21 and 23. The release at the last place adds
         // none, and the first move of a single pixel already counts as a drag.
         b.press(B::at(20, 30));
         b.move(B::at(21, 30));
         b.move(B::at(23, 30));
         b.release(B::at(23, 30));
       },
       {{"image.analysis.rulerTool", R"({"end":[20.0,30.0],"protractor":null,"start":[20.0,30.0]})"},
        {"image.analysis.rulerTool", R"({"end":[21.0,30.0],"protractor":null,"start":[20.0,30.0]})"},
        {"image.analysis.rulerTool", R"({"end":[23.0,30.0],"protractor":null,"start":[20.0,30.0]})"}}},
      {"a press on the start drags the start", Tool::Ruler, ruler,
       [](Bench& b) {
         // The press is about 2.2 pixels off the start at (10, 10) and still takes hold of it. It
         // sends nothing by itself; the move then puts the start at the pointer, (0, 0), without
         // keeping the offset of the grab.
         b.press(B::at(12, 11));
         b.move(B::at(0, 0));
         b.release(B::at(0, 0));
       },
       {{"image.analysis.rulerTool", R"({"end":[50.0,10.0],"protractor":null,"start":[0.0,0.0]})"}}},
      {"Alt on the end makes it the vertex", Tool::Ruler, ruler,
       [](Bench& b) {
         // The old end (50, 10) becomes the start, which is the vertex, and the old start (10, 10)
         // becomes the end. The protractor arm begins at the vertex with no length and follows the
         // pointer to (50, 40).
         b.mods.alt = true;
         b.press(B::at(50, 10));
         b.move(B::at(50, 40));
         b.release(B::at(50, 40));
       },
       {{"image.analysis.rulerTool", R"({"end":[10.0,10.0],"protractor":[50.0,10.0],"start":[50.0,10.0]})"},
        {"image.analysis.rulerTool", R"({"end":[10.0,10.0],"protractor":[50.0,40.0],"start":[50.0,10.0]})"}}},
      {"a press away from the points starts a new ruler", Tool::Ruler, ruler,
       [](Bench& b) {
         // Far from both ends of the existing ruler, so the press replaces it with one of zero
         // length at (100, 80), whose end then follows the drag.
         b.press(B::at(100, 80));
         b.move(B::at(104, 80));
         b.release(B::at(104, 80));
       },
       {{"image.analysis.rulerTool", R"({"end":[100.0,80.0],"protractor":null,"start":[100.0,80.0]})"},
        {"image.analysis.rulerTool", R"({"end":[104.0,80.0],"protractor":null,"start":[100.0,80.0]})"}}},
      {"a count click adds to the active group", Tool::Count, nothing, [](Bench& b) { b.click(B::at(30.5, 40)); },
       {{"count.add", R"({"x":30.5,"y":40.0})"}}},
      {"Alt-click on a marker removes it", Tool::Count,
       [](Bench& b) { b.run("count.add", json::Object{{"x", 30.0}, {"y", 40.0}}); },
       [](Bench& b) {
         // The click is about 5.7 pixels from the marker at (30, 40), so it need not be exact.
         // Press and release together send a single removal.
         b.mods.alt = true;
         b.click(B::at(34, 44));
       },
       {{"count.remove", R"({"group":0,"index":0})"}}},
      {"Alt-click away from the markers does nothing", Tool::Count, nothing,
       [](Bench& b) {
         // No marker exists here. The empty list also shows that a click with Alt held does not
         // fall back to adding a marker.
         b.mods.alt = true;
         b.click(B::at(34, 44));
       },
       {}},
      {"dragging a marker moves it on release", Tool::Count,
       [](Bench& b) { b.run("count.add", json::Object{{"x", 30.0}, {"y", 40.0}}); },
       [](Bench& b) {
         // The move sends nothing; the one command comes with the release. The marker goes to the
         // pointer's place, (60, 50), and not to (59, 50), which keeping the one-pixel offset of
         // the press would give.
         b.press(B::at(31, 40));
         b.move(B::at(60, 50));
         b.release(B::at(60, 50));
       },
       {{"count.move", R"({"group":0,"index":0,"to":[60.0,50.0]})"}}},
      {"a release within half a pixel of the press moves nothing", Tool::Count,
       [](Bench& b) { b.run("count.add", json::Object{{"x", 30.0}, {"y", 40.0}}); },
       [](Bench& b) {
         // The distance is measured from the press, not from the marker: 0.25 pixels from the
         // press at x = 31, although the pointer is 1.25 away from the marker at x = 30. A
         // slightly shaky click thus leaves the marker alone.
         b.press(B::at(31, 40));
         b.release(B::at(31.25, 40));
       },
       {}},
      {"a note click rounds the position half away from zero", Tool::Note, nothing,
       [](Bench& b) { b.click(B::at(10.5, 3.25)); },
       {{"notes.add", R"({"author":"","color":[1.0,1.0,0.5099999904632568],"x":11.0,"y":3.0})"}}},
      {"a note press on a note selects it and sends nothing", Tool::Note,
       [](Bench& b) { b.run("notes.add", json::Object{{"x", 10.0}, {"y", 10.0}}); },
       [](Bench& b) { b.click(B::at(15, 15)); },
       {}},
      {"dragging a note moves it by whole pixels", Tool::Note,
       [](Bench& b) { b.run("notes.add", json::Object{{"x", 10.0}, {"y", 10.0}}); },
       [](Bench& b) {
         // Unlike a count marker, a note keeps the offset of the grab. The press is 2 pixels right
         // of and below its corner (10, 10), so a pointer at (30.4, 20) means (28.4, 18), which is
         // sent as (28, 18).
         b.press(B::at(12, 12));
         b.move(B::at(30, 20));
         b.release(B::at(30.4, 20));
       },
       {{"notes.set", R"({"index":0,"x":28.0,"y":18.0})"}}},
      {"a sampler click inside the canvas places a sampler", Tool::ColorSampler, nothing,
       [](Bench& b) { b.click(B::at(5.5, 6)); },
       {{"view.colorSamplers.add", R"({"x":5.5,"y":6.0})"}}},
      {"a sampler click off the canvas asks the engine, which refuses it", Tool::ColorSampler, nothing,
       [](Bench& b) { b.click(B::at(-3, 6)); },
       {{"view.colorSamplers.add", R"({"x":-3.0,"y":6.0})"}}},
      {"a sampler dragged off the canvas is deleted", Tool::ColorSampler,
       [](Bench& b) { b.run("view.colorSamplers.add", json::Object{{"x", 5.0}, {"y", 6.0}}); },
       [](Bench& b) {
         // x = -1 is left of the canvas, so the release sends a deletion in place of a move, and
         // the drag on the way out sends nothing.
         b.press(B::at(5, 6));
         b.move(B::at(-1, 6));
         b.release(B::at(-1, 6));
       },
       {{"view.colorSamplers.delete", R"({"index":0})"}}},
      {"Alt-click on a sampler deletes it", Tool::ColorSampler,
       [](Bench& b) { b.run("view.colorSamplers.add", json::Object{{"x", 5.0}, {"y", 6.0}}); },
       [](Bench& b) {
         // The click is 3 pixels to the right of the sampler at (5, 6) and still hits it.
         b.mods.alt = true;
         b.click(B::at(8, 6));
       },
       {{"view.colorSamplers.delete", R"({"index":0})"}}},
  };
  // A new Bench for every row keeps held modifiers, recorded commands and document state from
  // leaking into the next one.
  for (const GestureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.app->ui.tool = c.tool;
    c.setup(b);
    // Must come between setup and gesture, so that only what the gesture sends is compared.
    b.sent.clear();
    c.gesture(b);
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& [id, params] : c.expected) want.emplace_back(id, compact(params));
    // Comparing whole lists catches a command too many, one missing and a wrong order, not just
    // wrong parameters.
    EXPECT_EQ(b.analysis_sent(), want);
    EXPECT_FALSE(analysis_ui::state_of(b.app->canvas.tools).drag.has_value()) << "the release ends the gesture";
  }
}

TEST(AnalysisTools, ARulerDragMakesTheRulerAndShiftSnapsTo45Degrees) {
  Bench b;
  b.app->ui.tool = Tool::Ruler;
  // Counted before the first drag and compared after the second, so both gestures are covered by
  // the check at the end.
  const std::size_t steps = b.app->session->docs[0].history.entries().size();
  b.press(Bench::at(20, 50));
  b.move(Bench::at(23, 50));
  b.release(Bench::at(23, 50));
  ASSERT_TRUE(b.doc().measurement.ruler);
  EXPECT_EQ(b.doc().measurement.ruler->end, (Point{23, 50}));
  // 30 degrees from the start with Shift lands on 45 (the screen's y axis points down).
  const double len = 20.0;
  b.mods.shift = true;
  b.press(Bench::at(23, 50));  // on the end: drags it
  // The pointer goes to about (37.3, 40), 30 degrees above the horizontal. That is 15 degrees from
  // 45 and 30 from 0, so the end lands near (34.1, 35.9), still 20 pixels from the start.
  b.move(Bench::at(20 + len * std::cos(M_PI / 6), 50 - len * std::sin(M_PI / 6)));
  b.release(Bench::at(20 + len * std::cos(M_PI / 6), 50 - len * std::sin(M_PI / 6)));
  const Ruler& r = *b.doc().measurement.ruler;
  // The y difference is negated to measure the angle counterclockwise as seen. The tolerance of
  // 1e-3 allows for pointer positions being floats.
  EXPECT_NEAR(std::atan2(-(r.end.y - r.start.y), r.end.x - r.start.x) * 180.0 / M_PI, 45.0, 1e-3);
  EXPECT_NEAR(std::hypot(r.end.x - r.start.x, r.end.y - r.start.y), len, 1e-3);
  // No undo step for ruler changes.
  EXPECT_EQ(b.app->session->docs[0].history.entries().size(), steps);
}

// The shapes of the overlay among everything the canvas drew in one frame.
struct OverlayShapes {
  // Counts rather than flags, so that a shape drawn twice by mistake is noticed as well as one
  // that is not drawn.
  std::size_t ruler_lines = 0, crosses = 0, markers = 0, marker_labels = 0, note_fills = 0, note_outlines = 0,
              sampler_rings = 0, sampler_labels = 0;
};

// Draws one frame without input and counts the shapes that match in geometry and, for some,
// colour. The positions looked for are fixed in here, so a test has to place its objects at the
// same coordinates.
OverlayShapes overlay_of(Bench& b) {
  ui::PaintRecorder recorder;
  b.ctx.set_paint_recorder(&recorder);
  b.frame({});
  // The recorder is a local variable, so the context must let go of it before this function
  // returns.
  b.ctx.set_paint_recorder(nullptr);
  OverlayShapes o;
  const ui::Color32 black160 = ui::Color32::from_straight(0, 0, 0, 160);
  const ui::Color32 red = ui::Color32::from_straight(255, 0, 0, 255);
  const ui::Vec2 start = Bench::at(10, 10), end = Bench::at(50, 10), marker = Bench::at(30, 40), note = Bench::at(60, 20),
                 sampler = Bench::at(5, 6);
  const auto near = [](ui::Vec2 a, ui::Vec2 q) { return std::abs(a.x - q.x) < 0.01f && std::abs(a.y - q.y) < 0.01f; };
  for (const ui::Shape& sh : recorder.shapes) {
    using K = ui::Shape::Kind;
    if (sh.kind == K::Line && sh.width == 3.0f && sh.color == black160 && near(sh.from, start) && near(sh.to, end))
      ++o.ruler_lines;
    // The horizontal bar of the cross at the ruler's end, 10 points wide. Only the end is looked
    // at; a cross at the start would not be counted.
    if (sh.kind == K::Line && sh.width == 3.0f && near(sh.from, {end.x - 5.0f, end.y}) && near(sh.to, {end.x + 5.0f, end.y}))
      ++o.crosses;
    if (sh.kind == K::CircleFill && sh.radius == 2.0f && sh.color == red && near(sh.center, marker)) ++o.markers;
    // The marker and the sampler are both labelled "1". Red tells the marker's label apart here,
    // and the size of 11 tells the sampler's apart below; neither check looks at the position.
    if (sh.kind == K::Text && sh.text == "1" && sh.color == red) ++o.marker_labels;
    if (sh.kind == K::RectFill && near(sh.rect.min, note) && near(sh.rect.max, {note.x + 16.0f, note.y + 20.0f}))
      ++o.note_fills;
    // The outline lies one point outside the fill, hence the corner at (-1, -1) from the note's
    // position.
    if (sh.kind == K::RectStroke && near(sh.rect.min, {note.x - 1.0f, note.y - 1.0f})) ++o.note_outlines;
    if (sh.kind == K::CircleStroke && sh.radius == 5.0f && near(sh.center, sampler)) ++o.sampler_rings;
    if (sh.kind == K::Text && sh.text == "1" && sh.size == 11.0f) ++o.sampler_labels;
  }
  return o;
}

TEST(AnalysisOverlay, RulerMarkersNotesAndSamplersAndTheirSwitches) {
  Bench b;
  b.run("image.analysis.rulerTool", json::Object{{"start", json::Array{10.0, 10.0}}, {"end", json::Array{50.0, 10.0}}});
  b.run("count.add", json::Object{{"x", 30.0}, {"y", 40.0}});
  b.run("notes.add", json::Object{{"x", 60.0}, {"y", 20.0}});
  b.run("view.colorSamplers.add", json::Object{{"x", 5.0}, {"y", 6.0}});
  // The ruler is drawn only with a fitting tool, so the tool is chosen before the first look; the
  // other objects are expected beside it.
  b.app->ui.tool = Tool::Ruler;
  OverlayShapes o = overlay_of(b);
  EXPECT_EQ(o.ruler_lines, 1u);
  EXPECT_EQ(o.crosses, 1u);
  EXPECT_EQ(o.markers, 1u);
  EXPECT_EQ(o.marker_labels, 1u);
  EXPECT_EQ(o.note_fills, 1u);
  EXPECT_EQ(o.note_outlines, 1u);
  EXPECT_EQ(o.sampler_rings, 2u);   // 3 points in black, then 1 in white
  EXPECT_EQ(o.sampler_labels, 2u);  // the shadow and the number
  // Another tool hides the ruler; View › Extras off hides markers and notes, not samplers.
  b.app->ui.tool = Tool::Move;
  b.app->ui.menu_facts.view.extras = false;
  o = overlay_of(b);
  EXPECT_EQ(o.ruler_lines, 0u);
  EXPECT_EQ(o.markers, 0u);
  EXPECT_EQ(o.note_fills, 0u);
  EXPECT_EQ(o.sampler_rings, 2u);
}

TEST(AnalysisGeometry, HitRadiusMarkersNotesAndTheShiftConstraint) {
  // At 200 % on a 2-pixel-per-point display s = 1: 7 px; at 25 % s = 0.125: 56 px.
  EXPECT_DOUBLE_EQ(analysis_geom::hit_radius(analysis_geom::point_scale(2.0, 2.0)), 7.0);
  // The radius is 7 divided by the scale, and the scale is the zoom divided by the display's
  // pixels per point: 0.25 / 2 = 0.125, and 7 / 0.125 = 56. In document pixels it grows as the
  // view zooms out, so the target stays the same size on screen.
  EXPECT_DOUBLE_EQ(analysis_geom::hit_radius(analysis_geom::point_scale(0.25, 2.0)), 56.0);
  std::vector<CountGroup> groups(2);
  groups[0].points = {{10, 10}, {14, 10}};
  groups[1].points = {{12, 10}};
  // Ties go to the lower group, then the lower index.
  EXPECT_EQ(analysis_geom::nearest_marker(groups, {12, 10}, 7), (std::pair<std::size_t, std::size_t>{1, 0}));
  // (11, 10) is one pixel from the marker at x = 10 in group 0 and one from that at x = 12 in
  // group 1, so the lower group wins.
  EXPECT_EQ(analysis_geom::nearest_marker(groups, {11, 10}, 7), (std::pair<std::size_t, std::size_t>{0, 0}));
  // With group 1 hidden its exact hit no longer counts. Both markers of group 0 are then 2 pixels
  // from (12, 10), and the lower index wins.
  groups[1].visible = false;
  EXPECT_EQ(analysis_geom::nearest_marker(groups, {12, 10}, 7), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(analysis_geom::nearest_marker(groups, {40, 10}, 7), std::nullopt);
  // Two notes at one place: the later one is on top.
  std::vector<Note> notes(2);
  notes[0].position = notes[1].position = {5, 5};
  EXPECT_EQ(analysis_geom::note_at(notes, {5, 5}, 1.0), 1u);
  // A note covers 16 x 20 from its position, the far edges included: (5 + 16, 5 + 20) is still a
  // hit, and half a pixel further right is not.
  EXPECT_EQ(analysis_geom::note_at(notes, {21, 25}, 1.0), 1u);
  EXPECT_EQ(analysis_geom::note_at(notes, {21.5, 25}, 1.0), std::nullopt);
  // 0.5 radians is about 28.6 degrees, nearer to 45 than to 0. The anchor is (10, 0), so the
  // result shows that the angle is taken from the anchor, not the origin, and that the length of
  // 20 is kept.
  const Point snapped = analysis_geom::constrain({10 + 20 * std::cos(0.5), 20 * std::sin(0.5)}, {10, 0}, true);
  EXPECT_NEAR(snapped.x, 10 + 20 * std::cos(M_PI / 4), 1e-9);
  EXPECT_NEAR(snapped.y, 20 * std::sin(M_PI / 4), 1e-9);
  EXPECT_EQ(analysis_geom::constrain({3, 4}, {0, 0}, false), (Point{3, 4}));
}

TEST(AnalysisBar, RulerReadoutsWithAndWithoutTheScale) {
  Measurement m;
  // Without a ruler all seven readouts are empty, even with the scale asked for.
  EXPECT_EQ(analysis_ui::ruler_readouts(m, true), (std::array<std::optional<double>, 7>{}));
  m.ruler = Ruler{{10, 20}, {110, 20}, std::nullopt};
  // 100 pixels are 2 mm, a factor of 0.02: the start's x of 10 reads 0.20 and the span of 100
  // pixels reads 2.00. Without the scale the same ruler gives 10.00 and 100.00.
  m.scale = MeasurementScale{100.0, 2.0, "mm"};
  const auto scaled = analysis_ui::ruler_readouts(m, true);
  EXPECT_EQ(analysis_ui::readout_text(scaled[0]), "0.20");
  EXPECT_EQ(analysis_ui::readout_text(scaled[2]), "2.00");
  EXPECT_EQ(analysis_ui::readout_text(scaled[4]), "0.00");
  EXPECT_EQ(scaled[6], std::nullopt);  // no protractor: L2 empty
  const auto plain = analysis_ui::ruler_readouts(m, false);
  EXPECT_EQ(analysis_ui::readout_text(plain[0]), "10.00");
  EXPECT_EQ(analysis_ui::readout_text(plain[5]), "100.00");
  EXPECT_EQ(analysis_ui::readout_text(12.5), "12.50");
  // The marker size comes first and the label size second. Both are sent as whole numbers, so 4.6
  // becomes 5.
  EXPECT_EQ(json::write_compact(analysis_ui::size_params(4.6f, 8.0f)), R"({"labelSize":8,"markerSize":5})");
}

TEST(AnalysisMenu, AnswersCheckMarksAndDialogs) {
  Bench b;
  ui::Context& ctx = b.ctx;
  BrevantoApp& app = *b.app;
  // Window switches: "show" sets, nothing toggles.
  for (int i = 0; i < 2; ++i) {
    // Run twice with the same parameter: a toggle would answer false the second time. The call
    // without parameters after the loop does toggle, from shown to hidden.
    auto r = menus::invoke(app, ctx, "window.panel.notes", json::Object{{"show", true}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r), R"({"visible":true})");
  }
  EXPECT_EQ(json::write_compact(*menus::invoke(app, ctx, "window.panel.notes", json::Value())), R"({"visible":false})");
  EXPECT_EQ(menus::checked(app, "window.panel.notes"), false);
  // The tool items choose the tool and carry its check mark.
  ASSERT_TRUE(menus::invoke(app, ctx, "image.analysis.countTool", json::Value()));
  EXPECT_EQ(app.ui.tool, Tool::Count);
  EXPECT_EQ(menus::checked(app, "image.analysis.countTool"), true);
  EXPECT_EQ(menus::checked(app, "image.analysis.rulerTool"), false);
  // Recording follows the tool and opens the log.
  auto rec = menus::invoke(app, ctx, "image.analysis.recordMeasurements", json::Value());
  ASSERT_TRUE(rec) << rec.error();
  // The source is "count" because the Count tool was chosen just above; the order of these steps
  // matters.
  EXPECT_EQ(json::write_compact(*rec->find("source")), R"("count")");
  EXPECT_TRUE(analysis_ui::state_of(app.canvas.tools).log_open);
  // With parameters the engine command answers: the ruler is set, not the tool.
  app.ui.tool = Tool::Move;
  // The tool was set to Move first, so that a change to the Ruler tool would show in the next
  // check.
  ASSERT_TRUE(menus::invoke(app, ctx, "image.analysis.rulerTool",
                            json::Object{{"start", json::Array{0.0, 0.0}}, {"end", json::Array{3.0, 4.0}}}));
  EXPECT_EQ(app.ui.tool, Tool::Move);
  EXPECT_TRUE(b.doc().measurement.ruler);
  // The scale dialog starts from the document's default scale.
  auto opened = menus::invoke(app, ctx, "image.analysis.setMeasurementScale", json::Value());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(json::write_compact(*opened), R"({"dialog":"scale"})");
  ASSERT_TRUE(analysis_ui::state_of(app.canvas.tools).dialog);
  EXPECT_EQ(json::write_compact(json::Value(analysis_ui::state_of(app.canvas.tools).dialog->values)),
            R"({"logicalLength":1.0,"pixelLength":1.0,"preset":"default","units":"pixels"})");
  // Select Data Points replaces it.
  ASSERT_TRUE(menus::invoke(app, ctx, "image.analysis.selectDataPoints", json::Value()));
  // There is one dialog slot in the state, so opening another dialog replaces the current one
  // without a Cancel in between.
  EXPECT_EQ(analysis_ui::state_of(app.canvas.tools).dialog->name, "dataPoints");
  ASSERT_TRUE(menus::invoke(app, ctx, "image.analysis.placeScaleMarker", json::Value()));
  EXPECT_EQ(analysis_ui::state_of(app.canvas.tools).dialog->name, "scaleMarker");
  // A fifth of the 200 px width is 40: the suggested length is 20.
  EXPECT_EQ(json::write_compact(analysis_ui::state_of(app.canvas.tools).dialog->values.find("length")->second), "20.0");
  // A Proof Setup item without proofing shows no check mark.
  EXPECT_EQ(menus::checked(app, "view.proofSetup.workingCyanPlate"), false);
}

TEST(AnalysisDialogs, CommandsSuggestedLengthsAndThePreview) {
  struct LengthCase {
    std::uint32_t width;
    MeasurementScale scale;
    double length;
  };
  // The suggestion is the largest of 1, 2 or 5 times a power of ten that is not above a fifth of
  // the width in scaled units. 640 gives 128, so 100; 1000 at 2.5 mm per 100 pixels gives exactly
  // 5; 3 gives 0.6, so 0.5.
  for (const LengthCase& c : std::vector<LengthCase>{{1000, {}, 200},
                                                     {640, {}, 100},
                                                     {1000, {100.0, 2.5, "mm"}, 5},
                                                     {3, {}, 0.5},
                                                     {7, {}, 1}}) {
    Document d = Document::create("d", c.width, 10, ColorMode::Rgb, SampleType::U8);
    d.measurement.scale = c.scale;
    EXPECT_DOUBLE_EQ(analysis_ui::suggested_length(d), c.length) << c.width;
  }
  struct CommandCase {
    const char* name;
    const char* values;
    const char* id;
    const char* params;
  };
  // The rows show what a dialog's values turn into: the default preset drops the lengths, absent
  // fields become null, an absent preset becomes "custom", and the scale marker's units are left
  // out of its command.
  for (const CommandCase& c : std::vector<CommandCase>{
           {"scale", R"({"preset":"default","pixelLength":5.0})", "image.analysis.setMeasurementScale",
            R"({"preset":"default"})"},
           {"scale", R"({"preset":"custom","pixelLength":100.0,"logicalLength":2.5399999618530273,"units":"cm"})",
            "image.analysis.setMeasurementScale",
            R"({"logicalLength":2.5399999618530273,"pixelLength":100.0,"preset":"custom","units":"cm"})"},
           {"scale", R"({})", "image.analysis.setMeasurementScale",
            R"({"logicalLength":null,"pixelLength":null,"preset":"custom","units":null})"},
           {"scaleMarker", R"({"length":5.0,"units":"cm","fontSize":12.0,"displayText":true,"textPosition":"top","color":"white"})",
            "image.analysis.placeScaleMarker",
            R"({"color":"white","displayText":true,"fontSize":12.0,"length":5.0,"textPosition":"top"})"},
           {"dataPoints", R"({"selection":["area"],"ruler":[]})", "image.analysis.selectDataPoints",
            R"({"count":null,"ruler":[],"selection":["area"]})"},
       }) {
    const auto cmd = analysis_ui::dialog_command(c.name, *json::parse(c.values)->if_object());
    ASSERT_TRUE(cmd) << c.name;
    EXPECT_EQ(cmd->first, c.id);
    EXPECT_EQ(json::write_compact(cmd->second), compact(c.params)) << c.values;
  }
  EXPECT_FALSE(analysis_ui::dialog_command("other", json::Object{}));
  // The default preset ignores the pixel length of 3 left among the values.
  EXPECT_EQ(analysis_ui::scale_preview(*json::parse(R"({"preset":"default","pixelLength":3.0})")->if_object()),
            "1 pixels = 1.0000 pixels");
  // The pixel length is shown without decimals and the logical one with four, so
  // 2.5399999618530273, the float nearest 2.54, reads 2.5400.
  EXPECT_EQ(analysis_ui::scale_preview(
                *json::parse(R"({"preset":"custom","pixelLength":100.0,"logicalLength":2.5399999618530273,"units":"cm"})")
                     ->if_object()),
            "100 pixels = 2.5400 cm");
  EXPECT_EQ(analysis_ui::scale_preview(json::Object{}), "1 pixels = 1.0000 pixels");
}

// Each analysis dialog is one toolkit window with its title in the toolkit's title bar (and
// again as the body's heading), centred, fixed and without a close button; Cancel closes
// it without a command.
TEST(AnalysisDialogs, TheTitleBarShowsTheDialogsTitle) {
  for (const auto& [command, title] : {std::pair{"image.analysis.setMeasurementScale", "Measurement Scale"},
                                       std::pair{"image.analysis.placeScaleMarker", "Measurement Scale Marker"},
                                       std::pair{"image.analysis.selectDataPoints", "Select Data Points"}}) {
    SCOPED_TRACE(title);
    Bench b;
    ASSERT_TRUE(menus::invoke(*b.app, b.ctx, command, json::Value()));
    std::vector<ui::AccessNode> access;
    // Draws the dialog alone on an 800 x 600 screen and keeps that frame's accessibility nodes,
    // which are used below to find the button.
    auto frame = [&](std::vector<ui::Event> events) {
      ui::RawInput raw;
      raw.screen_size = {800.0f, 600.0f};
      raw.events = std::move(events);
      raw.time = b.time;
      b.time += 0.5;
      access = b.ctx.run(std::move(raw), [&](ui::Ui& u) { analysis_ui::draw_dialog(*b.app, u); }).accessibility;
    };
    // Two frames, as ImGui knows the size of a window fitted to its contents only after drawing it
    // once, and centring needs that size.
    frame({});
    frame({});
    // ImGui takes a window's identity from the part starting at "###", so this finds the dialog
    // whatever its title is. The full name, title included, is checked below.
    ImGuiWindow* w = ImGui::FindWindowByName("###analysis-dialog");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Flags & ImGuiWindowFlags_NoTitleBar, 0);
    EXPECT_GT(w->TitleBarHeight(), 0.0f);
    EXPECT_EQ(std::string(w->Name), std::string(title) + "###analysis-dialog");
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2.0f, 400.0f, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2.0f, 300.0f, 1.0f);
    EXPECT_FALSE(w->HasCloseButton);
    std::optional<ui::Vec2> cancel;
    for (const ui::AccessNode& n : access)
      if (n.label == "Cancel") cancel = n.rect.center();
    ASSERT_TRUE(cancel);
    // Move, press and release go in separate frames because an ImGui button reacts to a release
    // that follows a press seen on it.
    frame({PointerMoved{*cancel}});
    frame({PointerButtonEv{*cancel, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{*cancel, ui::PointerButton::Primary, false, {}}});
    EXPECT_FALSE(analysis_ui::state_of(b.app->canvas.tools).dialog) << "Cancel closes the dialog";
    EXPECT_TRUE(b.analysis_sent().empty());
  }
}

TEST(AnalysisWindows, PlacementCurrentNoteAndCells) {
  // The left edge is the canvas's right edge less the window's width, the third argument and 16:
  // 1200 - 620 - 300 - 16 = 264. The top is the canvas's top plus the fourth argument: 40 + 470 =
  // 510.
  const ui::Vec2 log = analysis_ui::window_origin({{0, 40}, {1200, 900}}, 620, 300, 470);
  EXPECT_FLOAT_EQ(log.x, 264.0f);
  EXPECT_FLOAT_EQ(log.y, 510.0f);
  // The same sum gives 800 - 620 - 300 - 16 = -136, so the window is held 8 points inside the
  // canvas's left edge.
  EXPECT_FLOAT_EQ(analysis_ui::window_origin({{0, 40}, {800, 900}}, 620, 300, 470).x, 8.0f);
  const ui::Vec2 notes = analysis_ui::window_origin({{100, 50}, {600, 900}}, 260, 40, 300);
  EXPECT_FLOAT_EQ(notes.x, 284.0f);
  EXPECT_FLOAT_EQ(notes.y, 350.0f);
  // A window of known height that would pass the canvas's bottom starts higher: an
  // 800-point screen keeps the whole Measurement Log on the canvas.
  EXPECT_FLOAT_EQ(analysis_ui::window_origin({{0, 40}, {1200, 800}}, 620, 300, 470, 304).y, 496.0f);
  EXPECT_FLOAT_EQ(analysis_ui::window_origin({{0, 40}, {1200, 900}}, 620, 300, 470, 304).y, 510.0f);
  // 200 - 304 is above the canvas, so the top is held at 40 + 8 = 48: on a canvas too low for the
  // window, its top stays visible and its bottom runs over.
  EXPECT_FLOAT_EQ(analysis_ui::window_origin({{0, 40}, {1200, 200}}, 620, 300, 470, 304).y, 48.0f);
  // The rows give way to the room left, down to the header and one row.
  EXPECT_FLOAT_EQ(analysis_ui::rows_height(220, 500), 220.0f);
  EXPECT_FLOAT_EQ(analysis_ui::rows_height(80, 500), 80.0f);
  EXPECT_FLOAT_EQ(analysis_ui::rows_height(220, 120), 120.0f);
  // The floor is 56, but it does not stretch shorter content: rows that need only 32 get 32 even
  // when the room is negative.
  EXPECT_FLOAT_EQ(analysis_ui::rows_height(220, 10), 56.0f);
  EXPECT_FLOAT_EQ(analysis_ui::rows_height(32, -40), 32.0f);
  // An index past the end, as can remain after notes are deleted, falls back to the first note;
  // with no notes there is no current one.
  EXPECT_EQ(analysis_ui::current_note(5, 3), 0u);
  EXPECT_EQ(analysis_ui::current_note(std::nullopt, 3), 0u);
  EXPECT_EQ(analysis_ui::current_note(2, 3), 2u);
  EXPECT_EQ(analysis_ui::current_note(0, 0), std::nullopt);
  // The integer 3 and the double 3.0 are kept apart because a cell shows the number's type: "3"
  // against "3.0". Text appears without quotes, and a null value and a null pointer both give an
  // empty cell.
  const json::Value three(std::uint64_t{3}), float3(3.0), half(0.5), text("a,b"), null;
  EXPECT_EQ(analysis_ui::cell_text(&three), "3");
  EXPECT_EQ(analysis_ui::cell_text(&float3), "3.0");
  EXPECT_EQ(analysis_ui::cell_text(&half), "0.5");
  EXPECT_EQ(analysis_ui::cell_text(&text), "a,b");
  EXPECT_EQ(analysis_ui::cell_text(&null), "");
  EXPECT_EQ(analysis_ui::cell_text(nullptr), "");
}

}  // namespace analysis_ui_test
}  // namespace brevanto::interface

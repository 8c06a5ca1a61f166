// The gradient editors driven through headless toolkit frames with real pointer events on
// the real engine (every command is recorded on its way): the stop strip's hit test,
// gestures and selection after an edit (against a re-sort model on random lists with tied
// locations), the labelled rows that commit once, the Properties section's commands, the
// Gradient Editor window, the options-bar swatch (against a Python evaluation of the stop
// sampling) and the layer thumbnail; and the Gradient Tool on the canvas: projection, the
// Shift snap against atan2, hit priority, create versus retarget, the double click on an
// injected clock and the preview key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "color/blend.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "compose/content/gradient.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/presets/gradients.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/tools/gradient/canvas_tool.hpp"
#include "interface/tools/gradient/editor.hpp"
#include "interface/tools/gradient/live.hpp"
#include "interface/tools/gradient/properties.hpp"
#include "interface/tools/gradient/rows.hpp"
#include "interface/tools/gradient/strip.hpp"
#include "interface/program/host.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui {
namespace {
namespace gradient_ui_test {

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// The fourth channel stays 0 because RGB uses three, and the last value makes the colour opaque.
// Tests pick pure red, green or blue so that a stop can be recognised by its colour after a
// re-sort has changed its index.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// Sets the colour stops alone and leaves the rest of the fill at its defaults. Later expectations
// lean on those defaults: the Scale row reads 100, a click on Reverse sends true and a click on
// Align with layer sends false.
Fill gradient(ColorStops stops) {
  Fill::Gradient g;
  g.stops = std::move(stops);
  return Fill{std::move(g)};
}

// A program with one 100 x 50 document whose active layer is a Gradient Fill layer; every
// command is recorded and then reaches the engine.
struct Bench {
  // The app gets empty services and no installed seams, so nothing here touches a preferences file
  // or a GPU. The constructor fills in the one seam the tests need.
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  ui::PaintRecorder rec;
  // Command id and compact JSON parameters, in the order the commands were run. An entry is added
  // before the engine answers, so a refused command shows up here too.
  std::vector<std::pair<std::string, std::string>> sent;
  // The clock the toolkit sees. It advances by hand in frame(), so click timing doesn't depend on
  // how fast the machine runs.
  double time = 1.0;
  std::vector<ui::AccessNode> access;
  // The widgets under test, drawn again in each frame. It often captures the bench or locals of
  // the test by reference, so those must live as long as frames are run. While it is empty, a
  // frame draws nothing.
  std::function<void(ui::Ui&)> body;
  LayerId layer;

  // The default fill runs from red at 0 to blue at 1. With just two stops, a pull off the strip
  // moves a stop and can't delete it, so tests that need a deletion pass three.
  explicit Bench(Fill fill = gradient({{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}})) {
    Session& s = *app->session;
    Document d = Document::create("d", 100, 50, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::create("Gradient Fill 1", LayerContent(std::move(fill)));
    // The id has to be read here, because the layer is moved into the document by the next
    // statement.
    layer = l.id;
    (void)d.insert_above(std::nullopt, std::move(l));
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = layer;
    // This seam serves as a tap on the command road: it notes the id and parameters, then returns
    // nullopt so that the command goes on to the engine. The lambda holds `this`, so a bench must
    // not be copied or moved once it is built.
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    ctx.set_paint_recorder(&rec);
  }
  // Reads through the session's current document on each call. A command can put a new document in
  // its place, so call this again after an edit and don't keep the reference across one.
  const Fill& fill() const {
    return *app->session->docs[0].doc->layer(layer)->content.get_if<Fill>();
  }
  const Fill::Gradient& grad() const { return std::get<Fill::Gradient>(fill().value); }
  // Runs one toolkit frame with the given events. The recorder is cleared first, so `rec` holds
  // the shapes of the latest frame alone. `step` is added after the time is handed over, which
  // makes it the gap before the next frame, not the length of this one.
  void frame(std::vector<ui::Event> evs, double step = 1.0 / 60.0) {
    rec.clear();
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    raw.events = std::move(evs);
    raw.time = time;
    time += step;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                  if (body) body(u);
                }).accessibility;
  }
  // Returns the first widget with this label, or null. The pointer goes into `access`, which the
  // next frame replaces, so a test must look the node up again after running one.
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  void press(ui::Vec2 p) { frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}}); }
  void move(ui::Vec2 p) { frame({PointerMoved{p}}); }
  void release(ui::Vec2 p) { frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}}); }
  // Passes through the halfway point so that the widget sees real movement between press and
  // release. The empty frame at the end lets the widgets redraw from the edited document before a
  // test reads `access`.
  void drag(ui::Vec2 a, ui::Vec2 b) {
    press(a);
    move({(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f});
    move(b);
    release(b);
    frame({});
  }
  // The closing empty frame pushes the clock on by a full second, so two calls in a row count as
  // two single clicks and not as a double click.
  void click(ui::Vec2 p) {
    press(p);
    release(p);
    frame({}, 1.0);
  }
};

// ---- The stop strip ----------------------------------------------------------------------

StopLists lists_of(std::vector<float> colours, std::vector<std::pair<float, float>> opacity = {}) {
  // The colours are all opaque black, since the hit test and the drag parameters depend on
  // locations alone. Without explicit opacity stops the list gets the default pair: full opacity
  // at 0 and at 1.
  StopLists l;
  for (float t : colours) l.colors.push_back({t, {0, 0, 0, 1}});
  l.opacity = opacity.empty() ? std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {1.0f, 1.0f}} : opacity;
  return l;
}

TEST(GradientStrip, HitTestTable) {
  // The bar is inset by 8 points on both sides, which leaves 200 points for locations 0 to 1. A
  // location t therefore sits at x = 8 + 200t: 0.25 at 58, 0.5 at 108 and 1 at 208. The x values
  // in the rows below follow from this.
  const StripGeometry g = StripGeometry::of({{0.0f, 0.0f}, {216.0f, 58.0f}});  // bar 8..208, 16..40
  ASSERT_EQ(g.bar.min.x, 8.0f);
  ASSERT_EQ(g.bar.max.y, 40.0f);
  using K = Marker::Kind;
  struct Row {
    const char* name;
    StopLists lists;
    bool layer;
    ui::Vec2 at;
    std::optional<Marker> want;
  };
  // The limits show up in pairs of rows. The stop at 0.5 has x = 108, so a pointer at 114 is 6
  // away and hits, while 115 is 7 away and misses. Stops at 0.5 and 0.52 have x = 108 and 112, so
  // a pointer at 110 is equally near to both and the lower index is taken.
  const Row rows[] = {
      {"a colour stop under the bar", lists_of({0.0f, 0.5f, 1.0f}), true, {108.0f, 48.0f}, Marker{K::Color, 1}},
      {"within 6 points", lists_of({0.0f, 0.5f, 1.0f}), true, {114.0f, 48.0f}, Marker{K::Color, 1}},
      {"7 points away is the midpoint's gap", lists_of({0.0f, 0.5f, 1.0f}), true, {115.0f, 48.0f}, std::nullopt},
      {"two stops 4 points apart: the first in order", lists_of({0.5f, 0.52f}), true, {110.0f, 50.0f},
       Marker{K::Color, 0}},
      {"a midpoint, layer strip", lists_of({0.0f, 1.0f}), true, {109.0f, 46.0f}, Marker{K::Midpoint, 0}},
      {"just under the bar only the midpoint counts", lists_of({0.0f, 0.5f, 1.0f}), true, {58.0f, 42.0f},
       Marker{K::Midpoint, 0}},
      {"no midpoint on a preset strip", lists_of({0.0f, 1.0f}), false, {109.0f, 46.0f}, std::nullopt},
      {"a gap of 0.001 has no midpoint", lists_of({0.5f, 0.501f}), true, {108.1f, 42.0f}, std::nullopt},
      {"the default opacity stops above", lists_of({0.0f, 1.0f}), true, {205.0f, 8.0f}, Marker{K::Opacity, 1}},
      {"on the bar nothing", lists_of({0.0f, 0.5f, 1.0f}), true, {108.0f, 30.0f}, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(hit_test(g, r.lists, r.layer, r.at), r.want) << r.name;
}

TEST(GradientStrip, DragParametersFollowThePointer) {
  const StripGeometry g = StripGeometry::of({{0.0f, 0.0f}, {216.0f, 58.0f}});
  using K = Marker::Kind;
  struct Row {
    const char* name;
    StopLists lists;
    Marker m;
    ui::Vec2 at;
    const char* want;
  };
  // The bar spans y 16 to 40. A pointer at y = 68 is 28 below it and still moves the stop, and one
  // at 69 is 29 below and deletes it, provided more than two stops exist. Locations are clamped: x
  // = 300 would be 1.46 and becomes 1.0. Midpoints are held between 0.05 and 0.95.
  const Row rows[] = {
      {"move a colour stop", lists_of({0.0f, 1.0f}), {K::Color, 0}, {58.0f, 50.0f}, R"({"action":"move","index":0,"location":0.25})"},
      {"two colour stops: pulled 30 below it moves, clamped", lists_of({0.0f, 1.0f}), {K::Color, 1}, {300.0f, 70.0f},
       R"({"action":"move","index":1,"location":1.0})"},
      {"three: pulled off it deletes", lists_of({0.0f, 0.5f, 1.0f}), {K::Color, 1}, {100.0f, 69.0f},
       R"({"action":"delete","index":1})"},
      {"28 below the bar is still on it", lists_of({0.0f, 0.5f, 1.0f}), {K::Color, 1}, {108.0f, 68.0f},
       R"({"action":"move","index":1,"location":0.5})"},
      {"a default opacity stop far above moves", lists_of({0.0f, 1.0f}), {K::Opacity, 0}, {8.0f, -100.0f},
       R"({"action":"move","kind":"opacity","index":0,"location":0.0})"},
      {"a third opacity stop deletes", lists_of({0.0f, 1.0f}, {{0, 1}, {0.5f, 1}, {1, 1}}), {K::Opacity, 2},
       {8.0f, -11.0f}, R"({"action":"delete","kind":"opacity","index":2})"},
      {"a midpoint to the far left", lists_of({0.5f, 1.0f}), {K::Midpoint, 0}, {0.0f, 46.0f},
       R"({"action":"midpoint","index":0,"location":0.05})"},
      {"a midpoint past its right stop", lists_of({0.0f, 0.5f}), {K::Midpoint, 0}, {200.0f, 46.0f},
       R"({"action":"midpoint","index":0,"location":0.95})"},
  };
  for (const Row& r : rows) {
    const auto got = drag_params(g, r.lists, r.m, r.at);
    ASSERT_TRUE(got) << r.name;
    // The wanted text goes through the same parser and writer as the result, so a difference in
    // number spelling or spacing in the table can't fail a row.
    EXPECT_EQ(json::write_compact(*got), json::write_compact(*json::parse(r.want))) << r.name;
  }
  // Index 2 doesn't exist in a list of two stops, so there are no parameters to send. The two
  // lines after it show how the bar's height splits at y = 28: y = 20 adds an opacity stop, and y
  // = 30 adds a colour stop, which carries no "kind".
  EXPECT_FALSE(drag_params(g, lists_of({0.0f, 1.0f}), {K::Color, 2}, {0, 50}));
  EXPECT_EQ(json::write_compact(add_params(g, {108.0f, 20.0f})), R"({"action":"add","kind":"opacity","location":0.5})");
  EXPECT_EQ(json::write_compact(add_params(g, {108.0f, 30.0f})), R"({"action":"add","location":0.5})");
}

// The selection after an edit equals the place the stop takes when the list is re-sorted
// (stable, ties keeping their order; an added stop after every stop at its location), on
// random lists with tied locations.
TEST(GradientStrip, SelectionAfterAnEditIsTheStopsPlaceAfterTheResort) {
  // A fixed seed gives the same lists on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  // The coarse grid makes ties frequent, and 0.5 is listed twice to make them more so. Negative
  // zero compares equal to 0.0 although its bits differ, so it has to count as a tie too.
  const float grid[] = {0.0f, 0.25f, 0.5f, 0.5f, 0.75f, 1.0f, -0.0f};
  const std::size_t rounds = testing::scaled(2000, 50);
  for (std::size_t round = 0; round < rounds; ++round) {
    // Between 2 and 7 stops. The fill receives them unsorted, while the index in a command counts
    // positions in the sorted list.
    const std::size_t n = 2 + rng() % 6;
    ColorStops stops;
    for (std::size_t i = 0; i < n; ++i) stops.push_back({grid[rng() % std::size(grid)], rgb(0, 0, 0)});
    const Fill fill = gradient(stops);
    // The model: the stops tagged by their sorted position, edited, stably re-sorted.
    std::vector<std::pair<float, int>> sorted;
    // The tags are all 0 during this first sort and are numbered afterwards, so tag i marks the
    // stop that a command calls index i.
    for (const auto& [t, c] : stops) sorted.push_back({t, 0});
    presets::gradients::sort_stops(sorted);
    for (std::size_t i = 0; i < n; ++i) sorted[i].second = int(i);
    const bool add = rng() % 2 == 0;
    const float location = grid[rng() % std::size(grid)];
    const std::size_t index = rng() % n;
    json::Object params{{"action", add ? "add" : "move"}, {"location", double(location)}};
    // The model edits a copy. An added stop goes in at the end with tag -1, and the stable sort
    // then leaves it behind the stops that share its location. A moved stop keeps its tag and its
    // place among ties. Finding the tag after the sort gives the expected selection.
    std::vector<std::pair<float, int>> edited = sorted;
    if (add) {
      edited.push_back({location, -1});
    } else {
      params.emplace("index", json::Value(std::uint64_t(index)));
      edited[index].first = location;
    }
    presets::gradients::sort_stops(edited);
    const int tag = add ? -1 : int(index);
    const auto at = std::ranges::find(edited, tag, &std::pair<float, int>::second) - edited.begin();
    // The selection passed in has index 9, which no list here can reach: the longest has 8 stops
    // after an addition. A result that merely kept the old selection would therefore fail in each
    // round.
    const auto got = selection_after_edit(&fill, json::Value(params), Marker{Marker::Kind::Color, 9});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Marker{Marker::Kind::Color, std::size_t(at)})) << json::write_compact(json::Value(params));
  }
  // The fixed cases, and the actions that keep the selection.
  const Fill three = gradient({{0.0f, rgb(0, 0, 0)}, {0.5f, rgb(0, 0, 0)}, {1.0f, rgb(0, 0, 0)}});
  // Traced on stops at 0, 0.5 and 1: moving stop 0 to 0.75 puts it behind 0.5, at index 1. Moving
  // it to exactly 0.5 makes a tie, in which it stays first at index 0. Adding a stop at 0.5 puts
  // it after the existing one, at index 2.
  auto sel = [&](const char* params) {
    return selection_after_edit(&three, *json::parse(params), Marker{Marker::Kind::Midpoint, 1});
  };
  EXPECT_EQ(sel(R"({"action":"move","index":0,"location":0.75})"), (Marker{Marker::Kind::Color, 1}));
  EXPECT_EQ(sel(R"({"action":"move","index":0,"location":0.5})"), (Marker{Marker::Kind::Color, 0}));
  EXPECT_EQ(sel(R"({"action":"add","location":0.5})"), (Marker{Marker::Kind::Color, 2}));
  EXPECT_EQ(sel(R"({"action":"delete","kind":"opacity","index":1})"), (Marker{Marker::Kind::Opacity, 0}));
  EXPECT_EQ(sel(R"({"action":"add","kind":"opacity","location":0.5})"), (Marker{Marker::Kind::Opacity, 1}));
  EXPECT_EQ(sel(R"({"action":"midpoint","index":0,"location":0.3})"), (Marker{Marker::Kind::Midpoint, 1}));
  // A move without a location can't be placed, so the selection is dropped. A missing fill, in the
  // next check, leaves the selection as it was.
  EXPECT_EQ(sel(R"({"action":"move","index":0})"), std::nullopt);
  EXPECT_EQ(selection_after_edit(nullptr, *json::parse(R"({"action":"delete"})"), Marker{Marker::Kind::Midpoint, 1}),
            (Marker{Marker::Kind::Midpoint, 1}));
}

// The Properties section of the bench's layer at the top left of the screen.
void properties_body(Bench& b) {
  // The section is drawn from a copy of the layer, because a control can run a command during the
  // frame and the session may then hold a different document from the one the layer was read from.
  b.body = [&b](ui::Ui& u) {
    const Layer copy = *b.app->session->docs[0].doc->layer(b.layer);
    properties(*b.app, u, copy);
  };
}

// Needs at least one frame to have been drawn. If the strip is missing, it records a failure and
// returns an empty rectangle, so that the caller doesn't go through a null pointer.
ui::Rect strip_rect(Bench& b) {
  const ui::AccessNode* n = b.node("Gradient stops");
  EXPECT_NE(n, nullptr);
  return n ? n->rect : ui::Rect{};
}
// Turns a location into a screen x with the same 8-point inset on both sides that StripGeometry
// uses. If that inset changes, this has to change with it, or the pointer will miss the markers.
float x_at(const ui::Rect& strip, float t) { return strip.min.x + 8.0f + t * (strip.width() - 16.0f); }

TEST(GradientStrip, ADragRunsOneCommandAtTheReleaseAndShowsThePendingEditMeanwhile) {
  Bench b(gradient({{0.0f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}}));
  properties_body(b);
  b.frame({});
  b.frame({});
  const ui::Rect r = strip_rect(b);
  // 48 points under the strip's top is 8 below the bar, in the row where the colour stop markers
  // are hit.
  const float below = r.min.y + 48.0f;
  b.press({x_at(r, 0.0f), below});
  b.move({x_at(r, 0.1f), below});
  b.move({x_at(r, 0.75f), below});
  // Nothing is sent while the drag lasts; the canvas preview reads the pending edit.
  EXPECT_TRUE(b.sent.empty());
  // A pending edit lives in the app's live gradient state and not in the document. display_doc()
  // applies it for drawing, while the session's own document and history stay as they were until
  // the release.
  const LiveGradient& lg = live(*b.app);
  ASSERT_TRUE(lg.layer_edit && lg.layer_edit->params);
  EXPECT_EQ(lg.layer_edit->layer, b.layer);
  const auto shown = display_doc(*b.app, 0);
  ASSERT_TRUE(shown);
  // The red stop (stop 0) is previewed at 0.75.
  auto red_at = [](const Fill& f) {
    // The stop is found by its red channel and not by index, because the preview may list the
    // stops in their new order, where red has passed green at 0.5.
    for (const auto& [t, c] : std::get<Fill::Gradient>(f.value).stops)
      if (c.c[0] == 1.0f) return t;
    return -1.0f;
  };
  EXPECT_NEAR(red_at(*shown->doc->layer(b.layer)->content.get_if<Fill>()), 0.75f, 0.01f);
  b.release({x_at(r, 0.75f), below});
  b.frame({});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "gradient.fill.stop");
  const json::Value p = *json::parse(b.sent[0].second);
  EXPECT_EQ(*p.find("action"), json::Value("move"));
  // The command names the stop by its index before the move. The re-sort that takes it from 0 to 1
  // happens afterwards.
  EXPECT_EQ(*p.find("index"), json::Value(0));
  EXPECT_EQ(*p.find("layer"), json::Value(b.layer.value));
  EXPECT_NEAR(p.find("location")->if_number()->as_f64(), 0.75, 0.01);
  EXPECT_FALSE(live(*b.app).layer_edit);
  EXPECT_EQ(b.app->session->docs[0].history.undo_.size(), 1u) << "one step";
  // The red stop is now second in location order and stays selected: its Location row
  // shows 75.
  EXPECT_NEAR(red_at(b.fill()), 0.75f, 0.01f);
  // The loop has no break, so it ends on the last node labelled Location, where node() would give
  // the first.
  const ui::AccessNode* loc = nullptr;
  for (const ui::AccessNode& n : b.access)
    if (n.label == "Location") loc = &n;
  ASSERT_NE(loc, nullptr);
  EXPECT_NEAR(std::stof(loc->value), 75.0f, 1.0f);
}

TEST(GradientStrip, DeletingOffTheStripNeedsThreeStops) {
  // Both rounds make the same gesture, releasing 160 points below the bar, and both end with two
  // stops, for different reasons: with two the stop is only moved, and with three it is deleted.
  // The sent action tells the cases apart.
  for (const std::size_t n : {std::size_t{2}, std::size_t{3}}) {
    ColorStops stops{{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
    if (n == 3) stops.push_back({0.5f, rgb(0, 1, 0)});
    Bench b(gradient(stops));
    properties_body(b);
    b.frame({});
    b.frame({});
    const ui::Rect r = strip_rect(b);
    b.drag({x_at(r, 1.0f), r.min.y + 48.0f}, {x_at(r, 1.0f), r.min.y + 200.0f});
    ASSERT_EQ(b.sent.size(), 1u) << n;
    const auto sent = json::parse(b.sent[0].second);
    ASSERT_TRUE(sent && sent->find("action"));
    EXPECT_EQ(*sent->find("action"), json::Value(n == 3 ? "delete" : "move"));
    EXPECT_EQ(b.grad().stops.size(), 2u);
  }
}

TEST(GradientStrip, AClickBesideTheBarAddsAndSelectsTheNewStop) {
  Bench b;
  properties_body(b);
  b.frame({});
  b.frame({});
  const ui::Rect r = strip_rect(b);
  // Between the stops but away from the midpoint at 0.5.
  b.click({x_at(r, 0.25f), r.min.y + 50.0f});
  ASSERT_EQ(b.sent.size(), 1u);
  // Compared as parsed JSON, so key order in the text doesn't matter. The location has to come out
  // as exactly 0.25.
  EXPECT_EQ(*json::parse(b.sent[0].second),
            *json::parse(R"({"action":"add","layer":)" + std::to_string(b.layer.value) + R"(,"location":0.25})"));
  ASSERT_EQ(b.grad().stops.size(), 3u);
  // Colour stop 1 is selected: its Delete button is enabled (three stops).
  b.frame({});
  const ui::AccessNode* del = b.node("Delete");
  ASSERT_NE(del, nullptr);
  EXPECT_TRUE(del->enabled);
  // A click on the bar's upper half adds an opacity stop.
  b.click({x_at(r, 0.75f), r.min.y + 20.0f});
  ASSERT_EQ(b.sent.size(), 2u);
  EXPECT_NE(b.sent[1].second.find(R"("kind":"opacity")"), std::string::npos);
  // The two end stops at full opacity count along with the added one, which makes three.
  EXPECT_EQ(b.grad().opacity_stops.size(), 3u);
}

TEST(GradientStrip, AReversedFillIsDrawnUnreversed) {
  Fill f = gradient({{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}});
  std::get<Fill::Gradient>(f.value).reverse = true;
  Bench b(f);
  properties_body(b);
  b.frame({});
  b.frame({});
  const ui::Rect r = strip_rect(b);
  std::vector<ui::Shape> quads;
  // Quads whose top lies 16 points under the strip's top belong to the colour ramp, and this
  // filter separates them from the other shapes of the frame. 64 of them join 65 sampled columns.
  for (const ui::Shape& s : b.rec.shapes)
    if (s.kind == ui::Shape::Kind::Quad && s.rect.min.y == r.min.y + 16.0f) quads.push_back(s);
  ASSERT_EQ(quads.size(), 64u);
  EXPECT_EQ(quads.front().corners[0], ui::Color32::opaque(255, 0, 0)) << "location 0 on the left";
  EXPECT_EQ(quads.back().corners[1], ui::Color32::opaque(0, 0, 255));
}

TEST(GradientStrip, AFailedCommandChangesNothingAndKeepsTheSelection) {
  Bench b;
  properties_body(b);
  b.frame({});
  b.frame({});
  const ui::Rect r = strip_rect(b);
  // Select colour stop 1 by a click on it.
  b.click({x_at(r, 1.0f), r.min.y + 48.0f});
  // A click that doesn't move a stop just selects it. It must send nothing, or selecting would
  // leave a step in the history.
  EXPECT_TRUE(b.sent.empty());
  const Fill before = b.fill();
  // A stop command the engine refuses (a stop beyond 1024) is discarded.
  Fill many = gradient({});
  // Dividing by 1023 spreads the 1024 stops from exactly 0 to exactly 1. The markers are then
  // packed closer than the hit radius, so below the bar a click would land on one of them. The
  // click further down is made on the bar itself, where no marker is hit and a stop is added
  // instead.
  for (int i = 0; i < 1024; ++i) std::get<Fill::Gradient>(many.value).stops.push_back({float(i) / 1023.0f, rgb(0, 0, 0)});
  Bench c(many);
  properties_body(c);
  c.frame({});
  c.frame({});
  const ui::Rect rc = strip_rect(c);
  // A click on the bar's lower half adds a colour stop: a 1025th, refused.
  c.click({x_at(rc, 0.0005f), rc.min.y + 34.0f});
  // The command is recorded before the engine refuses it. The proof of the refusal is the
  // unchanged stop count and the empty undo list.
  ASSERT_EQ(c.sent.size(), 1u);
  EXPECT_EQ(std::get<Fill::Gradient>(c.fill().value).stops.size(), 1024u);
  EXPECT_EQ(c.app->session->docs[0].history.undo_.size(), 0u);
  EXPECT_EQ(b.fill(), before);
}

// ---- Rows and Properties -------------------------------------------------------------------

TEST(GradientRows, ANumericRowCommitsOnceWhenTheDragEnds) {
  Bench b;
  std::vector<std::optional<float>> got;
  float current = 0.0f;
  b.body = [&](ui::Ui& u) {
    got.push_back(properties_panel::numeric_row(u, "angle", "Angle", {-180.0f, 180.0f}, "°", current));
  };
  b.frame({});
  b.frame({});
  const ui::AccessNode* n = b.node("Angle");
  ASSERT_NE(n, nullptr);
  const ui::Vec2 c = n->rect.center();
  // Forgets the results of the warm-up frames, so that the list covers just the drag.
  got.clear();
  b.press(c);
  // The pointer travels 180 points in 18 steps and the value is expected to rise by 90, which is
  // half a degree per point. `current` stays 0 throughout, so the row must keep the running value
  // itself while the drag lasts.
  for (int i = 1; i <= 18; ++i) b.move({c.x + 10.0f * float(i), c.y});
  b.release({c.x + 180.0f, c.y});
  b.frame({});
  std::vector<float> committed;
  for (const auto& v : got)
    if (v) committed.push_back(*v);
  ASSERT_EQ(committed.size(), 1u) << "one value, on the frame the drag ends";
  EXPECT_NEAR(committed[0], 90.0f, 1.0f);
  EXPECT_FALSE(got.back().has_value());
}

TEST(GradientRows, TypingTheCurrentValueSendsNothing) {
  Bench b;
  std::vector<std::optional<float>> got;
  b.body = [&](ui::Ui& u) {
    got.push_back(properties_panel::numeric_row(u, "angle", "Angle", {-180.0f, 180.0f}, "°", 45.0f));
  };
  b.frame({});
  b.frame({});
  const ui::AccessNode* n = b.node("Angle");
  ASSERT_NE(n, nullptr);
  const ui::Vec2 c = n->rect.center();
  b.click(c);
  namespace d = ui::driver;
  // Ctrl+A selects the text already in the field, so that the typed digits replace it and aren't
  // added to it.
  b.frame({d::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), d::key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
  // 45.0004 differs from the current 45 by less than the row treats as a change, so no command
  // would follow and no history step would be made for it.
  b.frame({d::text("45.0004")});
  b.frame({d::key_down(ui::Key::Enter), d::key_up(ui::Key::Enter)});
  b.frame({});
  b.frame({});
  EXPECT_TRUE(std::ranges::none_of(got, [](const auto& v) { return v.has_value(); }));
  // A different value typed the same way is sent once, when the editing ends.
  got.clear();
  b.click(c);
  b.frame({d::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), d::key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
  b.frame({d::text("50")});
  b.frame({d::key_down(ui::Key::Enter), d::key_up(ui::Key::Enter)});
  b.frame({});
  std::vector<float> sent;
  for (const auto& v : got)
    if (v) sent.push_back(*v);
  EXPECT_EQ(sent, std::vector<float>{50.0f});
}

TEST(GradientRows, DigitsTypedOneFrameApartCommitOnceAtEnter) {
  // As a user types: one key a frame, and the current value follows every commit, so a
  // commit per digit would be one History step per digit.
  Bench b;
  std::vector<std::optional<float>> got;
  float current = 45.0f;
  b.body = [&](ui::Ui& u) {
    const auto v = properties_panel::numeric_row(u, "angle", "Angle", {-180.0f, 180.0f}, "°", current);
    got.push_back(v);
    // Feeding the commit back imitates a document that follows each command. The cases run one
    // after the other on the same row: 45 becomes 30, then -125. Escape after 77 then leaves it at
    // -125.
    if (v) current = *v;
  };
  b.frame({});
  b.frame({});
  const ui::AccessNode* n = b.node("Angle");
  ASSERT_NE(n, nullptr);
  const ui::Vec2 c = n->rect.center();
  namespace d = ui::driver;
  struct Case {
    const char* digits;
    bool escape;
    std::vector<float> want;
  };
  for (const Case& k : {Case{"30", false, {30.0f}}, Case{"-125", false, {-125.0f}}, Case{"77", true, {}}}) {
    got.clear();
    b.click(c);
    b.frame({d::key_down(ui::Key::A, ui::Modifiers::ctrl_only()), d::key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
    // One character per frame, so the field passes through partial texts such as "-", "-1" and
    // "-12". None of these may be committed; the single value comes when Enter ends the editing.
    for (const char* p = k.digits; *p != '\0'; ++p) b.frame({d::text(std::string(1, *p))});
    const ui::Key end = k.escape ? ui::Key::Escape : ui::Key::Enter;
    b.frame({d::key_down(end), d::key_up(end)});
    b.frame({});
    b.frame({});
    std::vector<float> sent;
    for (const auto& v : got)
      if (v) sent.push_back(*v);
    EXPECT_EQ(sent, k.want) << k.digits << (k.escape ? " then Escape" : " then Enter");
  }
}

TEST(GradientProperties, EachControlSendsItsSetCommand) {
  Bench b;
  properties_body(b);
  b.frame({});
  b.frame({});
  const std::string layer = std::to_string(b.layer.value);
  // The Scale field shows 100 for a scale of 1.
  const ui::AccessNode* scale = b.node("Scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_NEAR(std::stof(scale->value), 100.0f, 1e-3f);
  struct Row {
    const char* control;
    const char* want;
  };
  // The rows share one bench and their commands reach the engine, so the state carries over from
  // row to row. Each toggle appears once, because a second click on it would send the opposite
  // value.
  const Row rows[] = {
      {"Linear Gradient", R"({"layer":L,"style":"linear"})"},
      {"Diamond Gradient", R"({"layer":L,"style":"diamond"})"},
      {"Reverse", R"({"layer":L,"reverse":true})"},
      {"Dither", R"({"layer":L,"dither":true})"},
      {"Align with layer", R"({"layer":L,"align":false})"},
      {"Reset Alignment", R"({"layer":L,"offset":[0,0]})"},
  };
  for (const Row& r : rows) {
    b.sent.clear();
    b.frame({});
    const ui::AccessNode* n = b.node(r.control);
    ASSERT_NE(n, nullptr) << r.control;
    b.click(n->rect.center());
    ASSERT_EQ(b.sent.size(), 1u) << r.control;
    std::string want = r.want;
    // Swaps the first capital L for the bench's layer id. The wanted texts must not contain
    // another capital L ahead of it.
    want.replace(want.find('L'), 1, layer);
    EXPECT_EQ(b.sent[0].first, "gradient.fill.set");
    EXPECT_EQ(*json::parse(b.sent[0].second), *json::parse(want)) << r.control;
  }
}

TEST(GradientProperties, StylePreviewFollowsItsFormulas) {
  using S = effects::GradientStyle;
  // The preview is a 16 by 16 grid sampled at cell centres, so column 0 gives 0.5 / 16. The other
  // styles measure from the middle: cell 8 lies (8.5 / 16 - 0.5) * 2 = 1 / 16 from it on each
  // axis, and Diamond adds both axes to 2 / 16. Radial at the corner would be about 1.33 and is
  // clamped to 1.
  EXPECT_FLOAT_EQ(style_preview_t(S::Linear, 0, 3), 0.5f / 16.0f);
  EXPECT_FLOAT_EQ(style_preview_t(S::Radial, 15, 15), std::min(std::hypot(15.0f / 16.0f, 15.0f / 16.0f), 1.0f));
  EXPECT_FLOAT_EQ(style_preview_t(S::Reflected, 0, 0), 15.0f / 16.0f);
  EXPECT_FLOAT_EQ(style_preview_t(S::Diamond, 8, 8), 2.0f / 16.0f);
  const float y = (8.5f / 16.0f - 0.5f) * 2.0f, x = -15.0f / 16.0f;
  // Adding 1 and taking off the whole part wraps the turn into the range 0 to 1, so that negative
  // angles from atan2 count on from the far end.
  float a = std::atan2(y, x) / (2.0f * std::numbers::pi_v<float>) + 1.0f;
  EXPECT_FLOAT_EQ(style_preview_t(S::Angle, 0, 8), a - std::floor(a));
}

// ---- Gradient Editor, swatch, thumbnails -------------------------------------------------

TEST(GradientEditor, EditsTheActiveGradientLayerElseThePreset) {
  for (const bool on_layer : {true, false}) {
    Bench b;
    // With no active layer the editor falls back to the session's current preset, and the same
    // click on the same strip must send the preset's command instead.
    if (!on_layer) b.app->session->docs[0].active_layer.reset();
    b.app->ui.panels.gradient_editor = true;
    b.body = [&](ui::Ui& u) { editor_window(*b.app, u); };
    b.frame({});
    b.frame({});
    const ui::Rect r = strip_rect(b);
    b.click({x_at(r, 0.25f), r.min.y + 50.0f});
    ASSERT_EQ(b.sent.size(), 1u) << on_layer;
    EXPECT_EQ(b.sent[0].first, on_layer ? "gradient.fill.stop" : "gradient.presets.stop");
    if (!on_layer) EXPECT_EQ(presets::state_of(*b.app->session).gradient.stops.size(), 3u);
    // Closing it clears the flag.
    b.frame({});
    const ui::AccessNode* close = b.node("Close");
    ASSERT_NE(close, nullptr);
    b.click(close->rect.center());
    EXPECT_FALSE(b.app->ui.panels.gradient_editor);
  }
}

TEST(GradientEditor, SaveAsPresetNamesCustomThenCustom2) {
  Bench b;
  b.app->session->docs[0].active_layer.reset();
  b.app->ui.panels.gradient_editor = true;
  b.body = [&](ui::Ui& u) { editor_window(*b.app, u); };
  b.frame({});
  b.frame({});
  for (int i = 0; i < 2; ++i) {
    // The button is looked up again in each round, because the frames run by the click have
    // replaced the node list.
    const ui::AccessNode* save = b.node("Save As Preset");
    ASSERT_NE(save, nullptr);
    b.click(save->rect.center());
  }
  // The presets are read from the first group, and the two new ones are expected at its end in the
  // order they were saved. The second takes a number because "Custom" is in use by then.
  const auto& group = presets::state_of(*b.app->session).gradients.front().items;
  ASSERT_GE(group.size(), 2u);
  EXPECT_EQ(group[group.size() - 2].name, "Custom");
  EXPECT_EQ(group.back().name, "Custom 2");
}

// The swatch's colours against Python's evaluation of the resolved stops sampled at k / 64.
TEST(GradientSwatch, ColoursEqualAPythonEvaluationOfTheSampling) {
  if (!testing::python_has("json")) BREVANTO_TOOL_MISSING() << "no python3";
  Bench b;
  Session& s = *b.app->session;
  s.tool.foreground = {0.2f, 0.4f, 0.6f, 1.0f};
  // The preset gathers the awkward cases: stops tied at 0.6 for a hard edge, ends at 0.1 and 0.9
  // so that samples also fall outside the stops, both tool colours, and opacity stops that don't
  // line up with the colour stops.
  presets::gradients::GradientPreset p{
      "P", {{0.1f, presets::gradients::StopColor::foreground()}, {0.6f, {presets::gradients::StopColor::Kind::Rgb, {1.0f, 0.5f, 0.0f}}},
            {0.6f, presets::gradients::StopColor::background()}, {0.9f, {presets::gradients::StopColor::Kind::Rgb, {0.0f, 0.0f, 0.0f}}}},
      {{0.0f, 1.0f}, {0.8f, 0.25f}}};
  presets::state_of(s).gradient = p;
  // White is passed here as the background although the test never sets it on the session, so the
  // comparison relies on the session starting with a white background colour.
  const auto stops = p.resolve({0.2f, 0.4f, 0.6f}, {1.0f, 1.0f, 1.0f});
  std::ostringstream args;
  // Nine significant digits are enough to carry a 32-bit float through text without changing it,
  // so Python starts from the same stops.
  args.precision(9);
  for (const auto& [t, c] : stops) args << t << ' ' << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3] << ' ';
  // Before the first stop and after the last the end colours hold, and in between the script
  // interpolates linearly. At a tie the fraction is set to 1, which avoids a division by zero and
  // takes the later stop. Bytes round half up.
  const char* code = R"PY(
import sys, math
v = [float(x) for x in sys.argv[1].split()]
stops = [(v[i], v[i+1:i+5]) for i in range(0, len(v), 5)]
def sample(t):
    if t <= stops[0][0]: return stops[0][1]
    for i in range(1, len(stops)):
        if stops[i][0] >= t:
            a, b = stops[i-1], stops[i]
            f = 1.0 if b[0] == a[0] else (t - a[0]) / (b[0] - a[0])
            return [x + (y - x) * f for x, y in zip(a[1], b[1])]
    return stops[-1][1]
def byte(x):
    x = min(max(x, 0.0), 1.0) * 255.0
    return int(math.floor(x + 0.5))
print(" ".join(str(byte(c)) for k in range(65) for c in sample(k / 64.0)))
)PY";
  const auto run = testing::python_code_oracle(code, {args.str()});
  ASSERT_EQ(run.status, 0);
  std::istringstream in(run.out);
  const auto got = swatch_colors(*b.app);
  ASSERT_EQ(got.size(), 65u);
  for (std::size_t k = 0; k < 65; ++k)
    for (std::size_t c = 0; c < 4; ++c) {
      int want = -1;
      in >> want;
      // One step of tolerance, because Python computes in double precision and a value near a
      // rounding boundary may land on the neighbouring byte.
      EXPECT_NEAR(int(got[k][c]), want, 1) << "k " << k << " channel " << c;
    }
  // The drawn swatch: 64 quads joining the sampled columns, clicked opens the editor.
  b.body = [&](ui::Ui& u) {
    if (preset_swatch(*b.app, u)) b.app->ui.panels.gradient_editor = true;
  };
  b.frame({});
  const ui::AccessNode* n = b.node("Gradient picker");
  ASSERT_NE(n, nullptr);
  b.click(n->rect.center());
  EXPECT_TRUE(b.app->ui.panels.gradient_editor);
}

TEST(GradientThumbnail, IsTheQuantizedRenderWithoutDitherAndRendersOnlyOnChange) {
  Fill f = gradient({{0.0f, rgb(1, 0, 0)}, {1.0f, Color{ColorMode::Rgb, {0, 0, 1, 0}, 0.5f}}});
  std::get<Fill::Gradient>(f.value).dither = true;
  std::get<Fill::Gradient>(f.value).angle = 30.0f;
  const auto image = thumbnail_image(f);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 64u * 64u * 4u);
  Fill plain = f;
  // The expected picture is rendered with dither off while the thumbnail was asked for with dither
  // on, so the two agree only if the thumbnail ignores the setting.
  std::get<Fill::Gradient>(plain.value).dither = false;
  const auto px = render_quantized(plain, Rect{0, 0, 64, 64}, Rect{0, 0, 64, 64}, std::nullopt);
  ASSERT_TRUE(px);
  for (std::size_t i = 0; i < 64u * 64u; ++i) {
    const auto& v = (*px)[i];
    auto b8 = [](float x) { return int(std::round(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
    const int a = b8(v[3]);
    for (int c = 0; c < 3; ++c) {
      // The texture holds colour multiplied by alpha, in bytes and rounded. For a colour of 200 at
      // alpha 128 this is (25600 + 127) / 255 = 100. Where alpha is 0 the colour has to be 0 as
      // well.
      const int want = a == 0 ? 0 : int((b8(v[std::size_t(c)]) * a + 127) / 255);
      ASSERT_EQ(int((*image)[i * 4 + std::size_t(c)]), want) << i;
    }
    ASSERT_EQ(int((*image)[i * 4 + 3]), a);
  }
  EXPECT_FALSE(thumbnail_image(Fill{}));
  // Painted: rendered once, again only when the fill changes (dither too).
  Bench b;
  Fill now = f;
  b.body = [&](ui::Ui& u) {
    ui::Painter p = u.paint();
    EXPECT_TRUE(paint_thumbnail(u.ctx(), p, b.layer, now, {{10, 10}, {44, 44}}));
  };
  // The texture is stored under a name built from the layer id. The test builds the same name, so
  // the two must be changed together.
  const std::string name = "gradient-thumb-" + std::to_string(b.layer.value);
  b.frame({});
  b.frame({});
  ASSERT_TRUE(b.ctx.textures().find(name));
  // The version tells whether the texture was uploaded again. It stays the same while the fill
  // does and goes up by one after an edit, even for a dither change that leaves the picture the
  // same.
  const std::uint64_t first = b.ctx.textures().find(name)->version;
  b.frame({});
  EXPECT_EQ(b.ctx.textures().find(name)->version, first);
  std::get<Fill::Gradient>(now.value).dither = false;
  b.frame({});
  EXPECT_EQ(b.ctx.textures().find(name)->version, first + 1);
}

// ---- The Gradient Tool on the canvas --------------------------------------------------------

TEST(GradientCanvas, ProjectAndTheShiftSnap) {
  struct Row {
    Pt a, b, p;
    float t, d;
  };
  // The result is the place along a to b, clamped to 0..1, and the distance to that clamped point.
  // For (14, 3) the nearest point is the end (10, 0), so the distance is that of a 3-4-5 triangle,
  // 5, and not the 3 to the endless line.
  const Row rows[] = {
      {{0, 0}, {10, 0}, {5, 3}, 0.5f, 3.0f},
      {{0, 0}, {10, 0}, {-5, 0}, 0.0f, 5.0f},
      {{0, 0}, {10, 0}, {14, 3}, 1.0f, 5.0f},
      {{2, 2}, {2, 2}, {5, 6}, 0.0f, 5.0f},  // a line of zero length
      {{0, 0}, {0, 4}, {1, 1}, 0.25f, 1.0f},
  };
  for (const Row& r : rows) {
    const auto [t, d] = project(r.a, r.b, r.p);
    EXPECT_NEAR(t, r.t, 1e-6);
    EXPECT_NEAR(d, r.d, 1e-5);
  }
  // The snap against atan2: the nearest multiple of 45 degrees, the projected length.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-100.0, 100.0);
  for (std::size_t i = 0; i < testing::scaled(2000, 50); ++i) {
    const Pt v{float(u(rng)), float(u(rng))};
    const Pt s = snap45(v);
    const double want = std::round(std::atan2(double(v[1]), double(v[0])) / (std::numbers::pi / 4.0)) * 45.0;
    const double len = std::hypot(double(s[0]), double(s[1]));
    // A snapped vector this short has no reliable direction, so its angle is left unchecked. Its
    // length is still compared below.
    if (len > 1e-3) {
      const double got = std::atan2(double(s[1]), double(s[0])) * 180.0 / std::numbers::pi;
      // The remainder folds a full turn away, so that -180 and 180 degrees count as the same
      // direction.
      const double diff = std::remainder(got - want, 360.0);
      EXPECT_NEAR(diff, 0.0, 1e-3) << v[0] << "," << v[1];
    }
    // The snapped length is the original length times the cosine of the angle between the two
    // directions. A vector of length 10 at 30 degrees snaps to 45, 15 degrees away, and keeps 10 *
    // cos(15) = 9.66.
    const double along = std::cos(std::atan2(double(v[1]), double(v[0])) - want * std::numbers::pi / 180.0) *
                         std::hypot(double(v[0]), double(v[1]));
    EXPECT_NEAR(len, std::fabs(along), 1e-3);
  }
  // 30 degrees lands on 45 at the projected length.
  const Pt s = snap45({float(std::cos(std::numbers::pi / 6) * 10), float(std::sin(std::numbers::pi / 6) * 10)});
  EXPECT_NEAR(s[0], s[1], 1e-4);
  EXPECT_NEAR(std::hypot(s[0], s[1]), 10.0 * std::cos(std::numbers::pi / 12), 1e-4);
  EXPECT_EQ(snap45({0, 0}), (Pt{0, 0}));
}

// A canvas bench: the Gradient Tool current, the view at zoom 1.
struct CanvasBench : Bench {
  using Bench::Bench;
  double clock = 10.0;
  // An inactive bench still has its gradient layer in the document; it is just not the active one.
  // The tool then has no fill to edit, and a drag creates a new layer.
  CanvasBench(Fill f, bool active) : Bench(std::move(f)) {
    app->ui.tool = Tool::Gradient;
    if (!active) app->session->docs[0].active_layer.reset();
    // The tool reads its time from this member, which stands still until a test changes it. The
    // lambda holds `this`, so the bench has to stay where it was built.
    live(*app).clock = [this] { return clock; };
  }
  // Also checks that the tool took the event. A test in which the tool should decline one calls
  // pointer() directly.
  void ev(canvas::ToolEvent::Kind k, Pt p, canvas::Mods m = {}) {
    EXPECT_TRUE(pointer(*app, {k, double(p[0]), double(p[1]), 1.0f}, m));
  }
  void drag(Pt a, Pt b, canvas::Mods m = {}) {
    ev(canvas::ToolEvent::Kind::Press, a, m);
    ev(canvas::ToolEvent::Kind::Drag, {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}, m);
    ev(canvas::ToolEvent::Kind::Drag, b, m);
    ev(canvas::ToolEvent::Kind::Release, b, m);
  }
  void click(Pt a) {
    ev(canvas::ToolEvent::Kind::Press, a);
    ev(canvas::ToolEvent::Kind::Release, a);
  }
};

Fill horizontal() {
  // A linear gradient over the 100 x 50 frame at angle 0: start (0, 25), end (100, 25).
  return gradient({{0.0f, rgb(1, 0, 0)}, {0.5f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}});
}

TEST(GradientCanvas, TheHandlesAreWhereTheFillSaysAndTheGesturesSendTheirCommands) {
  // This bench is there to find out where the handles lie. Each row below builds a new bench with
  // the same fill, so the positions hold for it and no gesture sees the edits of another.
  CanvasBench probe(horizontal(), true);
  const auto w = Widget::create(probe.fill(), Rect{0, 0, 100, 50});
  ASSERT_TRUE(w);
  const Pt S = w->handles[0], E = w->handles[1];
  auto along = [&](float t) { return Pt{S[0] + (E[0] - S[0]) * t, S[1] + (E[1] - S[1]) * t}; };
  struct Row {
    const char* name;
    bool active;
    std::function<void(CanvasBench&)> gesture;
    const char* id;
    std::string params;  // "" when nothing is sent
  };
  // 20 pixels below the line, which runs at y = 25, and so out of reach of the handles, stops and
  // midpoints.
  const Pt off{50.0f, 45.0f};
  // Some rows depend on limits. The "click" moves about 1.1 pixels, which is still too short to
  // create a layer. The midpoint lies in the gap from 0 to 0.5 and its location is relative to
  // that gap, so a pointer at 0.6 is 1.2 of the way across and is clamped to 0.95.
  const std::vector<Row> rows = {
      {"a drag without a gradient layer creates one", false, [&](CanvasBench& b) { b.drag({10, 10}, {60, 10}); },
       "gradient.fill.create",
       R"({"dither":true,"from":[10.0,10.0],"mode":"Normal","opacity":100.0,"reverse":false,"style":"linear","to":[60.0,10.0]})"},
      {"a click creates nothing", false, [&](CanvasBench& b) { b.drag({10, 10}, {11, 10.5f}); }, "", ""},
      {"a drag away from the editor retargets the layer", true, [&](CanvasBench& b) { b.drag(off, {90, 45}); },
       "gradient.fill.set", R"({"from":[50.0,45.0],"layer":L,"to":[90.0,45.0]})"},
      {"the end handle", true, [&](CanvasBench& b) { b.drag(E, {E[0], E[1] + 20}); }, "gradient.fill.set",
       R"({"layer":L,"to":[)" + std::to_string(int(E[0])) + R"(.0,45.0]})"},
      {"the start handle with Shift snaps to 45 degrees", true,
       [&](CanvasBench& b) { b.drag(S, {E[0] - 30, E[1] - 17.320508f}, {.shift = true}); }, "gradient.fill.set", ""},
      {"a stop moves along the line", true, [&](CanvasBench& b) { b.drag(along(0.5f), along(0.7f)); },
       "gradient.fill.stop", R"({"action":"move","index":1,"layer":L,"location":0.7})"},
      {"a stop pulled away deletes (three stops)", true,
       [&](CanvasBench& b) { b.drag(along(0.5f), {along(0.5f)[0], along(0.5f)[1] - 40}); }, "gradient.fill.stop",
       R"({"action":"delete","index":1,"layer":L})"},
      {"a midpoint dragged past its stop", true, [&](CanvasBench& b) { b.drag(along(0.25f), along(0.6f)); },
       "gradient.fill.stop", R"({"action":"midpoint","index":0,"layer":L,"location":0.95})"},
      {"a click on the line adds a stop", true, [&](CanvasBench& b) { b.click(along(0.1f)); }, "gradient.fill.stop",
       R"({"action":"add","layer":L,"location":0.1})"},
  };
  for (const Row& r : rows) {
    CanvasBench b(horizontal(), r.active);
    r.gesture(b);
    if (*r.id == '\0') {
      EXPECT_TRUE(b.sent.empty()) << r.name;
      continue;
    }
    ASSERT_EQ(b.sent.size(), 1u) << r.name;
    EXPECT_EQ(b.sent[0].first, r.id) << r.name;
    if (r.params.empty()) {
      // The Shift case: the start lands on the 45-degree line from the end.
      const auto sent = json::parse(b.sent[0].second);
      ASSERT_TRUE(sent) << r.name;
      const json::Value* from = sent->find("from");
      ASSERT_TRUE(from) << r.name;
      // The pointer was released 30 left of and 17.32 above the end, a slope of 30 degrees, which
      // snaps to 45. Equal horizontal and vertical distances from the end show that the snap turns
      // around the opposite handle.
      const double dx = from->if_array()->at(0).if_number()->as_f64() - E[0];
      const double dy = from->if_array()->at(1).if_number()->as_f64() - E[1];
      EXPECT_NEAR(std::fabs(dx), std::fabs(dy), 1e-3) << r.name;
      continue;
    }
    std::string want = r.params;
    if (const auto at = want.find("L"); at != std::string::npos) want.replace(at, 1, std::to_string(b.layer.value));
    const auto got = json::parse(b.sent[0].second);
    const auto expect = json::parse(want);
    ASSERT_TRUE(got && expect) << r.name;
    // Locations compare within a float's rounding.
    EXPECT_EQ(json::write_compact(*got).size() > 0, true);
    // Walks the expected keys and compares lone floats with a tolerance, while arrays and the rest
    // have to match exactly. The size check after the loop catches keys that were sent but not
    // expected.
    for (const auto& [k, v] : *expect->if_object()) {
      const json::Value* g = got->find(k);
      ASSERT_TRUE(g) << r.name << " " << k;
      if (v.is_number() && v.if_number()->is_float())
        EXPECT_NEAR(g->if_number()->as_f64(), v.if_number()->as_f64(), 1e-4) << r.name << " " << k;
      else
        EXPECT_EQ(*g, v) << r.name << " " << k;
    }
    EXPECT_EQ(got->if_object()->size(), expect->if_object()->size()) << r.name;
  }
}

TEST(GradientCanvas, TheEndHandleWinsOverAnOverlappingStartHandle) {
  // A line 4 pixels long: both handles lie within the hit radius of its middle.
  Fill f = horizontal();
  // A scale of 0.04 on the 100-pixel line leaves 4 pixels, so the middle is 2 pixels from each
  // handle and distance alone can't decide between them.
  std::get<Fill::Gradient>(f.value).scale = 0.04f;
  CanvasBench b(f, true);
  const auto w = Widget::create(b.fill(), Rect{0, 0, 100, 50});
  ASSERT_LT(std::hypot(w->handles[1][0] - w->handles[0][0], w->handles[1][1] - w->handles[0][1]), 8.0f);
  const Pt mid{(w->handles[0][0] + w->handles[1][0]) / 2, (w->handles[0][1] + w->handles[1][1]) / 2};
  b.drag(mid, {mid[0], mid[1] + 20});
  ASSERT_EQ(b.sent.size(), 1u);
  const auto p = json::parse(b.sent[0].second);
  EXPECT_TRUE(p->find("to")) << b.sent[0].second;
  EXPECT_FALSE(p->find("from")) << b.sent[0].second;
}

TEST(GradientCanvas, HitPriorityAndTheReversedLine) {
  // The end handle wins over the start handle; then the stops in order; then midpoints.
  Fill f = gradient({{0.0f, rgb(1, 0, 0)}, {0.02f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}});
  CanvasBench b(f, true);
  const auto w = Widget::create(b.fill(), Rect{0, 0, 100, 50});
  const Pt S = w->handles[0];
  // Stop 0 lies exactly under the start handle and the next stop just 2 pixels away, so the press
  // could hit any of the three.
  b.drag(S, {S[0], S[1] + 10});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_NE(b.sent[0].second.find("\"from\""), std::string::npos) << "the start handle wins over its stop";
  // On a reversed fill a stop at stored 0.2 is drawn at 80 % and sends 0.2 there.
  Fill r = gradient({{0.0f, rgb(1, 0, 0)}, {0.2f, rgb(0, 1, 0)}, {1.0f, rgb(0, 0, 1)}});
  std::get<Fill::Gradient>(r.value).reverse = true;
  CanvasBench c(r, true);
  const auto wr = Widget::create(c.fill(), Rect{0, 0, 100, 50});
  const Pt a = wr->handles[0], e = wr->handles[1];
  const Pt at80{a[0] + (e[0] - a[0]) * 0.8f, a[1] + (e[1] - a[1]) * 0.8f};
  // A small move that keeps the stop near the line, so it isn't deleted. The pointer ends at about
  // 80.1 % of the drawn line, which is 1 - 0.801 = 0.199 in stored order and within the tolerance
  // of 0.2.
  c.drag(at80, {at80[0] + 0.1f, at80[1] + 3.0f});
  ASSERT_EQ(c.sent.size(), 1u);
  const auto p = json::parse(c.sent[0].second);
  EXPECT_EQ(*p->find("index"), json::Value(1));
  EXPECT_NEAR(p->find("location")->if_number()->as_f64(), 0.2, 2e-3);
}

TEST(GradientCanvas, ADoubleClickOnAStopWithinTheTimeOpensItsColour) {
  // One gap on each side of the 0.45 second limit. The press point is the stop at 0.5, so both
  // clicks hit the same stop, and a single click there sends no command.
  for (const double gap : {0.3, 0.6}) {
    CanvasBench b(horizontal(), true);
    const auto w = Widget::create(b.fill(), Rect{0, 0, 100, 50});
    const Pt mid{(w->handles[0][0] + w->handles[1][0]) / 2, (w->handles[0][1] + w->handles[1][1]) / 2};
    const std::size_t dialogs = b.app->ui.dialogs.size();
    b.click(mid);
    b.clock += gap;
    b.click(mid);
    EXPECT_EQ(b.app->ui.dialogs.size(), dialogs + (gap <= 0.45 ? 1u : 0u)) << gap;
    EXPECT_TRUE(b.sent.empty());
    // The dialog's record names the command it belongs to, which shows that the stop's colour is
    // being edited and not some other colour.
    if (gap <= 0.45) EXPECT_EQ(b.app->ui.dialogs.back().fields.at("__command"), json::Value("gradient.fill.stop"));
  }
}

TEST(GradientCanvas, ThePreviewKeyFollowsItsFormulaAndThePreviewIsBuiltOnlyOnANewKey) {
  // The formula by hand.
  std::uint64_t h = 3 * 0x9E3779B97F4A7C15ull;
  for (const char ch : std::string("7gradient.fill.set{\"a\":1}")) h = h * 31 + static_cast<unsigned char>(ch);
  // The low 58 bits come from the hash and bit 58 is set on top, so the key is never below 2 to
  // the power of 58.
  EXPECT_EQ(preview_key(3, 7, "gradient.fill.set", *json::parse(R"({"a":1})")),
            (h & ((std::uint64_t{1} << 58) - 1)) | (std::uint64_t{1} << 58));
  CanvasBench b(horizontal(), false);
  b.ev(canvas::ToolEvent::Kind::Press, {10, 10});
  EXPECT_FALSE(display_doc(*b.app, 0)) << "no preview under 1 pixel";
  b.ev(canvas::ToolEvent::Kind::Drag, {40, 10});
  const auto one = display_doc(*b.app, 0);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->doc->layer(LayerId{{kPreviewLayer}}));
  // Asking again without a pointer move must return the stored preview. The build counter stays at
  // 1, and it goes to 2 only after the drag to (50, 10) has changed the parameters.
  const auto again = display_doc(*b.app, 0);
  EXPECT_EQ(live(*b.app).preview_builds, 1u);
  EXPECT_EQ(again->key, one->key);
  b.ev(canvas::ToolEvent::Kind::Drag, {50, 10});
  const auto two = display_doc(*b.app, 0);
  EXPECT_EQ(live(*b.app).preview_builds, 2u);
  EXPECT_NE(two->key, one->key);
  b.ev(canvas::ToolEvent::Kind::Release, {50, 10});
  EXPECT_FALSE(display_doc(*b.app, 0));
  EXPECT_FALSE(live(*b.app).preview);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "gradient.fill.create");
  EXPECT_EQ(b.app->session->docs[0].doc->layers.size(), 2u);
}

TEST(GradientCanvas, NotLiveWithTheClassicOptionOrAHiddenLayer) {
  CanvasBench b(horizontal(), true);
  b.app->ui.tool_options.gradient_classic = true;
  // A false return means that the tool leaves the press alone. The classic option turns live
  // editing off even though a gradient layer is active.
  EXPECT_FALSE(pointer(*b.app, {canvas::ToolEvent::Kind::Press, 5, 5, 1.0f}, {}));
  b.app->ui.tool_options.gradient_classic = false;
  EXPECT_TRUE(live_mode(*b.app));
  // A hidden gradient fill layer gets no editor: a drag over its end creates a new layer.
  Document d = *b.app->session->docs[0].doc;
  // The session's document is held as const, so the change is made on a copy that then takes its
  // place. This goes around the command road, and `sent` stays empty.
  d.layer_mut(b.layer)->visible = false;
  b.app->session->docs[0].doc = std::make_shared<const Document>(std::move(d));
  const auto w = Widget::create(b.fill(), Rect{0, 0, 100, 50});
  b.drag(w->handles[1], {w->handles[1][0] - 40, w->handles[1][1]});
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0].first, "gradient.fill.create");
}

TEST(GradientCanvas, ToolOptionChangesReachTheActiveLayer) {
  CanvasBench b(horizontal(), true);
  // options_changed() compares this copy with the current options, so it has to be taken before
  // the edits below.
  const ToolOptions before = b.app->ui.tool_options;
  b.app->ui.tool_options.gradient_style = "radial";
  b.app->ui.tool_options.gradient_reverse = true;
  b.app->ui.tool_options.gradient_blend_mode = BlendMode::Multiply;
  options_changed(*b.app, before);
  // Three changed options make two commands: the blend mode belongs to the layer, while style and
  // reverse belong to the fill and travel together. Options that stayed the same, such as dither,
  // are not sent.
  ASSERT_EQ(b.sent.size(), 2u);
  const std::string L = std::to_string(b.layer.value);
  EXPECT_EQ(b.sent[0].first, "layer.setProps");
  EXPECT_EQ(*json::parse(b.sent[0].second), *json::parse(R"({"blend":"Multiply","layer":)" + L + "}"));
  EXPECT_EQ(b.sent[1].first, "gradient.fill.set");
  EXPECT_EQ(*json::parse(b.sent[1].second), *json::parse(R"({"layer":)" + L + R"(,"reverse":true,"style":"radial"})"));
  EXPECT_EQ(b.grad().style, effects::GradientStyle::Radial);
}

}  // namespace gradient_ui_test
}  // namespace
}  // namespace brevanto::interface::gradient_ui

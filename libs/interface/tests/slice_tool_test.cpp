// The Slice and Slice Select tools driven as a user drives them: headless toolkit frames
// with real pointer events through the document area, every command the canvas sends
// recorded on its way to the engine. Beside the gestures: the rectangle and move rules, the
// hit test, the lookup after a move, the slice colour, the forms the bar opens and the bar
// itself with slices locked.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/annex/slices.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/kit/pattern_preview/pattern_preview.hpp"
#include "interface/tools/slice/slice_tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/slice/slice_state.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace slice_tool_test {

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

// A 200 x 100 document at zoom 1 in a 400 x 300 area, so that screen (x, y) is document
// (x - 100, y - 100). Every command is recorded and then runs in the engine.
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  double time = 1.0;

  // `layered` adds a pixel layer covering (100, 60)..(140, 90) and points every layer-based
  // slice at it.
  explicit Bench(std::vector<slices::Slice> stored = {}, bool layered = false) {
    Session& s = *app->session;
    Document d = Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8);
    if (layered) {
      const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
      Layer l = Layer::raster("tile", rgba8);
      l.content.get<LayerContent::Raster>().fill_rect(Rect{100, 60, 140, 90}, from_rgba(rgba8, {1, 0, 0, 1}));
      for (slices::Slice& sl : stored)
        if (sl.origin == slices::SliceOrigin::LayerBased) sl.layer = l.id.value;
      d.layers.push_back(std::move(l));
    }
    d.slices.list = std::move(stored);
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    frame({});
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 1.0 / 60.0;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Rect drawn{{0.0f, 0.0f}, {400.0f, 300.0f}};
      drawn.min.y -= document_area::tab_strip_height(*app, Tokens::get(u.ctx()).pro != 0);
      document_area::document_area(*app, u, drawn);
    });
  }
  static ui::Vec2 at(double x, double y) { return {float(x + 100.0), float(y + 100.0)}; }
  void drag(ui::Vec2 a, ui::Vec2 b) {
    frame({PointerMoved{a}, PointerButtonEv{a, ui::PointerButton::Primary, true, {}}});
    frame({PointerMoved{{(a.x + b.x) / 2, (a.y + b.y) / 2}}});
    frame({PointerMoved{b}});
    frame({PointerButtonEv{b, ui::PointerButton::Primary, false, {}}});
  }
  const Document& doc() const { return *app->session->docs[0].doc; }
  const slice_ui::SliceToolState& state() const { return slice_ui::state_of(app->canvas.tools); }
  // The slice commands sent, in order.
  std::vector<std::pair<std::string, std::string>> slice_sent() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& s : sent)
      if (s.first.starts_with("slice.")) out.push_back(s);
    return out;
  }
};

slices::Slice stored(std::uint32_t id, Rect r, slices::SliceOrigin origin = slices::SliceOrigin::User) {
  slices::Slice s;
  s.id = id;
  s.rect = r;
  s.origin = origin;
  if (origin == slices::SliceOrigin::LayerBased) s.layer = 1;
  return s;
}

using Sent = std::vector<std::pair<std::string, std::string>>;

TEST(SliceTool, RectangleClickAndMoveRules) {
  struct RectCase {
    std::array<double, 2> a, b;
    std::optional<std::array<std::int64_t, 4>> rect;
    bool click;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const RectCase rects[] = {
      {{10.4, 10.6}, {12.2, 11.1}, std::array<std::int64_t, 4>{10, 10, 3, 2}, false},  // 3 x 2: not both below 3
      {{12.2, 11.1}, {10.4, 10.6}, std::array<std::int64_t, 4>{10, 10, 3, 2}, false},  // either direction
      {{10.5, 10.5}, {11.5, 11.5}, std::array<std::int64_t, 4>{10, 10, 2, 2}, true},   // 2 x 2 is a click
      {{5.0, 5.0}, {5.0, 40.0}, std::array<std::int64_t, 4>{5, 5, 0, 35}, true},       // an empty side
      {{-3.5, 0.0}, {60.0, 0.5}, std::array<std::int64_t, 4>{-4, 0, 64, 1}, false},
      {{0.0, 0.0}, {inf, 5.0}, std::nullopt, true},
      {{0.0, 0.0}, {1e300, 5.0}, std::nullopt, true},
  };
  for (const RectCase& c : rects) {
    SCOPED_TRACE(::testing::Message() << c.a[0] << "," << c.a[1] << " -> " << c.b[0] << "," << c.b[1]);
    const auto r = slice_ui::drag_rect(c.a, c.b);
    EXPECT_EQ(r, c.rect);
    if (r) EXPECT_EQ(slice_ui::is_click(*r), c.click);
  }
  struct MoveCase {
    std::array<double, 2> to;
    std::array<std::int32_t, 2> delta;
  };
  const MoveCase moves[] = {{{30.4, 29.6}, {0, 0}}, {{30.5, 30.0}, {1, 0}}, {{29.5, 30.0}, {-1, 0}},
                            {{32.49, 27.5}, {2, -3}}, {{inf, 30.0}, {0, 0}}};
  for (const MoveCase& m : moves) EXPECT_EQ(slice_ui::move_delta({30.0, 30.0}, m.to), m.delta) << m.to[0] << "," << m.to[1];
  const std::int32_t big = std::numeric_limits<std::int32_t>::max(), small = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(slice_ui::shifted({10, 20, 50, 60}, {3, -4}), (std::array<std::int32_t, 4>{13, 16, 53, 56}));
  EXPECT_EQ(slice_ui::shifted({10, small + 2, big - 5, 60}, {10, -10}), (std::array<std::int32_t, 4>{20, small, big, 50}));
}

TEST(SliceTool, HitTestPicksTheLaterStoredSliceAndAnAutomaticOneOnlyWhereNoneIsStored) {
  // Id 7 is stored first, id 3 after it: the list's order ranks them, not the ids.
  const Bench b({stored(7, Rect{10, 10, 60, 60}), stored(3, Rect{40, 40, 90, 90})});
  struct Case {
    double x, y;
    std::optional<std::uint32_t> id;
    bool automatic;
  };
  const Case cases[] = {
      {50.5, 50.5, 3u, false},   // both: the later stored
      {20.0, 20.0, 7u, false},   // only the first
      {89.9, 89.9, 3u, false},   // the last pixel inside
      {60.0, 20.0, std::nullopt, true},  // x = 60 is past slice 7: an automatic slice
      {150.0, 5.0, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    const auto hit = slice_ui::slice_at(b.doc(), c.x, c.y);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->id, c.id);
    EXPECT_EQ(hit->origin == slices::SliceOrigin::Auto, c.automatic);
  }
  EXPECT_FALSE(slice_ui::slice_at(b.doc(), 200.0, 5.0)) << "off the canvas";
  EXPECT_FALSE(slice_ui::slice_at(b.doc(), -0.5, 5.0));
  EXPECT_FALSE(slice_ui::slice_at(b.doc(), std::numeric_limits<double>::quiet_NaN(), 5.0));
  // The lookup after a change: the number a stored id is listed under; none once it is gone.
  for (const slices::ResolvedSlice& r : slices::resolve(b.doc()))
    if (r.id) EXPECT_EQ(slice_ui::number_of(b.doc(), *r.id), r.number);
  EXPECT_FALSE(slice_ui::number_of(b.doc(), 99));
}

// A drag from (10.4, 10.6) to (12.2, 11.1) sends {"rect": [10, 10, 3, 2]} and selects the new
// slice by the number of the reply; a 2 x 2 drag is a click that selects the slice under it;
// a click on no slice (past the canvas) clears the selection.
TEST(SliceTool, ADragMakesASliceAndAShortOneSelects) {
  Bench b;
  b.app->ui.tool = Tool::Slice;
  b.frame({});
  b.drag(Bench::at(10.4, 10.6), Bench::at(12.2, 11.1));
  EXPECT_EQ(b.slice_sent(), (Sent{{"slice.new", R"({"rect":[10,10,3,2]})"}}));
  ASSERT_EQ(b.doc().slices.list.size(), 1u);
  EXPECT_EQ(b.doc().slices.list[0].rect, (Rect{10, 10, 13, 12}));
  const std::uint32_t id = b.doc().slices.list[0].id;
  ASSERT_TRUE(b.state().selection.has_value());
  EXPECT_EQ(b.state().selection, slice_ui::number_of(b.doc(), id));
  EXPECT_EQ(b.state().mode, slice_ui::SliceToolState::Mode::Idle);
  const std::size_t steps = b.app->session->docs[0].history.entries().size();
  // A 2 x 2 drag on an automatic slice selects it and sends nothing.
  b.sent.clear();
  b.drag(Bench::at(100.5, 50.5), Bench::at(101.5, 51.5));
  EXPECT_TRUE(b.slice_sent().empty());
  const auto under = slice_ui::slice_at(b.doc(), 101.5, 51.5);
  ASSERT_TRUE(under);
  EXPECT_EQ(b.state().selection, under->number);
  EXPECT_EQ(b.doc().slices.list.size(), 1u);
  EXPECT_EQ(b.app->session->docs[0].history.entries().size(), steps);
  // A drag wholly outside the canvas is refused by the engine with its text; the selection
  // stays and the gesture ends.
  b.drag(Bench::at(230.0, 10.0), Bench::at(260.0, 40.0));
  ASSERT_EQ(b.slice_sent().size(), 1u);
  EXPECT_EQ(b.slice_sent()[0], (std::pair<std::string, std::string>{"slice.new", R"({"rect":[230,10,30,30]})"}));
  EXPECT_EQ(b.app->ui.status, "invalid parameters for `slice.new`: the slice is outside the canvas");
  EXPECT_EQ(b.state().selection, under->number);
  EXPECT_EQ(b.state().mode, slice_ui::SliceToolState::Mode::Idle);
}

// Slice Select: a press on a user slice selects it and a drag moves it by whole pixels; under
// half a pixel sends nothing; the selection follows the slice to its new number. A
// layer-based slice is selected without a move, as is a user slice while slices are locked.
TEST(SliceSelect, SelectsAndMovesUserSlicesByWholePixels) {
  Bench b({stored(4, Rect{20, 20, 60, 50}), stored(5, Rect{100, 60, 140, 90}, slices::SliceOrigin::LayerBased)}, true);
  b.app->ui.tool = Tool::SliceSelect;
  b.frame({});
  b.drag(Bench::at(30.0, 30.0), Bench::at(30.4, 29.6));
  EXPECT_TRUE(b.slice_sent().empty());
  EXPECT_EQ(b.state().selection, slice_ui::number_of(b.doc(), 4));
  b.drag(Bench::at(30.0, 30.0), Bench::at(30.5, 30.0));
  EXPECT_EQ(b.slice_sent(), (Sent{{"slice.set", R"({"rect":[21,20,40,30],"slice":4})"}}));
  EXPECT_EQ(b.doc().slices.list[0].rect, (Rect{21, 20, 61, 50}));
  // Down past the layer-based slice's top: the resolved order changes, the selection follows.
  b.sent.clear();
  b.drag(Bench::at(30.0, 30.0), Bench::at(30.0, 81.2));
  ASSERT_EQ(b.slice_sent().size(), 1u);
  EXPECT_EQ(b.doc().slices.list[0].rect.y0, 71);
  EXPECT_EQ(b.state().selection, slice_ui::number_of(b.doc(), 4));
  // The layer-based slice: selected, not moved.
  b.sent.clear();
  b.drag(Bench::at(120.0, 70.0), Bench::at(130.0, 75.0));
  EXPECT_TRUE(b.slice_sent().empty());
  EXPECT_EQ(b.state().selection, slice_ui::number_of(b.doc(), 5));
  // Empty canvas: nothing selected.
  b.drag(Bench::at(250.0, 10.0), Bench::at(250.0, 10.0));
  EXPECT_FALSE(b.state().selection);
}

// With View › Lock Slices, the Slice tool's press starts nothing and says why; the Slice
// Select tool still selects but moves nothing; the bar disables its editing buttons and ends
// with the note.
TEST(SliceTool, LockedSlicesStartNothingAndTheBarSaysSo) {
  Bench b({stored(2, Rect{20, 20, 60, 50})});
  ASSERT_TRUE(b.app->session->execute("view.lockSlices", json::Value(json::Object{{"on", true}})));
  b.app->ui.tool = Tool::Slice;
  b.frame({});
  b.drag(Bench::at(100.0, 10.0), Bench::at(150.0, 40.0));
  EXPECT_TRUE(b.slice_sent().empty());
  EXPECT_EQ(b.app->ui.status, "Slices are locked (View \u203a Lock Slices)");
  EXPECT_EQ(b.state().mode, slice_ui::SliceToolState::Mode::Idle);
  b.app->ui.tool = Tool::SliceSelect;
  b.frame({});
  b.drag(Bench::at(30.0, 30.0), Bench::at(40.0, 40.0));
  EXPECT_TRUE(b.slice_sent().empty());
  EXPECT_EQ(b.state().selection, slice_ui::number_of(b.doc(), 2));
  EXPECT_EQ(b.doc().slices.list[0].rect, (Rect{20, 20, 60, 50}));
  // The bar: every editing button disabled, the note shown.
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    ASSERT_TRUE(b.app->session->execute("view.lockSlices", json::Value(json::Object{{"on", locked}})));
    ui::PaintRecorder recorder;
    b.ctx.set_paint_recorder(&recorder);
    ui::RawInput raw;
    raw.screen_size = {900.0f, 40.0f};
    raw.time = (b.time += 1.0);
    const auto nodes = b.ctx.run(std::move(raw), [&](ui::Ui& u) {
                               const panels::BarRow row{20.0f};
                               EXPECT_TRUE(slice_ui::options_bar(*b.app, u, row, Tool::SliceSelect));
                               EXPECT_FALSE(slice_ui::options_bar(*b.app, u, row, Tool::Pen));
                             }).accessibility;
    b.ctx.set_paint_recorder(nullptr);
    for (const char* label : {"Promote", "Divide\u2026", "Delete", "Slice Options\u2026"}) {
      const auto n = std::find_if(nodes.begin(), nodes.end(), [&](const ui::AccessNode& a) { return a.label == label; });
      ASSERT_NE(n, nodes.end()) << label;
      EXPECT_EQ(n->enabled, !locked) << label;
    }
    const bool note = std::any_of(nodes.begin(), nodes.end(), [](const ui::AccessNode& a) {
      return a.role == ui::Role::Label && a.label == slice_ui::kLockedNote;
    });
    EXPECT_EQ(note, locked);
  }
}

// Promote on an automatic slice promotes it by its number; Delete removes a stored slice and
// clears the selection; Slice Options and Divide open their forms on the selected slice.
TEST(SliceSelect, SelectedIdPromotesAndTheFormsCarryTheSlice) {
  Bench b({stored(6, Rect{0, 0, 50, 100})});
  EXPECT_EQ(slice_ui::open_options(*b.app).error(), "select a slice with the Slice Select tool");
  const auto automatic = slice_ui::slice_at(b.doc(), 120.0, 50.0);
  ASSERT_TRUE(automatic && !automatic->id);
  slice_ui::state_of(b.app->canvas.tools).selection = automatic->number;
  EXPECT_FALSE(slice_ui::selected_id(*b.app, false)) << "no id without promotion";
  EXPECT_TRUE(b.slice_sent().empty());
  const auto promoted = slice_ui::selected_id(*b.app, true);
  ASSERT_TRUE(promoted);
  ASSERT_EQ(b.slice_sent().size(), 1u);
  EXPECT_EQ(b.slice_sent()[0], (std::pair<std::string, std::string>{
                                   "slice.promote", "{\"number\":" + std::to_string(automatic->number) + "}"}));
  ASSERT_EQ(b.doc().slices.list.size(), 2u);
  EXPECT_EQ(b.doc().slices.list[1].id, *promoted);
  EXPECT_EQ(b.doc().slices.list[1].origin, slices::SliceOrigin::User);

  slice_ui::state_of(b.app->canvas.tools).selection = slice_ui::number_of(b.doc(), 6);
  const auto opened = slice_ui::open_options(*b.app);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_FALSE(b.app->ui.dialogs.empty());
  json::Object f = b.app->ui.dialogs.back().fields;
  EXPECT_EQ(json::write_compact(json::Value(f)),
            json::write_compact(*json::parse(
                R"({"__choices":{"kind":["image","noImage"]},"__command":"slice.set","__form":true,"__label":"Slice Options",)"
                R"("alt":"","background":"none","cellText":"","kind":"image","message":"","name":"d_01",)"
                R"("number":)" + std::to_string(*slice_ui::state_of(b.app->canvas.tools).selection) + R"(,"target":"","url":""})")));
  ASSERT_TRUE(slice_ui::open_divide(*b.app));
  f = b.app->ui.dialogs.back().fields;
  EXPECT_EQ(json::write_compact(f.at("__command")), "\"slice.divide\"");
  EXPECT_EQ(json::write_compact(f.at("horizontal")), "2");
  EXPECT_EQ(json::write_compact(f.at("vertical")), "1");
  slice_ui::state_of(b.app->canvas.tools).selection = 999;
  EXPECT_EQ(slice_ui::open_options(*b.app).error(), "no such slice");
}

TEST(SliceTool, SliceColourFromThePreference) {
  const ui::Color32 fallback = ui::Color32::opaque(56, 181, 255);
  const std::pair<const char*, ui::Color32> cases[] = {
      {"#ff0000", ui::Color32::opaque(255, 0, 0)}, {"ff0000", ui::Color32::opaque(255, 0, 0)},
      {"##00Ff80", ui::Color32::opaque(0, 255, 128)}, {"#f00", fallback}, {"#ff00000", fallback},
      {"#gg0000", fallback}, {"", fallback}, {"###", fallback}, {"#38b5ff", fallback},
  };
  for (const auto& [text, colour] : cases) EXPECT_EQ(slice_ui::slice_color(text), colour) << text;
}

// The overlay: a user slice outlined in the slice colour with its number badge, the selected
// one in orange with eight handles, automatic slices dashed only while a slice tool is
// current and Hide Auto Slices is off, no badge on a box at most 18 points wide.
TEST(SliceTool, OverlayOutlinesBadgesAndHandles) {
  Bench b({stored(1, Rect{20, 20, 80, 60}), stored(2, Rect{150, 70, 168, 95})});
  b.app->session->prefs->guides_grid_and_slices.slice_color = "ff0000";
  const auto shapes = [&b] {
    ui::PaintRecorder recorder;
    b.ctx.set_paint_recorder(&recorder);
    b.frame({});
    b.ctx.set_paint_recorder(nullptr);
    return recorder.shapes;
  };
  const ui::Color32 red = ui::Color32::opaque(255, 0, 0), orange = ui::Color32::opaque(255, 176, 0);
  const auto count = [](const std::vector<ui::Shape>& all, auto pred) {
    return std::count_if(all.begin(), all.end(), pred);
  };
  const auto outline = [&](const ui::Shape& s) {
    return s.kind == ui::Shape::Kind::RectStroke && s.color == red && s.width == 1.0f;
  };
  const auto auto_dash = [&](const ui::Shape& s) {
    return s.kind == ui::Shape::Kind::Line && s.color == ui::Color32::from_straight(179, 0, 0, 179);
  };
  b.app->ui.tool = Tool::SliceSelect;
  slice_ui::state_of(b.app->canvas.tools).selection = slice_ui::number_of(b.doc(), 1);
  std::vector<ui::Shape> all = shapes();
  EXPECT_EQ(count(all, outline), 2);
  EXPECT_GT(count(all, auto_dash), 0);
  EXPECT_EQ(count(all, [&](const ui::Shape& s) { return s.kind == ui::Shape::Kind::RectStroke && s.color == orange; }), 1);
  EXPECT_EQ(count(all, [&](const ui::Shape& s) {
              return s.kind == ui::Shape::Kind::RectFill && s.color == orange && s.rect.width() == 5.0f;
            }), 8);
  const std::string first = std::to_string(*slice_ui::number_of(b.doc(), 1));
  const std::string second = std::to_string(*slice_ui::number_of(b.doc(), 2));
  EXPECT_EQ(count(all, [&](const ui::Shape& s) { return s.kind == ui::Shape::Kind::Text && s.text == first; }), 1);
  EXPECT_EQ(count(all, [&](const ui::Shape& s) { return s.kind == ui::Shape::Kind::Text && s.text == second; }), 0)
      << "18 points wide: no badge";
  slice_ui::state_of(b.app->canvas.tools).hide_auto = true;
  EXPECT_EQ(count(shapes(), auto_dash), 0);
  // Another tool: the stored slices under View › Extras and Show › Slices, never the
  // automatic ones; off with Extras off.
  slice_ui::state_of(b.app->canvas.tools).hide_auto = false;
  b.app->ui.tool = Tool::Move;
  all = shapes();
  EXPECT_EQ(count(all, outline), 2);
  EXPECT_EQ(count(all, auto_dash), 0);
  b.app->ui.menu_facts.view.extras = false;
  EXPECT_EQ(count(shapes(), outline), 0);
}

}  // namespace slice_tool_test
}  // namespace brevanto::interface

namespace brevanto::interface {
namespace pattern_preview_test {

// The tile copies a view shows: none while it shows only the document, the neighbours it
// reaches, at most 31 columns and rows centred on the view's middle, and none for an empty
// rectangle, a zero tile or a coordinate that is not finite.
TEST(PatternPreview, TileCopiesOfTheVisibleRectangle) {
  using Cells = std::vector<std::array<std::int32_t, 2>>;
  EXPECT_EQ(pattern_preview::copies(0, 0, 100, 100, 100, 100), Cells{});
  EXPECT_EQ(pattern_preview::copies(-50, 0, 150, 100, 100, 100), (Cells{{-1, 0}, {1, 0}}));
  EXPECT_EQ(pattern_preview::copies(-1, -1, 101, 50, 100, 100),
            (Cells{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}}));
  const Cells wide = pattern_preview::copies(0, 0, 10000, 100, 100, 100);
  ASSERT_EQ(wide.size(), 31u);
  EXPECT_EQ(wide.front(), (std::array<std::int32_t, 2>{35, 0}));
  EXPECT_EQ(wide.back(), (std::array<std::int32_t, 2>{65, 0}));
  EXPECT_EQ(pattern_preview::copies(-1e12, -1e12, 1e12, 1e12, 1, 1).size(), 31u * 31u - 1u);
  EXPECT_TRUE(pattern_preview::copies(0, 0, 0, 100, 100, 100).empty());
  EXPECT_TRUE(pattern_preview::copies(0, 0, 100, 100, 0, 100).empty());
  EXPECT_TRUE(pattern_preview::copies(0, 0, std::numeric_limits<double>::infinity(), 100, 100, 100).empty());
}

}  // namespace pattern_preview_test
}  // namespace brevanto::interface

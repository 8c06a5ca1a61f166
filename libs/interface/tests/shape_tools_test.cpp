// The shape tools and the Create Shape dialog: the geometry a drag gives by tool, modifiers
// and options (a table of cases), the preview path equal to the committed one, a drag on
// the canvas making one shape layer through the engine, a click opening the dialog for the
// tools that have one, and the dialog's units, checks and remembered values (kept even
// when the engine refuses the shape).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/vector/shape_dialog.hpp"
#include "interface/tools/vector/shape_tools.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace {
namespace shape_tools_test {

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

// A 200 x 100 document at zoom 1 in a 400 x 300 area: screen (x, y) is document
// (x - 100, y - 100). Commands are recorded; ids in `through` reach the engine, the others
// are answered {} (or refused with `refusal` when it is set).
struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  std::string refusal;
  double time = 1.0;
  float lift = 0.0f;

  Bench() {
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    document_area::sync_views(*app);
    for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
    app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (!refusal.empty()) return CommandResult(std::unexpected(refusal));
      if (through.contains(id)) return std::nullopt;
      return CommandResult(json::Value(json::Object{}));
    };
    frame({});
    lift = app->canvas_rect.min.y;
    frame({});
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.5;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { document_area::document_area(*app, u, {{0, -lift}, {400, 300}}); });
  }
  static ui::Vec2 at(double x, double y) { return {float(x + 100.0), float(y + 100.0)}; }
  void drag(ui::Vec2 a, ui::Vec2 b) {
    frame({PointerMoved{a}, PointerButtonEv{a, ui::PointerButton::Primary, true, {}}});
    frame({PointerMoved{{(a.x + b.x) / 2, (a.y + b.y) / 2}}});
    frame({PointerMoved{b}});
    frame({PointerButtonEv{b, ui::PointerButton::Primary, false, {}}});
  }
  void click(ui::Vec2 p) {
    frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
  }
};

canvas::Mods mods(bool shift, bool alt) {
  canvas::Mods m;
  m.shift = shift;
  m.alt = alt;
  return m;
}

// The geometry of a drag, by tool, modifiers and options, as the tools send it.
TEST(ShapeTools, GeometryOfADrag) {
  struct Case {
    const char* name;
    Tool tool;
    bool shift, alt;
    std::array<double, 2> press, current;
    std::function<void(ToolOptions&)> options;
    const char* want;  // compact JSON, or null for no shape
  };
  const auto none = [](ToolOptions&) {};
  const std::vector<Case> cases = {
      {"a drag of (10.4, 0.6): h rounds to 1", Tool::Rectangle, false, false, {0, 0}, {10.4, 0.6}, none,
       R"({"kind":"rect","rect":[0.0,0.0,10.0,1.0]})"},
      {"a drag of (10.4, 0.4): too thin", Tool::Rectangle, false, false, {0, 0}, {10.4, 0.4}, none, nullptr},
      {"Alt draws from the centre", Tool::Rectangle, false, true, {100, 100}, {105, 105}, none,
       R"({"kind":"rect","rect":[95.0,95.0,10.0,10.0]})"},
      {"Shift squares upwards", Tool::EllipseShape, true, false, {50, 50}, {80, 40}, none,
       R"({"kind":"ellipse","rect":[50.0,20.0,30.0,30.0]})"},
      {"a corner radius of 0.5 rounds", Tool::Rectangle, false, false, {0, 0}, {20, 20},
       [](ToolOptions& o) { o.corner_radius = 0.5f; },
       R"({"kind":"roundedRect","rect":[0.0,0.0,20.0,20.0],"radii":[0.5,0.5,0.5,0.5]})"},
      {"the triangle has three sides", Tool::Triangle, false, false, {0, 0}, {20, 20}, none,
       R"({"kind":"polygon","rect":[0.0,0.0,20.0,20.0],"sides":3})"},
      {"two sides make three", Tool::Polygon, false, false, {0, 0}, {20, 20},
       [](ToolOptions& o) { o.polygon_sides = 2; }, R"({"kind":"polygon","rect":[0.0,0.0,20.0,20.0],"sides":3})"},
      {"forty sides stay forty", Tool::Polygon, false, false, {0, 0}, {20, 20},
       [](ToolOptions& o) { o.polygon_sides = 40; }, R"({"kind":"polygon","rect":[0.0,0.0,20.0,20.0],"sides":40})"},
      {"a line keeps its ends unrounded", Tool::Line, false, false, {1.5, 2.5}, {11.25, 2.5}, none,
       R"({"kind":"line","from":[1.5,2.5],"to":[11.25,2.5],"weight":3.0})"},
      {"a line of (0.5, 0.5) is too short", Tool::Line, false, false, {0, 0}, {0.5, 0.5}, none, nullptr},
      {"a weight under 1 is 1", Tool::Line, false, false, {0, 0}, {10, 0},
       [](ToolOptions& o) { o.line_weight = 0.25f; }, R"({"kind":"line","from":[0.0,0.0],"to":[10.0,0.0],"weight":1.0})"},
      {"the custom shape's box", Tool::CustomShape, false, false, {0, 0}, {30, 20}, none,
       R"({"kind":"rect","rect":[0.0,0.0,30.0,20.0]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOptions o;
    c.options(o);
    const auto g = shape_tools::shape_geometry(o, c.tool, mods(c.shift, c.alt), c.press, c.current);
    if (c.want == nullptr) {
      EXPECT_FALSE(g.has_value());
      continue;
    }
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(json::write_compact(*g), compact(c.want));
  }
  // Shift snaps a line to 45 degrees keeping its length: (10, 4) lies along the x axis.
  const auto line = shape_tools::shape_geometry(ToolOptions{}, Tool::Line, mods(true, false), {0, 0}, {10, 4});
  ASSERT_TRUE(line.has_value());
  const json::Array& to = *line->find("to")->if_array();
  EXPECT_NEAR(to[0].if_number()->as_f64(), std::hypot(10.0, 4.0), 1e-12);
  EXPECT_NEAR(to[1].if_number()->as_f64(), 0.0, 1e-12);
  EXPECT_FALSE(shape_tools::shape_geometry(ToolOptions{}, Tool::Brush, {}, {0, 0}, {20, 20}));
}

// A drag on the canvas makes one shape layer with the tools' fill and stroke, whose path is
// the one the preview draws; a click opens Create Shape for the rectangle and makes nothing
// with the line; a refusal is on the status line.
TEST(ShapeTools, ADragMakesOneShapeLayerAndAClickOpensTheDialog) {
  Bench t;
  t.through.insert("shape.create");
  t.app->ui.tool = Tool::EllipseShape;
  t.app->ui.tool_options.stroke_width = 2.0f;
  t.app->session->tool.foreground = {1, 0, 0, 1};
  t.app->session->tool.background = {0, 0, 1, 1};
  t.frame({});
  t.drag(Bench::at(20, 10), Bench::at(80, 50));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].first, "shape.create");
  const json::Value params = json::parse(t.sent[0].second).value();
  EXPECT_EQ(json::write_compact(*params.find("rect")), "[20.0,10.0,60.0,40.0]");
  EXPECT_EQ(json::write_compact(*params.find("fill")), "[1.0,0.0,0.0,1.0]");
  EXPECT_EQ(json::write_compact(*params.find("stroke")->find("color")), "[0.0,0.0,1.0,1.0]");
  EXPECT_EQ(json::write_compact(*params.find("stroke")->find("width")), "2.0");
  const DocState* st = t.app->session->active_state();
  const Layer* made = st->doc->layer(*st->active_layer);
  ASSERT_NE(made, nullptr);
  const ShapeLayer* shape = made->content.get_if<LayerContent::Shape>();
  ASSERT_NE(shape, nullptr);
  const auto g = shape_tools::shape_geometry(t.app->ui.tool_options, Tool::EllipseShape, {}, {20, 10}, {80, 50});
  ASSERT_TRUE(g.has_value());
  const auto preview = vector_cmds::shape_path(*g);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(shape->path, *preview) << "the preview's path is the committed one";

  // A click: the dialog for the rectangle, nothing for the line.
  t.sent.clear();
  t.app->ui.tool = Tool::Rectangle;
  t.click(Bench::at(40.4, 30.6));
  EXPECT_TRUE(t.sent.empty());
  ASSERT_FALSE(t.app->ui.dialogs.empty());
  const json::Object& f = t.app->ui.dialogs.back().fields;
  EXPECT_TRUE(shape_dialog::owns(f));
  EXPECT_EQ(json::write_compact(f.at("__at")), "[40.0,31.0]");
  EXPECT_EQ(json::write_compact(f.at("__label")), R"("Create Rectangle")");
  t.app->ui.dialogs.clear();
  t.app->ui.tool = Tool::Line;
  t.click(Bench::at(40, 30));
  EXPECT_TRUE(t.sent.empty());
  EXPECT_TRUE(t.app->ui.dialogs.empty());

  // A refused shape says why.
  t.refusal = "Shapes need an RGB document";
  t.app->ui.tool = Tool::Rectangle;
  t.drag(Bench::at(20, 10), Bench::at(80, 50));
  EXPECT_EQ(t.app->ui.status, "Shapes need an RGB document");
  EXPECT_TRUE(t.app->ui.status_is_error);
}

// The dialog's fields in the rulers' unit and back.
TEST(CreateShape, UnitsConvertBothWays) {
  EXPECT_NEAR(shape_dialog::to_unit("inches", 100, 300, 72, 1000), 0.3333333, 1e-6);
  EXPECT_DOUBLE_EQ(shape_dialog::from_unit("inches", 2, 300, 72, 1000), 600.0);
  EXPECT_DOUBLE_EQ(shape_dialog::from_unit("percent", 50, 300, 72, 1000), 500.0);
  EXPECT_DOUBLE_EQ(shape_dialog::from_unit("cm", 2.54, 300, 72, 1000), 300.0);
  EXPECT_DOUBLE_EQ(shape_dialog::from_unit("points", 72, 300, 72, 1000), 300.0);
  EXPECT_DOUBLE_EQ(shape_dialog::from_unit("picas", 6, 300, 72, 1000), 300.0);
  for (std::string_view u : {"pixels", "inches", "cm", "mm", "points", "picas", "percent"})
    EXPECT_NEAR(shape_dialog::from_unit(u, shape_dialog::to_unit(u, 123.0, 300, 72.27, 800), 300, 72.27, 800), 123.0,
                1e-9)
        << u;
}

// The geometry the values give, and its refusals.
TEST(CreateShape, GeometryAndItsChecks) {
  auto dialog = [](std::string_view kind, std::string_view extra) {
    const std::string text = R"({"__createShape":")" + std::string(kind) +
                             R"(","__at":[500,40],"width":100,"height":60)" + std::string(extra) + "}";
    return *json::parse(text)->if_object();
  };
  struct Case {
    const char* name;
    std::string_view kind, extra;
    const char* want;  // compact JSON or the error text
  };
  const std::vector<Case> cases = {
      {"one radius, unlinked", "rectangle", R"(,"radii":[10,0,0,0])",
       R"({"kind":"roundedRect","rect":[500.0,40.0,100.0,60.0],"radii":[10.0,0.0,0.0,0.0]})"},
      {"no radius", "rectangle", R"(,"radii":[0,0,0,0])", R"({"kind":"rect","rect":[500.0,40.0,100.0,60.0]})"},
      {"a radius of 80 is held to 30", "rectangle", R"(,"radii":[80,80,80,80])",
       R"({"kind":"roundedRect","rect":[500.0,40.0,100.0,60.0],"radii":[30.0,30.0,30.0,30.0]})"},
      {"from the centre", "ellipse", R"(,"fromCenter":true)", R"({"kind":"ellipse","rect":[450.0,10.0,100.0,60.0]})"},
      {"a triangle", "triangle", "", R"({"kind":"polygon","rect":[500.0,40.0,100.0,60.0],"sides":3})"},
      {"3.5 sides send 4; a star ratio of 150 is no star", "polygon", R"(,"sides":3.5,"starRatio":150)",
       R"({"kind":"polygon","rect":[500.0,40.0,100.0,60.0],"sides":4,"starRatio":1.0})"},
      {"a star ratio of 0 is 1 percent", "polygon", R"(,"sides":6,"starRatio":0)",
       R"({"kind":"polygon","rect":[500.0,40.0,100.0,60.0],"sides":6,"starRatio":0.01})"},
      {"a width under 1", "ellipse", R"(,"width":0.5)", "Width must be between 1 and 300000 pixels"},
      {"an unknown kind", "star", "", "unknown shape `star`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = shape_dialog::geometry(dialog(c.kind, c.extra));
    EXPECT_EQ(g ? json::write_compact(*g) : g.error(), g ? compact(c.want) : std::string(c.want));
  }
  json::Object far = dialog("ellipse", "");
  far.insert_or_assign("__at", json::Array{json::Value(400000.0), json::Value(0.0)});
  EXPECT_EQ(shape_dialog::geometry(far).error(), "the shape's position is out of range");
  far.erase("__at");
  EXPECT_EQ(shape_dialog::geometry(far).error(), "the dialog has no position");
}

// OK remembers the values before the shape is made, so that a refused shape keeps what was
// typed: the next dialog of that kind opens with it; a remembered width out of range is
// ignored; the Line tool has no dialog.
TEST(CreateShape, OkRemembersTheValuesEvenWhenTheShapeIsRefused) {
  Bench t;
  t.refusal = "no room for a shape";
  std::optional<json::Object> f = shape_dialog::fields(*t.app, Tool::Rectangle, {10.0, 20.0});
  ASSERT_TRUE(f.has_value());
  f->insert_or_assign("width", 250.0);
  f->insert_or_assign("fromCenter", true);
  const CommandResult r = shape_dialog::confirm(*t.app, *f);
  EXPECT_FALSE(r);
  EXPECT_EQ(t.app->ui.status, "no room for a shape");
  EXPECT_TRUE(t.app->ui.status_is_error);
  const auto& dialogs = t.app->session->prefs->dialogs;
  ASSERT_TRUE(dialogs.contains("shape.create.rectangle"));
  EXPECT_EQ(json::write_compact(dialogs.at("shape.create.rectangle")),
            R"({"fromCenter":true,"height":100.0,"width":250.0})");
  const auto again = shape_dialog::fields(*t.app, Tool::Rectangle, {0.0, 0.0});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(json::write_compact(again->at("width")), "250.0");
  EXPECT_EQ(again->at("fromCenter"), json::Value(true));
  t.app->session->edit_prefs([](prefs::Preferences& p) {
    p.dialogs.insert_or_assign("shape.create.ellipse", json::Value(json::Object{{"width", 400000.0}}));
  });
  EXPECT_EQ(json::write_compact(shape_dialog::fields(*t.app, Tool::EllipseShape, {0.0, 0.0})->at("width")), "100.0");
  EXPECT_FALSE(shape_dialog::fields(*t.app, Tool::Line, {0.0, 0.0}));
  EXPECT_FALSE(shape_dialog::fields(*t.app, Tool::Rectangle, {std::nan(""), 0.0}));
  // Accepted: one "shape.create" at the clicked point.
  t.refusal.clear();
  t.sent.clear();
  EXPECT_TRUE(shape_dialog::confirm(*t.app, *again));
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].first, "shape.create");
}

}  // namespace shape_tools_test
}  // namespace
}  // namespace brevanto::interface

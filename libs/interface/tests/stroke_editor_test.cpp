// Stroke options and the Stroke Options popup: the limits of StrokeOptions::valid against
// the vector model's own stroke check, the dash presets and their recognition, the engine
// parameters and the stored form; then the popup driven by headless toolkit frames: opening
// and closing, the changes it hands back with their undo-merge keys, an invalid draft, and
// the options it edits changing behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/vector/shape_properties.hpp"
#include "interface/tools/vector/vector_ui.hpp"
#include "interface/tools/vector/stroke_editor.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace stroke_editor_test {

using ui::event::PointerButtonEv;
using ui::event::PointerMoved;

vector::ShapeStroke as_stroke(const StrokeOptions& o) {
  vector::ShapeStroke s;
  s.width = 1.0f;
  s.opacity = o.opacity;
  s.align = static_cast<vector::StrokeAlign>(o.align);
  s.cap = static_cast<vector::LineCap>(o.cap);
  s.join = static_cast<vector::LineJoin>(o.join);
  s.miter_limit = o.miter_limit;
  s.dashes = o.dashes;
  s.dash_offset = o.dash_offset;
  return s;
}

TEST(StrokeOptions, LimitsPresetsAndParameters) {
  struct Case {
    const char* name;
    void (*edit)(StrokeOptions&);
    bool valid;
  };
  const Case cases[] = {
      {"default", [](StrokeOptions&) {}, true},
      {"[0, 0]", [](StrokeOptions& o) { o.dashes = {0, 0}; }, false},
      {"[0, 0.01]", [](StrokeOptions& o) { o.dashes = {0, 0.01f}; }, true},
      {"[0, 2]", [](StrokeOptions& o) { o.dashes = {0, 2}; }, true},
      {"32 entries", [](StrokeOptions& o) { o.dashes.assign(32, 1.0f); }, true},
      {"33 entries", [](StrokeOptions& o) { o.dashes.assign(33, 1.0f); }, false},
      {"10000", [](StrokeOptions& o) { o.dashes = {10000, 1}; }, true},
      {"10000.001", [](StrokeOptions& o) { o.dashes = {10000.001f, 1}; }, false},
      {"-0", [](StrokeOptions& o) { o.dashes = {-0.0f, 1}; }, true},
      {"-0.001", [](StrokeOptions& o) { o.dashes = {-0.001f, 1}; }, false},
      {"NaN dash", [](StrokeOptions& o) { o.dashes = {std::nanf(""), 1}; }, false},
      {"miter 1", [](StrokeOptions& o) { o.miter_limit = 1.0f; }, true},
      {"miter 500", [](StrokeOptions& o) { o.miter_limit = 500.0f; }, true},
      {"miter 0.999", [](StrokeOptions& o) { o.miter_limit = 0.999f; }, false},
      {"miter 500.5", [](StrokeOptions& o) { o.miter_limit = 500.5f; }, false},
      {"opacity 0", [](StrokeOptions& o) { o.opacity = 0.0f; }, true},
      {"opacity 1", [](StrokeOptions& o) { o.opacity = 1.0f; }, true},
      {"opacity 1.01", [](StrokeOptions& o) { o.opacity = 1.01f; }, false},
      {"offset 1e6", [](StrokeOptions& o) { o.dash_offset = -1000000.0f; }, true},
      {"offset inf", [](StrokeOptions& o) { o.dash_offset = INFINITY; }, false},
  };
  for (const Case& c : cases) {
    StrokeOptions o;
    c.edit(o);
    EXPECT_EQ(o.valid(), c.valid) << c.name;
    EXPECT_EQ(o.valid(), as_stroke(o).validate().has_value()) << c.name << ": the engine's check at width 1";
  }
  // Presets and their recognition.
  StrokeOptions o;
  EXPECT_EQ(o.preset_name(), "Solid");
  for (const std::string_view name : {"Solid", "Dashed", "Dotted"}) {
    o.dash_offset = 3.0f;
    o.preset(name);
    EXPECT_EQ(o.preset_name(), name);
    EXPECT_EQ(o.dash_offset, 0.0f);
  }
  EXPECT_EQ(o.cap, StrokeCap::Round);
  o.preset("Dashed");
  EXPECT_EQ(o.dashes, (std::vector<float>{4, 2}));
  EXPECT_EQ(o.cap, StrokeCap::Round) << "Dashed keeps the caps";
  EXPECT_EQ(o.preset_name(), "Dashed");
  o.preset("Custom");
  EXPECT_TRUE(o.dashes.empty());
  o.dashes = {0, 2};
  o.cap = StrokeCap::Butt;
  EXPECT_EQ(o.preset_name(), "Custom");
  o.dashes = {4, 2, 4, 2};
  EXPECT_EQ(o.preset_name(), "Custom");
  // The parameters.
  EXPECT_EQ(json::write_compact(StrokeOptions{}.params()),
            json::write_compact(*json::parse(R"({"align":"center","cap":"butt","join":"miter","miterLimit":100.0,)"
                                             R"("dashes":[],"dashOffset":0.0,"opacity":100.0})")));
  StrokeOptions half;
  half.opacity = 0.5f;
  EXPECT_EQ(json::write_compact(*half.params().find("opacity")), "50.0");
}

TEST(StrokeOptions, AgreesWithTheEngineOnRandomRecords) {
  std::mt19937 rng(146);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float specials[] = {0.0f, -0.0f, 1.0f, 500.0f, 10000.0f, 1e6f, INFINITY, std::nanf("")};
  const auto pick = [&](float scale) {
    const unsigned r = rng() % 10;
    return r < 2 ? specials[rng() % 8] : u(rng) * scale;
  };
  for (int i = 0; i < 2000; ++i) {
    StrokeOptions o;
    o.opacity = pick(1.2f);
    o.miter_limit = pick(600.0f);
    o.dash_offset = pick(2e6f);
    o.dashes.resize(rng() % 36);
    for (float& d : o.dashes) d = rng() % 3 == 0 ? pick(12000.0f) : std::abs(u(rng)) * 0.01f;
    EXPECT_EQ(o.valid(), as_stroke(o).validate().has_value()) << json::write_compact(record::to_value(o));
  }
}

TEST(StrokeOptions, StoredFormAndTheLayersStroke) {
  const auto read = [](std::string_view text) { return StrokeOptions::deserialize(*json::parse(text)); };
  ASSERT_TRUE(read("{}"));
  EXPECT_EQ(*read("{}"), StrokeOptions{});
  const auto outside = read(R"(["Outside"])");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->align, StrokeAlign::Outside);
  const auto extra = read(R"({"opacity":0.5,"extra":true})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->opacity, 0.5f);
  for (const char* bad : {R"(["Center","Butt","Miter",100,[],0,1,8])", R"("Solid")", R"({"cap":null})", R"({"join":"Arc"})"})
    EXPECT_FALSE(read(bad)) << bad;
  // Round trip through the writer.
  StrokeOptions o;
  o.preset("Dotted");
  o.opacity = 0.25f;
  EXPECT_EQ(*StrokeOptions::deserialize(record::to_value(o)), o);
  // From a layer's stroke: everything but width and paint.
  vector::ShapeStroke s;
  s.width = 9.0f;
  s.align = vector::StrokeAlign::Inside;
  s.join = vector::LineJoin::Bevel;
  s.dashes = {1, 3};
  s.opacity = 0.75f;
  const StrokeOptions f = shape_stroke_ui::from(s);
  EXPECT_EQ(f.align, StrokeAlign::Inside);
  EXPECT_EQ(f.join, StrokeJoin::Bevel);
  EXPECT_EQ(f.dashes, (std::vector<float>{1, 3}));
  EXPECT_EQ(f.opacity, 0.75f);
}

// The popup in headless frames: a host that draws the button in each frame and applies the
// changes to its options, as the options bar does.
struct Host {
  ui::Context ctx;
  std::optional<StrokeEditor> slot;
  shape_stroke_ui::ButtonArgs args{"tool-stroke", StrokeOptions{}, true, true, std::nullopt, true};
  std::vector<shape_stroke_ui::StrokeChange> changes;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;
  bool draw = true;

  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 700.0f};
    raw.events = std::move(events);
    raw.time = (time += 0.1);
    nodes = ctx.run(std::move(raw), [&](ui::Ui& u) {
                 if (!draw) return;
                 if (auto c = shape_stroke_ui::button(u, slot, args)) {
                   args.current = c->options;
                   changes.push_back(std::move(*c));
                 }
               }).accessibility;
  }
  std::optional<ui::Vec2> centre(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n.rect.center();
    return std::nullopt;
  }
  bool shows(std::string_view label) const { return centre(label).has_value(); }
  void click_at(ui::Vec2 p) {
    frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
  }
  // Two quiet frames first: the popup sizes itself to its content over its first frames.
  void click(std::string_view label) {
    frame();
    frame();
    const auto at = centre(label);
    ASSERT_TRUE(at) << label;
    click_at(*at);
  }
};

TEST(StrokeEditor, OpensEditsWithItsKeysAndCloses) {
  Host h;
  h.frame();
  EXPECT_TRUE(h.shows("Solid"));
  h.click("Solid");
  ASSERT_TRUE(h.slot);
  EXPECT_EQ(h.slot->key, "tool-stroke");
  h.frame();
  EXPECT_TRUE(h.shows("Stroke Options"));
  EXPECT_TRUE(h.shows("Dotted"));
  EXPECT_TRUE(h.changes.empty());
  // A preset: one change, with the key of its press.
  h.click("Dotted");
  ASSERT_EQ(h.changes.size(), 1u);
  EXPECT_EQ(h.changes[0].options.preset_name(), "Dotted");
  EXPECT_TRUE(h.slot) << "the popup stays open";
  EXPECT_EQ(h.slot->original, h.changes[0].options);
  const std::string first = h.changes[0].coalesce;
  EXPECT_TRUE(first.starts_with("shape-stroke:tool-stroke:")) << first;
  h.frame();
  h.click("Dashed");
  ASSERT_EQ(h.changes.size(), 2u);
  const std::string second = h.changes[1].coalesce;
  const auto last_number = [](const std::string& k) { return std::stoull(k.substr(k.rfind(':') + 1)); };
  EXPECT_EQ(first.substr(0, first.rfind(':')), second.substr(0, second.rfind(':')));
  EXPECT_GT(last_number(second), last_number(first));
  EXPECT_EQ(h.args.current.dashes, (std::vector<float>{4, 2}));
  // The dash rows: one pair; Remove pair is disabled with two entries.
  h.frame();
  EXPECT_TRUE(h.shows("Add pair"));
  // Options changed behind the popup (an undo, another layer): it closes.
  h.args.current.opacity = 0.3f;
  h.frame();
  EXPECT_FALSE(h.slot);
  // Reopened, a click outside closes it; so does Escape; and the button's own click.
  h.frame();
  h.click(h.args.current.preset_name());
  ASSERT_TRUE(h.slot);
  h.frame();
  h.click_at({790.0f, 690.0f});
  EXPECT_FALSE(h.slot);
  h.click(h.args.current.preset_name());
  ASSERT_TRUE(h.slot);
  h.frame({ui::event::KeyEv{ui::Key::Escape, true, false, {}}});
  EXPECT_FALSE(h.slot);
  h.frame();
  h.click(h.args.current.preset_name());
  ASSERT_TRUE(h.slot);
  h.frame();
  h.click(h.args.current.preset_name());
  EXPECT_FALSE(h.slot);
  EXPECT_EQ(h.changes.size(), 2u) << "closing hands back nothing";
}

// An invalid draft hands back nothing and shows the message; options that fail the check
// open a popup on the defaults; without a stroke the button reads "No Color" and a click on
// "Solid" is a change though the draft is unchanged.
TEST(StrokeEditor, InvalidDraftsAndNoColour) {
  Host h;
  h.args.current.dashes = {0, 0, 4, 2};
  h.frame();
  h.click("Custom");
  ASSERT_TRUE(h.slot);
  EXPECT_EQ(h.slot->draft, h.args.current) << "valid options are edited as they are";
  h.frame();
  h.click("Remove pair");
  EXPECT_TRUE(h.changes.empty());
  ASSERT_TRUE(h.slot) << "the popup stays open";
  EXPECT_EQ(h.slot->draft.dashes, (std::vector<float>{0, 0}));
  h.frame();
  EXPECT_TRUE(h.shows(shape_stroke_ui::kInvalidMessage));
  EXPECT_EQ(h.args.current.dashes, (std::vector<float>{0, 0, 4, 2})) << "the host's options unchanged";
  // Options beyond the limits: the draft starts from the defaults.
  Host bad;
  bad.args.current.dashes.assign(40, 1.0f);
  bad.frame();
  bad.click("Custom");
  ASSERT_TRUE(bad.slot);
  EXPECT_EQ(bad.slot->draft, StrokeOptions{});
  EXPECT_EQ(bad.slot->original, bad.args.current);
  // No stroke.
  Host none;
  none.args.has_stroke = false;
  none.frame();
  EXPECT_TRUE(none.shows("No Color"));
  none.click("No Color");
  ASSERT_TRUE(none.slot);
  none.frame();
  none.click("Solid");
  ASSERT_EQ(none.changes.size(), 1u);
  EXPECT_EQ(none.changes[0].options, StrokeOptions{});
  // The inspection form.
  const json::Value shown = shape_stroke_ui::inspect(none.slot);
  EXPECT_EQ(json::write_compact(*shown.find("key")), "\"tool-stroke\"");
  EXPECT_TRUE(shown.find("target")->is_null());
  EXPECT_TRUE(shape_stroke_ui::inspect(std::nullopt).is_null());
}

// The shape tools' options bar hosts the button as "tool-stroke": with a shape layer active a
// change runs one "shape.edit" on it with the stroke parameters and the popup's key, in one
// undo step, and the tool options take the style; switching to a tool whose bar does not draw
// the button lets the drawing pass drop the popup.
TEST(StrokeEditor, TheOptionsBarEditsTheActiveShapeLayer) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  ASSERT_TRUE(s.execute("shape.create", *json::parse(R"({"rect":[10,10,80,60],"stroke":{"width":4}})")));
  std::vector<std::pair<std::string, std::string>> sent;
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
    sent.emplace_back(std::string(id), json::write_compact(p));
    return std::nullopt;
  };
  app->ui.tool = Tool::Rectangle;
  ui::Context ctx;
  std::vector<ui::AccessNode> nodes;
  double time = 1.0;
  const auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {1200.0f, 700.0f};
    raw.events = std::move(events);
    raw.time = (time += 0.1);
    nodes = ctx.run(std::move(raw), [&](ui::Ui& u) { (void)vector_ui::options_bar(*app, u, 20.0f, 8.0f, app->ui.tool); })
                .accessibility;
  };
  const auto click = [&](std::string_view label) {
    frame();
    frame();
    std::optional<ui::Vec2> at;
    for (const ui::AccessNode& n : nodes)
      if (!at && n.label == label) at = n.rect.center();
    ASSERT_TRUE(at) << label;
    frame({PointerMoved{*at}, PointerButtonEv{*at, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{*at, ui::PointerButton::Primary, false, {}}});
  };
  click("Solid");
  ASSERT_TRUE(app->ui.stroke_editor);
  EXPECT_TRUE(app->ui.stroke_editor->target.has_value());
  const std::size_t steps = s.docs[0].history.entries().size();
  click("Dotted");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "shape.edit");
  const json::Value p = *json::parse(sent[0].second);
  EXPECT_TRUE(json::write_compact(*p.find("coalesce")).starts_with("\"shape-stroke:tool-stroke:")) << sent[0].second;
  EXPECT_EQ(json::write_compact(*p.find("stroke")->find("dashes")), "[0.0,2.0]");
  EXPECT_EQ(s.docs[0].history.entries().size(), steps + 1);
  const auto* shape = s.active_state()->doc->layer(*s.active_state()->active_layer)->content.get_if<LayerContent::Shape>();
  ASSERT_TRUE(shape && shape->stroke);
  EXPECT_EQ(shape->stroke->dashes, (std::vector<float>{0, 2}));
  EXPECT_EQ(shape->stroke->width, 4.0f) << "the width is the layer's own";
  EXPECT_EQ(app->ui.tool_options.shape_stroke.preset_name(), "Dotted");
  frame();
  EXPECT_TRUE(app->ui.stroke_editor) << "the popup follows its own change";
  EXPECT_EQ(json::write_compact(*shape_stroke_ui::inspect(app->ui.stroke_editor).find("target")),
            "[" + std::to_string(s.active_state()->doc->id.value) + "," +
                std::to_string(s.active_state()->active_layer->value) + "]");
}

// A press on the canvas while the popup is open closes it, and neither that press nor its
// drag reaches the tool; the next press after every button was released does.
TEST(StrokeEditor, APressOnTheCanvasClosesThePopupAndIsSwallowed) {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  Session& s = *app->session;
  s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  app->ui.menu_facts.snap = app->ui.menu_facts.smart_guides = false;
  document_area::sync_views(*app);
  for (View& v : app->ui.views) v = View{{100.0f, 50.0f}, {200, 100}, 1.0f, 0.0f, false, false, {0, 0}};
  std::vector<std::string> sent;
  app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value&) -> Intercepted {
    sent.emplace_back(id);
    return CommandResult(json::Value(json::Object{}));
  };
  app->ui.tool = Tool::Rectangle;
  ui::Context ctx;
  double time = 1.0;
  const auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.events = std::move(events);
    raw.time = (time += 1.0 / 60.0);
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
      ui::Rect drawn{{0.0f, 0.0f}, {400.0f, 300.0f}};
      drawn.min.y -= document_area::tab_strip_height(*app, Tokens::get(u.ctx()).pro != 0);
      document_area::document_area(*app, u, drawn);
    });
  };
  const auto drag = [&](ui::Vec2 a, ui::Vec2 b) {
    frame({PointerMoved{a}, PointerButtonEv{a, ui::PointerButton::Primary, true, {}}});
    frame({PointerMoved{{(a.x + b.x) / 2, (a.y + b.y) / 2}}});
    frame({PointerMoved{b}});
    frame({PointerButtonEv{b, ui::PointerButton::Primary, false, {}}});
  };
  frame();
  app->ui.stroke_editor = StrokeEditor{std::nullopt, "tool-stroke", StrokeOptions{}, StrokeOptions{}};
  drag({130.0f, 120.0f}, {200.0f, 170.0f});
  EXPECT_FALSE(app->ui.stroke_editor);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "shape.create"), 0);
  frame();
  drag({130.0f, 120.0f}, {200.0f, 170.0f});
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "shape.create"), 1);
}

// The shape layer's Properties sections: a rectangle shows W, H, Corner radius and the four
// corners (Bottom Left before Bottom Right), an ellipse only W and H; the width field and the
// Stroke Options button edit the layer with one "shape.edit" each, under the layer's keys.
TEST(ShapeProperties, SectionsByKindAndTheirEdits) {
  EXPECT_EQ(vector_ui::properties_key(DocId{7}, LayerId{3}, "style"), "shape-Some(DocId(7))-3-style");
  EXPECT_EQ(vector_ui::properties_key(std::nullopt, LayerId{3}, "wh"), "shape-None-3-wh");
  for (const bool rect : {true, false}) {
    SCOPED_TRACE(rect);
    std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
    Session& s = *app->session;
    s.docs.push_back(DocState::create(Document::create("d", 200, 100, ColorMode::Rgb, SampleType::U8), std::nullopt));
    s.active = 0;
    ASSERT_TRUE(s.execute("shape.create", *json::parse(rect ? R"({"rect":[10,10,80,60],"stroke":{"width":4}})"
                                                            : R"({"kind":"ellipse","rect":[10,10,80,60]})")));
    const LayerId layer = *s.active_state()->active_layer;
    std::vector<std::pair<std::string, std::string>> sent;
    app->seams.delete_layer_prompt = [&](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    ui::Context ctx;
    std::vector<ui::AccessNode> nodes;
    double time = 1.0;
    const auto frame = [&](std::vector<ui::Event> events = {}) {
      ui::RawInput raw;
      raw.screen_size = {500.0f, 700.0f};
      raw.events = std::move(events);
      raw.time = (time += 0.1);
      nodes = ctx.run(std::move(raw), [&](ui::Ui& u) { vector_ui::shape_properties(*app, u, layer); }).accessibility;
    };
    const auto labels = [&] {
      std::vector<std::string> out;
      for (const ui::AccessNode& n : nodes)
        if (n.role == ui::Role::Label) out.push_back(n.label);
      return out;
    };
    frame();
    frame();
    const std::vector<std::string> shown = labels();
    const auto index = [&](std::string_view l) {
      return std::find(shown.begin(), shown.end(), l) - shown.begin();
    };
    EXPECT_LT(index("W"), std::ptrdiff_t(shown.size()));
    EXPECT_LT(index("H"), std::ptrdiff_t(shown.size()));
    if (rect) {
      for (const char* l : {"Corner radius", "Top Left", "Top Right", "Bottom Left", "Bottom Right"})
        EXPECT_LT(index(l), std::ptrdiff_t(shown.size())) << l;
      EXPECT_LT(index("Bottom Left"), index("Bottom Right"));
    } else {
      EXPECT_EQ(index("Corner radius"), std::ptrdiff_t(shown.size()));
    }
    // The Stroke Options button under the layer's style key; a preset is one edit.
    const std::string label = rect ? "Solid" : "No Color";
    const auto click = [&](std::string_view l) {
      frame();
      frame();
      std::optional<ui::Vec2> at;
      for (const ui::AccessNode& n : nodes)
        if (!at && n.label == l) at = n.rect.center();
      ASSERT_TRUE(at) << l;
      frame({PointerMoved{*at}, PointerButtonEv{*at, ui::PointerButton::Primary, true, {}}});
      frame({PointerButtonEv{*at, ui::PointerButton::Primary, false, {}}});
    };
    click(label);
    ASSERT_TRUE(app->ui.stroke_editor);
    EXPECT_EQ(app->ui.stroke_editor->key, vector_ui::properties_key(s.active_state()->doc->id, layer, "style"));
    click("Dotted");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "shape.edit");
    const json::Value p = *json::parse(sent[0].second);
    EXPECT_TRUE(json::write_compact(*p.find("coalesce")).starts_with("\"shape-stroke:shape-Some(DocId(")) << sent[0].second;
    EXPECT_EQ(p.find("stroke")->find("width") != nullptr, !rect) << "width 3 only for a layer without a visible stroke";
    const auto* shape = s.active_state()->doc->layer(layer)->content.get_if<LayerContent::Shape>();
    ASSERT_TRUE(shape && shape->stroke);
    EXPECT_EQ(shape->stroke->dashes, (std::vector<float>{0, 2}));
    EXPECT_EQ(shape->stroke->width, rect ? 4.0f : 3.0f);
  }
}

}  // namespace stroke_editor_test
}  // namespace brevanto::interface

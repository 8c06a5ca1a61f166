// The type tool's overlay through the recording painter, in a view where one document pixel
// is one point at the same place: the caret's span at 72 and 144 pixels per inch, its blink
// on the interface clock, the input method's area every frame, the selection's tail over a
// line break, the box and its handles, and the transform frame that Command brings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interface/canvas_state/view_xform.hpp"
#include "interface/tests/type_rig.hpp"
#include "interface/type_tool/overlay.hpp"
#include "interface/type_tool/session.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::type_tool {
namespace {

using type_rig::Rig;

canvas::ViewXform identity_view() {
  canvas::ViewXform x;
  x.screen = ui::Rect{{0.0f, 0.0f}, {640.0f, 480.0f}};
  x.center = {320.0f, 240.0f};
  return x;
}

struct Drawn {
  ui::PaintRecorder rec;
  ui::FullOutput out;
  double time = 0.0;
  std::vector<ui::Shape> lines(float width) const {
    std::vector<ui::Shape> v;
    for (const ui::Shape& s : rec.shapes)
      if (s.kind == ui::Shape::Kind::Line && s.width == width) v.push_back(s);
    return v;
  }
  std::size_t count(ui::Shape::Kind k) const {
    std::size_t n = 0;
    for (const ui::Shape& s : rec.shapes) n += s.kind == k;
    return n;
  }
};

// One frame drawing the overlay; `advance` moves the clock first.
Drawn draw(Rig& r, ui::driver::Driver& d, double advance = 0.0) {
  Drawn out;
  d.pause(advance);
  d.ctx.set_paint_recorder(&out.rec);
  d.logic = [&](ui::InputState& in) { out.time = in.time; };
  (void)r;
  out.out = d.frame();
  d.ctx.set_paint_recorder(nullptr);
  return out;
}

ui::driver::Driver overlay_driver(Rig& r) {
  return ui::driver::Driver([&r](ui::Ui& ui) { draw_overlay(*r.app, ui, identity_view(), 0); });
}

bool caret_on(double t) { return std::int64_t(std::floor(t * 1000.0 / 530.0)) % 2 == 0; }

TEST(TypeOverlay, TheCaretOfEmptyTextSpansMinus12To3At72Ppi) {
  struct Case {
    float ppi;
    float top;
  };
  for (const Case c : {Case{72.0f, -12.0f}, Case{144.0f, -24.0f}}) {
    SCOPED_TRACE(c.ppi);
    Rig r(c.ppi);
    r.point_text("", 40, 60);
    ASSERT_TRUE(edit_active(*r.app));
    r.app->type.session->selecting = true;  // steady, whatever the clock
    ui::driver::Driver d = overlay_driver(r);
    const Drawn f = draw(r, d);
    const auto wide = f.lines(1.5f), core = f.lines(0.75f);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(core.size(), 1u);
    EXPECT_EQ(wide[0].from, (ui::Vec2{40.0f, 60.0f + c.top}));
    EXPECT_EQ(wide[0].to, (ui::Vec2{40.0f, 63.0f}));
    EXPECT_EQ(wide[0].color, (ui::Color32{0, 0, 0, 255}));  // a non-Pro theme: plain black
    EXPECT_EQ(core[0].from, wide[0].from);
    // The input method gets the caret's box grown by 1 point.
    EXPECT_TRUE(f.out.wants_text_input);
    EXPECT_EQ(f.out.text_cursor_rect.min, (ui::Vec2{39.0f, 59.0f + c.top}));
    EXPECT_EQ(f.out.text_cursor_rect.max, (ui::Vec2{41.0f, 64.0f}));
  }
}

TEST(TypeOverlay, TheCaretBlinksEvery530Milliseconds) {
  Rig r;
  r.point_text("ab", 40, 60);
  ASSERT_TRUE(edit_active(*r.app));
  r.app->type.session->caret = r.app->type.session->anchor = 1;
  ui::driver::Driver d = overlay_driver(r);
  int on = 0, off = 0;
  for (int i = 0; i < 12; ++i) {
    const Drawn f = draw(r, d, 0.2);
    const bool shown = f.lines(0.75f).size() == 1;
    EXPECT_EQ(shown, caret_on(f.time)) << "at " << f.time;
    (shown ? on : off) += 1;
    EXPECT_TRUE(f.out.wants_text_input);  // every frame, blinking or not
  }
  EXPECT_GT(on, 0);
  EXPECT_GT(off, 0);
  // Dragging a selection keeps it on.
  r.app->type.session->selecting = true;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(draw(r, d, 0.2).lines(0.75f).size(), 1u);
}

TEST(TypeOverlay, SelectionTailBoxHandlesAndTheFrame) {
  Rig r;
  const LayerId id = r.box_text("ab\ncd", 100, 40, 120, 80);
  ASSERT_TRUE(edit_active(*r.app));
  ui::driver::Driver d = overlay_driver(r);
  // "b", the line break and "c" selected: the first line's quad reaches past its end.
  r.app->type.session->anchor = 1;
  r.app->type.session->caret = 4;
  Drawn f = draw(r, d);
  EXPECT_TRUE(f.lines(0.75f).empty());
  EXPECT_EQ(f.count(ui::Shape::Kind::Triangle), 4u);  // two quads
  const auto lo = layout(*r.app, id);
  ASSERT_TRUE(lo);
  const auto& line0 = lo->layout->lines[0];
  float right = -1e9f;
  for (const ui::Shape& s : f.rec.shapes)
    if (s.kind == ui::Shape::Kind::Triangle && s.from.y < 100.0f + line0.baseline)
      right = std::max({right, s.from.x, s.to.x, s.center.x});
  EXPECT_FLOAT_EQ(right, 100.0f + line0.end_x + 0.25f * (line0.ascent + line0.descent));
  // The box: its outline and eight white handles; two baselines.
  EXPECT_EQ(f.count(ui::Shape::Kind::RectFill), 8u);
  EXPECT_EQ(f.lines(1.0f).size(), 4u + 2u);
  // Command held: the frame alone, no caret, selection or baselines.
  d.modifiers = ui::Modifiers::ctrl_only();
  r.app->ui.tool = Tool::Type;
  f = draw(r, d);
  EXPECT_EQ(f.count(ui::Shape::Kind::Triangle), 0u);
  EXPECT_EQ(f.lines(3.0f).size(), 4u);
  EXPECT_EQ(f.count(ui::Shape::Kind::RectFill), 8u);
  EXPECT_EQ(f.count(ui::Shape::Kind::CircleStroke), 2u);
  EXPECT_TRUE(f.out.wants_text_input);
  // Released: back to the box.
  d.modifiers = {};
  f = draw(r, d);
  EXPECT_EQ(f.count(ui::Shape::Kind::CircleStroke), 0u);
  EXPECT_EQ(f.count(ui::Shape::Kind::Triangle), 4u);
}

TEST(TypeOverlay, AMaskWithoutGlyphsTintsTheWholeDocument) {
  Rig r;
  r.app->ui.tool = Tool::HorizontalTypeMask;
  r.app->type.session.reset();
  // A mask session on new, empty text.
  const CommandResult made = r.app->run("type.create", json::Object{{"text", ""}, {"x", 40}, {"y", 60}});
  ASSERT_TRUE(made);
  TypeEditSession s;
  s.key = "type-9";
  s.layer = LayerId{*made->find("layer")->if_number()->as_u64()};
  s.mask = true;
  s.selecting = true;
  r.app->type.session = s;
  ui::driver::Driver d = overlay_driver(r);
  const Drawn f = draw(r, d);
  // One quad over the document (400 x 200) in the quick mask's colour at its opacity.
  std::vector<ui::Shape> tris;
  for (const ui::Shape& sh : f.rec.shapes)
    if (sh.kind == ui::Shape::Kind::Triangle && sh.color == (ui::Color32{128, 0, 0, 128})) tris.push_back(sh);
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0].from, (ui::Vec2{0.0f, 0.0f}));
  EXPECT_EQ(tris[0].center, (ui::Vec2{400.0f, 200.0f}));
}

}  // namespace
}  // namespace brevanto::interface::type_tool

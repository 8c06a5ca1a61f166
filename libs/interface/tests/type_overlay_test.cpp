// The type tool's overlay through the recording painter, in a view where one document pixel
// is one point at the same place: the caret's span at 72 and 144 pixels per inch, its blink
// on the interface clock, the input method's area every frame, the selection's tail over a
// line break, the box and its handles, and the transform frame that Command brings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tests/type_rig.hpp"
#include "interface/tools/type/overlay.hpp"
#include "interface/tools/type/session.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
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

// The selection of huge type seen close up: its quads are clipped to the view on the
// screen, so no vertex lies outside it (nothing drawn past the view, nothing lost to
// float overflow), and where the selection covers the whole view the triangles cover it
// exactly, rotated or not. A selection beyond the view draws nothing.
TEST(TypeOverlay, TheSelectionOfHugeTypeIsClippedToTheView) {
  Rig r;
  const LayerId id = r.point_text("Wide", 20, 150, 1296.0);
  ASSERT_TRUE(edit_active(*r.app));
  r.app->type.session->anchor = 0;
  r.app->type.session->caret = 4;
  const std::array<double, 2> inside = r.at_char(id, 1);
  struct Case {
    float scale, rotation;
    std::array<float, 2> center;
    bool covered;
  };
  const std::array<float, 2> middle{float(inside[0]), float(inside[1])};
  for (const Case c : {Case{64.0f, 0.0f, middle, true}, Case{2.0e4f, 30.0f, middle, true},
                       Case{64.0f, 0.0f, {-5.0e4f, -5.0e4f}, false}}) {
    SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " rotation " << c.rotation);
    canvas::ViewXform x = identity_view();
    x.screen = ui::Rect{{40.0f, 40.0f}, {440.0f, 340.0f}};  // inside the frame's clip
    x.scale = c.scale;
    x.rotation = c.rotation;
    x.center = c.center;
    ui::driver::Driver d([&](ui::Ui& ui) { draw_overlay(*r.app, ui, x, 0); });
    const Drawn f = draw(r, d);
    double area = 0.0;
    std::size_t triangles = 0;
    for (const ui::Shape& sh : f.rec.shapes) {
      if (sh.kind != ui::Shape::Kind::Triangle) continue;
      ++triangles;
      for (const ui::Vec2 v : {sh.from, sh.to, sh.center}) {
        EXPECT_GE(v.x, x.screen.min.x);
        EXPECT_LE(v.x, x.screen.max.x);
        EXPECT_GE(v.y, x.screen.min.y);
        EXPECT_LE(v.y, x.screen.max.y);
      }
      area += std::fabs(double(sh.to.x - sh.from.x) * (sh.center.y - sh.from.y) -
                        double(sh.center.x - sh.from.x) * (sh.to.y - sh.from.y)) / 2.0;
    }
    if (c.covered) {
      EXPECT_GE(triangles, 2u);
      EXPECT_LE(triangles, 6u);  // one quad cut by the four sides at most
      EXPECT_NEAR(area, 400.0 * 300.0, 1.0);
    } else {
      EXPECT_EQ(triangles, 0u);
    }
  }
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

// Over glyphs the tint goes around the layer's content bounds as four quads, and inside
// them as one texture of the quick-mask colour at (1 − alpha) × opacity per pixel, read
// from the layer's rendered pixels; the texture is built once per document revision.
TEST(TypeOverlay, AMaskOverGlyphsTintsAroundThemAndThroughATextureOfTheirAlpha) {
  Rig r;
  r.app->ui.tool = Tool::HorizontalTypeMask;
  const CommandResult made =
      r.app->run("type.create", json::Object{{"text", "Hi"}, {"x", 60}, {"y", 120}, {"size", 60.0}});
  ASSERT_TRUE(made);
  TypeEditSession s;
  s.key = "type-8";
  s.layer = LayerId{*made->find("layer")->if_number()->as_u64()};
  s.mask = true;
  s.selecting = true;
  r.app->type.session = s;
  const TextLayer& t = r.text(s.layer);
  ASSERT_TRUE(t.cache.has_value());
  const Rect b = Rect::intersect(t.cache->content_bounds(), Rect{0, 0, 400, 200});
  ASSERT_FALSE(b.is_empty());
  ui::driver::Driver d = overlay_driver(r);
  const Drawn f = draw(r, d);
  std::size_t tint_triangles = 0;
  for (const ui::Shape& sh : f.rec.shapes)
    tint_triangles += sh.kind == ui::Shape::Kind::Triangle && sh.color == (ui::Color32{128, 0, 0, 128});
  EXPECT_EQ(tint_triangles, 8u) << "four quads around the bounds";
  std::vector<ui::Shape> images;
  for (const ui::Shape& sh : f.rec.shapes)
    if (sh.kind == ui::Shape::Kind::Image) images.push_back(sh);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rect.min, (ui::Vec2{float(b.x0), float(b.y0)}));
  EXPECT_EQ(images[0].rect.max, (ui::Vec2{float(b.x1), float(b.y1)}));
  const std::optional<ui::TextureInfo> info = d.ctx.textures().find("type-mask-overlay");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->id, images[0].texture);
  const std::uint32_t w = std::uint32_t(b.x1 - b.x0), h = std::uint32_t(b.y1 - b.y0);
  const ui::TextureUpload* up = nullptr;
  for (const ui::TextureUpload& u : f.out.textures.set)
    if (u.id == info->id) up = &u;
  ASSERT_NE(up, nullptr);
  ASSERT_EQ(up->width, w);
  ASSERT_EQ(up->height, h);
  // The oracle: the layer's pixels read whole as straight RGBA.
  std::vector<std::array<float, 4>> px(std::size_t(w) * h);
  t.cache->read_rgba_into(b, px);
  auto byte = [](double v) { return std::uint8_t(std::min(255.0, std::trunc(v * 255.0 + 0.5))); };
  std::size_t clear = 0, wrong = 0;
  for (std::size_t k = 0; k < px.size(); ++k) {
    const double f8 = std::clamp((1.0 - double(px[k][3])) * 0.5, 0.0, 1.0);
    const std::array<std::uint8_t, 4> want{byte(f8), 0, 0, byte(f8)};
    for (std::size_t c = 0; c < 4; ++c) wrong += (*up->rgba)[k * 4 + c] != want[c];
    clear += want[3] == 0;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(clear, 0u) << "the glyphs' opaque pixels are left clear";
  // The next frame, same revision: the texture is not built again.
  const Drawn again = draw(r, d);
  for (const ui::TextureUpload& u : again.out.textures.set) EXPECT_NE(u.id, info->id);
}

}  // namespace
}  // namespace brevanto::interface::type_tool

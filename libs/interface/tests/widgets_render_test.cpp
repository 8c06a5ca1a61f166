// One window holding each shared control, rendered by the interface's renderer on the
// headless GPU and read back: pixel probes inside the rectangles the painter recorded must
// show the theme's colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/angle_dial.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/color_count.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace widgets_render_test {

// Draws a set of controls for three frames in a 640 by 480 off-screen window, reads the pixels
// back and checks them against two sources. The first is the list of shapes the recorder kept:
// each opaque fill that no later shape covers is probed at one point for its recorded colour. The
// second is the set of responses Gallery stores on each draw, whose rectangles give fixed points
// to compare with theme colours. Recorder and responses are both rewritten every frame, so after
// the last one they describe the same picture as the pixels.
struct Gallery {
  float field = 50, slider = 25, angle = 90;
  std::uint32_t count = 64;
  ui::Response field_r, slider_r, button_r, swatch_r, count_r;
  void draw(ui::Ui& ui) {
    field_r = widgets::value_field_box(ui, field, {0, 100}, "px", std::nullopt, 90, 24, 0);
    slider_r = widgets::slider_with(ui, slider, {}, {}, 0, 100);
    button_r = widgets::primary_button(ui, "OK", 90);
    // Alpha 0 leaves the checkerboard visible through the swatch; the last two probes of the test
    // need that.
    swatch_r = widgets::color_swatch(ui, ui::Color32{0, 0, 0, 0});
    (void)widgets::angle_dial::angle_dial_row(ui, "Angle", angle, {-180, 180});
    count_r = widgets::color_count::color_count_row(ui, "Colors", count);
  }
};

TEST(WidgetsRender, EachControlShowsItsThemeColoursWhereThePainterPutThem) {
  ui::FrameRunnerOptions options;
  options.width = 640;
  options.height = 480;
  options.clear = ui::Color32::opaque(14, 14, 15);
  auto made = shared_gpu::runner(options);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& r = **made;
  (void)r.ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  ui::PaintRecorder rec;
  r.ctx().set_paint_recorder(&rec);
  Gallery g;
  // Without the clear, the recorder would also hold the shapes of earlier frames, and these would
  // count as later shapes covering one another.
  auto draw = [&](ui::Ui& ui) {
    rec.clear();
    g.draw(ui);
  };
  r.frames(3, draw);
  auto px = r.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  const std::uint32_t w = r.target().width();
  // Four bytes per pixel, row after row, with the fraction of a position cut off: at width 640 the
  // point (10.5, 2) reads from byte (2 * 640 + 10) * 4 = 5160. There is no bounds check, so p must
  // lie inside the target.
  auto at = [&](ui::Vec2 p) {
    const std::size_t i =
        (static_cast<std::size_t>(p.y) * w + static_cast<std::size_t>(p.x)) * 4;
    return ui::Color32{(*px)[i], (*px)[i + 1], (*px)[i + 2], (*px)[i + 3]};
  };
  // Allows a difference of 3 per channel for rounding in the renderer; alpha is not compared.
  auto near = [](ui::Color32 a, ui::Color32 b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
  };
  const Tokens tk = Tokens::dark();
  int probes = 0;
  for (const ui::Shape& s : rec.shapes) {
    ui::Vec2 p;
    switch (s.kind) {
      case ui::Shape::Kind::RectFill:
        // A point inside, clear of rounded corners and of texts drawn on top: the
        // rectangle's left part at its vertical middle.
        if (s.rect.width() < 4 || s.rect.height() < 3 || s.color.a != 255) continue;
        // A rectangle 90 wide is probed 3.5 points from its left edge, one 5 wide at its middle,
        // 2.5.
        p = {s.rect.min.x + std::min(3.5f, s.rect.width() / 2), s.rect.center().y};
        break;
      case ui::Shape::Kind::CircleFill:
        // A translucent disc mixes with what lies under it, so the pixel would not equal the
        // recorded colour.
        if (s.color.a != 255 || s.radius < 2) continue;
        p = s.center;
        break;
      default:
        // This continues the loop over the shapes, not the switch, so p is set whenever the code
        // below runs.
        continue;
    }
    // Later shapes may cover this one: probe only where no later filled shape lies.
    bool covered = false;
    bool after = false;
    for (const ui::Shape& t : rec.shapes) {
      // Shapes are told apart by address, since two may be equal in value. This works because s
      // refers to an element of the same vector, which does not change during the loop.
      if (&t == &s) {
        after = true;
        continue;
      }
      if (!after) continue;
      if ((t.kind == ui::Shape::Kind::RectFill || t.kind == ui::Shape::Kind::Text ||
           t.kind == ui::Shape::Kind::RectStroke) &&
          ui::Rect{{t.rect.min.x - 1, t.rect.min.y - 1}, {t.rect.max.x + 1, t.rect.max.y + 1}}.contains(p))
        covered = true;
      // Circles and lines are tested by their bounding box grown by 2, so a slanted line hides its
      // whole box. That errs towards skipping a probe rather than reading a wrong colour.
      if ((t.kind == ui::Shape::Kind::CircleFill || t.kind == ui::Shape::Kind::CircleStroke ||
           t.kind == ui::Shape::Kind::Line) &&
          ((t.kind == ui::Shape::Kind::Line
                ? ui::Rect{{std::min(t.from.x, t.to.x) - 2, std::min(t.from.y, t.to.y) - 2},
                           {std::max(t.from.x, t.to.x) + 2, std::max(t.from.y, t.to.y) + 2}}
                : ui::Rect{{t.center.x - t.radius - 2, t.center.y - t.radius - 2},
                           {t.center.x + t.radius + 2, t.center.y + t.radius + 2}})
               .contains(p)))
        covered = true;
    }
    if (covered) continue;
    const ui::Color32 got = at(p);
    EXPECT_TRUE(near(got, s.color)) << "at " << p.x << "," << p.y << " got " << int(got.r) << ","
                                    << int(got.g) << "," << int(got.b) << " want "
                                    << int(s.color.r) << "," << int(s.color.g) << ","
                                    << int(s.color.b);
    ++probes;
  }
  // If every shape were skipped, the loop would pass without checking anything.
  EXPECT_GE(probes, 5);
  // Named probes: the value field's fill, the slider's knob, the button, the checkerboard.
  EXPECT_TRUE(near(at({g.field_r.rect.min.x + 3, g.field_r.rect.center().y}), tk.control));
  // Forty points left of the centre keeps clear of the label; in a button 90 wide that is 5 points
  // inside the edge.
  EXPECT_TRUE(near(at(g.button_r.rect.center() + ui::Vec2{-40, 0}), tk.primary));
  EXPECT_TRUE(near(at(g.swatch_r.rect.min + ui::Vec2{4, 5}), widgets::checker_light));
  EXPECT_TRUE(near(at(g.swatch_r.rect.min + ui::Vec2{12, 5}), widgets::checker_dark));
}

}  // namespace widgets_render_test
}  // namespace brevanto::interface

// Colour swatches: the checkerboard's cells as the painter recorded them, the swatch's
// layers, screen samples into 8-bit colours, the hue ramp and the swap arrow's geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_swatches_test {

using namespace ui::driver;

// Checks the swatch helpers in two ways. Those that paint run inside a driver frame with a
// recorder attached, and of_kind then picks the shapes of one kind out of the recording; those
// that only compute a colour are called directly. The picked shapes keep their paint order, which
// the checks by index, front and back rely on. The recorder must be attached before the frame
// under test and cleared between frames, or the counts would include older shapes.
std::vector<ui::Shape> of_kind(const ui::PaintRecorder& rec, ui::Shape::Kind k) {
  std::vector<ui::Shape> out;
  for (const auto& s : rec.shapes)
    if (s.kind == k) out.push_back(s);
  return out;
}

// A board of 20 by 10 points with cells of 8 has three columns and two rows, the last ones cut to
// 4 and 2 points. The dark cells are those where column plus row is odd.
TEST(Swatches, CheckerCellsThreeByTwoLastColumnClipped) {
  ui::PaintRecorder rec;
  ui::Rect board{{100, 50}, {120, 60}};
  Driver d([&](ui::Ui& ui) {
    ui::Painter p = ui.paint();
    widgets::checker(p, board, 8);
  });
  // The lambda does not clear the recorder, so just one recorded frame may come before the count
  // of four.
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  const auto rects = of_kind(rec, ui::Shape::Kind::RectFill);
  ASSERT_EQ(rects.size(), 4u);  // the light fill and three dark cells
  EXPECT_EQ(rects[0].rect, board);
  EXPECT_EQ(rects[0].color, widgets::checker_light);
  const std::vector<ui::Rect> dark = {{{108, 50}, {116, 58}},   // column 1, row 0
                                      {{100, 58}, {108, 60}},   // column 0, row 1
                                      {{116, 58}, {120, 60}}};  // column 2, row 1, 4 wide
  for (std::size_t i = 0; i < dark.size(); ++i) {
    EXPECT_EQ(rects[i + 1].rect, dark[i]) << i;
    EXPECT_EQ(rects[i + 1].color, widgets::checker_dark);
  }
  // Smaller than a cell, empty, or not finite: the light fill only.
  for (ui::Rect r : {ui::Rect{{0, 0}, {5, 5}}, ui::Rect{{3, 3}, {3, 3}},
                     ui::Rect{{0, 0}, {NAN, 4}}, ui::Rect{{0, 0}, {1e30f, 1e30f}}}) {
    // The lambda holds board by reference, so the next frame paints the new rectangle.
    board = r;
    rec.clear();
    d.frame();
    // The empty board still records its light fill. The 1e30 board must not be walked cell by
    // cell: at 8 points each it would have about 1e29 columns.
    EXPECT_EQ(of_kind(rec, ui::Shape::Kind::RectFill).size(), 1u);
  }
}

TEST(Swatches, SwatchLayers) {
  const Tokens tk = Tokens::dark();
  ui::PaintRecorder rec;
  ui::Color32 colour{0, 0, 0, 0};
  ui::Response r;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    r = widgets::color_swatch(ui, colour);
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  const auto fills = of_kind(rec, ui::Shape::Kind::RectFill);
  // The number of dark cells depends on the swatch's size, so only the first and the last fill are
  // checked.
  ASSERT_GE(fills.size(), 2u);
  EXPECT_EQ(fills.front().rect, r.rect);  // the board under everything
  // The colour is recorded as a fill even at alpha 0, one point inside the swatch on each side.
  const ui::Shape& c = fills.back();
  EXPECT_EQ(c.rect, (ui::Rect{{r.rect.min.x + 1, r.rect.min.y + 1}, {r.rect.max.x - 1, r.rect.max.y - 1}}));
  EXPECT_EQ(c.color, colour);
  const auto outline = of_kind(rec, ui::Shape::Kind::RectStroke);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].rect, r.rect);
  EXPECT_EQ(outline[0].width, 1.0f);
  EXPECT_EQ(outline[0].color, tk.control_border);
}

TEST(Swatches, SampledColours) {
  using widgets::AlphaMode;
  struct Case {
    std::array<float, 3> srgb;
    ui::Color32 current;
    AlphaMode mode;
    ui::Color32 want;
  };
  // The sample supplies the colour and current only its alpha: white at alpha 128 becomes 128 in
  // each channel, and the old 10s are dropped. At alpha 0, BlendOrAdditive keeps the colour
  // unmultiplied (0.5 gives 128), BlendOnly gives all zeros, and Opaque ignores the old alpha and
  // sets 255. Samples outside 0 to 1 are clamped, and NaN becomes 0.
  const Case cases[] = {
      {{1, 1, 1}, {10, 10, 10, 128}, AlphaMode::BlendOnly, {128, 128, 128, 128}},
      {{1, 1, 1}, {10, 10, 10, 128}, AlphaMode::BlendOrAdditive, {128, 128, 128, 128}},
      {{1, 0.5f, 0}, {3, 4, 5, 0}, AlphaMode::BlendOrAdditive, {255, 128, 0, 0}},
      {{1, 0.5f, 0}, {3, 4, 5, 0}, AlphaMode::BlendOnly, {0, 0, 0, 0}},
      {{1, 0.5f, 0}, {3, 4, 5, 0}, AlphaMode::Opaque, {255, 128, 0, 255}},
      {{2, -1, NAN}, {0, 0, 0, 255}, AlphaMode::BlendOnly, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    const ui::Color32 got = widgets::sampled_color(c.srgb, c.current, c.mode);
    EXPECT_EQ(got, c.want) << int(got.r) << " " << int(got.g) << " " << int(got.b) << " " << int(got.a);
  }
  // Premultiplication by the rounded formula matches x * a / 255 rounded for every byte.
  for (unsigned a = 1; a < 255; a += 7)
    for (unsigned v = 0; v < 256; v += 5) {
      const ui::Color32 got =
          widgets::sampled_color({v / 255.0f, 0, 0}, {0, 0, 0, static_cast<std::uint8_t>(a)},
                                 AlphaMode::BlendOnly);
      // For v = 100 and a = 50 the product is 5000 / 255 = 19.6, so 20 is expected. The loop
      // leaves out alpha 0, where the result depends on the mode.
      EXPECT_EQ(got.r, static_cast<std::uint8_t>(std::lround(v * a / 255.0))) << v << " " << a;
    }
}

TEST(Swatches, HueStopsAndConversions) {
  const auto stops = widgets::hue_stops();
  ASSERT_EQ(stops.size(), 13u);
  EXPECT_EQ(stops.front(), stops.back());
  EXPECT_EQ(stops.front().r, 255);
  for (const auto& s : stops) EXPECT_EQ(s.a, 255);
  // Negative input is mirrored, so the curve's power is not taken of a negative number, which
  // would give NaN.
  EXPECT_FLOAT_EQ(widgets::srgb_to_linear(-0.5f), -widgets::srgb_to_linear(0.5f));
  EXPECT_NEAR(widgets::srgb_to_linear(0.5f), 0.2140411f, 1e-6);
  const auto hsv = widgets::hsv_from_linear({0.0f, 0.0f, 1.0f});
  // Hue runs from 0 to 1 rather than in degrees: blue at 240 of 360 is two thirds.
  EXPECT_FLOAT_EQ(hsv[0], 2.0f / 3.0f);
  // In a grey the largest and smallest channel are equal, and saturation must come out as exactly
  // 0.
  EXPECT_EQ(widgets::hsv_from_linear({0.5f, 0.5f, 0.5f})[1], 0.0f);
}

TEST(Swatches, SwapArrowGeometry) {
  ui::PaintRecorder rec;
  Driver d([&](ui::Ui& ui) {
    ui::Painter p = ui.paint();
    widgets::swap_arrow::paint(p, ui::Color32::opaque(200, 200, 200), {10, 20});
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  const auto lines = of_kind(rec, ui::Shape::Kind::Line);
  ASSERT_EQ(lines.size(), 10u);
  // Eleven points of a quadratic curve from (4, 4) to (9, 9) with its control point at (9, 4), at
  // steps of 0.1. At 0.5, x is 0.25 * 4 + 0.5 * 9 + 0.25 * 9 = 7.75 and y is 0.25 * 4 + 0.5 * 4 +
  // 0.25 * 9 = 5.25.
  const std::vector<ui::Vec2> samples = {{4, 4},       {4.95f, 4.05f}, {5.8f, 4.2f}, {6.55f, 4.45f},
                                         {7.2f, 4.8f}, {7.75f, 5.25f}, {8.2f, 5.8f}, {8.55f, 6.45f},
                                         {8.8f, 7.2f}, {8.95f, 8.05f}, {9, 9}};
  // Ten lines join eleven samples, so samples[i + 1] stays in range. The added 10 and 20 are the
  // origin passed to paint.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].from.x, samples[i].x + 10, 1e-4);
    EXPECT_NEAR(lines[i].from.y, samples[i].y + 20, 1e-4);
    EXPECT_NEAR(lines[i].to.x, samples[i + 1].x + 10, 1e-4);
    EXPECT_NEAR(lines[i].to.y, samples[i + 1].y + 20, 1e-4);
    EXPECT_EQ(lines[i].width, 1.6f);
  }
  const auto heads = of_kind(rec, ui::Shape::Kind::Triangle);
  ASSERT_EQ(heads.size(), 2u);
  // Without the origin the heads start at (1, 4) and (9, 12), each 3 points beyond an end of the
  // curve.
  EXPECT_EQ(heads[0].from, (ui::Vec2{11, 24}));
  EXPECT_EQ(heads[1].from, (ui::Vec2{19, 32}));
}

}  // namespace widgets_swatches_test
}  // namespace brevanto::interface

// The repeating checker texture: made once, uploaded as a repeating nearest-sampled tile, and
// drawn over a rounded rectangle with 8-point cells from its top-left corner, checked on the
// headless GPU.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/tests/driver.hpp"
#include "ui/textures.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace widgets_checker_tile_test {

using namespace ui::driver;

TEST(CheckerTile, OneTextureForTheRunAndItsCoordinatesCountCells) {
  ui::PaintRecorder rec;
  std::uint64_t first = 0, second = 0;
  const ui::Rect r{{10, 10}, {50, 26}};
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    first = widgets::checker_tile(ui.ctx());
    second = widgets::checker_tile(ui.ctx());
    widgets::checker_rounded(ui, r, 3.4f);
  });
  d.ctx.set_paint_recorder(&rec);
  const ui::FullOutput out = d.frame();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  const auto info = d.ctx.textures().find("transparency-checker-tile");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, first);
  EXPECT_EQ(info->width, 2u);
  bool uploaded = false;
  for (const ui::TextureUpload& u : out.textures.set)
    if (u.id == first) {
      uploaded = true;
      EXPECT_TRUE(u.repeat);
      EXPECT_FALSE(u.linear_filter);
      EXPECT_EQ((*u.rgba)[0], widgets::checker_light.r);
      EXPECT_EQ((*u.rgba)[4], widgets::checker_dark.r);
    }
  EXPECT_TRUE(uploaded);
  ASSERT_EQ(rec.shapes.size(), 1u);
  const ui::Shape& s = rec.shapes[0];
  EXPECT_EQ(s.kind, ui::Shape::Kind::Image);
  EXPECT_EQ(s.texture, first);
  EXPECT_EQ(s.rect, r);
  EXPECT_EQ(s.radius, 3.0f);
  EXPECT_EQ(s.from, (ui::Vec2{0, 0}));
  EXPECT_EQ(s.to, (ui::Vec2{2.5f, 1}));  // a repeat of the tile is two 8-point cells
  EXPECT_EQ(s.color, ui::Color32::opaque(255, 255, 255));
}

TEST(CheckerTile, DrawnCellsAlternateEveryEightPoints) {
  ui::FrameRunnerOptions options;
  options.width = 64;
  options.height = 48;
  auto made = shared_gpu::runner(options);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& fr = **made;
  (void)fr.ctx().fonts().add_font(std::string(ui::default_font_path), 13.0f);
  fr.frames(2, [](ui::Ui& ui) { widgets::checker_rounded(ui, {{8, 8}, {40, 32}}, 0.0f); });
  auto px = fr.read_pixels();
  ASSERT_TRUE(px) << px.error().message();
  const std::uint32_t w = fr.target().width();
  auto at = [&](int x, int y) { return (*px)[(static_cast<std::size_t>(y) * w + x) * 4]; };
  // Cell (column, row) from the rectangle's corner: light when column + row is even.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      const int x = 8 + col * 8 + 4, y = 8 + row * 8 + 4;
      const std::uint8_t want = (col + row) % 2 == 0 ? widgets::checker_light.r : widgets::checker_dark.r;
      EXPECT_NEAR(at(x, y), want, 2) << "cell " << col << "," << row;
    }
}

}  // namespace widgets_checker_tile_test
}  // namespace brevanto::interface

// The colour count row: typed counts, snapping to ticks and clamping, keys, and the
// drawn track as recorded.
#include <gtest/gtest.h>

#include <string>

#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/color_count.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_color_count_test {

using namespace ui::driver;
namespace cc = widgets::color_count;

TEST(ColorCount, ParseCount) {
  EXPECT_EQ(cc::parse_count("2^7"), 128.0);
  EXPECT_EQ(cc::parse_count("1 000"), 1000.0);
  EXPECT_EQ(cc::parse_count("12.5"), std::nullopt);
  EXPECT_EQ(cc::parse_count("-3"), std::nullopt);
  EXPECT_EQ(cc::parse_count("4294967296"), std::nullopt);
  EXPECT_EQ(cc::parse_count("4294967295"), 4294967295.0);
  EXPECT_EQ(cc::parse_count(std::string(1025, '1')), std::nullopt);
}

TEST(ColorCount, PointerSnapsAndClamps) {
  const ui::Rect s{{0, 0}, {268, 36}};  // track 7..261, one point per count
  struct Case {
    float x;
    std::uint32_t want;
  };
  const Case cases[] = {
      {cc::count_x(s, 64) + 5, 64},           // within the snap
      {cc::count_x(s, 64) + 7, 71},           // the fraction: 62 + 7 points = count 71
      {cc::count_x(s, 64) + 6, 64},           // 6 points still snaps
      {-50, 2},                               // left of the track, far from 8
      {cc::count_x(s, 256) + 3, 256},         // snap to 256
      {1000, 256},                            // beyond the end
      {(cc::count_x(s, 8) + cc::count_x(s, 16)) / 2, 8},  // a tie snaps to the smaller
      {(cc::count_x(s, 64) + cc::count_x(s, 128)) / 2, 96},
  };
  for (const Case& c : cases) EXPECT_EQ(cc::count_from_pointer(s, c.x), c.want) << c.x;
}

TEST(ColorCount, RowClampsClicksAndKeys) {
  std::uint32_t count = 0;
  ui::Response r;
  bool changed_first = true;
  ui::PaintRecorder rec;
  Driver d([&](ui::Ui& ui) {
    rec.clear();
    r = cc::color_count_row(ui, "Colors", count);
  });
  d.ctx.set_paint_recorder(&rec);
  d.frame();
  changed_first = r.changed;
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(changed_first);
  count = 300;
  d.frame();
  EXPECT_EQ(count, 256u);
  EXPECT_FALSE(r.changed);

  // A click 5 points right of the 64 tick sets 64 and focuses the strip.
  const float y = r.rect.min.y + 9;
  d.settle(click_at({cc::count_x(r.rect, 64) + 5, y}));
  d.pause();
  EXPECT_EQ(count, 64u);
  d.settle({key_down(ui::Key::ArrowRight), key_down(ui::Key::ArrowUp)});
  EXPECT_EQ(count, 66u);
  count = 2;
  d.settle({key_up(ui::Key::ArrowRight), key_up(ui::Key::ArrowUp), key_down(ui::Key::ArrowLeft)});
  EXPECT_EQ(count, 2u);

  // The filled band ends at the count's x; the ticks are drawn.
  d.frame();
  const Tokens tk = Tokens::dark();
  int ticks = 0;
  for (const auto& s : rec.shapes) {
    if (s.kind == ui::Shape::Kind::RectFill && s.color == tk.accent) {
      EXPECT_FLOAT_EQ(s.rect.max.x, cc::count_x(r.rect, count));
    }
    if (s.kind == ui::Shape::Kind::Line && s.color == tk.text_faint) ++ticks;
  }
  EXPECT_EQ(ticks, 6);
}

TEST(ColorCount, TypedCountsAreWholeNumbersClampedToTheRange) {
  std::uint32_t count = 64;
  ui::Rect box;
  Driver d([&](ui::Ui& ui) {
    (void)cc::color_count_row(ui, "Colors", count);
    // The number box sits at the row's right end.
    const float right = ui.max_rect().max.x;
    box = {{right - 74, 8}, {right, 32}};
  });
  d.frame();
  d.frame();
  struct Case {
    const char* typed;
    std::uint32_t want;
  };
  const Case cases[] = {{"2^7", 128}, {"12.5", 128}, {"1 000", 256}, {"-3", 256}, {"abc", 256}, {"8", 8}};
  for (const Case& c : cases) {
    d.settle(click_at(box.center()));
    d.pause();
    d.settle({key_down(ui::Key::A, ui::Modifiers::ctrl_only()), key_up(ui::Key::A, ui::Modifiers::ctrl_only())});
    d.settle({ui::driver::text(c.typed)});
    d.settle(click_at({600, 460}));
    d.pause();
    EXPECT_EQ(count, c.want) << c.typed;
  }
}

}  // namespace widgets_color_count_test
}  // namespace brevanto::interface

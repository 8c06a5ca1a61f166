#include "geom/quarters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brevanto {
namespace {

// The pixels of r each counted once per piece taken over them.
struct Coverage {
  Rect r;
  std::vector<int> count;
  explicit Coverage(const Rect& rect)
      : r(rect), count(static_cast<std::size_t>(rect.width() * rect.height()), 0) {}
  void add(const Rect& p) {
    for (std::int32_t y = p.y0; y < p.y1; ++y)
      for (std::int32_t x = p.x0; x < p.x1; ++x) {
        ASSERT_TRUE(r.contains(x, y)) << x << "," << y;
        ++count[static_cast<std::size_t>(y - r.y0) * static_cast<std::size_t>(r.width()) +
                static_cast<std::size_t>(x - r.x0)];
      }
  }
};

// Refused pieces come back as their quarters, down to single pixels; the pieces taken
// cover the rectangle exactly once, and only the first offer is the whole.
TEST(TakeInQuarters, RefusedPiecesComeBackAsQuartersCoveringTheRectangleOnce) {
  struct Case {
    Rect r;
    std::int64_t most;  // the largest piece taken, in pixels
  };
  const Case cases[] = {{{0, 0, 64, 64}, 64 * 64}, {{0, 0, 64, 64}, 100}, {{-5, 3, 32, 4}, 7},
                        {{10, 20, 11, 53}, 1},     {{-3, -9, 60, 7}, 1},    {{0, 0, 1, 1}, 1}};
  for (const Case& c : cases) {
    Coverage cover(c.r);
    int offers = 0, wholes = 0;
    take_in_quarters(c.r, [&](const Rect& piece, bool whole) {
      ++offers;
      wholes += whole ? 1 : 0;
      if (whole) EXPECT_EQ(piece, c.r);
      EXPECT_FALSE(piece.is_empty());
      if (piece.width() * piece.height() > c.most) return false;
      cover.add(piece);
      return true;
    });
    EXPECT_EQ(wholes, 1);
    for (std::size_t i = 0; i < cover.count.size(); ++i) ASSERT_EQ(cover.count[i], 1) << "pixel " << i;
    if (c.most == 1 && cover.count.size() > 1) EXPECT_GT(offers, static_cast<int>(cover.count.size()));
  }
  int offers = 0;
  take_in_quarters(Rect{4, 4, 4, 9}, [&](const Rect&, bool) { return ++offers > 0; });
  EXPECT_EQ(offers, 0);
}

}  // namespace
}  // namespace brevanto

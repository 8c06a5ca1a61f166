// The pasteboard pieces against a brute-force classifier of every pixel, on random boards
// over canvases up to 64 x 64; and the fit zoom of a phone-sized board.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "interface/artboard_geom/artboard_geom.hpp"

namespace brevanto::interface {
namespace artboard_geom_test {

TEST(ArtboardGeom, PasteboardPiecesAreDisjointAndCoverTheCanvasLessTheBoards) {
  std::mt19937 rng(147);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t w = rng() % 65, h = rng() % 65;
    std::vector<Rect> boards(rng() % 6);
    for (Rect& b : boards) {
      const int x = static_cast<int>(rng() % 90) - 20, y = static_cast<int>(rng() % 90) - 20;
      b = Rect{x, y, x + static_cast<int>(rng() % 40), y + static_cast<int>(rng() % 40)};
    }
    const std::vector<Rect> pieces = artboard_ui::pasteboard_pieces(w, h, boards);
    std::vector<int> covered(static_cast<std::size_t>(w) * h, 0);
    for (const Rect& p : pieces) {
      ASSERT_LT(p.x0, p.x1);
      ASSERT_LT(p.y0, p.y1);
      for (int y = p.y0; y < p.y1; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
          ASSERT_TRUE(x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h));
          ++covered[static_cast<std::size_t>(y) * w + x];
        }
    }
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        bool in_board = false;
        for (const Rect& b : boards)
          in_board = in_board || (static_cast<int>(x) >= b.x0 && static_cast<int>(x) < b.x1 &&
                                  static_cast<int>(y) >= b.y0 && static_cast<int>(y) < b.y1);
        ASSERT_EQ(covered[static_cast<std::size_t>(y) * w + x], in_board ? 0 : 1)
            << "round " << round << " pixel " << x << "," << y;
      }
  }
}

TEST(ArtboardGeom, FitZoom) {
  EXPECT_NEAR(artboard_ui::fit_zoom(390, 844, 1000, 800, 2.0), 2.0 * std::min(940.0 / 390, 720.0 / 844), 1e-12);
  EXPECT_NEAR(artboard_ui::fit_zoom(390, 844, 1000, 800, 2.0), 1.706, 0.001);
  EXPECT_DOUBLE_EQ(artboard_ui::fit_zoom(0, 0, 10, 10, std::nan("")), 720.0);
  EXPECT_DOUBLE_EQ(artboard_ui::fit_zoom(1140, 10, 0, 0, -1.0), 1.0);
}

}  // namespace artboard_geom_test
}  // namespace brevanto::interface

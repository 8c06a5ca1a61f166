/*
 * Checks that a window size below its minimum is raised to it, each axis on its own, with a set
 * position moved back by half the growth.
 */
#include <gtest/gtest.h>

#include "shell/window/window_run.hpp"

namespace brevanto {
namespace window_options_test {

TEST(WindowOptions, AtLeastMinSizeGrowsAroundTheCentre) {
  struct Case {
    std::uint32_t w, h, min_w, min_h;
    std::optional<std::array<int, 2>> pos;
    std::uint32_t want_w, want_h;
    std::optional<std::array<int, 2>> want_pos;
  };
  // Growing 600 to 760 adds 160, so x goes from 100 to 20; growing 601 adds 159, whose half, 79.5,
  // is cut to 79. Positions may go negative.
  const Case cases[] = {
      {1440, 900, 760, 480, std::array{100, 50}, 1440, 900, std::array{100, 50}},
      {600, 300, 760, 480, std::array{100, 50}, 760, 480, std::array{20, -40}},
      {600, 900, 760, 480, std::nullopt, 760, 900, std::nullopt},
      {601, 900, 760, 480, std::array{0, 0}, 760, 900, std::array{-79, 0}},
      {100, 100, 0, 0, std::array{5, 5}, 100, 100, std::array{5, 5}},  // no minimum
  };
  for (const Case& c : cases) {
    gpu::WindowOptions o;
    o.width = c.w;
    o.height = c.h;
    o.min_width = c.min_w;
    o.min_height = c.min_h;
    o.position = c.pos;
    shell::at_least_min_size(o);
    EXPECT_EQ(o.width, c.want_w);
    EXPECT_EQ(o.height, c.want_h);
    // Compares the optionals whole, so an unset position must stay unset.
    EXPECT_EQ(o.position, c.want_pos) << c.w << "x" << c.h;
  }
}

}  // namespace window_options_test
}  // namespace brevanto

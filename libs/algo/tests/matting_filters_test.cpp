// The matting module's smoothing filters: box means against scipy.ndimage's uniform
// filter, both guided filters against OpenCV's ximgproc.guidedFilter away from the
// border (OpenCV mirrors the border, these clip the window), and the edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/matting/filters.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "random_surface.hpp"

namespace brevanto {
namespace matting_filters_test {

namespace fs = std::filesystem;

using algo_fixtures::random_plane;

void write(const fs::path& p, const std::vector<float>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
}

std::vector<float> read(const fs::path& p, std::size_t n) {
  std::vector<float> v(n);
  std::ifstream f(p, std::ios::binary);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * 4));
  return v;
}

TEST(MattingFilters, BoxMeanEqualsScipyUniformFilterRatio) {
  if (!testing::python_has("scipy.ndimage")) BREVANTO_TOOL_MISSING() << "python3 with scipy is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    std::size_t w, h, r;
  };
  for (const Case c : {Case{37, 23, 1}, Case{37, 23, 4}, Case{16, 40, 9}, Case{20, 1, 30}, Case{5, 5, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r" + std::to_string(c.r));
    const auto plane = random_plane(c.w * c.h, static_cast<unsigned>(c.w * 31 + c.r));
    write(dir.path / "p", plane);
    const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE, {"box", (dir.path / "p").string(), (dir.path / "o").string(),
                                                                      std::to_string(c.w), std::to_string(c.h), std::to_string(c.r)});
    ASSERT_EQ(run.status, 0) << run.out;
    const auto want = read(dir.path / "o", plane.size());
    const auto got = matting::box_mean(plane, c.w, c.h, c.r);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << i;
  }
}

TEST(MattingFilters, GuidedFiltersEqualOpenCvAwayFromTheBorder) {
  if (!testing::python_has("cv2")) BREVANTO_TOOL_MISSING() << "python3 with OpenCV is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::size_t w = 48, h = 40;
  // A textured guide with an edge (each channel varying in every window, so that the
  // guide's covariance is well conditioned even at eps 1e-4, where OpenCV's float32
  // inversion would otherwise be the one that differs), and a noisy input.
  segment::RgbImage guide;
  guide.width = w;
  guide.height = h;
  std::vector<float> grey(w * h), rgb;
  const auto input = random_plane(w * h, 9);
  const auto texture = random_plane(w * h * 3, 11);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float edge = x < 24 ? 0.2f : 0.8f;
      const float* t = &texture[(y * w + x) * 3];
      const segment::Rgb c{edge + 0.15f * t[0], 0.3f + 0.01f * static_cast<float>(y) + 0.15f * t[1],
                           0.5f + 0.3f * std::sin(0.2f * static_cast<float>(x)) + 0.15f * t[2]};
      guide.pixels.push_back(c);
      rgb.insert(rgb.end(), c.begin(), c.end());
      grey[y * w + x] = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    }
  write(dir.path / "in", input);
  write(dir.path / "rgb", rgb);
  write(dir.path / "grey", grey);
  for (const std::size_t r : {2u, 5u}) {
    for (const float eps : {0.01f, 0.0001f}) {
      SCOPED_TRACE("r " + std::to_string(r) + " eps " + std::to_string(eps));
      char e[32];
      std::snprintf(e, sizeof e, "%.9g", static_cast<double>(eps));
      for (const int channels : {1, 3}) {
        // OpenCV where it holds (eps 0.01); the published filter in float64 at eps 1e-4,
        // where OpenCV's float32 colour inversion drifts.
        const bool cv = eps >= 0.01f || channels == 1;
        const auto run = testing::python_oracle(
            BREVANTO_SEGMENT_ORACLE, {cv ? "guided" : "guided64", (dir.path / (channels == 3 ? "rgb" : "grey")).string(), (dir.path / "o").string(),
                                      std::to_string(w), std::to_string(h), std::to_string(channels), std::to_string(r), e,
                                      (dir.path / "in").string()});
        ASSERT_EQ(run.status, 0) << run.out;
        const auto want = read(dir.path / "o", w * h);
        const auto got = channels == 3 ? matting::guided_filter_color(guide, input, r, eps)
                                       : matting::guided_filter_gray(grey, input, w, h, r, eps);
        // Outputs read box means of box means: 2r from the border both windows lie inside.
        for (std::size_t y = 2 * r; y + 2 * r < h; ++y)
          for (std::size_t x = 2 * r; x + 2 * r < w; ++x)
            EXPECT_NEAR(got[y * w + x], want[y * w + x], 1e-3f) << channels << " at " << x << "," << y;
      }
    }
  }
}

TEST(MattingFilters, EdgeCases) {
  const std::vector<float> p{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(matting::box_mean(p, 4, 3, 0), p);
  // One row, radius beyond the image: the row's mean everywhere.
  const std::vector<float> row{1, 2, 3, 6};
  EXPECT_EQ(matting::box_mean(row, 4, 1, 10), std::vector<float>(4, 3.0f));
  // Radius 1: a corner averages 4, an edge 6, the inside 9.
  const auto m = matting::box_mean(p, 4, 3, 1);
  EXPECT_FLOAT_EQ(m[0], (1 + 2 + 5 + 6) / 4.0f);
  EXPECT_FLOAT_EQ(m[1], (1 + 2 + 3 + 5 + 6 + 7) / 6.0f);
  EXPECT_FLOAT_EQ(m[5], (1 + 2 + 3 + 5 + 6 + 7 + 9 + 10 + 11) / 9.0f);
  EXPECT_EQ(matting::gaussian_blur(p, 4, 3, 0.05f), p);
  const std::vector<float> flat(30, 0.4f);
  for (const float sigma : {0.1f, 1.0f, 7.5f})
    for (const float v : matting::gaussian_blur(flat, 6, 5, sigma)) EXPECT_NEAR(v, 0.4f, 1e-6f);
  // Sigma 0.1: three taps, the outer ones exp(-50) of the centre.
  const std::vector<float> spike{0, 0, 1, 0, 0};
  const auto b = matting::gaussian_blur(spike, 5, 1, 0.1f);
  EXPECT_NEAR(b[2], 1.0f, 1e-6f);
  EXPECT_GT(b[1], 0.0f);
  EXPECT_EQ(b[0], 0.0f);
  // A zero guide: the box mean of the box mean of the input.
  const auto input = random_plane(12, 3);
  const std::vector<float> zero(12, 0.0f);
  const auto twice = matting::box_mean(matting::box_mean(input, 4, 3, 1), 4, 3, 1);
  const auto g = matting::guided_filter_gray(zero, input, 4, 3, 1, 0.01f);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(g[i], twice[i], 1e-6f);
  segment::RgbImage black;
  black.width = 4;
  black.height = 3;
  black.pixels.assign(12, segment::Rgb{0, 0, 0});
  const auto c = matting::guided_filter_color(black, input, 1, 0.0f);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(c[i], twice[i], 1e-6f);
  EXPECT_TRUE(matting::box_mean({}, 0, 5, 2).empty());
  EXPECT_TRUE(matting::gaussian_blur({}, 5, 0, 2.0f).empty());
  EXPECT_TRUE(matting::guided_filter_color(segment::RgbImage{}, {}, 2, 0.1f).empty());
}

}  // namespace matting_filters_test
}  // namespace brevanto

// The adaptive 256-colour palette against OpenCV's k-means (python3-opencv, its own
// process) on ImageMagick's plasma fractal: every pixel mapped to its nearest palette
// entry, the mean squared error of ours against the error of OpenCV's 256 centres found
// by k-means++ seeding and Lloyd passes on the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "algo/quantize/palette.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::quantize {
namespace quantize_opencv_test {

constexpr int kSide = 96;

// The mean squared error (per channel, 0..255 units) of the pixels mapped to their
// nearest centre, printed with four decimals.
constexpr const char* kOpenCv = R"PY(
import sys
import numpy as np
import cv2
px = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 3).astype(np.float32)
cv2.setRNGSeed(199)
criteria = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 30, 0.01)
_, labels, centres = cv2.kmeans(px, 256, None, criteria, 1, cv2.KMEANS_PP_CENTERS)
centres = np.clip(np.rint(centres), 0, 255)
d = ((px[:, None, :] - centres[None, :, :]) ** 2).sum(axis=2).min(axis=1)
print("%.4f" % (d.mean() / 3.0))
)PY";

TEST(QuantizeOpenCv, TheAdaptivePaletteMapsAPlasmaAsCloselyAsOpenCvsKMeans) {
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  if (!testing::python_has("cv2")) BREVANTO_TOOL_MISSING() << "python3-opencv is not installed";
  testing::TempDir dir;
  const std::string raw = (dir.path / "plasma.rgb").string();
  const std::string side = std::to_string(kSide) + "x" + std::to_string(kSide);
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-seed", "7", "-size", side, "plasma:", "-depth", "8", "rgb:" + raw})
                .status,
            0);
  std::vector<std::uint8_t> bytes(std::size_t(kSide) * kSide * 3);
  {
    std::ifstream in(raw, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<float> rgba;
  for (std::size_t i = 0; i < bytes.size(); i += 3)
    rgba.insert(rgba.end(), {bytes[i] / 255.0f, bytes[i + 1] / 255.0f, bytes[i + 2] / 255.0f, 1.0f});
  const auto palette = build_palette(rgba, PaletteKind::Adaptive, 256, ForcedColors::None);
  ASSERT_TRUE(palette.has_value()) << palette.error();
  ASSERT_EQ(palette->size(), 256u);
  double ours = 0.0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    int best = std::numeric_limits<int>::max();
    for (const Rgb8& c : *palette) {
      const int dr = int(bytes[i]) - c[0], dg = int(bytes[i + 1]) - c[1], db = int(bytes[i + 2]) - c[2];
      best = std::min(best, dr * dr + dg * dg + db * db);
    }
    ours += best;
  }
  ours /= static_cast<double>(bytes.size());  // per channel
  const auto run = testing::python_code_oracle(kOpenCv, {raw});
  ASSERT_EQ(run.status, 0) << run.out;
  double theirs = 0.0;
  ASSERT_TRUE(std::istringstream(run.out) >> theirs) << run.out;
  std::printf("256-colour mapping of a %dx%d plasma, mean squared error per channel: ours %.4f, OpenCV k-means %.4f\n",
              kSide, kSide, ours, theirs);
  EXPECT_GT(theirs, 0.0);
  EXPECT_LE(ours, 1.1 * theirs);
}

}  // namespace quantize_opencv_test
}  // namespace brevanto::quantize

// The gamut warning's differences against python3-colormath (its own process): colours of
// the wide-gamut RGB space of 1998 (its ICC name is a format identifier) taken into sRGB, clipped there and brought back, with the CIE76
// difference of the two Lab values (D50, Bradford) computed by colormath from its own
// primaries and transfer curves. The check's table is compared at its nodes, where it holds
// the direct evaluation, and between them, where it interpolates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/gamut/gamut.hpp"

namespace brevanto {
namespace gamut_colormath_test {

// colormath 3.0 calls numpy.asscalar, which numpy 1.23 removed: it is put back as .item().
constexpr const char* kColormath = R"PY(
import sys
import numpy
numpy.asscalar = lambda a: a.item()
from colormath.color_objects import AdobeRGBColor, sRGBColor, LabColor, XYZColor
from colormath.color_conversions import convert_color
from colormath.color_diff import delta_e_cie1976
for line in open(sys.argv[1]):
    r, g, b = (float(v) for v in line.split())
    source = AdobeRGBColor(r, g, b)
    lab = convert_color(source, LabColor, target_illuminant="d50")
    device = convert_color(convert_color(source, XYZColor), sRGBColor)
    clipped = sRGBColor(device.clamped_rgb_r, device.clamped_rgb_g, device.clamped_rgb_b)
    back = convert_color(clipped, LabColor, target_illuminant="d50")
    print("%.6f" % delta_e_cie1976(lab, back))
)PY";

std::vector<double> colormath_differences(const std::vector<std::array<float, 3>>& colours) {
  testing::TempDir dir;
  {
    std::ofstream out(dir.path / "colours");
    for (const auto& c : colours) out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
  }
  const auto run = testing::python_code_oracle(kColormath, {(dir.path / "colours").string()});
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<double> out;
  std::istringstream in(run.out);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

struct Figures {
  double largest = 0, mean = 0;
};

Figures compare(const gamut::GamutCheck& check, const std::vector<std::array<float, 3>>& colours,
                const std::vector<double>& theirs) {
  Figures f;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const double d = std::fabs(static_cast<double>(check.delta_e(colours[i])) - theirs[i]);
    f.largest = std::max(f.largest, d);
    f.mean += d / static_cast<double>(colours.size());
  }
  return f;
}

TEST(GamutColormath, WideGamutRgbIntoSrgbDiffersAsColormathComputes) {
  if (!testing::python_has("colormath")) BREVANTO_TOOL_MISSING() << "python3-colormath is not installed";
  const auto check = gamut::GamutCheck::create(builtin::profile(builtin::Builtin::AdobeRgbCompat),
                                               builtin::profile(builtin::Builtin::Srgb), 4.0f);
  ASSERT_TRUE(check.has_value());
  ASSERT_TRUE(check->table.has_value());
  ASSERT_EQ(check->table->grid, (std::vector<std::size_t>{33, 33, 33}));
  // Every fourth node of the table in each direction, then colours between the nodes.
  std::vector<std::array<float, 3>> nodes, between;
  for (int r = 0; r <= 32; r += 4)
    for (int g = 0; g <= 32; g += 4)
      for (int b = 0; b <= 32; b += 4) nodes.push_back({r / 32.0f, g / 32.0f, b / 32.0f});
  std::mt19937 rng(199);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 500; ++i) between.push_back({unit(rng), unit(rng), unit(rng)});
  const std::vector<double> at_nodes = colormath_differences(nodes), at_between = colormath_differences(between);
  ASSERT_EQ(at_nodes.size(), nodes.size());
  ASSERT_EQ(at_between.size(), between.size());
  // The colours the warning would flag: the saturated greens and cyans beyond sRGB.
  const double green = at_nodes[(0 * 9 + 8) * 9 + 0];
  EXPECT_GT(green, 40.0);
  const Figures n = compare(*check, nodes, at_nodes), m = compare(*check, between, at_between);
  std::printf("gamut difference against colormath: nodes largest %.4f mean %.4f; between largest %.4f mean %.4f\n",
              n.largest, n.mean, m.largest, m.mean);
  // At the nodes only the profiles' fixed-point encoding stands between the two (about
  // 0.02); between them the table's interpolation across the clipping edge adds up to about
  // one unit where the difference bends.
  EXPECT_LE(n.largest, 0.05);
  EXPECT_LE(n.mean, 0.01);
  EXPECT_LE(m.largest, 1.0);
  EXPECT_LE(m.mean, 0.1);
  // Where the two disagree on the warning at its threshold of 4, the difference sits at it.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if ((check->delta_e(nodes[i]) > 4.0f) != (at_nodes[i] > 4.0)) EXPECT_NEAR(at_nodes[i], 4.0, 0.5) << i;
}

}  // namespace gamut_colormath_test
}  // namespace brevanto

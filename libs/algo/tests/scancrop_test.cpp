// The scanned-photo finder: a scan drawn by ImageMagick (three photos turned 10, -4 and 0
// degrees on white) gives three rectangles in row order with their angles and sizes; a
// blank scan, a tiny image and specks give none; a photo turned 80 degrees reads as -10
// with its sides swapped; the hull and the morphology on small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "algo/scancrop/scancrop.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::scancrop_test {
namespace {

constexpr const char* kConvert = "/usr/bin/convert";

// The RGBA floats of an image ImageMagick draws from `args` (its size given by w × h).
std::vector<float> drawn(const std::vector<std::string>& args, std::size_t w, std::size_t h) {
  testing::TempDir dir;
  const auto raw = dir.path / "scan.rgb";
  std::vector<std::string> argv{kConvert};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-depth", "8", "rgb:" + raw.string()});
  const auto run = testing::run_tool(argv);
  EXPECT_EQ(run.status, 0) << run.out;
  std::ifstream f(raw, std::ios::binary);
  std::vector<unsigned char> bytes(w * h * 3);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(f);
  std::vector<float> px(w * h * 4, 1.0f);
  for (std::size_t i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = bytes[i * 3 + c] / 255.0f;
  return px;
}

std::vector<std::string> photo(const char* size, const char* fill, const char* angle, const char* at) {
  return {"(", "-size", size, fill, "-background", "white", "-rotate", angle, ")", "-geometry", at, "-composite"};
}

TEST(ScanCrop, ThreeTurnedPhotosComeBackInRowOrder) {
  if (!std::filesystem::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  std::vector<std::string> args{"-size", "800x640", "xc:white"};
  for (const auto& p : {photo("240x160", "gradient:#c02020-#2040a0", "10", "+50+50"),
                        photo("200x150", "gradient:#208040-#604020", "-4", "+460+70"),
                        photo("260x170", "gradient:#805020-#2080c0", "0", "+100+380")})
    args.insert(args.end(), p.begin(), p.end());
  const auto px = drawn(args, 800, 640);
  const auto found = scancrop::find_photos(800, 640, px);
  ASSERT_EQ(found.size(), 3u);
  struct Want {
    double angle, w, h;
  };
  const Want want[] = {{10, 240, 160}, {-4, 200, 150}, {0, 260, 170}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(found[i].angle, want[i].angle, 0.5) << i;
    EXPECT_NEAR(found[i].width, want[i].w, 2.0) << i;
    EXPECT_NEAR(found[i].height, want[i].h, 2.0) << i;
  }
  // The first two share the top row, left to right; the third is below.
  EXPECT_LT(found[0].cx, found[1].cx);
  EXPECT_GT(found[2].cy, found[1].cy);
  EXPECT_NEAR(found[2].cx, 100 + 130, 2.0);
  EXPECT_NEAR(found[2].cy, 380 + 85, 2.0);
}

// The same scan drawn at several resolutions, so the finder's cells are 1, 2 and 3 pixels:
// the upright photo comes back at its drawn size and place (its edges fall on cell
// boundaries at every scale, where taking a whole cell off each side would make it 2 cells
// short), the turned ones within 2 px.
TEST(ScanCrop, SizesHoldAtEveryCellSize) {
  if (!std::filesystem::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  for (const int k : {1, 2, 3}) {
    const auto px_ = [k](int v) { return std::to_string(v * k); };
    const auto at = [&](int x, int y) { return "+" + px_(x) + "+" + px_(y); };
    const auto size = [&](int w, int h) { return px_(w) + "x" + px_(h); };
    std::vector<std::string> args{"-size", size(800, 640), "xc:white"};
    for (const auto& p : {photo(size(240, 160).c_str(), "gradient:#c02020-#2040a0", "10", at(50, 50).c_str()),
                          photo(size(200, 150).c_str(), "gradient:#208040-#604020", "-4", at(460, 70).c_str()),
                          photo(size(260, 170).c_str(), "gradient:#805020-#2080c0", "0", at(100, 380).c_str())})
      args.insert(args.end(), p.begin(), p.end());
    const std::size_t w = 800 * std::size_t(k), h = 640 * std::size_t(k);
    const auto found = scancrop::find_photos(w, h, drawn(args, w, h));
    ASSERT_EQ(found.size(), 3u) << k;
    const double want[3][3] = {{10, 240, 160}, {-4, 200, 150}, {0, 260, 170}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(found[i].angle, want[i][0], 0.5) << k << " " << i;
      EXPECT_NEAR(found[i].width, want[i][1] * k, 2.0) << k << " " << i;
      EXPECT_NEAR(found[i].height, want[i][2] * k, 2.0) << k << " " << i;
    }
    EXPECT_EQ(found[2].angle, 0.0) << k;
    EXPECT_NEAR(found[2].width, 260.0 * k, 0.25) << k;
    EXPECT_NEAR(found[2].height, 170.0 * k, 0.25) << k;
    EXPECT_NEAR(found[2].cx, (100 + 130) * k, 0.25) << k;
    EXPECT_NEAR(found[2].cy, (380 + 85) * k, 0.25) << k;
  }
}

TEST(ScanCrop, EightyDegreesReadsAsMinusTenWithTheSidesSwapped) {
  if (!std::filesystem::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  std::vector<std::string> args{"-size", "600x600", "xc:white"};
  const auto p = photo("240x160", "gradient:#c02020-#2040a0", "80", "+150+150");
  args.insert(args.end(), p.begin(), p.end());
  const auto found = scancrop::find_photos(600, 600, drawn(args, 600, 600));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].angle, -10, 0.5);
  EXPECT_NEAR(found[0].width, 160, 2.0);
  EXPECT_NEAR(found[0].height, 240, 2.0);
}

TEST(ScanCrop, BlankTinyAndSpeckledScansFindNothing) {
  std::vector<float> white(400 * 300 * 4, 1.0f);
  EXPECT_TRUE(scancrop::find_photos(400, 300, white).empty());
  EXPECT_TRUE(scancrop::find_photos(7, 100, std::vector<float>(7 * 100 * 4, 0.0f)).empty());
  // Dark specks of one or two pixels (cells, at this size) and a blot of under 1 %.
  std::vector<float> specks = white;
  const auto dot = [&](std::size_t x, std::size_t y) {
    for (int c = 0; c < 3; ++c) specks[(y * 400 + x) * 4 + c] = 0.0f;
  };
  for (std::size_t k = 0; k < 40; ++k) dot(20 + k * 9, 30 + (k * 37) % 240), dot(21 + k * 9, 30 + (k * 37) % 240);
  for (std::size_t y = 200; y < 230; ++y)
    for (std::size_t x = 300; x < 335; ++x) dot(x, y);  // 1050 cells of 120000: under 1 %
  EXPECT_TRUE(scancrop::find_photos(400, 300, specks).empty());
}

TEST(ScanCrop, HullAndMorphology) {
  const auto hull = scancrop::convex_hull({{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}, {0, 0}});
  EXPECT_EQ(hull, (std::vector<std::pair<double, double>>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  EXPECT_EQ(scancrop::convex_hull({{1, 1}, {0, 0}, {1, 1}}), (std::vector<std::pair<double, double>>{{0, 0}, {1, 1}}));
  // A 5 × 3 grid with one set cell in the middle.
  std::vector<std::uint8_t> one(15, 0);
  one[7] = 1;
  const auto grown = scancrop::morph(one, 5, 3, 1, true);
  EXPECT_EQ(grown, (std::vector<std::uint8_t>{0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0}));
  // Erosion counts cells outside the grid as unset: a full grid keeps only its inner cells.
  const auto eroded = scancrop::morph(std::vector<std::uint8_t>(15, 1), 5, 3, 1, false);
  EXPECT_EQ(eroded, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace brevanto::scancrop_test

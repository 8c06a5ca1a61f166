// Outside programs reading PSD files with adjustment layers and layer styles written here:
// ImageMagick takes the merged image, Krita renders the layer styles itself. Each test is
// skipped when its program is not installed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"

namespace brevanto::psd_style_oracles_test {
namespace {

namespace fs = std::filesystem;

constexpr int W = 48, H = 40;
const PixelFormat kRgba{ColorMode::Rgb, SampleType::U8, true};

// A white background and a grey square with a hard drop shadow, a colour overlay and a
// 3 px outside stroke; `adjusted` adds Levels, Curves and a Gradient Map above it.
Document styled(bool adjusted) {
  Document doc = Document::with_background("d", W, H, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer square = Layer::raster("Square", kRgba);
  std::vector<float> opaque(16 * 16 * 4, 0.5f);
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 1.0f;
  square.content.get<LayerContent::Raster>().write_region(Rect{14, 10, 30, 26}, opaque);
  effects::Shadow shadow;
  shadow.common = {true, BlendMode::Normal, 1.0f};
  shadow.color = Color{ColorMode::Rgb, {0, 0, 0.5f, 0}, 1};
  shadow.angle = 135, shadow.distance = 6, shadow.size = 0, shadow.spread = 0, shadow.use_global_light = false;
  shadow.knocks_out = true;
  effects::StrokeFx stroke{{true, BlendMode::Normal, 1.0f}, 3, effects::StrokePosition::Outside, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}};
  square.effects->items = {effects::DropShadow(shadow),
                           effects::ColorOverlay{{true, BlendMode::Normal, 1.0f}, Color{ColorMode::Rgb, {0, 0.8f, 0.2f, 0}, 1}},
                           effects::Stroke(stroke)};
  doc.layers.push_back(std::move(square));
  if (adjusted) {
    adjust::Levels levels;
    levels.master = {0.05f, 0.9f, 1.2f, 0.0f, 1.0f};
    adjust::Curves curves;
    curves.master = {{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 1.0f}};
    for (auto& c : curves.per_channel) c = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    Layer map = Layer::create("Map", LayerContent(Adjustment(adjust::GradientMap{{{0.0f, {0.1f, 0.0f, 0.3f}}, {1.0f, {1.0f, 0.9f, 0.6f}}}, false, false})));
    map.opacity = 0.5f;
    doc.layers.push_back(Layer::create("Levels", LayerContent(Adjustment(levels))));
    doc.layers.push_back(Layer::create("Curves", LayerContent(Adjustment(curves))));
    doc.layers.push_back(std::move(map));
  }
  return doc;
}

fs::path write(const Document& doc, const fs::path& dir) {
  auto r = io::export_(doc, "styled.psd", {});
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(r->warnings, std::vector<std::string>{});
  const fs::path path = dir / "styled.psd";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(r->bytes.data()), static_cast<std::streamsize>(r->bytes.size()));
  return path;
}

// The RGB samples of a W x H picture file in PPM form; empty (and a failure) otherwise.
std::vector<std::uint8_t> picture(const fs::path& ppm) {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  EXPECT_TRUE(testing::read_ppm(ppm, w, h, rgb));
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  return w == W && h == H ? rgb : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ours(const Document& doc) {
  auto flat = flatten_to_surface(std::make_shared<const Document>(doc), PixelFormat{ColorMode::Rgb, SampleType::U8, false}, std::nullopt);
  EXPECT_TRUE(flat.has_value());
  return flat ? flat->to_interleaved(Rect{0, 0, W, H}) : std::vector<std::uint8_t>{};
}

TEST(PsdStyleOracles, ImageMagickReadsTheMergedImageOfAdjustmentsAndStyles) {
  const fs::path convert = "/usr/bin/convert";
  if (!fs::exists(convert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed";
  testing::TempDir dir;
  const Document doc = styled(true);
  const fs::path psd = write(doc, dir.path);
  const fs::path ppm = dir.path / "merged.ppm";
  const auto run = testing::run_tool({convert.string(), psd.string() + "[0]", ppm.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto rgb = picture(ppm);
  const auto want = ours(doc);
  ASSERT_EQ(rgb.size(), want.size());
  int worst = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(int(rgb[i]) - int(want[i])));
  EXPECT_LE(worst, 1);
}

// Krita reads the layer style from our "lfx2" and draws it itself: its render of the hard
// shadow and the overlay matches ours within a mean of 2/255 over the layer's bounds and
// the shadow's reach, and it draws the outside stroke.
TEST(PsdStyleOracles, KritaRendersTheStyleAsWeDo) {
  const fs::path krita = "/usr/bin/krita", xvfb = "/usr/bin/xvfb-run", convert = "/usr/bin/convert";
  if (!fs::exists(krita) || !fs::exists(xvfb) || !fs::exists(convert)) BREVANTO_TOOL_MISSING() << "Krita, xvfb-run or convert is not installed";
  testing::TempDir dir;
  const Document doc = styled(false);
  const fs::path psd = write(doc, dir.path);
  const fs::path png = dir.path / "krita.png", ppm = dir.path / "krita.ppm";
  testing::ToolSetup setup;
  setup.errors = testing::ToolErrors::Discarded;
  setup.env = std::vector<std::string>{"HOME=" + dir.path.string(), "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + dir.path.string()};
  const auto run = testing::run_tool({xvfb.string(), "-a", krita.string(), "--export", "--export-filename", png.string(), psd.string()}, setup);
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(testing::run_tool({convert.string(), png.string(), "-background", "white", "-flatten", ppm.string()}).status, 0);
  const auto rgb = picture(ppm);
  const auto want = ours(doc);
  ASSERT_EQ(rgb.size(), want.size());
  // Judged: the square (14..30, 10..26) and its shadow 6 px down and to the right, less
  // the ring of the 3 px outside stroke, which Krita draws 2 px wide; the stroke's inner
  // pixels must be red in both.
  const Rect square{14, 10, 30, 26}, ring{11, 7, 33, 29}, shadow_reach{14, 10, 30 + 5, 26 + 5};
  double sum = 0;
  std::size_t n = 0;
  for (int y = shadow_reach.y0; y < shadow_reach.y1; ++y)
    for (int x = shadow_reach.x0; x < shadow_reach.x1; ++x) {
      const bool in_ring = ring.contains(x, y) && !square.contains(x, y);
      if (in_ring) continue;
      for (int c = 0; c < 3; ++c, ++n) {
        const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c);
        sum += std::abs(int(rgb[i]) - int(want[i]));
      }
    }
  for (const auto& [x, y] : {std::pair{13, 18}, std::pair{20, 9}, std::pair{30, 18}, std::pair{20, 26}}) {
    const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 3;
    EXPECT_EQ((std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]}), (std::array<int, 3>{255, 0, 0})) << x << "," << y;
    EXPECT_EQ((std::array<int, 3>{want[i], want[i + 1], want[i + 2]}), (std::array<int, 3>{255, 0, 0})) << x << "," << y;
  }
  EXPECT_LE(sum / double(n), 2.0);
}

}  // namespace
}  // namespace brevanto::psd_style_oracles_test

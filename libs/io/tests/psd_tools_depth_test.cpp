// 16-bit and CMYK PSD files we save read back in psd-tools (an independent reader of the
// format) with the samples of the document's layers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace psd_tools_depth_test {

// Builds a one-layer document from a known sample pattern, exports it to PSD, and compares what an
// outside Python script decodes with that same pattern. Each parameter set gives the colour mode
// and sample type to build with, and the mode name expected back. The float buffer filled at the
// start serves twice, as the layer's pixels and later as the expected values. Header fields are
// read from the script's output first, then the samples in buffer order.
struct Case {
  const char* what;
  ColorMode mode;
  SampleType sample;
  const char* psd_tools_mode;
};

// A distinct sample for every channel and pixel, as a fraction of full scale.
float sample_of(std::size_t c, std::int32_t x, std::int32_t y, bool alpha) {
  // Alpha stays between 0.5 and 1, so no pixel is fully transparent: x=1, y=0 gives 0.5 + 0.125 *
  // 3 = 0.875.
  if (alpha) return (x + y) % 3 == 0 ? 1.0f : 0.5f + 0.125f * static_cast<float>((x * 7 + y) % 4);
  // The result is a whole number of 65535ths, so 16-bit storage can hold it exactly: c=1, x=2, y=1
  // gives 25354 / 65535.
  return static_cast<float>((c * 9973 + static_cast<std::size_t>(x) * 6151 + static_cast<std::size_t>(y) * 3079) % 65536) /
         65535.0f;
}

class PsdToolsDepth : public ::testing::TestWithParam<Case> {};

TEST_P(PsdToolsDepth, LayersReadBackWithTheirSamples) {
  const Case& c = GetParam();
  if (!testing::python_has("psd_tools")) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  constexpr std::int32_t kW = 7, kH = 5;
  Document doc = Document::create("depth", kW, kH, c.mode, c.sample);
  const PixelFormat f{c.mode, c.sample, true};
  // Counts alpha too, which is the last channel, at index n - 1.
  const std::size_t n = f.channels();
  std::vector<float> v(static_cast<std::size_t>(kW) * kH * n);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x)
      for (std::size_t ch = 0; ch < n; ++ch)
        v[(static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * n + ch] = sample_of(ch, x, y, ch == n - 1);
  Surface s(f);
  s.write_region(Rect{0, 0, kW, kH}, v);
  doc.layers.push_back(Layer::create("only", LayerContent(std::move(s))));
  const auto saved = io::export_(doc, "depth.psd", io::ExportOptions{});
  ASSERT_TRUE(saved) << saved.error().message();
  testing::TempDir dir("psd-tools-depth");
  const auto path = dir.path / "depth.psd";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  const auto theirs = testing::python_oracle(std::string(BREVANTO_IO_TEST_DATA) + "/psd_tools_layer_samples.py", {path.string()});
  ASSERT_EQ(theirs.status, 0) << theirs.out;
  std::istringstream in(theirs.out);
  std::string mode, name;
  int depth = 0, left = 0, top = 0, right = 0, bottom = 0, channels = 0;
  in >> mode >> depth >> name >> left >> top >> right >> bottom >> channels;
  EXPECT_EQ(mode, c.psd_tools_mode);
  EXPECT_EQ(depth, c.sample == SampleType::U16 ? 16 : 8);
  EXPECT_EQ(name, "only");
  // Fatal on mismatch, because the loop below relies on this size and channel count to pair
  // samples.
  ASSERT_EQ((std::vector<int>{left, top, right, bottom, channels}), (std::vector<int>{0, 0, kW, kH, static_cast<int>(n)}));
  const double scale = c.sample == SampleType::U16 ? 65535.0 : 255.0;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // If the output runs out, this stays -1, which no expected value can equal.
    long got = -1;
    in >> got;
    // psd-tools gives CMYK colour as the file stores it, inverted: full ink is 0.
    const bool inverted = c.mode == ColorMode::Cmyk && i % n != n - 1;
    // An 8-bit ink of 25354 / 65535 is expected as 156, from 0.6131 * 255; alpha is not inverted.
    const long want = std::lround((inverted ? 1.0 - v[i] : v[i]) * scale);
    // Counts each mismatch but prints only the first five.
    if (got != want && bad++ < 5) ADD_FAILURE() << "sample " << i << " (channel " << i % n << "): " << got << " != " << want;
  }
  EXPECT_EQ(bad, 0u);
}

// The first field becomes the test name suffix, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Modes, PsdToolsDepth,
                         ::testing::Values(Case{"Rgb16", ColorMode::Rgb, SampleType::U16, "RGB"},
                                           Case{"Gray16", ColorMode::Grayscale, SampleType::U16, "GRAYSCALE"},
                                           Case{"Cmyk8", ColorMode::Cmyk, SampleType::U8, "CMYK"},
                                           Case{"Cmyk16", ColorMode::Cmyk, SampleType::U16, "CMYK"}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace psd_tools_depth_test
}  // namespace brevanto

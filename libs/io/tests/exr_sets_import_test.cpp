// Single-part OpenEXR files whose channels form several sets ("Background.R", "Group.Overlay
// in group.R", as Krita writes layers; "specular.R"; "depth.Z") open as one layer per colour
// set, named by its prefix; channels in no set are named in a warning.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace exr_sets_import_test {

using Bytes = std::vector<std::uint8_t>;
constexpr int kW = 5, kH = 3;

// A distinct float for every channel and pixel.
float value_of(std::size_t channel, int x, int y) { return 0.125f * static_cast<float>(channel + 1) + 0.01f * x + 0.001f * y; }

// One part holding the named float channels, each filled by value_of with its index.
Bytes exr_with(const std::vector<std::string>& names) {
  testing::TempDir dir;
  const std::string path = (dir.path / "sets.exr").string();
  {
    Imf::Header header(kW, kH);
    for (const std::string& n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
    std::vector<std::vector<float>> planes(names.size(), std::vector<float>(kW * kH));
    Imf::FrameBuffer fb;
    for (std::size_t c = 0; c < names.size(); ++c) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) planes[c][y * kW + x] = value_of(c, x, y);
      fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), sizeof(float), sizeof(float) * kW));
    }
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(fb);
    out.writePixels(kH);
  }
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The RGBA floats of a layer at (x, y).
std::array<float, 4> rgba_at(const Layer& layer, int x, int y) {
  const Surface* s = layer.surface();
  EXPECT_NE(s, nullptr);
  const auto px = s->to_interleaved(Rect{x, y, x + 1, y + 1});
  std::array<float, 4> out{};
  std::memcpy(out.data(), px.data(), 16);
  return out;
}

TEST(ExrChannelSets, EachColourSetIsALayerNamedByItsPrefix) {
  const std::vector<std::string> names = {"Background.A", "Background.B", "Background.G", "Background.R",
                                          "Group.Overlay in group.B", "Group.Overlay in group.G",
                                          "Group.Overlay in group.R", "depth.Z"};
  const auto r = io::import_with_svg_group_depth_and_interrupt("krita.exr", exr_with(names), 100, io::interrupt::never());
  ASSERT_TRUE(r) << r.error().message();
  const Document& d = r->document;
  EXPECT_EQ(d.mode, ColorMode::Rgb);
  EXPECT_EQ(d.depth, SampleType::F32);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_EQ(d.layers[1].name, "Group.Overlay in group");
  EXPECT_EQ(r->warnings, std::vector<std::string>{"OpenEXR channels not opened: depth.Z"});
  // Channel i of `names` wrote value_of(i): R, G, B, A of each layer from its own set; the
  // set without alpha is opaque.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      EXPECT_EQ(rgba_at(d.layers[0], x, y), (std::array<float, 4>{value_of(3, x, y), value_of(2, x, y), value_of(1, x, y), value_of(0, x, y)}));
      EXPECT_EQ(rgba_at(d.layers[1], x, y), (std::array<float, 4>{value_of(6, x, y), value_of(5, x, y), value_of(4, x, y), 1.0f}));
    }
}

TEST(ExrChannelSets, OneSetOpensAsBeforeAndLeftoversAreNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> channels;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"plain RGB", {"B", "G", "R"}, {}},
      {"RGBA and depth", {"A", "B", "G", "R", "depth.Z"}, {"OpenEXR channels not opened: depth.Z"}},
      {"prefixed RGB and a lone channel", {"beauty.B", "beauty.G", "beauty.R", "mask"}, {"OpenEXR channels not opened: mask"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = io::import_with_svg_group_depth_and_interrupt("one.exr", exr_with(c.channels), 100, io::interrupt::never());
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->document.layers.size(), 1u);
    EXPECT_EQ(r->warnings, c.warnings);
  }
}

}  // namespace exr_sets_import_test
}  // namespace brevanto

// OpenEXR files from the format's own sample images open as OpenEXR's RGBA reader reads
// them: premultiplied colour made straight, luminance and chroma rebuilt into RGB, the
// default view of a stereo file shown, and an alpha of 0 everywhere not hiding the colour.
// The files and their sources are listed in data/SOURCES.md.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace exr_real_files_test {

using Bytes = std::vector<std::uint8_t>;

// Appended in place: GCC 12 at -O1 warns falsely of a copy out of bounds when the
// temporary of `std::string(...) + "/" + name` is moved into the result.
std::string data(const char* name) {
  std::string path = BREVANTO_IO_TEST_DATA "/";
  path += name;
  return path;
}

Bytes read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// OpenEXR's RGBA reading of the file (its default view, premultiplied), top row first.
struct Theirs {
  int width = 0, height = 0;
  std::vector<Imf::Rgba> px;
};
Theirs rgba_reader(const std::string& path) {
  Imf::RgbaInputFile f(path.c_str(), 1);
  const Imath::Box2i dw = f.dataWindow();
  Theirs t{dw.max.x - dw.min.x + 1, dw.max.y - dw.min.y + 1, {}};
  t.px.resize(static_cast<std::size_t>(t.width) * t.height);
  f.setFrameBuffer(t.px.data() - dw.min.x - static_cast<std::ptrdiff_t>(dw.min.y) * t.width, 1, static_cast<std::size_t>(t.width));
  f.readPixels(dw.min.y, dw.max.y);
  return t;
}

std::vector<float> layer_rgba(const Layer& layer, int w, int h) {
  const Surface* s = layer.surface();
  EXPECT_NE(s, nullptr);
  if (s == nullptr) return {};
  const auto bytes = s->to_interleaved(Rect{0, 0, w, h});
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

bool has_warning(const io::ImportResult& r, std::string_view text) {
  return std::ranges::any_of(r.warnings, [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

io::ImportResult open(const char* name) {
  auto r = io::import(name, read(data(name)), io::ImportOptions{100, io::interrupt::never()});
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? std::move(*r) : io::ImportResult{};
}

// The colour of every pixel equals the reader's (straight: divided by its alpha where that
// is above 0), and the alpha equals the reader's when `alpha` is set, else it is opaque.
void expect_colours(const Layer& layer, const Theirs& t, bool alpha, bool straight) {
  const std::vector<float> mine = layer_rgba(layer, t.width, t.height);
  ASSERT_EQ(mine.size(), t.px.size() * 4);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < t.px.size(); ++i) {
    const float a = t.px[i].a;
    const float div = straight && a > 0.0f ? a : 1.0f;
    const float want[4] = {t.px[i].r / div, t.px[i].g / div, t.px[i].b / div, alpha ? a : 1.0f};
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(mine[i * 4 + c] - want[c]) <= 1e-6f * std::max(1.0f, std::fabs(want[c]))) && bad++ < 5)
        ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << mine[i * 4 + c] << " != " << want[c];
  }
  EXPECT_EQ(bad, 0u);
}

// Alpha 0 everywhere over real colour: the colour opens opaque, with a warning.
TEST(ExrRealFiles, AlphaZeroEverywhereDoesNotHideTheColour) {
  const io::ImportResult r = open("ScanLines_Carrots.exr");
  ASSERT_EQ(r.document.layers.size(), 1u);
  EXPECT_TRUE(has_warning(r, "alpha channel is 0 everywhere; it is ignored so that the colour shows"));
  const Theirs t = rgba_reader(data("ScanLines_Carrots.exr"));
  expect_colours(r.document.layers[0], t, false, false);
}

// Y, RY and BY open in colour, rebuilt as OpenEXR's RGBA reader rebuilds them, and no
// channel is said to be left out.
TEST(ExrRealFiles, LuminanceChromaOpensInColour) {
  const io::ImportResult r = open("Chromaticities_Rec709_YC.exr");
  EXPECT_EQ(r.document.mode, ColorMode::Rgb);
  ASSERT_EQ(r.document.layers.size(), 1u);
  EXPECT_FALSE(has_warning(r, "channels not opened")) << ::testing::PrintToString(r.warnings);
  const Theirs t = rgba_reader(data("Chromaticities_Rec709_YC.exr"));
  expect_colours(r.document.layers[0], t, false, false);
}

// The stereo file's default view is the image shown, the other eye a hidden layer, and
// partly transparent pixels keep their colour: at (444, 19) colour 0.25 over alpha 0.5 is
// 0.5 straight.
TEST(ExrRealFiles, StereoFileShowsItsDefaultViewInStraightColour) {
  const io::ImportResult r = open("Beachball_singlepart.0001.exr");
  const Layer* shown = nullptr;
  for (const Layer& l : r.document.layers) {
    if (l.visible) {
      EXPECT_EQ(shown, nullptr) << "a second visible layer: " << l.name;
      shown = &l;
    } else {
      EXPECT_EQ(l.name, "left");
    }
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(r.document.layers.size(), 2u);
  EXPECT_TRUE(has_warning(r, "the file's left view opens as hidden layers; the image shown is its default view, right"));
  const Theirs t = rgba_reader(data("Beachball_singlepart.0001.exr"));
  ASSERT_EQ(t.px[19 * t.width + 444].a, 0.5f);
  ASSERT_EQ(t.px[19 * t.width + 444].r, 0.25f);
  const std::vector<float> mine = layer_rgba(*shown, t.width, t.height);
  EXPECT_EQ(mine[(19 * t.width + 444) * 4], 0.5f);
  expect_colours(*shown, t, true, true);
}

// Saved again as OpenEXR, the straight colour is written premultiplied (the reader's
// values come back within half rounding) and the file reopens as it opened.
TEST(ExrRealFiles, SavedColourIsPremultipliedAgain) {
  io::ImportResult stereo = open("Beachball_singlepart.0001.exr");
  erase_if(stereo.document.layers, [](const Layer& l) { return !l.visible; });
  const auto saved = io::export_(stereo.document, "again.exr", io::ExportOptions{});
  ASSERT_TRUE(saved) << saved.error().message();
  // In a folder of this run's own: the test runs in several test processes at once.
  const testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = (dir.path / "again.exr").string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  const Theirs original = rgba_reader(data("Beachball_singlepart.0001.exr"));
  const Theirs again = rgba_reader(path);
  ASSERT_EQ(again.px.size(), original.px.size());
  const std::size_t at = 19 * original.width + 444;
  EXPECT_EQ(again.px[at].r, 0.25f);
  EXPECT_EQ(again.px[at].a, 0.5f);
  std::size_t bad = 0;
  for (std::size_t i = 0; i < original.px.size(); ++i)
    for (const auto& [mine, theirs] : {std::pair{again.px[i].r, original.px[i].r}, std::pair{again.px[i].a, original.px[i].a}})
      if (!(std::fabs(float(mine) - float(theirs)) <= 1e-3f * std::max(1.0f, std::fabs(float(theirs)))) && bad++ < 5)
        ADD_FAILURE() << "pixel " << i << ": " << float(mine) << " != " << float(theirs);
  EXPECT_EQ(bad, 0u);
}

// A deep file's samples are composited into straight colour by the deep decoder: the
// document takes that colour as it is, not divided by the alpha a second time.
TEST(ExrRealFiles, DeepFileColourIsNotDividedTwice) {
  testing::TempDir dir;
  const std::string path = (dir.path / "deep.exr").string();
  {
    Imf::Header header(1, 1);
    header.setType(Imf::DEEPSCANLINE);
    header.compression() = Imf::ZIPS_COMPRESSION;
    const char* names[] = {"A", "B", "G", "R"};
    for (const char* n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
    unsigned count = 1;
    float samples[4] = {0.5f, 0.25f, 0.25f, 0.25f};  // premultiplied 0.5 grey at alpha 0.5
    char* at[4] = {reinterpret_cast<char*>(&samples[0]), reinterpret_cast<char*>(&samples[1]),
                   reinterpret_cast<char*>(&samples[2]), reinterpret_cast<char*>(&samples[3])};
    Imf::DeepFrameBuffer fb;
    fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(&count), 4, 4));
    for (int c = 0; c < 4; ++c)
      fb.insert(names[c], Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(&at[c]), sizeof(char*), sizeof(char*), sizeof(float)));
    Imf::DeepScanLineOutputFile out(path.c_str(), header);
    out.setFrameBuffer(fb);
    out.writePixels(1);
  }
  const auto r = io::import("deep.exr", read(path), io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.layers.size(), 1u);
  const std::vector<float> px = layer_rgba(r->document.layers[0], 1, 1);
  EXPECT_EQ(px, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

}  // namespace exr_real_files_test
}  // namespace brevanto

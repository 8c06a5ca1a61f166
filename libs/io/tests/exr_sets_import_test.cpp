// Single-part OpenEXR files whose channels form several sets ("Background.R", "Group.Overlay
// in group.R", as Krita writes layers; "specular.R"; "depth.Z") open as one layer per colour
// set, named by its prefix; channels in no set are named in a warning.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "codecs/tests/byte_mutator.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/layer.hpp"
#include "io/exr/exr_parts.hpp"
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

const std::string kNoStackWarning =
    "the file does not say how its layers blend or stack; they are opened as Normal at 100 % opacity in name order";

TEST(ExrChannelSets, EachColourSetIsALayerNamedByItsPrefix) {
  const std::vector<std::string> names = {"Background.A", "Background.B", "Background.G", "Background.R",
                                          "Group.Overlay in group.B", "Group.Overlay in group.G",
                                          "Group.Overlay in group.R", "depth.Z"};
  const auto r = io::import("krita.exr", exr_with(names), io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r) << r.error().message();
  const Document& d = r->document;
  EXPECT_EQ(d.mode, ColorMode::Rgb);
  EXPECT_EQ(d.depth, SampleType::F32);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_EQ(d.layers[1].name, "Group.Overlay in group");
  EXPECT_EQ(r->warnings, (std::vector<std::string>{kNoStackWarning, "OpenEXR channels not opened: depth.Z"}));
  // Channel i of `names` wrote value_of(i): R, G, B, A of each layer from its own set (the
  // colour premultiplied, as OpenEXR stores it, so opened divided by the alpha); the set
  // without alpha is opaque.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float a = value_of(0, x, y);
      EXPECT_EQ(rgba_at(d.layers[0], x, y), (std::array<float, 4>{value_of(3, x, y) / a, value_of(2, x, y) / a, value_of(1, x, y) / a, a}));
      EXPECT_EQ(rgba_at(d.layers[1], x, y), (std::array<float, 4>{value_of(6, x, y), value_of(5, x, y), value_of(4, x, y), 1.0f}));
    }
}

// Krita's layered file (made by Krita from an OpenRaster stack of "mm top" Screen at 50 %,
// "aa mid" Multiply at 75 % and "zz bottom" Normal at 100 %, 8 x 6, flat colours) opens
// with that stack, blending and opacity, not in name order, each layer with the alpha drawn.
TEST(ExrChannelSets, LayerDescriptionOrdersAndBlends) {
  std::ifstream in(std::string(BREVANTO_IO_TEST_DATA) + "/krita_layers.exr", std::ios::binary);
  const Bytes file(std::istreambuf_iterator<char>(in), {});
  const auto r = io::import("krita_layers.exr", file, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r) << r.error().message();
  const Document& d = r->document;
  ASSERT_EQ(d.layers.size(), 3u);
  struct Want { const char* name; BlendMode blend; float opacity; std::array<float, 4> srgb8; };
  const Want want[] = {{"zz bottom", BlendMode::Normal, 1.0f, {200, 40, 30, 255}},
                       {"aa mid", BlendMode::Multiply, 191 / 255.0f, {20, 90, 220, 255}},
                       {"mm top", BlendMode::Screen, 127 / 255.0f, {250, 250, 10, 128}}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(d.layers[i].name, want[i].name);
    EXPECT_EQ(d.layers[i].blend, want[i].blend);
    EXPECT_FLOAT_EQ(d.layers[i].opacity, want[i].opacity);
    EXPECT_TRUE(d.layers[i].visible);
    // Linear light in the file: the alpha as drawn, the colour one of the drawn ones.
    EXPECT_NEAR(rgba_at(d.layers[i], 3, 2)[3], want[i].srgb8[3] / 255.0f, 0.002f);
  }
  for (const std::string& w : r->warnings) EXPECT_EQ(w.find("blend or stack"), std::string::npos) << w;
  // A description that cannot be read leaves name order, with a warning saying so.
  std::string text(file.begin(), file.end());
  const std::size_t at = text.find("<root>");
  ASSERT_NE(at, std::string::npos);
  Bytes broken = file;
  broken[at + 1] = '!';
  const auto b = io::import("k.exr", broken, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(b) << b.error().message();
  ASSERT_EQ(b->document.layers.size(), 3u);
  EXPECT_EQ(b->document.layers[0].name, "aa mid");
  EXPECT_EQ(b->document.layers[0].blend, BlendMode::Normal);
  EXPECT_NE(std::ranges::find(b->warnings, "the file's layer description (krita_layers_info) could not be read; its layers are opened "
                                           "as Normal at 100 % opacity in name order"),
            b->warnings.end());
  // Damaged descriptions (bytes overwritten inside the attribute, its length kept): the
  // three layers always open, blended as far as the description can still be read.
  const std::size_t end = text.find("</root>");
  ASSERT_NE(end, std::string::npos);
  std::uint32_t seed = 20261228;
  for (int run = 0; run < 200; ++run) {
    Bytes damaged = file;
    for (int k = 0; k < 1 + run % 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const std::size_t pos = at + seed % (end + 7 - at);
      damaged[pos] = static_cast<std::uint8_t>("<>\"'=&/ a0\x80\xff"[(seed >> 16) % 13]);
    }
    const auto d2 = io::import("k.exr", damaged, io::ImportOptions{100, io::interrupt::never()});
    ASSERT_TRUE(d2) << d2.error().message();
    EXPECT_EQ(d2->document.layers.size(), 3u);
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
    const auto r = io::import("one.exr", exr_with(c.channels), io::ImportOptions{100, io::interrupt::never()});
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->document.layers.size(), 1u);
    EXPECT_EQ(r->warnings, c.warnings);
  }
}

// ---- The parts import ------------------------------------------------------------------

// One part of a file the tests write: its name and view (none: no attribute), string
// attributes, and float channels, channel i of `channels` holding value_of(i, x, y).
struct PartSpec {
  std::optional<std::string> name, view;
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::string> channels;
  int w = kW, h = kH;
};

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The parts as one file: a single-part file for one part, a multi-part file otherwise.
void write_parts(const std::string& path, const std::vector<PartSpec>& parts) {
  std::vector<Imf::Header> headers;
  std::vector<std::vector<std::vector<float>>> planes(parts.size());
  std::vector<Imf::FrameBuffer> buffers(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const PartSpec& spec = parts[p];
    Imf::Header header(spec.w, spec.h);
    if (spec.name) header.setName(*spec.name);
    if (spec.view) header.setView(*spec.view);
    for (const auto& [k, v] : spec.strings) header.insert(k, Imf::StringAttribute(v));
    if (parts.size() > 1) header.setType(Imf::SCANLINEIMAGE);
    for (std::size_t c = 0; c < spec.channels.size(); ++c) {
      header.channels().insert(spec.channels[c], Imf::Channel(Imf::FLOAT));
      planes[p].emplace_back(std::size_t(spec.w) * spec.h);
      for (int y = 0; y < spec.h; ++y)
        for (int x = 0; x < spec.w; ++x) planes[p][c][std::size_t(y) * spec.w + x] = value_of(c, x, y);
      buffers[p].insert(spec.channels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[p][c].data()),
                                                     sizeof(float), sizeof(float) * spec.w));
    }
    headers.push_back(header);
  }
  if (parts.size() == 1) {
    Imf::OutputFile out(path.c_str(), headers[0]);
    out.setFrameBuffer(buffers[0]);
    out.writePixels(parts[0].h);
    return;
  }
  Imf::MultiPartOutputFile out(path.c_str(), headers.data(), static_cast<int>(headers.size()));
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Imf::OutputPart part(out, static_cast<int>(p));
    part.setFrameBuffer(buffers[p]);
    part.writePixels(parts[p].h);
  }
}

Bytes parts_file(const std::vector<PartSpec>& parts) {
  testing::TempDir dir;
  const std::string path = (dir.path / "parts.exr").string();
  write_parts(path, parts);
  return read_bytes(path);
}

// A render's part: beauty RGBA, two passes (diffuse without alpha, specular with), a depth
// and a Cryptomatte layer of two ranks (lower-case channel suffixes, as Cryptomatte
// writers name them) with a manifest of three objects.
PartSpec render_part(std::optional<std::string> name) {
  return PartSpec{std::move(name),
                  std::nullopt,
                  {{"cryptomatte/0a1b2c3/name", "CryptoObject"},
                   {"cryptomatte/0a1b2c3/hash", "MurmurHash3_32"},
                   {"cryptomatte/0a1b2c3/manifest", R"({"bunny":"13851a76","floor":"9a4c3f2e","sky":"0c3b7d11"})"}},
                  {"R", "G", "B", "A", "diffuse.R", "diffuse.G", "diffuse.B", "specular.R", "specular.G",
                   "specular.B", "specular.A", "depth.Z", "CryptoObject00.r", "CryptoObject00.g",
                   "CryptoObject00.b", "CryptoObject00.a", "CryptoObject01.r", "CryptoObject01.g",
                   "CryptoObject01.b", "CryptoObject01.a"}};
}

namespace exr_parts = io::exr_parts;
using exr_parts::Entry;
using exr_parts::EntryKind;

TEST(ExrParts, EntriesListPartsThenGroupsThenCryptomatteLayers) {
  // An unnamed single part of R, G, B and A.
  auto plain = exr_parts::entries(parts_file({PartSpec{std::nullopt, std::nullopt, {}, {"R", "G", "B", "A"}}}));
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, (std::vector<Entry>{{EntryKind::Part, "part 0", std::nullopt, kW, kH, 4, std::nullopt}}));

  // The render's part: its colour and alpha channels counted (11 of 20: not depth.Z nor the
  // lower-case Cryptomatte channels); the Cryptomatte layer with its two rank streams.
  auto render = exr_parts::entries(parts_file({render_part("render")}));
  ASSERT_TRUE(render) << render.error().message();
  EXPECT_EQ(*render, (std::vector<Entry>{{EntryKind::Part, "render", std::nullopt, kW, kH, 11, std::nullopt},
                                         {EntryKind::Group, "diffuse", std::nullopt, 0, 0, 3, std::nullopt},
                                         {EntryKind::Group, "specular", std::nullopt, 0, 0, 4, std::nullopt},
                                         {EntryKind::Cryptomatte, "CryptoObject", std::nullopt, 0, 0, 2, 3}}));

  // Two stereo parts of another size.
  PartSpec left{"eye.left", "left", {}, {"R", "G", "B"}, 3, 2}, right{"eye.right", "right", {}, {"Y"}, 3, 2};
  auto stereo = exr_parts::entries(parts_file({left, right}));
  ASSERT_TRUE(stereo) << stereo.error().message();
  EXPECT_EQ(*stereo, (std::vector<Entry>{{EntryKind::Part, "eye.left", "left", 3, 2, 3, std::nullopt},
                                         {EntryKind::Part, "eye.right", "right", 3, 2, 1, std::nullopt}}));

  // A file of deep parts only: one pixel of one sample.
  {
    testing::TempDir dir;
    const std::string path = (dir.path / "deep.exr").string();
    Imf::Header header(1, 1);
    header.setType(Imf::DEEPSCANLINE);
    header.compression() = Imf::ZIPS_COMPRESSION;
    header.channels().insert("R", Imf::Channel(Imf::FLOAT));
    unsigned count = 1;
    float sample = 0.5f;
    char* at = reinterpret_cast<char*>(&sample);
    Imf::DeepFrameBuffer fb;
    fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(&count), 4, 4));
    fb.insert("R", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(&at), sizeof(char*), sizeof(char*), sizeof(float)));
    {
      Imf::DeepScanLineOutputFile out(path.c_str(), header);
      out.setFrameBuffer(fb);
      out.writePixels(1);
    }
    auto deep = exr_parts::entries(read_bytes(path));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "unsupported: this EXR holds only deep parts; it opens through the deep decoder");
    auto opened = exr_parts::import("d", read_bytes(path), {{"part 0"}, {}, "both", false});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "the EXR has no parts");
  }

  auto bad = exr_parts::entries(Bytes{1, 2, 3});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "codec: OpenExr: malformed data: not an OpenEXR file (bad magic number)");
}

// exrmultipart combines a layered file and a plain one; exrheader sees two parts, and the
// listing names them as exrmultipart did.
TEST(ExrParts, FilesCombinedByExrmultipartListEveryPart) {
  testing::TempDir dir;
  const std::string a = (dir.path / "a.exr").string(), b = (dir.path / "b.exr").string();
  const std::string m = (dir.path / "m.exr").string();
  write_parts(a, {render_part(std::nullopt)});
  write_parts(b, {PartSpec{std::nullopt, std::nullopt, {}, {"Y", "A"}}});
  ASSERT_EQ(testing::run_tool({"/usr/bin/exrmultipart", "-combine", "-i", a + "::render", b + "::mask", "-o", m},
                              {.errors = testing::ToolErrors::Discarded, .collect = false})
                .status,
            0);
  const auto header = testing::run_tool({"/usr/bin/exrheader", m});
  ASSERT_EQ(header.status, 0);
  EXPECT_NE(header.out.find("part 1:"), std::string::npos) << header.out;
  EXPECT_NE(header.out.find("\"mask\""), std::string::npos) << header.out;
  auto got = exr_parts::entries(read_bytes(m));
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 5u);
  EXPECT_EQ((*got)[0], (Entry{EntryKind::Part, "render", std::nullopt, kW, kH, 11, std::nullopt}));
  EXPECT_EQ((*got)[1], (Entry{EntryKind::Part, "mask", std::nullopt, kW, kH, 2, std::nullopt}));
  EXPECT_EQ((*got)[2].name, "diffuse");
  EXPECT_EQ((*got)[4].kind, EntryKind::Cryptomatte);
}

TEST(ExrParts, ImportOpensTheChosenPartsAndGroupsWithTheBeautySum) {
  const Bytes file = parts_file({render_part("render")});
  const auto r = exr_parts::import("shot", file, {{"render"}, {"specular", "diffuse"}, "both", true});
  ASSERT_TRUE(r) << r.error().message();
  const Document& d = r->document;
  EXPECT_EQ(d.name, "shot");
  EXPECT_EQ(d.width, std::uint32_t(kW));
  EXPECT_EQ(d.depth, SampleType::F32);
  ASSERT_EQ(d.layers.size(), 4u);
  EXPECT_EQ(d.layers[0].name, "render");
  EXPECT_EQ(d.layers[1].name, "specular");
  EXPECT_EQ(d.layers[2].name, "diffuse");
  EXPECT_EQ(d.layers[3].name, "Beauty precomp");
  EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
  // Channel i of render_part holds value_of(i): diffuse is 4..6, specular 7..10; the
  // precomp is their per-pixel sum, opaque. numpy sums the planes as written (float32).
  testing::TempDir dir;
  {
    std::ofstream planes(dir.path / "planes.f32", std::ios::binary);
    for (int c : {4, 5, 6, 7, 8, 9})
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const float v = value_of(static_cast<std::size_t>(c), x, y);
          planes.write(reinterpret_cast<const char*>(&v), 4);
        }
  }
  const auto summed = testing::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys, numpy as np\n"
       "p = np.fromfile(sys.argv[1], dtype='<f4').reshape(2, 3, -1)\n"
       "sys.stdout.buffer.write((p[0] + p[1]).astype('<f4').tobytes())\n",
       (dir.path / "planes.f32").string()},
      {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(summed.status, 0);
  ASSERT_EQ(summed.out.size(), std::size_t{3 * kW * kH * 4});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        float want = 0;
        std::memcpy(&want, summed.out.data() + (std::size_t(c) * kW * kH + std::size_t(y) * kW + x) * 4, 4);
        EXPECT_EQ(rgba_at(d.layers[3], x, y)[c], want);
      }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The layers' colour straight: the stored colour divided by the alpha.
      const float a0 = value_of(3, x, y), a1 = value_of(10, x, y);
      EXPECT_EQ(rgba_at(d.layers[0], x, y), (std::array<float, 4>{value_of(0, x, y) / a0, value_of(1, x, y) / a0, value_of(2, x, y) / a0, a0}));
      EXPECT_EQ(rgba_at(d.layers[1], x, y), (std::array<float, 4>{value_of(7, x, y) / a1, value_of(8, x, y) / a1, value_of(9, x, y) / a1, a1}));
      const std::array<float, 4> beauty = rgba_at(d.layers[3], x, y);
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(beauty[c], value_of(4 + c, x, y) + value_of(7 + c, x, y));
      EXPECT_EQ(beauty[3], 1.0f);
    }
}

TEST(ExrParts, ImportRefusesWhatTheFileLacksAndOtherViews) {
  PartSpec left{"eye.left", "left", {}, {"R", "G", "B", "diffuse.R", "diffuse.G", "diffuse.B"}};
  PartSpec plain{"flat", std::nullopt, {}, {"R", "G", "B"}};
  const Bytes file = parts_file({left, plain});
  struct Case {
    exr_parts::Selection selection;
    const char* error;  // empty: imports, with `layers` layers
    std::size_t layers = 0;
  };
  const Case cases[] = {
      {{{}, {}, "both", true}, "no parts or groups selected"},
      {{{"nope"}, {}, "both", false}, "no flat part named nope"},
      {{{}, {"nope"}, "both", false}, "no channel group named nope"},
      {{{"eye.left"}, {}, "right", false}, "the part eye.left is of the left view, the filter is right"},
      {{{}, {"diffuse"}, "right", false}, "the group diffuse is of the left view, the filter is right"},
      {{{"eye.left", "flat"}, {"diffuse"}, "LEFT", false}, "", 3},
      {{{"flat"}, {}, "right", false}, "", 1},  // a part without a view passes any filter
      {{{"eye.left"}, {}, "BoTh", true}, "", 1},  // no group: no precomp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = exr_parts::import("x", file, c.selection);
    if (*c.error != 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->document.layers.size(), c.layers);
    }
  }
}

// Mutated multi-part and layered files through the fuzz entry point: a listing and an
// import or an error, never a crash.
TEST(ExrParts, MutatedFilesNeverCrash) {
  PartSpec left{"eye.left", "left", {}, {"R", "G", "B", "diffuse.R", "diffuse.G", "diffuse.B"}};
  const Bytes files[] = {parts_file({render_part("render")}), parts_file({left, render_part("r")})};
  for (const Bytes& file : files) ASSERT_TRUE(exr_parts::fuzz_parts(file));
  std::mt19937_64 rng(0xE8A7u);
  const std::size_t rounds = testing::scaled(400, 40);
  for (std::size_t i = 0; i < rounds; ++i) {
    const Bytes& file = files[i % 2];
    (void)exr_parts::fuzz_parts(byte_mutator::mutate(file, rng, 600));
  }
}

// Header lists as long as a few megabytes allow: every channel its own group, and as many
// Cryptomatte layers. Listing and importing stay linear in them (they were quadratic: this
// file took minutes at full scale, long enough to look like a hang).
TEST(ExrParts, LongHeaderListsAreListedInOnePass) {
  const int n = static_cast<int>(testing::scaled(100000, 25000));
  testing::TempDir dir;
  const std::string path = (dir.path / "long.exr").string();
  auto name = [](const char* stem, int i, const char* tail) {
    char b[40];
    std::snprintf(b, sizeof b, "%s%06d%s", stem, i, tail);
    return std::string(b);
  };
  {
    Imf::Header header(1, 1);
    for (int i = 0; i < n; ++i) {
      header.channels().insert(name("g", i, ".Y"), Imf::Channel(Imf::HALF));
      header.channels().insert(name("L", i, "_00.r"), Imf::Channel(Imf::HALF));
      header.insert(name("cryptomatte/", i, "/name"), Imf::StringAttribute(name("L", i, "_")));
    }
    // Channels without a slice in the frame buffer are written as zeros.
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(Imf::FrameBuffer());
    out.writePixels(1);
  }
  const Bytes file = read_bytes(path);
  const auto listed = exr_parts::entries(file);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), std::size_t(1 + 2 * n));
  EXPECT_EQ((*listed)[1].kind, EntryKind::Group);
  EXPECT_EQ((*listed)[1].name, "g000000");
  EXPECT_EQ(listed->back().kind, EntryKind::Cryptomatte);
  EXPECT_EQ(listed->back().name, name("L", n - 1, "_"));
  EXPECT_EQ(listed->back().channels, 1u);
  const auto opened = exr_parts::import("long", file, {{}, {name("g", n - 1, "")}, "both", false});
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->document.layers.size(), 1u);
}

}  // namespace exr_sets_import_test
}  // namespace brevanto

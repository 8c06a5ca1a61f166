// OpenEXR part listing, part and channel-set decoding, the flat branch of decoding and
// deep flattening. Files are written at test time by OpenEXR itself (single parts, deep
// scan lines and tiles) and combined or tiled by OpenEXR's own tools (exrmultipart,
// exrmaketiled).
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfDeepTiledOutputFile.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sanitizers.hpp"
#include "base/testing/address_space.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/sanitizer_child.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "byte_mutator.hpp"
#include "codecs/decode.hpp"
#include "codecs/exr/exr.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace exr_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
constexpr const char* kMultipart = "/usr/bin/exrmultipart";
constexpr const char* kMakeTiled = "/usr/bin/exrmaketiled";

// The value written at (x, y) of the channel numbered c: distinct per channel and pixel,
// exact in half precision.
float value_at(std::size_t c, int x, int y) { return static_cast<float>(c + 1) * 0.25f + x * 0.03125f + y * 0.5f; }

struct Chan {
  std::string name;
  Imf::PixelType type;
};

// A scan-line file of w x h pixels; uint channels hold 7 + c.
void write_flat(const std::string& path, int w, int h, const std::vector<Chan>& chans,
                Imf::Compression compression = Imf::ZIP_COMPRESSION,
                const std::vector<std::pair<std::string, std::string>>& texts = {}) {
  Imf::Header header(w, h);
  header.compression() = compression;
  for (const auto& [name, text] : texts) header.insert(name, Imf::StringAttribute(text));
  for (const Chan& c : chans) header.channels().insert(c.name, Imf::Channel(c.type));
  std::vector<std::vector<char>> store;
  Imf::FrameBuffer fb;
  for (std::size_t c = 0; c < chans.size(); ++c) {
    const std::size_t sz = chans[c].type == Imf::HALF ? 2 : 4;
    store.emplace_back(std::size_t(w) * h * sz);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        char* p = &store.back()[(std::size_t(y) * w + x) * sz];
        if (chans[c].type == Imf::HALF) {
          const std::uint16_t bits = codecs::f32_to_f16(value_at(c, x, y));
          std::memcpy(p, &bits, 2);
        } else if (chans[c].type == Imf::FLOAT) {
          const float v = value_at(c, x, y);
          std::memcpy(p, &v, 4);
        } else {
          const std::uint32_t v = 7 + static_cast<std::uint32_t>(c);
          std::memcpy(p, &v, 4);
        }
      }
    fb.insert(chans[c].name, Imf::Slice(chans[c].type, store.back().data(), sz, sz * w));
  }
  Imf::OutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(h);
}

// A deep scan-line file; samples[pixel] lists each sample's values in channel order.
void write_deep(const std::string& path, int w, int h, const std::vector<std::string>& names,
                const std::vector<std::vector<std::vector<float>>>& samples,
                Imf::Compression compression = Imf::ZIPS_COMPRESSION) {
  Imf::Header header(w, h);
  header.setType(Imf::DEEPSCANLINE);
  header.compression() = compression;
  for (const std::string& n : names) header.channels().insert(n, Imf::Channel(Imf::FLOAT));
  std::vector<unsigned> counts(std::size_t(w) * h);
  std::vector<std::vector<float>> data(names.size());
  std::vector<std::vector<char*>> ptrs(names.size(), std::vector<char*>(counts.size()));
  for (std::size_t c = 0; c < names.size(); ++c) data[c].reserve(64);
  for (std::size_t p = 0; p < counts.size(); ++p) {
    counts[p] = static_cast<unsigned>(samples[p].size());
    for (const auto& s : samples[p])
      for (std::size_t c = 0; c < names.size(); ++c) data[c].push_back(s[c]);
  }
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::size_t off = 0;
    for (std::size_t p = 0; p < counts.size(); ++p) {
      ptrs[c][p] = reinterpret_cast<char*>(data[c].data() + off);
      off += counts[p];
    }
  }
  Imf::DeepFrameBuffer fb;
  fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 4 * w));
  for (std::size_t c = 0; c < names.size(); ++c)
    fb.insert(names[c], Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(ptrs[c].data()), sizeof(char*),
                                       sizeof(char*) * w, sizeof(float)));
  Imf::DeepScanLineOutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writePixels(h);
}

// A deep tiled file of one level whose pixels hold one sample each: R at 0.5.
void write_deep_tiled(const std::string& path, int w, int h, int tile, Imf::Compression compression) {
  Imf::Header header(w, h);
  header.setType(Imf::DEEPTILE);
  header.setTileDescription(Imf::TileDescription(tile, tile, Imf::ONE_LEVEL));
  header.compression() = compression;
  header.channels().insert("R", Imf::Channel(Imf::FLOAT));
  std::vector<unsigned> counts(std::size_t(w) * h, 1);
  std::vector<float> data(counts.size(), 0.5f);
  std::vector<char*> ptrs(counts.size());
  for (std::size_t p = 0; p < counts.size(); ++p) ptrs[p] = reinterpret_cast<char*>(&data[p]);
  Imf::DeepFrameBuffer fb;
  fb.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), 4, 4 * w));
  fb.insert("R", Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(ptrs.data()), sizeof(char*), sizeof(char*) * w,
                                sizeof(float)));
  Imf::DeepTiledOutputFile out(path.c_str(), header);
  out.setFrameBuffer(fb);
  out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
}

float f32_at(const codecs::Image& im, std::size_t i) {
  if (im.sample == SampleType::F16) {
    std::uint16_t b;
    std::memcpy(&b, &im.data[i * 2], 2);
    return codecs::f16_to_f32(b);
  }
  float v;
  std::memcpy(&v, &im.data[i * 4], 4);
  return v;
}

struct Files {
  testing::TempDir dir;
  std::string path(const char* name) const { return (dir.path / name).string(); }
  Bytes read(const char* name) const { return ft::read_file(path(name)); }
};

TEST(ExrParts, ToolCombinedPartsListAndDecode) {
  if (!ft::have(kMultipart)) BREVANTO_TOOL_MISSING() << "exrmultipart is missing (openexr package)";
  Files f;
  // Parts share the display window, so both pictures are 4 x 2.
  write_flat(f.path("y.exr"), 4, 2, {{"Y", Imf::HALF}});
  write_flat(f.path("rgba.exr"), 4, 2, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}});
  ASSERT_TRUE(ft::run({kMultipart, "-combine", "-i", f.path("y.exr") + "::luma", f.path("rgba.exr") + "::beauty", "-o",
                       f.path("two.exr")}));
  const Bytes two = f.read("two.exr");
  auto info = codecs::exr_info(two, {});
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_EQ(info->size(), 2u);
  EXPECT_EQ((*info)[0].index, 0u);
  EXPECT_EQ((*info)[0].name, "luma");
  EXPECT_EQ((*info)[1].name, "beauty");
  EXPECT_EQ((*info)[0].width, 4u);
  EXPECT_EQ((*info)[1].height, 2u);
  // OpenEXR keeps channels sorted by name.
  const std::vector<std::pair<std::string, SampleType>> rgba = {
      {"A", SampleType::F16}, {"B", SampleType::F16}, {"G", SampleType::F16}, {"R", SampleType::F16}};
  EXPECT_EQ((*info)[1].channels, rgba);
  EXPECT_FALSE((*info)[1].deep);
  EXPECT_FALSE((*info)[1].tiled);
  EXPECT_EQ((*info)[0].color_rank(), 1u);
  EXPECT_EQ((*info)[1].color_rank(), 4u);

  auto part = codecs::decode_exr_part(two, 1, {});
  ASSERT_TRUE(part) << part.error().message();
  EXPECT_EQ(part->layout, ChannelLayout::Rgba);
  EXPECT_EQ(part->sample, SampleType::F16);
  // Pixel (3, 1): R is channel 0 of the writer's list, A channel 3.
  EXPECT_EQ(f32_at(*part, (1 * 4 + 3) * 4 + 0), value_at(0, 3, 1));
  EXPECT_EQ(f32_at(*part, (1 * 4 + 3) * 4 + 3), value_at(3, 3, 1));
  auto gray = codecs::decode_exr_part(two, 0, {});
  ASSERT_TRUE(gray) << gray.error().message();
  EXPECT_EQ(gray->layout, ChannelLayout::Gray);
  EXPECT_EQ(f32_at(*gray, 1 * 4 + 2), value_at(0, 2, 1));

  EXPECT_EQ(codecs::decode_exr_part(two, 2, {}).error().message(),
            "OpenExr: malformed data: part index 2 is out of range (2 parts)");
  // The flat branch takes the best colour part and says the other was left out.
  auto best = codecs::decode_with(two, {});
  ASSERT_TRUE(best) << best.error().message();
  EXPECT_EQ(best->layout, ChannelLayout::Rgba);
  EXPECT_EQ(best->width, 4u);
  ASSERT_EQ(best->warnings.size(), 1u);
  EXPECT_EQ(best->warnings[0].message(), "only one of 2 EXR parts was imported");
}

TEST(ExrParts, ChannelSets) {
  Files f;
  write_flat(f.path("c.exr"), 3, 2,
             {{"beauty.R", Imf::HALF}, {"beauty.G", Imf::HALF}, {"beauty.B", Imf::HALF}, {"beauty.A", Imf::HALF},
              {"depth.Z", Imf::FLOAT}, {"ID", Imf::UINT}, {"diffuse.R", Imf::HALF}, {"diffuse.G", Imf::FLOAT},
              {"diffuse.B", Imf::HALF}});
  const Bytes b = f.read("c.exr");
  struct Case {
    std::vector<std::string> names;
    std::string error;  // empty: decodes
    ChannelLayout layout = ChannelLayout::Gray;
    SampleType sample = SampleType::F16;
    std::vector<std::size_t> sources{};// the writer's channel of each output channel
  };
  const Case cases[] = {
      {{"beauty.R", "beauty.G", "beauty.B"}, "", ChannelLayout::Rgb, SampleType::F16, {0, 1, 2}},
      {{"beauty.B", "beauty.A", "beauty.G", "beauty.R"}, "", ChannelLayout::Rgba, SampleType::F16, {0, 1, 2, 3}},
      {{"beauty.R", "beauty.G"}, "OpenExr: the named channels are no R/G/B or Y set"},
      {{"depth.Z"}, "", ChannelLayout::Gray, SampleType::F32, {4}},
      {{"diffuse.r"}, "OpenExr: malformed data: the part has no channel diffuse.r"},
      {{"diffuse.R", "diffuse.G", "diffuse.B"}, "", ChannelLayout::Rgb, SampleType::F32, {6, 7, 8}},
      // The first channel of each role wins; a repeated name selects the same channel.
      {{"diffuse.R", "beauty.R", "beauty.G", "beauty.B", "beauty.B"}, "", ChannelLayout::Rgb, SampleType::F16, {6, 1, 2}},
      {{"beauty.A", "beauty.A"}, "OpenExr: the named channels are no R/G/B or Y set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    auto im = codecs::decode_exr_channels(b, 0, c.names, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(im);
      EXPECT_EQ(im.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(im) << im.error().message();
    EXPECT_EQ(im->layout, c.layout);
    EXPECT_EQ(im->sample, c.sample);
    const std::size_t n = c.sources.size();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (std::size_t k = 0; k < n; ++k)
          EXPECT_EQ(f32_at(*im, (std::size_t(y) * 3 + x) * n + k), codecs::f16_to_f32(codecs::f32_to_f16(value_at(c.sources[k], x, y))));
  }
  // 32-bit unsigned samples become floats of the same value, not scaled.
  const std::string id[] = {"ID"};
  auto im = codecs::decode_exr_channels(b, 0, id, {});
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_EQ(im->sample, SampleType::F32);
  EXPECT_EQ(f32_at(*im, 5), 12.0f);  // 7 + its position in the writer's list
}

TEST(ExrParts, ToolTiledMatchesScanLines) {
  if (!ft::have(kMakeTiled)) BREVANTO_TOOL_MISSING() << "exrmaketiled is missing (openexr package)";
  Files f;
  write_flat(f.path("s.exr"), 37, 23, {{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}});
  ASSERT_TRUE(ft::run({kMakeTiled, "-t", "16", "8", f.path("s.exr"), f.path("t.exr")}));
  const Bytes tiled = f.read("t.exr");
  auto info = codecs::exr_info(tiled, {});
  ASSERT_TRUE(info) << info.error().message();
  ASSERT_EQ(info->size(), 1u);
  EXPECT_TRUE((*info)[0].tiled);
  auto a = codecs::decode_with(f.read("s.exr"), {});
  auto b = codecs::decode_exr_part(tiled, 0, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(b->layout, ChannelLayout::Rgb);
  EXPECT_EQ(b->sample, SampleType::F32);
  // Tiles larger than the picture are allowed, but OpenEXR's buffers follow the tile size,
  // so the tile is held to the limits too.
  ASSERT_TRUE(ft::run({kMakeTiled, "-t", "64", "64", f.path("s.exr"), f.path("big.exr")}));
  codecs::Limits limits;
  limits.max_alloc = 20000;  // the picture's 10212 bytes fit, a 64 x 64 tile's 49152 do not
  EXPECT_EQ(codecs::decode_exr_part(f.read("big.exr"), 0, limits).error().message(), "limit exceeded: tile 64x64 exceeds the limits");
  EXPECT_TRUE(codecs::decode_exr_part(f.read("big.exr"), 0, {}));
}

TEST(ExrParts, ColorRank) {
  struct Case {
    std::vector<std::string> names;
    unsigned rank;
  };
  const Case cases[] = {
      {{"R", "G", "B"}, 3}, {{"Y", "A"}, 2}, {{"Z"}, 1}, {{"Z", "ID"}, 0}, {{"left.R", "left.G", "left.B", "left.A"}, 4},
      {{}, 0}, {{"Y"}, 1}, {{"r", "g", "b"}, 0}, {{"R", "G", "B", "Y", "A"}, 4}, {{"R", "G", "Y"}, 1},
  };
  for (const Case& c : cases) {
    codecs::ExrPartInfo p;
    for (const auto& n : c.names) p.channels.emplace_back(n, SampleType::F16);
    EXPECT_EQ(p.color_rank(), c.rank) << ::testing::PrintToString(c.names);
  }
}

// ---- Deep data --------------------------------------------------------------------------

codecs::deep_exr::DeepImage deep_of(std::vector<std::string> names, const std::vector<std::vector<std::vector<float>>>& px) {
  codecs::deep_exr::DeepImage d;
  d.width = static_cast<std::uint32_t>(px.size());
  d.height = 1;
  for (auto& n : names) d.channels.emplace_back(n, std::vector<float>{});
  d.offsets.push_back(0);
  for (const auto& samples : px) {
    for (const auto& s : samples)
      for (std::size_t c = 0; c < names.size(); ++c) d.channels[c].second.push_back(s[c]);
    d.offsets.push_back(d.offsets.back() + samples.size());
  }
  return d;
}

TEST(ExrDeep, Flatten) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::vector<std::vector<float>>> pixels;
    ChannelLayout layout;
    std::vector<float> want;
  };
  const Case cases[] = {
      // Z 2 first: alpha 0.5 then 0.75, colour 0 then 0.5; un-premultiplied 0.5 / 0.75.
      {"z order", {"R", "G", "B", "A", "Z"}, {{{1, 1, 1, 0.5f, 5}, {0, 0, 0, 0.5f, 2}}}, ChannelLayout::Rgba,
       {0.5f / 0.75f, 0.5f / 0.75f, 0.5f / 0.75f, 0.75f}},
      {"no alpha: front-most sample", {"R", "G", "B", "Z"}, {{{0.2f, 0.3f, 0.4f, 9}, {0.7f, 0.6f, 0.5f, 1}}, {}},
       ChannelLayout::Rgb, {0.7f, 0.6f, 0.5f, 0, 0, 0}},
      {"no Z: stored order", {"R", "G", "B", "A"}, {{{0.2f, 0.2f, 0.2f, 1}, {0.9f, 0.9f, 0.9f, 1}}}, ChannelLayout::Rgba,
       {0.2f, 0.2f, 0.2f, 1}},
      {"NaN Z sorts last", {"R", "G", "B", "A", "Z"}, {{{0.9f, 0.9f, 0.9f, 1, nan}, {0.1f, 0.1f, 0.1f, 1, 100}}},
       ChannelLayout::Rgba, {0.1f, 0.1f, 0.1f, 1}},
      {"per-colour alpha", {"R", "G", "B", "AR", "AG", "AB"}, {{{0.5f, 0.5f, 0.5f, 1, 0.5f, 0}}}, ChannelLayout::Rgba,
       {0.5f / 0.5f, 0.5f / 0.5f, 0.5f / 0.5f, 0.5f}},
      {"lone channel gray", {"L"}, {{{0.25f}}, {}}, ChannelLayout::Gray, {0.25f, 0}},
      {"Y with alpha", {"A", "Y"}, {{{0.5f, 0.4f}, {1, 1}}}, ChannelLayout::GrayA, {(0.4f + 0.5f) / 1.0f, 1}},
      {"empty pixel transparent", {"R", "G", "B", "A"}, {{}}, ChannelLayout::Rgba, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto im = codecs::deep_exr::flatten(deep_of(c.names, c.pixels));
    ASSERT_TRUE(im) << im.error().message();
    EXPECT_EQ(im->layout, c.layout);
    EXPECT_EQ(im->sample, SampleType::F32);
    ASSERT_EQ(im->data.size(), c.want.size() * 4);
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_NEAR(f32_at(*im, i), c.want[i], 1e-6f) << i;
  }
  EXPECT_EQ(codecs::deep_exr::flatten(deep_of({"Z", "A"}, {{{1, 1}}})).error().message(),
            "OpenExr: no R/G/B or Y channels in the deep part");
}

TEST(ExrDeep, WrittenDeepFileComposites) {
  Files f;
  write_deep(f.path("d.exr"), 2, 1, {"A", "B", "G", "R", "Z"},
             {{{0.5f, 1, 1, 1, 5}, {0.5f, 0, 0, 0, 2}}, {{1, 0.25f, 0.5f, 0.75f, 3}}});
  const Bytes d = f.read("d.exr");
  auto im = codecs::decode_with(d, {});
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_EQ(im->layout, ChannelLayout::Rgba);
  const float want[] = {0.5f / 0.75f, 0.5f / 0.75f, 0.5f / 0.75f, 0.75f, 0.75f, 0.5f, 0.25f, 1};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(f32_at(*im, i), want[i], 1e-6f) << i;
  ASSERT_EQ(im->warnings.size(), 1u);
  EXPECT_EQ(im->warnings[0].message(),
            "OpenEXR deep data was composited into a flat image (up to 2 samples per pixel); per-pixel depth is not kept");
  auto info = codecs::exr_info(d, {});
  ASSERT_TRUE(info);
  EXPECT_TRUE((*info)[0].deep);
  const std::string refusal =
      "OpenExr: this file has deep parts; the deep decoder composites those (mixing flat and deep parts is not supported)";
  EXPECT_EQ(codecs::decode_exr_part(d, 0, {}).error().message(), refusal);
  const std::string r[] = {"R"};
  EXPECT_EQ(codecs::decode_exr_channels(d, 0, r, {}).error().message(), refusal);

  // Deep and flat parts in one file: listed, and refused part by part for every index.
  if (!ft::have(kMultipart)) BREVANTO_TOOL_MISSING() << "exrmultipart is missing (openexr package)";
  write_flat(f.path("flat.exr"), 2, 1, {{"Y", Imf::HALF}});
  ASSERT_TRUE(ft::run({kMultipart, "-combine", "-i", f.path("d.exr"), f.path("flat.exr"), "-o", f.path("mixed.exr")}));
  const Bytes mixed = f.read("mixed.exr");
  auto both = codecs::exr_info(mixed, {});
  ASSERT_TRUE(both) << both.error().message();
  ASSERT_EQ(both->size(), 2u);
  EXPECT_TRUE((*both)[0].deep);
  EXPECT_FALSE((*both)[1].deep);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(codecs::decode_exr_part(mixed, i, {}).error().message(), refusal);
  EXPECT_EQ(codecs::decode_exr_channels(mixed, 1, std::span(r), {}).error().message(), refusal);
  auto flat = codecs::decode_with(mixed, {});
  ASSERT_TRUE(flat) << flat.error().message();
  EXPECT_EQ(flat->width, 2u);
}

// ---- Hostile input ----------------------------------------------------------------------

// Overwrites the 16 bytes of the first dataWindow attribute's value.
Bytes with_window(Bytes b, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::string key = "dataWindow";
  auto it = std::search(b.begin(), b.end(), key.begin(), key.end());
  const std::size_t at = static_cast<std::size_t>(it - b.begin()) + key.size() + 1 + 6 + 4;  // name, "box2i\0", size
  const std::int32_t v[] = {x0, y0, x1, y1};
  std::memcpy(&b[at], v, 16);
  return b;
}

// The dataWindow attribute with its stored size changed.
Bytes with_window_size(Bytes b, std::uint8_t size) {
  const std::string key = "dataWindow";
  auto it = std::search(b.begin(), b.end(), key.begin(), key.end());
  b[static_cast<std::size_t>(it - b.begin()) + key.size() + 1 + 6] = size;
  return b;
}

// The last chunk of an uncompressed file with only `kept` of its data bytes, its data size
// (the last of the chunk's `fields` bytes) saying so: the file ends there.
Bytes with_short_last_chunk(Bytes b, std::size_t fields, std::size_t data_bytes, std::uint32_t kept) {
  const std::size_t at = b.size() - fields - data_bytes;
  std::memcpy(&b[at + fields - 4], &kept, 4);
  b.resize(at + fields + kept);
  return b;
}

// The file with an attribute added at the front of its header (its chunk offsets no
// longer point at the chunks: the header alone is read).
Bytes with_attribute(Bytes b, std::string_view name, std::string_view type, const Bytes& value) {
  Bytes attr(name.begin(), name.end());
  attr.push_back(0);
  attr.insert(attr.end(), type.begin(), type.end());
  attr.push_back(0);
  const auto size = static_cast<std::uint32_t>(value.size());
  for (int i = 0; i < 4; ++i) attr.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  attr.insert(attr.end(), value.begin(), value.end());
  b.insert(b.begin() + 8, attr.begin(), attr.end());
  return b;
}

// A channel list's value: `n` float channels named c0, c1, ...
Bytes channel_list(int n) {
  Bytes v;
  for (int c = 0; c < n; ++c) {
    const std::string name = "c" + std::to_string(c);
    v.insert(v.end(), name.begin(), name.end());
    // The name's NUL, FLOAT, not linear, 3 reserved bytes, sampling 1 and 1.
    const std::uint8_t fields[17] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    v.insert(v.end(), std::begin(fields), std::end(fields));
  }
  v.push_back(0);
  return v;
}

TEST(ExrHostile, RefusedWithClearErrors) {
  Files f;
  write_flat(f.path("s.exr"), 8, 4, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}});
  const Bytes good = f.read("s.exr");
  write_flat(f.path("n.exr"), 8, 4, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, Imf::NO_COMPRESSION);
  const Bytes uncompressed = f.read("n.exr");
  ASSERT_TRUE(ft::have(kMakeTiled) &&
              ft::run({kMakeTiled, "-t", "4", "4", "-z", "none", f.path("n.exr"), f.path("t.exr")}))
      << "exrmaketiled is missing or failed (openexr package)";
  const Bytes tiled = f.read("t.exr");
  codecs::Limits small;
  small.max_alloc = 8 * 4 * 3 * 4 - 1;  // one byte short of 4 bytes per channel
  struct Case {
    const char* what;
    Bytes bytes;
    codecs::Limits limits;
    std::string error;  // a prefix of the message
    bool headers_read = false;  // the fault lies in the pixels: the part list still reads
  };
  const Case cases[] = {
      {"huge window", with_window(good, 0, 0, 1999999, 1999999), {}, "limit exceeded: dimensions 2000000x2000000 exceed max"},
      {"window wider than 32 bits", with_window(good, -2147483647, 0, 2147483647, 3), {}, "limit exceeded: dimensions 4294967295x4"},
      {"empty window", with_window(good, 5, 0, 4, 3), {}, "invalid image: zero-sized image 0x4"},
      {"window within limits, too many chunks for the file", with_window(good, 0, 0, 7, 200000), {},
       "OpenExr: malformed data: the chunk offset tables are larger than the file"},
      {"bytes over max_alloc", good, small, "limit exceeded: 384 bytes exceed max_alloc 383"},
      {"box2i of 17 bytes", with_window_size(good, 17), {}, "OpenExr: malformed data: an attribute has the wrong size for its type"},
      {"attribute past the end", with_window_size(good, 0xF0), {}, "OpenExr: malformed data: "},
      // OpenEXR reads these values by their own layout whatever their size says, and would
      // read the rest of the header out of step (an unknown type's size there asked for
      // 1.7 GB) or allocate a string at a length past the file.
      {"channel list ending before its size, under another key",
       with_attribute(good, "nnels", "chlist", {0, 'o', 'p', 'a', 'q', 0, 0xF0, 0xFF, 0xFF, 0x7F}), {},
       "OpenExr: malformed data: the channel list does not fill its attribute"},
      {"string vector with a length past its attribute",
       with_attribute(good, "names", "stringvector", {2, 0, 0, 0, 'a', 'b', 0xF0, 0xFF, 0xFF, 0x7F, 'c'}), {},
       "OpenExr: malformed data: an attribute has the wrong size for its type"},
      {"float vector of 5 bytes", with_attribute(good, "weights", "floatvector", {0, 0, 0x80, 0x3F, 0}), {},
       "OpenExr: malformed data: an attribute has the wrong size for its type"},
      // OpenEXR adds a second list's channels to the first's.
      {"channel list twice", with_attribute(good, "channels", "chlist", channel_list(2)), {},
       "OpenExr: malformed data: the header holds the attribute channels twice"},
      {"bad magic", Bytes(good.begin() + 1, good.end()), {}, "OpenExr: malformed data: not an OpenEXR file"},
      {"header cut", Bytes(good.begin(), good.begin() + 40), {}, "OpenExr: malformed data: "},
      {"pixels cut", Bytes(good.begin(), good.end() - 20), {}, "OpenExr: malformed data: ", true},
      {"uncompressed line's chunk shorter than the line", with_short_last_chunk(uncompressed, 8, 8 * 3 * 2, 2), {},
       "OpenExr: malformed data: the uncompressed chunk of line 3 holds 2 bytes of the 48 its line needs", true},
      {"uncompressed tile's chunk shorter than the tile", with_short_last_chunk(tiled, 20, 4 * 4 * 3 * 2, 2), {},
       "OpenExr: malformed data: the uncompressed tile (1, 0) of level (0, 0) holds 2 bytes of the 96 its pixels need",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto im = codecs::decode_as_with(codecs::Format::OpenExr, c.bytes, c.limits);
    ASSERT_FALSE(im);
    EXPECT_EQ(im.error().message().substr(0, c.error.size()), c.error) << im.error().message();
    auto parts = codecs::exr_info(c.bytes, c.limits);
    if (!c.headers_read) {
      ASSERT_FALSE(parts);
      EXPECT_EQ(parts.error().message(), im.error().message());
    }
  }
}

// Only a second channel list is refused: OpenEXR takes the later value of any other
// attribute given twice, as the header scan does, so such a file still opens. The second
// "owner" is written as "ownex" and renamed in place, so no offset moves.
TEST(ExrHostile, AnotherAttributeGivenTwiceIsRead) {
  Files f;
  write_flat(f.path("s.exr"), 8, 4, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, Imf::ZIP_COMPRESSION,
             {{"owner", "me"}, {"ownex", "you"}});
  Bytes twice = f.read("s.exr");
  const std::string_view renamed("ownex\0", 6);
  const auto at = std::search(twice.begin(), twice.end(), renamed.begin(), renamed.end());
  ASSERT_NE(at, twice.end());
  *(at + 4) = 'r';
  auto im = codecs::decode_as_with(codecs::Format::OpenExr, twice, {});
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_EQ(im->width, 8u);
  EXPECT_EQ(im->height, 4u);
}

// The offset of the last chunk of a single-part file, by the layout of its header (NUL-ended
// name and type, 4-byte size, value; an empty name ends it) and of the chunk table after it.
std::size_t last_chunk(const Bytes& b) {
  std::size_t p = 8, chunks = 0;
  auto text = [&] {
    const std::size_t start = p;
    while (b.at(p) != 0) ++p;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(p++));
  };
  for (std::string name = text(); !name.empty(); name = text()) {
    const std::string type = text();
    std::int32_t size = 0;
    std::memcpy(&size, &b.at(p), 4);
    if (name == "chunkCount") std::memcpy(&chunks, &b.at(p + 4), 4);
    p += 4 + static_cast<std::size_t>(size);
  }
  std::uint64_t last = 0;
  for (std::size_t k = 0; k < chunks; ++k) {
    std::uint64_t at = 0;
    std::memcpy(&at, &b.at(p + 8 * k), 8);
    last = std::max(last, at);
  }
  return static_cast<std::size_t>(last);
}

// Where a deep chunk's fields lie after its coordinates (a line's y; a tile's x, y and
// levels): the packed sizes of its count table and of its data, the data's unpacked size,
// then the table of each row's running sample counts.
enum class DeepField { TableSize, DataSize, UnpackedSize, Count };

// Values written over fields of the last chunk (a count by its place in the table), and
// the file then cut to `keep` bytes of that chunk when `keep` is set.
struct DeepPatch {
  DeepField field;
  std::uint64_t value;
  std::size_t count = 0;
};
Bytes with_last_chunk(Bytes b, bool tiled, std::initializer_list<DeepPatch> patches,
                      std::optional<std::size_t> keep = std::nullopt) {
  const std::size_t chunk = last_chunk(b), fields = chunk + (tiled ? 16 : 4);
  for (const DeepPatch& d : patches) {
    if (d.field == DeepField::Count) {
      const auto v = static_cast<std::uint32_t>(d.value);
      std::memcpy(&b.at(fields + 24 + 4 * d.count), &v, 4);
    } else {
      std::memcpy(&b.at(fields + 8 * static_cast<std::size_t>(d.field)), &d.value, 8);
    }
  }
  if (keep) b.resize(chunk + *keep);
  return b;
}

// The uncompressed 3 x 2 deep file of the table below: line 1's chunk holds the running
// counts 1, 1, 2 and two samples (8 bytes). Its count of pixel 2 raised to 2^29 - 1, with
// the unpacked size raised to match (the one bound OpenEXR puts on the counts), calls for
// 2 GiB of samples in a file of 464 bytes.
Bytes deep_scan_lines(const Files& f) {
  write_deep(f.path("deep-lines.exr"), 3, 2, {"R"}, {{{0.1f}}, {{0.2f}, {0.3f}}, {}, {{0.4f}}, {}, {{0.5f}}},
             Imf::NO_COMPRESSION);
  return f.read("deep-lines.exr");
}
Bytes deep_counts_past_the_file(const Files& f) {
  return with_last_chunk(deep_scan_lines(f), false,
                         {{DeepField::Count, 0x1FFFFFFF, 2}, {DeepField::UnpackedSize, 0x7FFFFFFC}});
}

// A deep header of 8192 x 4096 pixels (768 MiB of counts and sample pointers) over the two
// chunks of a 3 x 2 file, padded with zeros so that the lines' offset table fits.
Bytes deep_window_over_two_chunks(const Files& f) {
  write_deep(f.path("deep-zips.exr"), 3, 2, {"R"}, {{{0.1f}}, {{0.2f}, {0.3f}}, {}, {{0.4f}}, {}, {{0.5f}}});
  Bytes b = with_window(f.read("deep-zips.exr"), 0, 0, 8191, 4095);
  b.resize(b.size() + 8 * 4096, 0);
  return b;
}

// A deep 256 x 256 file given a second channel list of 1100 channels, which OpenEXR adds to
// the first: 577 MB of sample pointers where the scan of the headers counts one channel.
Bytes deep_with_two_channel_lists(const Files& f) {
  write_deep(f.path("deep-256.exr"), 256, 256, {"R"}, std::vector<std::vector<std::vector<float>>>(256 * 256, {{0.5f}}));
  return with_attribute(f.read("deep-256.exr"), "channels", "chlist", channel_list(1100));
}

TEST(ExrHostile, DeepChunksRefusedWithClearErrors) {
  Files f;
  const Bytes lines = deep_scan_lines(f);
  write_deep_tiled(f.path("t.exr"), 4, 4, 2, Imf::NO_COMPRESSION);
  const Bytes tiles = f.read("t.exr");
  write_deep_tiled(f.path("z.exr"), 64, 64, 64, Imf::ZIPS_COMPRESSION);
  const Bytes one_tile = f.read("z.exr");
  // One pixel of 50 samples: 200 bytes of samples over 24 of tables.
  write_deep(f.path("fifty.exr"), 1, 1, {"R"}, {std::vector<std::vector<float>>(50, {0.5f})}, Imf::NO_COMPRESSION);
  const Bytes fifty = f.read("fifty.exr");
  // The one tile grown to 8192 x 4096 with the window: 768 MiB of tables, whose counts
  // alone would take 128 MiB in a file of 684 bytes.
  Bytes big_tile = with_window(one_tile, 0, 0, 8191, 4095);
  {
    const std::string key = "tiles";
    const auto at = static_cast<std::size_t>(std::search(big_tile.begin(), big_tile.end(), key.begin(), key.end()) -
                                             big_tile.begin()) + key.size() + 1 + 9 + 4;  // name, "tiledesc\0", size
    const std::int32_t size[] = {8192, 4096};
    std::memcpy(&big_tile[at], size, 8);
  }
  codecs::Limits tables_over, samples_over;
  tables_over.max_alloc = 6 * 24 - 1;  // counts, offsets and a pointer: 24 bytes a pixel
  samples_over.max_alloc = 199;
  using F = DeepField;
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;  // a prefix of the message
    codecs::Limits limits = {};
  };
  const std::string bad = "OpenExr: malformed data: ";
  const std::string counts = bad + "Error reading sample count data from image file \"memory\". ";
  const std::string pixels = bad + "Error reading pixel data from image file \"memory\". ";
  const Case cases[] = {
      {"line's chunk ending inside its count table", with_last_chunk(lines, false, {}, 4 + 24 + 6),
       bad + "unexpected end of file"},
      {"counts past the file, the unpacked size saying so", deep_counts_past_the_file(f),
       bad + "the sample data is short: the sample counts call for 536870914 samples of 4 bytes, more than the "
             "file's chunks can hold (116 bytes)"},
      {"counts past the unpacked size", with_last_chunk(lines, false, {{F::Count, 200, 2}}),
       counts + "Deep scanline sampleCount data corrupt at chunk 1: pixel data only contains 8 bytes of data but table "
                "references at least 800 bytes of sample data"},
      {"counts within the file, past the line's data",
       with_last_chunk(lines, false, {{F::Count, 4, 2}, {F::UnpackedSize, 16}}),
       pixels + "Incorrect size for uncompressed data. Expected 16 got 8 bytes"},
      {"data size short of the line's samples", with_last_chunk(lines, false, {{F::DataSize, 4}}),
       pixels + "Incorrect size for uncompressed data. Expected 8 got 4 bytes"},
      {"count below the one before", with_last_chunk(lines, false, {{F::Count, 0, 1}}),
       counts + "Deep scanline sampleCount data corrupt at chunk 1 (negative sample count detected)"},
      {"count of 2^31", with_last_chunk(lines, false, {{F::Count, 0x80000000u, 2}}),
       counts + "Deep scanline sampleCount data corrupt at chunk 1 (negative sample count detected)"},
      {"data size over 32 bits", with_last_chunk(lines, false, {{F::DataSize, (std::uint64_t{1} << 32) + 8}}),
       counts + "This version of the library does notsupport the allocation of data with size  > 2147483647"},
      {"count table size past the table", with_last_chunk(lines, false, {{F::TableSize, 16}}),
       counts + "Bad sampleCountTableDataSize read from chunk 1: expected 12 or less, got 16"},
      {"tile's chunk ending inside its count table", with_last_chunk(tiles, true, {}, 16 + 24 + 6),
       bad + "unexpected end of file"},
      {"tile counts past the file", with_last_chunk(tiles, true, {{F::Count, 1 << 24, 3}, {F::UnpackedSize, 1 << 28}}),
       bad + "the sample data is short: the sample counts call for 16777230 samples of 4 bytes, more than the "
             "file's chunks can hold (320 bytes)"},
      {"data size short of the tile's samples", with_last_chunk(tiles, true, {{F::DataSize, 4}}),
       pixels + "size mismatch when reading deep tile: expected 16bytes of uncompressed data but got 4"},
      {"window of 8192 x 4096 over two lines' chunks", deep_window_over_two_chunks(f),
       "limit exceeded: the header declares 805306368 bytes of pixels but the file's data can fill at most 393216"},
      {"one tile of 8192 x 4096 in 684 bytes", big_tile,
       "limit exceeded: the header declares 805306368 bytes of pixels but the file's data can fill at most"},
      {"tables over max_alloc", lines, bad + "the data window is too large", tables_over},
      {"samples over max_alloc", fifty, "limit exceeded: 50 deep samples exceed max_alloc 199", samples_over},
      {"second channel list", deep_with_two_channel_lists(f), bad + "the header holds the attribute channels twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto im = codecs::decode_as_with(codecs::Format::OpenExr, c.bytes, c.limits);
    ASSERT_FALSE(im);
    EXPECT_EQ(im.error().message().substr(0, c.error.size()), c.error) << im.error().message();
  }
  // The files the rows were cut from read.
  for (const Bytes* good : {&lines, &tiles, &one_tile, &fifty})
    EXPECT_TRUE(codecs::decode_as_with(codecs::Format::OpenExr, *good, {}));
}

// A header of 20000 x 20000 RGB halves over a few hundred bytes: the table names one chunk
// of the 79 that DWAB's 256-line blocks need. Padded with zeros so that the table fits.
Bytes header_without_data() {
  Files f;
  write_flat(f.path("s.exr"), 8, 4, {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, Imf::DWAB_COMPRESSION);
  Bytes b = with_window(f.read("s.exr"), 0, 0, 19999, 19999);
  b.resize(1024, 0);
  return b;
}

const std::string kUnbackedStart = "limit exceeded: the header declares 2400000000 bytes of pixels";
const std::string kUnbackedEnd = "(budget for unbacked pixels 67108864)";

TEST(ExrHostile, LargeHeaderOverLittleDataIsRefusedBeforeAllocating) {
  const Bytes file = header_without_data();
  ASSERT_EQ(file.size(), 1024u);
  // Both roads into the reader: the plain decode and one part's.
  for (const auto& got : {codecs::decode_as_with(codecs::Format::OpenExr, file, {}), codecs::decode_exr_part(file, 0, {})}) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, codecs::CodecError::Kind::Limit) << got.error().message();
    EXPECT_TRUE(got.error().message().starts_with(kUnbackedStart)) << got.error().message();
    EXPECT_TRUE(got.error().message().ends_with(kUnbackedEnd)) << got.error().message();
  }
}

// The refusal comes before the planes are allocated: in a child whose address space leaves
// 512 MiB free, far less than the 2.4 GB declared. Under the address sanitizer, which
// reserves terabytes of shadow, no such limit can be set; there the sanitizer build's cap of
// 64 MiB on one allocation (mutation_test.cpp) ends the child at any larger one instead. So
// for deep files before their tables and samples: the 805 MB of tables of a deep window over
// two chunks, the 2 GiB of samples that a line's counts call for, the 577 MB of pointers to
// the channels of a second channel list.
TEST(ExrHostile, LargeHeaderOverLittleDataAllocatesNothingLarge) {
  struct Case {
    const char* what;
    Bytes file;
    bool part;  // through the part decoder, else the whole-file decode
    std::string error;
  };
  // The files are written, read and removed before the death tests: the threadsafe style
  // runs this body again in each child, which leaves through _Exit without unwinding, so a
  // folder still held then would stay behind.
  const std::vector<Case> cases = [] {
    Files f;
    return std::vector<Case>{
        {"flat", header_without_data(), true, kUnbackedStart},
        {"deep window", deep_window_over_two_chunks(f), false, "limit exceeded: the header declares 805306368 bytes"},
        {"deep counts", deep_counts_past_the_file(f), false, "OpenExr: malformed data: the sample data is short"},
        {"deep channels", deep_with_two_channel_lists(f), false, "OpenExr: malformed data: the header holds the attribute"},
    };
  }();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decode_short_of_memory = [&] {
      if (!address_sanitizer_linked() && !testing::cap_address_space(std::uint64_t{512} << 20)) std::_Exit(2);
      const auto got = c.part ? codecs::decode_exr_part(c.file, 0, {})
                              : codecs::decode_as_with(codecs::Format::OpenExr, c.file, {});
      std::fprintf(stderr, "%s\n", got ? "decoded" : got.error().message().c_str());
      std::_Exit(0);
    };
    EXPECT_EXIT(decode_short_of_memory(), ::testing::ExitedWithCode(0), c.error);
  }
}

// Images above the budget whose chunks are all there still read: scan lines, a part after
// another in a multi-part file (its table follows the first part's), and tiles with and
// without further levels.
TEST(ExrHostile, LargeFilesWithTheirDataStillRead) {
  // Above the budget means above the sanitizer pass's 64 MiB cap on one allocation: there the
  // test runs in a child without that cap.
  if (address_sanitizer_linked() && !testing::in_sanitizer_child()) {
    testing::run_in_sanitizer_child("max_allocation_size_mb=0");
    return;
  }
  Files f;
  constexpr int kSide = 4200;  // 4200 x 4200 floats: 70560000 bytes, above the 64 MiB budget
  write_flat(f.path("big.exr"), kSide, kSide, {{"Y", Imf::FLOAT}});
  {
    // The parts of a file share the display window; this one's data is 4 x 2 of it.
    Imf::Header header(Imath::Box2i({0, 0}, {kSide - 1, kSide - 1}), Imath::Box2i({0, 0}, {3, 1}));
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    std::vector<float> y(8, 0.5f);
    Imf::FrameBuffer fb;
    fb.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(y.data()), 4, 16));
    Imf::OutputFile out(f.path("small.exr").c_str(), header);
    out.setFrameBuffer(fb);
    out.writePixels(2);
  }
  std::vector<std::pair<std::string, Bytes>> files = {{"scan lines", f.read("big.exr")}};
  if (ft::have(kMultipart) && ft::run({kMultipart, "-combine", "-i", f.path("small.exr") + "::small", f.path("big.exr") + "::big", "-o",
                                         f.path("two.exr")}))
    files.emplace_back("second part", f.read("two.exr"));
  if (ft::have(kMakeTiled) && ft::run({kMakeTiled, "-t", "256", "256", f.path("big.exr"), f.path("tiled.exr")}))
    files.emplace_back("tiles", f.read("tiled.exr"));
  if (ft::have(kMakeTiled) && ft::run({kMakeTiled, "-m", "-t", "256", "256", f.path("big.exr"), f.path("mip.exr")}))
    files.emplace_back("mipmapped tiles", f.read("mip.exr"));
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const std::size_t part = what == "second part" ? 1 : 0;
    const auto got = codecs::decode_exr_part(bytes, part, {});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->width, std::uint32_t{kSide});
    EXPECT_EQ(f32_at(*got, std::size_t{kSide - 1} * kSide + (kSide - 1)), value_at(0, kSide - 1, kSide - 1));
    EXPECT_TRUE(got->warnings.empty());
  }
  EXPECT_EQ(files.size(), 4u) << "an OpenEXR tool is missing or failed (openexr package)";
}

// Mutated files through both fuzz entry points: every input gives an image or an error,
// never a crash or an allocation past the limits (the sanitizer build watches).
TEST(ExrHostile, MutatedFilesGiveImagesOrErrors) {
  Files f;
  const std::vector<Chan> rgba = {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}};
  const Imf::Compression compressions[] = {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIP_COMPRESSION,
                                           Imf::PIZ_COMPRESSION, Imf::PXR24_COMPRESSION, Imf::B44_COMPRESSION};
  std::vector<Bytes> seeds;
  for (auto c : compressions) {
    write_flat(f.path("m.exr"), 9, 5, rgba, c);
    seeds.push_back(f.read("m.exr"));
  }
  write_flat(f.path("u.exr"), 6, 4, {{"Y", Imf::FLOAT}, {"id", Imf::UINT}});
  seeds.push_back(f.read("u.exr"));
  write_deep(f.path("d.exr"), 3, 2, {"A", "B", "G", "R", "Z"},
             {{{0.5f, 1, 1, 1, 5}, {0.5f, 0, 0, 0, 2}}, {{1, 0.25f, 0.5f, 0.75f, 3}}, {}, {{1, 1, 1, 1, 1}}, {}, {}});
  seeds.push_back(f.read("d.exr"));
  if (ft::have(kMultipart) &&
      ft::run({kMultipart, "-combine", "-i", f.path("m.exr"), f.path("u.exr"), "-o", f.path("mp.exr")}))
    seeds.push_back(f.read("mp.exr"));
  if (ft::have(kMakeTiled) && ft::run({kMakeTiled, "-t", "4", "4", "-m", f.path("m.exr"), f.path("t.exr")}))
    seeds.push_back(f.read("t.exr"));
  // Deep chunks as stored and compressed, in lines and in tiles.
  seeds.push_back(deep_scan_lines(f));
  write_deep_tiled(f.path("dt.exr"), 5, 3, 2, Imf::NO_COMPRESSION);
  seeds.push_back(f.read("dt.exr"));
  write_deep_tiled(f.path("dz.exr"), 5, 3, 2, Imf::ZIPS_COMPRESSION);
  seeds.push_back(f.read("dz.exr"));
  for (const Bytes& s : seeds) {
    ASSERT_TRUE(codecs::fuzz_decode(codecs::Format::OpenExr, s));
    // Deep files have no flat part to decode.
    const auto parts = codecs::exr_info(s, {});
    ASSERT_TRUE(parts && !parts->empty());
    ASSERT_TRUE(codecs::exr::fuzz_parts(s) || (*parts)[0].deep);
  }
  std::mt19937_64 rng(0xE8u);
  const std::size_t rounds = testing::scaled(300 * seeds.size(), 30 * seeds.size());
  for (std::size_t i = 0; i < rounds; ++i) {
    const Bytes input = byte_mutator::mutate(seeds[i % seeds.size()], rng, 400);
    (void)codecs::fuzz_decode(codecs::Format::OpenExr, input);
    (void)codecs::exr::fuzz_parts(input);
  }
}

}  // namespace exr_test
}  // namespace brevanto

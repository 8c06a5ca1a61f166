#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/tests/byte_mutator.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "io/import.hpp"
#include "io/export.hpp"
#include "io/psd/psd_export.hpp"
#include "io/psd/psd_import.hpp"
#include "compose/flatten/flatten.hpp"
#include "psd/file.hpp"
#include "io/tiff/tiff_page.hpp"
#include "codecs/image.hpp"
#include "psd/io.hpp"
#include "raster/surface.hpp"
#include "psd/tests/psd_fixture.hpp"
#include "psd/tiff/transcode.hpp"

namespace brevanto {
namespace {

namespace fx = psd_fixture;
using fx::Bytes;

std::expected<io::ImportResult, io::IoError> open(const Bytes& b, std::string_view name = "t.psd") {
  return io::import(name, b, io::ImportOptions{});
}

std::array<float, 4> px(const Layer& l, int x, int y) {
  std::array<float, 4> v{};
  l.surface()->read_pixel(x, y, v);
  return v;
}

Bytes ramp(std::size_t n, std::uint8_t from) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + 10 * i);
  return b;
}

// A 4x3 RGB file: a pixel layer (RLE), a closed pass-through group holding a hidden,
// masked Multiply layer (raw) with locks, a label and fill opacity, and a layer with an
// unknown blend key.
fx::File layered() {
  fx::File f;
  f.width = 4;
  f.height = 3;
  fx::Layer base = fx::layer("Base", 0, 0, 3, 4);
  for (std::int16_t id : {0, 1, 2}) base.channels.push_back({id, ramp(12, std::uint8_t(id * 60)), 1});
  fx::Layer divider = fx::layer("</Layer group>");
  divider.blocks = {{"lsct", fx::divider(3)}};
  fx::Layer child = fx::layer("Child", 1, 1, 3, 3);
  child.blend = "mul ";
  child.opacity = 51;
  child.flags = 2 | 1;  // hidden, transparency locked
  for (std::int16_t id : {0, 1, 2, -1}) child.channels.push_back({id, ramp(4, std::uint8_t(100 + id * 20)), 0});
  child.mask = fx::Mask{1, 1, 2, 3, 255, 2};  // 2x1 at (1, 1), reveal outside, disabled
  child.channels.push_back({-2, Bytes{0, 128}, 0});
  Bytes label, lock, fill{128};
  fx::put(label, 8, 2);
  fx::put(lock, 4, 4);
  child.blocks = {{"lclr", label}, {"lspf", lock}, {"iOpa", fill}};
  fx::Layer folder = fx::layer("Group");
  folder.blocks = {{"lsct", fx::divider(2, "pass")}};
  fx::Layer odd = fx::layer("Odd", 0, 0, 1, 1);
  odd.blend = "abcd";
  odd.channels = {{0, Bytes{255}, 0}};
  f.layers = {base, divider, child, folder, odd};
  f.merged = Bytes(36, 7);
  return f;
}

TEST(PsdImport, LayersNamesModesMasksAndPixels) {
  auto r = open(fx::write(layered()), "dir/pic.psd");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const Document& doc = r->document;
  EXPECT_EQ(doc.name, "dir/pic.psd");
  EXPECT_EQ(doc.width, 4u);
  ASSERT_EQ(doc.layers.size(), 3u);
  const Layer& base = doc.layers[0];
  EXPECT_EQ(base.name, "Base");
  EXPECT_TRUE(base.visible);
  // A missing transparency channel is opaque; the RLE planes land where they were.
  EXPECT_EQ(px(base, 3, 2), (std::array<float, 4>{110 / 255.0f, 170 / 255.0f, 230 / 255.0f, 1.0f}));
  const Layer& group = doc.layers[1];
  EXPECT_EQ(group.name, "Group");
  EXPECT_EQ(group.blend, BlendMode::PassThrough);
  const auto& g = group.content.get<LayerContent::Group>();
  EXPECT_FALSE(g.expanded);
  ASSERT_EQ(g.children.size(), 1u);
  const Layer& child = g.children[0];
  EXPECT_EQ(child.name, "Child");
  EXPECT_EQ(child.blend, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(child.opacity, 0.2f);
  EXPECT_FLOAT_EQ(child.fill_opacity, 128 / 255.0f);
  EXPECT_FALSE(child.visible);
  EXPECT_TRUE(child.locks.transparency);
  EXPECT_TRUE(child.locks.position);
  EXPECT_FALSE(child.locks.pixels);
  EXPECT_EQ(child.label, LabelColor::Seafoam);
  EXPECT_EQ(px(child, 2, 2), (std::array<float, 4>{130 / 255.0f, 150 / 255.0f, 170 / 255.0f, 110 / 255.0f}));
  EXPECT_EQ(px(child, 0, 0)[3], 0.0f);
  ASSERT_TRUE(child.mask);
  EXPECT_FALSE(child.mask->enabled);
  EXPECT_TRUE(child.mask->linked);
  std::array<float, 1> m{};
  child.mask->surface.read_pixel(2, 1, m);
  EXPECT_FLOAT_EQ(m[0], 128 / 255.0f);
  child.mask->surface.read_pixel(0, 0, m);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  // The label, locks and fill opacity became fields; nothing else was kept.
  EXPECT_TRUE(child.psd_blocks.empty());
  EXPECT_EQ(doc.layers[2].blend, BlendMode::Normal);
  // Link groups from resource 1026, one id per record (0: none; the list ends early).
  fx::File linked = layered();
  linked.resources = {{1026, Bytes{0, 7, 0, 0, 0, 9, 0, 7}}};
  auto l = open(fx::write(linked));
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->document.layers[0].link_group, std::optional<std::uint64_t>(7));
  EXPECT_EQ(l->document.layers[1].content.get<LayerContent::Group>().children[0].link_group,
            std::optional<std::uint64_t>(9));
  EXPECT_EQ(l->document.layers[1].link_group, std::optional<std::uint64_t>(7));
  EXPECT_FALSE(l->document.layers[2].link_group);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"layer \"Odd\": unknown blend mode \"abcd\"; using Normal"}));
}

// A tall layer's channels (RLE, raw and ZIP) are decoded a band of rows at a time straight into
// its tiles: the reader tells of the stored bytes it has read one band of every channel
// after another (a reader holding whole planes would finish one channel first), it is
// told of every stored byte once, and the pixels are the planes the file was written with.
TEST(PsdImport, TallLayersAreDecodedBandByBandFromTheFile) {
  constexpr std::uint32_t kWidth = 300, kHeight = 1100;
  fx::File f;
  f.width = kWidth;
  f.height = kHeight;
  f.channels = 4;
  f.merged_alpha = true;
  fx::Layer l = fx::layer("Tall", 0, 0, kHeight, kWidth);
  std::mt19937 rng(3);
  const std::size_t n = std::size_t{kWidth} * kHeight;
  for (std::int16_t id : {0, 1, 2, -1}) {
    Bytes plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = static_cast<std::uint8_t>((i / 50) % 2 ? rng() : id * 30 + 20);
    l.channels.push_back({id, std::move(plane), static_cast<std::uint16_t>(id == 0 ? 1 : id == 2 ? 2 : 0)});
  }
  f.layers = {l};
  f.merged = Bytes(n * 4, 9);
  const Bytes bytes = fx::write(f);
  auto model = psd::PsdFile::from_bytes_borrowed(bytes);
  ASSERT_TRUE(model.has_value());
  const auto& stored = model->layer_info->records[0].channels;
  ASSERT_EQ(stored.size(), 4u);
  // Which channel each told stretch lies in, and the bytes told of each.
  std::vector<std::size_t> order;
  std::vector<std::uint64_t> told(4, 0);
  io::ImportOptions options{};
  bool outside = false;
  options.done_with = [&](std::span<const std::uint8_t> part) {
    // The merged image, which a layered document does not read, is given back whole.
    if (part.data() == model->image_data.view.data() && part.size() == model->image_data.view.size()) return;
    for (std::size_t c = 0; c < 4; ++c) {
      const std::uint8_t* at = stored[c].view.data();
      if (part.data() >= at && part.data() + part.size() <= at + stored[c].view.size()) {
        order.push_back(c);
        told[c] += part.size();
        return;
      }
    }
    outside = true;
  };
  auto r = io::import("tall.psd", bytes, options);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_FALSE(outside);
  // Bands of 256 rows: five of each channel, the channels taken in turn (then the end of
  // the ZIP stream, checked after the last band).
  ASSERT_GE(order.size(), 20u);
  ASSERT_LE(order.size(), 21u);
  for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(order[k], k % 4) << k;
  if (order.size() == 21) { EXPECT_EQ(order[20], 2u); }
  for (std::size_t c = 0; c < 4; ++c) {
    // An RLE channel keeps its row table (two bytes a row) to the end.
    const std::uint64_t table = stored[c].compression == psd::Compression::Rle ? 2 * kHeight : 0;
    EXPECT_EQ(told[c], stored[c].view.size() - table) << c;
  }
  ASSERT_EQ(r->document.layers.size(), 1u);
  const Surface& s = *r->document.layers[0].surface();
  const std::vector<float> got = s.read_region({0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)});
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < 4; ++c)
      wrong += got[i * 4 + c] != l.channels[c].plane[i] / 255.0f;
  EXPECT_EQ(wrong, 0u);
}

// A tall layer mask and the merged image's planes (raw and RLE; a document without
// layers, its extra channel, and a Multichannel document) are decoded a band of rows at a
// time like the layer channels: the reader tells of each plane's stored bytes in several
// stretches, the merged planes in turn band after band, and the pixels are the planes
// written. A ZIP merged image (one stream) and a damaged one take the whole decode, the
// damaged one with its warning word for word.
TEST(PsdImport, MasksAndTheMergedImageAreDecodedBandByBand) {
  constexpr std::uint32_t kWidth = 200, kHeight = 1100;
  const std::size_t n = std::size_t{kWidth} * kHeight;
  std::mt19937 rng(8);
  const auto plane = [&](std::uint8_t base, bool opaque) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = opaque ? 255 : static_cast<std::uint8_t>((i / 40) % 2 ? rng() : base);
    return p;
  };
  // How many stretches the reader is told of inside `within`, and in which of `parts`
  // (equal pieces of it) each lies.
  struct Told {
    std::size_t stretches = 0;
    std::vector<std::size_t> order;
  };
  const auto import_telling = [](const Bytes& bytes, std::span<const std::uint8_t> within, std::size_t parts,
                                 Told& told) {
    io::ImportOptions options{};
    options.done_with = [&told, within, parts](std::span<const std::uint8_t> part) {
      if (part.data() == within.data() && part.size() == within.size()) return;  // the whole, at the parse
      if (part.data() < within.data() || part.data() + part.size() > within.data() + within.size()) return;
      ++told.stretches;
      told.order.push_back(static_cast<std::size_t>(part.data() - within.data()) * parts / within.size());
    };
    return io::import("band.psd", bytes, options);
  };
  const Rect all{0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)};

  {  // A layer mask.
    fx::File f;
    f.width = kWidth, f.height = kHeight;
    fx::Layer l = fx::layer("Masked", 0, 0, kHeight, kWidth);
    for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, plane(static_cast<std::uint8_t>(id * 40), false), 1});
    l.channels.push_back({-2, plane(90, false), 1});
    l.mask = fx::Mask{0, 0, static_cast<std::int32_t>(kHeight), static_cast<std::int32_t>(kWidth), 255, 0};
    f.layers = {l};
    f.merged = Bytes(n * 3, 9);
    const Bytes bytes = fx::write(f);
    auto model = psd::PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(model.has_value());
    Told told;
    auto r = import_telling(bytes, model->layer_info->records[0].channels[3].view, 1, told);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(r->warnings.empty());
    EXPECT_GE(told.stretches, 5u);
    ASSERT_TRUE(r->document.layers[0].mask);
    const std::vector<float> got = r->document.layers[0].mask->surface.read_region(all);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i) wrong += got[i] != l.channels[3].plane[i] / 255.0f;
    EXPECT_EQ(wrong, 0u);
  }

  struct Case {
    std::uint16_t mode, channels, method;
    bool damaged;
  };
  // RGB with transparency and an extra channel; Multichannel of two.
  const Case cases[] = {{3, 5, 0, false}, {3, 5, 1, false}, {3, 5, 2, false}, {3, 5, 1, true},
                        {7, 2, 1, false}, {7, 2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " method " + std::to_string(c.method) + (c.damaged ? " damaged" : ""));
    fx::File f;
    f.mode = c.mode;
    f.channels = c.channels;
    f.width = kWidth, f.height = kHeight;
    f.layer_section = false;
    f.merged_method = c.method;
    std::vector<Bytes> planes;
    for (std::uint16_t k = 0; k < c.channels; ++k) {
      planes.push_back(plane(static_cast<std::uint8_t>(k * 50), c.mode == 3 && k == 3));
      f.merged.insert(f.merged.end(), planes.back().begin(), planes.back().end());
    }
    Bytes bytes = fx::write(f);
    auto model = psd::PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(model.has_value());
    const std::span<const std::uint8_t> stored = model->image_data.view;
    if (c.damaged) {
      // The last row of the first plane coded one byte short.
      const std::size_t at = static_cast<std::size_t>(stored.data() - bytes.data()) + 2 * (std::size_t{kHeight} - 1);
      const unsigned len = (bytes[at] << 8 | bytes[at + 1]) - 1;
      bytes[at] = static_cast<std::uint8_t>(len >> 8), bytes[at + 1] = static_cast<std::uint8_t>(len);
    }
    model = psd::PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(model.has_value());
    Told told;
    auto r = import_telling(bytes, model->image_data.view, c.channels, told);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const Document& d = r->document;
    if (c.damaged) {
      const auto whole = psd::decode_planes(psd::Compression::Rle, model->image_data.stored(),
                                            {c.channels, kWidth, kHeight, 8, false});
      ASSERT_FALSE(whole.has_value());
      EXPECT_EQ(r->warnings, (std::vector<std::string>{"merged image could not be decoded: " + whole.error().message()}));
      EXPECT_TRUE(d.layers.empty());
      EXPECT_TRUE(d.channels.empty());
      continue;
    }
    if (c.method == 2) {
      EXPECT_EQ(told.stretches, 0u);
    } else {
      // Five bands of each plane; the document's planes (colour and transparency) in turn.
      EXPECT_GE(told.stretches, 5u * c.channels);
      if (c.mode == 3) {
        for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(told.order[k], k % 4) << k;
      }
    }
    std::size_t wrong = 0;
    if (c.mode == 3) {
      ASSERT_EQ(d.layers.size(), 1u);
      ASSERT_EQ(d.channels.size(), 1u);
      const std::vector<float> got = d.layers[0].surface()->read_region(all);
      const std::vector<float> extra = d.channels[0].surface.read_region(all);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < 4; ++k) wrong += got[i * 4 + k] != planes[k][i] / 255.0f;
        wrong += extra[i] != planes[4][i] / 255.0f;
      }
    } else {
      ASSERT_EQ(d.channels.size(), c.channels);
      for (std::size_t k = 0; k < c.channels; ++k) {
        const std::vector<float> got = d.channels[k].surface.read_region(all);
        for (std::size_t i = 0; i < n; ++i) wrong += got[i] != (255 - planes[k][i]) / 255.0f;
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
  }
}

// `zip` (a file whose merged image is one ZIP stream from byte `start` to its end) with the
// stream cut short and with its checksum spoiled: the open fails with the error of the
// parse that checks the stream.
void expect_damaged_zip_fails_the_open(const Bytes& zip, std::size_t start) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut in the file" : "corrupt in the file");
    Bytes bytes = zip;
    if (cut)
      bytes.resize(start + (zip.size() - start) / 2);
    else
      bytes.back() = static_cast<std::uint8_t>(bytes.back() ^ 0x5A);
    const auto parsed = psd::PsdFile::from_bytes(bytes);
    ASSERT_FALSE(parsed.has_value());
    const auto r = open(bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "PSD: " + parsed.error().message());
  }
}

// The colour modes opened flattened (Bitmap, Indexed, Duotone) and a merged image in one
// ZIP stream are decoded a band of rows at a time: the largest buffer of decoded pixels
// held beside the tiles is a band's (at most 256 rows of four floats a pixel), far less
// than one plane of the image, and the pixels are the planes' own.
TEST(PsdImport, FlattenedModesAndZipMergedImagesAreDecodedBandByBand) {
  constexpr std::uint32_t kWidth = 64, kHeight = 8192;
  const std::size_t n = std::size_t{kWidth} * kHeight;
  const std::uint64_t band_bound = std::uint64_t{256} * kWidth * 4 * sizeof(float);
  ASSERT_LT(band_bound, n);
  std::mt19937 rng(21);
  const auto noise = [&](std::size_t size) {
    Bytes p(size);
    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    return p;
  };
  Bytes palette = noise(768);
  struct Case {
    const char* name;
    std::uint16_t mode, depth, channels, method;  // method 3: ZIP with prediction
  };
  const Case cases[] = {
      {"bitmap rle", 0, 1, 1, 1},        {"bitmap zip", 0, 1, 1, 2},          {"indexed raw", 2, 8, 1, 0},
      {"indexed alpha rle", 2, 8, 2, 1}, {"indexed alpha zip", 2, 8, 2, 2},   {"duotone zip", 8, 8, 1, 2},
      {"duotone alpha rle", 8, 8, 2, 1}, {"rgb alpha extra zip", 3, 8, 5, 2}, {"rgb alpha extra predicted", 3, 8, 5, 3},
      {"multichannel zip", 7, 8, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::File f;
    f.mode = c.mode, f.depth = c.depth, f.channels = c.channels;
    f.width = kWidth, f.height = kHeight;
    f.layer_section = false;
    f.merged_method = c.method == 3 ? 0 : c.method;
    if (c.mode == 2) f.color_mode_data = palette;
    if (c.mode == 8) f.color_mode_data = Bytes(16, 1);
    const std::size_t plane_bytes = fx::row_bytes(kWidth, c.depth) * kHeight;
    std::vector<Bytes> planes;
    for (std::uint16_t k = 0; k < c.channels; ++k) {
      // Runs and noise, so that RLE rows differ in length; RGB's transparency opaque.
      Bytes p = noise(plane_bytes);
      for (std::size_t i = 0; i < p.size(); ++i)
        if ((i / 48) % 3 == 0) p[i] = static_cast<std::uint8_t>(k * 30);
      if (c.mode == 3 && k == 3) std::fill(p.begin(), p.end(), 255);
      planes.push_back(p);
      f.merged.insert(f.merged.end(), p.begin(), p.end());
    }
    Bytes bytes = fx::write(f);
    if (c.method == 3) {
      // The raw merged image replaced by the same planes predicted and deflated.
      bytes.resize(bytes.size() - f.merged.size() - 2);
      const auto coded =
          psd::encode_planes(psd::Compression::ZipPrediction, f.merged, {c.channels, kWidth, kHeight, 8, false});
      ASSERT_TRUE(coded.has_value());
      bytes.push_back(0), bytes.push_back(3);
      bytes.insert(bytes.end(), coded->begin(), coded->end());
    }
    psd::decoded_buffers::reset();
    auto r = open(bytes);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_LE(psd::decoded_buffers::largest(), band_bound);
    // The Background and the extra channel, every channel of a Multichannel document, or a
    // flattened composite's colour and transparency, come from one pass of the stream,
    // which is the check of it too.
    if (c.method >= 2) { EXPECT_EQ(psd::decoded_buffers::inflates(), 1u) << "one read, which is the check"; }
    for (const std::string& w : r->warnings) EXPECT_EQ(w.find("could not be decoded"), std::string::npos) << w;
    const Document& d = r->document;
    const Rect all{0, 0, static_cast<std::int32_t>(kWidth), static_cast<std::int32_t>(kHeight)};
    std::size_t wrong = 0;
    const auto near = [](float got, double want) { return std::fabs(got - want) <= 1e-6; };
    if (c.mode == 7) {
      ASSERT_EQ(d.channels.size(), c.channels);
      for (std::size_t k = 0; k < c.channels; ++k) {
        const std::vector<float> got = d.channels[k].surface.read_region(all);
        for (std::size_t i = 0; i < n; ++i) wrong += got[i] != (255 - planes[k][i]) / 255.0f;
      }
      EXPECT_EQ(wrong, 0u);
      continue;
    }
    ASSERT_EQ(d.layers.size(), 1u);
    const std::vector<float> got = d.layers[0].surface()->read_region(all);
    const bool alpha = c.channels > 1;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = alpha ? planes[c.mode == 3 ? 3 : 1][i] / 255.0 : 1.0;
      switch (c.mode) {
        case 0: {  // a set bit is black
          const bool black = (planes[0][(i / kWidth) * (kWidth / 8) + (i % kWidth) / 8] >> (7 - i % 8)) & 1;
          wrong += !near(got[i * 2], black ? 0.0 : 1.0) || !near(got[i * 2 + 1], 1.0);
          break;
        }
        case 2: {
          const std::size_t index = planes[0][i];
          for (std::size_t k = 0; k < 3; ++k) wrong += !near(got[i * 4 + k], palette[index + 256 * k] / 255.0);
          wrong += !near(got[i * 4 + 3], a);
          break;
        }
        case 8: wrong += !near(got[i * 2], planes[0][i] / 255.0) || !near(got[i * 2 + 1], a); break;
        case 3:
          for (std::size_t k = 0; k < 4; ++k) wrong += got[i * 4 + k] != planes[k][i] / 255.0f;
          break;
      }
    }
    EXPECT_EQ(wrong, 0u);
    if (c.mode == 3) {
      ASSERT_EQ(d.channels.size(), 1u);
      const std::vector<float> extra = d.channels[0].surface.read_region(all);
      std::size_t off = 0;
      for (std::size_t i = 0; i < n; ++i) off += extra[i] != planes[4][i] / 255.0f;
      EXPECT_EQ(off, 0u);
    }
  }
}

// Spoils a parsed file's merged image stream after the parse (the file borrows its bytes):
// cut to half its length, or its last byte, inside the stream's checksum, changed.
void damage_merged_stream(psd::PsdFile& file, bool cut) {
  const std::span<const std::uint8_t> stored = file.image_data.view;
  if (cut) {
    file.image_data.view = stored.first(stored.size() / 2);
    return;
  }
  auto* end = const_cast<std::uint8_t*>(stored.data() + stored.size() - 1);
  *end = static_cast<std::uint8_t>(*end ^ 0x5A);
}

// The file in `zip` with its merged image stream damaged after the parse, cut short and
// with its checksum spoiled: the import falls back to the whole decode, whose error words
// the warning (the only one when `only_warning`), and opens no layer.
void expect_damaged_after_the_parse_falls_back(const Bytes& zip, const psd::PlaneLayout& layout, bool only_warning) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "short" : "corrupt");
    Bytes bytes = zip;
    auto file = psd::PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(file.has_value());
    damage_merged_stream(*file, cut);
    const auto whole = psd::decode_planes(file->image_data.compression, file->image_data.stored(), layout);
    ASSERT_FALSE(whole.has_value());
    auto r = io::psd_import::psd_to_document_with(std::move(*file), Interrupt{});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_FALSE(r->warnings.empty());
    EXPECT_EQ(r->warnings[0], "merged image could not be decoded: " + whole.error().message());
    if (only_warning) { EXPECT_EQ(r->warnings.size(), 1u); }
    EXPECT_TRUE(r->document.layers.empty());
  }
}

// Merged images in one ZIP stream (plain and with prediction) as psd-tools writes them: the
// open inflates the stream once (its read is the check of it), and the pixels are those of
// the same planes stored raw, which are read by a reader per plane. A stream damaged after
// the parse, short or corrupt in its last bytes, falls back to the whole decode, which
// words the warning; nothing is made of it. Damaged in the file, it fails the open with
// the error of a parse that checks it.
TEST(PsdImport, ZipMergedImagesAreInflatedOnce) {
  if (!testing::python_has("psd_tools, numpy, PIL")) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  testing::TempDir dir("psd-zip-merged");
  struct Case {
    const char* mode;
    int method;
    bool clear;  // transparency zero everywhere: no Background is made
    std::size_t layers, planes;
  };
  const Case cases[] = {{"RGBA", 2, false, 1, 4}, {"RGBA", 3, false, 1, 4}, {"CMYK", 2, false, 1, 4},
                        {"LA", 3, false, 1, 2},   {"RGB", 2, false, 1, 3},   {"RGBA", 2, true, 0, 4}};
  for (const Case& c : cases) {
    const std::string name = std::string(c.mode) + "-" + std::to_string(c.method) + (c.clear ? "-clear" : "");
    SCOPED_TRACE(name);
    const auto path = dir.path / (name + ".psd");
    const auto made = testing::python_oracle(std::string(BREVANTO_IO_TEST_DATA) + "/psd_tools_zip_merged.py",
                                             {path.string(), c.mode, std::to_string(c.method), c.clear ? "1" : "0"});
    ASSERT_EQ(made.status, 0) << made.out;
    const Bytes zip = testing::read_file_bytes<Bytes>(path);
    auto model = psd::PsdFile::from_bytes_borrowed(zip);
    ASSERT_TRUE(model.has_value()) << model.error().message();
    ASSERT_EQ(static_cast<int>(model->image_data.compression), c.method);
    ASSERT_EQ(model->header.channels, c.planes);
    ASSERT_FALSE(model->layer_info && !model->layer_info->records.empty());
    const psd::PlaneLayout layout{model->header.channels, model->header.width, model->header.height,
                                  model->header.depth, false};
    const auto planes = psd::decode_planes(model->image_data.compression, model->image_data.stored(), layout);
    ASSERT_TRUE(planes.has_value()) << planes.error().message();
    // The same file with its merged image stored raw.
    const auto start = static_cast<std::size_t>(model->image_data.view.data() - zip.data());
    Bytes raw(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(start - 2));
    raw.push_back(0), raw.push_back(0);
    raw.insert(raw.end(), planes->begin(), planes->end());

    psd::decoded_buffers::reset();
    auto got = open(zip);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(psd::decoded_buffers::inflates(), 1u) << "one read, which is the check";
    EXPECT_TRUE(got->warnings.empty()) << got->warnings.front();
    auto want = open(raw);
    ASSERT_TRUE(want.has_value()) << want.error().message();
    const Document& g = got->document;
    const Document& w = want->document;
    ASSERT_EQ(g.layers.size(), c.layers);
    ASSERT_EQ(w.layers.size(), c.layers);
    const Rect all{0, 0, static_cast<std::int32_t>(g.width), static_cast<std::int32_t>(g.height)};
    if (c.layers == 1) {
      EXPECT_EQ(g.layers[0].surface()->format, w.layers[0].surface()->format);
      EXPECT_TRUE(g.layers[0].surface()->to_interleaved(all) == w.layers[0].surface()->to_interleaved(all));
      // Not all one colour: the planes reached the pixels.
      EXPECT_NE(px(g.layers[0], 10, 10), px(g.layers[0], 250, 600));
    }

    // Damaged after the parse: the stream cut short, and its checksum spoiled.
    expect_damaged_after_the_parse_falls_back(zip, layout, true);
    expect_damaged_zip_fails_the_open(zip, start);
  }
}

// A layered document does not read its ZIP merged image: the stream is inflated once, to
// check it, and damaged it fails the open as the parse's check fails it.
TEST(PsdImport, LayeredZipMergedImagesAreCheckedOnce) {
  for (const std::uint16_t method : {2, 3}) {
    SCOPED_TRACE(method);
    fx::File f;
    f.width = 40, f.height = 30;
    fx::Layer base = fx::layer("Base", 0, 0, 30, 40);
    for (std::int16_t id : {0, 1, 2}) base.channels.push_back({id, ramp(1200, std::uint8_t(id * 60)), 1});
    f.layers.push_back(base);
    f.merged = ramp(3600, 9);
    f.merged_method = 0;
    Bytes bytes = fx::write(f);
    bytes.resize(bytes.size() - f.merged.size() - 2);
    const auto coded = psd::encode_planes(static_cast<psd::Compression>(method), f.merged, {3, 40, 30, 8, false});
    ASSERT_TRUE(coded.has_value());
    bytes.push_back(0), bytes.push_back(static_cast<std::uint8_t>(method));
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), coded->begin(), coded->end());
    psd::decoded_buffers::reset();
    auto r = open(bytes);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(psd::decoded_buffers::inflates(), 1u) << "the check alone";
    EXPECT_TRUE(r->warnings.empty()) << r->warnings.front();
    ASSERT_EQ(r->document.layers.size(), 1u);
    expect_damaged_zip_fails_the_open(bytes, start);
  }
}

// A flattened file of `mode` (a 1-bit Bitmap for mode 0, else 8-bit) and `channels`,
// width x height, its merged image a ramp stored with `method`, a palette for an Indexed
// one.
fx::File flat_ramp(std::uint16_t mode, std::uint16_t channels, std::uint32_t width, std::uint32_t height,
                   std::uint16_t method) {
  fx::File f;
  f.mode = mode, f.channels = channels, f.depth = mode == 0 ? 1 : 8;
  f.width = width, f.height = height;
  f.layer_section = false;
  f.merged_method = method;
  if (mode == 2) f.color_mode_data = Bytes(768, 3);
  f.merged = ramp(fx::row_bytes(width, f.depth) * height * channels, 1);
  return f;
}

// A flattened composite whose data fails to decode, in a plane it shows or in one it does
// not use, is read by the whole-plane decode after all, which words the warning; nothing
// is opened from it.
TEST(PsdImport, DamagedFlattenedCompositesFallBackToTheWholeDecode) {
  constexpr std::uint32_t kWidth = 30, kHeight = 700;
  struct Case {
    std::uint16_t mode, channels;
  };
  for (const Case& c : {Case{2, 1}, Case{8, 3}, Case{0, 1}}) {
    SCOPED_TRACE(std::to_string(c.mode) + " of " + std::to_string(c.channels));
    const fx::File f = flat_ramp(c.mode, c.channels, kWidth, kHeight, 1);
    Bytes bytes = fx::write(f);
    auto model = psd::PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(model.has_value());
    // The last row of the last plane coded one byte short.
    const std::size_t at = static_cast<std::size_t>(model->image_data.view.data() - bytes.data()) +
                           2 * (std::size_t{kHeight} * c.channels - 1);
    const unsigned len = (bytes[at] << 8 | bytes[at + 1]) - 1;
    bytes[at] = static_cast<std::uint8_t>(len >> 8), bytes[at + 1] = static_cast<std::uint8_t>(len);
    model = psd::PsdFile::from_bytes_borrowed(bytes);
    ASSERT_TRUE(model.has_value());
    const auto whole = psd::decode_planes(psd::Compression::Rle, model->image_data.stored(),
                                          {c.channels, kWidth, kHeight, f.depth, false});
    ASSERT_FALSE(whole.has_value());
    auto r = open(bytes);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_FALSE(r->warnings.empty());
    EXPECT_EQ(r->warnings[0], "merged image could not be decoded: " + whole.error().message());
    EXPECT_TRUE(r->document.layers.empty());
  }
}

// A flattened composite in one ZIP stream (read plane by plane) damaged after the parse,
// cut short or with its checksum spoiled, is read by the whole decode after all, which
// words the warning, and nothing is opened from it; damaged in the file, it fails the open
// with the error of the parse that checks it.
TEST(PsdImport, DamagedFlattenedZipCompositesFallBackOrFailTheOpen) {
  constexpr std::uint32_t kWidth = 30, kHeight = 700;
  struct Case {
    std::uint16_t mode, channels;
  };
  for (const Case& c : {Case{2, 2}, Case{8, 3}, Case{0, 1}}) {
    SCOPED_TRACE(std::to_string(c.mode) + " of " + std::to_string(c.channels));
    fx::File f = flat_ramp(c.mode, c.channels, kWidth, kHeight, 2);
    if (c.mode == 8) f.color_mode_data = Bytes(16, 1);
    const Bytes zip = fx::write(f);
    const psd::PlaneLayout layout{c.channels, kWidth, kHeight, f.depth, false};
    {
      psd::decoded_buffers::reset();
      auto sound = open(zip);
      ASSERT_TRUE(sound.has_value()) << sound.error().message();
      EXPECT_EQ(sound->document.layers.size(), 1u);
      EXPECT_EQ(psd::decoded_buffers::inflates(), 1u);
    }
    expect_damaged_after_the_parse_falls_back(zip, layout, false);
    const std::size_t start = zip.size() - fx::zip(f.merged).size();
    expect_damaged_zip_fails_the_open(zip, start);
  }
}

// A flattened composite of several colour planes at 1 bit (RGB and CMYK, with and without
// transparency) in one ZIP stream, plain and with prediction: the open inflates the stream
// once, and the pixels are those of the same planes stored raw, read by a reader per plane.
TEST(PsdImport, OneBitColourCompositesInflateTheirZipStreamOnce) {
  constexpr std::uint32_t kWidth = 37, kHeight = 300;
  struct Case {
    std::uint16_t mode, channels;
  };
  for (const Case& c : {Case{3, 3}, Case{3, 4}, Case{4, 4}, Case{4, 5}})
    for (const std::uint16_t method : {2, 3}) {
      SCOPED_TRACE(std::to_string(c.mode) + " of " + std::to_string(c.channels) + " method " + std::to_string(method));
      fx::File f = flat_ramp(c.mode, c.channels, kWidth, kHeight, method);
      f.depth = 1;
      f.merged = ramp(fx::row_bytes(kWidth, 1) * kHeight * c.channels, 1);
      // Some pixels set and some clear in every plane, the transparency's too.
      for (std::size_t i = 0; i < f.merged.size(); ++i) f.merged[i] = static_cast<std::uint8_t>(f.merged[i] * 37 + i / 5);
      f.merged_method = 0;
      const Bytes raw = fx::write(f);
      Bytes zip(raw.begin(), raw.end() - static_cast<std::ptrdiff_t>(f.merged.size() + 2));
      const auto coded = psd::encode_planes(static_cast<psd::Compression>(method), f.merged,
                                            {c.channels, kWidth, kHeight, 1, false});
      ASSERT_TRUE(coded.has_value());
      zip.push_back(0), zip.push_back(static_cast<std::uint8_t>(method));
      const std::size_t start = zip.size();
      zip.insert(zip.end(), coded->begin(), coded->end());
      psd::decoded_buffers::reset();
      auto got = open(zip);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(psd::decoded_buffers::inflates(), 1u) << "one read, which is the check";
      auto want = open(raw);
      ASSERT_TRUE(want.has_value()) << want.error().message();
      // The conversion to 8 bits for editing, and nothing else.
      EXPECT_EQ(got->warnings, want->warnings);
      EXPECT_EQ(got->warnings.size(), 1u);
      const Document& g = got->document;
      const Document& w = want->document;
      ASSERT_EQ(g.layers.size(), 1u);
      ASSERT_EQ(w.layers.size(), 1u);
      const Rect all{0, 0, static_cast<std::int32_t>(g.width), static_cast<std::int32_t>(g.height)};
      EXPECT_EQ(g.layers[0].surface()->format, w.layers[0].surface()->format);
      EXPECT_TRUE(g.layers[0].surface()->to_interleaved(all) == w.layers[0].surface()->to_interleaved(all));
      EXPECT_NE(px(g.layers[0], 1, 1), px(g.layers[0], 30, 250)) << "the planes reached the pixels";
      expect_damaged_zip_fails_the_open(zip, start);
    }
}

TEST(PsdImport, DepthsModesAndTheMergedImage) {
  // 16-bit grayscale layer, with the merged image's extra channel as an alpha channel.
  fx::File g;
  g.mode = 1;
  g.depth = 16;
  g.channels = 2;
  g.width = 2;
  fx::Layer l = fx::layer("g", 0, 0, 1, 2);
  l.channels = {{0, Bytes{0x12, 0x34, 0xFF, 0xFF}, 1}};
  g.layers = {l};
  g.merged = {0, 0, 0, 0, 0x80, 0x00, 0xFF, 0xFF};
  auto r = open(fx::write(g));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->document.mode, ColorMode::Grayscale);
  EXPECT_EQ(r->document.depth, SampleType::U16);
  std::array<float, 2> s{};
  r->document.layers[0].surface()->read_pixel(0, 0, s);
  EXPECT_FLOAT_EQ(s[0], 0x1234 / 65535.0f);
  ASSERT_EQ(r->document.channels.size(), 1u);
  EXPECT_EQ(r->document.channels[0].name, "Alpha 1");
  std::array<float, 1> a{};
  r->document.channels[0].surface.read_pixel(1, 0, a);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  // Two extra channels named by resource 1045, the second of them the quick mask (1022).
  g.channels = 3;
  g.merged.resize(12, 0x40);
  g.resources = {{1045, fx::unicode("Saved")}, {1022, Bytes{0, 2, 0}}};
  g.resources[0].second.resize(4 + 10);  // "Saved" as its count and units, no padding
  r = open(fx::write(g));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->document.channels.size(), 1u);
  EXPECT_EQ(r->document.channels[0].name, "Saved");
  ASSERT_TRUE(r->document.quick_mask);
  EXPECT_EQ(r->document.quick_mask->name, "Alpha 2");
  const Bytes ranges{0, 0, 255, 255, 0, 0, 255, 255, 10, 20, 200, 250, 0, 0, 255, 255, 1, 2, 3, 4};
  const auto blend_if = io::psd_import::blend_if_from_ranges(ranges);
  ASSERT_EQ(blend_if.ranges.size(), 2u);
  EXPECT_EQ(blend_if.ranges[1][0], (blend_if::BlendRange{{10, 20}, {200, 250}}));
  EXPECT_TRUE(io::psd_import::blend_if_from_ranges(Bytes(ranges.begin(), ranges.begin() + 12)).ranges.empty());
  EXPECT_EQ(io::psd_import::unicode_names(Bytes{0, 0, 0, 2, 0, 0x41, 0, 0, 1, 2, 3}), std::vector<std::string>{"A"});

  // No layers and four channels: a Background without locks, un-matted from white.
  fx::File m;
  m.channels = 4;
  m.layer_section = false;
  m.merged = {255, 128, 255, 0};  // 1x1: (255, 128, 255) at alpha 0
  m.merged = {200, 200, 200, 128};
  r = open(fx::write(m));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->document.layers.size(), 1u);
  const Layer& bg = r->document.layers[0];
  EXPECT_EQ(bg.name, "Background");
  EXPECT_FALSE(bg.locks.position);
  const auto v = px(bg, 0, 0);
  const float alpha = 128 / 255.0f, c = (200 / 255.0f - (1 - alpha)) / alpha;
  EXPECT_NEAR(v[0], c, 1.0f / 255);
  EXPECT_NEAR(v[3], alpha, 1e-6);
  // Three channels: an opaque, locked Background.
  m.channels = 3;
  m.merged = {10, 20, 30};
  r = open(fx::write(m));
  EXPECT_TRUE(r->document.layers[0].locks.position && r->document.layers[0].locks.transparency);

  // 32-bit float RGB, and CMYK whose stored 255 is no ink.
  fx::File hdr;
  hdr.depth = 32;
  hdr.psb = true;
  fx::Layer fl = fx::layer("f", 0, 0, 1, 1);
  Bytes quarter;
  fx::put(quarter, std::bit_cast<std::uint32_t>(0.25f), 4);
  fl.channels = {{1, quarter, 2}};
  hdr.layers = {fl};
  hdr.merged = Bytes(12);
  r = open(fx::write(hdr), "t.psb");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->document.depth, SampleType::F32);
  EXPECT_EQ(px(r->document.layers[0], 0, 0), (std::array<float, 4>{0.0f, 0.25f, 0.0f, 1.0f}));
  fx::File cmyk;
  cmyk.mode = 4;
  cmyk.channels = 4;
  fx::Layer cl = fx::layer("c", 0, 0, 1, 1);
  cl.channels = {{0, Bytes{255}, 0}, {1, Bytes{255}, 0}, {2, Bytes{0}, 0}, {3, Bytes{255}, 0}};
  cmyk.layers = {cl};
  cmyk.merged = Bytes(4);
  r = open(fx::write(cmyk));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->document.mode, ColorMode::Cmyk);
  std::array<float, 5> ink{};
  r->document.layers[0].surface()->read_pixel(0, 0, ink);
  EXPECT_EQ(ink, (std::array<float, 5>{0.0f, 0.0f, 1.0f, 0.0f, 1.0f}));

  // 16-bit Lab: PSD's neutral chroma 32768 opens as the document's 32896.
  fx::File lab;
  lab.mode = 9;
  lab.depth = 16;
  fx::Layer ll = fx::layer("l", 0, 0, 1, 1);
  ll.channels = {{0, Bytes{0x80, 0}, 0}, {1, Bytes{0x80, 0}, 0}, {2, Bytes{0xFF, 0}, 0}};
  lab.layers = {ll};
  lab.merged = Bytes(6);
  r = open(fx::write(lab));
  ASSERT_TRUE(r.has_value());
  std::array<float, 4> l16{};
  r->document.layers[0].surface()->read_pixel(0, 0, l16);
  EXPECT_EQ(l16, (std::array<float, 4>{32768 / 65535.0f, 32896 / 65535.0f, 65535 / 65535.0f, 1.0f}));

  // Indexed opens flattened with its colour table.
  fx::File ix;
  ix.mode = 2;
  ix.channels = 1;
  ix.layer_section = false;
  ix.color_mode_data = Bytes(768, 0);
  ix.color_mode_data[5] = 200, ix.color_mode_data[256 + 5] = 100, ix.color_mode_data[512 + 5] = 50;
  ix.merged = {5};
  r = open(fx::write(ix));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->document.mode, ColorMode::Indexed);
  ASSERT_TRUE(r->document.color_table);
  EXPECT_EQ(r->document.color_table->colors[5], (std::array<std::uint8_t, 3>{200, 100, 50}));
  EXPECT_NEAR(px(r->document.layers[0], 0, 0)[0], 200 / 255.0f, 1e-6);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"Indexed 8-bit document converted to Rgb 8-bit for editing"}));
}

TEST(PsdImport, UnreadableBlocksAreKeptAndDeepNestingAndCancelAreRefused) {
  fx::File f;
  fx::Layer adj = fx::layer("Levels 1");
  adj.blocks = {{"levl", Bytes{0, 2, 1, 2, 3}}, {"SoCo", Bytes{1}}};
  fx::Layer text = fx::layer("Words", 0, 0, 1, 1);
  text.channels = {{0, Bytes{9}, 0}, {-1, Bytes{255}, 0}};
  text.blocks = {{"TySh", Bytes{0, 1}}};
  fx::Layer empty = fx::layer("Empty", 0, 0, 10, 10);
  f.layers = {adj, text, empty};
  f.merged = Bytes(3);
  auto r = open(fx::write(f));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const auto& kept = r->document.layers[0].content.get<LayerContent::Adjustment>();
  const auto* unsupported = std::get_if<adjust::Unsupported>(&kept.value);
  ASSERT_NE(unsupported, nullptr);
  EXPECT_EQ(unsupported->psd_key, "levl");
  EXPECT_EQ(unsupported->raw, (Bytes{0, 2, 1, 2, 3}));
  // An unreadable type-tool block still gives a text layer (empty text, the identity),
  // showing the pixels the file stored.
  ASSERT_EQ(r->document.layers[1].content.kind(), LayerContent::Kind::Text);
  const TextLayer& words = r->document.layers[1].content.get<LayerContent::Text>();
  EXPECT_EQ(words.text, "");
  EXPECT_EQ(words.transform.m, (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
  ASSERT_TRUE(words.cache.has_value());
  EXPECT_EQ(words.cache->content_bounds(), (Rect{0, 0, 1, 1}));
  ASSERT_NE(words.psd_raw, nullptr);
  EXPECT_EQ(*words.psd_raw, (Bytes{0, 1}));
  EXPECT_EQ(r->document.layers[1].psd_blocks.size(), 1u);
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{
                "layer \"Levels 1\": its Levels settings could not be read; the layer is kept as saved but has no effect",
                "layer \"Empty\": no channel data for its 10x10 bounds; treated as empty"}));

  // 101 nested groups are refused before any conversion.
  fx::File deep;
  deep.merged = Bytes(3);
  for (int i = 0; i < 101; ++i) {
    deep.layers.push_back(fx::layer("d"));
    deep.layers.back().blocks = {{"lsct", fx::divider(3)}};
  }
  EXPECT_EQ(open(fx::write(deep)).error().message(), "unsupported: layer groups nested deeper than 100");
  io::ImportOptions cancel;
  cancel.interrupt.cancelled = [n = 0]() mutable { return ++n > 1; };
  EXPECT_EQ(io::import("a.psd", fx::write(layered()), cancel).error().message(), "cancelled");
}

// A TIFF page whose image source data holds a PSD layer payload opens layered, with the
// page's resolution in place of the payload's, from either byte order.
TEST(PsdImport, LayeredTiffPages) {
  fx::File f = layered();
  Bytes source;
  fx::put(source, "Adobe Photoshop Document Data Block");
  source.push_back(0);
  fx::block(source, "Layr", fx::layer_info_body(f), false, 4);
  fx::block(source, "Patt", Bytes{1, 2, 3}, false, 4);
  Bytes px(4 * 3 * 3, 9);
  auto page = *codecs::Image::from_raw(4, 3, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, px);
  page.metadata.image_source_data = source;
  page.metadata.resolution = std::pair{300.0f, 300.0f};
  Bytes res;
  fx::put(res, "8BIM");
  fx::put(res, 1005, 2);
  fx::put(res, 0, 2);
  fx::put(res, 16, 4);
  fx::put(res, Bytes{0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
  page.metadata.image_resources = res;
  auto r = io::tiff_page_to_document("p.tif", page, 1);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->document.name, "p.tif");
  ASSERT_EQ(r->document.layers.size(), 3u);
  EXPECT_EQ(r->document.layers[1].content.get<LayerContent::Group>().children[0].name, "Child");
  EXPECT_FLOAT_EQ(r->document.resolution, 300.0f);
  ASSERT_EQ(r->document.metadata.psd_global_blocks.size(), 1u);
  EXPECT_EQ(r->document.metadata.psd_global_blocks[0].key, psd::code("Patt"));
  // The same payload stored little-endian (converted by the transcoder) opens the same way.
  const std::vector<std::string> big_endian_warnings = r->warnings;
  const auto little = psd::tiff::transcode::transcode_blocks(std::span(source).subspan(36), false, false, true);
  ASSERT_TRUE(little) << little.error().message();
  ASSERT_TRUE(little->notes.empty());
  Bytes le_source(source.begin(), source.begin() + 36);
  le_source.insert(le_source.end(), little->bytes.begin(), little->bytes.end());
  EXPECT_EQ(std::string(le_source.begin() + 36, le_source.begin() + 40), "MIB8");
  page.metadata.image_source_data = le_source;
  r = io::tiff_page_to_document("p.tif", page, 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->warnings, big_endian_warnings);
  ASSERT_EQ(r->document.layers.size(), 3u);
  EXPECT_EQ(r->document.layers[1].content.get<LayerContent::Group>().children[0].name, "Child");
  ASSERT_EQ(r->document.metadata.psd_global_blocks.size(), 1u);
  EXPECT_EQ(r->document.metadata.psd_global_blocks[0].key, psd::code("Patt"));
  // A payload whose first signature alone is reversed does not convert: it opens flattened.
  std::swap(source[36], source[39]), std::swap(source[37], source[38]);
  page.metadata.image_source_data = source;
  r = io::tiff_page_to_document("p.tif", page, 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->document.layers.size(), 1u);
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_TRUE(r->warnings[0].starts_with("the PSD layer data could not be read (unexpected end of data")) << r->warnings[0];
  EXPECT_TRUE(r->warnings[0].ends_with("); opened flattened")) << r->warnings[0];
}

// ImageMagick writes a layered PSD (its first image is the merged one, the others the
// layers): the layers open with the pixels of the pictures it was given.
TEST(PsdImport, LayersWrittenByImageMagick) {
  const std::filesystem::path convert = "/usr/bin/convert";
  const std::filesystem::path local = "/usr/local/bin/convert";
  const auto tool = std::filesystem::exists(convert) ? convert : local;
  if (!std::filesystem::exists(tool)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed";
  testing::TempDir dir;
  std::vector<Bytes> pictures;
  std::vector<std::string> argv{tool.string(), "-depth", "8"};
  for (int k = 0; k < 3; ++k) {
    Bytes rgb(5 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * (k + 3) * 7 + k * 50);
    const auto path = dir.path / ("p" + std::to_string(k) + ".ppm");
    testing::write_ppm(path, 5, 4, rgb);
    pictures.push_back(rgb);
    argv.push_back(path.string());
  }
  argv.push_back((dir.path / "out.psd").string());
  ASSERT_EQ(testing::run_tool(argv, {.errors = testing::ToolErrors::Discarded}).status, 0);
  const auto bytes = testing::read_file_bytes<Bytes>(dir.path / "out.psd");
  auto r = open(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->document.layers.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const Layer& l = r->document.layers[k];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(px(l, x, y)[c] * 255.0f, pictures[k + 1][(y * 5 + x) * 3 + c], 0.01) << k << " " << x << "," << y;
  }
}

// The open's memory estimate of PSD and PSB files other programs wrote is the bytes their
// channels take decoded as psd-tools' own parser reads their structure: ImageMagick's
// layered files (its first picture the merged image, the others layers at offsets) at 8
// and 16 bits and as PSB, and a layerless file psd-tools wrote; a file no format row
// estimates is not estimated.
TEST(PsdImport, TheOpenEstimateIsWhatTheRecordsOfFilesOtherProgramsWroteDescribe) {
  const std::filesystem::path convert = "/usr/bin/convert";
  const std::filesystem::path local = "/usr/local/bin/convert";
  const auto tool = std::filesystem::exists(convert) ? convert : local;
  if (!std::filesystem::exists(tool)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed";
  if (!testing::python_has("psd_tools, numpy, PIL")) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  testing::TempDir dir("psd-open-estimate");
  const struct {
    std::uint32_t width, height;
    const char* page;  // where ImageMagick places the picture
  } pictures[] = {{50, 30, ""}, {20, 10, "+5+7"}, {12, 16, "+30+2"}};
  std::vector<std::string> inputs;
  for (std::size_t k = 0; k < std::size(pictures); ++k) {
    const auto& p = pictures[k];
    Bytes rgb(std::size_t{p.width} * p.height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * (k + 3) * 7 + k * 50);
    const auto path = dir.path / ("p" + std::to_string(k) + ".ppm");
    testing::write_ppm(path, p.width, p.height, rgb);
    if (*p.page) inputs.insert(inputs.end(), {"-page", p.page});
    inputs.push_back(path.string());
  }
  std::vector<std::filesystem::path> files;
  for (const auto& [depth, out] : {std::pair{"8", "im8.psd"}, std::pair{"16", "im16.psd"}, std::pair{"8", "PSB:im.psb"}}) {
    std::vector<std::string> argv{tool.string(), "-depth", depth};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    const std::string name = std::string(out).substr(std::string(out).find(':') + 1);
    argv.push_back(std::string(out).find(':') == std::string::npos ? (dir.path / out).string()
                                                                     : "PSB:" + (dir.path / name).string());
    ASSERT_EQ(testing::run_tool(argv, {.errors = testing::ToolErrors::Discarded}).status, 0) << out;
    files.push_back(dir.path / name);
  }
  const auto made = testing::python_oracle(std::string(BREVANTO_IO_TEST_DATA) + "/psd_tools_zip_merged.py",
                                           {(dir.path / "layerless.psd").string(), "RGBA", "2", "0"});
  ASSERT_EQ(made.status, 0) << made.out;
  files.push_back(dir.path / "layerless.psd");
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto said = testing::python_oracle(std::string(BREVANTO_IO_TEST_DATA) + "/psd_tools_decoded_bytes.py",
                                             {file.string()});
    ASSERT_EQ(said.status, 0) << said.out;
    const std::uint64_t want = std::stoull(said.out);
    const Bytes bytes = testing::read_file_bytes<Bytes>(file);
    EXPECT_EQ(io::open_estimate(file.filename().string(), bytes), want);
    // At the sizes ImageMagick was given: the 8-bit file's merged image and its two layers.
    if (file.filename() == "im8.psd") EXPECT_EQ(want, 50u * 30 * 3 + 20 * 10 * 3 + 12 * 16 * 3);
    // Within a limit of 1 MiB (none of these reaches it) and past one of none.
    const std::string name = file.filename().string();
    EXPECT_FALSE(io::open_memory_refusal(name, bytes, 1));
    EXPECT_EQ(io::open_memory_refusal(name, bytes, 0),
              name + ": opening it needs about 1 MiB, more than the memory limit of 0 MiB (Preferences › Performance › "
                     "Memory usage (MB))");
  }
  // SVG text is a document format no row estimates.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
  EXPECT_FALSE(io::open_estimate("x.svg", Bytes(svg.begin(), svg.end())));
}

// Layers and masks at the ends of the coordinate range open without overflow.
TEST(PsdImport, LayersAtTheEdgesOfTheCoordinateRange) {
  fx::File f;
  const std::int32_t hi = 2147483647, lo = -2147483647 - 1;
  fx::Layer far = fx::layer("far", hi - 2, hi - 3, hi, hi);
  far.channels = {{0, Bytes(6, 1), 0}, {-1, Bytes(6, 255), 1}};
  far.mask = fx::Mask{lo, lo, lo + 2, lo + 2, 0, 0};
  far.channels.push_back({-2, Bytes(4, 200), 0});
  fx::Layer low = fx::layer("low", lo, lo, lo + 1, lo + 2);
  low.channels = {{1, Bytes(2, 3), 0}};
  f.layers = {far, low};
  f.merged = Bytes(3);
  auto r = open(fx::write(f));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->document.layers.size(), 2u);
  EXPECT_TRUE(r->warnings.empty());
}

// The open's estimate of a file the full parse reads is what the parsed header and records
// say: the merged image and every channel over the rectangle it is decoded over, at the
// file's depth; with no layer info read, at least the merged image.
void estimate_agrees_with_the_parse(const Bytes& b) {
  const auto estimate = psd::PsdFile::decoded_bytes(b);
  const auto f = psd::PsdFile::from_bytes_borrowed(b);
  if (!f) return;
  ASSERT_TRUE(estimate.has_value()) << estimate.error().message();
  const psd::Header& h = f->header;
  const std::uint64_t sample = h.depth <= 8 ? 1 : h.depth / 8;
  std::uint64_t want = std::uint64_t{h.width} * h.height * h.channels * sample;
  if (!f->layer_info) {
    EXPECT_GE(*estimate, want);
    return;
  }
  for (const psd::LayerRecord& r : f->layer_info->records)
    for (const psd::ChannelData& c : r.channels) {
      const auto* m = std::get_if<psd::LayerMask>(&r.mask);
      const psd::Rect rect = c.id == -2 && m ? m->rect : c.id == -3 && m ? (m->real ? m->real->rect : m->rect) : r.rect;
      if (const auto size = rect.size()) want += std::uint64_t{size->first} * size->second * sample;
    }
  EXPECT_EQ(*estimate, want);
}

// Every prefix of a layered fixture and random damage open as a document or fail with an
// error, never a crash; the open's estimate of each agrees with what the parse reads.
TEST(PsdImport, DamagedFilesOpenOrFail) {
  std::vector<Bytes> seeds{fx::write(layered())};
  fx::File g = layered();
  g.psb = true;
  seeds.push_back(fx::write(g));
  for (const Bytes& seed : seeds) {
    ASSERT_TRUE(psd::PsdFile::from_bytes_borrowed(seed).has_value());
    ASSERT_NO_FATAL_FAILURE(estimate_agrees_with_the_parse(seed));
    for (std::size_t n = 0; n < seed.size(); n += 3) {
      const Bytes cut(seed.begin(), seed.begin() + n);
      auto r = open(cut);
      if (!r) {
        EXPECT_FALSE(r.error().message().empty());
      }
      ASSERT_NO_FATAL_FAILURE(estimate_agrees_with_the_parse(cut));
    }
    std::mt19937_64 rng(seed.size());
    for (std::size_t i = 0; i < testing::scaled(1500, 100); ++i) {
      const Bytes damaged = byte_mutator::mutate(seed, rng, 200);
      auto r = open(damaged);
      if (!r) {
        EXPECT_FALSE(r.error().message().empty());
      }
      ASSERT_NO_FATAL_FAILURE(estimate_agrees_with_the_parse(damaged));
    }
  }
}

}  // namespace
}  // namespace brevanto

namespace brevanto {
namespace {

Bytes save_psd(const Document& doc, std::string_view name = "x.psd", std::vector<std::string>* warnings = nullptr) {
  auto r = io::export_(doc, name, {});
  EXPECT_TRUE(r.has_value()) << r.error().message();
  if (!r) return {};
  if (warnings) *warnings = r->warnings;
  return std::move(r->bytes);
}

// Every pixel of the canvas of two surfaces as their stored bytes.
void expect_same_pixels(const Surface& a, const Surface& b, const Rect& canvas, const std::string& what) {
  ASSERT_EQ(a.format, b.format) << what;
  EXPECT_EQ(a.to_interleaved(canvas), b.to_interleaved(canvas)) << what;
}

// The fields a PSD file holds, layer by layer down the tree.
void expect_same_layers(const LayerList& a, const LayerList& b, const Rect& canvas) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Layer& x = a[i];
    const Layer& y = b[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.blend, y.blend) << x.name;
    EXPECT_EQ(x.visible, y.visible) << x.name;
    EXPECT_EQ(x.locks, y.locks) << x.name;
    EXPECT_EQ(x.label, y.label) << x.name;
    EXPECT_EQ(x.clipped, y.clipped) << x.name;
    EXPECT_NEAR(x.opacity, y.opacity, 0.51 / 255) << x.name;
    EXPECT_NEAR(x.fill_opacity, y.fill_opacity, 0.51 / 255) << x.name;
    EXPECT_EQ(x.blend_if, y.blend_if) << x.name;
    EXPECT_EQ(x.link_group, y.link_group) << x.name;
    EXPECT_EQ(x.content.kind(), y.content.kind()) << x.name;
    ASSERT_EQ(bool(x.mask), bool(y.mask)) << x.name;
    if (x.mask) {
      EXPECT_EQ(x.mask->enabled, y.mask->enabled) << x.name;
      EXPECT_EQ(x.mask->linked, y.mask->linked) << x.name;
      EXPECT_NEAR(x.mask->density, y.mask->density, 0.51 / 255) << x.name;
      EXPECT_EQ(x.mask->feather, y.mask->feather) << x.name;
      expect_same_pixels(x.mask->surface, y.mask->surface, canvas, x.name + " mask");
    }
    if (const auto* g = x.content.get_if<LayerContent::Group>()) {
      EXPECT_EQ(g->expanded, y.content.get<LayerContent::Group>().expanded) << x.name;
      expect_same_layers(g->children, y.content.get<LayerContent::Group>().children, canvas);
    } else if (x.surface()) {
      expect_same_pixels(*x.surface(), *y.surface(), canvas, x.name);
    }
  }
}

// A document of the mode and depth: a half-transparent gradient layer with a mask, a
// group holding a clipped, hidden, locked layer, and an empty layer.
Document sample_document(ColorMode mode, SampleType depth) {
  Document doc = Document::create("d", 5, 4, mode, depth);
  const ColorMode storage = mode == ColorMode::Cmyk || mode == ColorMode::Lab ? mode
                            : mode == ColorMode::Grayscale                     ? ColorMode::Grayscale
                                                                               : ColorMode::Rgb;
  const PixelFormat f{storage, depth, true};
  const std::size_t ch = f.channels();
  std::vector<float> v(4 * 3 * ch);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37) % 101) / 100.0f;
  Layer a = Layer::raster("Gradient é", f);
  a.content.get<LayerContent::Raster>().write_region(Rect{1, 0, 5, 3}, v);
  LayerMask m = LayerMask::reveal_all();
  const std::vector<float> mv{0.25f, 0.5f};
  m.surface.write_region(Rect{0, 1, 2, 2}, mv);
  m.density = 0.5f;
  m.linked = false;
  a.mask = Shared<LayerMask>(std::move(m));
  a.opacity = 0.6f;
  a.blend = BlendMode::Screen;
  Layer c = Layer::raster("Clipped", f);
  c.content.get<LayerContent::Raster>().write_region(Rect{0, 0, 2, 2}, std::vector<float>(4 * ch, 0.75f));
  c.clipped = true;
  c.visible = false;
  c.locks.position = c.locks.all = true;
  c.label = LabelColor::Violet;
  c.fill_opacity = 0.2f;
  c.blend_if.ranges = {{blend_if::BlendRange{{10, 20}, {200, 255}}, blend_if::BlendRange{}}};
  c.link_group = a.link_group = 3;
  LayerContent::Group g;
  g.children.push_back(std::move(c));
  g.expanded = true;
  Layer group = Layer::create("Group", LayerContent(std::move(g)));
  group.blend = BlendMode::PassThrough;
  doc.layers.push_back(std::move(a));
  doc.layers.push_back(std::move(group));
  doc.layers.push_back(Layer::raster("Empty", f));
  return doc;
}

// Saved and opened again, each mode and depth (PSD and PSB) keeps its layers, masks and
// pixels exactly.
TEST(PsdExport, DocumentsReopenWithTheirLayers) {
  struct Case {
    ColorMode mode;
    SampleType depth;
    const char* name;
  };
  const Case cases[] = {{ColorMode::Rgb, SampleType::U8, "a.psd"},       {ColorMode::Rgb, SampleType::U16, "a.psd"},
                        {ColorMode::Rgb, SampleType::F32, "a.psb"},      {ColorMode::Grayscale, SampleType::U8, "a.psb"},
                        {ColorMode::Grayscale, SampleType::U16, "a.psd"}, {ColorMode::Cmyk, SampleType::U8, "a.psd"},
                        {ColorMode::Lab, SampleType::U16, "a.psd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(c.mode)) + " " + std::to_string(int(c.depth)));
    Document doc = sample_document(c.mode, c.depth);
    doc.resolution = 150.0f;
    doc.guides.horizontal = {1.5};
    doc.guides.vertical = {3.0};
    std::vector<std::string> warnings;
    const Bytes bytes = save_psd(doc, c.name, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    auto file = psd::PsdFile::from_bytes(bytes);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->header.psb, std::string_view(c.name) == "a.psb");
    // Five records: the layer, the group's end marker, its child, the group, the empty one.
    ASSERT_TRUE(file->layer_info);
    EXPECT_EQ(file->layer_info->records.size(), 5u);
    EXPECT_EQ(bool(file->layer_info_source), c.depth != SampleType::U8);
    auto back = open(bytes, c.name);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    const Document& d = back->document;
    EXPECT_EQ(back->warnings, std::vector<std::string>{});
    EXPECT_EQ(d.mode, c.mode);
    EXPECT_EQ(d.depth, c.depth);
    EXPECT_FLOAT_EQ(d.resolution, 150.0f);
    EXPECT_EQ(d.guides, doc.guides);
    expect_same_layers(doc.layers, d.layers, Rect{0, 0, 5, 4});
  }
}

// The merged image, the saved channels and the Quick Mask, the kept resources and blocks,
// the PSD ids, and what the export can only approximate (with its warnings).
// The PSB estimate counts a layer's pixels within its content, not within the tiles it
// happens to store: stored tiles that hold only transparent pixels at two far corners of a
// 20000 px canvas leave the estimate under the limit, and the same tiles holding a pixel
// each carry it over.
TEST(PsdExport, SizeEstimateCountsContentNotStoredTiles) {
  Document d = Document::create("tiles", 20000, 20000, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("corners", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface& s = l.content.get<LayerContent::Raster>();
  const Rect first{0, 0, 1, 1}, last{19999, 19999, 20000, 20000};
  s.write_region(first, std::vector<float>(4, 0.0f));
  s.write_region(last, std::vector<float>(4, 0.0f));
  const Rect tiles = s.tile_bounds();
  ASSERT_TRUE(tiles.x0 <= 0 && tiles.y0 <= 0 && tiles.x1 >= 20000 && tiles.y1 >= 20000);
  ASSERT_TRUE(s.content_bounds().is_empty());
  d.layers.push_back(l);
  EXPECT_FALSE(io::psd_export::psd_size_exceeds_limit(d));
  s.write_region(first, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
  s.write_region(last, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
  ASSERT_EQ(s.content_bounds(), (Rect{0, 0, 20000, 20000}));
  d.layers.back() = l;
  EXPECT_TRUE(io::psd_export::psd_size_exceeds_limit(d));
}

TEST(PsdExport, MergedImageChannelsAndKeptData) {
  Document doc = Document::with_background("d", 3, 2, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f});
  AlphaChannel a;
  a.name = "Saved";
  a.surface.write_region(Rect{0, 0, 1, 1}, std::vector<float>{1.0f});
  doc.channels.push_back(a);
  a.name = "Quick";
  doc.quick_mask = a;
  doc.metadata.xmp = "<x/>";
  doc.metadata.psd_resources.push_back({4000, "kept", make_shared_bytes({1, 2, 3})});
  doc.metadata.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("Patt"), make_shared_bytes({9, 9})});
  doc.metadata.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("Lr16"), make_shared_bytes({0, 0})});
  doc.layers[0].psd_id = 5;
  doc.layers[0].psd_blocks.push_back({psd::code("abcd"), make_shared_bytes({7, 7, 7})});
  doc.layers[0].vector_mask = Shared<VectorMask>(VectorMask{});
  doc.layers[0].vector_mask->feather = 2.0f;
  Layer glow = Layer::raster("Glowing", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  glow.blend = BlendMode::Glow;
  doc.layers.push_back(std::move(glow));
  doc.work_path = vector::Path{};
  std::vector<std::string> warnings;
  const Bytes bytes = save_psd(doc, "x.psd", &warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "layer \"Glowing\": Glow has no PSD equivalent and was written as Normal; save as .qvelt to preserve it"}));
  auto f = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f.has_value());
  // Opaque: three colour planes, the saved channel and the Quick Mask at index 4.
  EXPECT_EQ(f->header.channels, 5u);
  EXPECT_FALSE(f->layer_info->merged_alpha);
  const auto rgba = f->composite_rgba8();
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(Bytes(rgba->pixels.begin(), rgba->pixels.begin() + 4), (Bytes{51, 102, 153, 255}));
  const auto find = [&](std::uint16_t id) {
    return std::find_if(f->resources.begin(), f->resources.end(), [&](const auto& r) { return r.id == id; });
  };
  ASSERT_NE(find(1022), f->resources.end());
  EXPECT_EQ(find(1022)->data, (Bytes{0, 4, 0}));
  EXPECT_EQ(find(4000)->data, (Bytes{1, 2, 3}));
  EXPECT_EQ(f->resources.back().id, 1057);
  // The kept "Lr16" block gives way to the records; the pattern block passes through.
  ASSERT_EQ(f->global_blocks.size(), 1u);
  EXPECT_EQ(f->global_blocks[0].key, psd::code("Patt"));
  EXPECT_EQ(f->layer_info->records[0].block(psd::code("lyid"))->data, (Bytes{0, 0, 0, 5}));
  EXPECT_EQ(f->layer_info->records[1].block(psd::code("lyid"))->data, (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(f->layer_info->records[0].block(psd::code("abcd"))->data, (Bytes{7, 7, 7, 0}));
  // Without a pixel mask, the vector mask's feather alone: flags 16, parameter bit 3.
  const auto* vm = std::get_if<psd::LayerMask>(&f->layer_info->records[0].mask);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->flags, 16);
  EXPECT_EQ(vm->default_color, 255);
  EXPECT_EQ(vm->parameters->bits, 8);
  EXPECT_EQ(vm->parameters->vector_feather, 2.0);
  EXPECT_EQ(f->layer_info->records[0].channels.size(), 4u);
  auto back = open(bytes);
  ASSERT_TRUE(back.has_value());
  const Document& d = back->document;
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].name, "Saved");
  ASSERT_TRUE(d.quick_mask);
  EXPECT_EQ(d.metadata.xmp, doc.metadata.xmp);
  EXPECT_EQ(d.layers[0].psd_id, std::optional<std::uint32_t>(5));
  expect_same_pixels(d.channels[0].surface, doc.channels[0].surface, Rect{0, 0, 3, 2}, "channel");
  // A transparent pixel keeps the merged transparency channel, its colour matted over white.
  Document t = Document::create("t", 2, 1, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("half", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, 1, 1}, std::vector<float>{0, 0, 0, 1});
  t.layers.push_back(std::move(l));
  auto tf = psd::PsdFile::from_bytes(save_psd(t));
  ASSERT_TRUE(tf.has_value());
  EXPECT_EQ(tf->header.channels, 4u);
  EXPECT_TRUE(tf->layer_info->merged_alpha);
  const auto planes = psd::decode_planes(tf->image_data.compression, tf->image_data.data, {4, 2, 1, 8, false});
  EXPECT_EQ(*planes, (Bytes{0, 255, 0, 255, 0, 255, 255, 0}));
  // A fill layer without a matching cache is rendered and written with its pixels.
  Document fd = Document::create("f", 2, 2, ColorMode::Rgb, SampleType::U8);
  fd.layers.push_back(Layer::create("Fill", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f}}))));
  std::vector<std::string> fw;
  auto filled = open(save_psd(fd, "x.psd", &fw));
  EXPECT_EQ(fw, (std::vector<std::string>{}));
  ASSERT_TRUE(filled.has_value());
  ASSERT_TRUE(filled->document.layers[0].fill_cache);
  std::array<float, 4> cached{};
  filled->document.layers[0].fill_cache->surface.read_pixel(1, 1, cached);
  EXPECT_EQ(cached, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
  // The PSB decision: forced by the extension, and the estimate of a small document.
  EXPECT_FALSE(io::psd_export::psd_size_exceeds_limit(t));
  EXPECT_TRUE(psd::PsdFile::from_bytes(save_psd(t, "x.psb"))->header.psb);
  EXPECT_TRUE(io::writes("psd") && io::writes("psb"));
  // The estimate alone decides at 30000 px a side; a side beyond it makes PSB with a warning.
  EXPECT_TRUE(io::psd_export::psd_size_exceeds_limit(Document::create("big", 30000, 30000, ColorMode::Rgb, SampleType::U8)));
  EXPECT_FALSE(io::psd_export::psd_size_exceeds_limit(Document::create("ok", 20000, 20000, ColorMode::Rgb, SampleType::U8)));
  std::vector<std::string> w;
  EXPECT_TRUE(psd::PsdFile::from_bytes(save_psd(Document::create("wide", 30001, 1, ColorMode::Bitmap, SampleType::U8), "x.psd", &w))->header.psb);
  EXPECT_EQ(w, (std::vector<std::string>{"document exceeds 30000 px; written as PSB", "Bitmap document written as Grayscale"}));
}

// Multichannel documents: no layers, the channels stored inverted, 32 bits written as 16.
TEST(PsdExport, MultichannelDocumentsWriteTheirChannels) {
  Document doc = Document::create("m", 2, 1, ColorMode::Multichannel, SampleType::F32);
  for (const float v : {0.25f, 1.0f}) {
    AlphaChannel a;
    a.name = "C";
    a.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
    a.surface.write_region(Rect{0, 0, 2, 1}, std::vector<float>{v, 0.0f});
    doc.channels.push_back(a);
  }
  doc.layers.push_back(Layer::raster("l", PixelFormat{ColorMode::Rgb, SampleType::F32, true}));
  std::vector<std::string> w;
  auto f = psd::PsdFile::from_bytes(save_psd(doc, "x.psd", &w));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(w, (std::vector<std::string>{"32-bit Multichannel written as 16 bits/channel (32-bit Multichannel isn't supported)",
                                         "Multichannel documents have no layers: the layers were not written"}));
  EXPECT_EQ(f->header.depth, 16);
  EXPECT_EQ(f->header.channels, 2);
  EXPECT_FALSE(f->layer_info);
  const auto planes = psd::decode_planes(f->image_data.compression, f->image_data.data, {2, 2, 1, 16, false});
  EXPECT_EQ(*planes, (Bytes{0xBF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
}

// ImageMagick reads a written layered file: its layers with their sizes, and the merged
// image as we composed it.
TEST(PsdExport, ImageMagickReadsTheLayers) {
  const std::filesystem::path convert = "/usr/bin/convert";
  if (!std::filesystem::exists(convert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed";
  Document doc = Document::with_background("d", 6, 4, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1.0f, 0.5f, 0.0f, 0.0f}, 1.0f});
  Layer top = Layer::raster("Top", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v(3 * 2 * 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 1.0f : static_cast<float>(i % 5) / 4.0f;
  top.content.get<LayerContent::Raster>().write_region(Rect{2, 1, 5, 3}, v);
  doc.layers.push_back(std::move(top));
  testing::TempDir dir;
  const auto path = dir.path / "layers.psd";
  const Bytes bytes = save_psd(doc);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto id = testing::run_tool({"/usr/bin/identify", "-format", "%w %h %X %Y\n", path.string()});
  ASSERT_EQ(id.status, 0) << id.out;
  EXPECT_EQ(id.out, "6 4 +0 +0\n6 4 +0 +0\n3 2 +2 +1\n");
  const auto ppm = dir.path / "flat.ppm";
  ASSERT_EQ(testing::run_tool({convert.string(), path.string() + "[0]", ppm.string()}).status, 0);
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(testing::read_ppm(ppm, w, h, rgb));
  auto flat = flatten_to_surface(std::make_shared<const Document>(doc), PixelFormat{ColorMode::Rgb, SampleType::U8, false}, std::nullopt);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(rgb, flat->to_interleaved(Rect{0, 0, 6, 4}));
}

}  // namespace
}  // namespace brevanto

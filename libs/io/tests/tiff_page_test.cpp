// TIFF pages as documents: flat pages turned upright, layered pages through the PSD
// services' slot (or flattened when their layer data cannot be read), and the rules of
// the layered page's PSD assembly.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"
#include "io/layered/psd_services.hpp"
#include "io/tiff/tiff_page.hpp"

namespace brevanto {
namespace tiff_page_test {

using Bytes = std::vector<std::uint8_t>;
using codecs::ChannelLayout;
using codecs::SampleType;
using io::ImportResult;

// Builds an 8-bit RGB page whose bytes run 0, 11, 22 and so on, wrapping at 256. `source` becomes
// the page's layer data; leaving it out gives a flat page.
codecs::Image page(std::uint32_t w, std::uint32_t h, std::optional<Bytes> source = std::nullopt) {
  Bytes px(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 11);
  auto img = *codecs::Image::from_raw(w, h, ChannelLayout::Rgb, SampleType::U8, px);
  img.metadata.image_source_data = std::move(source);
  return img;
}

// The text in parentheses is the reason for flattening. This one is what comes back when no
// layered-page mapper is installed; a mapper that fails supplies its own.
const std::string kFlattened =
    "the PSD layer data could not be read (PSD layer data is not supported in this build); opened flattened";
const std::string kOrientation = "the TIFF's orientation tag was ignored so the layers stay aligned with the image";

// Stands in for the PSD library for one test.
using ServicesGuard = io::psd_services::ServicesScope;

// With no mapper installed, a page with layer data still opens, as one flattened layer with a
// warning. The size shows whether the orientation was applied.
TEST(TiffPage, FlatAndLayeredPagesWithoutPsdServices) {
  const io::psd_services::Services none;
  // The guard must live until the last call in the test, since the services apply only within its
  // scope.
  ServicesGuard guard(none);
  struct Case {
    std::optional<Bytes> source;
    std::uint16_t orientation;
    std::uint32_t width, height;
    std::vector<std::string> warnings;
  };
  // Orientations 6 and 8 are quarter turns, so a 3 x 2 page comes out 2 x 3. A page with layer
  // data stays 3 x 2 even when it ends up flattened, and the ignored tag adds a second warning
  // after the first.
  const Case cases[] = {
      {std::nullopt, 1, 3, 2, {}},
      {std::nullopt, 6, 2, 3, {}},  // flat pages turn upright
      {Bytes{}, 8, 2, 3, {}},       // empty layer data counts as none
      {Bytes{1, 2, 3}, 1, 3, 2, {kFlattened}},
      {Bytes{1, 2, 3}, 6, 3, 2, {kFlattened, kOrientation}},  // layered: as stored
  };
  for (const Case& c : cases) {
    auto r = io::tiff_page_to_document("p.tif", page(3, 2, c.source), c.orientation);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->document.name, "p.tif");
    EXPECT_EQ(r->document.width, c.width) << c.orientation;
    EXPECT_EQ(r->document.height, c.height) << c.orientation;
    EXPECT_EQ(r->document.layers.size(), 1u);
    EXPECT_EQ(r->warnings, c.warnings) << c.orientation;
  }
}

// The first byte of the layer data picks the outcome: 1 fails in a way that lets the page open
// flattened, 2 fails the whole import, and other values succeed. It reads that byte unchecked, so
// the data must not be empty.
std::expected<ImportResult, io::psd_services::LayeredPageError> fake_mapped(std::string_view name,
                                                                               const codecs::Image& p) {
  if ((*p.metadata.image_source_data)[0] == 1)
    return std::unexpected(io::psd_services::LayeredPageError{true, "bad signature", {}});
  if ((*p.metadata.image_source_data)[0] == 2)
    return std::unexpected(io::psd_services::LayeredPageError{
        false, {}, io::IoError::text(io::IoError::Kind::Unsupported, "layer groups nested deeper than 100")});
  ImportResult r{Document::create(name, p.width, p.height, ColorMode::Rgb, brevanto::SampleType::U8), {"layer data: odd"}};
  // Two layers tell a mapped page from a flattened one, which has a single layer.
  r.document.layers.push_back(Layer::create("a", LayerContent{}));
  r.document.layers.push_back(Layer::create("b", LayerContent{}));
  return r;
}

// Checks how a mapper's result is passed on: its warnings come first, an unreadable layer block
// falls back to the flattened page, and its other error reaches the caller unchanged.
TEST(TiffPage, LayeredPagesThroughThePsdServices) {
  io::psd_services::Services services;
  services.map_layered_page = &fake_mapped;
  ServicesGuard guard(services);
  struct Case {
    std::uint8_t source;
    std::uint16_t orientation;
    std::size_t layers;
    std::vector<std::string> warnings;
    std::string error;
  };
  const std::string unreadable = "the PSD layer data could not be read (bad signature); opened flattened";
  // Orientation 3 is a half turn, which wouldn't alter the size, so in that row only the warning
  // shows that the tag was ignored.
  const Case cases[] = {
      {0, 1, 2, {"layer data: odd"}, ""},
      {0, 6, 2, {"layer data: odd", kOrientation}, ""},
      {1, 1, 1, {unreadable}, ""},
      {1, 3, 1, {unreadable, kOrientation}, ""},
      {2, 6, 0, {}, "unsupported: layer groups nested deeper than 100"},
  };
  for (const Case& c : cases) {
    auto r = io::tiff_page_to_document("l.tif", page(3, 2, Bytes{c.source}), c.orientation);
    // An error row has no document to inspect, so it ends here.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->document.width, 3u);  // never turned
    EXPECT_EQ(r->document.layers.size(), c.layers);
    EXPECT_EQ(r->warnings, c.warnings);
  }
}

// Without a page number the format is detected first, so plain text is unrecognized; with one, the
// bytes go straight to the TIFF codec, which complains about the header instead.
TEST(TiffPage, DecodeErrors) {
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  auto r = io::import_tiff_page("x.tif", text, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "codec: unrecognized image format");
  r = io::import_tiff_page("x.tif", text, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "codec: Tiff: malformed data: not a TIFF or BigTIFF header");
  // A TIFF header reaches the TIFF codec, whose errors come back as codec errors; the
  // import front door sends TIFF files here.
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  // The bytes are a little-endian header pointing at offset 8, where a directory with zero entries
  // is announced. They pass detection, and so fail inside the codec both with and without a page
  // number.
  for (const auto& p : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0}}) {
    r = io::import_tiff_page("x.tif", tiff, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, io::IoError::Kind::Codec);
  }
  auto door = io::import("x.tif", tiff, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_FALSE(door);
  // `r` still holds the loop's last result, the one for page 0, and the front door must report the
  // same message.
  EXPECT_EQ(door.error().message(), r.error().message());
}

// Spells out a float's bits high byte first, the order expected of merged planes: 1.0f is
// 0x3F800000 and gives 3F 80 00 00.
Bytes be32(float f) {
  const auto b = std::bit_cast<std::uint32_t>(f);
  return {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16), static_cast<std::uint8_t>(b >> 8),
          static_cast<std::uint8_t>(b)};
}

// Copies the values in the host's byte order, as images hold their samples; only the expected
// planes are written out as big-endian.
Bytes native(std::initializer_list<std::uint16_t> v) {
  Bytes out(v.size() * 2);
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

Bytes native_f(std::initializer_list<float> v) {
  Bytes out(v.size() * 4);
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

// Interleaved samples must come out as whole planes, one channel after another and high byte
// first. CMYK inks are inverted, while gray, RGB and alpha keep their values.
TEST(TiffPage, MergedPlanes) {
  struct Case {
    ChannelLayout layout;
    SampleType sample;
    std::uint32_t width;
    Bytes samples;  // interleaved, native order
    Bytes planes;
  };
  Bytes f32_planes;
  // The inks 0.25, 0, 0.5 and 1 turn into 1 minus each; the final 0.25 is alpha and stays.
  for (float f : {0.75f, 1.0f, 0.5f, 0.0f, 0.25f}) {  // C M Y K inverted, alpha kept
    const Bytes b = be32(f);
    f32_planes.insert(f32_planes.end(), b.begin(), b.end());
  }
  // Inversion subtracts from the type's maximum: 64 becomes 255 - 64 = 191, and the 16-bit 1000
  // becomes 64535, or FC 17. In the two-pixel rows, both samples of a channel precede the next
  // channel.
  const Case cases[] = {
      {ChannelLayout::Rgb, SampleType::U8, 2, {1, 2, 3, 4, 5, 6}, {1, 4, 2, 5, 3, 6}},
      {ChannelLayout::CmykA, SampleType::U8, 1, {0, 64, 255, 255, 10}, {255, 191, 0, 0, 10}},
      {ChannelLayout::Cmyk, SampleType::U16, 1, native({0, 1000, 65535, 1}), {0xFF, 0xFF, 0xFC, 0x17, 0, 0, 0xFF, 0xFE}},
      {ChannelLayout::CmykA, SampleType::F32, 1, native_f({0.25f, 0.0f, 0.5f, 1.0f, 0.25f}), f32_planes},
      // Half floats 0.25 and 1.0 (0x3400, 0x3C00), inverted as 32-bit floats.
      {ChannelLayout::Cmyk, SampleType::F16, 1, native({0x3400, 0x3C00, 0x3400, 0x3C00}),
       [] {
         Bytes b;
         for (float f : {0.75f, 0.0f, 0.75f, 0.0f}) {
           const Bytes v = be32(f);
           b.insert(b.end(), v.begin(), v.end());
         }
         return b;
       }()},
      {ChannelLayout::GrayA, SampleType::U16, 2, native({0x0102, 0xFFFF, 0x0304, 0}),
       {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto img = codecs::Image::from_raw(c.width, 1, c.layout, c.sample, c.samples);
    ASSERT_TRUE(img);
    auto planes = io::tiff_layers::merged_planes(*img);
    ASSERT_TRUE(planes) << planes.error().message();
    EXPECT_EQ(*planes, c.planes) << codecs::printed_name(c.layout);
  }
}

TEST(TiffPage, ResolutionResourceAndGroupNesting) {
  struct Res {
    std::pair<float, float> res;
    Bytes bytes;
  };
  // Each resolution is 16.16 fixed point: 72.5 becomes 0x00488000. Negative values become 0, too
  // large ones stop at 0xFFFFFFFF, and 0.00001 * 65536, about 0.66, rounds to 1.
  const Res res[] = {
      {{72, 72}, {0, 0x48, 0, 0, 0, 1, 0, 1, 0, 0x48, 0, 0, 0, 1, 0, 1}},
      {{72.5f, -3}, {0, 0x48, 0x80, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}},
      {{1e10f, 0.00001f}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1}},
  };
  for (const Res& r : res) EXPECT_EQ(io::tiff_layers::resolution_resource(r.res), r.bytes) << r.res.first;

  // Bottom to top, a group is its bounding divider first and its folder record last.
  auto nested = [](int n) {
    // Builds n dividers (3), one plain layer (0) and n folder records (1), which makes a nest
    // exactly n groups deep.
    Bytes kinds(static_cast<std::size_t>(n), 3);
    kinds.push_back(0);
    kinds.insert(kinds.end(), static_cast<std::size_t>(n), 1);
    return kinds;
  };
  Bytes siblings;
  // Each group closes before the next opens, so the depth stays at 1: what is limited is nesting,
  // not the number of groups.
  for (int i = 0; i < 150; ++i) siblings.insert(siblings.end(), {3, 0, 2});
  // Four folder records close groups that were never opened. The count must not wrap below zero,
  // and the 100 dividers after them must still be accepted.
  Bytes underflow = {1, 2, 1, 2};
  underflow.insert(underflow.end(), 100, 3);
  // 100 levels is the deepest nest accepted and 101 the first refused; an empty list passes.
  const std::pair<Bytes, bool> cases[] = {{nested(100), true}, {nested(101), false}, {siblings, true},
                                          {underflow, true},   {Bytes{}, true}};
  for (const auto& [kinds, ok] : cases) {
    auto r = io::tiff_layers::check_group_nesting(kinds);
    EXPECT_EQ(r.has_value(), ok) << kinds.size();
    if (!r) {
      EXPECT_EQ(r.error().message(), "unsupported: layer groups nested deeper than 100");
    }
  }
}

}  // namespace tiff_page_test
}  // namespace brevanto

// Flat images opened as one-layer documents, and the records every import shares.
#include <gtest/gtest.h>

#include <cmath>

#include "base/testing/scale.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_import.hpp"
#include "io/records.hpp"

namespace brevanto {
namespace flat_import_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::Image;
using L = ChannelLayout;
using CS = codecs::SampleType;

// Builds a repeatable test image. Every colour sample lies between 0.1 and 0.9 and changes slowly
// from pixel to pixel, so a JPEG round trip moves it only slightly and no sample sits at the ends
// of the range.
Image picture(std::uint32_t w, std::uint32_t h, L l, CS s) {
  std::vector<float> v(std::size_t{w} * h * codecs::channels(l));
  const unsigned ch = codecs::channels(l);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::size_t x = (i / ch) % w, y = (i / ch) / w;
    // The sine runs along x and the cosine down y; the 0.1 step per channel keeps the channels of
    // a pixel different, so swapped channels would show up in a comparison.
    v[i] = 0.5f + 0.4f * static_cast<float>(std::sin(0.2 * x + 0.1 * (i % ch)) * std::cos(0.15 * y));
  }
  // Overwrites the alpha samples with a mix of half and full opacity. For RGBA the indices 3, 7,
  // 11 and 15 give i / 7 = 0, 1, 1 and 2, hence 0.5, 1, 1 and 0.5.
  if (codecs::has_alpha(l))
    for (std::size_t i = codecs::channels(l) - 1; i < v.size(); i += codecs::channels(l)) v[i] = (i / 7) % 2 ? 1.0f : 0.5f;
  return *Image::from_normalized(w, h, l, s, v);
}

TEST(IoRecords, UnequalResolutionWarning) {
  struct Case {
    double h, v;
    std::optional<std::string> want;
  };
  // A difference of 0.005 ppi passes silently and one of 0.01 is reported. The arguments are
  // horizontal then vertical, but the text names the vertical value first.
  const Case cases[] = {
      {72, 72.005, std::nullopt},
      {72, 72, std::nullopt},
      {72, 72.01, "the vertical resolution (72.01 ppi) differs from the horizontal (72.00 ppi); the document keeps 72.00 ppi for both"},
      {72, 96, "the vertical resolution (96.00 ppi) differs from the horizontal (72.00 ppi); the document keeps 72.00 ppi for both"},
  };
  for (const auto& c : cases) EXPECT_EQ(io::unequal_resolution_warning(c.h, c.v), c.want) << c.v;
}

TEST(IoRecords, ErrorTexts) {
  using K = io::IoError::Kind;
  // The kind decides the prefix: Raw and the cancelled error carry none, while Pdn, UnknownFormat,
  // codec and native errors put their own in front of the detail.
  EXPECT_EQ(io::IoError::codec(codecs::CodecError::unrecognized()).message(), "codec: unrecognized image format");
  EXPECT_EQ(io::IoError::text(K::Raw, "not a raw file").message(), "not a raw file");
  EXPECT_EQ(io::IoError::cancelled().message(), "cancelled");
  EXPECT_EQ(io::IoError::text(K::Pdn, "x").message(), "PDN: x");
  EXPECT_EQ(io::IoError::text(K::UnknownFormat, "a.xyz").message(), "unknown file format: a.xyz");
  EXPECT_EQ(io::IoError::native(FormatError::Corrupt("bad")).message(), "qvelt: corrupt .qvelt bundle: bad");
}

// Files written by the codec layer open as documents of the mapped mode and depth, with
// the layer of the mapped name and locks, the same pixels, and the metadata carried.
TEST(FlatImport, DocumentsFromFiles) {
  struct Case {
    // Also passed to import_flat as the document name, which the test reads back.
    const char* name;
    Image img;
    Format f;
    ColorMode mode;
    SampleType depth;
    const char* layer;
    // Expected state of both the transparency and the position lock: set for the images without
    // alpha, clear for the RGBA one.
    bool locked;
  };
  const Case cases[] = {
      {"rgb jpeg", picture(40, 30, L::Rgb, CS::U8), Format::Jpeg, ColorMode::Rgb, SampleType::U8, "Background", true},
      {"rgba png", picture(40, 30, L::Rgba, CS::U8), Format::Png, ColorMode::Rgb, SampleType::U8, "Layer 0", false},
      {"gray16 png", picture(17, 9, L::Gray, CS::U16), Format::Png, ColorMode::Grayscale, SampleType::U16, "Background", true},
      {"cmyk jpeg", picture(16, 16, L::Cmyk, CS::U8), Format::Jpeg, ColorMode::Cmyk, SampleType::U8, "Background", true},
  };
  for (const auto& c : cases) {
    Image img = c.img;
    // Exact in JFIF (whole dots per inch) and in pHYs (10000 and 5000 per metre).
    img.metadata.resolution = std::pair{254.0f, 127.0f};
    img.metadata.xmp = "<x:xmpmeta/>";
    codecs::EncodeOptions o;
    // Top quality and full-resolution chroma keep the JPEG cases within the small tolerance
    // checked at the end of the loop.
    o.jpeg_quality = 100;
    o.jpeg_subsample = false;
    const auto bytes = codecs::encode(img, c.f, o);
    ASSERT_TRUE(bytes.has_value()) << c.name;
    auto r = io::import_flat(c.name, *bytes);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    const Document& d = r->document;
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.mode, c.mode) << c.name;
    EXPECT_EQ(d.depth, c.depth) << c.name;
    // The document has one resolution and takes the horizontal value; the vertical one survives
    // only in the warning checked below.
    EXPECT_EQ(d.resolution, 254.0f) << c.name;
    EXPECT_EQ(d.metadata.xmp.has_value(), true) << c.name;
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].name, c.layer) << c.name;
    EXPECT_EQ(d.layers[0].locks.transparency, c.locked) << c.name;
    EXPECT_EQ(d.layers[0].locks.position, c.locked) << c.name;
    EXPECT_FALSE(r->import_only || r->preview_only);
    EXPECT_EQ(r->warnings, std::vector<std::string>{"the vertical resolution (127.00 ppi) differs from the horizontal "
                                                    "(254.00 ppi); the document keeps 254.00 ppi for both"})
        << c.name;
    const Surface* s = d.layers[0].surface();
    ASSERT_NE(s, nullptr);
    // Holds for the opaque sources too: the layer's surface has an alpha channel whatever the file
    // had.
    EXPECT_TRUE(s->format.alpha);
    EXPECT_EQ(s->format.mode, c.mode);
    const auto px = s->to_interleaved(Rect{0, 0, static_cast<std::int32_t>(img.width), static_cast<std::int32_t>(img.height)});
    // The reference is the source picture with alpha added where it had none, matching the
    // surface: Gray becomes GrayA, Rgb becomes Rgba and the remaining case, Cmyk, becomes CmykA.
    const auto want = img.convert(codecs::has_alpha(img.layout) ? img.layout
                                  : img.layout == L::Gray      ? L::GrayA
                                  : img.layout == L::Rgb       ? L::Rgba
                                                               : L::CmykA,
                                  img.sample);
    // Must stop the test on a mismatch, because the loop below indexes both buffers by the length
    // of px.
    ASSERT_EQ(px.size(), want.data.size()) << c.name;
    int worst = 0;
    for (std::size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(px[i]) - int(want.data[i])));
    // JPEG is lossy, so a byte may be off by up to 4; PNG has to come back exactly, which for the
    // 16-bit case means both bytes of each sample.
    EXPECT_LE(worst, c.f == Format::Jpeg ? 4 : 0) << c.name;
  }
}

TEST(FlatImport, WarningsAndRefusals) {
  const std::vector<std::uint8_t> noise = {0x13, 0x37, 0x00, 0xFF, 0x42, 0x42, 0x42, 0x42, 0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ(io::import_flat("n", noise).error().message(), "codec: unrecognized image format");

  // Half floats become 32-bit float documents with a warning; nearly equal resolutions
  // give none.
  Image half = picture(5, 4, L::Rgb, CS::F16);
  // The 0.004 ppi difference is under the reporting limit, so the exact list below must hold no
  // resolution warning.
  half.metadata.resolution = std::pair{72.0f, 72.004f};
  // Added by hand because image_to_document takes an already decoded image; the decoder's warnings
  // come ahead of the importer's own.
  half.warnings.push_back(codecs::DecodeWarning::frames(3));
  const auto r = io::image_to_document("h", half);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->document.depth, SampleType::F32);
  EXPECT_EQ(r->document.resolution, 72.0f);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"only the first of 3 frames was imported",
                                                   "16-bit float samples are stored as 32-bit float"}));
}

// Conversion runs in slices of source rows; a picture taller than one slice comes out
// whole and exact.
TEST(FlatImport, SurfaceFromSlices) {
  // A row is 60000 bytes at 8-bit RGB. With 69 rows per slice, 150 rows split into 69, 69 and 12,
  // and 600 rows into eight full slices and one of 48.
  const std::uint32_t w = 20000;
  // 69 rows per slice at 8-bit RGB: three slices, the last one short, or nine at full size.
  const std::uint32_t h = testing::test_scale() < 1 ? 150 : 600;
  Image img = *Image::from_raw(w, h, L::Rgb, CS::U8, std::vector<std::uint8_t>(std::size_t{w} * h * 3));
  // Each row is the one above plus 228 modulo 256, so rows 69 apart differ by 116, and a slice
  // that was repeated, skipped or put in the wrong place would not match.
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>((i * 131) >> 3);
  const auto s = io::image_surface(img, L::Rgba, CS::U8);
  ASSERT_TRUE(s.has_value());
  const auto px = s->to_interleaved(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  // The whole picture converted in one call is the reference for the sliced result.
  EXPECT_TRUE(px == img.convert(L::Rgba, CS::U8).data);
}

}  // namespace flat_import_test
}  // namespace brevanto

// The Targa alpha convention end to end: 32-bit Targas opened as "Background" plus
// "Alpha 1", every row of the export table written and read back by the Targa decoder,
// the round trip, and the reverse step of image-sequence frames.
#include <gtest/gtest.h>

#include "codecs/decode.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"
#include "io/tga/tga.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace tga_test {

using codecs::ChannelLayout;
using L = ChannelLayout;
using Bytes = std::vector<std::uint8_t>;

// An uncompressed true-colour Targa, top row first; `px` holds RGB or RGBA per pixel.
Bytes targa(std::uint16_t w, std::uint16_t h, bool alpha, const Bytes& px) {
  // The first twelve of the header's eighteen bytes: no ID field, no colour map, image type 2 and
  // an origin at 0, 0.
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Sizes go low byte first. In the last header byte, 0x20 marks the top row as first and the low
  // four bits give the alpha depth, so 32-bit pixels need 0x28.
  b.insert(b.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h),
                     static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(alpha ? 32 : 24),
                     static_cast<std::uint8_t>(alpha ? 0x28 : 0x20)});
  const std::size_t ch = alpha ? 4 : 3;
  // Each step takes a whole pixel, so the length of `px` must be a multiple of `ch`, and the
  // caller must make it agree with `w` and `h`: neither is checked here.
  for (std::size_t i = 0; i < px.size(); i += ch) {
    b.insert(b.end(), {px[i + 2], px[i + 1], px[i]});  // stored BGR(A)
    if (alpha) b.push_back(px[i + 3]);
  }
  return b;
}

// Rect takes edges, not a size; with the origin at 0, 0 the width and height serve as the right
// and bottom edges. Samples come back interleaved, pixel by pixel.
std::vector<float> region(const Surface& s, std::int32_t w, std::int32_t h) { return s.read_region(Rect{0, 0, w, h}); }

// Turns 8-bit values into the 0 to 1 floats that surfaces hold, so 102 becomes 0.4 and 51 becomes
// 0.2. The tests compare these with exact equality, so the division has to stay in this form.
std::vector<float> scaled(std::initializer_list<int> v) {
  std::vector<float> out;
  for (const int x : v) out.push_back(static_cast<float>(x) / 255.0f);
  return out;
}

// Opens each file through the flat importer and checks both halves of the split: the layer keeps
// the colours with alpha 1, and the file's alpha moves into a channel. An alpha that is zero
// throughout still becomes a channel, while a 24-bit file gets none.
TEST(TargaImport, AlphaBecomesTheChannelAlpha1) {
  // An empty `channel` means that the document must end up without alpha channels.
  struct Case { const char* name; bool alpha; Bytes px; std::vector<int> channel; };
  const Case cases[] = {
      {"32-bit", true, {200, 100, 50, 0, 10, 20, 30, 128, 1, 2, 3, 255}, {0, 128, 255}},
      {"32-bit, alpha all zero", true, {200, 100, 50, 0, 10, 20, 30, 0, 1, 2, 3, 0}, {0, 0, 0}},
      {"24-bit", false, {200, 100, 50, 10, 20, 30, 1, 2, 3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = io::import_flat("x.tga", targa(3, 1, c.alpha, c.px));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const Document& d = r->document;
    ASSERT_EQ(d.layers.size(), 1u);
    const Layer& layer = d.layers[0];
    EXPECT_EQ(layer.name, "Background");
    EXPECT_TRUE(layer.locks.transparency);
    EXPECT_TRUE(layer.locks.position);
    const auto& surface = std::get<LayerContent::Raster>(layer.content.value);
    const std::vector<float> px = region(surface, 3, 1);
    // Three pixels of four samples, even for the 24-bit file, whose layer also carries an alpha
    // sample. The fatal check keeps the indexing below in range.
    ASSERT_EQ(px.size(), 12u);
    for (std::size_t i = 0; i < 3; ++i) {
      // The source stride follows the file's depth, while the layer's stride stays at 4.
      const std::size_t src = i * (c.alpha ? 4 : 3);
      // Red and blue are the samples that a missed BGR swap would exchange: the first pixel would
      // read 50 and 200 instead of 200 and 50.
      EXPECT_EQ(px[i * 4 + 0], c.px[src] / 255.0f);
      EXPECT_EQ(px[i * 4 + 2], c.px[src + 2] / 255.0f);
      EXPECT_EQ(px[i * 4 + 3], 1.0f) << "the image is opaque";
    }
    if (c.channel.empty()) {
      EXPECT_TRUE(d.channels.empty());
      continue;
    }
    ASSERT_EQ(d.channels.size(), 1u);
    const AlphaChannel& a = d.channels[0];
    EXPECT_EQ(a.name, "Alpha 1");
    EXPECT_EQ(a.color, (Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}));
    EXPECT_FALSE(a.spot.has_value());
    EXPECT_EQ(a.opacity, 0.5f);
    EXPECT_EQ(a.indicates, ColorIndicates::MaskedAreas);
    // Grayscale without alpha means one sample per pixel, which is why the region read below
    // yields just three values.
    EXPECT_EQ(a.surface.format, (PixelFormat{ColorMode::Grayscale, d.depth, false}));
    EXPECT_EQ(region(a.surface, 3, 1), scaled({c.channel[0], c.channel[1], c.channel[2]}));
  }
}

// A 2 x 1 RGB document: pixels (200, 100, 50) and (10, 20, 30), the second at alpha 51
// when translucent, with `channels` alpha channels ({102, 255}, then {0, 0}) and a spot
// channel that never counts.
Document export_doc(bool translucent, int channels) {
  // The first pixel stays opaque in both variants, so a translucent document also shows that
  // compositing leaves opaque colours alone.
  const Bytes px = {200, 100, 50, 255, 10, 20, 30, static_cast<std::uint8_t>(translucent ? 51 : 255)};
  Document d = io::image_to_document("d", *codecs::Image::from_raw(2, 1, L::Rgba, codecs::SampleType::U8, px))->document;
  for (int i = 0; i < channels; ++i) {
    AlphaChannel a;
    a.name = "Alpha " + std::to_string(i + 1);
    // The two channels differ, so a result shows which of them was used: 102, 255 can come from
    // the first channel only.
    a.surface.write_region(Rect{0, 0, 2, 1}, i == 0 ? scaled({102, 255}) : scaled({0, 0}));
    d.channels.push_back(std::move(a));
  }
  AlphaChannel spot;
  spot.name = "Spot";
  // A value in `spot` is what sets this channel apart from an alpha channel; the export code skips
  // channels that have one.
  spot.spot = std::pair{Color{ColorMode::Rgb, {0.0f, 1.0f, 0.0f, 0.0f}, 1.0f}, 1.0f};
  // 7 appears in none of the expected outputs, so a spot channel written as alpha by mistake would
  // show up.
  spot.surface.write_region(Rect{0, 0, 2, 1}, scaled({7, 7}));
  d.channels.push_back(std::move(spot));
  return d;
}

// Each row exports a fresh document, compares the warnings in order, then decodes the bytes and
// compares them sample by sample. The rows vary the requested depth, the number of alpha channels
// and whether the layer is translucent.
TEST(TargaExport, AlphaFollowsTheTable) {
  const std::optional<io::TgaBits> unset, b24 = io::TgaBits::Bits24, b32 = io::TgaBits::Bits32;
  const Bytes plain = {200, 100, 50, 10, 20, 30};
  // The second pixel has alpha 51, or 0.2, so red becomes 10 * 0.2 + 255 * 0.8 = 206; green and
  // blue give 208 and 210 the same way. The opaque first pixel is unchanged.
  const Bytes matted = {200, 100, 50, 206, 208, 210};  // 10, 20, 30 at 0.2 over white
  const std::string not_saved = "a 24-bit Targa has no alpha; not saved: ";
  const std::string matte24 = "transparency composited over white; a 24-bit Targa has no alpha";
  const std::string matte_channel = "transparency composited over white; the alpha channel is the Targa's alpha";
  const std::string several = "Targa holds one alpha channel; with several, none was written";
  struct Case {
    std::optional<io::TgaBits> depth;
    int channels;
    bool translucent;
    Bytes rgb;                 // the written colours
    std::vector<int> alpha;    // the written alpha; empty: a 24-bit file
    std::vector<std::string> warnings;
  };
  // With one channel, that channel replaces the layer's own transparency, so the colours must be
  // matted first. With several, the transparency itself is kept (255, 51) and the colours stay
  // unmatted. An unset depth yields 24 bits only when there is neither transparency nor an alpha
  // channel.
  const Case cases[] = {
      {b24, 1, false, plain, {}, {not_saved + "\"Alpha 1\""}},
      {b24, 2, true, matted, {}, {not_saved + "\"Alpha 1\", \"Alpha 2\"", matte24}},
      {b24, 0, true, matted, {}, {matte24}},
      {unset, 1, false, plain, {102, 255}, {}},
      {b32, 1, true, matted, {102, 255}, {matte_channel}},
      {unset, 2, false, plain, {255, 255}, {several}},
      {b32, 2, true, {200, 100, 50, 10, 20, 30}, {255, 51}, {several}},
      {unset, 0, true, {200, 100, 50, 10, 20, 30}, {255, 51}, {}},
      {b32, 0, false, plain, {255, 255}, {}},
      {unset, 0, false, plain, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << (c.depth ? (*c.depth == io::TgaBits::Bits24 ? 24 : 32) : 0)
                                      << ", channels " << c.channels << ", translucent " << c.translucent);
    io::ExportOptions o;
    o.tga_bits = c.depth;
    o.encode.keep_metadata = false;  // no resolution warning: only the Targa's own
    const auto r = io::export_(export_doc(c.translucent, c.channels), "out.tga", o);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->warnings, c.warnings);
    // The format is named outright, so the result doesn't depend on detection; a Targa has no
    // signature at its start.
    const auto img = codecs::decode_as_with(codecs::Format::Tga, r->bytes, codecs::Limits{});
    ASSERT_TRUE(img.has_value()) << img.error().message();
    // The decoded layout stands for the depth written: Rgb for 24 bits, Rgba for 32. It has to
    // match before the loops below index a fourth sample.
    ASSERT_EQ(img->layout, c.alpha.empty() ? L::Rgb : L::Rgba);
    const unsigned ch = codecs::channels(img->layout);
    for (std::size_t p = 0; p < 2; ++p) {
      // The decoded pixels advance by `ch`, the expected colours by 3, since alpha is listed
      // separately.
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(img->data[p * ch + k], c.rgb[p * 3 + k]) << p << " " << k;
      if (!c.alpha.empty()) {
        EXPECT_EQ(img->data[p * ch + 3], c.alpha[p]) << p;
      }
    }
  }
}

// Two cases outside the table: a depth request that doesn't fit the image only warns, while an
// alpha channel that doesn't fit the composite is an error.
TEST(TargaExport, GrayscaleAndSizeMismatch) {
  Document gray = io::image_to_document("g", *codecs::Image::from_raw(2, 1, L::Gray, codecs::SampleType::U8, {9, 99}))->document;
  io::ExportOptions o;
  o.tga_bits = io::TgaBits::Bits32;
  o.encode.keep_metadata = false;
  const auto r = io::export_(gray, "g.tga", o);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->warnings, std::vector<std::string>{"32-bit Targa applies to RGB images; the grayscale image is written as it is"});
  // The requested 32 bits have no effect: the file decodes as plain gray, with no alpha added.
  EXPECT_EQ(codecs::decode_as_with(codecs::Format::Tga, r->bytes, codecs::Limits{})->layout, L::Gray);

  // Exactly one alpha channel is needed here, because with none or several `tga_image` returns
  // before it compares sizes.
  const Document d = export_doc(false, 1);
  std::vector<std::string> warnings;
  // Three pixels wide against the document's two. Being Rgb, the image skips the matte step and
  // goes straight to the size check.
  auto wide = *codecs::Image::from_raw(3, 1, L::Rgb, codecs::SampleType::U8, Bytes(9, 1));
  const auto bad = io::tga_image(d, std::move(wide), std::nullopt, warnings);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "unsupported: the composite and the alpha channel differ in size");
}

// Follows one alpha through import, export and decoding, then through the step that moves it back
// into the layer, and ends with the documents that this step must leave as they are.
TEST(TargaRoundTrip, OpenedAlphaIsSavedAgainAndFramesGetTransparencyBack) {
  const Bytes px = {200, 100, 50, 0, 10, 20, 30, 128, 1, 2, 3, 255};
  const Bytes file = targa(3, 1, true, px);
  auto opened = io::import_flat("x.tga", file);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  // The depth stays unset, so the single alpha channel alone makes the file 32-bit.
  io::ExportOptions o;
  o.encode.keep_metadata = false;
  const auto saved = io::export_(opened->document, "y.tga", o);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_TRUE(saved->warnings.empty());
  const auto back = codecs::decode_as_with(codecs::Format::Tga, saved->bytes, codecs::Limits{});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->layout, L::Rgba);
  // The opened layer is opaque, so the values 0, 128 and 255 can only have come back through the
  // channel. Equality also shows that the colours under alpha 0 survive.
  EXPECT_EQ(back->data, px);

  // The frame loader's reverse step.
  Document frame = opened->document;
  // Works on a copy: the cases further down start again from `opened->document` and rely on its
  // locked, opaque layer.
  io::tga_alpha_channel_to_transparency(frame);
  ASSERT_EQ(frame.layers.size(), 1u);
  EXPECT_EQ(frame.layers[0].name, "Layer 0");
  EXPECT_FALSE(frame.layers[0].locks.transparency);
  EXPECT_FALSE(frame.layers[0].locks.position);
  EXPECT_TRUE(frame.channels.empty());
  const auto rgba = region(std::get<LayerContent::Raster>(frame.layers[0].content.value), 3, 1);
  // Covers all four samples of the three pixels, so the first pixel must still hold 200, 100, 50
  // although its alpha is 0.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(rgba[i], px[i] / 255.0f) << i;

  // Two channels, or a spot channel: left alone.
  Document two = opened->document;
  // A copy of the same channel is enough, as only the number of channels matters.
  two.channels.push_back(two.channels[0]);
  Document spot = opened->document;
  // The colour is irrelevant; having a value is what makes the only channel a spot channel.
  spot.channels[0].spot = std::pair{Color{}, 1.0f};
  for (Document* d : {&two, &spot}) {
    io::tga_alpha_channel_to_transparency(*d);
    EXPECT_EQ(d->layers[0].name, "Background");
    EXPECT_TRUE(d->layers[0].locks.transparency);
    EXPECT_FALSE(d->channels.empty());
    // Index 7 is the second pixel's alpha. It would be 128 / 255 had the channel been moved back.
    EXPECT_EQ(region(std::get<LayerContent::Raster>(d->layers[0].content.value), 3, 1)[7], 1.0f);
  }
}

// Through the import door, which recognises the file first: a Targa stored right to left
// opens unmirrored, and one whose unused colour map comes before true-colour pixels opens.
TEST(TargaImport, RightToLeftAndUnusedColourMapOpenThroughTheDoor) {
  // The pixels are listed in stored order, so once the flag below is set, (10, 20, 30) must open
  // on the left: red and blue read 10, 30, 200, 50.
  Bytes mirrored = targa(2, 1, false, {200, 100, 50, 10, 20, 30});
  // Byte 17 is the last header byte, which already holds the top-row-first bit; OR keeps that bit
  // in place.
  mirrored[17] |= 0x10;  // right to left: the file's first pixel is the rightmost
  // The header announces a map of two 24-bit entries, the six bytes 9, 9, 9, 8, 8, 8. The reader
  // has to step over them, or they would be taken for the two pixels.
  Bytes unused_map = {0, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 9, 9, 9, 8, 8, 8};
  // Pixel data in BGR order: 50, 100, 200 is the colour (200, 100, 50).
  unused_map.insert(unused_map.end(), {50, 100, 200, 30, 20, 10});
  struct Case {
    const char* name;
    Bytes file;
    std::vector<float> rgb;  // the first two pixels' red and blue
  };
  const Case cases[] = {
      {"right to left", mirrored, scaled({10, 30, 200, 50})},
      {"unused colour map", unused_map, scaled({200, 50, 10, 30})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = io::import("x.tga", c.file, {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(r->document.layers.size(), 1u);
    const auto& surface = std::get<LayerContent::Raster>(r->document.layers[0].content.value);
    const std::vector<float> px = region(surface, 2, 1);
    ASSERT_EQ(px.size(), 8u);
    // With four samples per pixel, 0 and 2 are the first pixel's red and blue, 4 and 6 the
    // second's.
    EXPECT_EQ((std::vector<float>{px[0], px[2], px[4], px[6]}), c.rgb);
  }
}

}  // namespace tga_test
}  // namespace brevanto

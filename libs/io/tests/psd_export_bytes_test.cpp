// The bytes of written PSD files, held fixed: documents of every depth and colour mode
// the writer takes (random pixels with partial alpha, odd sizes, layers off the canvas's
// origin, a layer mask, NaN and out-of-range float samples), each file's BLAKE3 against the
// digest the writer gave when these cases were made. A change to how the writer splits,
// converts or packs its planes must leave every file byte for byte the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "format/hash/blake3.hpp"
#include "io/export.hpp"
#include "io/psd/psd_export.hpp"
#include "psd/file.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

struct Case {
  const char* name;
  ColorMode mode;
  SampleType sample;
  std::int32_t w, h;
  psd::Compression rows;
  bool matte;
  const char* digest;
};

// Random normalised samples over r; floats also get values outside 0..1, NaN and infinity.
Surface random_surface(PixelFormat f, const Rect& r, std::mt19937& rng) {
  Surface s(f);
  const std::size_t ch = f.channels();
  std::vector<float> v(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()) * ch);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (std::size_t i = 0; i < v.size(); ++i) {
    float x = unit(rng);
    if (f.alpha && i % ch == ch - 1) x = i % 7 == 0 ? 1.0f : 0.25f + 0.75f * x;
    if (f.sample == SampleType::F32 && i % 97 == 5) x = 1.5f;
    if (f.sample == SampleType::F32 && i % 101 == 7) x = -0.25f;
    if (f.sample == SampleType::F32 && i % 211 == 3) x = std::numeric_limits<float>::quiet_NaN();
    if (f.sample == SampleType::F32 && i % 307 == 9) x = std::numeric_limits<float>::infinity();
    v[i] = x;
  }
  s.write_region(r, v);
  return s;
}

Document make_document(const Case& c) {
  Document d = Document::create("bytes", static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h), c.mode,
                                c.sample);
  std::mt19937 rng(static_cast<std::uint32_t>(c.w * 131 + c.h * 7 + static_cast<int>(c.mode) * 3 +
                                              static_cast<int>(c.sample)));
  const PixelFormat f{c.mode, c.sample, true};
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen};
  for (int i = 0; i < 3; ++i) {
    // Layers at odd offsets, one reaching past the canvas's right and bottom edges.
    const Rect r{i * 3 - 1, i * 5, c.w - 2 + i * 4, c.h - 1 + i};
    Layer l = Layer::create("layer " + std::to_string(i), LayerContent(random_surface(f, r, rng)));
    l.blend = modes[i];
    l.opacity = i == 2 ? 0.6f : 1.0f;
    if (i == 1) {
      LayerMask m = LayerMask::reveal_all();
      m.surface = random_surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                 Rect{2, 1, c.w / 2 + 1, c.h - 3}, rng);
      l.mask = std::move(m);
    }
    d.layers.push_back(std::move(l));
  }
  return d;
}

std::string digest_of(const Case& c) {
  const Document d = make_document(c);
  auto mapped = io::psd_export::document_to_psd_nested(d, {c.rows, false, c.matte}, 0);
  if (!mapped) return "not mapped: " + mapped.error().message();
  auto bytes = mapped->first.to_bytes();
  if (!bytes) return "not written: " + bytes.error().message();
  return blake3::hex(blake3::hash(*bytes));
}

TEST(PsdExportBytes, FilesStayByteForByteTheSame) {
  const Case cases[] = {
      {"rgb8 packbits", ColorMode::Rgb, SampleType::U8, 67, 45, psd::Compression::Rle, true,
       "b8dc9de2b1ec87b79c3716238b52a717a8b6a5adac2ad201391fb3a2c5f0fc2b"},
      {"rgb8 raw", ColorMode::Rgb, SampleType::U8, 67, 45, psd::Compression::Raw, true,
       "a576573f9e8001f16745cc7638b809ef0691c25d7217b867ef0cf47c9e78ed38"},
      {"rgb8 unmatted", ColorMode::Rgb, SampleType::U8, 300, 257, psd::Compression::Rle, false,
       "20efbcbdc7fc42bdf38c7a1f785c139e67afb2c5c15d9489fabde81abdd4a4f6"},
      {"rgb16", ColorMode::Rgb, SampleType::U16, 41, 38, psd::Compression::Rle, true,
       "aee9fc52eb489ee9da80a364cb87d8405a64fd030cd433977b75798044aa05eb"},
      {"rgb32", ColorMode::Rgb, SampleType::F32, 33, 29, psd::Compression::Rle, true,
       "91d609a462f04e529fa7d64d8bd2f37c835cbd6cba06318f04eaea786ad612a3"},
      {"gray8", ColorMode::Grayscale, SampleType::U8, 59, 1, psd::Compression::Rle, true,
       "4dafe01f09a11dc193a61cf0dec3973542210ae66894f074637e07d29bf7fec7"},
      {"gray16", ColorMode::Grayscale, SampleType::U16, 1, 61, psd::Compression::Rle, true,
       "193a85f32e255524d9cb7143e8dd959d3a0788325c9afb365c8639dcb5e11e68"},
      {"cmyk8", ColorMode::Cmyk, SampleType::U8, 37, 31, psd::Compression::Rle, true,
       "bd9958954c0bec8c22172795e007a2b25271750f5240a50e91c44ad3f2527b8e"},
      {"cmyk16", ColorMode::Cmyk, SampleType::U16, 23, 19, psd::Compression::Rle, true,
       "1746dfa5bccf9afc1dca4bb8b26abdda3aa0826c06efb4206ed58559730308a9"},
      {"lab8", ColorMode::Lab, SampleType::U8, 29, 27, psd::Compression::Rle, true,
       "d99a9f3596837945949f0c8c653cdea41d7a285991363051793876c72df6f55c"},
      {"lab16", ColorMode::Lab, SampleType::U16, 31, 26, psd::Compression::Rle, true,
       "4c79a296b098b65ef7a8502c9cd3f48d339d92f68725a6975f8d9157a1ec57a3"},
  };
  for (const Case& c : cases) EXPECT_EQ(digest_of(c), c.digest) << c.name;
}

// A canvas at the size limit (300000 x 300000) holding one small layer: the merged image
// would be 343,322 MB, so the PSD, PSB and layered TIFF exports and Multichannel's planes
// are refused before anything of that size is allocated.
TEST(PsdExportMemory, ACanvasAtTheSizeLimitIsRefusedBeforeItsMergedImageIsAllocated) {
  Document d = Document::create("huge", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  Layer dot = Layer::raster("dot", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  dot.content.get<LayerContent::Raster>().fill_rect({10, 10, 74, 74}, red);
  d.layers.push_back(std::move(dot));
  const std::string no_memory = "unsupported: not enough memory for a 343322 MB image";
  auto mapped = io::psd_export::document_to_psd_nested(d, {psd::Compression::Rle, true, true}, 0);
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error().message(), no_memory);
  for (const char* name : {"x.psd", "x.psb"}) {
    auto r = io::export_(d, name, {});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), no_memory) << name;
  }
  io::ExportOptions layered;
  layered.layered_tiff = true;
  auto tiff = io::export_(d, "x.tif", layered);
  ASSERT_FALSE(tiff);
  EXPECT_EQ(tiff.error().message(), no_memory);
  // Multichannel: two 8-bit channels of the canvas.
  Document m = Document::create("huge", 300000, 300000, ColorMode::Multichannel, SampleType::U8);
  for (const char* name : {"Cyan", "Magenta"}) {
    AlphaChannel c;
    c.name = name;
    m.channels.push_back(std::move(c));
  }
  auto planes = io::export_(m, "x.psb", {});
  ASSERT_FALSE(planes);
  EXPECT_EQ(planes.error().message(), "unsupported: not enough memory for a 171661 MB image");
}

}  // namespace
}  // namespace brevanto

// Documents as flat images: the single-layer copy, the composite path with its warnings,
// and the guarded buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "base/memory_budget.hpp"
#include "codecs/format.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_export.hpp"
#include "io/flat/flat_import.hpp"

namespace brevanto {
namespace flat_export_test {

using codecs::ChannelLayout;
using codecs::Image;
using L = ChannelLayout;
using CS = codecs::SampleType;

Image picture(std::uint32_t w, std::uint32_t h, L l, CS s, bool translucent) {
  const unsigned ch = codecs::channels(l);
  std::vector<float> v(std::size_t{w} * h * ch);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 53) % 256) / 255.0f;
  if (codecs::has_alpha(l))
    for (std::size_t i = ch - 1; i < v.size(); i += ch) v[i] = translucent && i % 3 == 0 ? 0.5f : 1.0f;
  return *Image::from_normalized(w, h, l, s, v);
}

Document doc_of(const Image& img) { return io::image_to_document("d", img)->document; }

TEST(FlatExport, SingleLayerCopiesAsStored) {
  struct Case {
    Image img;
    L want;
  };
  const Case cases[] = {
      {picture(300, 270, L::Rgb, CS::U8, false), L::Rgb},
      {picture(300, 270, L::Rgba, CS::U8, true), L::Rgba},
      {picture(40, 20, L::Rgba, CS::U16, false), L::Rgb},  // alpha all 1: dropped
      {picture(40, 20, L::Gray, CS::U16, false), L::Gray},
      {picture(40, 20, L::CmykA, CS::U8, true), L::CmykA},
  };
  for (const auto& c : cases) {
    Document d = doc_of(c.img);
    d.resolution = 150.0f;
    d.metadata.xmp = "<x/>";
    std::vector<std::string> warnings;
    const auto img = io::document_to_image(d, warnings);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(img->layout, c.want);
    EXPECT_EQ(img->sample, c.img.sample);
    EXPECT_TRUE(img->data == c.img.convert(c.want, c.img.sample).data) << codecs::printed_name(c.want);
    EXPECT_EQ(img->metadata.resolution, (std::pair{150.0f, 150.0f}));
    EXPECT_EQ(img->metadata.xmp, "<x/>");
  }
  // A canvas larger than the stored pixels reads the transparent default beyond them.
  Document d = doc_of(picture(30, 30, L::Rgb, CS::U8, false));
  d.width = 40;
  std::vector<std::string> warnings;
  EXPECT_EQ(io::document_to_image(d, warnings)->layout, L::Rgba);
}

TEST(FlatExport, CompositedDocumentsWarn) {
  // Opacity below 1 sends a single layer through the compositor.
  Document faded = doc_of(picture(20, 10, L::Rgb, CS::U8, false));
  faded.layers[0].opacity = 0.99f;
  std::vector<std::string> warnings;
  const auto img = io::document_to_image(faded, warnings);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(warnings, std::vector<std::string>{"1 layer(s) flattened; layers, masks and blend modes are not kept"});
  EXPECT_EQ(img->layout, L::Rgba);
  const Image src = picture(20, 10, L::Rgb, CS::U8, false);
  for (std::size_t p = 0; p < 200; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(img->data[p * 4 + c], src.data[p * 3 + c], 1);
    EXPECT_EQ(img->data[p * 4 + 3], 252);  // round(0.99 * 255)
  }

  // Two CMYK layers become a CMYK composite in the document's own profile.
  Document cmyk = doc_of(picture(8, 8, L::Cmyk, CS::U8, false));
  cmyk.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(10, 1);
  cmyk.layers.push_back(doc_of(picture(8, 8, L::CmykA, CS::U8, true)).layers[0]);
  warnings.clear();
  const auto inks = io::document_to_image(cmyk, warnings);
  ASSERT_TRUE(inks.has_value());
  EXPECT_EQ(warnings, (std::vector<std::string>{"2 layer(s) flattened; layers, masks and blend modes are not kept"}));
  EXPECT_EQ(inks->layout, L::Cmyk);
  EXPECT_EQ(inks->icc, std::optional(*cmyk.icc_profile));

  // A composited gray document takes the luma of the composite.
  Document gray = doc_of(picture(6, 6, L::Gray, CS::U8, false));
  gray.layers[0].fill_opacity = 0.5f;
  warnings.clear();
  const auto g = io::document_to_image(gray, warnings);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->layout, L::GrayA);
}

TEST(FlatExport, GuardedBuffer) {
  EXPECT_EQ(io::try_buffer(1ull << 40, 1ull << 30, 4).error().message(), "unsupported: image too large");
  const auto ok = io::try_buffer(10, 4, 2);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->empty());
  EXPECT_GE(ok->capacity(), 80u);
  // Beyond the memory budget it is refused before anything is reserved (the sanitizer
  // build would report the reservation itself).
  EXPECT_EQ(io::try_buffer(300000ull * 300000ull, 4, 1).error().message(),
            "unsupported: not enough memory for a 343322 MB image");
  // The budget is half of the memory the system reports available at the call, which
  // other processes change from one moment to the next; half of the machine's physical
  // memory, plus one byte, is beyond it at every moment.
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  ASSERT_GT(pages, 0);
  ASSERT_GT(page, 0);
  const std::uint64_t beyond = std::uint64_t(pages) * std::uint64_t(page) / 2 + 1;
  ASSERT_GT(memory_budget(), 0u);
  const auto refused = io::try_buffer(beyond, 1, 1);
  ASSERT_FALSE(refused.has_value()) << "a buffer of half the machine's memory was reserved";
  EXPECT_EQ(refused.error().message(),
            "unsupported: not enough memory for a " + std::to_string(beyond / 1048576) + " MB image");
  // The boundary, against a budget that holds still: one byte beyond it is refused, the
  // budget itself is reserved.
  const std::uint64_t budget = 3 * 1048576 + 5;
  const auto over = io::try_buffer(budget + 1, 1, 1, budget);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "unsupported: not enough memory for a 3 MB image");
  const auto at = io::try_buffer(budget, 1, 1, budget);
  ASSERT_TRUE(at.has_value());
  EXPECT_GE(at->capacity(), budget);
}

}  // namespace flat_export_test
}  // namespace brevanto

namespace brevanto {
namespace flat_export_test {

TEST(FlatExport, MatteOverWhite) {
  struct Case {
    L layout;
    std::vector<float> px;
    std::vector<float> want;
  };
  const Case cases[] = {
      {L::Rgba, {1, 0, 0, 0.5f}, {1, 0.5f, 0.5f}},
      {L::GrayA, {0, 0.25f}, {0.75f}},
      {L::CmykA, {1, 0, 0, 0.5f, 0.5f}, {0.5f, 0, 0, 0.25f}},  // white is no ink
      {L::Rgba, {0.2f, 0.4f, 0.6f, 2.0f}, {0.2f, 0.4f, 0.6f}},  // alpha clamped
  };
  for (const auto& c : cases) {
    const Image img = *Image::from_normalized(1, 1, c.layout, CS::F32, c.px);
    const auto m = io::matte_over_white(img);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->to_normalized(), c.want) << codecs::printed_name(c.layout);
  }
}

TEST(FlatExport, FlatTargetsAdaptAndWarn) {
  Document d = doc_of(*Image::from_normalized(2, 1, L::Rgba, CS::U8, std::vector<float>{1, 0, 0, 0.5f, 0, 0, 1, 1}));
  d.metadata.exif = std::make_shared<const std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0});
  d.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  d.metadata.text = {{"Title", "t"}};
  io::ExportOptions o;
  o.encode.jpeg_quality = 100;
  o.encode.jpeg_subsample = false;
  const auto jpeg = io::export_flat(d, codecs::Format::Jpeg, o);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message();
  EXPECT_EQ(jpeg->warnings, (std::vector<std::string>{"transparency composited over white for Jpeg", "lossy compression",
                                                      "text metadata not supported; it will be dropped"}));
  const auto back = io::import_flat("j.jpg", jpeg->bytes);
  ASSERT_TRUE(back.has_value());
  const auto px = back->document.layers[0].surface()->to_interleaved(Rect{0, 0, 1, 1});
  EXPECT_NEAR(px[0], 255, 3);
  EXPECT_NEAR(px[1], 128, 3);
  EXPECT_NEAR(px[2], 128, 3);

  // PNG keeps transparency; the drop switch removes XMP and text but keeps EXIF.
  o.drop_xmp_and_text = true;
  const auto png = io::export_flat(d, codecs::Format::Png, o);
  ASSERT_TRUE(png.has_value());
  EXPECT_TRUE(png->warnings.empty());
  const auto png_back = io::import_flat("p.png", png->bytes);
  ASSERT_TRUE(png_back.has_value());
  EXPECT_EQ(png_back->document.layers[0].name, "Layer 0");
  EXPECT_TRUE(png_back->document.metadata.exif != nullptr);
  EXPECT_FALSE(png_back->document.metadata.xmp.has_value());
  EXPECT_TRUE(png_back->document.metadata.text.empty());

  // Refusals of the plan stop the export.
  Document wide = doc_of(picture(70000, 1, L::Rgb, CS::U8, false));
  EXPECT_EQ(io::export_flat(wide, codecs::Format::Jpeg, {}).error().message(),
            "unsupported: image exceeds the format maximum of 65500x65500");
  EXPECT_EQ(io::export_flat(d, codecs::Format::Avif, {}).error().message(), "unsupported: AVIF cannot be written in this build");
}

// A flat file holds no alpha channels: each flat format says it dropped them, as the
// layered ones do; Targa, which writes one of them as its alpha, has its own warnings, and
// a document without them hears nothing of them.
TEST(FlatExport, DroppedAlphaChannelsAreNamed) {
  Document d = doc_of(picture(4, 3, L::Rgb, CS::U8, false));
  const Document plain = d;
  AlphaChannel channel;
  channel.name = "Alpha 1";
  channel.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  d.channels.push_back(channel);
  const std::string note = "alpha channels are not saved to ";
  for (const auto format : {codecs::Format::Png, codecs::Format::Tiff, codecs::Format::OpenExr, codecs::Format::Jpeg,
                            codecs::Format::WebP, codecs::Format::Bmp, codecs::Format::Tga}) {
    const std::string name(codecs::printed_name(format));
    SCOPED_TRACE(name);
    const auto with = io::export_flat(d, format, {});
    const auto without = io::export_flat(plain, format, {});
    ASSERT_TRUE(with.has_value()) << with.error().message();
    ASSERT_TRUE(without.has_value()) << without.error().message();
    const auto named = std::count(with->warnings.begin(), with->warnings.end(), note + name);
    EXPECT_EQ(named, format == codecs::Format::Tga ? 0 : 1) << ::testing::PrintToString(with->warnings);
    EXPECT_EQ(std::count_if(without->warnings.begin(), without->warnings.end(),
                            [&](const std::string& w) { return w.starts_with(note); }),
              0);
  }
}

TEST(FlatExport, IndexedDocumentsBecomePalettePngs) {
  Document d = Document::create("ix", 4, 1, ColorMode::Indexed, SampleType::U8);
  mode::ColorTable table;
  for (int i = 0; i < 16; ++i)
    table.colors.push_back({static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16), 7});
  table.transparent = 0;
  d.color_table = table;
  // Alpha 0.49 takes the clear entry, alpha 0.5 the nearest colour; exact colours their own.
  const std::vector<std::uint8_t> rgba = {32, 223, 7, 125, 32, 223, 7, 128, 160, 95, 7, 255, 50, 200, 9, 255};
  Layer l = Layer::create("Background", LayerContent(Surface::from_interleaved(layer_pixel_format(d), Rect{0, 0, 4, 1}, rgba)));
  d.layers.push_back(std::move(l));
  d.metadata.text = {{"a", "b"}};
  const auto r = io::export_flat(d, codecs::Format::Png, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"written as an 8-bit palette PNG (16 colours)",
                                                   "text metadata is not supported by the palette PNG exporter; it will be dropped"}));
  // The IDAT holds the indices; read them back through our decoder's expansion.
  const auto back = io::import_flat("p.png", r->bytes);
  ASSERT_TRUE(back.has_value());
  const auto px = back->document.layers[0].surface()->to_interleaved(Rect{0, 0, 4, 1});
  const std::vector<std::uint8_t> want = {0, 255, 7, 0,  32, 223, 7, 255, 160, 95, 7, 255, 48, 207, 7, 255};
  EXPECT_EQ(px, want);
  // As JPEG the same document takes the general route (its one layer copied as stored).
  const auto j = io::export_flat(d, codecs::Format::Jpeg, {});
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->warnings.front(), "transparency composited over white for Jpeg");
}

}  // namespace flat_export_test
}  // namespace brevanto

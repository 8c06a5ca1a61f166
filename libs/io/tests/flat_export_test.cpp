// Documents as flat images: the single-layer copy, the composite path with its warnings,
// and the guarded buffer.
#include <gtest/gtest.h>

#include "codecs/image.hpp"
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

  // Two CMYK layers become an sRGB composite.
  Document cmyk = doc_of(picture(8, 8, L::Cmyk, CS::U8, false));
  cmyk.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(10, 1);
  cmyk.layers.push_back(doc_of(picture(8, 8, L::CmykA, CS::U8, true)).layers[0]);
  warnings.clear();
  const auto rgb = io::document_to_image(cmyk, warnings);
  ASSERT_TRUE(rgb.has_value());
  EXPECT_EQ(warnings, (std::vector<std::string>{"2 layer(s) flattened; layers, masks and blend modes are not kept",
                                                "Cmyk composite written as sRGB RGB (colour-managed conversion)"}));
  EXPECT_EQ(rgb->layout, L::Rgb);
  EXPECT_NE(rgb->icc, std::optional(*cmyk.icc_profile));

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
}

}  // namespace flat_export_test
}  // namespace brevanto

// The TIFF writer: every layout, sample type, compression and kind read back by our reader,
// the tags it writes (read with our directory view), and its files read by Pillow and
// tiffinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/tiff/tiff.hpp"
#include "codecs/tiff/tiff_ifd.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace tiff_write_test {

using codecs::ChannelLayout;
using codecs::EncodeOptions;
using codecs::Format;
using codecs::Image;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ifd = codecs::tiff_ifd;
namespace ft = fixture_tools;

constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                      ChannelLayout::Rgba, ChannelLayout::Cmyk,  ChannelLayout::CmykA};

// Fills an image with repeatable values from 0 to 1. The numbers before the division run from 0 to
// 250; sample 7 gives (259 + 1) % 251 = 9, so 0.036. The step of 37 keeps neighbouring samples
// apart, and i / 7 keeps the sequence from simply repeating after 251 samples.
Image pattern(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s) {
  std::vector<float> v(std::size_t{w} * h * codecs::channels(l));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37 + i / 7) % 251) / 250.0f;
  return *Image::from_normalized(w, h, l, s, v);
}

// `compression` is the encoder's own number from 0 to 3, not the value of the Compression tag: 3
// is written to the file as 32773 (PackBits).
EncodeOptions with(std::uint8_t compression, bool big = false) {
  EncodeOptions o;
  o.tiff_compression = compression;
  o.tiff_bigtiff = big;
  return o;
}

// The first directory's tags of a written file.
struct Tags {
  // Holds the written bytes next to the view that is opened on them, so the checks can go on
  // reading values for as long as the object lives.
  Bytes file;
  std::optional<ifd::File> f;
  std::optional<ifd::ImageDirectory> d;
  explicit Tags(Bytes b) : file(std::move(b)) {
    // Opened on the member, since `b` has been moved from by now. If the header cannot be read `d`
    // stays empty, and the methods below need it filled.
    f = ifd::File::open(file);
    if (f) d = f->ifd(f->first_ifd);
  }
  // A missing tag and a value that cannot be read both give nullopt, so comparing with a number
  // fails the check without a separate test for presence.
  std::optional<std::uint64_t> value(std::uint16_t tag, std::uint64_t i = 0) const {
    const ifd::Entry* e = ifd::find(d->entries, tag);
    return e ? f->uint(*e, i) : std::nullopt;
  }
  const ifd::Entry* entry(std::uint16_t tag) const { return ifd::find(d->entries, tag); }
  // A rational is two 32-bit numbers, numerator first, so the denominator is 4 bytes further on.
  // They are returned as stored and not reduced, which lets the tests check the denominator that
  // was chosen. The tag has to be present.
  std::pair<std::uint32_t, std::uint32_t> rational(std::uint16_t tag) const {
    const ifd::Entry* e = entry(tag);
    return {static_cast<std::uint32_t>(*f->read(e->value_offset, 4)), static_cast<std::uint32_t>(*f->read(e->value_offset + 4, 4))};
  }
};

TEST(TiffWrite, EveryKindReadsBackExactly) {
  for (const ChannelLayout l : kLayouts)
    for (const SampleType s : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (std::uint8_t c = 0; c < 4; ++c)
        for (const bool big : {false, true}) {
          // Six layouts, three sample types, four compressions and both file kinds make 144 files.
          // The sides of 13 and 7 are odd, so rows do not end on round byte counts.
          const Image img = pattern(13, 7, l, s);
          const auto bytes = codecs::encode(img, Format::Tiff, with(c, big));
          ASSERT_TRUE(bytes) << bytes.error().message();
          // The third byte is the low byte of the version number, 42 for classic TIFF and 43 for
          // BigTIFF, which also shows that the files are written in little-endian order.
          EXPECT_EQ((*bytes)[2], big ? 43 : 42);
          const auto back = codecs::decode(*bytes);
          ASSERT_TRUE(back) << back.error().message();
          EXPECT_EQ(back->layout, l);
          EXPECT_EQ(back->sample, s);
          EXPECT_EQ(back->data, img.data) << codecs::printed_name(l) << " " << codecs::printed_name(s) << " " << int{c};
        }
  // F16 is written as F32 through the registry, and refused by the writer itself.
  const Image half = pattern(3, 2, ChannelLayout::Rgb, SampleType::F16);
  // The registry's `encode` converts half floats before the writer sees them. The direct call
  // below skips that step and meets the writer's own check.
  const auto f = codecs::encode(half, Format::Tiff, {});
  ASSERT_TRUE(f);
  EXPECT_EQ(codecs::decode(*f)->sample, SampleType::F32);
  const auto refused = codecs::tiff::encode(half, SampleType::F16, ChannelLayout::Rgb, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Tiff: encode failed: unsupported Rgb F16");
}

TEST(TiffWrite, TagsOfTheFile) {
  {  // 1 x 1 gray with the defaults.
    const Tags t(*codecs::encode(pattern(1, 1, ChannelLayout::Gray, SampleType::U8), Format::Tiff, {}));
    // Compression 8 is Deflate, and Predictor 2 stores each sample as the difference from the
    // pixel to its left.
    EXPECT_EQ(t.value(259), 8u);
    EXPECT_EQ(t.value(317), 2u);
    // One row is one byte here, and 1,000,000 rows fit a strip of 1,000,000 bytes; the number is
    // not cut down to the image's single row. An RGB row of 400,000 pixels, as in the next block,
    // takes 1,200,000 bytes and still gets one whole row per strip.
    EXPECT_EQ(t.value(278), 1000000u);
    // Without a resolution in the image the tags are still written, as 1/1 with unit 1, which
    // stands for no absolute unit.
    EXPECT_EQ(t.value(296), 1u);
    EXPECT_EQ(t.rational(282), (std::pair<std::uint32_t, std::uint32_t>(1, 1)));
    EXPECT_EQ(t.rational(283), (std::pair<std::uint32_t, std::uint32_t>(1, 1)));
    EXPECT_EQ(t.entry(273)->count, 1u);
    // Type 4 is LONG. The strip tables become LONG8 (16) only in BigTIFF, where offsets can pass 4
    // GiB.
    EXPECT_EQ(t.entry(273)->field_type, 4);
    EXPECT_FALSE(t.entry(338));
    EXPECT_EQ(t.d->next, 0u);
  }
  {  // 400,000 pixels of RGB: one row per strip.
    const Tags t(*codecs::encode(pattern(400000, 2, ChannelLayout::Rgb, SampleType::U8), Format::Tiff, {}));
    EXPECT_EQ(t.value(278), 1u);
    EXPECT_EQ(t.entry(273)->count, 2u);
  }
  {  // PackBits: one row per strip and no prediction.
    const Tags t(*codecs::encode(pattern(10, 5, ChannelLayout::Rgb, SampleType::U8), Format::Tiff, with(3)));
    EXPECT_EQ(t.value(259), 32773u);
    EXPECT_EQ(t.value(278), 1u);
    // Compared with 2 instead of expecting 1, so a file without the tag passes as well: a missing
    // Predictor means none.
    EXPECT_NE(t.value(317), std::optional<std::uint64_t>(2));
  }
  {  // F32 with Deflate: Predictor 1, SampleFormat 3 for every sample.
    const Tags t(*codecs::encode(pattern(4, 4, ChannelLayout::Rgb, SampleType::F32), Format::Tiff, {}));
    EXPECT_EQ(t.value(317), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.value(339, i), 3u);
  }
  {  // RGBA U16.
    const Tags t(*codecs::encode(pattern(4, 4, ChannelLayout::Rgba, SampleType::U16), Format::Tiff, {}));
    EXPECT_EQ(t.value(262), 2u);
    EXPECT_EQ(t.value(277), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.value(258, i), 16u);
    // ExtraSamples 2 is alpha that has not been multiplied into the colours, so a reader must not
    // divide it out.
    EXPECT_EQ(t.value(338), 2u);
  }
  {  // BigTIFF on request: the 16-byte header, LONG8 strip tables.
    const Tags t(*codecs::encode(pattern(2, 2, ChannelLayout::Gray, SampleType::U8), Format::Tiff, with(2, true)));
    EXPECT_TRUE(t.f->bigtiff);
    EXPECT_EQ(t.entry(273)->field_type, 16);
    EXPECT_EQ(t.entry(279)->field_type, 16);
  }
  {  // CMYK with alpha in 16 bits: Separated, five samples.
    const Tags t(*codecs::encode(pattern(2, 2, ChannelLayout::CmykA, SampleType::U16), Format::Tiff, {}));
    EXPECT_EQ(t.value(262), 5u);
    EXPECT_EQ(t.value(277), 5u);
    EXPECT_EQ(t.value(338), 2u);
  }
}

TEST(TiffWrite, MetadataTags) {
  Image img = pattern(3, 3, ChannelLayout::Rgb, SampleType::U8);
  img.icc = Bytes{'i', 'c', 'c', '!', 1, 2, 3};
  // Names match whatever their case, and the last of several wins, so the three software entries
  // leave only "last". "Comment" has no tag to go to, and the other three try a non-ASCII value, a
  // NUL inside the text and an empty value.
  img.metadata.text = {{"software", "a"}, {"SOFTWARE", "b"}, {"Software", "last"}, {"Comment", "no tag"},
                       {"Artist", "Ren\xc3\xa9"}, {"Make", std::string("nu\0l", 4)}, {"Model", ""}};
  img.metadata.xmp = "<x:xmpmeta><rdf:Description tiff:Orientation=\"6\"/></x:xmpmeta>";
  img.metadata.resolution = std::pair{72.0f, 72.0f};
  img.metadata.image_resources = Bytes{'8', 'B', 'I', 'M', 0, 1};
  img.metadata.image_source_data = Bytes{'A', 'd', 'o', 'b', 'e', 0};
  img.metadata.exif = Bytes{'E', 'x', 'i', 'f', 0, 0};
  const Bytes bytes = *codecs::encode(img, Format::Tiff, {});
  const Tags t(bytes);
  EXPECT_EQ(t.value(296), 2u);
  // 72 is stored as 72000/1000, which keeps three decimals of a fractional resolution.
  EXPECT_EQ(t.rational(282), (std::pair<std::uint32_t, std::uint32_t>(72000, 1000)));
  EXPECT_EQ(t.entry(34675)->field_type, 7);
  EXPECT_EQ(t.entry(700)->field_type, 1);
  EXPECT_EQ(t.entry(34377)->field_type, 1);
  EXPECT_EQ(t.entry(37724)->field_type, 7);
  EXPECT_EQ(t.entry(272)->count, 1u);  // the empty Model: one NUL
  EXPECT_FALSE(t.entry(271));          // a NUL inside
  EXPECT_FALSE(t.entry(315));          // not ASCII
  const auto back = codecs::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->icc, img.icc);
  EXPECT_EQ(back->metadata.resolution, img.metadata.resolution);
  // The empty Model was written as a tag, but the reader gives no entry for it, so Software is the
  // only text that returns.
  EXPECT_EQ(back->metadata.text, (std::vector<std::pair<std::string, std::string>>{{"Software", "last"}}));
  ASSERT_TRUE(back->metadata.xmp);
  // The packet went in with orientation 6 and is stored with 1, so the text is changed on writing
  // and cannot be compared whole with the original.
  EXPECT_NE(back->metadata.xmp->find("tiff:Orientation=\"1\""), std::string::npos);
  EXPECT_EQ(back->metadata.image_resources, img.metadata.image_resources);
  EXPECT_EQ(back->metadata.image_source_data, img.metadata.image_source_data);
  EXPECT_FALSE(back->metadata.exif);
  // Without metadata: no XMP, text or resolution; the ICC profile and PSD blocks stay.
  EncodeOptions bare;
  // This switch does not cover the ICC profile, which has its own in `embed_icc`, nor the two PSD
  // blocks.
  bare.keep_metadata = false;
  const Tags u(*codecs::encode(img, Format::Tiff, bare));
  EXPECT_FALSE(u.entry(700));
  EXPECT_FALSE(u.entry(305));
  EXPECT_EQ(u.value(296), 1u);
  EXPECT_EQ(u.rational(282), (std::pair<std::uint32_t, std::uint32_t>(1, 1)));
  EXPECT_TRUE(u.entry(34675));
  EXPECT_TRUE(u.entry(34377));
  EXPECT_TRUE(u.entry(37724));
  bare.embed_icc = false;
  EXPECT_FALSE(Tags(*codecs::encode(img, Format::Tiff, bare)).entry(34675));
  // A resolution with a zero axis is left out.
  img.metadata.resolution = std::pair{72.0f, 0.0f};
  const Tags z(*codecs::encode(img, Format::Tiff, {}));
  EXPECT_EQ(z.value(296), 1u);
  EXPECT_EQ(z.rational(283), (std::pair<std::uint32_t, std::uint32_t>(1, 1)));
}

// Our files as Pillow (classic TIFF), ImageMagick (BigTIFF) and tiffinfo (both) read them.
TEST(TiffWrite, OutsideReadersReadOurFiles) {
  if (!ft::have(ft::kPython) || !ft::have("/usr/bin/tiffinfo")) BREVANTO_TOOL_MISSING() << "Pillow and tiffinfo are needed";
  testing::TempDir dir;
  struct Kind { ChannelLayout l; SampleType s; const char* mode; };
  const Kind kinds[] = {{ChannelLayout::Rgb, SampleType::U8, "RGB"}, {ChannelLayout::Rgba, SampleType::U8, "RGBA"},
                        {ChannelLayout::Gray, SampleType::U8, "L"}, {ChannelLayout::Cmyk, SampleType::U8, "CMYK"},
                        {ChannelLayout::Gray, SampleType::U16, "I;16"}};
  int n = 0;
  for (const Kind& k : kinds)
    for (std::uint8_t c = 0; c < 4; ++c)
      for (const bool big : {false, true}) {
        const Image img = pattern(29, 11, k.l, k.s);
        const auto path = dir.path / ("w" + std::to_string(n++) + ".tif");
        ft::write_file(path, *codecs::encode(img, Format::Tiff, with(c, big)));
        // tiffinfo can complain and still exit with 0, so its output is searched as well. "rror"
        // matches both "Error" and "error".
        const auto info = testing::run_tool({"/usr/bin/tiffinfo", path.string()}, {.errors = testing::ToolErrors::WithOutput});
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_EQ(info.out.find("Warning"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
        if (big) {
          // Pillow 9 does not read BigTIFF; ImageMagick does.
          if (k.s != SampleType::U8 || !ft::have(ft::kConvert)) continue;
          const auto magick = ft::magick_rgba16(path);
          ASSERT_TRUE(magick);
          // ImageMagick's pixels arrive as 16-bit RGBA, so our image is converted to the same form
          // before comparing. For CMYK only a successful read is required, because its colours
          // would first have to be turned into RGB.
          const Image wide = img.convert(ChannelLayout::Rgba, SampleType::U16);
          if (k.l != ChannelLayout::Cmyk) {
            EXPECT_EQ(magick->bytes, wide.data) << k.mode << " compression " << int{c};
          }
          continue;
        }
        // `mode` is Pillow's name for the layout, with "I;16" for 16-bit gray, so its bytes can be
        // compared with ours directly.
        const auto theirs = ft::pillow_dump(path, k.mode);
        ASSERT_TRUE(theirs) << k.mode << " " << int{c};
        EXPECT_EQ(theirs->bytes, img.data) << k.mode << " compression " << int{c};
      }
}

}  // namespace tiff_write_test
}  // namespace brevanto

// The encoding front: the fidelity plan, the ordered fidelity warnings, the refusals, and
// a round trip through every writer this build has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/fidelity.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace encode_test {

using codecs::ChannelLayout;
using codecs::EncodeOptions;
using codecs::Format;
using codecs::Image;
using codecs::SampleType;
using L = ChannelLayout;
using S = SampleType;

// Builds a test image from normalized floats: every sample gets fill, then alpha is raised to 1 so
// that the image counts as opaque unless a test edits its bytes. Widening w to size_t first makes
// the whole product size_t. The result is dereferenced without a check, so pass only sizes that
// from_normalized accepts.
Image make(std::uint32_t w, std::uint32_t h, L l, S s, float fill = 0.5f) {
  std::vector<float> v(std::size_t{w} * h * codecs::channels(l), fill);
  // Alpha is the last channel of a pixel, so a 2x2 Rgba image has it at samples 3, 7, 11 and 15.
  if (codecs::has_alpha(l))
    for (std::size_t i = codecs::channels(l) - 1; i < v.size(); i += codecs::channels(l)) v[i] = 1.0f;
  return *Image::from_normalized(w, h, l, s, v);
}

// Keeps the warnings in the order they come, so comparing the returned vector checks order and
// count as well as wording.
std::vector<std::string> messages(const Image& img, Format f, const EncodeOptions& o = {}) {
  std::vector<std::string> out;
  for (const auto& w : codecs::fidelity_warnings_with(img, f, o)) out.push_back(w.message());
  return out;
}

// Each row gives a source sample type and layout, the format, and the pair that plan must return.
// The first row reads: 32-bit float Cmyk to PNG becomes 16-bit Rgb.
TEST(EncodePlan, TableOfFormatsAndSources) {
  struct Case {
    S s;
    L l;
    Format f;
    S want_s;
    L want_l;
  };
  // The two answers are not independent of the source: for Pnm, CmykA stays CmykA at U16 but turns
  // into Rgb at F32. Jpeg drops alpha yet keeps the colour model, so CmykA becomes Cmyk and GrayA
  // becomes Gray.
  const Case cases[] = {
      {S::F32, L::Cmyk, Format::Png, S::U16, L::Rgb},    {S::U8, L::Gray, Format::Gif, S::U8, L::Rgba},
      {S::U8, L::Gray, Format::WebP, S::U8, L::Rgb},     {S::U8, L::Rgb, Format::OpenExr, S::F32, L::Rgb},
      {S::F16, L::Rgb, Format::OpenExr, S::F16, L::Rgb}, {S::F16, L::Rgb, Format::Tiff, S::F32, L::Rgb},
      {S::F32, L::Rgb, Format::Heif, S::U16, L::Rgb},    {S::U8, L::Rgba, Format::Jpeg, S::U8, L::Rgb},
      {S::U8, L::CmykA, Format::Jpeg, S::U8, L::Cmyk},   {S::U8, L::GrayA, Format::Jpeg, S::U8, L::Gray},
      {S::U16, L::GrayA, Format::Png, S::U16, L::GrayA}, {S::F16, L::Gray, Format::Pnm, S::F32, L::Gray},
      {S::F32, L::CmykA, Format::Pnm, S::F32, L::Rgb},   {S::U16, L::CmykA, Format::Pnm, S::U16, L::CmykA},
      {S::U8, L::Rgba, Format::Hdr, S::F32, L::Rgb},     {S::U16, L::GrayA, Format::Fits, S::U16, L::Gray},
      {S::U16, L::Rgb, Format::Bmp, S::U8, L::Rgb},      {S::U8, L::CmykA, Format::Qoi, S::U8, L::Rgba},
      {S::F16, L::Cmyk, Format::Ico, S::U8, L::Rgba},    {S::U16, L::Gray, Format::Tga, S::U8, L::Gray},
  };
  for (const auto& c : cases) {
    const auto [s, l] = codecs::fidelity::plan(c.s, c.l, c.f);
    // The labels print the source type and layout, which together with the format identify the
    // failing row; the planned values are already in the comparison.
    EXPECT_EQ(s, c.want_s) << codecs::printed_name(c.f) << " " << codecs::printed_name(c.s);
    EXPECT_EQ(l, c.want_l) << codecs::printed_name(c.f) << " " << codecs::printed_name(c.l);
  }
}

// The images are built first, each with one property that should cause or suppress a warning, and
// the table then pairs them with formats and options.
TEST(EncodeFidelity, WarningsInOrder) {
  Image translucent = make(2, 2, L::Rgba, S::U8);
  // Byte 3 is the first pixel's alpha. One translucent pixel out of four must be enough for the
  // alpha warning, while the fully opaque image must not cause it.
  translucent.data[3] = 128;
  Image gray_half = make(2, 1, L::GrayA, S::U8);
  // GrayA has two bytes per pixel, so byte 1 is the first pixel's alpha.
  gray_half.data[1] = 128;
  Image hdr = make(2, 1, L::Rgb, S::F32);
  const float two = 2.0f;
  // Byte offset 4 is the second float, the green of the first pixel. The data is a byte buffer, so
  // the float is copied in rather than written through a cast pointer.
  std::memcpy(hdr.data.data() + 4, &two, 4);
  Image cmyk_icc = make(2, 2, L::Cmyk, S::U8);
  cmyk_icc.icc = std::vector<std::uint8_t>(200, 1);
  Image wide = make(70000, 1, L::Gray, S::U8);
  // 16384 is one past the WebP limit and 16383 is exactly on it, so the pair pins the comparison
  // as "greater than".
  Image webp_wide = make(16384, 1, L::Rgb, S::U8);
  Image webp_edge = make(16383, 1, L::Rgb, S::U8);
  Image big_exif = make(1, 1, L::Rgb, S::U8);
  // A JPEG segment stores its length in 16 bits, so 70000 bytes cannot fit in one.
  big_exif.metadata.exif = std::vector<std::uint8_t>(70000, 0);
  Image all_meta = make(1, 1, L::Rgb, S::U8);
  all_meta.icc = std::vector<std::uint8_t>(10, 1);
  // The smallest well-formed block: a big-endian TIFF header pointing to offset 8, then a
  // directory with zero entries and no next directory, 14 bytes in all.
  all_meta.metadata.exif = std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  all_meta.metadata.xmp = "<x/>";
  all_meta.metadata.resolution = std::pair{72.0f, 72.0f};
  all_meta.metadata.text = {{"Title", "t"}};
  Image nan_alpha = make(1, 1, L::Rgba, S::F32);
  const float nan = std::nanf("");
  // Offset 12 is the fourth float, the alpha of the only pixel.
  std::memcpy(nan_alpha.data.data() + 12, &nan, 4);
  EncodeOptions lossy_webp;
  lossy_webp.webp_lossless = false;
  EncodeOptions no_meta;
  // The ICC profile has its own switch, so both must be off before the BMP row can expect an empty
  // list.
  no_meta.keep_metadata = false;
  no_meta.embed_icc = false;

  struct Case {
    const char* name;
    // The table only points at the images, so they must be declared in this scope and outlive the
    // loop below.
    const Image* img;
    Format f;
    EncodeOptions o;
    std::vector<std::string> want;
  };
  const Image opaque = make(2, 2, L::Rgba, S::U8);
  const Image rgb = make(2, 2, L::Rgb, S::U8);
  const Image f16 = make(2, 2, L::Rgb, S::F16);
  const Image u16 = make(2, 2, L::Rgb, S::U16);
  const Image u8 = make(2, 2, L::Rgb, S::U8);
  const Image empty = make(1, 1, L::Rgb, S::U8);
  // An empty list means no loss is reported. The float image with a 2.0 sample warns for PNG but
  // not for TIFF or OpenEXR, which keep the float range, and the half-float image at 0.5 warns
  // about depth only. A NaN alpha does not count as translucency, yet it does set off the HDR
  // clipping warning. For formats without a writer the build message is the single entry, even
  // where the source would also lose depth.
  const Case cases[] = {
      {"opaque rgba jpeg", &opaque, Format::Jpeg, {}, {"lossy compression"}},
      {"translucent jpeg", &translucent, Format::Jpeg, {}, {"alpha will be discarded", "lossy compression"}},
      {"graya gif", &gray_half, Format::Gif, {},
       {"alpha will be reduced to on/off transparency", "colours will be quantized to a 256-colour palette"}},
      {"rgb gif", &rgb, Format::Gif, {}, {"colours will be quantized to a 256-colour palette"}},
      {"hdr png", &hdr, Format::Png, {},
       {"32-bit float will be reduced to 16-bit", "HDR values outside 0..1 will be clipped"}},
      {"hdr tiff", &hdr, Format::Tiff, {}, {}},
      {"hdr exr", &hdr, Format::OpenExr, {}, {}},
      {"cmyk png", &cmyk_icc, Format::Png, {},
       {"CMYK will be converted to Rgb (not colour-managed)", "ICC profile not supported; it will be dropped"}},
      {"cmyk jpeg", &cmyk_icc, Format::Jpeg, {}, {"lossy compression"}},
      {"wide jpeg", &wide, Format::Jpeg, {}, {"image exceeds the format maximum of 65500x65500", "lossy compression"}},
      {"wide webp", &webp_wide, Format::WebP, {}, {"image exceeds the format maximum of 16383x16383"}},
      {"webp at limit", &webp_edge, Format::WebP, {}, {}},
      {"lossy webp", &rgb, Format::WebP, lossy_webp, {"lossy compression"}},
      {"big exif jpeg", &big_exif, Format::Jpeg, {},
       {"lossy compression", "EXIF (70000 bytes) is too large for the format; it will be dropped"}},
      {"u8 exr", &u8, Format::OpenExr, {}, {}},
      {"u16 png", &u16, Format::Png, {}, {}},
      {"f16 png", &f16, Format::Png, {}, {"16-bit float will be reduced to 16-bit"}},
      {"avif", &rgb, Format::Avif, {}, {"AVIF cannot be written in this build"}},
      {"heif", &hdr, Format::Heif, {}, {"HEIF cannot be written in this build"}},
      {"bmp drops all", &all_meta, Format::Bmp, {},
       {"ICC profile not supported; it will be dropped", "EXIF not supported; it will be dropped",
        "XMP not supported; it will be dropped", "resolution (DPI) not supported; it will be dropped",
        "text metadata not supported; it will be dropped"}},
      {"bmp switches off", &all_meta, Format::Bmp, no_meta, {}},
      {"png keeps all", &all_meta, Format::Png, {}, {}},
      {"jpeg drops text", &all_meta, Format::Jpeg, {}, {"lossy compression", "text metadata not supported; it will be dropped"}},
      {"nan alpha is opaque", &nan_alpha, Format::Jpeg, {}, {"32-bit float will be reduced to 8-bit", "HDR values outside 0..1 will be clipped", "lossy compression"}},
      {"ico size", &empty, Format::Ico, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(messages(*c.img, c.f, c.o), c.want) << c.name;
}

// Checks the full error text, so a change of wording in the encoder has to be matched here. The
// prefix is the spelling Avif or Heif, unlike the AVIF and HEIF of the warnings.
TEST(EncodeFront, RefusalsAndTheirTexts) {
  struct Case {
    Image img;
    Format f;
    const char* want;
  };
  // The three size rows are each one pixel past the limit: 65501 against 65500, 16384 against
  // 16383 and 257 against 256.
  const Case cases[] = {
      {make(1, 1, L::Rgb, S::U8), Format::Avif, "Avif: encoding is not available in this build"},
      {make(1, 1, L::Rgb, S::U8), Format::Heif, "Heif: encoding is not available in this build"},
      {Image{}, Format::Png, "invalid image: cannot encode an empty image"},
      {make(65501, 1, L::Gray, S::U8), Format::Jpeg, "Jpeg: encode failed: dimensions exceed 65500x65500"},
      {make(16384, 1, L::Rgb, S::U8), Format::WebP, "WebP: encode failed: dimensions exceed 16383x16383"},
      {make(257, 1, L::Rgba, S::U8), Format::Ico, "Ico: encode failed: dimensions exceed 256x256"},
  };
  for (const auto& c : cases) {
    const auto r = codecs::encode(c.img, c.f, {});
    // This has to be an assertion that stops the test, because the next line reads the error,
    // which exists only when encoding failed.
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  // The generic writers refuse a pixel buffer shorter than the size says.
  Image short_buf = make(4, 4, L::Rgba, S::U8);
  // A 4x4 Rgba image needs 64 bytes; only 10 are left while width and height stay as they were.
  short_buf.data.resize(10);
  const auto r = codecs::encode(short_buf, Format::Qoi, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "invalid image: buffer size mismatch");
}

// A zero-width or zero-height image is refused by every format with an error, never
// written as a broken file nor crashing a writer.
TEST(EncodeFront, EmptySidesAreRefusedByEveryFormat) {
  // With either side zero the pixel count is zero, so an empty buffer has the right size and
  // from_raw accepts it. The refusal therefore has to come from encode.
  for (const auto& [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
    const auto img = Image::from_raw(w, h, L::Rgba, S::U8, {});
    ASSERT_TRUE(img.has_value());
    // Casting the counter relies on the Format values running from 0 without gaps up to
    // kFormatCount. Formats without a writer meet the expectation too, since they are refused
    // anyway.
    for (std::size_t f = 0; f < codecs::kFormatCount; ++f) {
      const auto r = codecs::encode(*img, static_cast<Format>(f), {});
      EXPECT_FALSE(r.has_value()) << codecs::printed_name(static_cast<Format>(f)) << " " << w << "x" << h;
    }
  }
}

// Float samples that are not numbers or out of range become the nearest 16-bit value in
// a PNG (NaN as 0) instead of undefined conversions.
TEST(EncodeFront, NonFiniteFloatsToSixteenBitPng) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // Six values fill exactly two Rgb pixels: NaN and both infinities first, then above range, below
  // range and an ordinary sample.
  const std::vector<float> v = {nan, inf, -inf, 2.0f, -1.0f, 0.5f};
  const auto img = Image::from_f32(2, 1, L::Rgb, v);
  ASSERT_TRUE(img.has_value());
  EncodeOptions o;
  // Calls the PNG writer directly with the target type and layout, bypassing the front's own plan.
  const auto bytes = codecs::png::encode(*img, S::U16, L::Rgb, o);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  const auto back = codecs::decode_as_with(Format::Png, *bytes, {});
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // Fixes the sample width before the copy below, which takes 12 bytes as six 16-bit values.
  ASSERT_EQ(back->sample, S::U16);
  std::vector<std::uint16_t> got(6);
  std::memcpy(got.data(), back->data.data(), 12);
  // Values above 1 go to 65535 and those below 0 to 0. The ordinary sample shows the rounding: 0.5
  // * 65535 = 32767.5, which becomes 32768.
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0, 65535, 0, 65535, 0, 32768}));
}

// What every writer of this build writes decodes back through our readers to the planned
// pixels: exactly for the lossless formats, closely for the lossy ones.
TEST(EncodeFront, EveryWriterRoundTrips) {
  // Odd sides that are no multiple of 4 or 8, so row padding and partial blocks are exercised.
  const std::uint32_t w = 19, h = 11;
  Image src = make(w, h, L::Rgba, S::U8);
  // Alpha is 0 for every third pixel starting with pixel 0 and 255 for the rest; colours step by
  // 37 modulo 256. Byte 3 is thus 0, byte 4 is 148 and byte 7 is 255. Of the 209 pixels 139 are
  // opaque, few enough for a GIF palette to hold each colour exactly.
  for (std::size_t i = 0; i < src.data.size(); ++i)
    src.data[i] = static_cast<std::uint8_t>(i % 4 == 3 ? ((i / 4) % 3 == 0 ? 0 : 255) : (i * 37) % 256);
  struct Case {
    Format f;
    int tolerance;  // in 8-bit steps; -1: colours compared only on opaque pixels
  };
  EncodeOptions o;
  // Top quality and full-resolution chroma keep the JPEG error small on this noisy pattern, and
  // the tolerance of 40 is meant for these settings.
  o.jpeg_quality = 100;
  o.jpeg_subsample = false;
  for (const Case c : {Case{Format::Png, 0}, Case{Format::WebP, 0}, Case{Format::Bmp, 0}, Case{Format::Tga, 0},
                       Case{Format::Qoi, 0}, Case{Format::Ico, 0}, Case{Format::Gif, -1}, Case{Format::Jpeg, 40},
                       Case{Format::Hdr, 2}}) {
    const auto bytes = codecs::encode(src, c.f, o);
    ASSERT_TRUE(bytes.has_value()) << codecs::printed_name(c.f) << ": " << bytes.error().message();
    const auto back = codecs::decode_as_with(c.f, *bytes, {});
    ASSERT_TRUE(back.has_value()) << codecs::printed_name(c.f) << ": " << back.error().message();
    const auto [ps, pl] = codecs::fidelity::plan(src.sample, src.layout, c.f);
    // The source goes through the planned form and back, so whatever the format cannot hold is
    // lost on the expected side too and only the writer's and reader's errors remain. Note the
    // order: plan returns sample then layout, convert takes layout then sample.
    const Image want = src.convert(pl, ps).convert(L::Rgba, S::U8);
    const Image got = back->convert(L::Rgba, S::U8);
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    int worst = 0;
    for (std::size_t i = 0; i < want.data.size(); ++i) {
      // i / 4 * 4 + 3 is the alpha of the pixel that sample i belongs to; for i = 9 it is 11. In a
      // clear pixel only the alpha is checked, because its colour need not survive.
      if (c.tolerance < 0 && want.data[i / 4 * 4 + 3] < 128) {
        if (i % 4 == 3) {
          EXPECT_EQ(got.data[i], 0) << "clear pixel " << i / 4;
        }
        continue;
      }
      worst = std::max(worst, std::abs(int(want.data[i]) - int(got.data[i])));
    }
    // The GIF marker -1 becomes 0 here, so its opaque pixels must match exactly.
    EXPECT_LE(worst, std::max(c.tolerance, 0)) << codecs::printed_name(c.f);
  }
}

// A GIF needs an index for clear pixels only when some pixel is clear: an opaque picture of
// 256 colours keeps every one exactly (read back here and by ImageMagick); with one clear
// pixel, 255 colours and the clear index.
TEST(EncodeGif, OpaquePicturesOfUpTo256ColoursKeepThemExactly) {
  // Both rows need all 256 palette entries: 256 colours, or 255 colours plus the clear index.
  // Reserving a clear index in the first case would cost one colour.
  struct Case {
    const char* what;
    std::size_t colours;
    bool clear_pixel;
  };
  const Case cases[] = {{"256 opaque colours", 256, false}, {"255 colours and a clear pixel", 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < 256; ++i) {
      // With 255 colours the last pixel repeats k = 254, so no 256th colour appears before that
      // pixel is cleared.
      const std::size_t k = std::min(i, c.colours - 1);
      // Red equals k, which alone makes the colours distinct.
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                               static_cast<std::uint8_t>((k * 7) % 256), 255});
    }
    // Clears all four bytes, since the comparison with our own reader below includes the colour of
    // the clear pixel and expects zeros.
    if (c.clear_pixel) std::fill(rgba.end() - 4, rgba.end(), 0);
    const auto image = Image::from_raw(16, 16, L::Rgba, S::U8, rgba);
    ASSERT_TRUE(image);
    const auto gif = codecs::encode(*image, Format::Gif, EncodeOptions{});
    ASSERT_TRUE(gif) << gif.error().message();
    const auto back = codecs::decode(*gif);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->layout, L::Rgba);
    EXPECT_EQ(back->data, rgba);

    // Our own reader's checks come before this point, so they have run for the current case even
    // when ImageMagick is absent.
    if (!fixture_tools::have(fixture_tools::kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
    testing::TempDir dir;
    const auto path = dir.path / "p.gif";
    fixture_tools::write_file(path, *gif);
    const auto magick = fixture_tools::magick_rgba16(path);
    ASSERT_TRUE(magick);
    // Each sample takes two bytes here, and the loop below indexes by that size.
    ASSERT_EQ(magick->bytes.size(), rgba.size() * 2);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      // From the outside reader only the alpha of the clear pixel is compared, not the colour
      // stored under it.
      if (c.clear_pixel && i >= rgba.size() - 4) {
        if (i % 4 == 3) EXPECT_EQ(magick->bytes[i * 2 + 1], 0) << "the clear pixel's alpha";
        continue;
      }
      // Widening 8 bits to 16 repeats the byte, so 200 becomes 0xC8C8 and its high byte is again
      // 200.
      EXPECT_EQ(magick->bytes[i * 2 + 1], rgba[i]) << "sample " << i;  // the high byte of each 16-bit sample
    }
  }
}

}  // namespace encode_test
}  // namespace brevanto

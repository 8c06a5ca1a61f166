// Files from public test collections that other readers open (sources and licences in
// data/SOURCES.md), read as those readers read them, or refused with a reason a user can
// act on where the format's variant is one this build does not decode.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace other_readers_test {

using codecs::ChannelLayout;
using codecs::CodecError;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

constexpr const char* kVips = "/usr/bin/vips";
constexpr const char* kDjpeg = "/usr/bin/djpeg";

std::filesystem::path data(const char* name) {
  return std::filesystem::path(BREVANTO_CODECS_TEST_DATA) / name;
}

std::vector<std::string> messages(const codecs::Image& img) {
  std::vector<std::string> out;
  for (const auto& w : img.warnings) out.push_back(w.message());
  return out;
}

// Rows of old-style run-length pixels (a pixel (1, 1, 1, n) repeating the one before it,
// consecutive markers counting in units of 256) decode as vips decodes them: its RGBE
// bytes, each turned into floats by the reader's rule, mantissa x 2^(exponent - 136).
TEST(OtherReaders, RadianceOldStyleRunLengthRowsReadAsVipsReadsThem) {
  const auto img = codecs::decode(ft::read_file(data("hdr_old_style_rle.hdr")));
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->width, 551u);
  EXPECT_EQ(img->height, 276u);
  ASSERT_EQ(img->sample, SampleType::F32);
  EXPECT_TRUE(messages(*img).empty());
  if (!ft::have(kVips)) BREVANTO_TOOL_MISSING() << "vips (libvips-tools) is not installed";
  testing::TempDir dir;
  const auto raw = dir.path / "rgbe.raw";
  // vips keeps the picture in its coded form: 4 bytes a pixel, the run lengths undone.
  const auto run =
      testing::run_tool({kVips, "rawsave", data("hdr_old_style_rle.hdr").string(), raw.string()},
                        {.errors = testing::ToolErrors::WithOutput});
  ASSERT_EQ(run.status, 0) << run.out;
  const Bytes rgbe = ft::read_file(raw);
  ASSERT_EQ(rgbe.size(), std::size_t{551} * 276 * 4);
  std::vector<float> want(std::size_t{551} * 276 * 3);
  for (std::size_t i = 0; i < want.size() / 3; ++i) {
    const std::uint8_t* e = &rgbe[i * 4];
    for (int c = 0; c < 3; ++c)
      want[i * 3 + c] = e[3] == 0 ? 0.0f : std::ldexp(float(e[c]), int{e[3]} - 136);
  }
  std::vector<float> mine(want.size());
  ASSERT_EQ(img->data.size(), mine.size() * 4);
  std::memcpy(mine.data(), img->data.data(), img->data.size());
  EXPECT_EQ(mine, want);
  // The picture holds both of its colours, not one flat one and not the garbage of rows
  // read as plain pixels.
  EXPECT_EQ(mine[0], 0.125f);
  EXPECT_EQ(mine[2], 0.375f);
}

// A repeat marker with no pixel before it in its row, or one running past the row's end,
// is refused, and so is a large image whose few bytes could state it only through chains of
// markers; data that ends inside a later row keeps the rows before it with the warning.
TEST(OtherReaders, RadianceOldStyleRunLengthErrors) {
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 10\n";
  const auto file = [&](const Bytes& body) {
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  const Bytes row = {64, 128, 192, 127, 1, 1, 1, 9};  // one pixel repeated to fill 10
  const auto good = codecs::decode_as_with(
      codecs::Format::Hdr, file({64, 128, 192, 127, 1, 1, 1, 9, 0, 0, 0, 0, 1, 1, 1, 9}), {});
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_TRUE(good->warnings.empty());
  float last = 0, black = 1;
  std::memcpy(&last, good->data.data() + (10 - 1) * 12, 4);
  std::memcpy(&black, good->data.data() + 10 * 12, 4);
  EXPECT_EQ(last, 0.125f);
  EXPECT_EQ(black, 0.0f);
  struct Case {
    const char* name;
    Bytes body;
  };
  const Case refused[] = {
      {"repeat first in its row", {1, 1, 1, 9, 64, 128, 192, 127}},
      {"repeat past the row's end", {64, 128, 192, 127, 1, 1, 1, 10}},
      {"second marker past the row's end", {64, 128, 192, 127, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"markers shifted past 32 bits",
       {64, 128, 192, 127, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const auto r = codecs::decode_as_with(codecs::Format::Hdr, file(c.body), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Hdr: malformed data: bad run-length data");
  }
  // Consecutive markers can state a 65,536-pixel row in 12 bytes; 128 such rows, 1.5 KB, do
  // not make the reader take the 96 MiB they declare.
  {
    const std::string wide_head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 128 +X 65536\n";
    Bytes wide(wide_head.begin(), wide_head.end());
    for (int y = 0; y < 128; ++y)
      wide.insert(wide.end(), {64, 128, 192, 127, 1, 1, 1, 255, 1, 1, 1, 255});
    const auto r = codecs::decode_as_with(codecs::Format::Hdr, wide, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CodecError::Kind::Limit);
    EXPECT_TRUE(r.error().message().starts_with(
        "limit exceeded: the header declares 100663296 bytes of pixels"))
        << r.error().message();
  }
  Bytes cut = row;
  cut.insert(cut.end(), {64, 128, 192, 127});
  const auto partly = codecs::decode_as_with(codecs::Format::Hdr, file(cut), {});
  ASSERT_TRUE(partly) << partly.error().message();
  EXPECT_EQ(
      messages(*partly),
      std::vector<std::string>{"Radiance HDR data ends early (the file is truncated or damaged); "
                               "part of the image is missing"});
}

// A GIF whose frame starts its LZW codes at 12 bits (minimum code size 11), which the
// decoding library refuses, opens as Pillow reads it.
TEST(OtherReaders, GifWithAnLzwCodeSizeAbove8ReadsAsPillowReadsIt) {
  const auto img = codecs::decode(ft::read_file(data("gif_readable_by_others.gif")));
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->width, 100u);
  EXPECT_EQ(img->height, 100u);
  EXPECT_TRUE(messages(*img).empty());
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "Pillow is needed";
  const auto theirs = ft::pillow_dump(data("gif_readable_by_others.gif"), "RGBA");
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->bytes, img->data);
}

// LZW codes of a GIF frame at a minimum code size the caller picks: clear code first, a
// dictionary of the strings seen, cleared when it is full, the code width growing as the
// reader's table grows (one entry behind the writer's).
Bytes lzw_codes(const std::vector<std::uint16_t>& indices, unsigned min) {
  Bytes out;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  const auto emit = [&](unsigned code, unsigned width) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  const unsigned clear = 1u << min;
  unsigned width = min + 1, next = clear + 2;
  std::map<std::pair<unsigned, unsigned>, unsigned> dict;
  emit(clear, width);
  int cur = -1;
  for (const std::uint16_t v : indices) {
    if (cur < 0) {
      cur = v;
      continue;
    }
    if (const auto it = dict.find({unsigned(cur), v}); it != dict.end()) {
      cur = static_cast<int>(it->second);
      continue;
    }
    emit(static_cast<unsigned>(cur), width);
    dict[{unsigned(cur), v}] = next++;
    if (next - 1 == (1u << width) && width < 12) ++width;
    if (next == 4096) {
      emit(clear, width);
      dict.clear();
      width = min + 1;
      next = clear + 2;
    }
    cur = v;
  }
  emit(static_cast<unsigned>(cur), width);
  emit(clear + 1, width);
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
  return out;
}

// A GIF89a file of one w x h frame with a 256-entry palette (entry i is (i, 255 - i,
// i / 2)), its image data the given LZW codes at the given minimum code size.
Bytes one_frame_gif(int w, int h, unsigned min, const Bytes& codes, bool interlace) {
  Bytes b = {'G',
             'I',
             'F',
             '8',
             '9',
             'a',
             std::uint8_t(w),
             std::uint8_t(w >> 8),
             std::uint8_t(h),
             std::uint8_t(h >> 8),
             0xF7,
             0,
             0};
  for (int i = 0; i < 256; ++i)
    b.insert(b.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)});
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h),
                     std::uint8_t(h >> 8), std::uint8_t(interlace ? 0x40 : 0), std::uint8_t(min)});
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
             codes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  b.insert(b.end(), {0, 0x3B});
  return b;
}

// Frames at minimum code sizes 9 to 11 read as Pillow reads them: runs (whose codes the
// reader meets before it has made them), noise that fills the table and clears it, and
// interlaced rows; a cut frame keeps its whole rows with the warning; a code the table
// cannot hold and a code size above 11 are refused.
TEST(OtherReaders, GifWideCodeSizesReadAsPillowReadsThem) {
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "Pillow is needed";
  testing::TempDir dir;
  std::uint32_t seed = 12345;
  const auto noise = [&]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint16_t>((seed >> 16) & 255);
  };
  struct Case {
    const char* name;
    int w, h;
    unsigned min;
    bool interlace;
    std::vector<std::uint16_t> indices;
  };
  std::vector<Case> cases;
  {
    Case runs{"runs, size 9", 40, 30, 9, false, {}};
    for (int i = 0; i < runs.w * runs.h; ++i)
      runs.indices.push_back(static_cast<std::uint16_t>((i / 37) % 256));
    cases.push_back(runs);
    Case flat{"one colour, size 11, interlaced",       33, 21, 11, true,
              std::vector<std::uint16_t>(33 * 21, 200)};
    cases.push_back(flat);
    Case random{"noise, size 10", 120, 100, 10, false, {}};
    for (int i = 0; i < random.w * random.h; ++i)
      random.indices.push_back(i % 3 == 0 ? noise() : std::uint16_t(7));
    cases.push_back(random);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = one_frame_gif(c.w, c.h, c.min, lzw_codes(c.indices, c.min), c.interlace);
    const auto img = codecs::decode(file);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_TRUE(messages(*img).empty());
    const auto path = dir.path / "wide.gif";
    ft::write_file(path, file);
    const auto theirs = ft::pillow_dump(path, "RGBA");
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->bytes, img->data);
    if (c.interlace) continue;
    Bytes painted;  // the picture the codes were made of
    for (const std::uint16_t v : c.indices)
      painted.insert(painted.end(),
                     {std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 2), 255});
    EXPECT_EQ(img->data, painted);
  }
  // The noise frame cut inside its data: the rows before the cut as the whole file has them.
  const Case& random = cases[2];
  const Bytes whole =
      one_frame_gif(random.w, random.h, random.min, lzw_codes(random.indices, random.min), false);
  const auto full = codecs::decode(whole);
  ASSERT_TRUE(full);
  const auto cut = codecs::decode(
      Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(messages(*cut), std::vector<std::string>{
                                "GIF data ends early (the file is truncated or damaged); part of "
                                "the image is missing"});
  const std::size_t row = std::size_t{120} * 4;
  EXPECT_EQ(Bytes(cut->data.begin(), cut->data.begin() + row * 10),
            Bytes(full->data.begin(), full->data.begin() + row * 10));
  // A code past the table's end (clear, then 1000, both at 10 bits), and code size 12.
  const auto bad = codecs::decode(one_frame_gif(4, 4, 9, Bytes{0x00, 0xA2, 0x0F}, false));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Gif: malformed data: bad LZW image data");
  const auto twelve = codecs::decode(one_frame_gif(4, 4, 12, Bytes{0, 0, 0}, false));
  ASSERT_FALSE(twelve);
  EXPECT_EQ(twelve.error().message(),
            "Gif: malformed data: the frame's LZW minimum code size is 12, above the format's 11");
}

// One uncompressed strip whose stored byte count (35,711,440 for an 11,184-byte file) the
// TIFF library replaces by the image's size opens as ImageMagick, on the same library,
// reads it.
TEST(OtherReaders, TiffStripByteCountTheLibraryRecomputesOpens) {
  const auto img = codecs::decode(ft::read_file(data("tiff_bogus_strip_byte_count.tiff")));
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->width, 52u);
  EXPECT_EQ(img->height, 53u);
  EXPECT_EQ(img->layout, ChannelLayout::Rgba);
  EXPECT_TRUE(messages(*img).empty());
  if (!ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  const auto theirs = ft::magick_rgba16(data("tiff_bogus_strip_byte_count.tiff"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->bytes, img->convert(ChannelLayout::Rgba, SampleType::U16).data);
}

// A 64-bit unsigned gray TIFF written by the TIFF library, of counts far below 2^48 as such
// files hold them: refused as an unsupported sample format (its upper 16 bits, all zero,
// once made it open black without a word).
TEST(OtherReaders, TiffUnsigned64BitSamplesAreRefused) {
  testing::TempDir dir;
  const auto path = dir.path / "u64.tif";
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const std::uint32_t w = 4, h = 2;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 64);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint64_t> row(w);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) row[x] = 1000u * (y * w + x);
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
  }
  const auto img = codecs::decode(ft::read_file(path));
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().kind, CodecError::Kind::Unsupported);
  EXPECT_EQ(img.error().message(), "Tiff: 64-bit unsigned integer samples");
}

// Lossless JPEG (SOF3), which the JPEG library of this build does not decode (nor does
// ImageMagick on it), is refused naming the process.
TEST(OtherReaders, LosslessJpegIsRefusedNamingIt) {
  const auto img = codecs::decode(ft::read_file(data("jpeg_lossless_sof3.jpg")));
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().kind, CodecError::Kind::Unsupported);
  EXPECT_EQ(img.error().message(), "Jpeg: lossless JPEG is not supported");
}

// djpeg's reading of a JPEG (its PPM); its exit status 2 says it warned (of skipped bytes,
// of a file that ends early), as it does for both files here.
std::optional<Bytes> djpeg_rgb(const std::filesystem::path& in, const std::filesystem::path& out,
                               int& w, int& h) {
  const auto run = testing::run_tool({kDjpeg, "-pnm", "-outfile", out.string(), in.string()},
                                     {.errors = testing::ToolErrors::Discarded, .collect = false});
  Bytes rgb;
  if ((run.status != 0 && run.status != 2) || !testing::read_ppm(out, w, h, rgb))
    return std::nullopt;
  return rgb;
}

// Bytes before a marker that the JPEG library skips ("extraneous bytes before marker") do
// not end the check for a cut file: the whole file opens as djpeg reads it without a
// warning, the same file cut in half with the warning that it ends early.
TEST(OtherReaders, JpegWithBytesBeforeAMarkerReadsAsDjpegAndWarnsWhenCut) {
  if (!ft::have(kDjpeg)) BREVANTO_TOOL_MISSING() << "djpeg (libjpeg-turbo-progs) is not installed";
  testing::TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"jpeg_junk_before_marker.jpg", {}},
      {"jpeg_junk_before_marker_cut50.jpg",
       {"JPEG data ends early (the file is truncated or damaged); part of the image is missing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto img = codecs::decode(ft::read_file(data(c.file)));
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(messages(*img), c.warnings);
    int w = 0, h = 0;
    const auto theirs = djpeg_rgb(data(c.file), dir.path / "out.ppm", w, h);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(img->width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(img->height, static_cast<std::uint32_t>(h));
    EXPECT_EQ(img->data, *theirs);
  }
}

// Luminance and chroma (Y, RY, BY) whose chroma is stored at full resolution, as some
// writers store it under DWAA, which OpenEXR's RGBA reader does not rebuild: refused in a
// user's words, not in the library's text about frame buffers.
TEST(OtherReaders, ExrLuminanceChromaAtFullResolutionIsRefusedInPlainWords) {
  testing::TempDir dir;
  for (const Imf::Compression compression : {Imf::DWAA_COMPRESSION, Imf::ZIP_COMPRESSION}) {
    SCOPED_TRACE(int(compression));
    const int w = 16, h = 8;
    Imf::Header header(w, h);
    header.compression() = compression;
    std::vector<std::vector<std::uint16_t>> planes;
    Imf::FrameBuffer fb;
    for (const char* name : {"Y", "RY", "BY"}) {
      header.channels().insert(name, Imf::Channel(Imf::HALF));
      planes.emplace_back(std::size_t{w} * h, std::uint16_t{0x3800});  // 0.5
    }
    const char* names[] = {"Y", "RY", "BY"};
    for (int c = 0; c < 3; ++c)
      fb.insert(names[c],
                Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes[c].data()), 2, 2 * w));
    const auto path = dir.path / "yc.exr";
    {
      Imf::OutputFile out(path.c_str(), header);
      out.setFrameBuffer(fb);
      out.writePixels(h);
    }
    const auto img = codecs::decode(ft::read_file(path));
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().kind, CodecError::Kind::Unsupported);
    EXPECT_EQ(img.error().message(),
              "OpenExr: luminance/chroma images (channels Y, RY, BY) are supported only with the "
              "chroma channels at "
              "half resolution; this file stores them at another resolution");
  }
}

}  // namespace other_readers_test
}  // namespace brevanto

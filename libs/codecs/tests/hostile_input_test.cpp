// Hand-made hostile files under the default limits: headers declaring huge or zero sizes,
// every format's header cut short, ICO directories pointing outside the file, GIF frames
// outside the screen and PNG side data claiming gigabytes. Each must end in an error (or a
// decode the format allows), never a crash, a hang or a large allocation; the sanitizer
// build of this test binary refuses any single allocation above 64 MiB.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>

#include "base/testing/temp_dir.hpp"
#include "codecs/byte_order.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "fixture_tools.hpp"
#include "png_builder.hpp"

namespace brevanto {
namespace hostile_input_test {

using codecs::CodecError;
using codecs::Format;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

void le16(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void be16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A BITMAPINFOHEADER file of 24-bit pixels with the given (signed) size and no pixel data.
Bytes bmp_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {'B', 'M'};
  le32(b, 54);
  le32(b, 0);
  le32(b, 54);
  le32(b, 40);
  le32(b, w);
  le32(b, h);
  le16(b, 1);
  le16(b, 24);
  b.resize(64, 0);
  return b;
}

// SOI and a baseline frame header of one 8-bit component; nothing after it.
Bytes jpeg_sof(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xC0};
  be16(b, 11);
  b.push_back(8);
  be16(b, h);
  be16(b, w);
  b.insert(b.end(), {1, 1, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

Bytes gif_screen(std::uint32_t w, std::uint32_t h) {
  Bytes b = text("GIF89a");
  le16(b, w);
  le16(b, h);
  b.insert(b.end(), {0, 0, 0, 0x3B});
  return b;
}

Bytes qoi_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = text("qoif");
  for (std::uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  b.insert(b.end(), {4, 0});
  b.resize(40, 0);
  return b;
}

Bytes hdr_header(std::string_view size_line) {
  Bytes b = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n");
  const Bytes s = text(size_line);
  b.insert(b.end(), s.begin(), s.end());
  b.push_back('\n');
  b.resize(b.size() + 64, 0);
  return b;
}

// An 18-byte Targa header of uncompressed 24-bit true colour.
Bytes tga_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  le16(b, w);
  le16(b, h);
  b.insert(b.end(), {24, 0});
  b.resize(64, 0);
  return b;
}

Bytes png_ihdr(std::uint32_t w, std::uint32_t h) {
  png_builder::Png p;
  p.ihdr(w, h).end();
  return p.data;
}

TEST(HostileInput, DeclaredSizesGiveTheLimitOrInvalidErrorBeforeAllocating) {
  struct Case {
    const char* name;
    Format format;
    Bytes file;
    CodecError::Kind kind;
    std::string message;  // empty: only the kind is fixed
  };
  const std::vector<Case> cases = {
      {"png 65535x65535", Format::Png, png_ihdr(65535, 65535), CodecError::Kind::Limit,
       "limit exceeded: 4294836225 pixels exceed max 1073741824"},
      {"png 2^31-1 wide", Format::Png, png_ihdr(0x7FFFFFFF, 1), CodecError::Kind::Limit,
       "limit exceeded: dimensions 2147483647x1 exceed max 262144x262144"},
      {"png 0x5", Format::Png, png_ihdr(0, 5), CodecError::Kind::Invalid, "invalid image: zero-sized image 0x5"},
      {"jpeg 65500x65500", Format::Jpeg, jpeg_sof(65500, 65500), CodecError::Kind::Limit,
       "limit exceeded: 4290250000 pixels exceed max 1073741824"},
      {"jpeg 7x0", Format::Jpeg, jpeg_sof(7, 0), CodecError::Kind::Invalid, "invalid image: zero-sized image 7x0"},
      // A BMP width is a signed 32-bit field: 2^31 is negative and the header is damaged.
      {"bmp 2^31 wide", Format::Bmp, bmp_header(0x80000000u, 1), CodecError::Kind::Malformed, ""},
      {"bmp 300000 wide", Format::Bmp, bmp_header(300000, 1), CodecError::Kind::Limit,
       "limit exceeded: dimensions 300000x1 exceed max 262144x262144"},
      {"bmp 0 wide", Format::Bmp, bmp_header(0, 4), CodecError::Kind::Malformed, ""},
      {"gif 0x0 screen", Format::Gif, gif_screen(0, 0), CodecError::Kind::Invalid, "invalid image: zero-sized image 0x0"},
      {"gif 65535x65535 screen", Format::Gif, gif_screen(65535, 65535), CodecError::Kind::Limit,
       "limit exceeded: 4294836225 pixels exceed max 1073741824"},
      {"qoi 0x9", Format::Qoi, qoi_header(0, 9), CodecError::Kind::Invalid, "invalid image: zero-sized image 0x9"},
      {"qoi 2^32-1 high", Format::Qoi, qoi_header(1, 0xFFFFFFFFu), CodecError::Kind::Limit,
       "limit exceeded: dimensions 1x4294967295 exceed max 262144x262144"},
      {"hdr 0 high", Format::Hdr, hdr_header("-Y 0 +X 5"), CodecError::Kind::Invalid,
       "invalid image: zero-sized image 5x0"},
      {"hdr 4294967295 wide", Format::Hdr, hdr_header("-Y 1 +X 4294967295"), CodecError::Kind::Limit,
       "limit exceeded: dimensions 4294967295x1 exceed max 262144x262144"},
      {"tga 65535x65535", Format::Tga, tga_header(65535, 65535), CodecError::Kind::Limit,
       "limit exceeded: 4294836225 pixels exceed max 1073741824"},
      {"tga 0x3", Format::Tga, tga_header(0, 3), CodecError::Kind::Malformed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = codecs::decode_as_with(c.format, c.file, {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, c.kind) << d.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(d.error().message(), c.message);
    }
    // The header pass refuses the same files.
    EXPECT_FALSE(codecs::codec_for(c.format)->info(c.file, {}));
  }
}

// A 16-bit RGB PNG written by hand (so that no outside tool is needed) and files of the
// other formats from Pillow when it is there; every prefix of every one ends in an error or,
// for prefixes that keep the whole header, in an image; prefixes shorter than the smallest
// header (14 bytes) are always errors.
TEST(HostileInput, TruncatedFilesOfEveryFormat) {
  std::vector<std::pair<Format, Bytes>> files;
  {
    png_builder::Png p;
    p.ihdr(4, 3).gray_idat(4, 3, 9).end();
    files.emplace_back(Format::Png, p.data);
  }
  files.emplace_back(Format::Hdr, hdr_header("-Y 2 +X 2"));
  if (ft::have(ft::kPython)) {
    testing::TempDir dir;
    struct Recipe { Format f; std::vector<std::string> args; };
    const std::vector<Recipe> recipes = {
        {Format::Jpeg, {"jpeg", "a.jpg"}},           {Format::Jpeg, {"jpeg", "b.jpg", "progressive"}},
        {Format::Gif, {"gif", "a.gif", "interlace=1"}}, {Format::Bmp, {"bmp", "a.bmp", "mode=P"}},
        {Format::Bmp, {"bmp", "b.bmp", "mode=RGBA"}},   {Format::Tga, {"tga", "a.tga", "mode=RGB", "rle"}},
        {Format::Ico, {"ico", "a.ico"}},                {Format::Qoi, {"qoi", "a.qoi"}},
        {Format::Png, {"png", "a.png", "mode=P", "trns"}},
    };
    for (Recipe r : recipes) {
      r.args[1] = (dir.path / r.args[1]).string();
      if (ft::py(r.args)) files.emplace_back(r.f, ft::read_file(r.args[1]));
    }
  }
  if (ft::have("/usr/bin/cwebp") && ft::have(ft::kPython)) {
    testing::TempDir dir;
    const auto png = (dir.path / "s.png").string(), webp = (dir.path / "s.webp").string();
    if (ft::py({"base", png}) && ft::run({"/usr/bin/cwebp", "-quiet", png, "-o", webp}))
      files.emplace_back(Format::WebP, ft::read_file(webp));
  }
  for (const auto& [format, whole] : files) {
    ASSERT_FALSE(whole.empty());
    ASSERT_TRUE(codecs::decode_as_with(format, whole, {})) << codecs::printed_name(format);
    // A PNG cut before the end of its last image data chunk, and a WebP cut anywhere, fail
    // with the decoder's error: neither format decodes a partial picture.
    std::size_t must_fail = 14;
    if (format == Format::WebP) must_fail = whole.size();
    if (format == Format::Png)
      for (std::size_t pos = 8; pos + 12 <= whole.size();) {
        const std::size_t len = codecs::byte_order::rd32(whole.data() + pos, true);
        if (std::memcmp(whole.data() + pos + 4, "IDAT", 4) == 0) must_fail = pos + 12 + len;
        pos += 12 + len;
      }
    for (std::size_t n = 0; n < whole.size(); ++n) {
      const std::span<const std::uint8_t> cut(whole.data(), n);
      const auto d = codecs::decode_as_with(format, cut, {});
      (void)codecs::codec_for(format)->info(cut, {});
      if (n < must_fail) {
        EXPECT_FALSE(d) << codecs::printed_name(format) << " cut at " << n;
      }
    }
  }
}

// ICO directories: one entry (16 bytes after the 6-byte header) per (width, size, offset).
Bytes ico_with(const std::vector<std::array<std::uint32_t, 3>>& entries, const Bytes& tail) {
  Bytes b = {0, 0, 1, 0};
  le16(b, static_cast<std::uint32_t>(entries.size()));
  for (const auto& [w, size, offset] : entries) {
    b.insert(b.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w), 0, 0, 1, 0, 32, 0});
    le32(b, size);
    le32(b, offset);
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// A headerless 2 x 2 32-bit icon bitmap with its AND mask.
Bytes icon_dib() {
  Bytes d;
  le32(d, 40);
  le32(d, 2);
  le32(d, 4);  // twice the height: pixels and mask
  le16(d, 1);
  le16(d, 32);
  d.resize(40, 0);
  for (int i = 0; i < 4; ++i) d.insert(d.end(), {10, 20, 30, 255});
  d.resize(d.size() + 8, 0);  // mask rows, 4 bytes each
  return d;
}

TEST(HostileInput, IcoEntriesOutsideTheFileOrOverlapping) {
  const Bytes dib = icon_dib();
  const auto n = static_cast<std::uint32_t>(dib.size());
  struct Case {
    const char* name;
    Bytes file;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"offset past the end", ico_with({{2, n, 5000}}, dib), false},
      {"size past the end", ico_with({{2, n + 1, 22}}, dib), false},
      {"offset + size wraps around", ico_with({{2, 0x20, 0xFFFFFFF0u}}, dib), false},
      {"size 0xFFFFFFFF", ico_with({{2, 0xFFFFFFFFu, 22}}, dib), false},
      {"entry over the directory", ico_with({{2, 22 + n, 0}}, dib), false},
      // Two entries sharing the same bytes, and one inside the other: the largest is read.
      {"shared data", ico_with({{2, n, 38}, {2, n, 38}}, dib), true},
      {"nested data", ico_with({{1, n - 8, 38}, {2, n, 38}}, dib), true},
      {"largest outside, small inside", ico_with({{2, n, 22}, {200, n, 9000}}, dib), false},
      {"no entries", ico_with({}, dib), false},
      {"count beyond the file", [&] { Bytes b = ico_with({{2, n, 22}}, dib); b[4] = 0xFF; b[5] = 0xFF; return b; }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = codecs::decode_as_with(Format::Ico, c.file, {});
    ASSERT_EQ(d.has_value(), c.decodes) << (d ? "" : d.error().message());
    if (d) {
      EXPECT_EQ(d->width, 2u);
      EXPECT_EQ(d->height, 2u);
      EXPECT_EQ(d->data[0], 30);  // BGRA stored, RGBA read
    } else {
      EXPECT_EQ(d.error().kind, CodecError::Kind::Malformed) << d.error().message();
    }
  }
}

// A 4 x 4 screen with one 2 x 2 frame of colour index 1 at (left, top).
Bytes gif_frame_at(std::uint32_t left, std::uint32_t top, std::uint32_t fw = 2, std::uint32_t fh = 2) {
  Bytes g = text("GIF89a");
  le16(g, 4);
  le16(g, 4);
  g.insert(g.end(), {0x80, 0, 0});  // global table of 2 entries
  g.insert(g.end(), {0, 0, 0, 250, 100, 50});
  g.push_back(0x2C);
  le16(g, left);
  le16(g, top);
  le16(g, fw);
  le16(g, fh);
  g.push_back(0);
  // LZW, minimum code size 2: (clear 4, index 1) four times, then end 5; the clears keep
  // every code at 3 bits, packed LSB-first.
  g.insert(g.end(), {2, 4, 0x0C, 0xC3, 0x30, 0x05, 0});
  g.push_back(0x3B);
  return g;
}

TEST(HostileInput, GifFramesOutsideTheScreenAreClipped) {
  struct Case {
    const char* name;
    Bytes file;
    int painted;  // opaque pixels expected on the 4 x 4 canvas; -1: an error is allowed
  };
  const std::vector<Case> cases = {
      {"inside", gif_frame_at(1, 1), 4},
      {"half outside", gif_frame_at(3, 3), 1},
      {"fully outside", gif_frame_at(60000, 60000), 0},
      // A frame declaring 65535 x 65535 with almost no data: it ends early.
      {"huge frame", gif_frame_at(0, 0, 65535, 65535), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = codecs::decode_as_with(Format::Gif, c.file, {});
    if (c.painted < 0) {
      if (!d) {
        EXPECT_EQ(d.error().kind, CodecError::Kind::Malformed) << d.error().message();
      }
      continue;
    }
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_EQ(d->width, 4u);
    ASSERT_EQ(d->height, 4u);
    int painted = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      if (d->data[i * 4 + 3] == 0) continue;
      ++painted;
      EXPECT_EQ(d->data[i * 4], 250);
    }
    EXPECT_EQ(painted, c.painted);
  }
}

// The 132-byte header of a grey display profile whose size field says `size`, zero tags.
Bytes icc_header(std::uint32_t size) {
  Bytes h;
  for (int i = 3; i >= 0; --i) h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  h.resize(8, 0);
  h.insert(h.end(), {2, 0x10, 0, 0});
  for (std::string_view s : {"mntr", "GRAY", "XYZ "}) h.insert(h.end(), s.begin(), s.end());
  h.resize(36, 0);
  for (char c : std::string_view("acsp")) h.push_back(static_cast<std::uint8_t>(c));
  h.resize(68, 0);
  // The D50 illuminant, s15Fixed16: 0.9642, 1.0, 0.8249.
  for (std::uint32_t v : {0x0000F6D6u, 0x00010000u, 0x0000D32Du})
    for (int i = 3; i >= 0; --i) h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  h.resize(132, 0);
  return h;
}

TEST(HostileInput, PngSideDataClaimingGigabytes) {
  using png_builder::Png;
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    // An iCCP profile whose header claims 2 GB; only its header follows.
    Bytes body = text("icc");
    body.insert(body.end(), {0, 0});
    const Bytes z = png_builder::zlib(icc_header(0x7FFFFFF0u));
    body.insert(body.end(), z.begin(), z.end());
    Png p;
    p.ihdr(3, 2).chunk("iCCP", body).gray_idat(3, 2, 40).end();
    cases.push_back({"iCCP claims 2 GB", p.data});
  }
  for (const char* type : {"zTXt", "iTXt", "iCCP", "eXIf"}) {
    // A chunk whose length field says 2^31 - 1 with a few bytes behind it, before and
    // after the image data.
    Png before;
    before.ihdr(3, 2);
    png_builder::be32(before.data, 0x7FFFFFFFu);
    before.data.insert(before.data.end(), type, type + 4);
    before.data.insert(before.data.end(), {'k', 0, 0, 0x78, 0x9C, 1, 2, 3});
    cases.push_back({type, before.data});
    Png after;
    after.ihdr(3, 2).gray_idat(3, 2, 40);
    png_builder::be32(after.data, 0x7FFFFFFFu);
    after.data.insert(after.data.end(), type, type + 4);
    after.data.insert(after.data.end(), {'k', 0, 0, 0x78, 0x9C, 1, 2, 3});
    cases.push_back({type, after.data});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = codecs::decode_as_with(Format::Png, c.file, {});
    if (d) {
      EXPECT_EQ(d->width, 3u);
      EXPECT_FALSE(d->icc) << "a profile was read that the file does not hold";
      EXPECT_FALSE(d->metadata.exif);
      EXPECT_EQ(d->data[0], 40);
    } else {
      EXPECT_EQ(d.error().kind, CodecError::Kind::Malformed) << d.error().message();
    }
  }
}

// Headers declaring far more pixels than their data could fill (a truncated file, a
// patched size field, a header alone) are refused before the declared image is allocated;
// the sanitizer build's 64 MiB allocation cap holds every case to that.
TEST(HostileInput, DataFarShortOfTheDeclaredSizeIsRefusedBeforeAllocating) {
  const auto rgba_png_cut = [] {
    png_builder::Png p;
    p.ihdr(30000, 30000, 6);
    p.chunk("IDAT", png_builder::zlib(Bytes(2000, 0)));
    return p.data;  // no IEND: the file was cut
  };
  const auto gif_big_screen = [] {
    Bytes g = gif_frame_at(0, 0);
    g[6] = g[8] = 0xFF;
    g[7] = g[9] = 0x7F;  // 32767 x 32767
    return g;
  };
  const auto jpeg_patched = []() -> Bytes {
    std::vector<std::uint8_t> gray(64 * 64);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 5);
    auto img = codecs::Image::from_raw(64, 64, codecs::ChannelLayout::Gray, codecs::SampleType::U8, gray);
    auto b = codecs::encode(*img, Format::Jpeg, {});
    if (!b) return {};
    for (std::size_t i = 2; i + 9 < b->size(); ++i)
      if ((*b)[i] == 0xFF && (*b)[i + 1] == 0xC0) {
        for (std::size_t k : {i + 5, i + 7}) {
          (*b)[k] = 32000 >> 8;
          (*b)[k + 1] = 32000 & 0xFF;
        }
        break;
      }
    return *b;
  };
  const auto qoi_22 = [] {
    Bytes b = qoi_header(19999, 19999);
    b.resize(14);
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return b;
  };
  const auto gif_13 = [] {
    Bytes b = gif_screen(30000, 30000);
    b.resize(13);
    return b;
  };
  const auto hdr_alone = [] {
    Bytes b = hdr_header("-Y 20000 +X 20000");
    b.resize(b.size() - 64);
    return b;
  };
  struct Case {
    const char* name;
    Format format;
    Bytes file;
    CodecError::Kind kind;
    std::string starts;
  };
  const std::string fill = "limit exceeded: the header declares ";
  const std::vector<Case> cases = {
      {"png 30000x30000 rgba cut short", Format::Png, rgba_png_cut(), CodecError::Kind::Limit, fill + "3600000000 bytes"},
      // libpng itself stops at a header with no image data, before allocating the image.
      {"png header alone", Format::Png, png_ihdr(30000, 30000), CodecError::Kind::Malformed, "Png: malformed data: "},
      {"gif 32767x32767 screen, 2x2 frame", Format::Gif, gif_big_screen(), CodecError::Kind::Limit, fill + "4294705156 bytes"},
      {"gif 13 bytes", Format::Gif, gif_13(), CodecError::Kind::Malformed, "Gif: malformed data: "},
      {"jpeg frame patched to 32000x32000", Format::Jpeg, jpeg_patched(), CodecError::Kind::Limit, fill + "1024000000 bytes"},
      {"qoi 22 bytes", Format::Qoi, qoi_22(), CodecError::Kind::Malformed, "Qoi: malformed data: the file holds no pixel data"},
      {"hdr header alone", Format::Hdr, hdr_alone(), CodecError::Kind::Limit, fill + "4800000000 bytes"},
      {"bmp header alone", Format::Bmp, bmp_header(30000, 30000), CodecError::Kind::Limit, fill + "2700000000 bytes"},
      {"tga header alone", Format::Tga, tga_header(30000, 30000), CodecError::Kind::Limit, fill + "2700000000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const auto d = codecs::decode_as_with(c.format, c.file, {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, c.kind) << d.error().message();
    EXPECT_TRUE(d.error().message().starts_with(c.starts)) << d.error().message();
    if (c.kind == CodecError::Kind::Limit) {
      EXPECT_TRUE(d.error().message().ends_with("(budget for unbacked pixels 67108864)")) << d.error().message();
    }
  }
}

}  // namespace hostile_input_test
}  // namespace brevanto

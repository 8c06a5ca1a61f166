// HEIF stills written by libheif's own heif-enc at test time (8-bit, 8-bit with alpha,
// 10-bit with alpha, grid images, a JPEG with an EXIF orientation) decoded against Pillow's reading of the
// source; image sequences and damaged files refused with their sentences.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/heif/heif.hpp"
#include "codecs/orientation.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace heif_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
namespace heif = codecs::heif;

constexpr const char* kHeifEnc = "/usr/bin/heif-enc";
constexpr const char* kExiftool = "/usr/bin/exiftool";

// Adds an 'irot' property (quarter turns anticlockwise) to a file's primary item: the box
// at the end of 'ipco', an essential association in 'ipma', the enclosing sizes, and the
// 'iloc' offsets of data behind the grown 'meta'.
constexpr const char* kAddRotation = R"PY(
import sys, struct
src, out, angle = sys.argv[1], sys.argv[2], int(sys.argv[3])
d = bytearray(open(src, 'rb').read())
def boxes(b, at, end):
    while at + 8 <= end:
        size, typ = struct.unpack('>I4s', b[at:at + 8])
        yield at, size, typ
        at += size
meta = next(a for a, s, t in boxes(d, 0, len(d)) if t == b'meta')
msize = struct.unpack('>I', d[meta:meta + 4])[0]
inner = list(boxes(d, meta + 12, meta + msize))
pitm = next(a for a, s, t in inner if t == b'pitm')
primary = struct.unpack('>H', d[pitm + 12:pitm + 14])[0]
iprp, iprp_size, _ = next(x for x in inner if x[2] == b'iprp')
sub = list(boxes(d, iprp + 8, iprp + iprp_size))
ipco, ipco_size, _ = next(x for x in sub if x[2] == b'ipco')
ipma, ipma_size, _ = next(x for x in sub if x[2] == b'ipma')
index = len(list(boxes(d, ipco + 8, ipco + ipco_size))) + 1
ver, flags = d[ipma + 8], int.from_bytes(d[ipma + 9:ipma + 12], 'big')
assert ver == 0 and flags & 1 == 0
n = struct.unpack('>I', d[ipma + 12:ipma + 16])[0]
at = ipma + 16
for _ in range(n):
    item, count = struct.unpack('>HB', d[at:at + 3])
    if item == primary:
        d[at + 2] = count + 1
        d[at + 3 + count:at + 3 + count] = bytes([0x80 | index])
        break
    at += 3 + count
d[ipma:ipma + 4] = struct.pack('>I', ipma_size + 1)
d[ipco + ipco_size:ipco + ipco_size] = struct.pack('>I4sB', 9, b'irot', angle)
d[ipco:ipco + 4] = struct.pack('>I', ipco_size + 9)
d[iprp:iprp + 4] = struct.pack('>I', iprp_size + 10)
d[meta:meta + 4] = struct.pack('>I', msize + 10)
# iloc extents in the file (construction method 0) move with the bytes after 'meta'.
iloc = next(a for a, s, t in boxes(d, meta + 12, meta + msize + 10) if t == b'iloc')
v = d[iloc + 8]
osz, lsz = d[iloc + 12] >> 4, d[iloc + 12] & 15
bsz, isz = d[iloc + 13] >> 4, (d[iloc + 13] & 15) if v else 0
at = iloc + 14
cnt = struct.unpack('>H', d[at:at + 2])[0]; at += 2
for _ in range(cnt):
    at += 2
    method = 0
    if v: method = d[at + 1] & 15; at += 2
    at += 2
    base = int.from_bytes(d[at:at + bsz], 'big'); base_at = at; at += bsz
    ext = struct.unpack('>H', d[at:at + 2])[0]; at += 2
    for _ in range(ext):
        at += isz
        off = int.from_bytes(d[at:at + osz], 'big')
        if method == 0 and bsz == 0: d[at:at + osz] = (off + 10).to_bytes(osz, 'big')
        at += osz + lsz
    if method == 0 and bsz: d[base_at:base_at + bsz] = (base + 10).to_bytes(bsz, 'big')
open(out, 'wb').write(d)
)PY";

struct Fixtures {
  ft::Raw source;            // Pillow's RGBA reading of the 37 x 23 source picture
  std::map<std::string, Bytes> files;
};

// Written once per process: "rgb8", "rgba8", "rgba10" (lossless, 4:4:4), "rotated" (a JPEG
// with EXIF orientation 6 through heif-enc), "even" (32 x 16), "turned" (rgb8 with a
// quarter turn anticlockwise added), "xmp" (a JPEG with an XMP title through heif-enc).
const Fixtures* fixtures() {
  static const std::optional<Fixtures> made = []() -> std::optional<Fixtures> {
    if (!ft::have(kHeifEnc) || !ft::have(ft::kPython) || !ft::have(ft::kConvert)) return std::nullopt;
    testing::TempDir dir;
    auto p = [&](const char* n) { return (dir.path / n).string(); };
    if (!ft::py({"base", p("base.png")})) return std::nullopt;
    const std::vector<std::string> lossless = {"-L", "-p", "chroma=444"};
    auto enc = [&](std::vector<std::string> extra, const std::string& in, const std::string& out) {
      std::vector<std::string> argv = {kHeifEnc};
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.insert(argv.end(), {in, "-o", out});
      return ft::run(argv);
    };
    auto with = [&](std::vector<std::string> a, std::initializer_list<std::string> b) {
      a.insert(a.end(), b);
      return a;
    };
    Fixtures f;
    const bool ok = ft::run({ft::kConvert, p("base.png"), "PNG64:" + p("base16.png")}) &&
                    enc(with(lossless, {"--no-alpha"}), p("base.png"), p("rgb8.heic")) &&
                    enc(lossless, p("base.png"), p("rgba8.heic")) &&
                    enc(with(lossless, {"-b", "10"}), p("base16.png"), p("rgba10.heic")) &&
                    ft::py({"jpeg", p("rot.jpg"), "orientation=6", "quality=95"}) &&
                    enc({"-q", "95"}, p("rot.jpg"), p("rotated.heic")) &&
                    ft::run({ft::kConvert, p("base.png"), "-crop", "32x16+0+0", "+repage", p("even.png")}) &&
                    enc(lossless, p("even.png"), p("even.heic")) &&
                    ft::run({ft::kPython, "-c", kAddRotation, p("rgb8.heic"), p("turned.heic"), "1"});
    if (!ok) return std::nullopt;
    for (const char* n : {"rgb8", "rgba8", "rgba10", "rotated", "even", "turned"})
      f.files[n] = ft::read_file(dir.path / (std::string(n) + ".heic"));
    if (ft::have(kExiftool) && ft::py({"jpeg", p("x.jpg")}) &&
        ft::run({kExiftool, "-q", "-overwrite_original", "-XMP-dc:Title=Hello", p("x.jpg")}) &&
        enc({"-q", "80"}, p("x.jpg"), p("xmp.heic")))
      f.files["xmp"] = ft::read_file(p("xmp.heic"));
    auto src = ft::pillow_dump(p("base.png"), "RGBA");
    if (!src) return std::nullopt;
    f.source = std::move(*src);
    return f;
  }();
  return made ? &*made : nullptr;
}

#define NEED_FIXTURES()                                                        \
  const Fixtures* fx = fixtures();                                            \
  if (fx == nullptr) BREVANTO_TOOL_MISSING() << "heif-enc, ImageMagick or Pillow missing"

// The file's primary item is a grid (an 'infe' of type "grid" named by 'pitm').
bool primary_is_grid(const Bytes& b) {
  const std::string s(b.begin(), b.end());
  const std::size_t pitm = s.find("pitm");
  if (pitm == std::string::npos || pitm + 10 > s.size()) return false;
  const std::uint16_t id = static_cast<std::uint16_t>((std::uint8_t(s[pitm + 8]) << 8) | std::uint8_t(s[pitm + 9]));
  for (std::size_t at = s.find("infe"); at != std::string::npos; at = s.find("infe", at + 4)) {
    if (at + 16 > s.size() || s[at + 4] != 2) continue;  // version 2: 16-bit item id, then type at +12
    const std::uint16_t item = static_cast<std::uint16_t>((std::uint8_t(s[at + 8]) << 8) | std::uint8_t(s[at + 9]));
    if (item == id) return s.compare(at + 12, 4, "grid") == 0;
  }
  return false;
}

TEST(HeifDecode, HeifEncFilesDecodeWithinTheCodecsError) {
  NEED_FIXTURES();
  struct Case { const char* name; ChannelLayout layout; SampleType sample; int tolerance; };
  // Lossless coding of YCbCr 4:4:4: the only error is the RGB to YCbCr rounding.
  const Case cases[] = {
      {"rgb8", ChannelLayout::Rgb, SampleType::U8, 3},
      {"rgba8", ChannelLayout::Rgba, SampleType::U8, 3},
      {"rgba10", ChannelLayout::Rgba, SampleType::U16, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& file = fx->files.at(c.name);
    EXPECT_EQ(codecs::detect(file), Format::Heif);
    const auto probe = heif::probe(file);
    ASSERT_TRUE(probe.has_value()) << probe.error().text;
    EXPECT_EQ(probe->has_alpha, c.layout == ChannelLayout::Rgba);
    EXPECT_EQ(probe->high_depth, c.sample == SampleType::U16);
    const auto img = codecs::decode(file);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    ASSERT_EQ(img->width, 37u);
    ASSERT_EQ(img->height, 23u);
    ASSERT_EQ(img->layout, c.layout);
    ASSERT_EQ(img->sample, c.sample);
    const unsigned ch = codecs::channels(c.layout);
    int worst = 0, worst_alpha = 0;
    for (std::size_t px = 0; px < std::size_t{37} * 23; ++px) {
      for (unsigned k = 0; k < ch; ++k) {
        const int want = fx->source.bytes[px * 4 + k];
        int got;
        if (c.sample == SampleType::U16) {
          std::uint16_t v;
          std::memcpy(&v, img->data.data() + (px * ch + k) * 2, 2);
          got = (v + 128) / 257;  // back to 8 bits
        } else {
          got = img->data[px * ch + k];
        }
        (k == 3 ? worst_alpha : worst) = std::max(k == 3 ? worst_alpha : worst, std::abs(got - want));
      }
    }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_LE(worst_alpha, 1) << "alpha is coded losslessly as its own plane";
  }
}

TEST(HeifDecode, GridImagesAreAssembled) {
  NEED_FIXTURES();
  // heif-enc stores a picture of odd size as a grid of coded tiles cut to 37 x 23.
  const Bytes& grid = fx->files.at("rgba8");
  ASSERT_TRUE(primary_is_grid(grid)) << "heif-enc no longer writes this picture as a grid";
  const auto probe = heif::probe(grid);
  ASSERT_TRUE(probe.has_value()) << probe.error().text;
  EXPECT_EQ(probe->width, 37u);
  EXPECT_EQ(probe->height, 23u);
  const auto img = heif::decode(grid, {});
  ASSERT_TRUE(img.has_value()) << img.error().text;
  EXPECT_EQ(img->pixels.size(), std::size_t{37} * 23 * 4);
  EXPECT_EQ(img->width, 37u);
  // A grid descriptor claiming a far larger canvas than the image declares is refused
  // before libheif allocates that canvas.
  Bytes huge = grid;
  const std::string s(huge.begin(), huge.end());
  const std::size_t idat = s.find("idat");
  ASSERT_NE(idat, std::string::npos);
  ASSERT_EQ(huge[idat + 5] & 1, 0) << "16-bit descriptor fields expected";
  for (const std::size_t at : {idat + 8, idat + 10}) huge[at] = huge[at + 1] = 0x7F;
  const auto refused = heif::decode(huge, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(heif::err(refused.error()).message(),
            "Heif: malformed data: the grid's size 32639x32639 differs from the image's declared size 37x23");
  const auto even = codecs::decode(fx->files.at("even"));
  ASSERT_TRUE(even.has_value()) << even.error().message();
  EXPECT_EQ(even->width, 32u);
  EXPECT_EQ(even->height, 16u);
}

// heif-enc keeps the JPEG's EXIF orientation 6 and writes no rotation property: the
// pixels stay as coded (HEIF's own transforms decide) and the EXIF block is made upright
// so that nothing turns them again; with keep_orientation the block stays as stored.
TEST(HeifDecode, ExifOrientationFollowsThePixels) {
  NEED_FIXTURES();
  const Bytes& file = fx->files.at("rotated");
  const auto probe = heif::probe(file);
  ASSERT_TRUE(probe.has_value()) << probe.error().text;
  EXPECT_EQ(probe->stored_width, 37u);
  EXPECT_EQ(probe->stored_height, 23u);
  EXPECT_EQ(probe->width, 37u);
  EXPECT_EQ(probe->height, 23u);
  const auto raw = heif::decode(file, {});
  ASSERT_TRUE(raw.has_value()) << raw.error().text;
  ASSERT_TRUE(raw->exif.has_value());
  EXPECT_EQ(codecs::exif_orientation(*raw->exif), 6) << "the block starts at its TIFF header";
  const auto turned = codecs::decode(file);
  ASSERT_TRUE(turned.has_value()) << turned.error().message();
  EXPECT_EQ(turned->width, 37u);
  EXPECT_EQ(turned->height, 23u);
  ASSERT_TRUE(turned->metadata.exif.has_value());
  EXPECT_EQ(codecs::exif_orientation(*turned->metadata.exif), 1);
  codecs::Limits keep;
  keep.keep_orientation = true;
  const auto stored = codecs::decode_with(file, keep);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  ASSERT_TRUE(stored->metadata.exif.has_value());
  EXPECT_EQ(codecs::exif_orientation(*stored->metadata.exif), 6);
  EXPECT_EQ(stored->data, turned->data);
}

TEST(HeifDecode, RotationAppliedOrKept) {
  NEED_FIXTURES();
  const Bytes& file = fx->files.at("turned");
  const auto probe = heif::probe(file);
  ASSERT_TRUE(probe.has_value()) << probe.error().text;
  EXPECT_EQ(*probe, (heif::HeifInfo{23, 37, 37, 23, false, false}));
  const auto stored = heif::decode(file, {1u << 20, false});
  const auto turned = heif::decode(file, {1u << 20, true});
  const auto plain = heif::decode(fx->files.at("rgb8"), {});
  ASSERT_TRUE(stored.has_value() && turned.has_value() && plain.has_value());
  EXPECT_EQ(stored->width, 37u);
  EXPECT_EQ(stored->height, 23u);
  EXPECT_EQ(stored->pixels, plain->pixels);
  ASSERT_EQ(turned->width, 23u);
  ASSERT_EQ(turned->height, 37u);
  // A quarter turn anticlockwise: turned (x, y) is stored (36 - y, x).
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < 37; ++y)
    for (std::uint32_t x = 0; x < 23; ++x)
      wrong += std::memcmp(turned->pixels.data() + (std::size_t{y} * 23 + x) * 3,
                           stored->pixels.data() + (std::size_t{x} * 37 + (36 - y)) * 3, 3) != 0;
  EXPECT_EQ(wrong, 0u);
  // Through the codec: upright by default, stored order with keep_orientation.
  EXPECT_EQ(codecs::decode(file)->width, 23u);
  codecs::Limits keep;
  keep.keep_orientation = true;
  EXPECT_EQ(codecs::decode_with(file, keep)->width, 37u);
  keep.max_width = 30;  // the stored width is checked, not the turned one
  EXPECT_EQ(codecs::decode_with(file, keep).error().message(), "limit exceeded: dimensions 37x23 exceed max 30x262144");
}

TEST(HeifDecode, XmpPacketCheckedAndTrimmed) {
  NEED_FIXTURES();
  if (!fx->files.contains("xmp")) BREVANTO_TOOL_MISSING() << "exiftool missing";
  const Bytes& file = fx->files.at("xmp");
  const auto plain = heif::decode(file, {});
  ASSERT_TRUE(plain.has_value()) << plain.error().text;
  ASSERT_TRUE(plain->xmp.has_value());
  EXPECT_NE(plain->xmp->find("Hello"), std::string::npos);
  const std::string s(file.begin(), file.end());
  // The packet's closing processing instruction turned into NUL padding.
  const std::size_t end = s.find("<?xpacket end=");
  ASSERT_NE(end, std::string::npos);
  const std::size_t close = s.find("?>", end) + 2;
  ASSERT_EQ(plain->xmp->substr(plain->xmp->size() - (close - end)), s.substr(end, close - end))
      << "the packet ends with its closing instruction";
  Bytes padded = file;
  std::fill(padded.begin() + static_cast<std::ptrdiff_t>(end), padded.begin() + static_cast<std::ptrdiff_t>(close), 0);
  const auto trimmed = heif::decode(padded, {});
  ASSERT_TRUE(trimmed.has_value() && trimmed->xmp.has_value());
  EXPECT_EQ(*trimmed->xmp, plain->xmp->substr(0, plain->xmp->size() - (close - end)));
  // Invalid UTF-8 in the packet: no XMP, the image still decodes.
  Bytes broken = file;
  broken[s.find("Hello")] = 0xFF;
  const auto without = codecs::decode(broken);
  ASSERT_TRUE(without.has_value()) << without.error().message();
  EXPECT_FALSE(without->metadata.xmp.has_value());
  EXPECT_EQ(without->data, codecs::decode(file)->data);
}

TEST(HeifDecode, PixelLimitRefusesBeforeDecoding) {
  NEED_FIXTURES();
  const Bytes& file = fx->files.at("rgb8");
  const auto direct = heif::decode(file, {100, true});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, heif::HeifError::Kind::Limit);
  EXPECT_EQ(heif::err(direct.error()).message(), "limit exceeded: image of 37x23 pixels exceeds the limit of 100 pixels");
  codecs::Limits small;
  small.max_pixels = 850;
  const auto routed = codecs::decode_with(file, small);
  ASSERT_FALSE(routed.has_value());
  EXPECT_EQ(routed.error().message(), "limit exceeded: 851 pixels exceed max 850");
  small.max_pixels = 851;
  EXPECT_TRUE(codecs::decode_with(file, small).has_value());
}

Bytes box(const char* type, const Bytes& payload) {
  const std::uint32_t n = static_cast<std::uint32_t>(payload.size() + 8);
  Bytes b = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

TEST(HeifDecode, RefusalsAndDamageGiveTheirMessages) {
  // A sequence: brands msf1/heic, a movie box and no 'meta'.
  Bytes seq = box("ftyp", {'m', 's', 'f', '1', 0, 0, 0, 0, 'm', 's', 'f', '1', 'h', 'e', 'i', 'c'});
  const Bytes moov = box("moov", box("mvhd", Bytes(100, 0)));
  seq.insert(seq.end(), moov.begin(), moov.end());
  ASSERT_EQ(codecs::detect(seq), Format::Heif);
  const auto p = heif::probe(seq);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), (heif::HeifError{heif::HeifError::Kind::Unsupported, heif::kSequenceText}));
  EXPECT_EQ(codecs::decode(seq).error().message(),
            "Heif: this file holds an image sequence; only HEIF still images can be opened");

  const Fixtures* fx = fixtures();
  if (fx == nullptr) BREVANTO_TOOL_MISSING() << "heif-enc missing; damaged-file cases skipped";
  const Bytes& good = fx->files.at("rgba10");
  for (const std::size_t keep : {std::size_t{20}, std::size_t{200}, good.size() / 2, good.size() - 40}) {
    SCOPED_TRACE(keep);
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    const auto r = codecs::decode(cut);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().kind == codecs::CodecError::Kind::Malformed ||
                r.error().kind == codecs::CodecError::Kind::Unsupported) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("Heif: ")) << r.error().message();
  }
  // A later call on good bytes is unaffected.
  EXPECT_TRUE(codecs::decode(good).has_value());
}

// Every 'ispe' box of the file rewritten to the given size.
Bytes with_ispe(Bytes b, std::uint32_t w, std::uint32_t h) {
  for (std::size_t at = 4; at + 16 <= b.size(); ++at) {
    if (std::memcmp(&b[at], "ispe", 4) != 0) continue;
    for (int k = 0; k < 4; ++k) {
      b[at + 8 + k] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
      b[at + 12 + k] = static_cast<std::uint8_t>(h >> (24 - 8 * k));
    }
  }
  return b;
}

TEST(HeifDecode, ForgedImageSizesAreRefused) {
  NEED_FIXTURES();
  struct Case {
    const char* what;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {"larger than the pixel limit", 60000, 60000}, {"widest", 0xFFFFFFFFu, 1},   {"tallest", 1, 0xFFFFFFFFu},
      {"zero", 0, 0},                                 {"larger than coded", 38, 24}, {"smaller than coded", 3, 2},
  };
  for (const char* name : {"rgb8", "rgba8", "rgba10"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      const Bytes forged = with_ispe(fx->files.at(name), c.w, c.h);
      ASSERT_NE(forged, fx->files.at(name));
      const auto r = codecs::decode(forged);
      if (!r) {
        EXPECT_TRUE(r.error().kind == codecs::CodecError::Kind::Limit || r.error().message().starts_with("Heif: ") ||
                    r.error().message().starts_with("invalid image: "))
            << r.error().message();
        continue;
      }
      // An image that decodes holds the pixels it says it has.
      EXPECT_EQ(r->data.size(), std::size_t{r->width} * r->height * codecs::channels(r->layout) *
                                    codecs::bytes_per_sample(r->sample));
      EXPECT_LE(std::uint64_t{r->width} * r->height, std::uint64_t{64} * 64);
    }
  }
}

// A file whose declared size ('ispe') differs from its coded picture: the pixels take the
// coded picture's size, whole, with a warning (a declared size would cut the picture or pad
// it with empty rows), and `info` reports the same size. The picture is 64 x 64 from our
// PNG writer, coded by heif-enc as one image item; the sizes are patched in its 'ispe' box.
TEST(HeifDecode, PixelsTakeTheCodedSize) {
  if (!ft::have(kHeifEnc)) BREVANTO_TOOL_MISSING() << "heif-enc missing";
  testing::TempDir dir;
  std::vector<std::uint8_t> rgb(64 * 64 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(40 + (i / 3 % 64) * 2 + (i % 3) * 20);
  const auto picture = codecs::Image::from_raw(64, 64, ChannelLayout::Rgb, SampleType::U8, rgb);
  const auto png = codecs::encode(*picture, Format::Png, {});
  ASSERT_TRUE(png);
  ft::write_file(dir.path / "p.png", *png);
  ASSERT_TRUE(ft::run({kHeifEnc, "-L", "-p", "chroma=444", "--no-alpha", (dir.path / "p.png").string(), "-o",
                       (dir.path / "p.heic").string()}));
  const Bytes coded = ft::read_file(dir.path / "p.heic");
  ASSERT_FALSE(primary_is_grid(coded));
  const auto whole = codecs::decode(coded);
  ASSERT_TRUE(whole) << whole.error().message();
  ASSERT_EQ(whole->width, 64u);
  const std::string text(coded.begin(), coded.end());
  const std::size_t ispe = text.find("ispe");
  ASSERT_NE(ispe, std::string::npos);
  ASSERT_EQ(text.find("ispe", ispe + 4), std::string::npos) << "one image item expected";
  for (const auto& [w, h] : {std::pair{32u, 24u}, std::pair{80u, 72u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Bytes file = coded;
    for (int i = 0; i < 4; ++i) {
      file[ispe + 8 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      file[ispe + 12 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    const auto info = codecs::codec_for(Format::Heif)->info(file, {});
    ASSERT_TRUE(info) << info.error().message();
    const auto d = codecs::decode(file);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->width, info->width);
    EXPECT_EQ(d->height, info->height);
    ASSERT_EQ(d->width, 64u);
    ASSERT_EQ(d->height, 64u);
    EXPECT_EQ(d->data, whole->data);
    ASSERT_EQ(d->warnings.size(), 1u);
    EXPECT_EQ(d->warnings[0].message(),
              "HEIF file declares another size than its coded picture has; the picture's own size was used");
    EXPECT_TRUE(whole->warnings.empty());
    // The limits are checked against the larger of the declared and the coded size.
    codecs::Limits limits;
    limits.max_pixels = std::uint64_t{w} * h;
    const auto bounded = codecs::decode_with(file, limits);
    if (w * h >= 64 * 64) {
      EXPECT_TRUE(bounded);
    } else {
      ASSERT_FALSE(bounded);
      EXPECT_EQ(bounded.error().message(), "limit exceeded: 4096 pixels exceed max " + std::to_string(w * h));
    }
  }
}

}  // namespace heif_test
}  // namespace brevanto

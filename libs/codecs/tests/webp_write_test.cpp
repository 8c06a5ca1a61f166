// Lossy WebP writing: the quantiser index every quality gives in the frame (webpinfo), one
// segment and one partition, our Y'CbCr planes (against a numpy transcription), the raw
// alpha chunk and the container's chunk order (webpmux), the sides the lossy path holds,
// and the pictures dwebp decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/encode.hpp"
#include "codecs/webp/webp.hpp"
#include "fixture_tools.hpp"
#include "webpinfo_fields.hpp"

namespace brevanto {
namespace webp_write_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
using webpinfo_fields::kWebpInfo;
constexpr const char* kWebpMux = "/usr/bin/webpmux";
constexpr const char* kDwebp = "/usr/bin/dwebp";

// A smooth picture with some detail: gradients and a ring, alpha optional.
codecs::Image picture(std::uint32_t w, std::uint32_t h, bool alpha) {
  // Bytes per pixel, which is both the stride of the buffer and the number of samples from_raw
  // expects for the layout chosen below.
  const std::size_t n = alpha ? 4 : 3;
  Bytes px(std::size_t{w} * h * n);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * n];
      const double d = std::hypot(x - w / 2.0, y - h / 2.0);
      // The divisor is kept at 1 or more because a picture one pixel wide has w - 1 == 0; its only
      // column then gets 0. On wider pictures the last column reaches exactly 255. The green line
      // does the same for the height.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      // The sine keeps blue between 28 and 228, so the cast to a byte cannot wrap.
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(d / 3));
      // Every seventh diagonal is translucent, starting with pixel (0, 0), so a picture asked for
      // with alpha is never fully opaque, not even at 1x1.
      if (alpha) p[3] = static_cast<std::uint8_t>((x + y) % 7 == 0 ? 40 : 255);
    }
  return *codecs::Image::from_raw(w, h, alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb, SampleType::U8, px);
}

// Callers pass 0 to 100; the cast to a byte would wrap anything outside 0 to 255. Options not set
// here keep their defaults.
codecs::EncodeOptions lossy(int quality) {
  codecs::EncodeOptions o;
  o.webp_lossless = false;
  o.webp_quality = static_cast<std::uint8_t>(quality);
  return o;
}

// The RIFF chunks after "WEBP": tag and payload.
std::vector<std::pair<std::string, Bytes>> chunks(const Bytes& file) {
  std::vector<std::pair<std::string, Bytes>> out;
  // The first 12 bytes are "RIFF", the size and "WEBP". The walk ends once fewer than 8 bytes, a
  // whole chunk header, are left.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    std::uint32_t len;
    // RIFF lengths are little-endian, and copying them straight into an integer relies on a host
    // of the same byte order.
    std::memcpy(&len, &file[at + 4], 4);
    out.emplace_back(std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                     Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + len)));
    // An odd payload is followed by a pad byte that its length leaves out. An alpha chunk of 55
    // bytes therefore moves the walk on by 8 + 55 + 1 = 64; without the last term, the next tag
    // would be read one byte early.
    at += 8 + len + (len & 1);
  }
  return out;
}

// Tags keep all four characters, so expected lists must spell "VP8 " and "XMP " with their
// trailing blank.
std::vector<std::string> tags(const Bytes& file) {
  std::vector<std::string> out;
  for (const auto& [tag, payload] : chunks(file)) out.push_back(tag);
  return out;
}

using webpinfo_fields::bitstream;

// Checks the curve function against literal values, with no encoding and no outside tool. For
// quality 75, 127 x 0.25^1.1 is about 27.6, which rounds to 28.
TEST(WebpWrite, QuantiserIndexOfTheQualityCurve) {
  const std::pair<int, int> fixed[] = {{100, 0}, {90, 10}, {80, 22}, {75, 28}, {50, 59}, {0, 127}};
  for (const auto& [q, qi] : fixed) EXPECT_EQ(codecs::webp::lossy_quantiser(q), qi) << q;
}

// For every quality the frame libwebp writes carries 127 x ((100 - q) / 100)^1.1 as its
// index, no segments, one partition and no quantiser deltas.
TEST(WebpWrite, EveryQualityWritesItsIndex) {
  if (!ft::have(kWebpInfo)) BREVANTO_TOOL_MISSING() << "webpinfo is missing (webp)";
  testing::TempDir dir;
  const codecs::Image im = picture(40, 24, false);
  for (int q = 0; q <= 100; ++q) {
    const auto file = codecs::encode(im, Format::WebP, lossy(q));
    ASSERT_TRUE(file) << file.error().message();
    const auto path = dir.path / ("q" + std::to_string(q) + ".webp");
    ft::write_file(path, *file);
    auto f = bitstream(path);
    ASSERT_EQ(f["status"], "0") << q;
    // The index is worked out here again instead of calling lossy_quantiser, so that a mistake in
    // that function cannot hide itself. The ends come out exact: quality 100 gives 0 and quality 0
    // gives 127.
    const long want = std::lround(127.0 * std::pow((100.0 - q) / 100.0, 1.1));
    EXPECT_EQ(f["Base Q"], std::to_string(want)) << q;
    EXPECT_EQ(f["Use segment"], "0") << q;
    EXPECT_EQ(f["Total partitions"], "1") << q;
    EXPECT_EQ(f["Profile"], "0") << q;
    // VP8 adds these deltas to the base index for separate kinds of coefficient. Only when all are
    // zero does the base index alone set the quantisation.
    for (const char* dq : {"DQ Y1 DC", "DQ Y2 DC", "DQ Y2 AC", "DQ UV DC", "DQ UV AC"}) EXPECT_EQ(f[dq], "0") << q << " " << dq;
    EXPECT_EQ(f["Use lf delta"], "0") << q;
  }
}

// The planes against a numpy transcription of the conversion, on an odd-sized picture so
// that the repeated last column and row count; white and black give the studio extremes.
TEST(WebpWrite, YCbCrPlanesMatchTheFormula) {
  // 7x5 gives 35 luma samples and, with both sides halved and rounded up, 4 x 3 = 12 samples in
  // each chroma plane.
  const codecs::Image im = picture(7, 5, true);
  const codecs::webp::Yuv420 yuv = codecs::webp::yuv420(im);
  ASSERT_EQ(yuv.y.size(), 35u);
  ASSERT_EQ(yuv.u.size(), 12u);
  ASSERT_EQ(yuv.v.size(), 12u);
  const codecs::Image white = *codecs::Image::from_raw(1, 1, ChannelLayout::Rgb, SampleType::U8, Bytes{255, 255, 255});
  const codecs::Image black = *codecs::Image::from_raw(1, 1, ChannelLayout::Rgb, SampleType::U8, Bytes{0, 0, 0});
  const auto w = codecs::webp::yuv420(white), b = codecs::webp::yuv420(black);
  // The single pixel fills its whole 2x2 chroma block. For white, luma is ((220 x 255 + 128) >> 8)
  // + 16 = 219 + 16 = 235; the chroma weights sum to zero, so any grey gives 128.
  EXPECT_EQ((Bytes{w.y[0], w.u[0], w.v[0]}), (Bytes{235, 128, 128}));
  EXPECT_EQ((Bytes{b.y[0], b.u[0], b.v[0]}), (Bytes{16, 128, 128}));
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "numpy is missing (python3-numpy)";
  testing::TempDir dir;
  ft::write_file(dir.path / "px.raw", im.data);
  // The script's fixed 7 and 5 must follow the picture above. Chroma averages R, G and B over each
  // 2x2 block first, rounding with + 2, and only then converts; converting first would round
  // differently. Clamping the indices pairs column 6 and row 4 with themselves. Signed 64-bit
  // values let the negative chroma sums shift downwards correctly. Alpha is read but never used,
  // so translucent pixels must convert without blending.
  static constexpr const char* kScript = R"PY(
import sys, numpy as np
w, h = 7, 5
a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 4).astype(np.int64)
r, g, b = a[..., 0], a[..., 1], a[..., 2]
y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16
cw, ch = (w + 1) // 2, (h + 1) // 2
xs = np.minimum(np.stack([2 * np.arange(cw), 2 * np.arange(cw) + 1]), w - 1)
ys = np.minimum(np.stack([2 * np.arange(ch), 2 * np.arange(ch) + 1]), h - 1)
def avg(c):
    s = sum(c[ys[i]][:, xs[j]] for i in range(2) for j in range(2))
    return (s + 2) >> 2
R, G, B = avg(r), avg(g), avg(b)
u = ((-38 * R - 74 * G + 112 * B + 128) >> 8) + 128
v = ((112 * R - 94 * G - 18 * B + 128) >> 8) + 128
print(' '.join(str(int(t)) for t in np.concatenate([y.ravel(), u.ravel(), v.ravel()])))
)PY";
  const auto run = testing::python_code_oracle(kScript, {(dir.path / "px.raw").string()});
  ASSERT_EQ(run.status, 0);
  std::ostringstream ours;
  // Y, U, V is the order in which the script joins its planes, and the two texts are compared
  // whole.
  Bytes all = yuv.y;
  all.insert(all.end(), yuv.u.begin(), yuv.u.end());
  all.insert(all.end(), yuv.v.begin(), yuv.v.end());
  // The conversion to int prints numbers; a uint8_t would go out as a character.
  for (std::size_t i = 0; i < all.size(); ++i) ours << (i ? " " : "") << int(all[i]);
  EXPECT_EQ(ours.str() + "\n", run.out);
}

// Alpha is a raw "ALPH" chunk; an all-opaque RGBA picture gives the plain opaque file; the
// chunks stand in the order VP8X, ICCP, ALPH, VP8, EXIF, XMP; an empty profile is absent.
TEST(WebpWrite, AlphaChunkAndContainerOrder) {
  const codecs::Image rgb = picture(9, 6, false);
  const auto plain = codecs::encode(rgb, Format::WebP, lossy(80));
  ASSERT_TRUE(plain);
  EXPECT_EQ(tags(*plain), (std::vector<std::string>{"VP8 "}));
  std::uint32_t riff;
  std::memcpy(&riff, plain->data() + 4, 4);
  // The RIFF size counts everything after the tag and the size field themselves.
  EXPECT_EQ(riff, plain->size() - 8);

  Bytes opaque_px;
  for (std::size_t i = 0; i < rgb.data.size(); i += 3) opaque_px.insert(opaque_px.end(), {rgb.data[i], rgb.data[i + 1], rgb.data[i + 2], 255});
  const codecs::Image opaque = *codecs::Image::from_raw(9, 6, ChannelLayout::Rgba, SampleType::U8, opaque_px);
  const auto o = codecs::encode(opaque, Format::WebP, lossy(80));
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, *plain) << "all-255 alpha is the opaque file";

  Bytes one = opaque_px;
  // Byte 3 is the alpha of the first pixel. One pixel one step below 255 is the smallest change
  // that must bring in the alpha chunk.
  one[3] = 254;
  codecs::Image translucent = *codecs::Image::from_raw(9, 6, ChannelLayout::Rgba, SampleType::U8, one);
  const auto t = codecs::encode(translucent, Format::WebP, lossy(80));
  ASSERT_TRUE(t);
  const auto cs = chunks(*t);
  ASSERT_EQ(tags(*t), (std::vector<std::string>{"VP8X", "ALPH", "VP8 "}));
  EXPECT_EQ(cs[0].second[0], 0x10);
  // One header byte and then one byte per pixel, 55 in all; the odd length also exercises the
  // padding.
  ASSERT_EQ(cs[1].second.size(), 1u + 9 * 6);
  EXPECT_EQ(cs[1].second[0], 0) << "no compression, filtering or pre-processing";
  for (std::size_t i = 0; i < 54; ++i) ASSERT_EQ(cs[1].second[1 + i], one[i * 4 + 3]) << i;

  // The profile is filler of odd length, so it too needs a pad byte before the next chunk.
  translucent.icc = Bytes(131, 7);
  translucent.metadata.exif = Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  translucent.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const auto all = codecs::encode(translucent, Format::WebP, lossy(80));
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(tags(*all), (std::vector<std::string>{"VP8X", "ICCP", "ALPH", "VP8 ", "EXIF", "XMP "}));
  // The VP8X feature bits: 0x10 alpha, 0x20 ICC profile, 0x08 EXIF, 0x04 XMP.
  EXPECT_EQ(chunks(*all)[0].second[0], 0x10 | 0x20 | 0x08 | 0x04);
  // webpmux is a second opinion only; without it the chunk checks above still count and the test
  // goes on.
  if (ft::have(kWebpMux)) {
    testing::TempDir dir;
    ft::write_file(dir.path / "a.webp", *all);
    const auto info = testing::run_tool({kWebpMux, "-info", (dir.path / "a.webp").string()}, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Features present: ICC profile EXIF metadata XMP metadata transparency"), std::string::npos) << info.out;
  }

  codecs::Image empty_icc = rgb;
  empty_icc.icc = Bytes{};
  const auto e = codecs::encode(empty_icc, Format::WebP, lossy(80));
  ASSERT_TRUE(e);
  EXPECT_EQ(tags(*e), (std::vector<std::string>{"VP8 "})) << "a profile of no bytes is no profile";
}

// Tries the smallest picture, an odd one and the longest side in each direction, then one pixel
// too many. The pictures have alpha but no metadata, so the frame is the last chunk.
TEST(WebpWrite, SidesTheLossyPathHolds) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 3u}, {16383u, 1u}, {1u, 16383u}}) {
    const auto file = codecs::encode(picture(w, h, true), Format::WebP, lossy(60));
    ASSERT_TRUE(file) << w << "x" << h << ": " << file.error().message();
    const auto cs = chunks(*file);
    ASSERT_FALSE(cs.empty());
    ASSERT_EQ(cs.back().first, "VP8 ");
    const Bytes& frame = cs.back().second;
    ASSERT_GE(frame.size(), 10u);
    EXPECT_EQ((Bytes{frame[3], frame[4], frame[5]}), (Bytes{0x9D, 0x01, 0x2A}));
    // Each side is stored in 14 bits with a 2-bit scale above them, after the 3-byte tag and the
    // start code. Comparing all 16 bits therefore also shows that the scale is zero; 16383 fills
    // the 14 bits as FF 3F.
    EXPECT_EQ(frame[6] | (frame[7] << 8), static_cast<int>(w));
    EXPECT_EQ(frame[8] | (frame[9] << 8), static_cast<int>(h));
  }
  const codecs::Image wide = *codecs::Image::from_raw(16384, 1, ChannelLayout::Rgb, SampleType::U8, Bytes(16384 * 3, 9));
  // Calls the WebP encoder directly, to check the message it gives itself. The default options
  // further down take the lossless path, which has its own wording for the same limit.
  const auto r = codecs::webp::encode(wide, SampleType::U8, ChannelLayout::Rgb, lossy(60));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "WebP: encode failed: lossy WebP holds at most 16383 pixels per side");
  const auto l = codecs::webp::encode(wide, SampleType::U8, ChannelLayout::Rgb, {});
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(),
            "WebP: encode failed: dimensions exceed 16383x16383 (lossless WebP here holds at most 16383 pixels per side)");
}

// dwebp decodes each output, above a floor of PSNR (dB) that rises with the quality, and
// each step up in quality decodes closer to the picture. (On this picture the 4:2:0
// chroma of the blue ring bounds even quality 100 near 39 dB.)
TEST(WebpWrite, DwebpDecodesAboveAQualityFloor) {
  if (!ft::have(kDwebp)) BREVANTO_TOOL_MISSING() << "dwebp is missing (webp)";
  testing::TempDir dir;
  const codecs::Image im = picture(64, 48, false);
  // Qualities must stay in rising order, since each result is also compared with the one before
  // it.
  const std::pair<int, double> floors[] = {{0, 20}, {25, 24}, {50, 28}, {75, 32}, {90, 35}, {100, 37}};
  double previous = 0;
  for (const auto& [q, floor] : floors) {
    const auto file = codecs::encode(im, Format::WebP, lossy(q));
    ASSERT_TRUE(file);
    const auto in = dir.path / "a.webp", out = dir.path / "a.ppm";
    ft::write_file(in, *file);
    ASSERT_EQ(testing::run_tool({kDwebp, in.string(), "-ppm", "-o", out.string()}, {.errors = testing::ToolErrors::Discarded}).status, 0);
    const Bytes ppm = ft::read_file(out);
    ASSERT_GE(ppm.size(), im.data.size());
    // Taking the last 64 x 48 x 3 = 9216 bytes skips the PPM header without parsing it.
    const Bytes pixels(ppm.end() - static_cast<std::ptrdiff_t>(im.data.size()), ppm.end());
    double se = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) se += std::pow(double(pixels[i]) - im.data[i], 2);
    // The lower bound on the mean squared error keeps the logarithm finite if the pixels match
    // exactly, capping the result near 138 dB. An error of 65.025 gives 10 x log10(1000) = 30 dB.
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(se / double(pixels.size()), 1e-9));
    EXPECT_GE(psnr, floor) << "quality " << q;
    EXPECT_GT(psnr, previous) << "quality " << q;
    previous = psnr;
  }
}

}  // namespace webp_write_test
}  // namespace brevanto

// The TIFF reader against outside writers and readers: files of every sample kind written
// by ImageMagick and tiffcp, read by us and compared with what Pillow or ImageMagick read
// from the same file; the same files cut short at many lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/tiff/tiff.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace tiff_oracle_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

// Has ImageMagick, tiffcp and vips write one TIFF per case, decodes it with our reader and
// compares every sample with an independent reading of the same file. cases() describes the
// commands and expectations; made() runs them once and shares paths and bytes between the
// comparison test and the truncation test. Some cases are made from the file of another case, so
// the table's order matters. Lab files are checked against a Python calculation instead of an
// image library.
constexpr const char* kTiffcp = "/usr/bin/tiffcp";
constexpr const char* kVips = "/usr/bin/vips";
// Compared for equality with the decoder's message, so a change of wording there has to be made
// here too.
constexpr const char* kLabWarning = "TIFF Lab colours were converted to sRGB; colours outside sRGB are clipped";

// LabFormula: the file's CIELab samples turned into sRGB by the textbook formulas (below).
enum class Oracle { PillowRgba, PillowCmyk, Magick16, LabFormula, Error };

// One file to make and what reading it must give. The name serves as file stem, key in made() and
// test name suffix, so it must be unique and use only letters, digits and underscores.
struct Case {
  const char* name;
  // Made from "base.png" (37 x 23 RGBA) by convert, or from an earlier case's file by tiffcp.
  std::vector<std::string> argv;  // "IN" and "OUT" are replaced by paths
  Oracle oracle;
  ChannelLayout layout;
  SampleType sample;
  // Largest difference allowed for one sample, in the units compared: 8-bit steps for the Pillow
  // oracles, 16-bit steps for Magick16 and LabFormula. The 257 of lab8 is thus a single 8-bit
  // step, and 128 is about 0.2 % of 65535.
  int tolerance = 0;
  // Read only when the oracle is Error; the other oracles require the decode to succeed.
  const char* error = "";
  const char* warning = "";  // the one decode warning the file gives, or none
};

// A case that names another with "@" must stand after it, because made() works through the list
// from front to back.
std::vector<Case> cases() {
  // convert wants its input first, then the operations, then the output.
  const auto C = [](std::vector<std::string> a) {
    std::vector<std::string> v = {ft::kConvert, "IN"};
    v.insert(v.end(), a.begin(), a.end());
    v.push_back("OUT");
    return v;
  };
  // tiffcp wants its options before the files. T("rgb8_lzw", {"-8"}) gives tiffcp, "-8",
  // "@rgb8_lzw", "OUT".
  const auto T = [](const char* from, std::vector<std::string> a) {
    std::vector<std::string> v = {kTiffcp};
    v.insert(v.end(), a.begin(), a.end());
    v.push_back(std::string("@") + from);
    v.push_back("OUT");
    return v;
  };
  // vips takes the operation name, then input and output, and the options last.
  const auto V = [](const char* from, std::vector<std::string> a) {
    std::vector<std::string> v = {kVips, "tiffsave", std::string("@") + from, "OUT"};
    v.insert(v.end(), a.begin(), a.end());
    return v;
  };
  using L = ChannelLayout;
  using S = SampleType;
  // JPEG cases can demand exact equality although the compression is lossy, because both sides
  // decode the same stored data and neither is compared with the base picture. Half floats just
  // below 1.0 are 1/2048 apart, about 32 steps at 16 bits, so the 40 of rgba_f16 is little more
  // than one such step.
  return {
      {"rgb8", C({"-alpha", "off", "-compress", "none"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgb8_lzw", C({"-alpha", "off", "-compress", "lzw"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgb8_zip_predictor", C({"-alpha", "off", "-compress", "zip", "-define", "tiff:predictor=2"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgba8_packbits", C({"-compress", "rle"}), Oracle::PillowRgba, L::Rgba, S::U8},
      {"rgba8_associated", C({"-define", "tiff:alpha=associated", "-compress", "none"}), Oracle::PillowRgba, L::Rgba, S::U8, 2},
      {"rgb8_tiles", C({"-alpha", "off", "-define", "tiff:tile-geometry=16x16", "-compress", "lzw"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgb8_planar", C({"-alpha", "off", "-interlace", "plane"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"gray8", C({"-alpha", "off", "-colorspace", "gray", "-compress", "zip"}), Oracle::PillowRgba, L::Gray, S::U8},
      {"graya8", C({"-colorspace", "gray", "-type", "GrayscaleAlpha"}), Oracle::PillowRgba, L::GrayA, S::U8},
      {"bilevel", C({"-alpha", "off", "-monochrome"}), Oracle::PillowRgba, L::Gray, S::U8},
      {"palette", C({"-alpha", "off", "-colors", "16", "-type", "Palette", "-compress", "none"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"cmyk8", C({"-alpha", "off", "-colorspace", "CMYK"}), Oracle::PillowCmyk, L::Cmyk, S::U8},
      {"rgb16", C({"-alpha", "off", "-depth", "16", "-compress", "zip"}), Oracle::Magick16, L::Rgb, S::U16},
      {"rgba16_lzw", C({"-depth", "16", "-compress", "lzw"}), Oracle::Magick16, L::Rgba, S::U16},
      {"gray16", C({"-alpha", "off", "-colorspace", "gray", "-depth", "16"}), Oracle::Magick16, L::Gray, S::U16},
      {"rgb_f32", C({"-alpha", "off", "-define", "quantum:format=floating-point", "-depth", "32"}), Oracle::Magick16, L::Rgb, S::F32, 1},
      {"rgba_f16", C({"-define", "quantum:format=floating-point", "-depth", "16"}), Oracle::Magick16, L::Rgba, S::F16, 40},
      {"bigtiff", T("rgb8_lzw", {"-8"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"big_endian_strips", T("rgb16", {"-B", "-r", "3", "-c", "lzw:2"}), Oracle::Magick16, L::Rgb, S::U16},
      {"planar_tiles", T("rgba8_packbits", {"-p", "separate", "-t", "-w", "16", "-l", "16", "-c", "zip"}), Oracle::PillowRgba, L::Rgba, S::U8},
      {"bigtiff_tiles_be", T("gray16", {"-8", "-B", "-t", "-w", "32", "-l", "16"}), Oracle::Magick16, L::Gray, S::U16},
      {"jpeg_ycbcr", T("rgb8", {"-c", "jpeg"}), Oracle::PillowRgba, L::Rgb, S::U8, 0},
      {"vips_jpeg", V("rgb8", {"--compression", "jpeg"}), Oracle::PillowRgba, L::Rgb, S::U8, 0},
      {"vips_jpeg_tiles", V("rgb8", {"--compression", "jpeg", "--tile", "--tile-width", "16", "--tile-height", "16", "--Q", "60"}),
       Oracle::PillowRgba, L::Rgb, S::U8, 0},
      {"lab8", C({"-alpha", "off", "-colorspace", "Lab", "-compress", "none"}), Oracle::LabFormula, L::Rgb, S::U8, 257, "", kLabWarning},
      {"lab16", C({"-alpha", "off", "-colorspace", "Lab", "-depth", "16", "-compress", "none"}), Oracle::LabFormula, L::Rgb, S::U16, 128, "", kLabWarning},
      {"lab16_zip", T("lab16", {"-c", "zip"}), Oracle::LabFormula, L::Rgb, S::U16, 128, "", kLabWarning},
  };
}

// The outside readers open the path while our decoder gets the bytes.
struct Made {
  std::filesystem::path path;
  Bytes bytes;
};

// Every case's file, written once per process; an empty map when the tools are missing.
const std::map<std::string, Made>& made() {
  // Static, so the files stay on disk for every test that calls made(). It is declared before the
  // map because the map's initializer writes into it.
  static testing::TempDir dir;
  // The initializer runs on the first call only; later calls return the same map, so no test pays
  // for the writers again.
  static const std::map<std::string, Made> all = [] {
    std::map<std::string, Made> out;
    if (!ft::have(ft::kPython) || !ft::have(ft::kConvert) || !ft::have(kTiffcp)) return out;
    const auto base = dir.path / "base.png";
    if (!ft::py({"base", base.string()})) return out;
    for (const Case& c : cases()) {
      // A copy, since the placeholders are replaced in place and the case itself is const.
      std::vector<std::string> argv = c.argv;
      const auto path = dir.path / (std::string(c.name) + ".tif");
      for (std::string& a : argv) {
        // Only a whole argument counts as a placeholder. "@rgb8" becomes the path of rgb8.tif in
        // the temporary directory.
        if (a == "IN") a = base.string();
        else if (a == "OUT") a = path.string();
        else if (a.starts_with("@")) a = (dir.path / (a.substr(1) + ".tif")).string();
      }
      // A failed command leaves just this case out of the map, and its own test then reports a
      // missing tool. Cases made from its file have no input to work on.
      if (!ft::run(argv)) continue;
      out[c.name] = {path, ft::read_file(path)};
    }
    return out;
  }();
  return all;
}

// Our image as 16-bit RGBA (for comparison with ImageMagick's).
std::vector<std::uint16_t> rgba16(const codecs::Image& img) {
  // Bringing every layout and sample type to one form lets a single loop compare them all. The 37
  // x 23 picture becomes 3404 samples in 6808 bytes.
  const codecs::Image c = img.convert(ChannelLayout::Rgba, SampleType::U16);
  std::vector<std::uint16_t> v(c.data.size() / 2);
  // The image holds its samples as plain bytes, so they are copied into 16-bit values instead of
  // being read through a cast pointer.
  std::memcpy(v.data(), c.data.data(), c.data.size());
  return v;
}

// A little-endian CIELab TIFF's samples (8 or 16 bits; a* and b* signed, over 256 at 16
// bits; the white point of its WhitePoint tag, D50 without one) turned into XYZ and then
// into sRGB through the sRGB standard's D65 matrix after a von Kries (Bradford) move to
// D65, printed as 16-bit little-endian RGBA. Our reader goes through D50 and the colour
// engine's single-precision conversion: one 8-bit step, or 0.2 % at 16 bits, apart. Uncompressed strips only (the zip case reads
// the uncompressed file it was made from).
constexpr const char* kLabFormula = R"PY(
import sys, struct
path = sys.argv[1]
if path.endswith('lab16_zip.tif'): path = path.replace('lab16_zip.tif', 'lab16.tif')
d = open(path, 'rb').read()
assert d[:2] == b'II'
ifd = struct.unpack_from('<I', d, 4)[0]
n = struct.unpack_from('<H', d, ifd)[0]
tags = {}
for i in range(n):
    tag, typ, count, value = struct.unpack_from('<HHII', d, ifd + 2 + 12 * i)
    tags[tag] = (typ, count, value)
w, h = tags[256][2], tags[257][2]
bits = tags[258][2] if tags[258][1] == 1 else struct.unpack_from('<H', d, tags[258][2])[0]
assert tags.get(259, (3, 1, 1))[2] == 1
offsets = [tags[273][2]] if tags[273][1] == 1 else list(struct.unpack_from('<%dI' % tags[273][1], d, tags[273][2]))
data = b''.join(d[o:o + w * h * 3 * bits // 8] for o in offsets)[:w * h * 3 * bits // 8]
wx, wy = 0.3457, 0.3585
if 318 in tags:
    a, b, c, e = struct.unpack_from('<IIII', d, tags[318][2])
    wx, wy = a / b, c / e
white = (wx / wy, 1.0, (1 - wx - wy) / wy)
d65 = (0.95047, 1.0, 1.08883)
M = ((0.8951, 0.2664, -0.1614), (-0.7502, 1.7135, 0.0367), (0.0389, -0.0685, 1.0296))
def mul(m, v): return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]
def inv(m):
    a, b, c = m[0]; d_, e, f = m[1]; g, h_, i = m[2]
    det = a * (e * i - f * h_) - b * (d_ * i - f * g) + c * (d_ * h_ - e * g)
    return [[(e * i - f * h_) / det, (c * h_ - b * i) / det, (b * f - c * e) / det],
            [(f * g - d_ * i) / det, (a * i - c * g) / det, (c * d_ - a * f) / det],
            [(d_ * h_ - e * g) / det, (b * g - a * h_) / det, (a * e - b * d_) / det]]
cs, cd = mul(M, white), mul(M, d65)
Mi = inv(M)
def adapt(v):
    c = mul(M, v)
    return mul(Mi, [c[k] * cd[k] / cs[k] for k in range(3)])
def finv(t):
    e = 6 / 29
    return t ** 3 if t > e else 3 * e * e * (t - 4 / 29)
def enc(v):
    v = max(0.0, min(1.0, v))
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
out = bytearray()
step = bits // 8
fmt = '<h' if step == 2 else '<b'
for p in range(w * h):
    at = p * 3 * step
    L = (struct.unpack_from('<H', data, at)[0] if step == 2 else data[at]) * 100 / (65535 if step == 2 else 255)
    a = struct.unpack_from(fmt, data, at + step)[0] / (256 if step == 2 else 1)
    b = struct.unpack_from(fmt, data, at + 2 * step)[0] / (256 if step == 2 else 1)
    fy = (L + 16) / 116
    xyz = adapt([finv(fy + a / 500) * white[0], finv(fy), finv(fy - b / 200) * white[2]])
    rgb = [3.2404542 * xyz[0] - 1.5371385 * xyz[1] - 0.4985314 * xyz[2],
           -0.9692660 * xyz[0] + 1.8760108 * xyz[1] + 0.0415560 * xyz[2],
           0.0556434 * xyz[0] - 0.2040259 * xyz[1] + 1.0572252 * xyz[2]]
    q = [round(enc(v) * (65535 if step == 2 else 255)) for v in rgb]
    if step == 1: q = [v * 257 for v in q]
    out += struct.pack('<4H', q[0], q[1], q[2], 65535)
sys.stdout.buffer.write(out)
)PY";

// Runs the script above on one file and takes its standard output as raw samples. A Python
// assertion that fails, for instance on a compressed file, ends the script with a nonzero status
// and so gives nullopt. Only the bytes are filled in.
std::optional<ft::Raw> lab_formula16(const std::filesystem::path& p) {
  const auto r = testing::python_code_oracle(kLabFormula, {p.string()}, testing::ToolErrors::Discarded);
  if (r.status != 0) return std::nullopt;
  ft::Raw raw;
  raw.bytes.assign(r.out.begin(), r.out.end());
  return raw;
}

class TiffOracle : public ::testing::TestWithParam<Case> {};

// Checks the size, layout, sample type and warnings first, then finds the largest sample
// difference and judges it once at the end. One message with the worst sample replaces thousands
// of separate failures.
TEST_P(TiffOracle, ReadsAsTheOutsideReaderDoes) {
  const Case& c = GetParam();
  const auto it = made().find(c.name);
  if (it == made().end()) BREVANTO_TOOL_MISSING() << "ImageMagick, tiffcp or Pillow could not write the file";
  // No format is passed, so the decoder also has to recognise each file as TIFF from its content.
  const auto ours = codecs::decode(it->second.bytes);
  // An expected error ends the test here, as there is no image to compare.
  if (c.oracle == Oracle::Error) {
    ASSERT_FALSE(ours);
    EXPECT_EQ(ours.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(ours) << ours.error().message();
  // None of the commands resizes, so every file keeps the base picture's 37 x 23.
  EXPECT_EQ(ours->width, 37u);
  EXPECT_EQ(ours->height, 23u);
  EXPECT_EQ(ours->layout, c.layout);
  EXPECT_EQ(ours->sample, c.sample);
  if (*c.warning == '\0') {
    EXPECT_TRUE(ours->warnings.empty());
  } else {
    // Fatal, because the next line indexes the first warning.
    ASSERT_EQ(ours->warnings.size(), 1u);
    EXPECT_EQ(ours->warnings[0].message(), c.warning);
  }
  std::size_t off = 0;
  int worst = 0;
  // Both of these oracles deliver 16-bit RGBA, so they share one loop and differ only in who
  // produces the samples.
  if (c.oracle == Oracle::Magick16 || c.oracle == Oracle::LabFormula) {
    const auto theirs = c.oracle == Oracle::Magick16 ? ft::magick_rgba16(it->second.path) : lab_formula16(it->second.path);
    ASSERT_TRUE(theirs);
    const auto mine = rgba16(*ours);
    // Two bytes for each sample. The loop indexes both buffers by our sample count, so a mismatch
    // must stop the test first.
    ASSERT_EQ(theirs->bytes.size(), mine.size() * 2);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      std::uint16_t t;
      // Copied because the bytes have no guaranteed alignment for a 16-bit read. The value is
      // taken in the machine's own byte order, as ours is.
      std::memcpy(&t, theirs->bytes.data() + 2 * i, 2);
      const int d = std::abs(int{t} - int{mine[i]});
      // Strictly greater, so the first of several equally bad samples is the one reported.
      if (d > worst) {
        worst = d;
        off = i;
      }
    }
  } else {
    const auto theirs = ft::pillow_dump(it->second.path, c.oracle == Oracle::PillowCmyk ? "CMYK" : "RGBA");
    ASSERT_TRUE(theirs);
    // CMYK is compared ink by ink as stored. Going through RGBA would also compare two different
    // CMYK conversions, which is not what this case is about.
    const Bytes mine = c.oracle == Oracle::PillowCmyk ? ours->data : ours->to_rgba8();
    ASSERT_EQ(theirs->bytes.size(), mine.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const int d = std::abs(int{theirs->bytes[i]} - int{mine[i]});
      if (d > worst) {
        worst = d;
        off = i;
      }
    }
  }
  // The offset counts interleaved samples of four channels. Sample 150 is pixel 37, channel 2,
  // which is blue of the first pixel in the second row. With no difference at all it stays 0.
  EXPECT_LE(worst, c.tolerance) << "largest difference at sample " << off;
}

// The list is built when the tests are registered, before any file exists; the files are written
// when a test first calls made(). The last argument names each test after its case instead of its
// index.
INSTANTIATE_TEST_SUITE_P(Kinds, TiffOracle, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every file cut short at many lengths: an image (with the data-ends-early warning when
// strips were lost) or an error, never a crash.
TEST(TiffOracleHostile, TruncatedFilesGiveErrorsOrWarnings) {
  if (made().empty()) BREVANTO_TOOL_MISSING() << "ImageMagick, tiffcp or Pillow are needed";
  std::size_t warned = 0, failed = 0;
  for (const auto& [name, m] : made()) {
    // The step keeps the number of cuts below about a hundred whatever the size: a 9700-byte file
    // is cut at 0, 101, 202 and so on, 97 times. Files under 97 bytes are cut at every length. The
    // first cut is an empty input, and the full length is never tried.
    for (std::size_t cut = 0; cut < m.bytes.size(); cut += 1 + m.bytes.size() / 97) {
      // A separate buffer holding just the kept bytes, so that a read past the cut does not
      // quietly find the rest of the file.
      const Bytes part(m.bytes.begin(), m.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const auto r = codecs::decode(part);
      if (!r) {
        ++failed;
        // A failure must explain itself even for an empty or nearly empty input.
        EXPECT_FALSE(r.error().message().empty());
      } else if (!r->warnings.empty()) {
        ++warned;
      }
      (void)codecs::tiff::fuzz_pages(part);
    }
  }
  // The writers put the directory after the strips, so most cuts lose it.
  EXPECT_GT(failed, 0u);
  // Only recorded in the test report, not asserted.
  RecordProperty("warned", static_cast<int>(warned));
}

}  // namespace tiff_oracle_test
}  // namespace brevanto

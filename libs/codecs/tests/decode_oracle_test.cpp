// Fixtures written by independent writers decode to the pixels an independent decoder
// reads from the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <cstring>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "codecs/orientation.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace decode_oracle_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::Image;
using codecs::SampleType;
namespace ft = fixture_tools;

// Chooses both where the expected pixels come from and how compare() reads them. Magick supplies
// 16-bit RGBA and the two Pillow values supply 8-bit dumps, each read from the fixture itself.
// Base reads base.png instead, so it suits only writers that store the picture without loss.
enum class Oracle { Magick, PillowRgba, PillowCmyk, Base };

// One table row, filled by position, so the field order is part of the table's format. The layout
// and sample fields are what the decoder is expected to report, not something requested from it. A
// row that leaves out the last two fields demands exact pixels and no warnings.
struct Case {
  const char* name;
  std::vector<std::vector<std::string>> steps;  // "py" runs the fixture script; @base @out @dir expand
  Format format;
  ChannelLayout layout;
  SampleType sample;
  Oracle oracle;
  unsigned tolerance = 0;  // in 8-bit steps
  const char* warning = nullptr;
};

// Replaces the keys wherever they occur inside an argument, not just when they are the whole of
// it: with dir /tmp/x, "png:@out" becomes "png:/tmp/x/out".
std::string expand(std::string s, const std::filesystem::path& dir) {
  for (auto [key, val] : {std::pair<std::string, std::string>{"@base", (dir / "base.png").string()},
                          {"@out", (dir / "out").string()}, {"@dir", dir.string()}}) {
    // The search starts again from the front after each replacement, so it ends only if the
    // inserted path does not itself contain the key.
    for (std::size_t p; (p = s.find(key)) != std::string::npos;) s.replace(p, key.size(), val);
  }
  return s;
}

// Leaves the finished fixture in dir/out. The base picture has to be written first because later
// steps read it through @base. Steps run in table order, since one may read what an earlier one
// wrote, and the first failure stops the run.
bool make_fixture(const Case& c, const std::filesystem::path& dir) {
  if (!ft::py({"base", (dir / "base.png").string()})) return false;
  for (const auto& step : c.steps) {
    std::vector<std::string> argv;
    for (const auto& a : step) argv.push_back(expand(a, dir));
    // The "py" word is a marker and not an argument, so it is removed before the rest is passed
    // on.
    if (argv[0] == "py") {
      argv.erase(argv.begin());
      if (!ft::py(argv)) return false;
    } else if (!ft::run(argv)) {
      return false;
    }
  }
  return true;
}

// Compares the decoded image with the oracle's bytes; where both say fully transparent
// the colour is not compared.
void compare(const Image& img, const ft::Raw& raw, Oracle oracle, unsigned tol8, const char* name) {
  // The sizes must agree before anything is indexed below. A fatal assertion leaves just this
  // function, which is why it returns void and why the test calls it last.
  ASSERT_EQ(img.width, raw.width) << name;
  ASSERT_EQ(img.height, raw.height) << name;
  const std::size_t px = std::size_t{img.width} * img.height;
  // This comparison runs at 16 bits so that 16-bit fixtures keep their full precision: 4 channels
  // of 2 bytes make 8 bytes per pixel. One 8-bit step is 65535 / 255 = 257 here, so a tolerance of
  // 1 allows a difference of 257.
  if (oracle == Oracle::Magick) {
    const Image ours = img.convert(ChannelLayout::Rgba, SampleType::U16);
    ASSERT_EQ(raw.bytes.size(), px * 8) << name;
    std::vector<std::uint16_t> a(px * 4), b(px * 4);
    // Copying into 16-bit vectors avoids reading byte buffers through a wider type. Both sides are
    // taken to be in the machine's own byte order.
    std::memcpy(a.data(), ours.data.data(), px * 8);
    std::memcpy(b.data(), raw.bytes.data(), px * 8);
    int bad = 0;
    // The limit is tested once per pixel, so a badly wrong image gives a handful of messages and
    // not thousands. A pixel entered with four failures can still add four more.
    for (std::size_t i = 0; i < px && bad < 5; ++i) {
      const bool clear = a[i * 4 + 3] == 0 && b[i * 4 + 3] == 0;
      for (int c = clear ? 3 : 0; c < 4; ++c)
        if (std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])) > int(tol8 * 257)) {
          ADD_FAILURE() << name << ": pixel " << i << " channel " << c << " ours " << a[i * 4 + c] << " oracle "
                        << b[i * 4 + c];
          ++bad;
        }
    }
    return;
  }
  // For Base the decoded image keeps its own layout, so the dump made in the test has to use the
  // matching Pillow mode.
  const ChannelLayout l = oracle == Oracle::PillowCmyk ? ChannelLayout::Cmyk
                          : oracle == Oracle::Base    ? img.layout
                                                      : ChannelLayout::Rgba;
  const Image ours = img.convert(l, SampleType::U8);
  const unsigned n = codecs::channels(l);
  ASSERT_EQ(raw.bytes.size(), px * n) << name;
  int bad = 0;
  for (std::size_t i = 0; i < px && bad < 5; ++i) {
    // The layout is tested first because the alpha index i * 4 + 3 is valid only with four
    // channels per pixel; with Rgb or Gray it would run past the buffer.
    const bool clear = l == ChannelLayout::Rgba && ours.data[i * 4 + 3] == 0 && raw.bytes[i * 4 + 3] == 0;
    for (unsigned c = clear ? 3 : 0; c < n; ++c)
      if (std::abs(int(ours.data[i * n + c]) - int(raw.bytes[i * n + c])) > int(tol8)) {
        ADD_FAILURE() << name << ": pixel " << i << " channel " << c << " ours " << int(ours.data[i * n + c])
                      << " oracle " << int(raw.bytes[i * n + c]);
        ++bad;
      }
  }
}

// Builds the whole table anew on each call. The rows do not depend on the machine or its installed
// tools, so a row number means the same fixture in every call.
std::vector<Case> cases() {
  using L = ChannelLayout;
  using S = SampleType;
  const std::string c = ft::kConvert;
  // Makes a one-step row for the fixture script, with the options placed after the output path.
  auto png = [](std::vector<std::string> opts) {
    std::vector<std::string> s = {"py", "png", "@out"};
    s.insert(s.end(), opts.begin(), opts.end());
    return std::vector<std::vector<std::string>>{s};
  };
  // Makes a one-step ImageMagick row that reads the base picture. The last argument must name the
  // output with a format prefix such as "png:@out", because the file "out" has no extension to
  // tell ImageMagick what to write.
  auto im = [&](std::vector<std::string> args) {
    std::vector<std::string> s = {c, "@base"};
    s.insert(s.end(), args.begin(), args.end());
    return std::vector<std::vector<std::string>>{s};
  };
  // PPM has no alpha channel, so the base is flattened over white first. The result is the input
  // of the cjpeg step that follows in the same row.
  const std::vector<std::string> to_ppm = {c, "@base", "-background", "white", "-flatten", "@dir/base.ppm"};
  // Transparency decides the expected layout: a gray PNG with tRNS must come out as GrayA, and RGB
  // or palette ones with tRNS as Rgba. Samples below 8 bits are expected as U8. In the "qoi rgb"
  // row the second step overwrites base.png after the fixture is written, so the Base oracle reads
  // that second picture.
  return {
      {"png gray 1", png({"mode=1"}), Format::Png, L::Gray, S::U8, Oracle::Magick},
      {"png gray 2", im({"-alpha", "off", "-colorspace", "Gray", "-depth", "2", "-define", "png:bit-depth=2", "-define", "png:color-type=0", "png:@out"}), Format::Png, L::Gray, S::U8, Oracle::Magick},
      {"png gray 4", im({"-alpha", "off", "-colorspace", "Gray", "-depth", "4", "-define", "png:bit-depth=4", "-define", "png:color-type=0", "png:@out"}), Format::Png, L::Gray, S::U8, Oracle::Magick},
      {"png gray 8", png({"mode=L"}), Format::Png, L::Gray, S::U8, Oracle::Magick},
      {"png gray 8 tRNS", png({"mode=L", "trns"}), Format::Png, L::GrayA, S::U8, Oracle::Magick},
      {"png gray 16", png({"mode=I;16"}), Format::Png, L::Gray, S::U16, Oracle::Magick},
      {"png gray alpha 8", png({"mode=LA"}), Format::Png, L::GrayA, S::U8, Oracle::Magick},
      {"png gray alpha 16", im({"-colorspace", "Gray", "-depth", "16", "-define", "png:bit-depth=16", "-define", "png:color-type=4", "png:@out"}), Format::Png, L::GrayA, S::U16, Oracle::Magick},
      {"png rgb 8", png({"mode=RGB"}), Format::Png, L::Rgb, S::U8, Oracle::Magick},
      {"png rgb 8 tRNS", png({"mode=RGB", "trns"}), Format::Png, L::Rgba, S::U8, Oracle::Magick},
      {"png rgb 16", im({"-alpha", "off", "-depth", "16", "PNG48:@out"}), Format::Png, L::Rgb, S::U16, Oracle::Magick},
      {"png rgba 8", png({"mode=RGBA"}), Format::Png, L::Rgba, S::U8, Oracle::Magick},
      {"png rgba 16", im({"-depth", "16", "PNG64:@out"}), Format::Png, L::Rgba, S::U16, Oracle::Magick},
      {"png palette 1", png({"mode=P", "bits=1"}), Format::Png, L::Rgb, S::U8, Oracle::Magick},
      {"png palette 2", png({"mode=P", "bits=2"}), Format::Png, L::Rgb, S::U8, Oracle::Magick},
      {"png palette 4", png({"mode=P", "bits=4"}), Format::Png, L::Rgb, S::U8, Oracle::Magick},
      {"png palette 8", png({"mode=P"}), Format::Png, L::Rgb, S::U8, Oracle::Magick},
      {"png palette tRNS", png({"mode=P", "bits=4", "trns"}), Format::Png, L::Rgba, S::U8, Oracle::Magick},
      {"png interlaced", im({"-interlace", "PNG", "PNG32:@out"}), Format::Png, L::Rgba, S::U8, Oracle::Magick},
      {"png interlaced 16", im({"-interlace", "PNG", "-depth", "16", "PNG64:@out"}), Format::Png, L::Rgba, S::U16, Oracle::Magick},
      {"apng", {{"py", "apng", "@out"}}, Format::Png, L::Rgba, S::U8, Oracle::Magick, 0, "only the first of 3 frames was imported"},
      {"apng separate default", {{"py", "apng", "@out", "default=separate"}}, Format::Png, L::Rgba, S::U8, Oracle::Magick, 0, "only the first of 3 frames was imported"},
      {"jpeg rgb", {{"py", "jpeg", "@out"}}, Format::Jpeg, L::Rgb, S::U8, Oracle::Magick, 1},
      {"jpeg gray", {to_ppm, {"/usr/bin/cjpeg", "-grayscale", "-outfile", "@out", "@dir/base.ppm"}}, Format::Jpeg, L::Gray, S::U8, Oracle::Magick, 1},
      {"jpeg progressive", {to_ppm, {"/usr/bin/cjpeg", "-progressive", "-outfile", "@out", "@dir/base.ppm"}}, Format::Jpeg, L::Rgb, S::U8, Oracle::Magick, 1},
      {"jpeg cmyk", {{"py", "jpeg", "@out", "mode=CMYK"}}, Format::Jpeg, L::Cmyk, S::U8, Oracle::PillowCmyk},
      {"webp lossless", {{"/usr/bin/cwebp", "-quiet", "-lossless", "@base", "-o", "@out"}}, Format::WebP, L::Rgba, S::U8, Oracle::PillowRgba},
      {"webp lossy", {{"/usr/bin/cwebp", "-quiet", "-q", "80", "@base", "-o", "@out"}}, Format::WebP, L::Rgba, S::U8, Oracle::PillowRgba},
      {"webp lossy opaque", {{"py", "base", "@dir/opaque.png", "alpha=0"}, {"/usr/bin/cwebp", "-quiet", "-q", "70", "@dir/opaque.png", "-o", "@out"}}, Format::WebP, L::Rgb, S::U8, Oracle::PillowRgba},
      {"webp animated", {{"py", "base", "@dir/f1.png", "seed=50"}, {"py", "base", "@dir/f2.png", "seed=100"}, {"/usr/bin/img2webp", "-lossless", "@base", "@dir/f1.png", "@dir/f2.png", "-o", "@out"}}, Format::WebP, L::Rgba, S::U8, Oracle::Base, 0, "only the first of 3 frames was imported"},
      {"gif", {{"py", "gif", "@out"}}, Format::Gif, L::Rgba, S::U8, Oracle::PillowRgba},
      {"gif interlaced transparent", {{"py", "gif", "@out", "interlace=1", "trns"}}, Format::Gif, L::Rgba, S::U8, Oracle::PillowRgba},
      {"gif interlaced by magick", im({"-interlace", "GIF", "gif:@out"}), Format::Gif, L::Rgba, S::U8, Oracle::Magick},
      {"gif animated", {{"py", "gif", "@out", "anim"}}, Format::Gif, L::Rgba, S::U8, Oracle::PillowRgba, 0, "only the first of 3 frames was imported"},
      {"bmp rgb", {{"py", "bmp", "@out", "mode=RGB"}}, Format::Bmp, L::Rgb, S::U8, Oracle::Magick},
      {"bmp palette", {{"py", "bmp", "@out", "mode=P"}}, Format::Bmp, L::Rgb, S::U8, Oracle::Magick},
      {"bmp rgba", im({"bmp:@out"}), Format::Bmp, L::Rgba, S::U8, Oracle::Magick},
      {"bmp rgb top-down", {{"py", "bmp", "@out", "mode=RGB", "topdown"}}, Format::Bmp, L::Rgb, S::U8, Oracle::Base},
      {"bmp palette top-down", {{"py", "bmp", "@out", "mode=P", "topdown"}}, Format::Bmp, L::Rgb, S::U8, Oracle::Magick},
      {"ico png entry", {{"py", "ico", "@out"}}, Format::Ico, L::Rgba, S::U8, Oracle::PillowRgba},
      {"ico bmp entry", im({"ico:@out"}), Format::Ico, L::Rgba, S::U8, Oracle::Magick},
      {"ico bmp 8-bit entry", im({"-alpha", "off", "-colors", "16", "-type", "Palette", "ico:@out"}), Format::Ico, L::Rgba, S::U8, Oracle::Magick},
      // ImageMagick 6 reads and writes the Targa origin upside down; Pillow and the written picture
      // are the oracles.
      {"tga rgb", {{"py", "tga", "@out", "mode=RGB"}}, Format::Tga, L::Rgb, S::U8, Oracle::Base},
      {"tga rgba rle", {{"py", "tga", "@out", "mode=RGBA", "rle"}}, Format::Tga, L::Rgba, S::U8, Oracle::Base},
      {"tga gray", {{"py", "tga", "@out", "mode=L"}}, Format::Tga, L::Gray, S::U8, Oracle::Base},
      {"tga by magick", im({"tga:@out"}), Format::Tga, L::Rgba, S::U8, Oracle::PillowRgba},
      {"qoi rgba", {{"py", "qoi", "@out"}}, Format::Qoi, L::Rgba, S::U8, Oracle::Base},
      {"qoi rgb", {{"py", "qoi", "@out", "mode=RGB"}, {"py", "base", "@base", "alpha=0"}}, Format::Qoi, L::Rgb, S::U8, Oracle::Base},
  };
}

// The parameter is a row number in cases(), which the test body and the name generator both look
// up.
class DecodeOracle : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DecodeOracle, MatchesTheIndependentDecoder) {
  // This has to be a copy: cases() returns a temporary vector, and a reference to one of its
  // elements would dangle after this statement.
  const Case c = cases()[GetParam()];
  // Programs are looked for before anything is written, so a missing one is reported as such and
  // not as a failed fixture.
  if (!ft::have(ft::kPython) || !ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "python3 with Pillow and ImageMagick are needed";
  for (const auto& step : c.steps)
    if (step[0] != "py" && !ft::have(step[0].c_str())) BREVANTO_TOOL_MISSING() << step[0] << " is not installed";
  testing::TempDir dir;
  ASSERT_TRUE(make_fixture(c, dir.path)) << c.name;
  const auto bytes = ft::read_file(dir.path / "out");
  // Also catches a step that reported success without writing "out".
  ASSERT_FALSE(bytes.empty()) << c.name;
  // Neither call is given a file name, so the format has to be recognised from the content.
  EXPECT_EQ(codecs::detect(bytes), c.format) << c.name;
  auto img = codecs::decode(bytes);
  ASSERT_TRUE(img) << c.name << ": " << img.error().message();
  // The header pass agrees with the decode (these fixtures carry no orientation).
  const auto info = codecs::codec_for(c.format)->info(bytes, codecs::Limits{});
  ASSERT_TRUE(info) << c.name << ": " << info.error().message();
  EXPECT_EQ(*info, (codecs::ImageInfo{img->width, img->height, img->layout, img->sample})) << c.name;
  EXPECT_EQ(img->layout, c.layout) << c.name;
  EXPECT_EQ(img->sample, c.sample) << c.name;
  // A row with a warning needs exactly that one, word for word; for the others an unexpected
  // warning is a failure.
  if (c.warning) {
    ASSERT_EQ(img->warnings.size(), 1u) << c.name;
    EXPECT_EQ(img->warnings[0].message(), c.warning) << c.name;
  } else {
    EXPECT_TRUE(img->warnings.empty()) << c.name;
  }
  std::optional<ft::Raw> raw;
  switch (c.oracle) {
    case Oracle::Magick:
      raw = ft::magick_rgba16(dir.path / "out", c.format == Format::Tga ? "tga:" : c.format == Format::Ico ? "ico:" : "");
      break;
    case Oracle::PillowRgba: raw = ft::pillow_dump(dir.path / "out", "RGBA"); break;
    case Oracle::PillowCmyk: raw = ft::pillow_dump(dir.path / "out", "CMYK"); break;
    case Oracle::Base:  // the picture the writer was given, in the decoded layout
      // Layouts other than Gray and Rgb fall through to RGBA, so a Base row should expect Gray,
      // Rgb or Rgba.
      raw = ft::pillow_dump(dir.path / "base.png", c.layout == ChannelLayout::Gray  ? "L"
                                                   : c.layout == ChannelLayout::Rgb ? "RGB"
                                                                                    : "RGBA");
      break;
  }
  ASSERT_TRUE(raw) << c.name << ": the oracle could not read the fixture";
  compare(*img, *raw, c.oracle, c.tolerance, c.name);
}

// The range excludes its end, so a row added to the table becomes a test with no change here.
INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeOracle, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names: "png gray 8 tRNS" becomes "png_gray_8_tRNS". Names must stay
                           // unique after the replacement, so two rows may not differ in
                           // punctuation alone.
                           std::string n = cases()[info.param].name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace decode_oracle_test
}  // namespace brevanto

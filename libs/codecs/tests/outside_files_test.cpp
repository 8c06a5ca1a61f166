// Files written by other programs (kept small in tests/data): uncompressed single-strip
// TIFFs from ImageMagick and Pillow read as those programs read them, cut TIFFs that keep
// their pixels but say what was lost, and HEIF files whose declared size differs from their
// coded picture.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "codecs/decode.hpp"
#include "codecs/heif/heif.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace outside_files_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

std::filesystem::path data(const char* name) { return std::filesystem::path(BREVANTO_CODECS_TEST_DATA) / name; }

std::vector<std::string> messages(const codecs::Image& img) {
  std::vector<std::string> out;
  for (const auto& w : img.warnings) out.push_back(w.message());
  return out;
}

struct StripCase {
  const char* file;
  std::uint32_t width, height;
  bool pillow;  // the oracle: Pillow's reading, else ImageMagick's
};

class UncompressedStrip : public ::testing::TestWithParam<StripCase> {};

// One strip larger than 8 KiB is read as one strip, with the outside reader's pixels.
TEST_P(UncompressedStrip, ReadsAsTheWriterDoes) {
  const StripCase& c = GetParam();
  const Bytes bytes = ft::read_file(data(c.file));
  const auto img = codecs::decode(bytes);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->width, c.width);
  EXPECT_EQ(img->height, c.height);
  EXPECT_EQ(img->layout, ChannelLayout::Rgb);
  EXPECT_TRUE(img->warnings.empty());
  if (c.pillow) {
    if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "Pillow is needed";
    const auto theirs = ft::pillow_dump(data(c.file), "RGB");
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->bytes, img->data);
  } else {
    if (!ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
    const auto theirs = ft::magick_rgba16(data(c.file));
    ASSERT_TRUE(theirs);
    const codecs::Image mine = img->convert(ChannelLayout::Rgba, SampleType::U16);
    EXPECT_EQ(theirs->bytes, mine.data);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UncompressedStrip,
                         ::testing::Values(StripCase{"im_none_64x48.tif", 64, 48, false},
                                           StripCase{"pil_none_64x48.tif", 64, 48, true},
                                           StripCase{"im_none_32x24.tif", 32, 24, false}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

struct CutCase {
  const char* file;
  std::vector<std::string> warnings;
};

// A cut file keeps the pixels that are whole and names what it lost; the same pixels as
// the whole file's.
TEST(CutTiff, KeepsThePixelsAndSaysWhatWasLost) {
  const std::string profile =
      "TIFF ICC profile could not be read (the file is truncated or damaged); the image was opened without it";
  const std::string pages = "TIFF file is truncated or damaged after its first page; some of its later pages could not be read";
  const CutCase cases[] = {
      {"tiff_icc_at_end.tif", {}},
      {"tiff_icc_cut.tif", {profile}},
      {"multipage3_lzw.tif", {"only the first of 3 pages was imported"}},
      {"multipage3_lzw_cut.tif", {pages}},
      {"multipage3_lzw_cut2.tif", {"only the first page of the file was imported", pages}},
  };
  const auto whole_icc = codecs::decode(ft::read_file(data("tiff_icc_at_end.tif")));
  const auto whole_pages = codecs::decode(ft::read_file(data("multipage3_lzw.tif")));
  ASSERT_TRUE(whole_icc && whole_pages);
  ASSERT_TRUE(whole_icc->icc);
  EXPECT_GT(whole_icc->icc->size(), 128u);
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.file);
    const auto img = codecs::decode(ft::read_file(data(c.file)));
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(messages(*img), c.warnings);
    const codecs::Image& whole = std::string(c.file).starts_with("tiff_icc") ? *whole_icc : *whole_pages;
    EXPECT_EQ(img->data, whole.data);
    if (c.file == std::string("tiff_icc_cut.tif")) {
      EXPECT_FALSE(img->icc);
    }
  }
}

// The coded picture decides the size: a declared size taller or shorter than it gives the
// same 256 x 192 picture, with a warning, and the probe reports the size the read gives.
TEST(HeifDeclaredSize, TheCodedPictureWins) {
  for (const char* name : {"heif_ispe_1984.heic", "heif_ispe_96.heic"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ft::read_file(data(name));
    const auto img = codecs::decode(bytes);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->width, 256u);
    EXPECT_EQ(img->height, 192u);
    EXPECT_EQ(messages(*img), std::vector<std::string>{"HEIF file declares another size than its coded picture has; "
                                                       "the picture's own size was used"});
    const auto info = codecs::heif::info(bytes, {});
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->width, 256u);
    EXPECT_EQ(info->height, 192u);
    // No row is left empty: the last row holds picture, not padding.
    const std::size_t row = std::size_t{img->width} * (img->layout == ChannelLayout::Rgba ? 4 : 3);
    const Bytes last(img->data.end() - static_cast<std::ptrdiff_t>(row), img->data.end());
    EXPECT_NE(last, Bytes(row, 0));
  }
}

}  // namespace outside_files_test
}  // namespace brevanto

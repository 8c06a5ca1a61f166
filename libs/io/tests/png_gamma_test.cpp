// A PNG whose tone response is given by a gAMA chunk alone (no sRGB or ICC chunk) opens
// with the profile that gamma describes, so that the colour engine shows it as
// ImageMagick renders it. The file and its source are listed in data/SOURCES.md.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "cms/builtin/builtin.hpp"
#include "codecs/decode.hpp"
#include "io/flat/flat_export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace png_gamma_test {

using Bytes = std::vector<std::uint8_t>;

TEST(PngGamma, GammaChunkIsHonouredAsImageMagickRendersIt) {
  const std::string path = std::string(BREVANTO_IO_TEST_DATA) + "/pngsuite_basn0g02.png";
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes(std::istreambuf_iterator<char>(in), {});
  const auto r = io::import("basn0g02.png", bytes, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->document.icc_profile) << "the gAMA chunk gave the document no profile";
  // The file's samples through the document's profile to sGray, the gray of an sRGB display.
  auto image = codecs::decode(bytes);
  ASSERT_TRUE(image) << image.error().message();
  image->icc = *r->document.icc_profile;
  const auto shown = io::convert_gray(*image, builtin::profile(builtin::Builtin::SGray));
  ASSERT_TRUE(shown) << shown.error().message();
  ASSERT_TRUE(*shown);
  const auto mine = (*shown)->to_normalized();
  const std::filesystem::path convert = "/usr/bin/convert";
  const std::filesystem::path local = "/usr/local/bin/convert";
  const auto tool = std::filesystem::exists(convert) ? convert : local;
  if (!std::filesystem::exists(tool)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed";
  const auto theirs = testing::run_tool({tool.string(), path, "-depth", "8", "gray:-"}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(theirs.status, 0);
  ASSERT_EQ(theirs.out.size(), mine.size());
  int worst = 0;
  for (std::size_t i = 0; i < mine.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<int>(std::lround(mine[i] * 255.0f)) - static_cast<unsigned char>(theirs.out[i])));
  EXPECT_LE(worst, 1);
  // The file is 2-bit gray at gamma 1: its middle levels are linear light, so sRGB shows
  // them lighter than their codes.
  EXPECT_GT(static_cast<unsigned char>(theirs.out[4]), 85 + 50);
}

}  // namespace png_gamma_test
}  // namespace brevanto

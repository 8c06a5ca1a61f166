// Scaled JPEG decoding against djpeg -scale (libjpeg-turbo's own program) on the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/encode.hpp"
#include "codecs/jpeg/jpeg_scaled.hpp"

namespace brevanto {
namespace jpeg_scaled_test {

namespace fs = std::filesystem;

// A patterned picture is encoded once in memory, and that one JPEG goes both to decode_scaled and,
// through a temporary file, to djpeg. For each denominator the sizes are checked first, then the
// pixels must match byte for byte, not just within a tolerance. Bad requests are tried last.
TEST(JpegScaled, EqualsDjpegScale) {
  if (!fs::exists("/usr/bin/djpeg")) BREVANTO_TOOL_MISSING() << "libjpeg-turbo-progs is needed";
  testing::TempDir dir;
  std::vector<std::uint8_t> px(61 * 45 * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37 + i / 183 * 11) % 256);
  const auto img = *codecs::Image::from_raw(61, 45, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, px);
  const auto jpeg = *codecs::encode(img, codecs::Format::Jpeg, {});
  const fs::path in = dir.path / "a.jpg";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  for (unsigned d : {1u, 2u, 4u, 8u}) {
    const auto ours = codecs::jpeg::decode_scaled(jpeg, d, {});
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    // Sizes round up, so edge pixels are kept: 61 x 45 gives 31 x 23 at 1/2 and 8 x 6 at 1/8.
    EXPECT_EQ(ours->width, (61 + d - 1) / d);
    EXPECT_EQ(ours->height, (45 + d - 1) / d);
    const auto r = testing::run_tool({"/usr/bin/djpeg", "-scale", "1/" + std::to_string(d), "-ppm", in.string()});
    ASSERT_EQ(r.status, 0);
    // P6 header, then the pixels.
    std::size_t at = 0;
    // The increment also runs after the third newline, which leaves the index on the first pixel
    // byte.
    for (int lines = 0; lines < 3; ++at)
      if (r.out[at] == '\n') ++lines;
    EXPECT_EQ(std::vector<std::uint8_t>(r.out.begin() + std::ptrdiff_t(at), r.out.end()), ours->data) << d;
  }
  // A denominator outside 1, 2, 4, 8 and a stream cut off after three bytes must both give errors.
  EXPECT_FALSE(codecs::jpeg::decode_scaled(jpeg, 3, {}).has_value());
  EXPECT_FALSE(codecs::jpeg::decode_scaled(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF}, 2, {}).has_value());
}

}  // namespace jpeg_scaled_test
}  // namespace brevanto

// The BMP and Targa forms that stb_image read right before our own readers replaced it
// still read the same, sample for sample and in the same layout: files of other writers,
// of our writers, and of the two suites. stb_image (public domain, from Debian's libstb-dev)
// is compiled into this one test source as the oracle.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wunused-but-set-variable"
#pragma clang diagnostic ignored "-Wimplicit-fallthrough"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace stb_compat_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
namespace ft = fixture_tools;

// Decodes the same bytes with stb_image and with our reader, and requires equal size, channel
// count and samples. Both tests go through expect_as_stb_reads: one feeds it suite files from
// disk, the other feeds it files that outside tools write into a temporary directory and then our
// own encodings held in memory. StbFree gives stb_image's buffer back through stb_image's own
// release function, also when a failed assertion leaves the helper early.
struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// A fatal assertion in here returns from this helper only, so the caller's loop goes on to the
// next file. The trace adds the name to each failure, which would otherwise show the same source
// line for every file.
void expect_as_stb_reads(const std::string& name, Format format, const Bytes& bytes) {
  SCOPED_TRACE(name);
  // Stops a fixture that gave no bytes here, before either decoder sees it.
  ASSERT_FALSE(bytes.empty());
  int w = 0, h = 0, comp = 0;
  // The last argument, 0, asks stb_image for the file's own channel count. A nonzero value would
  // make it convert, and the layout check below would then compare our choice with itself.
  const std::unique_ptr<stbi_uc, StbFree> theirs(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 0));
  ASSERT_TRUE(theirs) << "stb_image: " << stbi_failure_reason();
  // The format is passed in instead of being detected, which matters for Targa because such files
  // have no signature at their start.
  const auto ours = codecs::decode_as_with(format, bytes, {});
  ASSERT_TRUE(ours) << ours.error().message();
  EXPECT_TRUE(ours->warnings.empty());
  ASSERT_EQ(ours->sample, SampleType::U8);
  ASSERT_EQ(int(codecs::channels(ours->layout)), comp);
  ASSERT_EQ(ours->width, std::uint32_t(w));
  ASSERT_EQ(ours->height, std::uint32_t(h));
  // The cast comes first so that the whole product is computed as size_t. A 13 x 7 image with 4
  // channels gives 364 bytes.
  const std::size_t n = std::size_t(w) * h * comp;
  ASSERT_EQ(ours->data.size(), n);
  // This form of std::equal takes no end for the second range and reads as many bytes from
  // stb_image's buffer as we decoded. The size assertion above must therefore come first.
  EXPECT_TRUE(std::equal(ours->data.begin(), ours->data.end(), theirs.get()));
}

// Files of the suites whose pixels stb_image read as the format means them.
TEST(StbCompat, SuiteFilesStbReadRightReadTheSame) {
  const fs::path data = BREVANTO_CODECS_TEST_DATA;
  // Each name is a bare stem that also labels failures: "pal1" is read from bmpsuite/pal1.bmp
  // under the data directory.
  for (const char* name : {"pal1",
                           "pal1bg",
                           "pal1wb",
                           "pal4",
                           "pal4gs",
                           "pal8",
                           "pal8-0",
                           "pal8gs",
                           "pal8nonsquare",
                           "pal8topdown",
                           "pal8v4",
                           "pal8v5",
                           "pal8w124",
                           "pal8w125",
                           "pal8w126",
                           "rgb16",
                           "rgb16-565",
                           "rgb16bfdef",
                           "rgb24",
                           "rgb32",
                           "rgb32bf",
                           "rgb32bfdef",
                           "Info_1_Bit",
                           "Info_4_Bit_Top_Down",
                           "Info_8_Bit",
                           "Info_A8_R8_G8_B8",
                           "Info_R8_G8_B8_Top_Down",
                           "Info_X1_R5_G5_B5",
                           "V4_A8_R8_G8_B8",
                           "V4_R5_G6_B5"})
    expect_as_stb_reads(name, Format::Bmp,
                        ft::read_file(data / "bmpsuite" / (std::string(name) + ".bmp")));
  for (const char* name : {"cbw8", "ubw8", "ctc24", "utc24", "utc32", "ccm8", "ucm8", "top_left",
                           "bottom_left", "b5-noattrib"})
    expect_as_stb_reads(name, Format::Tga,
                        ft::read_file(data / "targa" / (std::string(name) + ".tga")));
}

// Files of ImageMagick, Pillow and our own writers in the forms they write.
TEST(StbCompat, WrittenFilesReadTheSame) {
  // Both tools are checked up front because the recipes below mix Python commands with convert
  // commands.
  if (!ft::have(ft::kConvert) || !ft::have(ft::kPython))
    BREVANTO_TOOL_MISSING() << "ImageMagick and Pillow are needed";
  testing::TempDir dir;
  const std::string base = (dir.path / "base.png").string();
  // Every convert recipe takes this picture as its input, so it has to exist before the recipes
  // run. The Python recipes do not name it.
  ASSERT_TRUE(ft::py({"base", base}));
  auto out = [&](const char* name) { return (dir.path / name).string(); };
  // The first argument is either the marker "py" or the path of a program. The file name is given
  // a second time on its own, because Python recipes put options after the output path and it
  // could not simply be taken from the end.
  struct Recipe {
    Format format;
    std::vector<std::string> argv;  // writes the file named last (after any "prefix:")
    std::string file;
  };
  // For convert, the prefix before the output path picks the writer. "BMP3:" asks for the older
  // version 3 header where "bmp:" leaves the choice to ImageMagick, so both header kinds get
  // covered.
  const Recipe recipes[] = {
      {Format::Bmp, {"py", "bmp", out("p_rgb.bmp"), "mode=RGB"}, "p_rgb.bmp"},
      {Format::Bmp, {"py", "bmp", out("p_pal.bmp"), "mode=P"}, "p_pal.bmp"},
      {Format::Bmp, {"py", "bmp", out("p_1.bmp"), "mode=1"}, "p_1.bmp"},
      {Format::Bmp, {"py", "bmp", out("p_top.bmp"), "mode=RGB", "topdown"}, "p_top.bmp"},
      {Format::Bmp, {ft::kConvert, base, "bmp:" + out("m_rgba.bmp")}, "m_rgba.bmp"},
      {Format::Bmp, {ft::kConvert, base, "-alpha", "off", "BMP3:" + out("m_rgb.bmp")}, "m_rgb.bmp"},
      {Format::Bmp,
       {ft::kConvert, base, "-colors", "16", "-type", "Palette", "BMP3:" + out("m_pal4.bmp")},
       "m_pal4.bmp"},
      {Format::Bmp, {ft::kConvert, base, "-monochrome", "BMP3:" + out("m_1.bmp")}, "m_1.bmp"},
      {Format::Bmp,
       {ft::kConvert, base, "-alpha", "off", "-define", "bmp:subtype=RGB565",
        "bmp:" + out("m_565.bmp")},
       "m_565.bmp"},
      {Format::Tga, {"py", "tga", out("p_rgb.tga"), "mode=RGB"}, "p_rgb.tga"},
      {Format::Tga, {"py", "tga", out("p_rgba.tga"), "mode=RGBA", "rle"}, "p_rgba.tga"},
      {Format::Tga, {"py", "tga", out("p_l.tga"), "mode=L"}, "p_l.tga"},
      {Format::Tga,
       {ft::kConvert, base, "-compress", "RLE", "tga:" + out("m_rle.tga")},
       "m_rle.tga"},
      {Format::Tga, {ft::kConvert, base, "-alpha", "off", "tga:" + out("m_rgb.tga")}, "m_rgb.tga"},
      {Format::Tga,
       {ft::kConvert, base, "-alpha", "off", "-colorspace", "Gray", "tga:" + out("m_grey.tga")},
       "m_grey.tga"},
      {Format::Tga,
       {ft::kConvert, base, "-alpha", "off", "-colors", "32", "-type", "Palette",
        "tga:" + out("m_map.tga")},
       "m_map.tga"},
  };
  for (const Recipe& r : recipes) {
    // A copy, because the recipe is const and the marker may have to be removed.
    std::vector<std::string> argv = r.argv;
    if (argv[0] == "py") {
      // "py" is no program: {"py", "bmp", path, "mode=RGB"} reaches ft::py as {"bmp", path,
      // "mode=RGB"}.
      argv.erase(argv.begin());
      ASSERT_TRUE(ft::py(argv)) << r.file;
    } else {
      ASSERT_TRUE(ft::run(argv)) << r.file;
    }
    expect_as_stb_reads(r.file, r.format, ft::read_file(dir.path / r.file));
  }
  // Our writers, in every layout they write.
  Bytes rgba(13 * 7 * 4);
  // Multiplying by 37 alone would repeat every 256 bytes; adding i / 11 shifts each repetition.
  // Byte 7 is 259, stored as 3, and byte 11 is 407 + 1 = 408, stored as 152. Alpha varies as well,
  // so a lost or swapped channel shows.
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 11);
  // The odd width makes BMP row padding count: 13 RGB pixels take 39 bytes and are padded to 40.
  const auto image = codecs::Image::from_raw(13, 7, ChannelLayout::Rgba, SampleType::U8, rgba);
  ASSERT_TRUE(image);
  struct Written {
    Format format;
    ChannelLayout layout;
  };
  for (const Written w :
       {Written{Format::Bmp, ChannelLayout::Rgb}, Written{Format::Bmp, ChannelLayout::Rgba},
        Written{Format::Tga, ChannelLayout::Gray}, Written{Format::Tga, ChannelLayout::GrayA},
        Written{Format::Tga, ChannelLayout::Rgb}, Written{Format::Tga, ChannelLayout::Rgba}}) {
    // Each layout is converted afresh from the same RGBA source, so no case inherits losses from
    // the one before it.
    const auto bytes = codecs::encode(image->convert(w.layout, SampleType::U8), w.format, {});
    ASSERT_TRUE(bytes) << bytes.error().message();
    expect_as_stb_reads(std::string(codecs::printed_name(w.format)) + " " +
                            std::string(codecs::printed_name(w.layout)),
                        w.format, *bytes);
    // And the round trip keeps every sample.
    const auto back = codecs::decode_as_with(w.format, *bytes, {});
    // Agreement with stb_image shows only that two readers see the same thing. Comparing with the
    // source image also catches a writer that stored the wrong samples.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->layout, w.layout);
    // The expected data is the converted image, not the RGBA source, since Rgb and Gray have
    // already dropped channels before encoding.
    EXPECT_EQ(back->data, image->convert(w.layout, SampleType::U8).data);
  }
}

}  // namespace stb_compat_test
}  // namespace brevanto

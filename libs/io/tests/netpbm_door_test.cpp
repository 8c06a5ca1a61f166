// Netpbm through the import and export front doors: the extension picks the writer, the
// signature the reader, and the pixels come back as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/image.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace netpbm_door_test {

// A two-pixel RGBA image makes the whole trip: raw samples to document, document to file bytes,
// bytes back to a document. The name passed to export and import is the same, and the upper-case
// "b.PAM" shows that the extension is matched without regard to case.
TEST(NetpbmDoors, ExportedFilesOpenWithTheSamePixels) {
  struct Case { const char* name; bool translucent; const char* magic; };
  const Case cases[] = {{"a.ppm", false, "P6\n"}, {"b.PAM", true, "P7\n"}, {"c.pnm", false, "P6\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second pixel's alpha is 51 (51 / 255 = 0.2) only for PAM, which can hold alpha. The P6
    // cases must stay at 255, because the loop below compares the alpha samples too and a PPM
    // would lose any other value.
    const std::vector<std::uint8_t> px = {200, 100, 50, 255, 10, 20, 30, static_cast<std::uint8_t>(c.translucent ? 51 : 255)};
    const Document doc =
        io::image_to_document("d", *codecs::Image::from_raw(2, 1, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, px))
            ->document;
    const auto out = io::export_(doc, c.name, io::ExportOptions{});
    ASSERT_TRUE(out.has_value()) << out.error().message();
    // The size has to be asserted first, since taking begin() + 3 of a shorter vector would be
    // undefined.
    ASSERT_GE(out->bytes.size(), 3u);
    EXPECT_EQ(std::string(out->bytes.begin(), out->bytes.begin() + 3), c.magic);
    const auto back = io::import(c.name, out->bytes, io::ImportOptions{100, io::interrupt::never()});
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Both at(0) and std::get throw if the import made no layer or one that is not raster, so a
    // wrong document shape fails the test rather than reading bad memory.
    const auto& surface = std::get<LayerContent::Raster>(back->document.layers.at(0).content.value);
    const std::vector<float> got = surface.read_region(Rect{0, 0, 2, 1});
    // Two pixels of four channels give eight floats, so the P6 files must come back with an alpha
    // of 1. The comparison is exact: an 8-bit sample v has to read as v / 255.0f, with no
    // tolerance for rounding.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], px[i] / 255.0f) << i;
  }
}

// Each extension writes its own kind of file, which netpbm's pamfile (or pfmtopam for the
// float maps) then reads as that kind; a bitmap refuses pixels that are not black or white.
TEST(NetpbmDoors, TheExtensionDecidesTheKind) {
  using L = codecs::ChannelLayout;
  const std::vector<std::uint8_t> bw = {0, 255, 255, 0, 0, 255};
  const std::vector<std::uint8_t> gray = {0, 128, 255, 7, 64, 200};
  const std::vector<std::uint8_t> rgb = {200, 100, 50, 10, 20, 30, 0, 0, 0, 255, 255, 255, 9, 8, 7, 1, 2, 3};
  std::vector<std::uint8_t> rgba;
  // The same six colours with alpha 128 throughout, so that writing them as PPM has to drop real
  // transparency and give the warning.
  for (std::size_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 128});
  struct Case {
    const char* name;
    L layout;
    const std::vector<std::uint8_t>* px;
    const char* magic;    // the first line, or the refusal's text
    const char* netpbm;   // what pamfile says of the file ("" for the float maps)
    const char* warning;  // one warning the export must give, or ""
  };
  const Case cases[] = {
      {"a.pbm", L::Gray, &bw, "P4\n", "PBM raw, 3 by 2\n", ""},
      {"b.pbm", L::Gray, &gray, "Pnm: encode failed: a PBM file holds only black and white pixels", "", ""},
      {"c.pbm", L::Rgb, &rgb, "Pnm: encode failed: a PBM file holds only black and white pixels", "", ""},
      {"d.pgm", L::Rgb, &rgb, "P5\n", "PGM raw, 3 by 2  maxval 255", "colour will be converted to grayscale"},
      {"e.ppm", L::Gray, &gray, "P6\n", "PPM raw, 3 by 2  maxval 255", ""},
      {"f.ppm", L::Rgba, &rgba, "P6\n", "PPM raw, 3 by 2  maxval 255", "alpha will be discarded"},
      {"g.pam", L::Rgb, &rgb, "P7\n", "PAM, 3 by 2 by 3 maxval 255", ""},
      {"h.pam", L::Gray, &gray, "P7\n", "PAM, 3 by 2 by 1 maxval 255", ""},
      {"i.pfm", L::Rgb, &rgb, "PF\n", "", ""},
      {"j.pfm", L::Gray, &gray, "Pf\n", "", ""},
      {"k.pnm", L::Gray, &gray, "P5\n", "PGM raw, 3 by 2  maxval 255", ""},
  };
  // Both tools must be present for either to be used. Without them each case still checks the
  // signature, the warning and the reopened size.
  const bool tools = std::filesystem::exists("/usr/bin/pamfile") && std::filesystem::exists("/usr/bin/pfmtopam");
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Document doc =
        io::image_to_document("d", *codecs::Image::from_raw(3, 2, c.layout, codecs::SampleType::U8, *c.px))->document;
    const auto out = io::export_(doc, c.name, io::ExportOptions{});
    // Signatures are exactly three characters, such as "P4\n", so a longer text marks a case in
    // which the export must refuse. Its message only has to contain that text, and nothing is left
    // to reopen.
    if (std::string(c.magic).size() > 3) {
      ASSERT_FALSE(out.has_value());
      EXPECT_NE(out.error().message().find(c.magic), std::string::npos) << out.error().message();
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error().message();
    ASSERT_GE(out->bytes.size(), 3u);
    EXPECT_EQ(std::string(out->bytes.begin(), out->bytes.begin() + 3), c.magic);
    // An empty string means that no warning is looked for, not that the export must give none.
    if (*c.warning != '\0') {
      EXPECT_NE(std::ranges::find(out->warnings, c.warning), out->warnings.end());
    }
    // Every kind reads back as a document of the same size.
    const auto back = io::import(c.name, out->bytes, io::ImportOptions{100, io::interrupt::never()});
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->document.width, 3u);
    EXPECT_EQ(back->document.height, 2u);
    if (!tools) continue;
    const auto file = dir.path / c.name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out->bytes.data()),
                                                static_cast<std::streamsize>(out->bytes.size()));
    // Refusals have already left the loop, so the second character alone tells a float map from
    // the other kinds: "PF" for colour, "Pf" for grey.
    const bool pfm = std::string(c.magic).starts_with("P") && (c.magic[1] == 'F' || c.magic[1] == 'f');
    const auto r = testing::run_tool({pfm ? "/usr/bin/pfmtopam" : "/usr/bin/pamfile", file.string()},
                                     {.errors = testing::ToolErrors::Discarded});
    EXPECT_EQ(r.status, 0);
    // For float maps the exit status is the whole check; pfmtopam's output is not compared with
    // anything.
    if (!pfm) {
      EXPECT_NE(r.out.find(c.netpbm), std::string::npos) << r.out;
    }
  }
  // The bitmap's bits: 1 for black, rows padded to a byte.
  const Document doc =
      io::image_to_document("d", *codecs::Image::from_raw(3, 2, L::Gray, codecs::SampleType::U8, bw))->document;
  const auto pbm = io::export_(doc, "x.pbm", io::ExportOptions{});
  ASSERT_TRUE(pbm.has_value());
  // Three pixels fit in one byte per row, so the last two bytes are the whole raster. Row 0, 255,
  // 255 becomes bits 1, 0, 0, and row 0, 0, 255 becomes 1, 1, 0, with five zero bits of padding
  // after each.
  EXPECT_EQ(std::vector<std::uint8_t>(pbm->bytes.end() - 2, pbm->bytes.end()),
            (std::vector<std::uint8_t>{0b10000000, 0b11000000}));
  // Reported at the very end so that the checks that need no tool have run by then.
  if (!tools) BREVANTO_TOOL_MISSING() << "netpbm's pamfile or pfmtopam is missing; the kinds were checked without it";
}

}  // namespace netpbm_door_test
}  // namespace brevanto

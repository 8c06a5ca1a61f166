// OpenEXR and FITS files opened through the import front door as one-layer documents.
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>

#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "doc/model/layer.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace exr_fits_import_test {

using Bytes = std::vector<std::uint8_t>;

// Writes a 3 x 2 half-float file into a temporary folder and returns its bytes, since the import
// door takes bytes rather than a path.
Bytes half_rgba_exr() {
  testing::TempDir dir;
  const std::string path = (dir.path / "a.exr").string();
  {
    std::vector<Imf::Rgba> px(6, Imf::Rgba(0.5f, 0.25f, 1.0f, 1.0f));
    Imf::RgbaOutputFile out(path.c_str(), 3, 2, Imf::WRITE_RGBA);
    // The strides count pixels, not bytes: 1 to the next column, 3 to the next row.
    out.setFrameBuffer(px.data(), 1, 3);
    out.writePixels(2);
  }
  // The writer's scope has ended by here, so the file is complete and closed before it is read
  // back.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A 2 x 1 FITS image of unsigned 16-bit samples (stored signed with BZERO 32768), with
// NAXIS1 given as `width`.
Bytes fits_u16(const std::string& width) {
  std::string h;
  // Each number ends at column 30, as FITS fixed format wants: "NAXIS1  = " takes 10 columns and
  // the padded width 20, so `width` must not exceed 20 characters.
  for (const std::string& c : std::vector<std::string>{"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                              "NAXIS1  = " + std::string(20 - width.size(), ' ') + width, "NAXIS2  =                    1", "BZERO   =                32768"})
    h += (c + std::string(80, ' ')).substr(0, 80);
  h += "END" + std::string(77, ' ');
  // FITS headers and data fill whole 2880-byte blocks; the seven 80-byte cards take 560 and spaces
  // fill the rest.
  h.resize(2880, ' ');
  Bytes b(h.begin(), h.end());
  // Big-endian; adding BZERO gives 0 and 65535, the two ends of the unsigned range.
  const Bytes data = {0x80, 0x00, 0x7F, 0xFF};  // -32768 and 32767
  b.insert(b.end(), data.begin(), data.end());
  b.resize(2 * 2880, 0);
  return b;
}

TEST(ImportDoor, OpenExrAndFitsOpenAsDocuments) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t width;
    ColorMode mode;
    SampleType depth;
    std::vector<std::string> warnings;
  };
  // The last case holds FITS bytes under a .png name, so the content must decide the format.
  const Case cases[] = {
      {"render.exr", half_rgba_exr(), 3, ColorMode::Rgb, SampleType::F32, {"16-bit float samples are stored as 32-bit float"}},
      {"sky.fits", fits_u16("2"), 2, ColorMode::Grayscale, SampleType::U16, {}},
      {"misnamed.png", fits_u16("2"), 2, ColorMode::Grayscale, SampleType::U16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = io::import(c.name, c.bytes, io::ImportOptions{100, io::interrupt::never()});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->document.width, c.width);
    EXPECT_EQ(r->document.mode, c.mode);
    EXPECT_EQ(r->document.depth, c.depth);
    EXPECT_EQ(r->document.layers.size(), 1u);
    EXPECT_EQ(r->warnings, c.warnings);
  }
  // The file still carries only two samples, so the size limit has to be checked before the data
  // length.
  const auto huge = io::import("huge.fits", fits_u16("300000"), io::ImportOptions{100, io::interrupt::never()});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "codec: limit exceeded: dimensions 300000x1 exceed max 262144x262144");
  // Losing the last 10 bytes cuts into the pixel data while the header stays whole.
  Bytes cut = half_rgba_exr();
  cut.resize(cut.size() - 10);
  const auto bad = io::import("cut.exr", cut, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("codec: OpenExr: malformed data: ")) << bad.error().message();
}

}  // namespace exr_fits_import_test
}  // namespace brevanto

// A document's resolution survives a save and reopen, also from files whose resolution
// could not be kept as it was: an EXIF block whose entries cannot take the new value, a
// TIFF resolution far below what a document holds. The files were found by fuzzing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace resolution_round_trip_test {

using Bytes = std::vector<std::uint8_t>;

Bytes read(const char* name) {
  std::ifstream in(std::string(BREVANTO_IO_TEST_DATA) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

io::ImportResult open(std::string_view name, const Bytes& bytes) {
  auto r = io::import(name, bytes, io::ImportOptions{100, io::interrupt::never()});
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? std::move(*r) : io::ImportResult{};
}

// A JPEG whose EXIF resolution values overlap the directory, saved at 300 ppi, reopens at
// 300 ppi.
TEST(ResolutionRoundTrip, JpegWithDamagedExifKeepsTheNewResolution) {
  io::ImportResult r = open("damaged.jpg", read("jpeg_exif_overlapping_resolution.jpg"));
  ASSERT_FALSE(r.document.layers.empty());
  r.document.resolution = 300.0f;
  const auto saved = io::export_(r.document, "saved.jpg", io::ExportOptions{});
  ASSERT_TRUE(saved) << saved.error().message();
  const io::ImportResult again = open("saved.jpg", saved->bytes);
  EXPECT_EQ(again.document.resolution, 300.0f);
}

// XResolution 5e-10 is outside what a document holds: the document opens at the default
// 72 ppi with a warning, and a save and reopen give the 72 that was shown.
TEST(ResolutionRoundTrip, TiffResolutionOutsideTheRangeOpensAtTheDefault) {
  const io::ImportResult r = open("tiny.tif", read("tiff_xresolution_5e-10.tif"));
  EXPECT_EQ(r.document.resolution, 72.0f);
  EXPECT_NE(std::ranges::find(r.warnings, "the file's resolution (5e-10 ppi) is outside 1 to 30000 ppi; the document uses "
                                          "72 ppi"),
            r.warnings.end())
      << ::testing::PrintToString(r.warnings);
  const auto saved = io::export_(r.document, "saved.tif", io::ExportOptions{});
  ASSERT_TRUE(saved) << saved.error().message();
  const io::ImportResult again = open("saved.tif", saved->bytes);
  EXPECT_EQ(again.document.resolution, 72.0f);
  EXPECT_TRUE(std::ranges::none_of(again.warnings, [](const std::string& w) { return w.find("resolution") != std::string::npos; }));
}

}  // namespace resolution_round_trip_test
}  // namespace brevanto

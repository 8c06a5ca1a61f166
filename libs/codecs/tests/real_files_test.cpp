// Files written by other programs that once opened wrongly or not at all, read as an
// independent reader of the format reads them (sources and licences in data/SOURCES.md).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "codecs/decode.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace real_files_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

std::filesystem::path data(const char* name) { return std::filesystem::path(BREVANTO_CODECS_TEST_DATA) / name; }

// libtiff's own RGBA reading of the first page, top row first.
std::optional<Bytes> libtiff_rgba8(const std::filesystem::path& p, std::uint32_t& w, std::uint32_t& h) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(p.c_str(), "r"), TIFFClose);
  if (!t) return std::nullopt;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  std::vector<std::uint32_t> px(std::size_t{w} * h);
  if (!TIFFReadRGBAImageOriented(t.get(), w, h, px.data(), ORIENTATION_TOPLEFT, 0)) return std::nullopt;
  Bytes out;
  out.reserve(px.size() * 4);
  for (const std::uint32_t v : px)
    for (const std::uint32_t c : {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v), TIFFGetA(v)}) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// A tiled page whose writer put the tiles' offsets and byte counts in the strip tables
// (TileWidth and TileLength given, no TileOffsets) opens as libtiff reads it.
TEST(RealTiff, TileOffsetsInTheStripTablesOpenAsLibtiffReadsThem) {
  const auto path = data("oiio_libtiffpic_quad-tile.tif");
  const auto img = codecs::decode(ft::read_file(path));
  ASSERT_TRUE(img) << img.error().message();
  std::uint32_t w = 0, h = 0;
  const auto theirs = libtiff_rgba8(path, w, h);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(img->width, w);
  EXPECT_EQ(img->height, h);
  EXPECT_EQ(img->layout, ChannelLayout::Rgb);
  EXPECT_EQ(img->convert(ChannelLayout::Rgba, SampleType::U8).data, *theirs);
}

}  // namespace real_files_test
}  // namespace brevanto

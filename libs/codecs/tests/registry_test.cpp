#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "codecs/format.hpp"
#include "codecs/registry.hpp"

namespace brevanto {
namespace registry_test {

using codecs::Format;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// The extension table of the flat formats, written out independently of the rows.
const std::vector<std::pair<std::string_view, Format>> kExtensionTable = {
    {"png", Format::Png},     {"apng", Format::Png},  {"jpg", Format::Jpeg},
    {"jpeg", Format::Jpeg},   {"jpe", Format::Jpeg},  {"jfif", Format::Jpeg},
    {"tif", Format::Tiff},    {"tiff", Format::Tiff}, {"webp", Format::WebP},
    {"gif", Format::Gif},     {"bmp", Format::Bmp},   {"dib", Format::Bmp},
    {"tga", Format::Tga},     {"icb", Format::Tga},   {"vda", Format::Tga},
    {"vst", Format::Tga},     {"ico", Format::Ico},   {"pnm", Format::Pnm},
    {"pbm", Format::Pnm},     {"pgm", Format::Pnm},   {"ppm", Format::Pnm},
    {"pam", Format::Pnm},     {"pfm", Format::Pnm},   {"qoi", Format::Qoi},
    {"exr", Format::OpenExr}, {"hdr", Format::Hdr},   {"avif", Format::Avif},
    {"heic", Format::Heif},   {"heif", Format::Heif}, {"hif", Format::Heif},
    {"fits", Format::Fits},   {"fit", Format::Fits},  {"fts", Format::Fits},
};

TEST(FormatRows, OneRowPerFormatInFormatOrder) {
  const auto rows = codecs::format_rows();
  ASSERT_EQ(rows.size(), codecs::kFormatCount);
  std::set<unsigned> ranks;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const codecs::FormatRow& row = *rows[i];
    const auto f = static_cast<Format>(i);
    EXPECT_EQ(row.id, f) << i;
    EXPECT_EQ(&codecs::row_of(f), &row);
    EXPECT_EQ(row.reader.format, f) << codecs::printed_name(f);
    EXPECT_TRUE(ranks.insert(row.probe_rank).second)
        << "probe rank shared: " << codecs::printed_name(f);
    EXPECT_NE(row.probe, nullptr);
    // A new file gets one of the extensions that name the format.
    EXPECT_NE(std::find(row.extensions.begin(), row.extensions.end(), row.file_extension),
              row.extensions.end())
        << codecs::printed_name(f);
    // A format that can be written has a writer or says it is not built; one that cannot has none.
    if (!row.caps.encode) {
      EXPECT_EQ(row.writer, nullptr) << codecs::printed_name(f);
    }
    // `caps` is the row's.
    EXPECT_EQ(&codecs::caps(f), &row.caps);
  }
}

TEST(FormatRows, ExtensionLookupIsTheRowsExtensions) {
  std::size_t listed = 0;
  for (const codecs::FormatRow* row : codecs::format_rows()) {
    for (const std::string_view ext : row->extensions) {
      ++listed;
      EXPECT_EQ(codecs::from_extension(ext), row->id) << ext;
      EXPECT_EQ(codecs::from_extension(upper(ext)), row->id) << ext;
      EXPECT_EQ(codecs::from_extension("dir.d/name." + std::string(ext)), row->id) << ext;
    }
  }
  // Exactly the table: every extension once, none more.
  EXPECT_EQ(listed, kExtensionTable.size());
  for (const auto& [ext, f] : kExtensionTable) EXPECT_EQ(codecs::from_extension(ext), f) << ext;
}

// The shortest bytes each format's signature accepts.
struct Sample {
  Format format;
  Bytes bytes;
};

std::vector<Sample> samples() {
  using namespace std::string_view_literals;
  Bytes tga(18, 0);
  tga[2] = 2;
  tga[12] = 10;
  tga[14] = 10;
  tga[16] = 24;
  // A 12-byte ftyp box: size, "ftyp" and the major brand.
  const Bytes avif = {0, 0, 0, 12, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'};
  const Bytes heif = {0, 0, 0, 12, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'};
  Bytes bmp = bytes_of("BM");
  bmp.resize(14, 0);
  return {
      {Format::Png, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
      {Format::Jpeg, {0xFF, 0xD8, 0xFF}},
      {Format::Tiff, bytes_of("MM\0+"sv)},
      {Format::WebP, bytes_of("RIFF\0\0\0\0WEBP"sv)},
      {Format::Gif, bytes_of("GIF87a")},
      {Format::Bmp, bmp},
      {Format::Tga, tga},
      {Format::Ico, {0, 0, 1, 0, 1, 0}},
      {Format::Pnm, bytes_of("Pf\n")},
      {Format::Qoi, bytes_of("qoif")},
      {Format::OpenExr, {0x76, 0x2F, 0x31, 0x01}},
      {Format::Hdr, bytes_of("#?RGBE")},
      {Format::Avif, avif},
      {Format::Heif, heif},
      {Format::Fits, bytes_of("SIMPLE  =")},
  };
}

TEST(FormatRows, DetectionRunsTheProbesInRankOrder) {
  const auto all = samples();
  ASSERT_EQ(all.size(), codecs::kFormatCount);
  for (const Sample& s : all) {
    const codecs::FormatRow& own = codecs::row_of(s.format);
    EXPECT_TRUE(own.probe(s.bytes)) << codecs::printed_name(s.format);
    // No probe ranked before the format's own takes its bytes, so detect answers the format.
    for (const codecs::FormatRow* other : codecs::format_rows())
      if (other->probe_rank < own.probe_rank) {
        EXPECT_FALSE(other->probe(s.bytes))
            << codecs::printed_name(other->id) << " takes " << codecs::printed_name(s.format);
      }
    EXPECT_EQ(codecs::detect(s.bytes), s.format) << codecs::printed_name(s.format);
    // One byte fewer is no longer the format (every sample is the shortest the probe takes).
    const Bytes shorter(s.bytes.begin(), s.bytes.end() - 1);
    EXPECT_FALSE(own.probe(shorter)) << codecs::printed_name(s.format);
  }
}

// The decode door reads every format through its row: formats without a reader in the
// two-step shape (TIFF, OpenEXR, FITS) still reach their own readers, so whatever a bare
// signature gives, it is never "not handled by image backend".
TEST(FormatRows, DecodeDispatchGoesThroughEveryRow) {
  for (const Sample& s : samples()) {
    const auto r = codecs::decode_as_with(s.format, s.bytes, codecs::Limits{});
    if (!r) {
      EXPECT_EQ(r.error().message().find("not handled by image backend"), std::string::npos)
          << codecs::printed_name(s.format) << ": " << r.error().message();
    }
    EXPECT_EQ(codecs::codec_for(s.format) != nullptr,
              codecs::row_of(s.format).reader.info != nullptr);
  }
}

}  // namespace registry_test
}  // namespace brevanto

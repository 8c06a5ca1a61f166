// Deterministic mutation test of every decoder through the fuzz entry point: small valid
// seeds made at test time, mutated many times each; every input must give an image or an
// error, never a crash, a hang or an allocation past the limits. The address-sanitizer
// build watches memory and refuses any single allocation above 64 MiB (the entry point's
// byte limit is 16 MiB).
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <filesystem>
#include <map>
#include <random>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "fixture_tools.hpp"
#include "png_builder.hpp"

// Read by the sanitizer runtime (the plain test executable never calls it).
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

namespace brevanto {
namespace mutation_test {

using codecs::Format;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

// Seeds per format, written once per process by the outside writers (16 x 12 pictures).
const std::map<Format, std::vector<Bytes>>& seeds() {
  static const std::map<Format, std::vector<Bytes>> all = [] {
    std::map<Format, std::vector<Bytes>> out;
    {
      png_builder::Png p;
      p.ihdr(5, 3).text("k", "v").ztext("z", {'a', 'b'}).gray_idat(5, 3, 7).itext("XML:com.adobe.xmp", "<x/>", true).end();
      out[Format::Png].push_back(p.data);
    }
    // Small BMP and Targa files of other writers in the header forms and pixel orders the
    // writers below do not make: the OS/2 core header, the 56-byte header with alpha
    // bits, 5-5-5 pixels, top-down 4-bit rows and RLE4; colour maps (with a first index,
    // unused, of 15-bit entries), the attribute bit, and right-to-left run-length rows.
    const std::filesystem::path data = BREVANTO_CODECS_TEST_DATA;
    for (const char* name : {"bmpsuite/pal8os2.bmp", "bmpsuite/V3_A1_R5_G5_B5.bmp", "bmpsuite/Info_X1_R5_G5_B5.bmp",
                             "bmpsuite/Info_4_Bit_Top_Down.bmp", "bmpsuite/pal4rle.bmp"})
      out[Format::Bmp].push_back(ft::read_file(data / name));
    for (const char* name : {"tga_colour_map_first_index.tga", "targa/b5-unused-cmap.tga", "targa/b5-cmap.tga",
                             "targa/b5-attrib.tga", "tga_right_to_left_top.tga"})
      out[Format::Tga].push_back(ft::read_file(data / name));
    if (!ft::have(ft::kPython) || !ft::have(ft::kConvert)) return out;
    testing::TempDir dir;
    const std::string base = (dir.path / "base.png").string();
    const std::string small = (dir.path / "small.png").string();
    const std::string flopped = (dir.path / "flopped.png").string();
    if (!ft::py({"base", base}) || !ft::run({ft::kConvert, base, "-resize", "16x12!", small}) ||
        !ft::run({ft::kConvert, small, "-flop", flopped}))
      return out;
    struct Recipe { Format f; std::vector<std::string> argv; };
    auto o = [&](const char* name) { return (dir.path / name).string(); };
    const std::vector<Recipe> recipes = {
        {Format::Png, {ft::kConvert, small, "-interlace", "PNG", "-depth", "16", o("a.png")}},
        {Format::Png, {ft::kConvert, small, "-colors", "8", "PNG8:" + o("b.png")}},
        {Format::Png, {"py", "apng", o("c.png")}},
        {Format::Jpeg, {ft::kConvert, small, "-quality", "80", o("a.jpg")}},
        {Format::Jpeg, {ft::kConvert, small, "-interlace", "JPEG", o("b.jpg")}},
        {Format::Jpeg, {ft::kConvert, small, "-colorspace", "CMYK", o("c.jpg")}},
        {Format::WebP, {"/usr/bin/cwebp", "-quiet", "-lossless", small, "-o", o("a.webp")}},
        {Format::WebP, {"/usr/bin/cwebp", "-quiet", "-q", "50", small, "-o", o("b.webp")}},
        {Format::WebP, {"/usr/bin/img2webp", "-lossy", small, flopped, "-o", o("c.webp")}},
        {Format::Gif, {ft::kConvert, small, "-interlace", "GIF", o("a.gif")}},
        {Format::Gif, {"py", "gif", o("b.gif"), "anim", "trns"}},
        {Format::Bmp, {ft::kConvert, small, o("a.bmp")}},
        {Format::Bmp, {ft::kConvert, small, "-colors", "16", "-type", "Palette", "BMP3:" + o("b.bmp")}},
        {Format::Ico, {ft::kConvert, small, o("a.ico")}},
        {Format::Ico, {"py", "ico", o("b.ico")}},
        {Format::Tga, {ft::kConvert, small, "-compress", "RLE", "tga:" + o("a.tga")}},
        {Format::Tga, {ft::kConvert, small, "-alpha", "off", "-colorspace", "Gray", "tga:" + o("b.tga")}},
        {Format::Qoi, {"py", "qoi", o("a.qoi")}},
        {Format::Hdr, {ft::kConvert, small, o("a.hdr")}},
        {Format::Pnm, {ft::kConvert, small, "-alpha", "off", o("a.ppm")}},
        {Format::Pnm, {ft::kConvert, small, "-depth", "16", o("b.pam")}},
        {Format::Pnm, {ft::kConvert, small, "-colorspace", "Gray", "-compress", "none", o("c.pgm")}},
        {Format::Pnm, {ft::kConvert, small, "-monochrome", o("d.pbm")}},
        {Format::Pnm, {ft::kConvert, small, o("e.pfm")}},
        {Format::Png, {ft::kConvert, small, "PNG64:" + o("d.png")}},
        {Format::Tiff, {ft::kConvert, small, "-compress", "lzw", o("a.tif")}},
        {Format::Tiff, {ft::kConvert, small, "-alpha", "off", "-define", "tiff:tile-geometry=16x16", "-depth", "16",
                        "-compress", "zip", o("b.tif")}},
        {Format::Tiff, {ft::kConvert, small, "-alpha", "off", "-colors", "8", "-type", "Palette", "-interlace", "plane",
                        o("c.tif")}},
        {Format::Tiff, {"/usr/bin/tiffcp", "-8", "-c", "packbits", "-r", "2", o("a.tif"), o("d.tif")}},
        {Format::Heif, {"/usr/bin/heif-enc", "-q", "50", "--no-alpha", small, "-o", o("a.heic")}},
        {Format::Heif, {"/usr/bin/heif-enc", "-b", "10", "-q", "60", o("d.png"), "-o", o("b.heic")}},
    };
    for (const Recipe& r : recipes) {
      std::vector<std::string> argv = r.argv;
      bool ok;
      if (argv[0] == "py") {
        argv.erase(argv.begin());
        ok = ft::py(argv);
      } else {
        ok = ft::have(argv[0].c_str()) && ft::run(argv);
      }
      std::string path = r.argv.back() == "anim" || r.argv.back() == "trns" ? r.argv[2] : r.argv.back();
      if (r.argv[0] == "py") path = r.argv[2];
      if (r.argv[0] == "/usr/bin/cwebp" || r.argv[0] == "/usr/bin/img2webp") path = r.argv.back();
      if (const auto colon = path.find(':'); colon != std::string::npos && path[0] != '/') path = path.substr(colon + 1);
      if (ok) {
        Bytes b = ft::read_file(path);
        if (!b.empty()) out[r.f].push_back(std::move(b));
      }
    }
    return out;
  }();
  return all;
}

// One to four mutations; positions favour the first 64 bytes (headers), values favour
// the extremes that size and count fields overflow on.
Bytes mutate(Bytes b, std::mt19937_64& rng) {
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < n && !b.empty(); ++k) {
    const std::size_t pos = (rng() & 1) ? rng() % std::min<std::size_t>(b.size(), 64) : rng() % b.size();
    switch (rng() % 7) {
      case 0: b[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: {
        static constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
        b[pos] = kValues[rng() % std::size(kValues)];
        break;
      }
      case 2:  // a large 32-bit value in either byte order
        for (int i = 0; i < 4 && pos + i < b.size(); ++i) b[pos + i] = static_cast<std::uint8_t>((rng() & 1) ? 0xFF : 0x7F);
        break;
      case 3: b.resize(rng() % b.size()); break;
      case 4: {  // delete a run
        const std::size_t len = std::min<std::size_t>(1 + rng() % 16, b.size() - pos);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        break;
      }
      case 5: {  // duplicate a run
        const std::size_t len = std::min<std::size_t>(1 + rng() % 32, b.size() - pos);
        const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), run.begin(), run.end());
        break;
      }
      default: b[pos] = static_cast<std::uint8_t>(rng()); break;
    }
  }
  return b;
}

class DecoderMutation : public ::testing::TestWithParam<Format> {};

TEST_P(DecoderMutation, MutatedSeedsGiveImagesOrErrors) {
  const Format f = GetParam();
  const auto it = seeds().find(f);
  if (it == seeds().end() || it->second.empty()) BREVANTO_TOOL_MISSING() << "no seed could be written (writer tools missing)";
  const auto& list = it->second;
  for (const Bytes& s : list) ASSERT_TRUE(codecs::fuzz_decode(f, s)) << codecs::printed_name(f) << " seed does not decode";
  std::mt19937_64 rng(0xC0DEC5u + static_cast<unsigned>(f));
  const std::size_t rounds = testing::scaled(10000, 200);
  std::size_t decoded = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    const Bytes input = mutate(list[i % list.size()], rng);
    decoded += codecs::fuzz_decode(f, input);
  }
  // Most mutations must be refused or still decode; the count only shows the cases ran.
  RecordProperty("decoded", static_cast<int>(decoded));
  RecordProperty("seeds", static_cast<int>(list.size()));
  // Arbitrary bytes as the format, too.
  for (std::size_t i = 0; i < rounds / 10; ++i) {
    Bytes junk(rng() % 256);
    for (auto& v : junk) v = static_cast<std::uint8_t>(rng());
    (void)codecs::fuzz_decode(f, junk);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecoderMutation,
                         ::testing::Values(Format::Png, Format::Jpeg, Format::Tiff, Format::WebP, Format::Gif, Format::Bmp,
                                           Format::Ico, Format::Tga, Format::Qoi, Format::Hdr, Format::Pnm, Format::Heif),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           return std::string(codecs::printed_name(info.param));
                         });

}  // namespace mutation_test
}  // namespace brevanto

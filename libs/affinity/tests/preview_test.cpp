// The embedded preview: record checks, PNG structure, chunk rules; pngcheck, run as a
// separate program, agrees with every verdict on the structure of the PNG.
#include <gtest/gtest.h>

#include <fstream>

#include "affinity/preview.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "bytes_builder.hpp"

namespace brevanto::affinity::preview_test {
namespace {

using namespace testing;

// A chunk to be written by png_of; bad_crc and length_delta damage the stored checksum and the
// declared length without touching the data.
struct Chunk {
  std::string type;
  Bytes data;
  bool bad_crc = false;
  int length_delta = 0;
};

void be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes ihdr(std::uint32_t w, std::uint32_t h) {
  Bytes d;
  be32(d, w);
  be32(d, h);
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing: 13 bytes in all with the two sizes.
  d.insert(d.end(), {8, 6, 0, 0, 0});
  return d;
}

// One transparent pixel row per image row.
Bytes idat(std::uint32_t w, std::uint32_t h) {
  Bytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Each row starts with filter type 0 and takes 4 bytes per pixel, so a 2 by 2 image is 2 * (1
    // + 8) = 18 bytes before compression.
    raw.push_back(0);
    raw.resize(raw.size() + 4 * w, 0);
  }
  return zlib_of(raw);
}

Bytes png_of(const std::vector<Chunk>& chunks, const Bytes& tail = {}) {
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Chunk& c : chunks) {
    be32(b, static_cast<std::uint32_t>(static_cast<int>(c.data.size()) + c.length_delta));
    Bytes body(c.type.begin(), c.type.end());
    body.insert(body.end(), c.data.begin(), c.data.end());
    b.insert(b.end(), body.begin(), body.end());
    // The checksum covers type and data but not the length, so a changed length leaves it correct
    // for the bytes written; flipping its lowest bit guarantees a mismatch.
    be32(b, crc(body) ^ (c.bad_crc ? 1u : 0u));
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::vector<Chunk> basic(std::uint32_t w = 2, std::uint32_t h = 2) {
  return {{"IHDR", ihdr(w, h)}, {"IDAT", idat(w, h)}, {"IEND", {}}};
}

// A container with the PNG in its thumbnail record; `fields` changes the record's numbers.
Bytes with_thumbnail(const Bytes& png, std::uint32_t version = 1, std::uint8_t encoding = 1, std::int64_t len_delta = 0,
                     std::uint32_t f16 = 29) {
  Out o = header();
  o.u32(0);  // the thumbnail may not start before offset 72
  // The checks below index the record from offset 72, so this must come out as 72.
  const std::uint64_t t = o.size();
  // Everything before the PNG takes 29 bytes, the default of f16. The 13 added to the size covers
  // what follows that length field apart from the PNG: f16, a zero, the PNG's length and the
  // encoding, 4 + 4 + 4 + 1.
  o.u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).raw("Thmb").u32(version).u32(static_cast<std::uint32_t>(png.size() + 13)).u32(f16)
      .u32(0).u32(static_cast<std::uint32_t>(static_cast<std::int64_t>(png.size()) + len_delta)).u8(encoding).raw(png);
  // Bytes 24 to 31 of the file hold the thumbnail's offset, which is known only now.
  patch64(o.b, 24, t);
  return o.b;
}

std::string verdict(const Bytes& file) {
  auto p = preview::preview(file);
  return p ? "ok " + std::to_string(p->width) + "x" + std::to_string(p->height) : p.error().message();
}

TEST(AfFilePreview, RecordChecks) {
  const Bytes good = png_of(basic());
  Bytes marker = with_thumbnail(good);
  marker[72 + 5] = 'X';
  Bytes overlap = with_thumbnail(good);
  patch64(overlap, 24, 71);
  Bytes at_end = with_thumbnail(good);
  // An offset equal to the file size still counts as inside the file, so the failure is the
  // missing record; one byte further, in the next case, is an offset error.
  patch64(at_end, 24, at_end.size());
  Bytes outside = with_thumbnail(good);
  patch64(outside, 24, outside.size() + 1);
  Bytes no_preview = header().b;
  Bytes big = with_thumbnail(good);
  // The size limit is tested before the record lengths are compared, or this would be reported as
  // inconsistent.
  big[72 + 24 + 3] = 0x02;  // L = 2^25 + ...
  const std::pair<Bytes, const char*> cases[] = {
      {with_thumbnail(good), "ok 2x2"},
      {no_preview, "unsupported Affinity file: no embedded preview"},
      {overlap, "damaged Affinity file: thumbnail overlaps the file header"},
      {at_end, "damaged Affinity file: truncated record"},
      {outside, "damaged Affinity file: thumbnail offset outside file"},
      {marker, "damaged Affinity file: missing indexed thumbnail"},
      {with_thumbnail(good, 2), "unsupported Affinity file: thumbnail record version or encoding"},
      {with_thumbnail(good, 1, 0), "unsupported Affinity file: thumbnail record version or encoding"},
      {big, "Affinity file exceeds a safety limit: encoded preview exceeds 16 MiB"},
      {with_thumbnail(good, 1, 1, 0, 30), "damaged Affinity file: inconsistent thumbnail record lengths"},
      {with_thumbnail(good, 1, 1, 1), "damaged Affinity file: inconsistent thumbnail record lengths"},
      {Bytes{0, 0xFF, 0x4B, 0x41, 7, 0}, "damaged Affinity file: truncated data"},
      {header(13).b, "unsupported Affinity file: unknown container version"},
  };
  for (const auto& [file, want] : cases) EXPECT_EQ(verdict(file), want) << want;
}

struct PngCase {
  const char* name;
  Bytes png;
  const char* want;
  bool structural;  // pngcheck judges this verdict too
};

std::vector<PngCase> png_cases() {
  std::vector<PngCase> cases;
  auto add = [&](const char* name, Bytes png, const char* want, bool structural = true) {
    cases.push_back({name, std::move(png), want, structural});
  };
  add("basic", png_of(basic()), "ok 2x2");
  // The largest size allowed. The raw data is about 67 MB, but zeros compress well below the 16
  // MiB limit on the stored PNG.
  add("4096 square", png_of({{"IHDR", ihdr(4096, 4096)}, {"IDAT", idat(4096, 4096)}, {"IEND", {}}}), "ok 4096x4096");
  // Valid as PNG but over this reader's limit, so pngcheck is not asked; the zero width below is
  // invalid as PNG too.
  add("too wide", png_of(basic(4097, 1)), "Affinity file exceeds a safety limit: preview dimensions must be 1..4096", false);
  add("zero wide", png_of(basic(0, 10)), "Affinity file exceeds a safety limit: preview dimensions must be 1..4096");
  add("tEXt", png_of({{"IHDR", ihdr(2, 2)}, {"tEXt", Bytes{'a', 0, 'b'}}, {"IDAT", idat(2, 2)}, {"IEND", {}}}), "ok 2x2");
  // The text is refused even though its compression flag is 0.
  add("iTXt", png_of({{"IHDR", ihdr(2, 2)}, {"iTXt", Bytes{'a', 0, 0, 0, 0, 0, 'b'}}, {"IDAT", idat(2, 2)}, {"IEND", {}}}),
      "unsupported Affinity file: compressed PNG metadata in the preview", false);
  add("acTL", png_of({{"IHDR", ihdr(2, 2)}, {"acTL", Bytes{0, 0, 0, 1, 0, 0, 0, 0}}, {"IDAT", idat(2, 2)}, {"IEND", {}}}),
      "unsupported Affinity file: animated PNG preview", false);
  Bytes half = idat(2, 2);
  // Cutting the zlib stream after 4 bytes is valid, since a decoder joins the data of consecutive
  // IDAT chunks.
  Bytes a(half.begin(), half.begin() + 4), b(half.begin() + 4, half.end());
  add("split IDAT", png_of({{"IHDR", ihdr(2, 2)}, {"IDAT", a}, {"IDAT", b}, {"IEND", {}}}), "ok 2x2");
  add("IDAT tEXt IDAT", png_of({{"IHDR", ihdr(2, 2)}, {"IDAT", a}, {"tEXt", Bytes{'a', 0}}, {"IDAT", b}, {"IEND", {}}}),
      "damaged Affinity file: non-contiguous PNG image data");
  add("PLTE after IDAT", png_of({{"IHDR", ihdr(2, 2)}, {"IDAT", idat(2, 2)}, {"PLTE", Bytes{0, 0, 0}}, {"IEND", {}}}),
      "damaged Affinity file: PNG palette order");
  add("trailing byte", png_of(basic(), Bytes{0}), "damaged Affinity file: PNG end or trailing data", false);
  add("IEND with data", png_of({{"IHDR", ihdr(2, 2)}, {"IDAT", idat(2, 2)}, {"IEND", Bytes{1}}}),
      "damaged Affinity file: PNG end or trailing data");
  add("bad crc", png_of({{"IHDR", ihdr(2, 2)}, {"IDAT", idat(2, 2), true}, {"IEND", {}}}),
      "damaged Affinity file: PNG chunk checksum");
  // Both faults are present; the expected message shows that the checksum is tested before the
  // type.
  add("bad crc before bad type", png_of({{"IHDR", ihdr(2, 2)}, {"ID1T", Bytes{1}, true}, {"IEND", {}}}),
      "damaged Affinity file: PNG chunk checksum");
  add("bad type", png_of({{"IHDR", ihdr(2, 2)}, {"ID1T", Bytes{1}}, {"IEND", {}}}), "damaged Affinity file: PNG chunk type");
  add("second IHDR", png_of({{"IHDR", ihdr(2, 2)}, {"IHDR", ihdr(2, 2)}, {"IDAT", idat(2, 2)}, {"IEND", {}}}),
      "damaged Affinity file: duplicate PNG header");
  add("no IDAT", png_of({{"IHDR", ihdr(2, 2)}, {"IEND", {}}}), "damaged Affinity file: PNG has no image data");
  // A capital first letter marks a chunk as critical, meaning a reader that does not know it may
  // not skip it.
  add("unknown critical", png_of({{"IHDR", ihdr(2, 2)}, {"ABCD", Bytes{}}, {"IDAT", idat(2, 2)}, {"IEND", {}}}),
      "unsupported Affinity file: unknown critical PNG chunk");
  Bytes not_png = png_of(basic());
  not_png[1] = 'Q';
  add("signature", not_png, "damaged Affinity file: thumbnail is not a PNG");
  add("IHDR length", png_of({{"IHDR", ihdr(2, 2), false, 1}, {"IDAT", idat(2, 2)}, {"IEND", {}}}),
      "damaged Affinity file: thumbnail is not a PNG");
  // Thirteen bytes of data match the length of IHDR, so only the type gives this chunk away.
  add("first chunk not IHDR", png_of({{"tEXt", Bytes(13, 'a')}, {"IDAT", idat(2, 2)}, {"IEND", {}}}),
      "damaged Affinity file: thumbnail is not a PNG");
  Bytes cut = png_of(basic());
  // Removes half of the final checksum. with_thumbnail takes its lengths from the shortened PNG,
  // so the record is consistent and the PNG walk finds the fault.
  cut.resize(cut.size() - 2);
  add("cut", cut, "damaged Affinity file: truncated record");
  return cases;
}

TEST(AfFilePreview, PngStructureAgreesWithPngcheck) {
  // Without pngcheck the expected verdicts are still checked; just the comparison is skipped.
  const bool have_pngcheck = std::filesystem::exists("/usr/bin/pngcheck");
  const auto dir = brevanto::testing::process_temp_dir();
  int i = 0;
  for (const PngCase& c : png_cases()) {
    const std::string got = verdict(with_thumbnail(c.png));
    EXPECT_EQ(got, c.want) << c.name;
    if (!have_pngcheck || !c.structural) continue;
    const auto path = dir / ("preview-" + std::to_string(i++) + ".png");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before pngcheck opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.png.data()), static_cast<std::streamsize>(c.png.size()));
    const auto run = brevanto::testing::run_tool({"/usr/bin/pngcheck", "-q", path.string()},
                                                 {.errors = brevanto::testing::ToolErrors::Discarded, .collect = false});
    EXPECT_EQ(run.status == 0, got.starts_with("ok")) << c.name << ": pngcheck exit " << run.status;
  }
}

}  // namespace
}  // namespace brevanto::affinity::preview_test

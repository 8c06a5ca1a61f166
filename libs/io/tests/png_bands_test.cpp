// PNG files written by libpng, opened through the import door: a file that is not
// interlaced is read band by band straight into the layer's tiles, and must give the
// document the whole decode gives (decode_as_with, then image_to_document) tile for tile,
// with the pixels libpng was given; a file damaged part way through its image data is
// refused with the whole decode's text.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "codecs/decode.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace png_bands_test {

using Bytes = std::vector<std::uint8_t>;

// ---- Files written by libpng ------------------------------------------------------------

enum class Kind { Gray, GrayA, Rgb, Rgba, Palette };

struct Spec {
  const char* name;
  Kind kind;
  int depth;
  std::uint32_t w, h;
  bool interlaced = false;
  bool trns = false;  // a tRNS chunk: the key colour (gray, RGB) or palette alphas
  // Chunks beside the image data.
  bool texts = false;             // tEXt before the image data, zTXt and the XMP iTXt after it
  bool gamma = false;             // gAMA 0.5 with non-sRGB cHRM
  bool profile = false;           // iCCP with the built-in linear sRGB profile
  bool phys = false;              // pHYs 11811 x 5906 per metre
  bool exif_turn = false;         // eXIf with orientation 6
  bool clear_corner = false;      // RGBA: the first tile wholly transparent black
  int level = 6;                  // deflate level; 0: stored, and every row unfiltered
  std::size_t idat_bytes = 8192;  // libpng's image data chunk size
};

int color_type(Kind k) {
  switch (k) {
    case Kind::Gray:
      return PNG_COLOR_TYPE_GRAY;
    case Kind::GrayA:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case Kind::Rgb:
      return PNG_COLOR_TYPE_RGB;
    case Kind::Rgba:
      return PNG_COLOR_TYPE_RGB_ALPHA;
    case Kind::Palette:
      return PNG_COLOR_TYPE_PALETTE;
  }
  return 0;
}
unsigned samples_of(Kind k) {
  switch (k) {
    case Kind::Gray:
    case Kind::Palette:
      return 1;
    case Kind::GrayA:
      return 2;
    case Kind::Rgb:
      return 3;
    case Kind::Rgba:
      return 4;
  }
  return 0;
}

// The stored sample c of pixel (x, y), below 2^depth (a palette index below the palette's
// length). Every seventh pixel of a file with a key colour is that key.
std::uint32_t sample_at(const Spec& s, std::uint32_t x, std::uint32_t y, unsigned c) {
  const std::uint32_t top =
      s.kind == Kind::Palette ? std::min(256u, 1u << s.depth) : (1u << s.depth);
  if (s.clear_corner && x < 256 && y < 256) return 0;
  if (s.trns && s.kind != Kind::Palette && (x + 3 * y) % 7 == 0) return (top - 1) / 3;  // the key
  std::uint32_t v = x * 2654435761u ^ (y + 17u) * 40503u ^ (c + 1u) * 2246822519u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return v % top;
}

// Palette entry i: its colour, and its alpha in the tRNS chunk (the first half of the
// entries only).
std::array<std::uint8_t, 3> palette_rgb(std::uint32_t i) {
  return {static_cast<std::uint8_t>(i * 37 + 5), static_cast<std::uint8_t>(255 - i * 11),
          static_cast<std::uint8_t>(i * i)};
}
std::uint32_t palette_size(const Spec& s) {
  return std::min(256u, 1u << s.depth);
}
std::uint32_t trns_count(const Spec& s) {
  return palette_size(s) / 2;
}
std::uint8_t palette_alpha(std::uint32_t i) {
  return static_cast<std::uint8_t>(i * 53 % 256);
}

// The pixel bytes as libpng takes them with packing on: one byte per sample below 8
// bits, big-endian pairs at 16.
std::vector<Bytes> rows_of(const Spec& s) {
  const unsigned n = samples_of(s.kind), bytes = s.depth == 16 ? 2 : 1;
  std::vector<Bytes> rows(s.h, Bytes(std::size_t{s.w} * n * bytes));
  for (std::uint32_t y = 0; y < s.h; ++y)
    for (std::uint32_t x = 0; x < s.w; ++x)
      for (unsigned c = 0; c < n; ++c) {
        const std::uint32_t v = sample_at(s, x, y, c);
        std::uint8_t* at = rows[y].data() + (std::size_t{x} * n + c) * bytes;
        if (bytes == 2) {
          at[0] = static_cast<std::uint8_t>(v >> 8);
          at[1] = static_cast<std::uint8_t>(v);
        } else {
          at[0] = static_cast<std::uint8_t>(v);
        }
      }
  return rows;
}

// An EXIF block (big-endian TIFF) holding one entry: orientation 6.
Bytes exif_turned() {
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
          0,   0,   0, 1,  0, 6, 0, 0, 0, 0, 0,    0,    0, 0};
}

void append(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
  out->insert(out->end(), data, data + n);
}
void no_flush(png_structp) {}

// Everything libpng is handed, made before the write so that its error jump (a longjmp)
// leaves no object with a destructor behind.
struct WriteInput {
  const Spec* spec;
  std::vector<png_bytep> rows;
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  png_color_16 key{};
  Bytes icc, exif;
  std::vector<png_text> before, after;
};

bool write_with_libpng(WriteInput& in, Bytes* out) {
  const Spec& s = *in.spec;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_infop end = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || !end || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (end) png_destroy_info_struct(png, &end);
    return false;
  }
  png_set_write_fn(png, out, append, no_flush);
  png_set_compression_level(png, s.level);
  if (s.level == 0)
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);  // the rows' bytes as they are
  png_set_compression_buffer_size(png, s.idat_bytes);
  png_set_IHDR(png, info, s.w, s.h, s.depth, color_type(s.kind),
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.kind == Kind::Palette)
    png_set_PLTE(png, info, in.palette.data(), static_cast<int>(in.palette.size()));
  if (s.trns && s.kind == Kind::Palette)
    png_set_tRNS(png, info, in.alphas.data(), static_cast<int>(in.alphas.size()), nullptr);
  if (s.trns && s.kind != Kind::Palette) png_set_tRNS(png, info, nullptr, 0, &in.key);
  if (s.gamma) {
    png_set_gAMA(png, info, 0.5);
    png_set_cHRM(png, info, 0.3127, 0.329, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06);
  }
  if (s.profile)
    png_set_iCCP(png, info, "linear", 0, in.icc.data(), static_cast<png_uint_32>(in.icc.size()));
  if (s.phys) png_set_pHYs(png, info, 11811, 5906, PNG_RESOLUTION_METER);
  if (s.exif_turn)
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(in.exif.size()), in.exif.data());
  if (!in.before.empty())
    png_set_text(png, info, in.before.data(), static_cast<int>(in.before.size()));
  png_write_info(png, info);
  if (s.depth < 8) png_set_packing(png);
  png_write_image(png, in.rows.data());
  if (!in.after.empty()) png_set_text(png, end, in.after.data(), static_cast<int>(in.after.size()));
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  return true;
}

Bytes written(const Spec& s) {
  std::vector<Bytes> rows = rows_of(s);
  WriteInput in{&s, {}, {}, {}, {}, {}, {}, {}, {}};
  for (Bytes& r : rows) in.rows.push_back(r.data());
  if (s.kind == Kind::Palette) {
    for (std::uint32_t i = 0; i < palette_size(s); ++i) {
      const auto c = palette_rgb(i);
      in.palette.push_back(png_color{c[0], c[1], c[2]});
    }
    for (std::uint32_t i = 0; i < trns_count(s); ++i) in.alphas.push_back(palette_alpha(i));
  }
  const std::uint16_t key =
      static_cast<std::uint16_t>(((s.depth == 16 ? 65536u : 1u << s.depth) - 1) / 3);
  in.key = png_color_16{0, key, key, key, key};
  if (s.profile) {
    const auto p = builtin::profile(builtin::Builtin::LinearSrgb).to_bytes();
    in.icc.assign(p->begin(), p->end());
  }
  in.exif = exif_turned();
  static char kTitle[] = "Title", kTitleText[] = "bands of rows", kNote[] = "Comment",
              kNoteText[] = "written after the image data", kXmp[] = "XML:com.adobe.xmp",
              kPacket[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>", kEmpty[] = "";
  if (s.texts) {
    png_text title{};
    title.compression = PNG_TEXT_COMPRESSION_NONE;
    title.key = kTitle;
    title.text = kTitleText;
    in.before.push_back(title);
    png_text note{};
    note.compression = PNG_TEXT_COMPRESSION_zTXt;
    note.key = kNote;
    note.text = kNoteText;
    in.after.push_back(note);
    png_text xmp{};
    xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    xmp.key = kXmp;
    xmp.text = kPacket;
    xmp.lang = kEmpty;
    xmp.lang_key = kEmpty;
    in.after.push_back(xmp);
  }
  Bytes out;
  EXPECT_TRUE(write_with_libpng(in, &out)) << s.name;
  return out;
}

// ---- What the file holds, read by the PNG format's rules alone ---------------------------------

// The document's pixel (x, y) as its surface stores it, appended to `out`: the colour
// samples with alpha, 8 or 16 bits in native order. Low depths are scaled to 8 bits
// (v x 255 / (2^depth - 1)), the key colour is clear, palette entries carry their tRNS
// alpha.
void put_expected_pixel(const Spec& s, std::uint32_t x, std::uint32_t y, Bytes& out) {
  const bool wide = s.depth == 16;
  const std::uint32_t top = wide ? 65535u : 255u;
  std::array<std::uint32_t, 4> v{};
  unsigned count = 0;
  if (s.kind == Kind::Palette) {
    const std::uint32_t i = sample_at(s, x, y, 0);
    const auto c = palette_rgb(i);
    v = {c[0], c[1], c[2], s.trns && i < trns_count(s) ? palette_alpha(i) : 255u};
    count = 4;
  } else {
    const unsigned n = samples_of(s.kind);
    const std::uint32_t stored_top = wide ? 65535u : (1u << s.depth) - 1;
    bool key = s.trns;
    for (unsigned c = 0; c < n; ++c) {
      const std::uint32_t raw = sample_at(s, x, y, c);
      key = key && raw == stored_top / 3;
      v[count++] = raw * top / stored_top;
    }
    if (n == 1 || n == 3) v[count++] = key ? 0 : top;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (wide) {
      const auto w = static_cast<std::uint16_t>(v[i]);
      std::uint8_t b[2];
      std::memcpy(b, &w, 2);
      out.insert(out.end(), b, b + 2);
    } else {
      out.push_back(static_cast<std::uint8_t>(v[i]));
    }
  }
}

// The span of the file from its first IDAT chunk to the end of its last.
std::pair<std::size_t, std::size_t> image_data_of(const Bytes& b) {
  std::size_t first = 0, last = 0;
  for (std::size_t pos = 8; pos + 8 <= b.size();) {
    const std::size_t len = std::size_t{b[pos]} << 24 | std::size_t{b[pos + 1]} << 16 |
                            std::size_t{b[pos + 2]} << 8 | b[pos + 3];
    if (std::memcmp(b.data() + pos + 4, "IDAT", 4) == 0) {
      if (first == 0) first = pos;
      last = pos + 12 + len;
    }
    pos += 12 + len;
  }
  return {first, last};
}

// The stretches an import gave back, as offsets into the file.
struct Released {
  const Bytes* file;
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  io::ByteRelease recorder() {
    return [this](std::span<const std::uint8_t> part) {
      parts.emplace_back(static_cast<std::size_t>(part.data() - file->data()), part.size());
    };
  }
};

io::ImportResult whole_decode(const Bytes& file) {
  auto image = codecs::decode_as_with(codecs::Format::Png, file, codecs::Limits{});
  EXPECT_TRUE(image) << image.error().message();
  auto doc = io::image_to_document("t.png", std::move(*image));
  EXPECT_TRUE(doc) << doc.error().message();
  return std::move(*doc);
}

const Spec kSpecs[] = {
    {.name = "rgb8, tiles cut at both edges, texts and pHYs",
     .kind = Kind::Rgb,
     .depth = 8,
     .w = 300,
     .h = 520,
     .texts = true,
     .phys = true},
    {.name = "rgba8, first tile clear",
     .kind = Kind::Rgba,
     .depth = 8,
     .w = 513,
     .h = 300,
     .clear_corner = true},
    {.name = "rgba16, bands thinner than a tile row",
     .kind = Kind::Rgba,
     .depth = 16,
     .w = 20000,
     .h = 40},
    {.name = "rgb16 with gAMA and cHRM",
     .kind = Kind::Rgb,
     .depth = 16,
     .w = 260,
     .h = 270,
     .gamma = true},
    {.name = "rgb8 with iCCP", .kind = Kind::Rgb, .depth = 8, .w = 200, .h = 300, .profile = true},
    {.name = "rgb8 with a key colour",
     .kind = Kind::Rgb,
     .depth = 8,
     .w = 257,
     .h = 258,
     .trns = true},
    {.name = "gray8", .kind = Kind::Gray, .depth = 8, .w = 513, .h = 260},
    {.name = "gray16 with a key",
     .kind = Kind::Gray,
     .depth = 16,
     .w = 260,
     .h = 300,
     .trns = true},
    {.name = "gray 1-bit", .kind = Kind::Gray, .depth = 1, .w = 301, .h = 299},
    {.name = "gray 2-bit with a key",
     .kind = Kind::Gray,
     .depth = 2,
     .w = 300,
     .h = 257,
     .trns = true},
    {.name = "gray 4-bit", .kind = Kind::Gray, .depth = 4, .w = 255, .h = 513},
    {.name = "gray+alpha 8", .kind = Kind::GrayA, .depth = 8, .w = 100, .h = 270},
    {.name = "gray+alpha 16", .kind = Kind::GrayA, .depth = 16, .w = 270, .h = 100},
    {.name = "palette 8-bit with tRNS",
     .kind = Kind::Palette,
     .depth = 8,
     .w = 300,
     .h = 280,
     .trns = true},
    {.name = "palette 4-bit", .kind = Kind::Palette, .depth = 4, .w = 257, .h = 300},
    {.name = "palette 1-bit with tRNS",
     .kind = Kind::Palette,
     .depth = 1,
     .w = 260,
     .h = 260,
     .trns = true},
    {.name = "palette 2-bit, stored",
     .kind = Kind::Palette,
     .depth = 2,
     .w = 300,
     .h = 300,
     .level = 0},
    {.name = "rgb8 interlaced, texts",
     .kind = Kind::Rgb,
     .depth = 8,
     .w = 300,
     .h = 300,
     .interlaced = true,
     .texts = true},
    {.name = "palette 8-bit interlaced with tRNS",
     .kind = Kind::Palette,
     .depth = 8,
     .w = 270,
     .h = 260,
     .interlaced = true,
     .trns = true},
    {.name = "gray16 interlaced",
     .kind = Kind::Gray,
     .depth = 16,
     .w = 257,
     .h = 257,
     .interlaced = true},
};

// Each kind of file opens to the document of the whole decode, tile for tile, with the
// pixels written; the files that are not interlaced give back their image data, and only
// that, as they are read.
TEST(PngBands, BandedOpenGivesTheWholeDecodesTiles) {
  for (const Spec& s : kSpecs) {
    SCOPED_TRACE(s.name);
    const Bytes file = written(s);
    Released released{&file, {}};
    io::ImportOptions options;
    options.done_with = released.recorder();
    auto banded = io::import("t.png", file, options);
    ASSERT_TRUE(banded) << banded.error().message();
    const io::ImportResult whole = whole_decode(file);
    const Document& a = banded->document;
    const Document& b = whole.document;
    ASSERT_EQ(a.layers.size(), 1u);
    ASSERT_EQ(b.layers.size(), 1u);
    EXPECT_TRUE(*a.layers[0].surface() == *b.layers[0].surface());
    EXPECT_EQ(a.layers[0].surface()->tiles.size(), b.layers[0].surface()->tiles.size());
    EXPECT_EQ(std::tie(a.width, a.height, a.mode, a.depth, a.resolution),
              std::tie(b.width, b.height, b.mode, b.depth, b.resolution));
    EXPECT_EQ(a.layers[0].name, b.layers[0].name);
    EXPECT_EQ(a.layers[0].locks.transparency, b.layers[0].locks.transparency);
    EXPECT_EQ(a.layers[0].locks.position, b.layers[0].locks.position);
    EXPECT_TRUE(a.metadata == b.metadata);
    ASSERT_EQ(static_cast<bool>(a.icc_profile), static_cast<bool>(b.icc_profile));
    if (a.icc_profile) { EXPECT_EQ(*a.icc_profile, *b.icc_profile); }
    EXPECT_EQ(banded->warnings, whole.warnings);

    // The pixels libpng was given.
    ASSERT_EQ(a.width, s.w);
    ASSERT_EQ(a.height, s.h);
    const Rect all{0, 0, static_cast<std::int32_t>(s.w), static_cast<std::int32_t>(s.h)};
    const Bytes got = a.layers[0].surface()->to_interleaved(all);
    Bytes want;
    want.reserve(got.size());
    for (std::uint32_t y = 0; y < s.h; ++y)
      for (std::uint32_t x = 0; x < s.w; ++x) put_expected_pixel(s, x, y, want);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first differing byte "
                             << (std::mismatch(got.begin(), got.end(), want.begin()).first -
                                 got.begin());
    if (s.clear_corner) { EXPECT_FALSE(a.layers[0].surface()->tiles.contains(TileCoord{0, 0})); }
    if (s.texts) {
      EXPECT_EQ(a.metadata.text.size(), 2u);
      EXPECT_TRUE(a.metadata.xmp.has_value());
    }
    if (s.gamma || s.profile) { EXPECT_TRUE(a.icc_profile); }
    if (s.phys) { EXPECT_NEAR(a.resolution, 300.0f, 0.01f); }

    // Given back: stretches inside the image data, in file order, not overlapping; none
    // for an interlaced file, which is read whole.
    if (s.interlaced) {
      EXPECT_TRUE(released.parts.empty());
      continue;
    }
    ASSERT_FALSE(released.parts.empty());
    const auto [first, last] = image_data_of(file);
    std::size_t at = first;
    for (const auto& [from, size] : released.parts) {
      EXPECT_GE(from, at);
      EXPECT_LE(from + size, last);
      at = from + size;
    }
    EXPECT_GT(at, first + (last - first) / 2) << "most of the image data was given back";
  }
}

// A file carrying an EXIF orientation is read whole, since its pixels are turned upright:
// the same document as the whole decode, turned.
TEST(PngBands, AFileThatTurnsIsReadWhole) {
  const Spec s{.name = "rgb8 with eXIf orientation 6",
               .kind = Kind::Rgb,
               .depth = 8,
               .w = 300,
               .h = 270,
               .exif_turn = true};
  const Bytes file = written(s);
  Released released{&file, {}};
  io::ImportOptions options;
  options.done_with = released.recorder();
  auto opened = io::import("t.png", file, options);
  ASSERT_TRUE(opened) << opened.error().message();
  const io::ImportResult whole = whole_decode(file);
  EXPECT_EQ(opened->document.width, 270u);
  EXPECT_EQ(opened->document.height, 300u);
  EXPECT_TRUE(*opened->document.layers[0].surface() == *whole.document.layers[0].surface());
  EXPECT_TRUE(opened->document.metadata == whole.document.metadata);
  EXPECT_TRUE(released.parts.empty());
}

// ---- Damage in the middle of the image data ---------------------------------------------

// Positions in a file of stored (uncompressed) image data: the start of row y's filter
// byte, found by the row's own bytes.
std::size_t row_start(const Bytes& file, const Spec& s, std::uint32_t y) {
  Bytes row = rows_of(s)[y];
  row.insert(row.begin(), 0);  // filter type None: libpng's choice for a stored stream
  row.resize(24);
  const auto at = std::search(file.begin(), file.end(), row.begin(), row.end());
  return at == file.end() ? 0 : static_cast<std::size_t>(at - file.begin());
}

// A file whose image data is damaged well after its first bands were handed over is
// refused with the whole decode's text, and nothing of it is kept; the same file undamaged
// opens.
TEST(PngBands, DamageInTheMiddleOfABandIsRefused) {
  const Spec s{.name = "rgb8 stored",
               .kind = Kind::Rgb,
               .depth = 8,
               .w = 64,
               .h = 1200,
               .level = 0,
               .idat_bytes = 4096};
  const Bytes file = written(s);
  ASSERT_TRUE(io::import("t.png", file, {})) << "the undamaged file";
  const auto [first, last] = image_data_of(file);
  // Row 700 lies in the middle of the third band of 256 rows.
  const std::size_t row = row_start(file, s, 700);
  ASSERT_GT(row, first);
  // The IDAT chunk holding that row.
  std::size_t chunk = 0;
  for (std::size_t pos = first; pos < last;) {
    const std::size_t len = std::size_t{file[pos]} << 24 | std::size_t{file[pos + 1]} << 16 |
                            std::size_t{file[pos + 2]} << 8 | file[pos + 3];
    if (row >= pos && row < pos + 12 + len) chunk = pos;
    pos += 12 + len;
  }
  ASSERT_GT(chunk, first);
  struct Damage {
    const char* name;
    Bytes file;
  };
  std::vector<Damage> damages;
  {
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(row));
    damages.push_back({"cut inside an IDAT chunk", std::move(cut)});
  }
  {
    Bytes bad = file;
    bad[row] = 7;  // no such filter type
    damages.push_back({"a row with an unknown filter type", std::move(bad)});
  }
  {
    Bytes bad = file;
    bad[row + 5] ^= 0x40;  // the chunk's CRC no longer matches
    damages.push_back({"an IDAT chunk whose CRC does not match", std::move(bad)});
  }
  {
    // The image data stops at that chunk: the stream ends before the image does.
    Bytes short_data(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(chunk));
    short_data.insert(short_data.end(), file.end() - 12, file.end());  // IEND
    damages.push_back({"image data ending before the image", std::move(short_data)});
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const auto whole = codecs::decode_as_with(codecs::Format::Png, d.file, codecs::Limits{});
    ASSERT_FALSE(whole.has_value());
    Released released{&d.file, {}};
    io::ImportOptions options;
    options.done_with = released.recorder();
    const auto opened = io::import("t.png", d.file, options);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), io::IoError::codec(whole.error()).message());
    EXPECT_FALSE(released.parts.empty()) << "bands were handed over before the damage";
  }
}

}  // namespace png_bands_test
}  // namespace brevanto

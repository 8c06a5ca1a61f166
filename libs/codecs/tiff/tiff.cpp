// decode_page: one directory of a TIFF or BigTIFF file chosen and checked from our own
// reading of the file, then decoded by the TIFF library through a patched view in which
// that directory is the file's first and only one.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "codecs/tiff/tiff.hpp"
#include "color/convert.hpp"
#include "codecs/tiff/tiff_internal.hpp"

namespace brevanto::codecs::tiff {

using tiff_ifd::Entry;
using tiff_ifd::File;
using tiff_ifd::ImageDirectory;

namespace {

constexpr std::string_view kRaw =
    "riveza voz files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with brevanto-raw";

// Camera raw files wear a classic TIFF header: a CR2 marker, a DNGVersion tag, or a CFA
// or LinearRaw photometric in one of the first 16 directories (main chain and SubIFDs).
bool camera_raw(std::span<const std::uint8_t> b) {
  // The eight bytes cover the byte-order mark, the version and the offset of the first directory,
  // so the unchecked dereference of f.read(4, 4) below has a value. BigTIFF headers fail the two
  // tests for 42 and count as not raw.
  if (b.size() < 8) return false;
  const bool le = b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0;
  const bool be = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42;
  if (!le && !be) return false;
  if (b.size() >= 11 && b[8] == 'C' && b[9] == 'R' && b[10] == 2) return true;
  File f;
  f.bytes = b;
  f.little_endian = le;
  // Directory offsets still to visit, 32 bits wide as in classic TIFF. A directory's successor is
  // pushed after its SubIFDs and so popped first: the main chain is followed before the SubIFDs
  // get their turn.
  std::vector<std::uint32_t> stack{static_cast<std::uint32_t>(*f.read(4, 4))};
  // The count of 16 takes in unreadable directories too, and it is what ends the walk when
  // directories point back at each other, since visited offsets are not remembered.
  for (int taken = 0; taken < 16 && !stack.empty(); ++taken) {
    const std::uint64_t at = stack.back();
    stack.pop_back();
    const auto n = f.read(at, 2);
    if (!n) continue;
    for (std::uint64_t i = 0; i < *n; ++i) {
      const std::uint64_t e = at + 2 + 12 * i;
      // Once these eight bytes are known to be readable, the tag, type and count on the next line
      // can be dereferenced without a test. The value at e + 8 is outside this check and is read
      // as an optional.
      if (!f.read(e, 8)) break;
      const auto tag = *f.read(e, 2), type = *f.read(e + 2, 2), count = *f.read(e + 4, 4);
      // The value as stored in the entry itself: four bytes for LONG and IFD, two for SHORT. Other
      // types give nothing, and the tag is then passed over. The entry's count is not looked at
      // here, so callers that need a single value test it themselves.
      const auto value = [&]() -> std::optional<std::uint64_t> {
        if (type == 4 || type == 13) return f.read(e + 8, 4);
        if (type == 3) return f.read(e + 8, 2);
        return std::nullopt;
      };
      if (tag == 262) {
        const auto v = value();
        if (v && (*v == 32803 || *v == 34892)) return true;
      } else if (tag == 330) {
        // A single SubIFD offset sits in the entry. Several are stored elsewhere as an array of
        // 4-byte offsets, with the entry holding the array's position; at most the first eight are
        // followed.
        if (count == 1) {
          if (const auto v = value()) stack.push_back(static_cast<std::uint32_t>(*v));
        } else if (count != 0) {
          const std::uint64_t array = f.read(e + 8, 4).value_or(0);
          for (std::uint64_t k = 0; k < std::min<std::uint64_t>(count, 8); ++k)
            if (const auto v = f.read(array + 4 * k, 4)) stack.push_back(static_cast<std::uint32_t>(*v));
        }
      } else if (tag == 50706) {
        return true;
      }
    }
    // The link to the next directory follows the last 12-byte entry: a directory at 8 with 10
    // entries has it at 8 + 2 + 120 = 130. Zero ends the chain.
    if (const auto next = f.read(at + 2 + 12 * *n, 4); next && *next != 0)
      stack.push_back(static_cast<std::uint32_t>(*next));
  }
  return false;
}

std::unexpected<CodecError> malformed(std::string_view m) { return std::unexpected(err(m)); }
std::unexpected<CodecError> unsupported(std::string_view m) {
  return std::unexpected(CodecError::unsupported(Format::Tiff, m));
}

std::string table_count(const Entry* e, std::string_view what) {
  return e ? fill("{} {}", e->count, what) : fill("no {}", what);
}

std::string listed(const std::vector<std::uint64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

// True when the product fits. On overflow `out` is still written, with the wrapped product, so a
// caller has to test the result before using it.
bool checked_mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
// For ceilings and budgets, where a product too large for 64 bits may simply count as the largest
// value. Sizes that are allocated or indexed go through checked_mul, which reports the overflow.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// How the samples are grouped as the library decodes them; step 12 turns this into the
// ChannelLayout of the output. Multiband stands for several samples under a grey photometric,
// including RGB and CMYK pages that were patched to grey to reach their alpha sample.
enum class Colour : std::uint8_t { Gray, Rgb, Rgba, Cmyk, CmykA, Multiband };

// CIELab (photometric 8): L* over 0..max, a* and b* as signed samples. ICCLab (9): L* the
// same, a* and b* offset by half the range (128 at 8 bits, 32768 at 16).
enum class LabKind : std::uint8_t { None, Cie, Icc };

// Lab relative to the file's white point (the WhitePoint tag's chromaticity; D50 when
// absent, as the layered TIFF convention has it) moved to D50 by the Bradford transform, so that
// the colour engine's D50 Lab to sRGB conversion applies.
struct LabWhite {
  // Row-major, so row r and column c are at r * 3 + c. The default is the identity, and while
  // `d50` is true to_d50_lab returns its input without using it.
  std::array<double, 9> to_d50{1, 0, 0, 0, 1, 0, 0, 0, 1};  // XYZ under the white to XYZ under D50
  std::array<double, 3> white{0.9642, 1.0, 0.8249};
  bool d50 = true;

  static LabWhite of(std::optional<std::pair<double, double>> xy) {
    LabWhite w;
    // A chromaticity that cannot be a white point falls back to D50 instead of failing the page.
    // The bound on y also keeps the divisions below from giving huge values, and the negated
    // comparisons turn away NaN as well.
    if (!xy || !(xy->second > 0.01) || !(xy->first > 0.0) || xy->first + xy->second >= 1.0) return w;
    // The chromaticity as XYZ with Y = 1. For x = 0.3127 and y = 0.3290 this gives X = 0.9505 and
    // Z = 0.3583 / 0.3290 = 1.0891.
    const std::array<double, 3> src{xy->first / xy->second, 1.0, (1.0 - xy->first - xy->second) / xy->second};
    // A tag that spells out D50 differs from the constants by rounding alone: 0.3457, 0.3585 gives
    // X = 0.9643 and Z = 0.8251, both within 0.001, so the samples skip a pointless adaptation.
    if (std::fabs(src[0] - w.white[0]) < 1e-3 && std::fabs(src[2] - w.white[2]) < 1e-3) return w;
    static constexpr double m[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    static constexpr double mi[9] = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                     0.0492912, -0.0085287, 0.0400428, 0.9684867};
    const auto cone = [&](const std::array<double, 3>& v) {
      return std::array<double, 3>{m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                                   m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    };
    // Here w.white still holds D50, the target of the adaptation. It must not be replaced by the
    // file's white until the matrix is built, or both cone responses would be equal and the matrix
    // close to the identity.
    const auto s = cone(src), d = cone(w.white);
    // to_d50 = mi * diag(d / s) * m
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = 0; k < 3; ++k) v += mi[r * 3 + k] * (d[k] / s[k]) * m[k * 3 + c];
        w.to_d50[static_cast<std::size_t>(r * 3 + c)] = v;
      }
    w.white = src;
    w.d50 = false;
    return w;
  }

  // L*, a*, b* under this white to the same colour's L*, a*, b* under D50.
  std::array<double, 3> to_d50_lab(double l, double a, double b) const {
    if (d50) return {l, a, b};
    // The point where the CIE Lab curve changes from a cube to a straight line. finv compares its
    // argument with e and f compares with e cubed, because the two work on opposite sides of the
    // curve.
    constexpr double e = 6.0 / 29.0;
    const auto finv = [](double t) { return t > e ? t * t * t : 3 * e * e * (t - 4.0 / 29.0); };
    const auto f = [](double t) { return t > e * e * e ? std::cbrt(t) : t / (3 * e * e) + 4.0 / 29.0; };
    const double fy = (l + 16.0) / 116.0;
    // Lab is undone against the file's own white, whose Y is 1, so xyz[1] needs no factor. White
    // checks the chain: L = 100 with a = b = 0 gives fy = 1 and xyz equal to `white`; the matrix
    // takes that to D50, and L = 100, a = b = 0 comes out again.
    const std::array<double, 3> xyz{finv(fy + a / 500.0) * white[0], finv(fy), finv(fy - b / 200.0) * white[2]};
    std::array<double, 3> t{};
    for (int r = 0; r < 3; ++r)
      t[static_cast<std::size_t>(r)] = to_d50[static_cast<std::size_t>(r * 3)] * xyz[0] +
                                       to_d50[static_cast<std::size_t>(r * 3 + 1)] * xyz[1] +
                                       to_d50[static_cast<std::size_t>(r * 3 + 2)] * xyz[2];
    const double gx = f(t[0] / 0.9642), gy = f(t[1]), gz = f(t[2] / 0.8249);
    return {116.0 * gy - 16.0, 500.0 * (gx - gy), 200.0 * (gy - gz)};
  }
};

// Lab samples in place as sRGB through the colour engine; alpha is kept.
void lab_to_srgb(std::span<std::uint8_t> data, LabKind kind, SampleType sample, unsigned ch, const LabWhite& white) {
  const bool wide = sample == SampleType::U16;
  const std::size_t unit = wide ? 2 : 1, pixel = unit * ch;
  const double max = wide ? 65535.0 : 255.0, scale = wide ? 256.0 : 1.0;
  // Samples of 16 bits are in the machine's byte order at this stage. They are copied out with
  // memcpy because the byte buffer promises no alignment for a direct 16-bit access.
  const auto get = [&](const std::uint8_t* p) -> std::uint32_t {
    if (!wide) return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  };
  // Lab covers colours outside sRGB, so a channel can come back below 0 or above 1. Clamping
  // before the scaling keeps the conversion to an integer within its range.
  const auto put = [&](std::uint8_t* p, float v) {
    const double q = std::round(std::clamp(static_cast<double>(v), 0.0, 1.0) * max);
    if (!wide) {
      *p = static_cast<std::uint8_t>(q);
    } else {
      const auto u = static_cast<std::uint16_t>(q);
      std::memcpy(p, &u, 2);
    }
  };
  // One a* or b* sample in Lab units. At 8 bits, -10 is stored as 246 in CIELab and as 118 in
  // ICCLab; at 16 bits a unit is 256 steps, so it is 62976 in CIELab (-2560 as signed) and 30208
  // in ICCLab.
  const auto chroma = [&](std::uint32_t v) -> double {
    if (kind == LabKind::Icc) return (static_cast<double>(v) - (wide ? 32768.0 : 128.0)) / scale;
    const std::int32_t s = wide ? static_cast<std::int16_t>(v) : static_cast<std::int8_t>(v);
    return s / scale;
  };
  for (std::size_t at = 0; at + pixel <= data.size(); at += pixel) {
    std::uint8_t* p = data.data() + at;
    // All three samples are read before the loop below writes the first one, since the result
    // replaces them in place. L* is spread over the full sample range: 255 at 8 bits is 100.
    const auto [l, a, b] = white.to_d50_lab(get(p) * 100.0 / max, chroma(get(p + unit)), chroma(get(p + 2 * unit)));
    const auto rgb = brevanto::lab_to_srgb(static_cast<float>(l), static_cast<float>(a), static_cast<float>(b));
    for (unsigned c = 0; c < 3; ++c) put(p + c * unit, rgb[c]);
  }
}

// Our own reading settles size, sample kind and layout first, so a directory that does not add up
// is refused before the pixel buffer is allocated. The library is then opened on the patched view
// and must report the same size, tiling and chunk count. After that, decode_bands fills the
// buffer, and warnings and metadata are attached to the finished image.
std::expected<Image, CodecError> decode_ifd(const File& file, const ImageDirectory& dir, const Limits& limits) {
  const std::span<const std::uint8_t> bytes = file.bytes;
  // 4. Every tag the decoder or the library reads lies inside the file.
  static constexpr std::uint16_t kChecked[] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 284,
                                               317, 322, 323, 324, 325, 338, 339, 347, 530};
  // Tags outside the list are passed over here, so a damaged entry that plays no part in decoding
  // does not cost the page.
  for (const Entry& e : dir.entries) {
    if (std::find(std::begin(kChecked), std::end(kChecked), e.tag) == std::end(kChecked)) continue;
    std::uint64_t size = 0;
    const std::uint64_t unit = tiff_ifd::type_size(e.field_type);
    // The offset is compared first, so the subtraction cannot wrap, and offset and size are never
    // added, which could overflow. In a file of 100 bytes, a value of 8 bytes at 96 is refused
    // because 8 > 4.
    if (unit == 0 || !checked_mul(e.count, unit, size) || e.value_offset > bytes.size() ||
        size > bytes.size() - e.value_offset)
      return malformed(fill("tag {} points past the end of the file", e.tag));
  }
  // A missing tag and an unreadable one both give nothing. Where value_or follows, both therefore
  // take the TIFF default; `dimension` makes an error of them instead.
  const auto first = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const Entry* e = tiff_ifd::find(dir.entries, tag);
    return e ? file.uint(*e, 0) : std::nullopt;
  };
  // 5. Dimensions.
  const auto dimension = [&](std::uint16_t tag, std::string_view name) -> std::expected<std::uint64_t, CodecError> {
    const auto v = first(tag);
    if (!v) return malformed(fill("missing or unreadable {}", name));
    return *v;
  };
  const auto w64 = dimension(256, "ImageWidth");
  if (!w64) return std::unexpected(w64.error());
  // BigTIFF values can have 64 bits. Refusing the upper half here makes the later casts of width
  // and height to 32 bits lossless.
  if (*w64 >> 32) return malformed("ImageWidth out of range");
  const auto h64 = dimension(257, "ImageLength");
  if (!h64) return std::unexpected(h64.error());
  if (*h64 >> 32) return malformed("ImageLength out of range");
  const std::uint64_t width = *w64, height = *h64;
  if (width == 0 || height == 0) return std::unexpected(CodecError::invalid(fill("zero-sized image {}x{}", width, height)));
  // 6. Sample layout.
  const std::uint64_t spp = first(277).value_or(1);
  if (spp == 0 || spp > 64) return unsupported(fill("{} samples per pixel", spp));
  // TIFF's default for an absent BitsPerSample is one bit. The bit depths must then all agree,
  // because one `bits` value describes every sample from here on.
  std::vector<std::uint64_t> bits_list = file.tag_uints(dir.entries, 258, spp).value_or(std::vector<std::uint64_t>{1});
  for (const std::uint64_t b : bits_list)
    if (b != bits_list[0]) return unsupported(fill("mixed bits per sample {}", listed(bits_list)));
  const std::uint64_t bits = bits_list.empty() ? 1 : bits_list[0];
  const std::uint64_t sample_format = first(339).value_or(1);
  const Entry* photometric_entry = tiff_ifd::find(dir.entries, 262);
  const auto photometric_value = photometric_entry ? file.uint(*photometric_entry, 0) : std::nullopt;
  if (!photometric_value) return unsupported("missing PhotometricInterpretation");
  const std::uint64_t photometric = *photometric_value;
  // PlanarConfiguration 2 stores each sample in chunks of its own. This changes the number of
  // chunks expected, the samples per pixel in a chunk and the way alpha is found.
  const bool planar = first(284) == std::optional<std::uint64_t>{2};
  const std::vector<std::uint64_t> extra = file.tag_uints(dir.entries, 338, 64).value_or(std::vector<std::uint64_t>{});
  // 7. Strips or tiles. A page is tiled when it gives a tile size; some writers list the
  // tiles' offsets and byte counts in the strip tables, which the TIFF library reads as tiles.
  const bool tiled = tiff_ifd::find(dir.entries, 322) != nullptr || tiff_ifd::find(dir.entries, 324) != nullptr;
  const std::uint16_t offsets_tag = tiled && tiff_ifd::find(dir.entries, 324) ? 324 : 273;
  const std::uint16_t counts_tag = tiled && tiff_ifd::find(dir.entries, 325) ? 325 : 279;
  // Without tiles a chunk is a strip as wide as the image, and without RowsPerStrip the whole
  // image is one strip.
  std::uint64_t chunk_w = width, chunk_h = height;
  if (tiled) {
    const auto tw = dimension(322, "TileWidth");
    if (!tw) return std::unexpected(tw.error());
    const auto th = dimension(323, "TileLength");
    if (!th) return std::unexpected(th.error());
    chunk_w = *tw;
    chunk_h = *th;
  } else if (const auto rps = first(278)) {
    // RowsPerStrip may exceed the height (its default in TIFF is 2^32 - 1), which means a single
    // strip. The cut keeps the chunk arithmetic below to real rows.
    chunk_h = std::min(*rps, height);
  }
  if (chunk_w == 0 || chunk_h == 0) return malformed("zero tile or strip size");
  // Rounded up, so a partly filled last chunk counts: a width of 1000 in tiles of 256 needs 1255 /
  // 256 = 4 across. With 3 rows of tiles and 3 separate planes, 36 chunks are expected.
  const std::uint64_t across = (width + chunk_w - 1) / chunk_w, down = (height + chunk_h - 1) / chunk_h;
  const std::uint64_t planes_in_file = planar ? spp : 1;
  std::uint64_t per_plane = 0, expected_chunks = 0;
  if (!checked_mul(across, down, per_plane) || !checked_mul(per_plane, planes_in_file, expected_chunks) ||
      expected_chunks >> 32)
    return malformed("too many strips or tiles");
  {
    const Entry* offsets = tiff_ifd::find(dir.entries, offsets_tag);
    const Entry* counts = tiff_ifd::find(dir.entries, counts_tag);
    // The tables must match the expected number exactly. Step 14 relies on this when it walks the
    // byte counts by chunk number.
    if (!offsets || !counts || offsets->count != expected_chunks || counts->count != expected_chunks)
      return malformed(fill("{} strips or tiles expected, the tables list {} and {}", expected_chunks,
                            table_count(offsets, "offsets"), table_count(counts, "byte counts")));
  }
  // 8. Sample kind.
  Src kind = Src::U8;
  if (sample_format == 1 && bits == 64) {
    // Taking their upper 16 bits turns the usual 64-bit data (counts far below 2^48) black.
    return unsupported("64-bit unsigned integer samples");
  } else if (sample_format == 1 && bits <= 64 && std::has_single_bit(bits)) {
    // Of the depths below 8, the power-of-two test lets through 1, 2 and 4, which become Packed. A
    // depth such as 12 fails it and ends in the last branch as unsupported.
    kind = bits < 8 ? Src::Packed : bits == 8 ? Src::U8 : bits == 16 ? Src::U16 : bits == 32 ? Src::U32 : Src::U64;
  } else if (sample_format == 2) {
    return unsupported("signed integer samples");
  } else if (sample_format == 3 && (bits == 16 || bits == 32 || bits == 64)) {
    kind = bits == 16 ? Src::F16 : bits == 32 ? Src::F32 : Src::F64;
  } else {
    return unsupported(fill("{}-bit samples (sample format {})", bits, sample_format));
  }
  // 9. Palette.
  const bool palette_page = photometric == 3;
  std::optional<std::vector<std::array<std::uint16_t, 3>>> palette;
  if (palette_page) {
    // Besides naming what is supported, this holds `bits` to 16 at most, so the table below has no
    // more than 65536 entries.
    if (spp != 1 || (kind != Src::Packed && kind != Src::U8 && kind != Src::U16))
      return unsupported(fill("palette image with {} samples of {} bits", spp, bits));
    const std::uint64_t n = std::uint64_t{1} << bits;
    const Entry* map = tiff_ifd::find(dir.entries, 320);
    if (!map || map->field_type != 3 || map->count != 3 * n) return malformed("palette image without a valid ColorMap");
    palette.emplace(static_cast<std::size_t>(n));
    // ColorMap lists all reds, then all greens, then all blues. With 8-bit indices n is 256 and
    // the map has 768 values; value 300 belongs to entry 300 % 256 = 44, channel 300 / 256 = 1,
    // its green.
    for (std::uint64_t i = 0; i < 3 * n; ++i) {
      const auto v = file.uint(*map, i);
      if (!v || *v > 65535) return malformed("palette ColorMap cut off");
      (*palette)[static_cast<std::size_t>(i % n)][i / n] = static_cast<std::uint16_t>(*v);
    }
  }
  // Alpha.
  const std::uint64_t colour_samples = photometric == 2 ? 3 : photometric == 5 ? 4 : 1;
  // Position of the first alpha among the extra samples, counted from the first extra and not from
  // the start of the pixel. ExtraSamples 1 is associated alpha and 2 unassociated.
  std::optional<std::uint64_t> k;
  for (std::size_t i = 0; i < extra.size(); ++i)
    if (extra[i] == 1 || extra[i] == 2) {
      k = i;
      break;
    }
  const bool page_alpha = k && colour_samples + *k < spp;
  // Alpha that is not the first extra sample cannot be reached through the ordinary RGB or CMYK
  // layouts. Take RGB with 5 samples and ExtraSamples 0, 2: k is 1, the page is presented as grey
  // with 5 bands, and step 12 restores Rgba with the alpha index 3 + 1 = 4.
  const bool gray_rewrite = page_alpha && *k != 0 && (photometric == 2 || photometric == 5) && !palette_page;
  // 10. The library's view.
  std::vector<Patch> patches;
  if (!file.bigtiff && dir.offset >> 32) return malformed("directory offset out of range");
  const unsigned word = file.bigtiff ? 8 : 4;
  // The header's pointer to the first directory is at byte 4 in a classic file and at byte 8 in
  // BigTIFF. Pointing it at the chosen directory makes that page the library's first.
  patches.push_back({file.bigtiff ? 8u : 4u, patch_bytes(dir.offset, word, file.little_endian)});
  // A zero link ends the chain here, so the library does not go on into the file's other
  // directories.
  patches.push_back({dir.next_at, std::vector<std::uint8_t>(word, 0)});
  // Presented as grey, palette pages come back as plain indices and inverted grey as stored
  // values. The palette and the inversion are applied by our own code through `l.palette` and
  // `l.invert`.
  if (palette_page || photometric == 0 || gray_rewrite) {
    const Entry& e = *photometric_entry;
    if (e.count != 1 || (e.field_type != 3 && e.field_type != 4)) return malformed("malformed PhotometricInterpretation");
    patches.push_back({e.value_offset, patch_bytes(1, e.field_type == 3 ? 2 : 4, file.little_endian)});
  }
  const std::uint64_t max_alloc = limits.max_alloc;
  // JPEG-compressed YCbCr (the usual JPEG TIFF) is read as RGB: the library's JPEG codec
  // converts and upsamples, and sizes its strips and tiles for RGB.
  const bool jpeg_ycbcr = photometric == 6 && first(259) == std::optional<std::uint64_t>{7};
  // Called once for the checks below and handed to decode_bands for the pixels. It holds `patches`
  // by reference, so the vector has to outlive decoding and stay unchanged. The JPEG colour mode
  // belongs to an open handle and is therefore set again on every opening.
  const Factory factory = [bytes, &patches, max_alloc, jpeg_ycbcr]() -> std::expected<std::unique_ptr<Decoder>, CodecError> {
    auto d = Decoder::open(bytes, patches, max_alloc);
    if (d && jpeg_ycbcr && TIFFSetField((*d)->handle(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1)
      return std::unexpected(map_err((*d)->last_error()));
    return d;
  };
  // 11. The library decoder agrees with our reading.
  auto opened = factory();
  if (!opened) return std::unexpected(opened.error());
  Decoder& dec = **opened;
  TIFF* t = dec.handle();
  // Starting at zero means that a size the library does not supply fails the comparison below, as
  // our own width and height are known to be nonzero.
  std::uint32_t lib_w = 0, lib_h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &lib_w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &lib_h);
  if (lib_w != width || lib_h != height || (TIFFIsTiled(t) != 0) != tiled) return malformed("inconsistent image directory");
  // 12. Channel layout.
  const std::uint64_t seen_photometric = patches.size() == 3 ? 1 : photometric;
  Colour colour = Colour::Gray;
  LabKind lab = LabKind::None;
  // Samples per pixel as the library delivers them, which may be more than the output has
  // channels.
  std::uint64_t decoded = 1;
  if (seen_photometric == 0 || seen_photometric == 1) {
    colour = spp == 1 ? Colour::Gray : Colour::Multiband;
    decoded = spp;
  } else if (seen_photometric == 2 && (spp == 3 || spp == 4)) {
    // A fourth RGB sample is taken as alpha even if ExtraSamples does not call it that. In that
    // case page_alpha is false, and the sample is treated as unassociated.
    colour = spp == 3 ? Colour::Rgb : Colour::Rgba;
    decoded = spp;
  } else if (seen_photometric == 5 && (spp == 4 || spp == 5)) {
    colour = spp == 4 ? Colour::Cmyk : Colour::CmykA;
    decoded = spp;
  } else if (seen_photometric == 2 || seen_photometric == 5) {
    return unsupported(fill("{} with {} samples per pixel", seen_photometric == 2 ? "RGB" : "CMYK", spp));
  } else if (seen_photometric == 6 && jpeg_ycbcr && spp == 3 && bits == 8) {
    colour = Colour::Rgb;
    decoded = 3;
  } else if (seen_photometric == 6) {
    return unsupported(fill("colour type YCbCr({}) is not supported (only JPEG-compressed YCbCr is)", bits));
  } else if ((seen_photometric == 8 || seen_photometric == 9) && (spp == 3 || spp == 4) && (bits == 8 || bits == 16) &&
             sample_format == 1) {
    // CIELab or ICCLab samples, turned into sRGB after decoding (step 17).
    lab = seen_photometric == 8 ? LabKind::Cie : LabKind::Icc;
    colour = spp == 3 ? Colour::Rgb : Colour::Rgba;
    decoded = spp;
  } else if (seen_photometric == 8 || seen_photometric == 9 || seen_photometric == 10) {
    return unsupported(fill("colour type Lab({}) is not supported", bits));
  } else {
    return unsupported(fill("photometric interpretation {} is not supported", seen_photometric));
  }
  ChannelLayout layout = ChannelLayout::Gray;
  if (palette_page) {
    layout = ChannelLayout::Rgb;
    decoded = 1;
  } else {
    switch (colour) {
      case Colour::Gray: layout = ChannelLayout::Gray; break;
      case Colour::Rgb: layout = ChannelLayout::Rgb; break;
      case Colour::Rgba: layout = ChannelLayout::Rgba; break;
      case Colour::Cmyk: layout = ChannelLayout::Cmyk; break;
      case Colour::CmykA: layout = ChannelLayout::CmykA; break;
      case Colour::Multiband:
        // For true grey pages the order of these tests decides: a declared alpha gives GrayA,
        // other declared extras are left out, and with no declaration two samples mean grey and
        // alpha while three or more give grey alone.
        if (gray_rewrite) layout = photometric == 2 ? ChannelLayout::Rgba : ChannelLayout::CmykA;
        else if (photometric >= 2) return unsupported(fill("colour type Multiband({})", bits));
        else if (page_alpha) layout = ChannelLayout::GrayA;
        else if (!extra.empty()) layout = ChannelLayout::Gray;
        else layout = spp == 2 ? ChannelLayout::GrayA : ChannelLayout::Gray;
        break;
    }
  }
  // 13. Sample checks.
  const std::uint64_t per_chunk_pixel = planar ? 1 : decoded;
  // Where alpha lies among the file's samples, which can be beyond its place in the output: 4 in
  // the five-sample RGB case, though Rgba has it at 3.
  const std::uint64_t alpha_index = color_channels(layout) + (page_alpha ? *k : 0);
  if (has_alpha(layout) && (alpha_index >= spp || (!planar && alpha_index >= per_chunk_pixel)))
    return malformed("the alpha sample is past the samples of a pixel");
  if (kind == Src::Packed && !palette_page && (channels(layout) != 1 || spp != 1))
    return unsupported(fill("{}-bit samples with {} samples per pixel", bits, spp));
  if ((!planar && !palette_page && channels(layout) > decoded) || (planar && channels(layout) > spp))
    return malformed("fewer samples than the colour type needs");
  SampleType sample = src_out(kind);
  // The width of the indices chooses the output depth, not that of the ColorMap, whose values have
  // 16 bits either way.
  if (palette_page) sample = bits <= 8 ? SampleType::U8 : SampleType::U16;
  // 14. Limits and plausibility.
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (auto ok = limits.check(w, h, layout, sample); !ok) return std::unexpected(ok.error());
  std::uint64_t needed_bits = 0;
  std::uint64_t needed = 0;
  // The uncompressed size in whole bytes, rounded up. If the bit count overflows, 2^61 takes its
  // place, which is 2^64 bits and so the least such an image could need.
  if (std::uint64_t px = 0; checked_mul(height, width, px) && checked_mul(px, spp, px) && checked_mul(px, bits, needed_bits))
    needed = needed_bits / 8 + (needed_bits % 8 != 0);
  else
    needed = std::uint64_t{1} << 61;
  const std::uint64_t compression = first(259).value_or(1);
  // Generous upper limits on how far a file byte can expand, with 1 MiB of slack for small files.
  // An uncompressed file of 1000 bytes may claim up to 4000 + 1048576 bytes; a 1024x1024 RGB image
  // at 8 bits needs 3145728 and is refused.
  const std::uint64_t factor = compression == 1 ? 4 : compression == 32773 ? 130 : 4096;
  if (needed > sat_add(sat_mul(bytes.size(), factor), 1048576))
    return malformed(fill("a {} byte file cannot hold a {}x{} image", bytes.size(), width, height));
  // Earlier messages are dropped so that the error test after the count speaks for that call
  // alone.
  dec.clear();
  const std::uint64_t lib_chunks = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  if (dec.has_error()) return std::unexpected(map_err(dec.last_error()));
  if (lib_chunks != expected_chunks) return malformed("strip or tile count does not match the image size");
  // A compressed chunk is held in memory whole, so none may be larger than the file (the
  // TIFF library would otherwise guess other sizes for a table it finds implausible). The
  // one guess kept is the library's for a page of one uncompressed strip: its size follows
  // from the image size, cut at the file's end, as every reader built on the library reads it.
  const bool one_plain_strip = !tiled && expected_chunks == 1 && compression == 1;
  if (const Entry* counts = tiff_ifd::find(dir.entries, counts_tag))
    for (std::uint64_t i = 0; i < expected_chunks; ++i)
      if (file.uint(*counts, i).value_or(0) > std::max<std::uint64_t>(bytes.size(), 1) &&
          !(one_plain_strip && TIFFGetStrileByteCount(t, 0) <= bytes.size()))
        return std::unexpected(CodecError::limit("TIFF decoder limit"));
  // 15. Buffers.
  std::uint64_t chunk_bytes = 0;
  // Source bytes of one chunk, with sides cut to the image. A 256x256 tile with 3 interleaved
  // 16-bit samples takes 393216 bytes.
  if (!checked_mul(std::min(height, chunk_h), std::min(width, chunk_w), chunk_bytes) ||
      !checked_mul(chunk_bytes, per_chunk_pixel, chunk_bytes) || !checked_mul(chunk_bytes, src_bytes(kind), chunk_bytes))
    return std::unexpected(CodecError::limit("tile size"));
  // Scratch memory for twice the largest chunk and at least 64 MiB, but never more than the
  // caller's max_alloc: a 50 MiB chunk gives 100 MiB if the limit allows it.
  const std::uint64_t budget = std::min(limits.max_alloc, std::max<std::uint64_t>(67108864, sat_mul(2, chunk_bytes)));
  Layout l;
  l.palette = std::move(palette);
  l.width = width;
  l.samples_per_chunk_pixel = per_chunk_pixel;
  l.planes = planar ? channels(layout) : 1;
  l.chunk_width = chunk_w;
  l.chunks_across = across;
  l.chunks_per_plane = per_plane;
  l.alpha_sample_index = alpha_index;
  l.scratch_budget = budget;
  l.kind = kind;
  l.bits = static_cast<std::uint8_t>(bits);
  l.planar = planar;
  l.tiled = tiled;
  l.invert = photometric == 0 && !palette_page;
  // page_alpha is tested before k is used, because it implies that k has a value.
  l.associated = has_alpha(layout) && page_alpha && extra[static_cast<std::size_t>(*k)] == 1;
  l.sample = sample;
  l.layout = layout;
  std::uint64_t image_bytes = 0, band_bytes = 0;
  if (!checked_mul(l.out_row(), height, image_bytes)) return std::unexpected(CodecError::limit("image size"));
  if (!checked_mul(std::min(height, chunk_h), l.out_row(), band_bytes)) return std::unexpected(CodecError::limit("band size"));
  auto buffer = zeroed(image_bytes);
  if (!buffer) return std::unexpected(buffer.error());
  // The checking decoder is closed before decode_bands opens its own. `dec` and `t` refer to it
  // and must not be used past this point.
  opened->reset();
  // 16. Pixels.
  std::expected<Tally, CodecError> tally;
  try {
    tally = decode_bands(l, *buffer, band_bytes, factory);
  } catch (const std::bad_alloc&) {
    // A job's scratch buffer could not grow (within the scratch budget).
    return std::unexpected(CodecError::limit(fill("cannot allocate {} bytes for a strip or tile", budget)));
  }
  if (!tally) return std::unexpected(tally.error());
  // 17. Result.
  if (tally->read == 0 && tally->cut_off > 0) return malformed("the image data is missing (cut off or past the end of the file)");
  if (lab != LabKind::None) {
    std::optional<std::pair<double, double>> white_xy;
    // WhitePoint is two RATIONALs, x then y, each a 4-byte numerator and denominator. If the tag
    // has another shape or a zero denominator, white_xy stays empty and LabWhite::of assumes D50.
    if (const Entry* e = tiff_ifd::find(dir.entries, 318); e && e->count == 2 && e->field_type == 5) {
      const auto x = file.read(e->value_offset, 4), xd = file.read(e->value_offset + 4, 4);
      const auto y = file.read(e->value_offset + 8, 4), yd = file.read(e->value_offset + 12, 4);
      if (x && xd && y && yd && *xd != 0 && *yd != 0)
        white_xy = std::pair{static_cast<double>(*x) / static_cast<double>(*xd), static_cast<double>(*y) / static_cast<double>(*yd)};
    }
    // This has to come before the buffer is moved into the image. Step 12 gives Lab pages Rgb or
    // Rgba as layout, so the converted samples already match it.
    lab_to_srgb(*buffer, lab, sample, channels(layout), LabWhite::of(white_xy));
  }
  auto image = Image::from_raw(w, h, layout, sample, std::move(*buffer));
  if (!image) return image;
  if (lab != LabKind::None) image->warnings.push_back(DecodeWarning::lab_converted(Format::Tiff));
  // Part of the chunks were missing, and the image is still returned with a warning. The case
  // where nothing at all could be read was refused above.
  if (tally->cut_off > 0) image->warnings.push_back(DecodeWarning::truncated(Format::Tiff));
  image->metadata = metadata(file, dir, image->icc);
  // The layer and resource tags are looked up for the file as a whole, so their losses are
  // reported with its first directory and not repeated on other pages.
  if (dir.offset == file.first_ifd) {
    const auto [resources, layers] = psd_tags(file.bytes);
    if (layers && layers->cut)
      image->warnings.push_back(layers->size == 0 ? DecodeWarning::layers_missing(Format::Tiff)
                                                  : DecodeWarning::layers_cut(Format::Tiff));
    // Cut layer data already says that the file is cut (and a page opened flat has no use
    // for the resources); beside whole layer data, or none, the resources' loss is named.
    if (resources && resources->cut && !(layers && layers->cut))
      image->warnings.push_back(DecodeWarning::resources_cut(Format::Tiff));
  }
  // The directory names an ICC profile but the image ended up without one, which is told apart
  // here from a page that never had a profile.
  if (!image->icc && tiff_ifd::find(dir.entries, 34675) != nullptr)
    image->warnings.push_back(DecodeWarning::profile_lost(Format::Tiff));
  return image;
}

}  // namespace

// Raw files are turned away before pages are listed, since their directories could otherwise
// decode as ordinary images. The page is then picked from the listing and decoded by decode_ifd,
// and warnings that concern the whole file are added last.
std::expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> page,
                                             const Limits& limits) {
  if (camera_raw(bytes)) return unsupported(kRaw);
  const auto file = File::open(bytes);
  if (!file) return malformed("not a TIFF or BigTIFF header");
  const auto info = tiff_ifd::info_of(*file);
  if (!info) return std::unexpected(info.error());
  // The index counts every directory in the listing, not just full pages. Without a request, the
  // listing itself names the default.
  const std::size_t index = page ? *page : info->default_page();
  if (index >= info->pages.size())
    return std::unexpected(CodecError::invalid(
        fill("TIFF page {} does not exist (the file has {} directories)", index, info->pages.size())));
  const auto dir = file->ifd(info->pages[index].offset);
  if (!dir) return malformed("image directory cut off");
  auto image = decode_ifd(*file, *dir, limits);
  if (!image) return image;
  std::uint64_t full = 0;
  // Directories under a parent, and pages of a kind other than Full, do not count, so a lone image
  // with such companions brings no warning about further pages.
  for (const auto& p : info->pages) full += !p.parent && p.kind == tiff_ifd::PageKind::Full;
  // The number of pages is given only if the listing is complete; otherwise the warning goes out
  // without one.
  if (full >= 2)
    image->warnings.push_back(DecodeWarning::pages(
        info->complete ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(std::min<std::uint64_t>(full, UINT32_MAX)))
                       : std::nullopt));
  // A chain that stops at a directory outside the file (or loops) may have lost pages.
  if (!info->complete) image->warnings.push_back(DecodeWarning::pages_cut(Format::Tiff));
  return image;
}

bool fuzz_pages(std::span<const std::uint8_t> bytes) {
  // Small limits keep each decode cheap, as one call can run up to 17 of them: the default page
  // and then pages 0 to 15.
  Limits limits;
  limits.max_width = 2048;
  limits.max_height = 2048;
  limits.max_pixels = 1u << 20;
  limits.max_alloc = 16u << 20;
  const bool ok = decode_page(bytes, std::nullopt, limits).has_value();
  (void)orientation(bytes, std::nullopt);
  // A page that fails does not end the loop, because a later one may still decode. It stops early
  // only when the header itself cannot be opened, which no page number would change.
  for (std::uint32_t p = 0; p < 16; ++p) {
    if (!decode_page(bytes, p, limits)) {
      if (const auto f = tiff_ifd::File::open(bytes); !f) break;
    }
    (void)orientation(bytes, p);
  }
  return ok;
}

}  // namespace brevanto::codecs::tiff

/*
 * Reads a raw image stored as TIFF strips or tiles into one plane of 16-bit samples, and answers
 * colour-layout and black-level queries for single positions. read_plane validates the directory,
 * lists the segments, decodes them in parallel into separate buffers, then copies the visible part
 * of each into the plane on the calling thread. Every decoder must return rows of the full segment
 * width, because the copy steps through its buffer by that width. Segments may reach past the
 * right and bottom edges, so their stored height is kept apart from the number of rows inside the
 * image.
 */
#include "raw/sensor.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include "raw/text.hpp"

#include "codecs/decode.hpp"
#include "raw/jxl.hpp"
#include "raw/ljpeg.hpp"
#include "raw/par.hpp"

namespace brevanto::raw::sensor {

namespace {

// Maps v to its place in a period of n that starts at origin. Adding n before subtracting keeps
// the unsigned result from wrapping: v = 0, origin = 1, n = 2 gives 1. n must not be 0.
std::size_t wrap(std::size_t v, std::size_t origin, std::size_t n) {
  return (v + n - origin % n) % n;
}

// The directory's image-wide values, shared read-only by the segment decoders; bits, compression
// and spp start at the TIFF defaults.
struct Params {
  std::size_t width = 0, height = 0, spp = 1;
  std::uint32_t bits = 1, compression = 1;
};

// Compression 8: zlib into a buffer sized for the segment's full height, so a bottom-edge
// tile compressed at the full tile height reaches its end; only the rows inside the image
// are unpacked.
Result<std::vector<std::uint16_t>> inflate_segment(const tiff::Tiff& t, std::span<const tiff::Entry> ifd,
                                                   std::span<const std::uint8_t> run, const Segment& s,
                                                   std::size_t rows, const Params& p) {
  // The buffer size is multiplied out with overflow checks and must fit zlib's 32-bit output
  // counter. Samples of 9 to 16 bits count as two bytes, smaller ones as one.
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(std::uint64_t(s.height), std::uint64_t(s.width), &size) ||
      __builtin_mul_overflow(size, std::uint64_t(p.spp), &size) ||
      __builtin_mul_overflow(size, std::uint64_t((p.bits + 7) / 8), &size) || size > std::uint64_t(SIZE_MAX) / 2 ||
      size > 0xFFFFFFFFull)
    return std::unexpected(RawError::malformed("deflate tile is too large"));
  std::vector<std::uint8_t> out(size, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(RawError::malformed("deflate tile does not decompress"));
  z.next_in = const_cast<Bytef*>(run.data());
  z.avail_in = uInt(std::min<std::size_t>(run.size(), 0xFFFFFFFFu));
  z.next_out = out.data();
  z.avail_out = uInt(size);
  const int status = inflate(&z, Z_FINISH);
  const std::size_t produced = size - z.avail_out;
  // The stream is released before the status is examined, so the error return does not leak it.
  inflateEnd(&z);
  // The whole stream must fit in the buffer: one that is cut short, or holds more than the
  // segment's size, does not reach its end and is rejected.
  if (status != Z_STREAM_END) return std::unexpected(RawError::malformed("deflate tile does not decompress"));
  // Only the bytes really produced are passed on, so unpack reports a stream that ends before the
  // visible rows are complete.
  auto samples = unpack(std::span(out).first(produced), s.width, rows, p.spp, p.bits, t.little_endian());
  if (!samples) return samples;
  // A missing predictor tag means 1, no prediction. Predictor 2 is undone after unpacking, since
  // it works on whole samples rather than bytes.
  const tiff::Entry* pe = tiff::find(ifd, 317);
  const auto pred = pe ? t.uint(*pe, 0) : std::nullopt;
  if (pred && *pred == 3)
    return std::unexpected(RawError::unsupported("floating-point predictor (compression 8, predictor 3)"));
  if (pred && *pred == 2) return undelta(*samples, p.spp, s.width * p.spp, rows, p.bits);
  if (pred && *pred != 1) return std::unexpected(RawError::malformed(text::fill("unknown predictor {}", *pred)));
  return samples;
}

// Decodes one lossless JPEG segment. With quad set, a four-component frame of half the width and
// height is spread out into 2 x 2 cells; any other frame is returned in its own sample order.
Result<std::vector<std::uint16_t>> ljpeg_segment(std::span<const std::uint8_t> run, const Segment& s, std::size_t rows,
                                                 const Params& p, const Limits& limits, bool quad) {
  std::uint64_t budget;
  const std::uint64_t area = std::uint64_t(s.width) * s.height;
  if (quad && p.spp == 1) {
    std::uint64_t twice = 0;
    // The rearranging needs a second buffer of two bytes per pixel, so that is set aside first and
    // the rest is halved to count 16-bit samples. If even the second buffer exceeds the limit, the
    // budget is 0.
    budget = __builtin_mul_overflow(area, 2, &twice) || twice > limits.max_bytes ? 0 : (limits.max_bytes - twice) / 2;
  } else {
    budget = limits.max_bytes / 2;
  }
  std::uint64_t cap = 0;
  // Also caps the budget at four times the segment's own sample count, so a small tile cannot
  // claim the whole memory limit: 256 x 256 with one sample per pixel allows 262144.
  if (!__builtin_mul_overflow(area, std::uint64_t(4 * p.spp), &cap) && cap < (1ull << 62)) budget = std::min(budget, cap);
  auto frame = ljpeg::decode(run, budget);
  if (!frame) return std::unexpected(frame.error());
  // Only the total is compared, so a frame may divide its rows differently: 128 columns of two
  // components supply a row of 256 single samples.
  if (frame->samples.size() < s.width * rows * p.spp)
    return std::unexpected(RawError::malformed("lossless JPEG tile is smaller than its tile"));
  if (quad && p.spp == 1 && frame->components == 4 && 2 * std::size_t(frame->width) == s.width &&
      2 * std::size_t(frame->height) == s.height) {
    std::vector<std::uint16_t> out(s.width * s.height, 0);
    const std::size_t fw = frame->width;
    for (std::size_t k = 0; k < std::size_t(frame->width) * frame->height; ++k) {
      // Frame pixel k fills one 2 x 2 cell, components 0 and 1 above 2 and 3. With fw = 128, k =
      // 130 is row 1, column 2 and lands in output rows 2 and 3, columns 4 and 5.
      const std::size_t r = k / fw, c = k % fw;
      out[2 * r * s.width + 2 * c] = frame->samples[4 * k];
      out[2 * r * s.width + 2 * c + 1] = frame->samples[4 * k + 1];
      out[(2 * r + 1) * s.width + 2 * c] = frame->samples[4 * k + 2];
      out[(2 * r + 1) * s.width + 2 * c + 1] = frame->samples[4 * k + 3];
    }
    return out;
  }
  return std::move(frame->samples);
}

Result<std::vector<std::uint16_t>> lossy_segment(std::span<const std::uint8_t> run, const Segment& s, std::size_t rows,
                                                 const Params& p) {
  if (p.spp != 1 && p.spp != 3)
    return std::unexpected(
        RawError::unsupported(text::fill("lossy DNG with {} samples per pixel (1 or 3 are supported)", p.spp)));
  codecs::Limits lim;
  lim.keep_orientation = true;
  // The expected size bounds the codec's work before the decoded size can be checked; max(rows, 1)
  // keeps the pixel limit from becoming 0 through an empty segment.
  lim.max_pixels = std::uint64_t(s.width) * std::max<std::size_t>(rows, 1);
  lim.max_alloc = lim.max_pixels * 4;
  auto img = codecs::decode_as_with(codecs::Format::Jpeg, run, lim);
  if (!img) return std::unexpected(RawError::malformed(text::fill("lossy JPEG tile: {}", img.error().message())));
  if (img->width != s.width || img->height != rows)
    return std::unexpected(RawError::malformed(
        text::fill("lossy JPEG tile is {}x{}, expected {}x{}", img->width, img->height, s.width, rows)));
  const codecs::Image px =
      img->convert(p.spp == 1 ? codecs::ChannelLayout::Gray : codecs::ChannelLayout::Rgb, codecs::SampleType::U8);
  const std::size_t want = s.width * std::size_t(img->height) * p.spp;
  if (px.data.size() != want)
    return std::unexpected(
        RawError::malformed(text::fill("lossy JPEG tile holds {} samples, expected {}", px.data.size(), want)));
  std::vector<std::uint16_t> out(want);
  // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 128
  // becomes 32896.
  for (std::size_t i = 0; i < want; ++i) out[i] = std::uint16_t(px.data[i] * 257);
  return out;
}

}  // namespace

// Colour index at a position: 0 red, 1 green, 2 blue. The pattern repeats in both directions from
// (x0, y0), and a cell missing from a short pattern counts as green. width and height must not be
// 0.
std::uint8_t Cfa::at(std::size_t x, std::size_t y) const {
  const std::size_t i = wrap(y, y0, height) * width + wrap(x, x0, width);
  return i < pattern.size() ? pattern[i] : 1;
}

// Builds a 2 x 2 layout from four letters given row by row; any other length or letter gives
// nothing.
std::optional<Cfa> Cfa::bayer(std::string_view letters) {
  if (letters.size() != 4) return std::nullopt;
  Cfa c;
  c.width = c.height = 2;
  for (char ch : letters) {
    if (ch == 'R') c.pattern.push_back(0);
    else if (ch == 'G') c.pattern.push_back(1);
    else if (ch == 'B') c.pattern.push_back(2);
    else return std::nullopt;
  }
  return c;
}

// The 2 x 2 cell whose top-left corner is (x, y), in row order, so its contents depend on whether
// x and y are odd or even relative to the origin.
std::array<std::uint8_t, 4> Cfa::phase(std::size_t x, std::size_t y) const {
  return {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)};
}

// Accepts larger patterns too, as long as they merely repeat their top-left 2 x 2 cell. The size
// test must come first, because phase divides by width and height.
bool Cfa::is_bayer() const {
  if (width < 1 || width > 16 || height < 1 || height > 16) return false;
  const auto b = phase(x0, y0);
  for (std::size_t i = 0; i < height; ++i)
    for (std::size_t j = 0; j < width; ++j) {
      const std::size_t k = i * width + j;
      const std::uint8_t v = k < pattern.size() ? pattern[k] : 1;
      if (v != b[2 * (i % 2) + (j % 2)]) return false;
    }
  // The greens must lie on one diagonal, and the other two cells must be two different non-green
  // colours.
  const auto rb = [](std::uint8_t a, std::uint8_t c) { return a != 1 && c != 1 && a != c; };
  return (b[0] == 1 && b[3] == 1 && rb(b[1], b[2])) || (b[1] == 1 && b[2] == 1 && rb(b[0], b[3]));
}

// Black level of sample s at column xa and row ya: a repeating base value plus a per-column and a
// per-row offset.
float BlackLevels::at(std::size_t s, std::size_t spp, std::size_t xa, std::size_t ya) const {
  const std::size_t R = std::max<std::size_t>(rows, 1), C = std::max<std::size_t>(cols, 1);
  // The base table runs by row, column, then sample. For a 2 x 2 table with one sample, xa = 3 and
  // ya = 2 select index 1. A table too short for the index falls back to its first value.
  const std::size_t i = s + spp * ((ya % R) * C + (xa % C));
  float v = values.empty() ? 0.0f : (i < values.size() ? values[i] : values[0]);
  // The offsets are indexed by the full position, not the repeating one, and positions past the
  // end of either list get none.
  if (xa < delta_h.size()) v += delta_h[xa];
  if (ya < delta_v.size()) v += delta_v[ya];
  return v;
}

// Expands uncompressed samples to 16 bits without scaling them. Input longer than needed is
// accepted, shorter input is an error. bits must lie between 1 and 16, which read_plane checks.
Result<std::vector<std::uint16_t>> unpack(std::span<const std::uint8_t> run, std::size_t width, std::size_t rows,
                                          std::size_t spp, std::uint32_t bits, bool le) {
  const std::size_t n = width * spp, N = n * rows;
  const auto truncated = [] { return std::unexpected(RawError::malformed("uncompressed raw data is truncated")); };
  // Depths of 9 to 15 bits may be stored in 16-bit words or tightly packed, and the length
  // decides: 10000 samples of 12 bits are taken as words from 20000 bytes on and as packed below
  // that.
  if (bits == 16 || (bits >= 9 && bits <= 15 && run.size() / 2 >= N)) {
    if (run.size() / 2 < N) return truncated();
    std::vector<std::uint16_t> out(N);
    std::memcpy(out.data(), run.data(), 2 * N);
    // The bytes were copied as they stand, so they are swapped when the file's order differs from
    // the machine's.
    if (le != (std::endian::native == std::endian::little))
      for (std::uint16_t& v : out) v = std::uint16_t(v >> 8 | v << 8);
    return out;
  }
  if (bits == 8) {
    if (run.size() < N) return truncated();
    return std::vector<std::uint16_t>(run.begin(), run.begin() + std::ptrdiff_t(N));
  }
  // Each packed row is padded to a whole byte: 3 samples of 12 bits take 36 bits, stored in 5
  // bytes.
  const std::size_t row_bytes = (n * bits + 7) / 8;
  if (rows != 0 && run.size() / rows < row_bytes) return truncated();
  std::vector<std::uint16_t> out(N);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = run.data() + r * row_bytes;
    std::uint64_t acc = 0;
    unsigned held = 0;
    std::size_t b = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Bits are taken from the highest down. Bytes AB CD EF at 12 bits load AB CD and give ABC,
      // leaving D; loading EF then gives DEF.
      while (held < bits) {
        acc = acc << 8 | p[b++];
        held += 8;
      }
      out[r * n + i] = std::uint16_t((acc >> (held - bits)) & ((1u << bits) - 1));
      held -= bits;
      // Dropping the bits already used keeps the accumulator small; held is below bits here, so at
      // most 22 bits are in use after a refill.
      acc &= (std::uint64_t(1) << held) - 1;
    }
  }
  return out;
}

// Undoes horizontal differencing by adding to each sample the restored one spp places before it,
// so components do not mix. It must run left to right, because each sum needs its finished
// neighbour.
std::vector<std::uint16_t> undelta(std::span<const std::uint16_t> samples, std::size_t spp, std::size_t row_length,
                                   std::size_t rows, std::uint32_t bits) {
  std::vector<std::uint16_t> out(samples.begin(), samples.end());
  row_length = std::max<std::size_t>(row_length, 1);
  // Sums wrap as they did when the differences were formed: at 8 bits, 250 + 10 gives 4.
  const std::uint32_t mask = bits <= 8 ? 0xFF : 0xFFFF;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t b = r * row_length;
    if (b >= out.size()) break;
    const std::size_t e = std::min(out.size(), b + row_length);
    // The first pixel of each row is stored whole, so the sum starts one pixel in and does not
    // carry over from the row above.
    for (std::size_t j = b + spp; j < e; ++j) out[j] = std::uint16_t((out[j] + out[j - spp]) & mask);
  }
  return out;
}

// Lists where each strip or tile lies in the image and in the file, in storage order. Offsets are
// not checked against the file here; read_plane does that for each segment.
Result<std::vector<Segment>> segments(const tiff::Tiff& t, std::span<const tiff::Entry> ifd, std::size_t width,
                                      std::size_t height) {
  std::vector<Segment> out;
  const auto tw = t.tag_uint(ifd, 322), tl = t.tag_uint(ifd, 323);
  if (tw && tl) {
    // This check must precede the divisions below, as a tile size of 0 would divide by zero.
    if (*tw < 1 || *tw > 65536 || *tl < 1 || *tl > 65536) return std::unexpected(RawError::malformed("bad tile size"));
    // Counts are rounded up so that partial tiles at the edges are included: a width of 5000 with
    // tiles of 256 needs 20 across.
    const std::uint64_t across = (width + *tw - 1) / *tw, down = (height + *tl - 1) / *tl;
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(across, down, &n)) return std::unexpected(RawError::malformed("too many tiles"));
    const auto offs = t.tag_uints(ifd, 324), counts = t.tag_uints(ifd, 325);
    if (offs.size() < n || counts.size() < n) return std::unexpected(RawError::malformed("missing tile offsets"));
    out.reserve(n);
    // Tiles run left to right, then down: with 20 across, tile 21 starts at x = 256, y = 256 for
    // 256 x 256 tiles.
    for (std::uint64_t i = 0; i < n; ++i)
      out.push_back({std::size_t(*tw * (i % across)), std::size_t(*tl * (i / across)), *tw, *tl, offs[i], counts[i]});
    return out;
  }
  std::size_t rps = height;
  // A missing or zero row count means one strip for the whole height. Later, a height of 1000 with
  // 128 rows gives 8 strips, and the last keeps a height of 128 although only 104 rows are
  // visible.
  if (const auto v = t.tag_uint(ifd, 278); v && *v != 0) rps = std::min<std::size_t>(*v, height);
  const std::size_t strips = height == 0 ? 0 : (height + std::max<std::size_t>(rps, 1) - 1) / std::max<std::size_t>(rps, 1);
  const auto offs = t.tag_uints(ifd, 273);
  auto counts = t.tag_uints(ifd, 279);
  if (offs.size() < strips) return std::unexpected(RawError::malformed("missing strip offsets"));
  if (counts.size() < strips) {
    if (strips != 1) return std::unexpected(RawError::malformed("missing strip byte counts"));
    const std::uint64_t len = t.data().size();
    // A single strip without a byte count is taken to run to the end of the file; an offset
    // outside the file gives it length 0.
    counts = {std::uint32_t(offs[0] > len ? 0 : std::min<std::uint64_t>(len - offs[0], 0xFFFFFFFFu))};
  }
  for (std::size_t i = 0; i < strips; ++i) out.push_back({0, i * rps, width, rps, offs[i], counts[i]});
  return out;
}

// quad matters only to lossless JPEG segments. On any segment failure the whole plane is refused.
Result<Plane> read_plane(const tiff::Tiff& t, std::span<const tiff::Entry> ifd, const Limits& limits, bool quad) {
  Params p;
  const auto w = t.tag_uint(ifd, 256);
  if (!w) return std::unexpected(RawError::malformed("raw image has no width"));
  const auto h = t.tag_uint(ifd, 257);
  if (!h) return std::unexpected(RawError::malformed("raw image has no height"));
  p.width = *w, p.height = *h;
  p.spp = t.tag_uint(ifd, 277).value_or(1);
  p.bits = t.tag_uint(ifd, 258).value_or(1);
  p.compression = t.tag_uint(ifd, 259).value_or(1);
  if (p.spp < 1 || p.spp > 4) return std::unexpected(RawError::unsupported(text::fill("{} samples per pixel", p.spp)));
  if (t.tag_uint(ifd, 339) == 3u) return std::unexpected(RawError::unsupported("floating-point raw data"));
  if (p.bits < 1 || p.bits > 16) return std::unexpected(RawError::unsupported(text::fill("{}-bit raw samples", p.bits)));
  // The planar setting makes no difference with one sample per pixel, so it is rejected only from
  // two samples on.
  if (p.spp >= 2 && t.tag_uint(ifd, 284) == 2u) return std::unexpected(RawError::unsupported("planar raw data"));
  switch (p.compression) {
    case 1: case 7: case 8: case 34892: case 52546: break;
    case 34713: return std::unexpected(RawError::unsupported("Nikon compressed NEF"));
    case 32767: return std::unexpected(RawError::unsupported("Sony compressed ARW"));
    case 65535: return std::unexpected(RawError::unsupported("Pentax compressed PEF"));
    default: return std::unexpected(RawError::unsupported(text::fill("raw compression scheme {}", p.compression)));
  }
  // The limit is checked before the segment list is built or the plane allocated, counting two
  // bytes per sample.
  if (auto ok = limits.check(p.width, p.height, 2 * p.spp); !ok) return std::unexpected(ok.error());
  auto segs = segments(t, ifd, p.width, p.height);
  if (!segs) return std::unexpected(segs.error());
  const auto data = t.data();
  auto results = par::map(segs->size(), [&](std::size_t i) -> Result<std::vector<std::uint16_t>> {
    const Segment& s = (*segs)[i];
    std::uint64_t end = 0;
    if (__builtin_add_overflow(s.offset, s.byte_count, &end) || end > data.size())
      return std::unexpected(RawError::malformed("raw data lies outside the file"));
    // A tile can be far larger than the image, so its own size is checked as well as the image's.
    if (auto ok = limits.check(s.width, s.height, 2 * p.spp); !ok) return std::unexpected(ok.error());
    // Rows of the segment that lie inside the image. The inner min turns a start below the image
    // into 0 rows instead of a wrapped subtraction.
    const std::size_t rows = std::min(p.height - std::min(p.height, s.y), s.height);
    const auto run = data.subspan(s.offset, s.byte_count);
    switch (p.compression) {
      case 1: return unpack(run, s.width, rows, p.spp, p.bits, t.little_endian());
      case 8: return inflate_segment(t, ifd, run, s, rows, p);
      case 7: return ljpeg_segment(run, s, rows, p, limits, quad);
      case 34892: return lossy_segment(run, s, rows, p);
      // The check before the loop leaves 52546 as the one scheme that can arrive here.
      default: {
        // Tiles decode at their full height; a strip at the image's bottom edge holds only
        // the rows inside the image.
        const bool tiled = t.tag_uint(ifd, 322).has_value();
        return jxl::decode_segment(run, s.width, tiled ? s.height : rows, s.height, p.spp, p.bits, limits);
      }
    }
  });
  Plane plane;
  plane.width = p.width, plane.height = p.height, plane.samples_per_pixel = p.spp, plane.bits_per_sample = p.bits;
  // Errors are examined in segment order after all tasks finish, so the one reported does not
  // depend on thread timing.
  for (const auto& r : results)
    if (!r) return std::unexpected(r.error());
  plane.samples.assign(p.width * p.height * p.spp, 0);
  for (std::size_t i = 0; i < segs->size(); ++i) {
    const Segment& s = (*segs)[i];
    const std::vector<std::uint16_t>& src = *results[i];
    if (s.y >= p.height || s.x >= p.width) continue;
    const std::size_t rows = std::min(p.height - s.y, s.height), cols = std::min(p.width - s.x, s.width);
    for (std::size_t r = 0; r < rows; ++r) {
      // The source steps by the full segment width even when fewer columns are copied; otherwise a
      // tile at the right edge would come out sheared.
      const std::size_t from = r * s.width * p.spp;
      // If a segment holds fewer rows than expected, the remaining ones keep the 0 they were
      // filled with.
      if (from + cols * p.spp > src.size()) break;
      // The target advances by the image width: with one sample per pixel and a width of 5000, the
      // tile at (256, 256) starts at index 1280256.
      std::copy_n(src.begin() + std::ptrdiff_t(from), cols * p.spp,
                  plane.samples.begin() + std::ptrdiff_t(((s.y + r) * p.width + s.x) * p.spp));
    }
  }
  return plane;
}

}  // namespace brevanto::raw::sensor
